// veltr-xr-firmware: makes firmware images for the emulated XR DDS drives
// (the format of sim/xr_firmware_image.h), with a firmware list file that
// names their pieces, or checks pieces already made.
//
//   veltr-xr-firmware make --model DDS4 --revision 1.20 [--size BYTES]
//                          [--pieces N] [--seed N] [--product-code CODE]
//                          [--generation N] --out DIR [--name BASE]
//   veltr-xr-firmware check FILE...
//
// "make" writes DIR/BASE-1.bin ... DIR/BASE-N.bin and DIR/BASE.xr, the list
// of those names one per line. "check" prints each piece's header, or why
// the drive would refuse it. The exit status is 0 on success, 1 when a check
// finds a bad piece, 2 on a usage or file error.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sim/text_values.h"
#include "sim/xr_dds_models.h"
#include "sim/xr_firmware_image.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitBadPiece = 1;
constexpr int kExitUsage = 2;
// The limit, 16777216, is inclusive and fits both int and uint32_t, so the casts in Make lose
// nothing.
constexpr uint64_t kMaxOptionNumber = 1ull << 24;
constexpr size_t kDefaultImageSize = 3 * 60000;
constexpr size_t kDefaultPieces = 3;

// Returns the exit status so that callers can print the help and leave in one statement.
int Usage() {
  std::fprintf(stderr,
               "usage: veltr-xr-firmware make --model MODEL --revision REV [--size BYTES]\n"
               "                              [--pieces N] [--seed N] [--product-code CODE]\n"
               "                              [--generation N] --out DIR [--name BASE]\n"
               "       veltr-xr-firmware check FILE...\n"
               "models: %s\n",
               sim::XrModelChoices().c_str());
  return kExitUsage;
}

// Replaces a file that already exists. A failed open needs no test of its own: it sets the
// stream's fail state, the write then does nothing, and the returned state reports it.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

// A missing option counts as success and leaves |value| alone, so the caller must put the default
// there first. Returns false only for a value that is present but not a number within the limit,
// after printing the reason.
bool ReadNumber(const std::map<std::string, std::string>& options, const std::string& name,
                uint64_t* value) {
  const auto found = options.find(name);
  if (found == options.end()) return true;
  if (sim::ParseUnsigned(found->second, kMaxOptionNumber, value)) return true;
  std::fprintf(stderr, "veltr-xr-firmware: --%s: not a number: %s\n", name.c_str(),
               found->second.c_str());
  return false;
}

