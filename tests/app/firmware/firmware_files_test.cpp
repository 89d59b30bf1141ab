// The firmware list file reader, image paths and image files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/firmware/firmware_files.h"
#include "tests/support/scratch_folder.h"

namespace {

using namespace veltr;

struct ListCase {
  std::string name;
  std::string text;
  std::vector<std::string> entries;
  ListProblem problem = ListProblem::kNone;
  int line = 0;  // of the problem
  friend void PrintTo(const ListCase& c, std::ostream* out) { *out << c.name; }
};

class FirmwareListText : public ::testing::TestWithParam<ListCase> {};

TEST_P(FirmwareListText, ReadsTheEntriesAsTheDriveMakerWritesThem) {
  const FirmwareList list = ParseFirmwareListText(GetParam().text);
  EXPECT_EQ(list.Entries, GetParam().entries);
  EXPECT_EQ(list.Problem, GetParam().problem);
  EXPECT_EQ(list.ProblemLine, GetParam().line);
  EXPECT_EQ(ParseFirmwareList(GetParam().text), GetParam().entries);
}

const std::string k79(79, 'a');
const std::string k100 = std::string(79, 'b') + std::string(21, 'c');

INSTANTIATE_TEST_SUITE_P(
    Lists, FirmwareListText,
    ::testing::Values(
        ListCase{"OneNamePerLine",
                 "dds4-1.bin\ndds4-2.bin\ndds4-3.bin\n",
                 {"dds4-1.bin", "dds4-2.bin", "dds4-3.bin"}},
        ListCase{"LastLineWithoutLineEnd", "a.bin\nb.bin", {"a.bin", "b.bin"}},
        ListCase{"CrLf", "a.bin\r\nb.bin\r\n", {"a.bin", "b.bin"}},
        // A list that would not send what follows its end is refused.
        ListCase{"EmptyFirstEntry", "\na.bin\nb.bin\n", {}, ListProblem::kEndsEarly, 1},
        ListCase{"EmptyLineBeforeMore", "a.bin\n\nb.bin\n", {"a.bin"}, ListProblem::kEndsEarly, 2},
        ListCase{"BlankLinesAtTheEnd", "a.bin\n\n \n\n", {"a.bin"}},
        ListCase{"EmptyFile", "", {}, ListProblem::kNoImage, 1},
        ListCase{"OnlyBlankLines", "\n\n", {}, ListProblem::kNoImage, 1},
        // A line longer than an entry is refused, not read on as the next.
        ListCase{"HundredCharacters", k100 + "\n", {}, ListProblem::kLineTooLong, 1},
        ListCase{"HundredCharactersSecond",
                 "a.bin\n" + k100 + "\n",
                 {"a.bin"},
                 ListProblem::kLineTooLong,
                 2},
        // 79 characters are one entry, its line end with it.
        ListCase{"ExactlySeventyNine", k79 + "\nb.bin\n", {k79, "b.bin"}},
        ListCase{"SeventyNineWithCrLf", k79 + "\r\nb.bin\r\n", {k79, "b.bin"}},
        // Control characters become blanks; trailing blanks are dropped.
        ListCase{"ControlCharacters", "a\tb.bin\x01 \x7f\n", {"a b.bin  \x7f"}},
        ListCase{"TrailingBlanks", "a.bin   \nb.bin\t\n", {"a.bin", "b.bin"}},
        ListCase{"LoneCarriageReturn", "a.bin\rb.bin\n", {"a.bin b.bin"}},
        ListCase{"EightBitNames", "caf\xe9.bin\n", {"caf\xe9.bin"}},
        // Shorter than 3 characters with its line end: the end of the list.
        ListCase{"TwoCharactersAndLineEnd", "ab\ncd.bin\n", {"ab", "cd.bin"}},
        ListCase{"OneCharacterAndLineEnd", "a\nb.bin\n", {}, ListProblem::kEndsEarly, 1},
        ListCase{"TwoCharactersAtTheEnd", "a.bin\nab", {"a.bin"}}),
    [](const auto& test) { return test.param.name; });

struct PathCase {
  std::string name;
  std::string list;
  std::string entry;
  std::optional<std::string> path;
  friend void PrintTo(const PathCase& c, std::ostream* out) { *out << c.name; }
};

class ImagePath : public ::testing::TestWithParam<PathCase> {};

TEST_P(ImagePath, IsTheListFoldersFollowedByTheEntry) {
  EXPECT_EQ(ComposeImagePath(GetParam().list, GetParam().entry), GetParam().path);
}

const std::string kFolder250 = "/" + std::string(248, 'f') + "/";
// A folder that leaves room for an entry of 5 characters within the
// system's limit of a path.
const std::string kFolderAtTheLimit = "/" + std::string(kMaxImagePathLength - 7, 'g') + "/";

INSTANTIATE_TEST_SUITE_P(
    Paths, ImagePath,
    ::testing::Values(PathCase{"Absolute", "/opt/fw/dds4.xr", "dds4-1.bin", "/opt/fw/dds4-1.bin"},
                      PathCase{"Relative", "fw/dds4.xr", "dds4-1.bin", "fw/dds4-1.bin"},
                      PathCase{"NoFolder", "dds4.xr", "dds4-1.bin", "dds4-1.bin"},
                      PathCase{"Subfolder", "/fw/dds4.xr", "parts/1.bin", "/fw/parts/1.bin"},
                      PathCase{"Beyond255", kFolder250 + "l.xr", "ab.bin", kFolder250 + "ab.bin"},
                      PathCase{"AtTheSystemsLimit", kFolderAtTheLimit + "l.xr", "a.bin",
                               kFolderAtTheLimit + "a.bin"},
                      PathCase{"BeyondTheSystemsLimit", kFolderAtTheLimit + "l.xr", "ab.bin",
                               std::nullopt}),
    [](const auto& test) { return test.param.name; });

class ImageFiles : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, size_t size) {
    const std::string path = folder_ + "/" + name;
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
    return path;
  }
  veltr_test::ScratchFolder scratch_{"veltr-images"};
  std::string folder_ = scratch_.Path().string();
};

