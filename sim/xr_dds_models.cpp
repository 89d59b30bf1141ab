/*
 * Keeps the fixed table of emulated drive personalities and answers lookups over it by scenario
 * word or INQUIRY product text. The lookups scan the table in order and hand out pointers or a
 * span into it, so results stay valid for the program's life and must not be freed. The list of
 * choices is built from the same table, so a new row shows up there by itself, while the data rate
 * depends on the generation alone.
 */
#include "sim/xr_dds_models.h"

#include <algorithm>
#include <array>

#include "sim/text_values.h"

namespace sim {
namespace {

constexpr uint32_t kSecond = 1000;

// Load, cleaning and restart times stay below the minute within which the
// program waits for each of them.
constexpr std::array<XrModel, 5> kModels{{
    {"DDS1", 1, "DDS1-DRIVE", "1.02", "0x00010003", "S1.04", "1041857", kShortSerialOffset,
     kShortSerialLength, MediaType::kDds1, 25 * kSecond, 30 * kSecond, 40 * kSecond, "1994-05-11"},
    {"DDS2", 2, "DDS2-DRIVE", "1.05", "0x00020002", "S2.11", "2073115", kShortSerialOffset,
     kShortSerialLength, MediaType::kDds2, 22 * kSecond, 30 * kSecond, 40 * kSecond, "1996-09-02"},
    {"DDS3", 3, "DDS3-DRIVE", "1.04", "0x00030001", "S3.02", "308442B", kShortSerialOffset,
     kShortSerialLength, MediaType::kDds3, 20 * kSecond, 28 * kSecond, 45 * kSecond, "1998-02-17"},
    {"DDS3X", 3, "DDS3X-DRIVE", "2.01", "0x00030007", "S3.40", "SG83100457", kLongSerialOffset,
     kLongSerialLength, MediaType::kDds3, 20 * kSecond, 28 * kSecond, 45 * kSecond, "1999-06-30"},
    {"DDS4", 4, "DDS4-DRIVE", "1.10", "0x00040001", "S4.20", "4102233", kShortSerialOffset,
     kShortSerialLength, MediaType::kDds4, 18 * kSecond, 25 * kSecond, 45 * kSecond, "2000-11-08"},
}};

}  // namespace

std::span<const XrModel> XrModels() {
  return kModels;
}

const XrModel* FindXrModel(std::string_view name) {
  const auto found = std::find_if(kModels.begin(), kModels.end(), [&](const XrModel& model) {
    return EqualsIgnoringCase(model.Name, name);
  });
  return found == kModels.end() ? nullptr : &*found;
}

const XrModel* FindXrModelByProduct(std::string_view product) {
  // The comparison is exact, so a product field still padded with blanks finds nothing.
  const auto found = std::find_if(kModels.begin(), kModels.end(),
                                  [&](const XrModel& model) { return model.Product == product; });
  return found == kModels.end() ? nullptr : &*found;
}

std::string XrModelChoices() {
  std::string text;
  for (size_t i = 0; i < kModels.size(); ++i) {
    // Only the last of several names gets " or ", which gives "DDS1, DDS2, DDS3, DDS3X or DDS4".
    if (i > 0) text += i + 1 == kModels.size() ? " or " : ", ";
    text += kModels[i].Name;
  }
  return text;
}

uint64_t NativeBytesPerSecond(const XrModel& model) {
  constexpr std::array<uint64_t, 4> kRates{180'000, 500'000, 1'100'000, 3'000'000};
  // Clamping keeps the index within 0 to 3 whatever the record says; generation 3 picks index 2,
  // 1,100,000 bytes per second.
  const auto index = static_cast<size_t>(std::clamp(model.Generation, 1, 4) - 1);
  return kRates[index];
}

}  // namespace sim