// Collects the options, fills a request from them and the model's defaults, and writes files only
// once the whole image has been built in memory. Any failure gives kExitUsage.
int Make(const std::vector<std::string>& arguments) {
  std::map<std::string, std::string> options;
  for (size_t i = 0; i < arguments.size(); i += 2) {
    // Arguments are taken in pairs, so a name without a value at the end is a usage error. The
    // value is taken as it stands, even if it starts with dashes, and a repeated option keeps its
    // last value.
    if (!arguments[i].starts_with("--") || i + 1 >= arguments.size()) return Usage();
    options[arguments[i].substr(2)] = arguments[i + 1];
  }
  if (!options.contains("model") || !options.contains("revision") || !options.contains("out")) {
    return Usage();
  }
  const sim::XrModel* model = sim::FindXrModel(options["model"]);
  if (model == nullptr) {
    std::fprintf(stderr, "veltr-xr-firmware: unknown model %s (%s)\n", options["model"].c_str(),
                 sim::XrModelChoices().c_str());
    return kExitUsage;
  }
  sim::FirmwareImageRequest request;
  // The model supplies the product code and, below, the generation; either can be overridden by
  // its option.
  request.ProductCode =
      options.contains("product-code") ? options["product-code"] : std::string(model->ProductCode);
  request.Revision = options["revision"];
  uint64_t generation = static_cast<uint64_t>(model->Generation);
  uint64_t size = kDefaultImageSize;
  uint64_t pieces = kDefaultPieces;
  uint64_t seed = request.Seed;
  // Stops at the first bad number, so only one message is printed.
  if (!ReadNumber(options, "generation", &generation) || !ReadNumber(options, "size", &size) ||
      !ReadNumber(options, "pieces", &pieces) || !ReadNumber(options, "seed", &seed)) {
    return kExitUsage;
  }
  request.Generation = static_cast<int>(generation);
  request.PayloadBytes = size;
  request.Pieces = pieces;
  request.Seed = static_cast<uint32_t>(seed);
  const std::vector<std::vector<uint8_t>> image = sim::BuildFirmwareImage(request);
  // An empty result is how the builder refuses a request, so the ranges are not checked here and
  // the message names all the limits at once.
  if (image.empty()) {
    std::fprintf(stderr,
                 "veltr-xr-firmware: cannot make that image (1 to 255 pieces of at most %zu "
                 "bytes of payload, generation 1 to 4, revision up to 4 and product code up to "
                 "10 characters)\n",
                 sim::kMaxFirmwarePayload);
    return kExitUsage;
  }
  const std::string base = options.contains("name") ? options["name"] : "firmware";
  // The directory must already exist, since opening a file for writing does not create one.
  const std::string dir = options["out"] + "/";
  std::string list;
  for (size_t i = 0; i < image.size(); ++i) {
    // Names count from 1 while the vector counts from 0: image[0] goes to "firmware-1.bin" under
    // the default name. The list takes the name without the directory.
    const std::string name = base + "-" + std::to_string(i + 1) + ".bin";
    if (!WriteFile(dir + name, image[i])) {
      std::fprintf(stderr, "veltr-xr-firmware: cannot write %s\n", (dir + name).c_str());
      return kExitUsage;
    }
    list += name + "\n";
  }
  // Written last, so a new list appears only after all its pieces were written. When a piece
  // fails, the pieces before it stay on disk.
  if (!WriteFile(dir + base + ".xr", std::vector<uint8_t>(list.begin(), list.end()))) {
    std::fprintf(stderr, "veltr-xr-firmware: cannot write %s\n", (dir + base + ".xr").c_str());
    return kExitUsage;
  }
  std::printf("%s%s.xr: %zu pieces for %s (%s), revision %s\n", dir.c_str(), base.c_str(),
              image.size(), std::string(model->Name).c_str(), request.ProductCode.c_str(),
              request.Revision.c_str());
  return kExitOk;
}

// A bad piece is reported and the loop goes on, so one run covers all the files; the status stays
// kExitBadPiece even if later pieces are good. A file that cannot be opened ends the run at once
// with kExitUsage, which replaces an earlier bad result.
int Check(const std::vector<std::string>& files) {
  if (files.empty()) return Usage();
  int status = kExitOk;
  for (const std::string& path : files) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
      std::fprintf(stderr, "veltr-xr-firmware: cannot read %s\n", path.c_str());
      return kExitUsage;
    }
    // The extra parentheses around the first iterator make this a variable; without them it would
    // declare a function.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    // Tested before decoding, because a piece has to fit in a single command.
    if (bytes.size() > sim::kMaxFirmwarePieceLength) {
      std::printf("%s: longer than one WRITE BUFFER (%zu bytes)\n", path.c_str(),
                  sim::kMaxFirmwarePieceLength);
      status = kExitBadPiece;
      continue;
    }
    const sim::FirmwarePieceCheck check = sim::DecodeFirmwarePiece(bytes);
    if (!check.Valid) {
      std::printf("%s: refused at byte %u: %s\n", path.c_str(), unsigned{check.FieldByte},
                  check.Problem.c_str());
      status = kExitBadPiece;
      continue;
    }
    const sim::FirmwarePieceHeader& h = check.Header;
    // The index in the header starts at 0, so index 0 of 3 is printed as "piece 1 of 3".
    std::printf("%s: piece %u of %u, DDS-%u, product code %s, revision %s, %u payload bytes\n",
                path.c_str(), unsigned{h.Index} + 1, unsigned{h.Count}, unsigned{h.Generation},
                h.ProductCode.c_str(), h.Revision.c_str(), h.PayloadLength);
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string_view command = argv[1];
  // Relies on the argc test above: with only a command given, both pointers are equal and the
  // vector is empty, which Make and Check answer with the usage text.
  const std::vector<std::string> rest(argv + 2, argv + argc);
  if (command == "make") return Make(rest);
  if (command == "check") return Check(rest);
  return Usage();
}
