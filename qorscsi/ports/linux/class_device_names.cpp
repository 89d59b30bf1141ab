/*
 * Translates class device names into Linux node names: a table gives each accepted prefix its
 * kind, and the number behind it becomes the node's index, written in decimal or, for disks, in
 * letters.
 */
#include "qorscsi/ports/linux/class_device_names.h"

#include <algorithm>
#include <climits>

#include "qorscsi/ports/linux/sysfs.h"

namespace qorscsi {
namespace {

constexpr uint32_t kMaxClassIndex = INT_MAX;
constexpr uint32_t kLettersInAlphabet = 26;

enum class ClassKind { kTape, kDisk, kMediaChanger };

struct ClassPrefix {
  std::string_view prefix;
  ClassKind kind;
};

constexpr ClassPrefix kClassPrefixes[] = {
    {"Tape", ClassKind::kTape},
    {"PhysicalDrive", ClassKind::kDisk},
    {"MediaChanger", ClassKind::kMediaChanger},
};

std::string NodeName(ClassKind kind, uint32_t index) {
  switch (kind) {
    case ClassKind::kTape:
      return "nst" + std::to_string(index);
    case ClassKind::kDisk:
      return DiskNodeName(index);
    case ClassKind::kMediaChanger:
      return "sch" + std::to_string(index);
  }
  return {};
}

}  // namespace

std::optional<std::string> ClassDeviceNodeName(std::string_view name) {
  for (const ClassPrefix& entry : kClassPrefixes) {
    if (!name.starts_with(entry.prefix)) continue;
    // Everything after the prefix must be the number, so "Tape" and "Tape1x" both end in nullopt.
    std::optional<uint32_t> index =
        sysfs::ParseDecimal(name.substr(entry.prefix.size()), kMaxClassIndex);
    if (!index) return std::nullopt;
    return NodeName(entry.kind, *index);
  }
  return std::nullopt;
}

std::string DiskNodeName(uint32_t index) {
  // Bijective base 26, as the sd driver names its disks.
  std::string letters;
  // Widened before adding 1, as UINT32_MAX + 1 would wrap to 0 in 32 bits and leave no letters.
  uint64_t rest = uint64_t{index} + 1;
  while (rest > 0) {
    // For 27, rest goes 28, 27 ('b'), 1, 0 ('a'); reversed, that is "sdab".
    --rest;
    letters.push_back(static_cast<char>('a' + rest % kLettersInAlphabet));
    rest /= kLettersInAlphabet;
  }
  std::reverse(letters.begin(), letters.end());
  return "sd" + letters;
}

}  // namespace qorscsi
