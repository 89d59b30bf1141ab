// veltr-profgen: compiles the readable drive profile table into the drive
// profile file veltr.dat, a plain sequence of 1232-byte drive records.
//
//   veltr-profgen SOURCE.txt OUTPUT.dat
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/profgen/profile_source.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SOURCE.txt OUTPUT.dat\n", argv[0]);
    return 2;
  }
  std::ifstream source(argv[1], std::ios::binary);
  if (!source) {
    std::fprintf(stderr, "%s: cannot read\n", argv[1]);
    return 1;
  }
  std::stringstream text;
  text << source.rdbuf();
  std::vector<veltr::DriveRecord> records;
  std::string error;
  if (!profgen::CompileProfiles(text.str(), argv[1], &records, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // Written beside the target and renamed, so a failed run leaves no half file.
  const std::string temporary = std::string(argv[2]) + ".part";
  {
    std::ofstream output(temporary, std::ios::binary | std::ios::trunc);
    for (const veltr::DriveRecord& record : records) {
      output.write(reinterpret_cast<const char*>(&record), sizeof(record));
    }
    if (!output) {
      std::fprintf(stderr, "%s: cannot write\n", temporary.c_str());
      return 1;
    }
  }
  if (std::rename(temporary.c_str(), argv[2]) != 0) {
    std::fprintf(stderr, "%s: cannot write\n", argv[2]);
    std::remove(temporary.c_str());
    return 1;
  }
  return 0;
}
