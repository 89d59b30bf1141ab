// MiB/s of 32 KiB WRITE and READ round trips to tgt's tape emulation on the
// loopback address, through the whole stack -- the command set,
// ExecuteScsiCommand, libqorscsi.so, the iscsi port driver, libiscsi --
// against the same commands sent with libiscsi directly on a session of its
// own, in one run. The benchmark starts tgtd itself (Debian package tgt) and
// stops it when done.
#include <iscsi/iscsi.h>
#include <iscsi/scsi-lowlevel.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/common/console_prompts.h"
#include "app/common/drive_record.h"
#include "app/common/run_state.h"
#include "app/scsi/scsi_transport.h"
#include "app/scsi/tape_commands.h"
#include "bench/timing.h"
#include "platform/clock.h"
#include "platform/system_version.h"
#include "tests/iscsi_tgt/tgt_target.h"

namespace {

constexpr uint32_t kBlock = 32768;
constexpr double kMiB = 1024.0 * 1024.0;
constexpr int kBlocksPerPass = 2048;  // 64 MiB, then rewind
constexpr uint32_t kTapeMegabytes = 256;
// tgtd's own timing varies from one moment to the next far more than the
// path costs, so the two paths take turns in many short rounds, and each keeps
// its best round.
constexpr int kRounds = 30;
constexpr double kRoundSeconds = 0.1;

// The direct path: one libiscsi session and its synchronous calls.
class DirectSession {
 public:
  DirectSession() : context_(iscsi_create_context("iqn.2024-01.org.veltr.bench:direct")) {}
  ~DirectSession() {
    if (context_ == nullptr) return;
    iscsi_logout_sync(context_);
    iscsi_destroy_context(context_);
  }
  DirectSession(const DirectSession&) = delete;
  DirectSession& operator=(const DirectSession&) = delete;

  bool LogIn(const std::string& portal) {
    if (context_ == nullptr) return false;
    iscsi_set_targetname(context_, veltr_test::kTgtTargetName);
    iscsi_set_session_type(context_, ISCSI_SESSION_NORMAL);
    iscsi_set_header_digest(context_, ISCSI_HEADER_DIGEST_NONE_CRC32C);
    if (iscsi_full_connect_sync(context_, portal.c_str(), veltr_test::kTgtTapeLun) != 0) {
      std::fprintf(stderr, "direct login failed: %s\n", iscsi_get_error(context_));
      return false;
    }
    return true;
  }

  // One 6-byte command; its SCSI status, or -1.
  int Send(uint8_t opcode, uint32_t length, uint8_t* data, int direction) {
    unsigned char cdb[6] = {opcode,
                            0,
                            static_cast<uint8_t>(length >> 16),
                            static_cast<uint8_t>(length >> 8),
                            static_cast<uint8_t>(length),
                            0};
    scsi_task* task = scsi_create_task(6, cdb, direction, static_cast<int>(length));
    if (task == nullptr) return -1;
    iscsi_data out{length, data};
    if (direction == SCSI_XFER_READ)
      scsi_task_add_data_in_buffer(task, static_cast<int>(length), data);
    const scsi_task* done = iscsi_scsi_command_sync(context_, veltr_test::kTgtTapeLun, task,
                                                    direction == SCSI_XFER_WRITE ? &out : nullptr);
    const int status = done != nullptr ? task->status : -1;
    scsi_free_scsi_task(task);
    return status;
  }

 private:
  iscsi_context* context_;
};

struct Comparison {
  double bestFirst = 0;  // operations per second
  double bestSecond = 0;
  double medianRatio = 0;  // of first / second, round by round
};

// |first| and |second| measured in alternating rounds (the order swapped
// every round): the best rate of each, and the median of the two rates'
// ratio within a round, which the load of the rest of the machine moves least.
Comparison Alternate(const std::function<void()>& first, const std::function<void()>& second) {
  Comparison comparison;
  std::vector<double> ratios;
  for (int round = 0; round < kRounds; ++round) {
    const bool firstGoesFirst = round % 2 == 0;
    const double a =
        veltr_bench::OperationsPerSecond(firstGoesFirst ? first : second, 1, kRoundSeconds);
    const double b =
        veltr_bench::OperationsPerSecond(firstGoesFirst ? second : first, 1, kRoundSeconds);
    const double rateFirst = firstGoesFirst ? a : b;
    const double rateSecond = firstGoesFirst ? b : a;
    comparison.bestFirst = std::max(comparison.bestFirst, rateFirst);
    comparison.bestSecond = std::max(comparison.bestSecond, rateSecond);
    ratios.push_back(rateFirst / rateSecond);
  }
  std::sort(ratios.begin(), ratios.end());
  comparison.medianRatio = ratios[ratios.size() / 2];
  return comparison;
}

}  // namespace

