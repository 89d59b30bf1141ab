// The whole request path against a SCSI tape nobody in this project wrote:
// ExecuteScsiCommand -> libqorscsi.so -> the iscsi port driver -> tgt's SSC
// emulation on the loopback address. What tgt answers and does not answer is
// listed in docs/iscsi.md.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "app/scsi/scsi_transport.h"
#include "app/scsi/sense_view.h"
#include "tests/app/drives/discovery_rig.h"
#include "tests/iscsi_tgt/tgt_target.h"
#include "tests/support/scripted_prompts.h"
#include "tests/support/tape_blocks.h"

namespace {

using veltr::SenseKey;
using veltr::SenseView;
using namespace veltr_test;

constexpr uint8_t kTapePort = 0;
constexpr uint8_t kTapeTarget = 0;
// In seconds; Send passes it with each command, so a target that stops answering fails a test
// instead of hanging it.
constexpr int kTimeoutSeconds = 10;
constexpr uint8_t kCheckCondition = 2;

std::vector<uint8_t> Rewind() {
  return {0x01, 0, 0, 0, 0, 0};
}

// With FIXED clear the length counts bytes and one command writes one block, so it has to equal
// the length of the buffer handed to Send.
std::vector<uint8_t> Write(uint32_t length) {
  return Cdb6(0x0A, length);
}

std::vector<uint8_t> Read(uint32_t length) {
  return Cdb6(0x08, length);
}

// The count takes the place of the length in the CDB. No data moves, so Send is called with its
// default null buffer.
std::vector<uint8_t> WriteFilemarks(uint32_t count) {
  return Cdb6(0x10, count);
}

// The outcome of one command. The sense bytes are a copy, so an earlier answer can still be
// checked after later commands have overwritten the transport's buffer.
struct Answer {
  int result = 0;      // ExecuteScsiCommand's return value: 1 for success
  int32_t status = 0;  // the result word
  std::array<uint8_t, veltr::kSenseDataSize> sense{};
  [[nodiscard]] SenseView Sense() const { return SenseView(sense); }
};

class IscsiStackTest : public ::testing::Test {
 protected:
  // The order matters: Start picks the port, so the portal can be named only afterwards, and the
  // variable has to be set before the library is bound. If an assertion fails here, the test body
  // is skipped but TearDown still runs.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(target_.Start(TgtOptions{}, &error)) << "tgt cannot run here: " << error;
    setenv("QORSCSI_PORTS", ("iscsi:" + target_.Portal()).c_str(), 1);
    ASSERT_EQ(transport_.BindScsiLibrary(), 1)
        << (prompts_.shown.empty() ? "" : prompts_.shown[0].text);
  }
  // The library is let go while tgtd is still running; the target itself stops later, when the
  // fixture's members are destroyed.
  void TearDown() override {
    transport_.UnbindScsiLibrary();
    unsetenv("QORSCSI_PORTS");
  }

  Answer Send(const std::vector<uint8_t>& cdb, void* data = nullptr, uint32_t length = 0,
              int direction = veltr::kDirectionOut, uint8_t lun = kTgtTapeLun) {
    veltr::CommandRequestBlock block{};
    Answer answer;
    const veltr::CommandOutcome outcome = transport_.ExecuteScsiCommand(
        &block, kTapePort, kTapeTarget, lun, cdb.data(), static_cast<int>(cdb.size()), data, length,
        direction, kTimeoutSeconds);
    answer.result = outcome.Result;
    answer.status = outcome.Status;
    answer.sense = outcome.Sense;
    return answer;
  }

  // TEST UNIT READY until the unit attention of the new login has been taken.
  void MakeReady() {
    // The first attempt normally fails with the unit attention, which reporting clears, and the
    // second succeeds. The third is a spare.
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (Send({0, 0, 0, 0, 0, 0}).result == 1) return;
    }
    FAIL() << "the tape never became ready";
  }

  // Rewinds, writes |blocks| (variable blocks) and rewinds again.
  void WriteTape(const std::vector<std::vector<uint8_t>>& blocks, uint32_t filemarks = 0) {
    // A pending unit attention would fail the first REWIND, so it is taken first. Writing from the
    // beginning of the tape makes whatever an earlier write left there unreachable: end of data
    // follows the last block or filemark written here.
    MakeReady();
    ASSERT_EQ(Send(Rewind()).result, 1);
    for (const std::vector<uint8_t>& block : blocks) {
      // Send takes a non-const buffer because the same parameter serves reads, hence the copy of
      // the const block.
      std::vector<uint8_t> copy = block;
      ASSERT_EQ(Send(Write(static_cast<uint32_t>(copy.size())), copy.data(),
                     static_cast<uint32_t>(copy.size()), veltr::kDirectionOut)
                    .result,
                1);
    }
    if (filemarks > 0) {
      ASSERT_EQ(Send(WriteFilemarks(filemarks)).result, 1);
    }
    // Leaves the tape before the first block, where the tests start reading.
    ASSERT_EQ(Send(Rewind()).result, 1);
  }

  // Members are destroyed in reverse order, so the target outlives the transport that talks to it.
  // The transport is built from prompts_ and version_ and must stay declared after them.
  TgtTarget target_;
  ScriptedPrompts prompts_;
  platform::HostSystemVersion version_;
  veltr::ScsiTransport transport_{prompts_, version_};
};

