// The Linux port driver against a real kernel: one guest (kernel_guest.h)
// booted for all cases of this program, with tgt's tape (vendor XR, no XR
// drive) on its virtio-scsi controller, and the emulated XR drive behind the
// guest kernel's own SCSI target (tcm_loop and target_core_user, answered by
// kernel_guest_xr_drive: guest-xr-drive). The cases run the project's
// programs in the guest, as root and as normal users, and check what they
// say. Where the guest cannot start, every case fails with the reason.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/iscsi_tgt/tgt_target.h"
#include "tests/kernel/kernel_guest.h"

namespace {

using namespace veltr_test;

constexpr char kBin[] = VELTR_BIN_FOLDER;
constexpr char kGuestCases[] = VELTR_GUEST_CASES;
constexpr char kXrDriveHandler[] = VELTR_XR_DRIVE_HANDLER;
constexpr char kSource[] = VELTR_KERNEL_BED_TESTS;
constexpr char kTapeVendor[] = "XR";
constexpr char kTapeProduct[] = "DDS4-DRIVE";
// The emulated drive's firmware list (the sample images of its model) and
// the revision it brings.
constexpr char kXrFirmwareList[] = VELTR_BIN_FOLDER "/firmware/DDS1/DDS1.xr";
constexpr char kXrFirmwareRevision[] = "1.03";
// The XR drive as the library numbers it: tcm_loop's host is the guest's
// second SCSI host (port 1); guest-xr-drive puts the drive on target 1.
constexpr char kXrDrive[] = "1:1:0";

// The emulated XR drive as the guest's kernel has it.
struct XrDrive {
  std::string Address;  // H:C:T:L
  std::string Generic;  // sgN
  std::string Tape;     // stN
};

// tgt and the guest, started by the first case and stopped after the last.
struct Bed {
  TgtTarget target;
  KernelGuest guest;
  XrDrive xr;
  bool started = false;
  std::string error;
  std::string firmwareRequest;  // the firmware download under way in the guest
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
  std::printf("kernel bed: the guest (%s) served requests %.1f s after QEMU started\n",
              bed->guest.Accelerator().c_str(), bed->guest.BootSeconds());
  const GuestOutcome xr = bed->guest.Run(std::string("sh ") + kSource + "/guest-xr-drive " +
                                         kXrDriveHandler + " " + kSource + "/xr-drive.ini");
  std::istringstream names(xr.Output);
  if (xr.Status != 0 || !(names >> bed->xr.Address >> bed->xr.Generic >> bed->xr.Tape)) {
    bed->error =
        "the emulated XR drive cannot be put behind the guest's SCSI target: " + xr.Output + "\n" +
        bed->guest.ConsoleTail(10);
    return *bed;
  }
  bed->started = true;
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

// Gives the group tape the nodes of both tapes (again after a hot-plug made
// them anew: the kernel names them then), and the users their folders and,
// once, the capable copies.
std::string GrantAccessScript() {
  const std::string bin = kBin;
  const std::string copy = kCapableFolder;
  return "set -e\n"
         "tape=$(getent group tape | cut -d: -f3)\n"
         "for device in 0:0:0:0 " +
         bed->xr.Address +
         "; do\n"
         "  folder=/sys/bus/scsi/devices/$device\n"
         "  for node in $(ls $folder/scsi_generic 2>/dev/null; ls $folder/scsi_tape 2>/dev/null); "
         "do\n"
         "    chown 4004:$tape /dev/$node; chmod 460 /dev/$node\n"
         "  done\n"
         "done\n"
         "for user in 4001 4002 4003 4004; do\n"
         "  mkdir -p /tmp/home-$user; chown $user:$user /tmp/home-$user\n"
         "done\n"
         "mkdir -p /tmp/home-root\n"
         "if [ ! -e " +
         copy + "/kernel_guest_cases ]; then\n  mkdir -p " + copy + "\n  cp " + bin +
         "/veltr-cli " + bin + "/libqorscsi.so " + bin + "/RESDLL.rcc " + bin + "/veltr.dat " +
         kGuestCases + " " + copy + "\n" +
         "  for program in veltr-cli kernel_guest_cases; do\n"
         "    setcap cap_sys_rawio+ep " +
         copy +
         "/$program\n"
         "  done\n"
         "fi\n"
         "set +e\n";
}

// |command| run by |user| in the user's own folder, through the shell.
std::string AsUser(User user, const std::string& command) {
  if (user == User::kRoot) return "cd /tmp/home-root && HOME=/tmp/home-root " + command;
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
  // that user), with |environment| ("NAME=VALUE ..."); expects them to pass.
  static void RunGuestCases(User user, const std::string& suite,
                            const std::string& environment = {}) {
    const std::string cases =
        user == User::kCapable ? std::string(kCapableFolder) + "/kernel_guest_cases" : kGuestCases;
    RunOk(GrantAccessScript() +
          AsUser(user, (environment.empty() ? "" : "env " + environment + " ") + cases +
                           " --gtest_filter='" + suite + ".*' --gtest_brief=1"));
  }

  // Runs |script| in the guest as root; expects exit status |status|.
  static std::string RunOk(const std::string& script, int status = 0) {
    const GuestOutcome outcome = Guest().Run(script);
    EXPECT_EQ(outcome.Status, status) << script << "\n" << outcome.Output;
    return outcome.Output;
  }

  // veltr-cli with |arguments| as |user|, its JSON report on standard
  // output and its messages in |messages|; expects exit code |exitCode|.
  static nlohmann::json RunCli(User user, const std::string& arguments, int exitCode,
                               std::string* messages = nullptr) {
    const GuestOutcome outcome = Guest().Run(
        GrantAccessScript() +
        AsUser(user, std::string(kBin) + "/veltr-cli --json " + arguments + " 2>cli.err") +
        "; status=$?; echo; echo '--- messages'; cat cli.err; exit $status");
    const size_t split = outcome.Output.rfind("\n--- messages\n");
    const std::string report = outcome.Output.substr(0, split);
    if (messages != nullptr && split != std::string::npos) *messages = outcome.Output.substr(split);
    EXPECT_EQ(outcome.Status, exitCode) << arguments << "\n" << outcome.Output;
    nlohmann::json parsed = nlohmann::json::parse(report, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << arguments << "\n" << outcome.Output;
    return parsed.is_discarded() ? nlohmann::json::object() : parsed;
  }
};

// The device of |scan|'s report at |address| ("A:T:L"); null when none.
nlohmann::json ScannedDevice(const nlohmann::json& scan, const std::string& address) {
  for (const nlohmann::json& device : scan.value("devices", nlohmann::json::array())) {
    const std::string at = std::to_string(device.value("adapter", -1)) + ":" +
                           std::to_string(device.value("target", -1)) + ":" +
                           std::to_string(device.value("lun", -1));
    if (at == address) return device;
  }
  return nullptr;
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

TEST_F(KernelBed, TheGuestRunsDebiansKernelAndSeesTheTape) {
  const std::string output = RunOk(
      "uname -r; ls /dev/sg0 /dev/st0 /dev/nst0; cat /sys/bus/scsi/devices/0:0:0:0/type "
      "/sys/bus/scsi/devices/0:0:0:0/vendor");
  EXPECT_NE(output.find("-amd64\n"), std::string::npos) << output;
  EXPECT_NE(output.find("/dev/nst0"), std::string::npos) << output;
  EXPECT_NE(output.find("\n1\nXR      \n"), std::string::npos) << output;
}

TEST_F(KernelBed, RootListsBothTapes) {
  const std::string list = RunOk(std::string(kBin) + "/qorscsi-list");
  EXPECT_NE(list.find("port 0: manager \"virtio_scsi\" identifier \"host0\""), std::string::npos)
      << list;
  EXPECT_NE(list.find("target   0 lun 0  type  1  XR       DDS4-DRIVE"), std::string::npos) << list;
  EXPECT_NE(list.find("port 1: manager \"tcm_loopback\""), std::string::npos) << list;
  EXPECT_NE(list.find("target   1 lun 0  type  1  XR       DDS1-DRIVE"), std::string::npos) << list;
  // tgt's tape is no XR drive: listed, but not supported; the emulated drive is.
  const nlohmann::json scan = RunCli(User::kRoot, "scan", 0);
  const nlohmann::json tgt = ScannedDevice(scan, "0:0:0");
  ASSERT_TRUE(tgt.is_object()) << scan.dump(2);
  EXPECT_EQ(tgt["vendor"], "XR");
  EXPECT_EQ(tgt["reachable"], true);
  EXPECT_EQ(tgt["supported"], false);
  EXPECT_EQ(tgt["why_not_supported"], "it did not answer the product-code page");
  const nlohmann::json xr = ScannedDevice(scan, kXrDrive);
  ASSERT_TRUE(xr.is_object()) << scan.dump(2);
  EXPECT_EQ(xr["product"], "DDS1-DRIVE");
  EXPECT_EQ(xr["supported"], true);
}

// A user with access scans both tapes; the scan gives each its H:C:T:L and
// its sg and st nodes as the kernel names them.
TEST_F(KernelBed, AUserWithAccessScansTheTapesWithTheirLinuxNames) {
  std::string messages;
  const nlohmann::json scan = RunCli(User::kTape, "scan", 0, &messages);
  const nlohmann::json tgt = ScannedDevice(scan, "0:0:0");
  EXPECT_EQ(tgt.value("product", ""), "DDS4-DRIVE") << scan.dump(2);
  EXPECT_EQ(tgt.value("hctl", ""), "0:0:0:0") << scan.dump(2);
  EXPECT_EQ(tgt.value("sg_node", ""), "/dev/sg0") << scan.dump(2);
  EXPECT_EQ(tgt.value("st_node", ""), "/dev/nst0") << scan.dump(2);
  const nlohmann::json xr = ScannedDevice(scan, kXrDrive);
  EXPECT_EQ(xr.value("supported", false), true) << scan.dump(2);
  EXPECT_EQ(xr.value("hctl", ""), bed->xr.Address) << scan.dump(2);
  EXPECT_EQ(xr.value("sg_node", ""), "/dev/" + bed->xr.Generic) << scan.dump(2);
  EXPECT_EQ(xr.value("st_node", ""), "/dev/n" + bed->xr.Tape) << scan.dump(2);
  EXPECT_EQ(messages.find("did not allow"), std::string::npos) << messages;
}

// --drive takes the XR drive by the names the system gives it: its sg node,
// a /dev/tape/by-id link to its tape node (made here as udev makes it) and
// its H:C:T:L (the other tape nodes: system_names_test.cpp).
TEST_F(KernelBed, AUserWithAccessNamesTheXrDriveAsTheSystemDoes) {
  const std::string link = "/dev/tape/by-id/scsi-XR_DDS1-DRIVE_1041857-nst";
  RunOk("mkdir -p /dev/tape/by-id && ln -sfn ../../n" + bed->xr.Tape + " " + link);
  for (const std::string& name : {"/dev/" + bed->xr.Generic, link, bed->xr.Address}) {
    SCOPED_TRACE(name);
    const nlohmann::json identity = RunCli(User::kTape, "--drive " + name + " identify", 0);
    EXPECT_EQ(identity["drive"]["address"]["adapter"], 1) << identity.dump(2);
    EXPECT_EQ(identity["drive"]["address"]["target"], 1) << identity.dump(2);
    EXPECT_EQ(identity["identity"]["product"], "DDS1-DRIVE") << identity.dump(2);
  }
}

TEST_F(KernelBed, AUserWithoutAccessIsToldAboutTheGroup) {
  const std::string scan =
      RunOk(GrantAccessScript() + AsUser(User::kPlain, std::string(kBin) + "/veltr-cli scan"), 3);
  EXPECT_NE(scan.find("did not allow VELTR to open its SCSI devices"), std::string::npos) << scan;
}

// The program's tests on the emulated XR drive, through its sg node, by a
// normal user whose group may read and write the drive's nodes: nothing is
// refused, and nobody is warned before a start.
TEST_F(KernelBed, AUserWithAccessRunsTheTestsOnTheXrDrive) {
  // The read/write test overwrites the tape; the read check then reads it.
  for (const char* test : {"connection", "read-write", "read-check"}) {
    SCOPED_TRACE(test);
    std::string messages;
    const nlohmann::json report = RunCli(
        User::kTape, std::string("--yes --overwrite-tape --drive ") + kXrDrive + " test " + test, 0,
        &messages);
    EXPECT_EQ(report["result"], "passed") << report.dump(2);
    EXPECT_EQ(report["verdict"]["result"], "passed") << report.dump(2);
    EXPECT_EQ(messages.find("Start anyway?"), std::string::npos) << messages;
    EXPECT_EQ(messages.find("refused"), std::string::npos) << messages;
  }
}

TEST_F(KernelBed, AUserWithAccessIdentifiesTheXrDriveAndSavesItsSupportLog) {
  const nlohmann::json identity =
      RunCli(User::kTape, std::string("--drive ") + kXrDrive + " identify", 0);
  EXPECT_EQ(identity["identity"]["product"], "DDS1-DRIVE") << identity.dump(2);
  EXPECT_EQ(identity["identity"]["serial_number"], "xxx1041857") << identity.dump(2);
  EXPECT_EQ(identity["drive"]["product_code"], "0x00010003") << identity.dump(2);
  const nlohmann::json log =
      RunCli(User::kTape, std::string("--drive ") + kXrDrive + " support-log drive.log", 0);
  EXPECT_GT(log["support_log"].value("bytes", 0), 0) << log.dump(2);
  const std::string read = RunOk(
      GrantAccessScript() + AsUser(User::kTape, std::string(kBin) + "/veltr-tapelog drive.log"));
  EXPECT_NE(read.find("Tape log file: " + std::to_string(log["support_log"].value("bytes", 0)) +
                      " bytes"),
            std::string::npos)
      << read;
}

// With read access only, the drive's identity reads, and the command the
// kernel refuses (the self test's SEND DIAGNOSTIC) is named in the advice;
// before a test the user is told that the drive's sg node may only be read.
TEST_F(KernelBed, AUserWhoMayOnlyReadTheXrDrivesNodeIsToldWhatTheKernelRefuses) {
  std::string messages;
  const nlohmann::json identity =
      RunCli(User::kReader, std::string("--drive ") + kXrDrive + " identify", 0, &messages);
  EXPECT_EQ(identity["drive"]["product"], "DDS1-DRIVE") << identity.dump(2);
  EXPECT_NE(messages.find("Linux refused the command SEND DIAGNOSTIC (1Dh) to this user"),
            std::string::npos)
      << messages;
  const nlohmann::json test = RunCli(
      User::kReader, std::string("--yes --drive ") + kXrDrive + " test connection", 1, &messages);
  EXPECT_EQ(test["verdict"]["result"], "failed") << test.dump(2);
  EXPECT_NE(messages.find("This user may only read the drive's SCSI generic device file (/dev/" +
                          bed->xr.Generic + ")"),
            std::string::npos)
      << messages;
}

// The XR drive on a SCSI host of its own (tcm_loop's), a tape to the st and
// sg drivers alike: st reads back what it wrote through it.
TEST_F(KernelBed, TheXrDriveBehindTheKernelsTargetIsATapeOfItsOwnHost) {
  const XrDrive& xr = bed->xr;
  const std::string device = "/sys/bus/scsi/devices/" + xr.Address;
  const std::string host = xr.Address.substr(0, xr.Address.find(':'));
  const std::string output =
      RunOk("cat /sys/class/scsi_host/host" + host + "/proc_name " + device + "/type " + device +
            "/vendor " + device + "/model; ls " + device + "/scsi_tape " + device +
            "/scsi_generic; dd if=/dev/urandom of=/tmp/st-blocks bs=32k count=8 2>/dev/null && "
            "mt -f /dev/n" +
            xr.Tape + " rewind && dd if=/tmp/st-blocks of=/dev/n" + xr.Tape +
            " bs=32k 2>/dev/null && mt -f /dev/n" + xr.Tape + " weof 1 && mt -f /dev/n" + xr.Tape +
            " rewind && dd if=/dev/n" + xr.Tape +
            " of=/tmp/st-back bs=32k 2>/dev/null && cmp /tmp/st-blocks /tmp/st-back && "
            "echo st read back what it wrote");
  EXPECT_NE(output.find("tcm_loopback\n1\nXR      \nDDS1-DRIVE      \n"), std::string::npos)
      << output;
  EXPECT_NE(output.find(xr.Generic), std::string::npos) << output;
  EXPECT_NE(output.find("n" + xr.Tape), std::string::npos) << output;
  EXPECT_NE(output.find("st read back what it wrote"), std::string::npos) << output;
}

// The request path's root cases on the XR drive: through tcm_loop, the
// kernel's target and target_core_user, a short block's data, its ILI and
// residue, a filemark and the end of data reach the initiator.
TEST_F(KernelBed, RootReachesTheXrDriveBehindTheKernelsTargetThroughTheLibrary) {
  RunGuestCases(User::kRoot, "RootOnGuest",
                std::string("VELTR_GUEST_TAPE=") + kXrDrive +
                    " VELTR_GUEST_ADAPTER=tcm_loopback:host" +
                    bed->xr.Address.substr(0, bed->xr.Address.find(':')));
}

// The firmware download runs for over a minute (the program waits for the
// drive's restart): it starts here, as root, and the tgt cases run beside it
// until TheXrDriveRestartsWithItsNewFirmware ends it. The guest's kernel
// then keeps the drive's sg node to the download alone.
std::string StartedFirmwareDownload() {
  if (bed->firmwareRequest.empty()) {
    bed->firmwareRequest = bed->guest.Begin(
        GrantAccessScript() +
        AsUser(User::kRoot, std::string(kBin) + "/veltr-cli --json --yes --download --drive " +
                                kXrDrive + " firmware " + kXrFirmwareList + " 2>firmware.err"));
  }
  return bed->firmwareRequest;
}

TEST_F(KernelBed, AFirmwareDownloadHoldsTheXrDrivesSgNodeAgainstEveryOtherProgram) {
  ASSERT_FALSE(StartedFirmwareDownload().empty());
  EXPECT_TRUE(GuestUntil(Guest(),
                         "VELTR_GUEST_NODE=/dev/" + bed->xr.Generic + " " + kGuestCases +
                             " --gtest_filter='HeldNodeOnGuest.*' --gtest_brief=1",
                         std::chrono::seconds(30)))
      << "the download never held the drive";
}

// While the download holds the XR drive, every other program is refused its
// sg node: a scan lists the drive from what the kernel keeps of it, in use
// (by "another program" for a user who may not look into root's
// processes), identify names the download, and a test ends at once.
TEST_F(KernelBed, BesideTheDownloadTheXrDriveIsListedInUseAndATestIsRefusedAtOnce) {
  ASSERT_FALSE(StartedFirmwareDownload().empty());
  std::printf("kernel bed: what sysfs keeps of the XR drive: %s",
              RunOk("ls /sys/bus/scsi/devices/" + bed->xr.Address +
                    " | grep -E '^(inquiry|vpd)' "
                    "| tr '\\n' ' '; echo")
                  .c_str());
  const nlohmann::json scan = RunCli(User::kTape, "scan", 0);
  const nlohmann::json xr = ScannedDevice(scan, kXrDrive);
  ASSERT_TRUE(xr.is_object()) << scan.dump(2);
  EXPECT_EQ(xr["vendor"], "XR") << scan.dump(2);
  EXPECT_EQ(xr["product"], "DDS1-DRIVE") << scan.dump(2);
  EXPECT_EQ(xr["supported"], true) << scan.dump(2);
  EXPECT_EQ(xr["in_use_by"], "another program") << scan.dump(2);
  EXPECT_EQ(xr["hctl"], bed->xr.Address) << scan.dump(2);
  EXPECT_TRUE(ScannedDevice(scan, "0:0:0")["in_use_by"].is_null()) << scan.dump(2);

  std::string messages;
  const nlohmann::json identity =
      RunCli(User::kRoot, std::string("--drive ") + kXrDrive + " identify", 3, &messages);
  EXPECT_EQ(identity["result"], "in use") << identity.dump(2);
  EXPECT_NE(messages.find("The drive at " + std::string(kXrDrive) + " is in use by process "),
            std::string::npos)
      << messages;
  EXPECT_NE(messages.find(" (veltr-cli), which runs a test or a firmware download on it."),
            std::string::npos)
      << messages;

  const auto started = std::chrono::steady_clock::now();
  const nlohmann::json test = RunCli(
      User::kTape, std::string("--yes --overwrite-tape --drive ") + kXrDrive + " test read-write",
      3, &messages);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(test["result"], "in use") << test.dump(2);
  EXPECT_NE(messages.find("is in use by another program"), std::string::npos) << messages;
  EXPECT_LT(seconds, 30.0) << "the refused test took its time";

  // The fleet's health check beside it: the drive is in use, not of
  // unknown health.
  const nlohmann::json health =
      RunCli(User::kTape, std::string("--drive ") + kXrDrive + " health", 7, &messages);
  EXPECT_EQ(health["result"], "in use") << health.dump(2);
  ASSERT_EQ(health["health"]["drives"].size(), 1u) << health.dump(2);
  EXPECT_EQ(health["health"]["drives"][0]["in_use_by"], "another program") << health.dump(2);
}

// The request path on tgt's tape, while the download runs.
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

// The download started above ends once the drive is ready after its
// restart; the scan after it rescans the drive's host and finds the drive
// with the new firmware.
TEST_F(KernelBed, TheXrDriveRestartsWithItsNewFirmware) {
  const GuestOutcome download = Guest().Wait(StartedFirmwareDownload(), std::chrono::seconds(240));
  bed->firmwareRequest.clear();
  ASSERT_EQ(download.Status, 0) << download.Output;
  const nlohmann::json report = nlohmann::json::parse(download.Output, nullptr, false);
  ASSERT_FALSE(report.is_discarded()) << download.Output;
  EXPECT_EQ(report["result"], "passed") << report.dump(2);
  EXPECT_EQ(report["firmware"]["pieces_sent"], 3) << report.dump(2);
  const nlohmann::json scan = RunCli(User::kRoot, "scan", 0);
  EXPECT_EQ(ScannedDevice(scan, kXrDrive).value("revision", ""), kXrFirmwareRevision)
      << scan.dump(2);
}

// Last: the target stays stopped until the command has ended.
TEST_F(KernelBed, ACommandToAStoppedTargetEndsWithItsTimeOut) {
  ASSERT_EQ(kill(bed->target.Pid(), SIGSTOP), 0);
  // The guest case bounds each command itself; a busy machine slows the
  // guest kernel's error handling around it.
  const GuestOutcome outcome = Guest().Run(
      std::string(kGuestCases) + " --gtest_filter='StoppedTargetOnGuest.*' --gtest_brief=1",
      std::chrono::seconds(180));
  kill(bed->target.Pid(), SIGCONT);
  EXPECT_EQ(outcome.Status, 0) << outcome.Output;
  std::printf("%s", outcome.Output.c_str());
}

}  // namespace
