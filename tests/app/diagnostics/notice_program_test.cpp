// The watchdog's notice in the running program: a program of its own started
// without a shell, its texts passed as they are, waited for until it ends;
// the notice also goes to standard error.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/diagnostics/notice_program.h"
#include "platform/process.h"

namespace veltr_test {
namespace {

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string ReadAll(FILE* file) {
  std::rewind(file);
  std::string text;
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file))
    text += static_cast<char>(c);
  return text;
}

// Texts a shell would take apart, if one read them.
constexpr char kCaption[] = "VELTR \"Tape\" $HOME";
constexpr char kText[] = "Slow; `touch /x` & done\n\nline 3";

TEST(NoticeProgram, StartsItsProgramWithTheTextsAsArgumentsAndWaitsForIt) {
  const std::filesystem::path out = std::filesystem::temp_directory_path() /
                                    ("veltr-notice-" + std::to_string(::getpid()) + ".txt");
  // A stand-in for the notice program: writes its two arguments, each
  // followed by a "|".
  const std::string script = "printf '%s|%s|' \"$1\" \"$2\" > '" + out.string() + "'";
  platform::ChildProcess child;
  ASSERT_EQ(child.Start("/bin/sh", {"-c", script, "notice", kCaption, kText}), 0);
  EXPECT_EQ(child.Start("/bin/sh", {"-c", "true"}), EBUSY) << "one child at a time";
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(ReadAll(out), std::string(kCaption) + "|" + kText + "|");
  std::filesystem::remove(out);

  ASSERT_EQ(child.Start("/bin/sh", {"-c", "exit 3"}), 0);
  EXPECT_EQ(child.Wait(), 3);
  EXPECT_EQ(child.Wait(), -1) << "no child any more";
}

TEST(NoticeProgram, CloseEndsTheProgramAndAMissingProgramStillLeavesTheLine) {
  FILE* errors = std::tmpfile();
  ASSERT_NE(errors, nullptr);
  {
    veltr::NoticeProgram missing("/nonexistent/veltr-notice", errors);
    missing.ShowNotice(kCaption, "The drive is slow.");
  }
  const std::string written = ReadAll(errors);
  EXPECT_NE(written.find(std::string(kCaption) + ": The drive is slow.\n"), std::string::npos)
      << written;
  EXPECT_NE(written.find("could not be shown"), std::string::npos) << written;
  std::fclose(errors);

  // A notice the user never closes ends when the program closes it.
  platform::ChildProcess child;
  ASSERT_EQ(child.Start("/bin/sleep", {"600"}), 0);
  child.Terminate();
  EXPECT_EQ(child.Wait(), 128 + SIGTERM);
}

}  // namespace
}  // namespace veltr_test