int main() {
  veltr_test::TgtTarget target;
  veltr_test::TgtOptions options;
  options.TapeMegabytes = kTapeMegabytes;
  std::string error;
  if (!target.Start(options, &error)) {
    std::fprintf(stderr, "tgt cannot run here: %s\n", error.c_str());
    return 1;
  }
  setenv("QORSCSI_PORTS", ("iscsi:" + target.Portal()).c_str(), 1);

  DirectSession direct;
  if (!direct.LogIn(target.Portal())) return 1;
  std::vector<uint8_t> buffer(kBlock, 0x5A);

  veltr::ConsolePrompts prompts;
  platform::HostSystemVersion version;
  veltr::ScsiTransport transport(prompts, version);
  if (transport.BindScsiLibrary() != 1) return 1;
  platform::SystemClock clock;
  veltr::DriveRecord drive{};
  drive.DrivePort = 0;
  drive.DriveTarget = 0;
  drive.DriveLun = veltr_test::kTgtTapeLun;
  veltr::RunState run;
  veltr::TapeCommands commands(transport, drive, clock, run);
  for (int i = 0; i < 4 && !commands.TestUnitReady().Succeeded(); ++i) {
  }

  // Both sessions move the same tape: one count of blocks since the last
  // rewind serves both paths.
  int position = 0;
  bool failed = false;
  auto rewindDirect = [&] { direct.Send(0x01, 0, nullptr, SCSI_XFER_NONE); };
  auto writeDirect = [&] {
    if (position++ % kBlocksPerPass == 0) rewindDirect();
    if (direct.Send(0x0A, kBlock, buffer.data(), SCSI_XFER_WRITE) != 0) failed = true;
  };
  auto writeStack = [&] {
    if (position++ % kBlocksPerPass == 0) commands.Rewind();
    if (!commands.WriteData(kBlock).Succeeded()) failed = true;
  };
  auto readDirect = [&] {
    if (position++ % kBlocksPerPass == 0) rewindDirect();
    if (direct.Send(0x08, kBlock, buffer.data(), SCSI_XFER_READ) != 0) failed = true;
  };
  auto readStack = [&] {
    if (position++ % kBlocksPerPass == 0) commands.Rewind();
    if (!commands.ReadData(kBlock, veltr::BlockLengthCheck::kStrict).Succeeded()) failed = true;
  };
  const double toMiB = kBlock / kMiB;

  std::printf("32 KiB blocks to tgt's virtual tape at %s\n", target.Portal().c_str());
  veltr_bench::PrintHeader("MiB/s");
  position = 0;
  const Comparison write = Alternate(writeDirect, writeStack);
  // Reads go over a full pass of written blocks.
  position = 0;
  for (int i = 0; i < kBlocksPerPass; ++i)
    writeDirect();
  position = 0;
  const Comparison read = Alternate(readDirect, readStack);
  if (failed) {
    std::fprintf(stderr, "a command failed\n");
    return 1;
  }
  veltr_bench::PrintComparison("WRITE 32 KiB (best round)", write.bestFirst * toMiB,
                               write.bestSecond * toMiB);
  veltr_bench::PrintComparison("READ 32 KiB (best round)", read.bestFirst * toMiB,
                               read.bestSecond * toMiB);
  std::printf("%-28s %40.2f\n", "WRITE 32 KiB (median pair)", write.medianRatio);
  std::printf("%-28s %40.2f\n", "READ 32 KiB (median pair)", read.medianRatio);
  std::printf("ratio = direct / stack: how many times slower a block is through the path\n");
  transport.UnbindScsiLibrary();
  return 0;
}