TEST_F(IscsiStackTest, InquiryNamesTgtsVirtualTape) {
  // 36 bytes is the standard INQUIRY data up to the revision. MakeReady is not needed, as INQUIRY
  // is answered even while a unit attention is pending.
  std::array<uint8_t, 36> data{};
  const Answer answer = Send({0x12, 0, 0, 0, 36, 0}, data.data(), data.size(), veltr::kDirectionIn);
  ASSERT_EQ(answer.result, 1);
  EXPECT_EQ(data[0], 0x01);  // sequential-access device
  // Both fields are padded with spaces, the vendor to 8 bytes and the product to 16, so the
  // padding is part of the comparison.
  EXPECT_EQ(std::string(data.begin() + 8, data.begin() + 16), "IET     ");
  EXPECT_EQ(std::string(data.begin() + 16, data.begin() + 32), "VIRTUAL-TAPE    ");
}

TEST_F(IscsiStackTest, TestUnitReadyGivesTheLoginsUnitAttentionThenGood) {
  // MakeReady must not run first: it would take the very unit attention this test looks for.
  const Answer first = Send({0, 0, 0, 0, 0, 0});
  EXPECT_EQ(first.status, kCheckCondition);
  EXPECT_EQ(first.Sense().Key(), SenseKey::kUnitAttention);
  EXPECT_EQ(first.Sense().Asc(), 0x29);  // power on, reset or bus device reset
  EXPECT_EQ(Send({0, 0, 0, 0, 0, 0}).result, 1);
}

TEST_F(IscsiStackTest, VariableBlocksAreReadBackAsWritten) {
  // The sizes run from a single byte to 65535, the largest that fits the two low bytes of the CDB
  // length. Different seeds make blocks returned in the wrong order show up.
  const std::vector<std::vector<uint8_t>> blocks = {Pattern(1, 1), Pattern(512, 2),
                                                    Pattern(32768, 3), Pattern(65535, 4)};
  WriteTape(blocks);
  for (const std::vector<uint8_t>& block : blocks) {
    // The fill value makes a read that reports success without delivering data fail the
    // comparison.
    std::vector<uint8_t> read(block.size(), 0xEE);
    const Answer answer = Send(Read(static_cast<uint32_t>(read.size())), read.data(),
                               static_cast<uint32_t>(read.size()), veltr::kDirectionIn);
    ASSERT_EQ(answer.result, 1) << block.size();
    EXPECT_EQ(read, block) << block.size();
  }
}

TEST_F(IscsiStackTest, ShortBlockGivesIncorrectLengthAndTheResidue) {
  // A variable-block read longer than the block delivers the block and still ends in CHECK
  // CONDITION. The sense key stays NO SENSE; the incorrect length bit and the information field
  // tell what happened, here 4096 - 1000 = 3096.
  const std::vector<uint8_t> block = Pattern(1000, 9);
  WriteTape({block});
  std::vector<uint8_t> read(4096, 0xEE);
  const Answer answer = Send(Read(4096), read.data(), 4096, veltr::kDirectionIn);
  EXPECT_EQ(answer.status, kCheckCondition);
  EXPECT_EQ(answer.Sense().Key(), SenseKey::kNoSense);
  EXPECT_TRUE(answer.Sense().IncorrectLength());
  EXPECT_TRUE(answer.Sense().InformationValid());
  EXPECT_EQ(answer.Sense().Information(), 4096u - 1000u);  // requested minus the block
  // Compares the first 1000 bytes, the part of the buffer that the block covers.
  EXPECT_TRUE(std::equal(block.begin(), block.end(), read.begin()));
}

TEST_F(IscsiStackTest, FilemarkThenEndOfDataOnRead) {
  const std::vector<uint8_t> block = Pattern(2048, 5);
  // The tape now holds one block, one filemark and then end of data, and the three reads below
  // meet them in that order.
  WriteTape({block}, 1);
  std::vector<uint8_t> read(2048);
  ASSERT_EQ(Send(Read(2048), read.data(), 2048, veltr::kDirectionIn).result, 1);

  const Answer filemark = Send(Read(2048), read.data(), 2048, veltr::kDirectionIn);
  EXPECT_EQ(filemark.status, kCheckCondition);
  EXPECT_EQ(filemark.Sense().Key(), SenseKey::kNoSense);
  EXPECT_TRUE(filemark.Sense().Filemark());
  EXPECT_EQ(filemark.Sense().Asc(), 0x00);
  EXPECT_EQ(filemark.Sense().Ascq(), 0x01);  // filemark detected

  // The previous read moved past the filemark although it returned no data, so this one finds
  // nothing recorded.
  const Answer end = Send(Read(2048), read.data(), 2048, veltr::kDirectionIn);
  EXPECT_EQ(end.status, kCheckCondition);
  EXPECT_EQ(end.Sense().Key(), SenseKey::kBlankCheck);
}

