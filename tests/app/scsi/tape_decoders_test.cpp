// The pure decoders over exactly sized buffers (a read past one is caught
// under AddressSanitizer): log parameters, vendor page texts, serial numbers
// and the error rate.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/scsi/tape_decoders.h"

namespace {

using namespace veltr;
using Bytes = std::vector<uint8_t>;

// A log page header for |pageLength| bytes of parameters.
Bytes LogHeader(uint16_t pageLength) {
  return {0x30, 0x00, static_cast<uint8_t>(pageLength >> 8), static_cast<uint8_t>(pageLength)};
}

// A log parameter with |code| and |value| bytes.
Bytes Parameter(uint16_t code, Bytes value) {
  Bytes bytes(4 + value.size(), 0);
  bytes[0] = static_cast<uint8_t>(code >> 8);
  bytes[1] = static_cast<uint8_t>(code);
  bytes[2] = 0x60;
  bytes[3] = static_cast<uint8_t>(value.size());
  std::copy(value.begin(), value.end(), bytes.begin() + 4);
  return bytes;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(FindLogParameter, WalksOnlyTheParametersInsidePageAndData) {
  struct Case {
    const char* name;
    Bytes page;
    std::optional<uint32_t> expected;
  };
  const Case kCases[] = {
      {"AfterParameterZero",
       Join({LogHeader(16), Parameter(0, {0, 0, 0, 9}), Parameter(13, {0, 0, 0x12, 0x34})}),
       0x1234},
      {"FirstOfTwo",
       Join({LogHeader(16), Parameter(13, {0, 0, 0, 7}), Parameter(13, {0, 0, 0, 8})}), 7},
      {"TwoByteValue", Join({LogHeader(6), Parameter(13, {0x01, 0x02})}), 0x0102},
      {"EightByteValueKeepsTheLowFour",
       Join({LogHeader(12), Parameter(13, {0, 0, 0, 0, 0, 1, 0, 2})}), 0x00010002},
      {"EmptyValue", Join({LogHeader(4), Parameter(13, {})}), 0},
      {"Absent", Join({LogHeader(16), Parameter(0, {0, 0, 0, 9}), Parameter(12, {0, 0, 0, 1})}),
       std::nullopt},
      {"ParameterCodeIsTwoBytes", Join({LogHeader(8), Parameter(0x010D, {0, 0, 0, 1})}),
       std::nullopt},
      {"BeyondThePageLength",
       Join({LogHeader(8), Parameter(0, {0, 0, 0, 9}), Parameter(13, {0, 0, 0, 5})}), std::nullopt},
      {"ValueRunsPastThePage", Join({LogHeader(6), Parameter(13, {0, 0, 0, 5})}), std::nullopt},
      {"ValueRunsPastTheData", Join({LogHeader(8), Bytes{0x00, 0x0D, 0x60, 4, 0, 0}}),
       std::nullopt},
      {"LengthFieldBeyondTheData", Bytes{0x30, 0x00, 0x01}, std::nullopt},
      {"PageLengthBeyondTheData", Join({LogHeader(0x0100), Parameter(0, {1})}), std::nullopt},
      {"HeaderOnly", LogHeader(0), std::nullopt},
      {"Empty", Bytes{}, std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FindLogParameter(c.page, 13), c.expected);
  }
}

// A vital product data page of |size| bytes: page |code|, page length
// |length|, |text| at |at|.
Bytes VpdPage(size_t size, uint8_t code, uint8_t length, size_t at, const std::string& text) {
  Bytes page(size, 0);
  page[1] = code;
  page[3] = length;
  std::copy(text.begin(), text.end(), page.begin() + static_cast<ptrdiff_t>(at));
  return page;
}

TEST(VpdTextAfterEquals, TakesTheTextAfterEqualsSpaceWithinThePage) {
  struct Case {
    const char* name;
    Bytes page;
    uint8_t code;
    size_t from, max;
    std::optional<std::string> expected;
  };
  const Case kCases[] = {
      {"ProductCode", VpdPage(94, 0xC0, 90, 73, "PC= 0x00030007"), 0xC0, 73, 10, "0x00030007"},
      {"CutToTheLimit", VpdPage(94, 0xC0, 90, 73, "= 0x000300071234"), 0xC0, 73, 10, "0x00030007"},
      {"StopsAtNul", VpdPage(25, 0xC1, 21, 5, std::string("= 1.2\0xyz", 9)), 0xC1, 5, 7, "1.2"},
      {"EqualsBeforeTheSearchIgnored", VpdPage(25, 0xC1, 21, 3, "= A   = B"), 0xC1, 5, 7, "B"},
      {"MissingEquals", VpdPage(25, 0xC1, 21, 5, "SERVO 123"), 0xC1, 5, 7, std::nullopt},
      {"EqualsLastByteOfPage", VpdPage(25, 0xC1, 21, 24, "="), 0xC1, 5, 7, ""},
      {"TextRunsToTheEndOfThePage", VpdPage(25, 0xC1, 21, 20, "= 123"), 0xC1, 5, 7, "123"},
      {"PageLengthEndsTheText", VpdPage(25, 0xC1, 12, 10, "= 1234567"), 0xC1, 5, 7, "1234"},
      {"EqualsPastThePageLength", VpdPage(25, 0xC1, 4, 10, "= 1234567"), 0xC1, 5, 7, std::nullopt},
      {"OtherPage", VpdPage(25, 0xC0, 21, 5, "= 1.23"), 0xC1, 5, 7, std::nullopt},
      {"ShortAnswer", Bytes{0x01, 0xC1, 0x00}, 0xC1, 5, 7, std::nullopt},
      {"Empty", Bytes{}, 0xC1, 5, 7, std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VpdTextAfterEquals(c.page, c.code, c.from, c.max), c.expected);
  }
}

Bytes Text(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

TEST(SerialNumber, FollowsTheLocationsRules) {
  struct Case {
    const char* name;
    Bytes answer;
    SerialLocation location;
    std::optional<std::string> expected;
  };
  const Case kCases[] = {
      {"AllDigits", Text("1234567"), SerialLocation::kShort, "xxx1234567"},
      {"LetterAtByte6", Text("123456A"), SerialLocation::kShort, "xxxx123456"},
      {"FFAtByte6Only", Bytes{'1', '2', '3', '4', '5', '6', 0xFF}, SerialLocation::kShort,
       "xxxx123456"},
      {"FFInTheFirstSix", Bytes{'1', '2', 0xFF, '4', '5', '6', '7'}, SerialLocation::kShort,
       std::nullopt},
      {"AllFF", Bytes(7, 0xFF), SerialLocation::kShort, std::nullopt},
      {"NulCutsTheText", Bytes{'1', '2', 0, '4', '5', '6', '7'}, SerialLocation::kShort, "xxx12"},
      {"ShortAnswer", Text("123456"), SerialLocation::kShort, std::nullopt},
      {"Long", Text("AB12345678"), SerialLocation::kLong, "AB12345678"},
      {"LongWithFF", Bytes{'A', 0xFF, '1', '2', '3', '4', '5', '6', '7', '8'},
       SerialLocation::kLong,
       std::string("A\xFF"
                   "12345678")},
      {"LongCutAtNul", Bytes{'A', 'B', 'C', 0, '1', '2', '3', '4', '5', '6'}, SerialLocation::kLong,
       "ABC"},
      {"LongShortAnswer", Text("AB1234567"), SerialLocation::kLong, std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SerialNumberFrom(c.answer, c.location), c.expected);
  }
}

TEST(SerialNumber, LocationFollowsTheProductCode) {
  struct Case {
    std::string code;  // the 11-byte field, NUL-padded
    SerialLocation expected;
  };
  const Case kCases[] = {
      {std::string("0x00030007\0", 11), SerialLocation::kLong},
      {std::string("0x00030006\0", 11), SerialLocation::kShort},
      {std::string("0x0003\0\0\0\0\0", 11), SerialLocation::kShort},
      {std::string("\0\0\0\0\0\0\0\0\0\0\0", 11), SerialLocation::kShort},
      // No terminator inside the field: read no further than its 11 bytes.
      {std::string("0x00030007X", 11), SerialLocation::kShort},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.code.c_str());
    const std::vector<char> field(c.code.begin(), c.code.end());
    EXPECT_EQ(SerialLocationFor(field), c.expected);
  }
}

// The LOG SENSE answer of an error counter page with counters p1, p2, p3.
Bytes Counters(uint32_t p1, uint32_t p2, uint32_t p3) {
  Bytes page(100, 0);
  page[0] = 0x34;
  page[3] = 24;
  const uint32_t values[] = {p1, p2, p3};
  for (size_t i = 0; i < 3; ++i) {
    const size_t at = 4 + 8 * i;
    page[at + 1] = static_cast<uint8_t>(i);
    page[at + 3] = 4;
    for (size_t b = 0; b < 4; ++b)
      page[at + 4 + b] = static_cast<uint8_t>(values[i] >> (24 - 8 * b));
  }
  return page;
}

Bytes ModeData(uint8_t density) {
  Bytes data(12, 0);
  data[0] = 11;
  data[3] = 8;
  data[4] = density;
  return data;
}

TEST(ErrorRate, TakesTheGreaterQuotientPerGeneration) {
  struct Case {
    const char* name;
    uint32_t p1, p2, p3;
    uint8_t density;
    int32_t generation;
    float rate;  // NaN: not a number
  };
  const Case kCases[] = {
      {"Dds1Q2", 10, 256, 128, 0x13, 1, 0.2F},
      {"Dds2Q3", 10, 128, 640, 0x24, 2, 0.5F},
      {"Dds3", 100, 0, 1920, 0x25, 3, 0.1F},
      {"OtherDensityIsDds4", 1, 192, 0, 0x26, 4, 1.0F},
      {"UnknownDensityZero", 1, 0, 0, 0x00, 4, 0.0F},
      {"Tie", 2, 512, 512, 0x13, 1, 2.0F},
      {"NoBlocksNoErrors", 0, 0, 0, 0x13, 1, NAN},
      {"NoBlocksWithErrors", 0, 0, 5, 0x13, 1, INFINITY},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Bytes counters = Counters(c.p1, c.p2, c.p3);
    const Bytes mode = ModeData(c.density);
    const std::optional<ErrorRateReading> reading = DecodeErrorRate(counters, mode);
    ASSERT_TRUE(reading.has_value());
    EXPECT_EQ(reading->MediumGeneration, c.generation);
    if (std::isnan(c.rate)) {
      EXPECT_TRUE(std::isnan(reading->Rate));
    } else {
      EXPECT_FLOAT_EQ(reading->Rate, c.rate);
    }
  }
}

TEST(ErrorRate, ShortAnswersGiveNoReading) {
  const Bytes counters = Counters(1, 2, 3);
  const Bytes mode = ModeData(0x13);
  EXPECT_FALSE(DecodeErrorRate(Bytes(counters.begin(), counters.begin() + 27), mode));
  EXPECT_TRUE(DecodeErrorRate(Bytes(counters.begin(), counters.begin() + 28), mode));
  EXPECT_FALSE(DecodeErrorRate(counters, Bytes(mode.begin(), mode.begin() + 4)));
  EXPECT_TRUE(DecodeErrorRate(counters, Bytes(mode.begin(), mode.begin() + 5)));
}

}  // namespace
