// The Linux port driver against a real kernel: one guest (kernel_guest.h)
// booted for all cases of this program, with tgt's tape (vendor XR) on its
// virtio-scsi controller. The cases run the project's programs in the guest,
// as root and as normal users, and check what they say. Where the guest
// cannot start, every case fails with the reason.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "tests/iscsi_tgt/tgt_target.h"
#include "tests/kernel/kernel_guest.h"

namespace {

using namespace veltr_test;

constexpr char kBin[] = VELTR_BIN_FOLDER;
constexpr char kGuestCases[] = VELTR_GUEST_CASES;
constexpr char kTapeVendor[] = "XR";
constexpr char kTapeProduct[] = "DDS4-DRIVE";

// tgt and the guest, started by the first case and stopped after the last.
struct Bed {
  TgtTarget target;
  KernelGuest guest;
  bool started = false;
  std::string error;
};

Bed* bed = nullptr;

class BedEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    if (bed == nullptr) return;
    delete bed;
    bed = nullptr;
  }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new BedEnvironment);

Bed& StartedBed() {
  if (bed != nullptr) return *bed;
  bed = new Bed;
  TgtOptions tape;
  tape.Vendor = kTapeVendor;
  tape.Product = kTapeProduct;
  if (!bed->target.Start(tape, &bed->error)) {
    bed->error = "tgt cannot run here: " + bed->error;
    return *bed;
  }
  GuestOptions options;
  options.TapePortal = bed->target.Portal();
  options.TapeTarget = kTgtTargetName;
  options.TapeLun = kTgtTapeLun;
  if (!bed->guest.Start(options, &bed->error)) {
    bed->error = "the guest cannot start here: " + bed->error;
    return *bed;
  }
  bed->started = true;
  std::printf("kernel bed: the guest (%s) served requests %.1f s after QEMU started\n",
              bed->guest.Accelerator().c_str(), bed->guest.BootSeconds());
  return *bed;
}

// Normal users of the guest, made with setpriv (no account needed): the
// tape user's group (tape, as a udev rule gives it) may read and write the
// tape's sg and st nodes; the plain user may not open them; the capable user
// is a tape user who runs copies of the programs granted CAP_SYS_RAWIO; the
// reader owns the nodes but may only read them.
enum class User { kRoot, kTape, kPlain, kCapable, kReader };
constexpr char kCapableFolder[] = "/tmp/capable";

int UserId(User user) {
  return 4000 + static_cast<int>(user);
}

// Gives the group tape the tape's nodes (again after a hot-plug made them
// anew), and the users their folders and the capable copies.
std::string GrantAccessScript() {
  const std::string bin = kBin;
  const std::string copy = kCapableFolder;
  return "set -e\n"
         "tape=$(getent group tape | cut -d: -f3)\n"
         "for node in /dev/sg0 /dev/st0 /dev/nst0; do\n"
         "  chown 4004:$tape $node; chmod 460 $node\n"
         "done\n"
         "for user in 4001 4002 4003 4004; do\n"
         "  mkdir -p /tmp/home-$user; chown $user:$user /tmp/home-$user\n"
         "done\n"
         "mkdir -p " +
         copy + "\n" + "cp " + bin + "/veltr-cli " + bin + "/libqorscsi.so " + bin +
         "/RESDLL.rcc " + bin + "/veltr.dat " + kGuestCases + " " + copy + "\n" +
         "for program in veltr-cli kernel_guest_cases; do\n"
         "  setcap cap_sys_rawio+ep " +
         copy +
         "/$program\n"
         "done\n"
         "set +e\n";
}

// |command| run by |user| in the user's own folder, through the shell.
std::string AsUser(User user, const std::string& command) {
  if (user == User::kRoot) return command;
  const std::string id = std::to_string(UserId(user));
  const std::string groups =
      user == User::kPlain ? "--clear-groups" : "--groups=$(getent group tape | cut -d: -f3)";
  return "cd /tmp/home-" + id + " && HOME=/tmp/home-" + id + " setpriv --reuid=" + id +
         " --regid=" + id + " " + groups + " --inh-caps=-all -- " + command;
}

class KernelBed : public ::testing::Test {
 protected:
  void SetUp() override {
    Bed& started = StartedBed();
    ASSERT_TRUE(started.started) << started.error;
  }

  static KernelGuest& Guest() { return bed->guest; }

  // Runs the guest cases of |suite| as |user| (the capable user's copy for
  // that user); expects them to pass.
  static void RunGuestCases(User user, const std::string& suite) {
    const std::string cases =
        user == User::kCapable ? std::string(kCapableFolder) + "/kernel_guest_cases" : kGuestCases;
    RunOk(GrantAccessScript() +
          AsUser(user, cases + " --gtest_filter='" + suite + ".*' --gtest_brief=1"));
  }

  // Runs |script| in the guest as root; expects exit status |status|.
  static std::string RunOk(const std::string& script, int status = 0) {
    const GuestOutcome outcome = Guest().Run(script);
    EXPECT_EQ(outcome.Status, status) << script << "\n" << outcome.Output;
    return outcome.Output;
  }
};

TEST_F(KernelBed, TheGuestRunsDebiansKernelAndSeesTheTape) {
  const std::string output = RunOk(
      "uname -r; ls /dev/sg0 /dev/st0 /dev/nst0; cat /sys/bus/scsi/devices/0:0:0:0/type "
      "/sys/bus/scsi/devices/0:0:0:0/vendor");
  EXPECT_NE(output.find("-amd64\n"), std::string::npos) << output;
  EXPECT_NE(output.find("/dev/nst0"), std::string::npos) << output;
  EXPECT_NE(output.find("\n1\nXR      \n"), std::string::npos) << output;
}

