// The tape model: content descriptions, runs of equal records, positions,
// appending and spacing.
#include "sim/tape_medium.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace sim {
namespace {

// The length comes first and the count second, the reverse of the text form: "3 x 512" is
// Blocks(512, 3).
constexpr RecordRun Blocks(uint32_t length, uint64_t count) {
  return {RecordKind::kData, length, count};
}
// Filemark runs carry length 0, and parsed runs must do the same or the comparisons with == fail.
constexpr RecordRun Marks(uint64_t count) {
  return {RecordKind::kFilemark, 0, count};
}

struct ContentCase {
  std::string text;
  std::vector<RecordRun> runs;
};

// googletest finds this by argument lookup, so a failing case is shown by its text.
void PrintTo(const ContentCase& c, std::ostream* os) {
  *os << c.text;
}

// Equal neighbours merge into one run, whatever their spelling. In the third row "2x32K" and "2 *
// 0x8000" are both blocks of 32768, giving 2 + 2 = 4, and the filemarks add up to 1 + 1 + 3 = 5.
const ContentCase kContents[] = {
    {"3000 x 32768, filemark, 200 x 65536", {Blocks(32768, 3000), Marks(1), Blocks(65536, 200)}},
    {"512", {Blocks(512, 1)}},
    {"2x32K,2 * 0x8000, fm, filemarks, 3 x filemark", {Blocks(32768, 4), Marks(5)}},
    {"0x10 x 1M", {Blocks(1 << 20, 16)}},
    {"  7 X 100 ,  FILEMARK  ", {Blocks(100, 7), Marks(1)}},
    {"16777215", {Blocks(kMaxBlockLength, 1)}},
};

class SimTapeContent : public testing::TestWithParam<ContentCase> {};

TEST_P(SimTapeContent, ReadsIntoMergedRunsAndFormatsBack) {
  const ContentCase& c = GetParam();
  std::vector<RecordRun> runs;
  std::string why;
  ASSERT_TRUE(ParseTapeContent(c.text, &runs, &why)) << why;
  EXPECT_EQ(runs, c.runs);
  // The formatted text may differ from the original spelling, so it is the runs read back from it
  // that must agree.
  std::vector<RecordRun> again;
  ASSERT_TRUE(ParseTapeContent(FormatTapeContent(runs), &again, &why)) << why;
  EXPECT_EQ(again, runs);
}

INSTANTIATE_TEST_SUITE_P(Cases, SimTapeContent, testing::ValuesIn(kContents));

TEST(SimTapeContent, RefusesWhatIsNotAContentDescription) {
  // 16777216 is one more than the longest block. 1099511627776 is 2^40, so "x 8M" makes 2^63 bytes
  // and two such runs reach 2^64. The filemark in the last row keeps its runs from merging, which
  // leaves the byte total as the reason to refuse.
  const std::string kBad[] = {"", "512,", ", 512", "0", "16777216", "x 512", "0 x 512", "3 x",
                              "3 x 0", "-1", "512 bytes", "filemark x 2", "2 x 2 x 2",
                              "99999999999999 x 512", "1G",
                              // Equal neighbours beyond the record limit, and data beyond 64 bits.
                              "1099511627776 x 8M, 1099511627776 x 8M", "1099511627776 x 1, 1",
                              "1099511627776 x 8M, filemark, 1099511627776 x 8M"};
  for (const std::string& text : kBad) {
    // Starts with a run in place, so a parser that clears or half fills its output before failing
    // is caught.
    std::vector<RecordRun> runs{Blocks(1, 1)};
    std::string why;
    EXPECT_FALSE(ParseTapeContent(text, &runs, &why)) << text;
    EXPECT_FALSE(why.empty()) << text;
    EXPECT_EQ(runs, std::vector<RecordRun>{Blocks(1, 1)}) << "left alone: " << text;
  }
}

TEST(SimTapeMedium, ReadsLocatesAndCountsBytes) {
  // Objects 0 to 2 are blocks, 3 is the filemark, 4 and 5 are blocks. Filemarks count as objects
  // but add no bytes: 3 * 100 + 2 * 200 = 700.
  TapeMedium tape({Blocks(100, 3), Marks(1), Blocks(200, 2)});
  EXPECT_EQ(tape.RecordedObjects(), 6u);
  EXPECT_EQ(tape.RecordedBytes(), 700u);
  std::vector<std::string> items;
  // Seven reads for six objects: the last one meets end of data and reports the position, 6.
  for (int i = 0; i < 7; ++i) {
    const TapeMedium::Item item = tape.ReadNext();
    switch (item.Kind) {
      case TapeMedium::ItemKind::kBlock:
        items.push_back(std::to_string(item.Object) + ":" + std::to_string(item.Length));
        break;
      case TapeMedium::ItemKind::kFilemark:
        items.push_back(std::to_string(item.Object) + ":fm");
        break;
      case TapeMedium::ItemKind::kEndOfData:
        items.push_back(std::to_string(item.Object) + ":eod");
        break;
    }
  }
  EXPECT_EQ(items, (std::vector<std::string>{"0:100", "1:100", "2:100", "3:fm", "4:200", "5:200",
                                             "6:eod"}));
  EXPECT_TRUE(tape.AtEndOfData());
  EXPECT_EQ(tape.BytesBefore(), 700u);
  ASSERT_TRUE(tape.Locate(4));
  // Object 4 is the first 200-byte block, so the three 100-byte blocks lie before it.
  EXPECT_EQ(tape.BytesBefore(), 300u);
  EXPECT_TRUE(tape.Locate(6)) << "end of data itself can be reached";
  EXPECT_FALSE(tape.Locate(7));
  EXPECT_EQ(tape.Object(), 6u);
  tape.Rewind();
  EXPECT_TRUE(tape.AtBeginning());
}

TEST(SimTapeMedium, AppendTruncatesAndMergesEqualRecords) {
  TapeMedium tape({Blocks(100, 5), Marks(2), Blocks(300, 1)});
  ASSERT_TRUE(tape.Locate(2));
  // Two blocks stay before the position. The four new ones join them in a single run of 6, and the
  // old filemarks and the last block are gone.
  tape.Append(RecordKind::kData, 100, 4);
  EXPECT_EQ(tape.Records(), (std::vector<RecordRun>{Blocks(100, 6)}));
  tape.Append(RecordKind::kFilemark, 0, 1);
  for (int i = 0; i < 1000; ++i)
    tape.Append(RecordKind::kData, 32768, 1);
  EXPECT_EQ(tape.Records(),
            (std::vector<RecordRun>{Blocks(100, 6), Marks(1), Blocks(32768, 1000)}));
  EXPECT_EQ(tape.RecordedBytes(), 600u + 32768u * 1000);
  // 6 blocks, 1 filemark and 1000 blocks.
  EXPECT_EQ(tape.Object(), 1007u);
  tape.Rewind();
  tape.Append(RecordKind::kFilemark, 0, 1);
  EXPECT_EQ(tape.Records(), (std::vector<RecordRun>{Marks(1)}));
  EXPECT_EQ(tape.RecordedBytes(), 0u);
}

TEST(SimTapeMedium, SpacesOverHugeRunsAtOnce) {
  // Stepping record by record through 2^36 blocks would not end in useful time, so spacing has to
  // work on whole runs.
  constexpr uint64_t kHuge = uint64_t{1} << 36;
  TapeMedium tape({Blocks(512, kHuge), Marks(1), Blocks(512, kHuge)});
  const TapeMedium::SpaceResult toMark = tape.SpaceBlocks(INT64_MAX);
  EXPECT_EQ(toMark.Stop, TapeMedium::SpaceStop::kFilemark);
  // The filemark is passed but not counted as a block: of INT64_MAX requested, kHuge were spaced,
  // and the position is one further on.
  EXPECT_EQ(toMark.Left, uint64_t{INT64_MAX} - kHuge);
  EXPECT_EQ(tape.Object(), kHuge + 1);
  const TapeMedium::SpaceResult toEnd = tape.SpaceFilemarks(1);
  EXPECT_EQ(toEnd.Stop, TapeMedium::SpaceStop::kEndOfData);
  EXPECT_EQ(tape.Object(), 2 * kHuge + 1);
  EXPECT_EQ(tape.BytesBefore(), 2 * kHuge * 512);
  // The magnitude of INT64_MIN is 2^63, which int64_t cannot hold as a positive number. One
  // filemark is crossed on the way back, leaving 2^63 - 1.
  const TapeMedium::SpaceResult back = tape.SpaceFilemarks(INT64_MIN);
  EXPECT_EQ(back.Stop, TapeMedium::SpaceStop::kBeginning);
  EXPECT_EQ(back.Left, (uint64_t{1} << 63) - 1);
  EXPECT_TRUE(tape.AtBeginning());
  EXPECT_EQ(tape.BytesBefore(), 0u);
}

TEST(SimByteCount, ReadsBinarySuffixes) {
  struct Row {
    const char* text;
    bool ok;
    uint64_t value;
  };
  // Suffixes work in either case but not after a hexadecimal number. "20000G" is well formed but
  // exceeds the limit of 2^40 passed below.
  const Row kRows[] = {{"32K", true, 32768}, {"64m", true, 64 << 20}, {"2G", true, 2ull << 30},
                       {"0x20", true, 32},   {"1000", true, 1000},    {"K", false, 0},
                       {"1.5M", false, 0},   {"0x1K", false, 0},      {"", false, 0},
                       {"20000G", false, 0}};
  for (const Row& row : kRows) {
    uint64_t value = 0;
    EXPECT_EQ(ParseByteCount(row.text, uint64_t{1} << 40, &value), row.ok) << row.text;
    if (row.ok) {
      EXPECT_EQ(value, row.value) << row.text;
    }
  }
}

}  // namespace
}  // namespace sim
