// The byte-order conversion with its put/get helpers, and the sense view: each
// field is read only inside the buffer and inside the sense's own length.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/scsi/byte_order.h"
#include "app/scsi/sense_view.h"

namespace {

using veltr::GetBigEndian;
using veltr::PutBigEndian;
using veltr::SenseKey;
using veltr::SenseView;
using veltr::SwapByteOrder;
using Bytes = std::vector<uint8_t>;

TEST(SwapByteOrder, ClearsTheDestinationAndReversesTheShorterLength) {
  struct Case {
    const char* name;
    Bytes source;
    size_t destinationLength;
    Bytes expected;
  };
  const Case kCases[] = {
      {"SameLength", {0x01, 0x02, 0x03, 0x04}, 4, {0x04, 0x03, 0x02, 0x01}},
      {"ThreeIntoFour", {0x01, 0x02, 0x03}, 4, {0x03, 0x02, 0x01, 0x00}},
      {"FourIntoThree", {0x01, 0x02, 0x03, 0x04}, 3, {0x03, 0x02, 0x01}},
      {"EmptySourceClears", {}, 3, {0x00, 0x00, 0x00}},
      {"NothingToWrite", {0x01}, 0, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Exactly sized heap buffers: a byte written or read past them is caught.
    auto destination = std::make_unique<uint8_t[]>(c.destinationLength + 1);
    destination[c.destinationLength] = 0xEE;
    std::fill_n(destination.get(), c.destinationLength, uint8_t{0xAA});
    const Bytes source = c.source;
    SwapByteOrder(source.data(), source.size(), destination.get(), c.destinationLength);
    EXPECT_EQ(Bytes(destination.get(), destination.get() + c.destinationLength), c.expected);
    EXPECT_EQ(destination[c.destinationLength], 0xEE);
  }
}

TEST(SwapByteOrder, ReadsAndPlacesThreeByteFieldsAsDocumented) {
  const uint8_t data[3] = {0x00, 0x01, 0x2C};
  uint32_t value = 0xFFFFFFFF;
  SwapByteOrder(data, 3, &value, 4);
  EXPECT_EQ(value, 300u);

  uint8_t cdb[3] = {0xFF, 0xFF, 0xFF};
  const uint32_t length = 65536;
  SwapByteOrder(&length, 4, cdb, 3);
  EXPECT_EQ(Bytes(cdb, cdb + 3), (Bytes{0x01, 0x00, 0x00}));
}

TEST(BigEndianHelpers, PutAndGetInsideTheBufferOnly) {
  struct Case {
    const char* name;
    size_t size, at, width;
    uint32_t value;
    bool fits;
    Bytes expected;  // the buffer afterwards
  };
  const Case kCases[] = {
      {"ThreeBytes", 6, 2, 3, 0x00012345, true, {0, 0, 0x01, 0x23, 0x45, 0}},
      {"TwoBytesAtTheEnd", 4, 2, 2, 0xABCD, true, {0, 0, 0xAB, 0xCD}},
      {"LowBytesOnly", 2, 0, 2, 0x12345678, true, {0x56, 0x78}},
      {"OneByte", 1, 0, 1, 0x1FF, true, {0xFF}},
      {"PastTheEnd", 4, 3, 2, 0xABCD, false, {0, 0, 0, 0}},
      {"StartPastTheEnd", 4, 9, 1, 0xAB, false, {0, 0, 0, 0}},
      {"WidthZero", 4, 0, 0, 0xAB, false, {0, 0, 0, 0}},
      {"WidthFive", 8, 0, 5, 0xAB, false, {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Bytes buffer(c.size, 0);
    EXPECT_EQ(PutBigEndian(buffer, c.at, c.width, c.value), c.fits);
    EXPECT_EQ(buffer, c.expected);
    const uint32_t mask = c.width >= 4 ? 0xFFFFFFFF : (1u << (8 * c.width)) - 1;
    EXPECT_EQ(GetBigEndian(buffer, c.at, c.width), c.fits ? (c.value & mask) : 0u);
  }
}

// 18 bytes of fixed-format sense with ILI, VALID, information 0000FE00h,
// NOT READY 04h/01h; |additional| in byte 7.
Bytes Sense(uint8_t additional, uint8_t response = 0xF0) {
  Bytes sense = {response, 0, 0x22, 0x00, 0x00, 0xFE, 0x00, additional, 0,
                 0,        0, 0,    0x04, 0x01, 0,    0,    0,          0};
  return sense;
}

TEST(SenseView, ReadsEveryFieldOnlyWithinBothBounds) {
  struct Case {
    const char* name;
    Bytes sense;
    size_t viewed;  // bytes handed to the view
    std::optional<SenseKey> key;
    std::optional<uint8_t> asc, ascq;
    bool ili;
    std::optional<uint32_t> information;
  };
  const Case kCases[] = {
      {"Whole", Sense(10), 18, SenseKey::kNotReady, 0x04, 0x01, true, 0xFE00},
      {"AdditionalLengthStopsBeforeAscq", Sense(5), 18, SenseKey::kNotReady, 0x04, std::nullopt,
       true, 0xFE00},
      {"AdditionalLengthZero", Sense(0), 18, SenseKey::kNotReady, std::nullopt, std::nullopt, true,
       0xFE00},
      {"BufferStopsBeforeAsc", Sense(10), 12, SenseKey::kNotReady, std::nullopt, std::nullopt, true,
       0xFE00},
      {"BufferStopsInsideInformation", Sense(10), 5, SenseKey::kNotReady, std::nullopt,
       std::nullopt, true, std::nullopt},
      {"OnlyTheResponseCode", Sense(10), 1, std::nullopt, std::nullopt, std::nullopt, false,
       std::nullopt},
      {"Empty", Sense(10), 0, std::nullopt, std::nullopt, std::nullopt, false, std::nullopt},
      {"NeverWritten", Bytes(32, 0xFF), 32, std::nullopt, std::nullopt, std::nullopt, false,
       std::nullopt},
      {"OtherResponseCode", Sense(10, 0x7F), 18, std::nullopt, std::nullopt, std::nullopt, false,
       std::nullopt},
      {"Deferred", Sense(10, 0x71), 18, SenseKey::kNotReady, 0x04, 0x01, true, 0xFE00},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Exactly the viewed bytes on the heap: a read past them is caught.
    const Bytes viewed(c.sense.begin(), c.sense.begin() + c.viewed);
    const SenseView view(viewed);
    EXPECT_EQ(view.Key(), c.key);
    EXPECT_EQ(view.Asc(), c.asc);
    EXPECT_EQ(view.Ascq(), c.ascq);
    EXPECT_EQ(view.IncorrectLength(), c.ili);
    EXPECT_FALSE(view.Filemark());
    EXPECT_FALSE(view.EndOfMedium());
    EXPECT_EQ(view.Information(), c.information);
  }
}

// Descriptor-format sense: MEDIUM ERROR 11h/00h in the header, then an
// information descriptor (VALID, 0000000000001234h) and a stream commands
// descriptor with ILI; |additional| in byte 7.
Bytes DescriptorSense(uint8_t additional, uint8_t response = 0x72) {
  return {response, 0x03, 0x11, 0x00, 0, 0, 0, additional, 0x00, 0x0A,
          0x80,     0,    0,    0,    0, 0, 0, 0,          0x12, 0x34,  // information
          0x04,     0x02, 0,    0x20};                                  // stream commands: ILI
}

TEST(SenseView, DescriptorFormatReadsTheHeaderAndItsDescriptors) {
  struct Case {
    const char* name;
    Bytes sense;
    std::optional<SenseKey> key;
    std::optional<uint8_t> asc;
    bool ili, valid;
    std::optional<uint32_t> information;
    bool deferred;
  };
  const Bytes whole = DescriptorSense(16);
  const Bytes header(whole.begin(), whole.begin() + 8);
  Bytes lying = whole;
  lying[9] = 0x40;  // an information descriptor longer than the sense
  const Case kCases[] = {
      {"Whole", DescriptorSense(16), SenseKey::kMediumError, 0x11, true, true, 0x1234, false},
      {"Deferred", DescriptorSense(16, 0x73), SenseKey::kMediumError, 0x11, true, true, 0x1234,
       true},
      {"AdditionalLengthEndsBeforeTheStreamDescriptor", DescriptorSense(12), SenseKey::kMediumError,
       0x11, false, true, 0x1234, false},
      {"AdditionalLengthCutsTheInformation", DescriptorSense(8), SenseKey::kMediumError, 0x11,
       false, false, std::nullopt, false},
      {"HeaderOnly", header, SenseKey::kMediumError, 0x11, false, false, std::nullopt, false},
      {"DescriptorLongerThanTheSense", lying, SenseKey::kMediumError, 0x11, false, false,
       std::nullopt, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Bytes viewed = c.sense;  // exactly its bytes on the heap
    const SenseView view(viewed);
    EXPECT_TRUE(view.IsDescriptorFormat());
    EXPECT_FALSE(view.IsFixedFormat());
    EXPECT_EQ(view.IsDeferred(), c.deferred);
    EXPECT_EQ(view.Key(), c.key);
    EXPECT_EQ(view.Asc(), c.asc);
    EXPECT_EQ(view.Ascq(), 0x00);
    EXPECT_EQ(view.IncorrectLength(), c.ili);
    EXPECT_FALSE(view.Filemark());
    EXPECT_FALSE(view.ReservedFlag());
    EXPECT_EQ(view.InformationValid(), c.valid);
    EXPECT_EQ(view.Information(), c.information);
  }
  // The low half of the 8-byte information: a negative residue reads as in
  // fixed format.
  Bytes longer = DescriptorSense(16);
  std::fill(longer.begin() + 12, longer.begin() + 18, 0xFF);
  longer[18] = 0xFF;
  longer[19] = 0x00;
  EXPECT_EQ(SenseView(longer).Information(), 0xFFFFFF00u);
}

TEST(SenseView, FlagsAndValidBit) {
  struct Case {
    uint8_t byte0, byte2;
    bool valid, filemark, eom, ili;
    SenseKey key;
  };
  const Case kCases[] = {
      {0xF0, 0x80, true, true, false, false, SenseKey::kNoSense},
      {0x70, 0x40, false, false, true, false, SenseKey::kNoSense},
      {0xF0, 0x28, true, false, false, true, SenseKey::kBlankCheck},
      {0x70, 0xE3, false, true, true, true, SenseKey::kMediumError},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << std::hex << int{c.byte0} << " " << int{c.byte2});
    const Bytes sense = {c.byte0, 0, c.byte2, 0, 0, 0, 0, 0};
    const SenseView view(sense);
    EXPECT_EQ(view.InformationValid(), c.valid);
    EXPECT_EQ(view.Filemark(), c.filemark);
    EXPECT_EQ(view.EndOfMedium(), c.eom);
    EXPECT_EQ(view.IncorrectLength(), c.ili);
    EXPECT_EQ(view.Key(), c.key);
    EXPECT_EQ(view.DeclaredLength(), 8u);
  }
}

}  // namespace