TEST_F(KernelBed, RootReachesTheTapeThroughTheLibrary) {
  RunGuestCases(User::kRoot, "RootOnGuest");
}

TEST_F(KernelBed, AUserWithAccessToTheNodesReachesTheTapeThroughItsSgNode) {
  RunGuestCases(User::kTape, "UserWithAccessOnGuest");
}

TEST_F(KernelBed, AUserWhoMayOnlyReadTheNodesIsRefusedTheCommandsOffTheKernelsList) {
  RunGuestCases(User::kReader, "ReadOnlyUserOnGuest");
}

TEST_F(KernelBed, AUserWithoutAccessIsRefusedTheNode) {
  RunGuestCases(User::kPlain, "UserWithoutAccessOnGuest");
}

TEST_F(KernelBed, AUserWithTheCapabilityReachesTheTapeAsRootDoes) {
  RunGuestCases(User::kCapable, "RootOnGuest");
}

TEST_F(KernelBed, RootListsTheTape) {
  const std::string list = RunOk(std::string(kBin) + "/qorscsi-list");
  EXPECT_NE(list.find("port 0: manager \"virtio_scsi\" identifier \"host0\""), std::string::npos)
      << list;
  EXPECT_NE(list.find("target   0 lun 0  type  1  XR       DDS4-DRIVE"), std::string::npos) << list;
  // tgt's tape is no XR drive: listed, but not supported; the scan did its
  // work (exit code 0).
  const std::string scan =
      RunOk("cd /tmp && " + std::string(kBin) + "/veltr-cli scan --json 2>/dev/null", 0);
  EXPECT_NE(scan.find("\"vendor\": \"XR\""), std::string::npos) << scan;
  EXPECT_NE(scan.find("\"reachable\": true"), std::string::npos) << scan;
}

TEST_F(KernelBed, AUserWithAccessScansTheTape) {
  const std::string cli = std::string(kBin) + "/veltr-cli";
  const std::string scan =
      RunOk(GrantAccessScript() + AsUser(User::kTape, cli + " scan --json"), 0);
  EXPECT_NE(scan.find("\"product\": \"DDS4-DRIVE\""), std::string::npos) << scan;
  EXPECT_NE(scan.find("\"reachable\": true"), std::string::npos) << scan;
  EXPECT_EQ(scan.find("did not allow"), std::string::npos) << scan;
}

TEST_F(KernelBed, AUserWithoutAccessIsToldAboutTheGroup) {
  const std::string scan =
      RunOk(GrantAccessScript() + AsUser(User::kPlain, std::string(kBin) + "/veltr-cli scan"), 3);
  EXPECT_NE(scan.find("did not allow VELTR to open its SCSI devices"), std::string::npos) << scan;
}

// Polls |script| in the guest until it exits 0; false after |limit|.
bool GuestUntil(KernelGuest& guest, const std::string& script, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (guest.Run(script).Status == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

TEST_F(KernelBed, TheTapeRemovedInTheMiddleOfACommandAndAddedBackIsFoundByARescan) {
  const std::string cases = Guest().Begin(std::string(kGuestCases) +
                                          " --gtest_filter='HotPlugOnGuest.*' --gtest_brief=1");
  ASSERT_TRUE(GuestUntil(Guest(), "test -e /tmp/hotplug-probing", std::chrono::seconds(60)));
  std::string reply;
  ASSERT_TRUE(Guest().Monitor(
      std::string(R"({"execute":"device_del","arguments":{"id":")") + kGuestTapeDevice + "\"}}",
      &reply))
      << reply;
  ASSERT_TRUE(
      GuestUntil(Guest(), "! test -e /sys/bus/scsi/devices/0:0:0:0", std::chrono::seconds(60)));
  // QEMU frees the id once the guest has let the device go.
  const std::string add = std::string(R"({"execute":"device_add","arguments":{)") +
                          R"("driver":"scsi-generic","drive":")" + kGuestTapeBackend +
                          R"(","bus":")" + kGuestScsiBus +
                          R"(","channel":0,"scsi-id":0,"lun":0,"id":")" + kGuestTapeDevice + "\"}}";
  bool added = false;
  for (int attempt = 0; attempt < 100 && !added; ++attempt) {
    added = Guest().Monitor(add, &reply);
    if (!added) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(added) << reply;
  const GuestOutcome outcome = Guest().Wait(cases);
  EXPECT_EQ(outcome.Status, 0) << outcome.Output;
}

TEST_F(KernelBed, TwoProcessesOnTheSameTapeEachGetTheirOwnAnswers) {
  const std::string one =
      std::string(kGuestCases) + " --gtest_filter='TwoProcessesOnGuest.*' --gtest_brief=1";
  RunOk(one + " > /tmp/first.log 2>&1 & " + one + " > /tmp/second.log 2>&1 & " +
        "wait %1; first=$?; wait %2; second=$?; cat /tmp/first.log /tmp/second.log; "
        "[ $first -eq 0 ] && [ $second -eq 0 ]");
}

// Last: the target stays stopped until the command has ended.
TEST_F(KernelBed, ACommandToAStoppedTargetEndsWithItsTimeOut) {
  ASSERT_EQ(kill(bed->target.Pid(), SIGSTOP), 0);
  const GuestOutcome outcome = Guest().Run(
      std::string(kGuestCases) + " --gtest_filter='StoppedTargetOnGuest.*' --gtest_brief=1",
      std::chrono::seconds(90));
  kill(bed->target.Pid(), SIGCONT);
  EXPECT_EQ(outcome.Status, 0) << outcome.Output;
  std::printf("%s", outcome.Output.c_str());
}

}  // namespace