TEST_F(ImageFiles, FitWhenTheyAreRegularFilesOfOneByteToOneBuffer) {
  uint64_t size = 99;
  EXPECT_EQ(CheckFirmwareImage(Write("empty.bin", 0), nullptr, &size), ImageCheck::kEmpty);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(CheckFirmwareImage(Write("one.bin", 1)), ImageCheck::kFits);
  EXPECT_EQ(CheckFirmwareImage(Write("full.bin", kMaxImageLength)), ImageCheck::kFits);
  EXPECT_EQ(CheckFirmwareImage(Write("over.bin", kMaxImageLength + 1), nullptr, &size),
            ImageCheck::kTooLarge);
  EXPECT_EQ(size, kMaxImageLength + 1);
  EXPECT_EQ(CheckFirmwareImage(folder_), ImageCheck::kCannotOpen);
  EXPECT_EQ(CheckFirmwareImage(folder_ + "/missing.bin"), ImageCheck::kCannotOpen);
}

TEST_F(ImageFiles, AreReadWholeOrNotAtAll) {
  std::vector<uint8_t> buffer(kMaxImageLength, 0xEE);
  size_t length = 99;
  EXPECT_EQ(ReadFirmwareImage(Write("full.bin", kMaxImageLength), buffer, length),
            ImageCheck::kFits);
  EXPECT_EQ(length, kMaxImageLength);
  EXPECT_EQ(buffer.back(), 'x');
  EXPECT_EQ(ReadFirmwareImage(Write("small.bin", 300), buffer, length), ImageCheck::kFits);
  EXPECT_EQ(length, 300u);
  EXPECT_EQ(ReadFirmwareImage(Write("over.bin", kMaxImageLength + 1), buffer, length),
            ImageCheck::kTooLarge);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(ReadFirmwareImage(folder_, buffer, length), ImageCheck::kCannotOpen);
  EXPECT_EQ(ReadFirmwareImage(Write("empty.bin", 0), buffer, length), ImageCheck::kEmpty);
  EXPECT_EQ(length, 0u);
}

TEST_F(ImageFiles, AListIsReadOnlyFromARegularFile) {
  const std::string list = folder_ + "/dds4.xr";
  std::ofstream(list) << "dds4-1.bin\r\ndds4-2.bin\r\n";
  const FirmwareList read = ReadFirmwareList(list);
  EXPECT_TRUE(read.Opened);
  EXPECT_EQ(read.Entries, (std::vector<std::string>{"dds4-1.bin", "dds4-2.bin"}));
  EXPECT_FALSE(ReadFirmwareList(folder_).Opened);
  EXPECT_FALSE(ReadFirmwareList(folder_ + "/").Opened);
  EXPECT_FALSE(ReadFirmwareList(folder_ + "/missing.xr").Opened);
}

}  // namespace
