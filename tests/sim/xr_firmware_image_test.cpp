// The firmware image format of the emulated XR DDS drives and its generator.
#include "sim/xr_firmware_image.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim/cdb.h"
#include "sim/xr_dds_models.h"
#include "tests/sim/xr_drive_fixture.h"

namespace sim {
namespace {

// Tests the checksum, the cutting of an image into pieces, the generator's refusals, the decoder's
// verdict on damaged pieces, and last the command-line tool together with an emulated drive. Two
// tests build pieces and hand them to DecodeFirmwarePiece, which holds generator and decoder
// against each other, while fixed values such as the 32-byte header size keep both from drifting
// together. The last test goes through files: the tool writes them, the list gives their order,
// and the drive must report the new revision after its restart.
TEST(SimFirmwareImage, Crc32IsTheZipChecksum) {
  const std::string check = "123456789";
  const std::vector<uint8_t> bytes(check.begin(), check.end());
  EXPECT_EQ(Crc32(bytes), 0xCBF43926u);
  EXPECT_EQ(Crc32({}), 0u);
  // Continuing a checksum equals checksumming the whole.
  const std::span<const uint8_t> all(bytes);
  // The second argument is the checksum so far: "1234" is summed first, and its result starts the
  // sum over "56789".
  EXPECT_EQ(Crc32(all.subspan(4), Crc32(all.first(4))), Crc32(all));
}

TEST(SimFirmwareImage, PiecesCarryTheirHeaderAndSplitThePayload) {
  FirmwareImageRequest request;
  request.ProductCode = "0x00040001";
  request.Generation = 4;
  request.Revision = "2.1";
  // 100001 does not divide by 3 (3 x 33333 leaves 2), so a generator that dropped the remainder
  // would miss the total checked after the loop.
  request.PayloadBytes = 100001;
  request.Pieces = 3;
  const auto pieces = BuildFirmwareImage(request);
  ASSERT_EQ(pieces.size(), 3u);
  size_t payload = 0;
  for (size_t i = 0; i < pieces.size(); ++i) {
    SCOPED_TRACE("piece " + std::to_string(i));
    const FirmwarePieceCheck check = DecodeFirmwarePiece(pieces[i]);
    ASSERT_TRUE(check.Valid) << check.Problem;
    const FirmwarePieceHeader expected{4,     static_cast<uint8_t>(i),
                                       3,     "0x00040001",
                                       "2.1", static_cast<uint32_t>(pieces[i].size() - 32)};
    EXPECT_EQ(check.Header, expected);
    EXPECT_EQ(std::string(pieces[i].begin(), pieces[i].begin() + 4), "XRFW");
    EXPECT_EQ(pieces[i][firmware_field::kRevision + 3], ' ') << "blank-padded revision";
    payload += check.Header.PayloadLength;
  }
  EXPECT_EQ(payload, 100001u);
  EXPECT_NE(pieces[0], pieces[1]);
  // Only the seed differs from the request that made the pieces above, so a changed first piece
  // can come from nothing else.
  request.Seed = 2;
  EXPECT_NE(BuildFirmwareImage(request)[0], pieces[0]) << "the seed varies the payload";
}

TEST(SimFirmwareImage, GeneratorRefusesWhatCannotBeMade) {
  // Starts from a request that can be made and applies one change, so that each refusal below is
  // due to that one field.
  const auto request = [](auto change) {
    FirmwareImageRequest s;
    s.ProductCode = "0x00040001";
    s.Generation = 4;
    s.Revision = "2.00";
    s.PayloadBytes = 1000;
    s.Pieces = 1;
    change(s);
    return s;
  };
  // The unchanged request has to succeed, or the empty results below would prove nothing.
  EXPECT_EQ(BuildFirmwareImage(request([](FirmwareImageRequest&) {})).size(), 1u);
  EXPECT_TRUE(BuildFirmwareImage(request([](FirmwareImageRequest& s) { s.Pieces = 0; })).empty());
  EXPECT_TRUE(BuildFirmwareImage(request([](FirmwareImageRequest& s) { s.Pieces = 256; })).empty());
  EXPECT_TRUE(
      BuildFirmwareImage(request([](FirmwareImageRequest& s) { s.Generation = 5; })).empty());
  // Five characters, one more than the four-byte revision field holds.
  EXPECT_TRUE(
      BuildFirmwareImage(request([](FirmwareImageRequest& s) { s.Revision = "2.000"; })).empty());
  EXPECT_TRUE(BuildFirmwareImage(request([](FirmwareImageRequest& s) {
                s.ProductCode = "0x000400011";
              })).empty());
  // 65505 payload bytes and the 32-byte header make 65537, one more than the full piece of 65536
  // accepted below.
  EXPECT_TRUE(
      BuildFirmwareImage(request([](FirmwareImageRequest& s) { s.PayloadBytes = 65505; })).empty())
      << "a piece holds at most 65504 payload bytes";
  EXPECT_EQ(BuildFirmwareImage(request([](FirmwareImageRequest& s) { s.PayloadBytes = 65504; }))[0]
                .size(),
            65536u);
}

TEST(SimFirmwareImage, DecodeNamesTheWrongField) {
  // The built piece must carry the real payload length, 300 or 0x012C, and not the 0 given here:
  // the LengthField case changes its low byte to 0x2D, which claims 301.
  FirmwarePieceHeader header{4, 1, 2, "0x00040001", "2.00", 0};
  const std::vector<uint8_t> payload(300, 0x5A);
  const std::vector<uint8_t> good = BuildFirmwarePiece(header, payload);
  ASSERT_TRUE(DecodeFirmwarePiece(good).Valid);
  struct Case {
    const char* name;
    size_t at;  // byte changed, or the piece cut to this length when cut
    uint8_t value;
    bool cut;
    // The FieldByte expected: where the field starts, not the byte changed. A change at byte 3 is
    // reported at kMagic.
    size_t field;
  };
  // No case recomputes the checksum, so a header case passes only if the decoder names that field
  // and not the checksum. The whole piece is 332 bytes, so a cut to 331 loses just the last
  // payload byte.
  const Case kCases[] = {
      {"Empty", 0, 0, true, 0},
      {"ShortHeader", 31, 0, true, 0},
      {"Magic", 3, 'X', false, firmware_field::kMagic},
      {"Version", 4, 2, false, firmware_field::kVersion},
      {"Generation", 5, 0, false, firmware_field::kGeneration},
      {"IndexNotBelowCount", 6, 2, false, firmware_field::kIndex},
      {"NoRevision", 18, 0, false, firmware_field::kRevision},
      {"Reserved", 23, 1, false, firmware_field::kReserved},
      {"LengthField", 27, 0x2D, false, firmware_field::kPayloadLength},
      {"Truncated", 331, 0, true, firmware_field::kPayloadLength},
      {"Payload", 200, 0x00, false, firmware_field::kChecksum},
      {"Checksum", 31, static_cast<uint8_t>(~good[31]), false, firmware_field::kChecksum},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> piece = good;
    if (c.cut) {
      piece.resize(c.at);
    } else {
      piece[c.at] = c.value;
      // A missing revision means four blanks, so the whole field, bytes 18 to 21, is overwritten,
      // including the value just stored.
      if (c.at == 18) std::fill(piece.begin() + 18, piece.begin() + 22, ' ');
    }
    const FirmwarePieceCheck check = DecodeFirmwarePiece(piece);
    EXPECT_FALSE(check.Valid);
    EXPECT_EQ(check.FieldByte, c.field);
    EXPECT_FALSE(check.Problem.empty());
  }
}

// The tool writes pieces and a firmware list file that the drive takes.
TEST(SimFirmwareImage, ToolMakesAListOfPiecesTheDriveTakes) {
  // mkdtemp replaces the X's in place, so the string must be writable and end in them.
  std::string dir = (std::filesystem::temp_directory_path() / "xrfw-XXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  const std::string tool = VELTR_XR_FIRMWARE_TOOL;
  const std::string make = tool + " make --model DDS3X --revision 3.00 --size 100000 --pieces 2 " +
                           "--out " + dir + " --name new > /dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
  EXPECT_NE(std::system((tool + " check " + dir + "/new.xr > /dev/null").c_str()), 0)
      << "a list file is no piece";
  EXPECT_NE(std::system((tool + " make --model DDS3X --out " + dir + " 2> /dev/null").c_str()), 0)
      << "the revision is required";

  std::ifstream list(dir + "/new.xr");
  std::vector<std::string> names;
  for (std::string line; std::getline(list, line);)
    names.push_back(line);
  // The order matters as well as the names, since the loop below sends the pieces in list order.
  EXPECT_EQ(names, (std::vector<std::string>{"new-1.bin", "new-2.bin"}));
  sim_test::DriveFixture f("model = DDS3X");
  // Takes the attention a SCSI device raises after power-on, which would otherwise meet the first
  // WRITE BUFFER.
  f.TakePowerOnAttention();
  for (const std::string& name : names) {
    std::ifstream file(dir + "/" + name, std::ios::binary);
    const std::vector<uint8_t> piece((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    const auto length = static_cast<uint32_t>(piece.size());
    // The commands differ only in their length, so a piece's place in the image is told by its own
    // header.
    EXPECT_TRUE(f.Out(sim_test::Buffer(op::kWriteBuffer, 4, 1, 0, length), piece).Good()) << name;
  }
  // Moves the fixture's clock past the restart, after which INQUIRY must show the new revision.
  f.clock.Advance(f.drive->Model().RestartMilliseconds);
  const sim_test::Outcome inquiry = f.In(sim_test::Inquiry(0, 0, 36), 36);
  EXPECT_EQ(std::string(inquiry.Data.begin() + 32, inquiry.Data.end()), "3.00");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace sim