TEST_F(IscsiStackTest, ModeSenseGivesTheHeaderBlockDescriptorAndPages) {
  MakeReady();
  std::array<uint8_t, 255> data{};
  // Page code 0x3F asks for all pages, and 255 is the largest allocation length the one-byte field
  // can hold.
  const Answer answer =
      Send({0x1A, 0, 0x3F, 0, 255, 0}, data.data(), data.size(), veltr::kDirectionIn);
  ASSERT_EQ(answer.result, 1);
  // The first byte gives the length of what follows it, so the total is one more. Header and
  // descriptor take 4 + 8 = 12 bytes; anything above that means at least one page is present.
  const size_t length = data[0] + 1u;
  ASSERT_GT(length, 12u);
  EXPECT_EQ(data[3], 8);  // one block descriptor
  // The pages after it, each a code and a length: those docs/iscsi.md lists.
  std::vector<int> pages;
  // Starts at 4 + 8 = 12 and steps over two bytes plus the page's own length: a page at 12 with
  // length 10 puts the next at 24. The mask removes the two flag bits above the page code.
  for (size_t at = 4 + data[3]; at + 1 < length; at += 2u + data[at + 1])
    pages.push_back(data[at] & 0x3F);
  for (int page : {0x01, 0x02, 0x0A, 0x10, 0x1C})
    EXPECT_NE(std::find(pages.begin(), pages.end(), page), pages.end()) << page;
}

TEST_F(IscsiStackTest, CommandsTgtDoesNotKnowAreIllegalRequests) {
  // Otherwise the first case would get the unit attention instead of the illegal request.
  MakeReady();
  struct Case {
    const char* name;
    std::vector<uint8_t> cdb;
    uint32_t length;
  };
  // Each length matches the allocation length in its CDB: 0x10 0x00 is 4096 for LOG SENSE, and 0 0
  // 4 is 4 for READ BUFFER.
  const std::vector<Case> cases = {
      {"LOG SENSE", {0x4D, 0, 0x40, 0, 0, 0, 0, 0x10, 0, 0}, 4096},
      {"READ BUFFER", {0x3C, 0x03, 0, 0, 0, 0, 0, 0, 4, 0}, 4},
      {"a vendor-specific command", {0xC5, 0, 0, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> data(c.length);
    const Answer answer = Send(c.cdb, data.data(), c.length, veltr::kDirectionIn);
    EXPECT_EQ(answer.status, kCheckCondition) << c.name;
    EXPECT_EQ(answer.Sense().Key(), SenseKey::kIllegalRequest) << c.name;
    // This code says the operation code itself was refused; a known command with a bad field would
    // give 0x24.
    EXPECT_EQ(answer.Sense().Asc(), 0x20) << c.name;  // invalid command operation code
  }
}

TEST_F(IscsiStackTest, BusScanShowsThePortalAndTheTape) {
  platform::SystemClock clock;
  // The rig scans through the fixture's transport, so it sees the port that SetUp bound.
  DiscoveryRig rig(transport_, clock, prompts_);
  rig.UseShippedProfiles();
  rig.scan.ScanBuses();
  std::vector<std::string> texts;
  for (const veltr::TreeEntry& entry : rig.page.Tree.Entries())
    texts.push_back(entry.Text);
  // The whole list is compared, so an extra, missing or reordered entry fails too.
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "<532>",
                       "SCSI Port 0 SCSI ID: 255 iscsi " + target_.Portal(),
                       "Target   0 LUN  0: IET      Controller       0001",
                       "Target   0 LUN  1: IET      VIRTUAL-TAPE     0001",
                   }));
  // The controller at LUN 0 counts as a device beside the tape.
  EXPECT_EQ(rig.scan.LastScan().Devices, 2);
  EXPECT_EQ(rig.scan.LastScan().SupportedDrives, 0);  // not an XR drive
}

TEST_F(IscsiStackTest, QorscsiListShowsThePortalAndTheTape) {
  // A second process asks for the same ports and shares the tables.
  const std::string command = "QORSCSI_PORTS=iscsi:" + target_.Portal() + " " QORSCSI_LIST " 2>&1";
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::array<char, 512> chunk{};
  // Reads until the program closes its output; pclose then waits for it and gives its exit status.
  // Standard error is in the same pipe, so a failure message shows it.
  while (size_t n = fread(chunk.data(), 1, chunk.size(), pipe))
    output.append(chunk.data(), n);
  ASSERT_EQ(pclose(pipe), 0) << output;
  EXPECT_NE(output.find("port 0: manager \"iscsi\" identifier \"" + target_.Portal() + "\""),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("target   0 lun 1  type  1  IET      VIRTUAL-TAPE     0001"),
            std::string::npos)
      << output;
}

}  // namespace
