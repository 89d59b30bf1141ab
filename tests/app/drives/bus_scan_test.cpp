// The bus scan on emulated buses: adapter filters, the number of targets
// probed, LUN placeholders, unreachable claimed drives, the profile lookup,
// the no-drive message, and devices the system refused to open.
#include <gtest/gtest.h>

#include <grp.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/app/drives/discovery_rig.h"
#include "tests/support/emulated_stack.h"
#include "tests/support/held_by_another_program.h"

namespace {

using veltr::DriveAddress;
using veltr::EntryFlags;
using veltr::TreeEntry;
using namespace veltr_test;

// A scan over an emulated machine.
class BusScanTest : public ::testing::Test {
 protected:
  void Build(const std::string& scenario, const DriverWrapper& wrap = {}) {
    rig_.reset();
    tap_.reset();
    stack_.reset();
    stack_ = std::make_unique<EmulatedStack>(scenario, sim::MakeDevice, wrap);
    tap_ = std::make_unique<RequestTap>(stack_->transport, stack_->Library());
    rig_ = std::make_unique<DiscoveryRig>(stack_->transport, stack_->clock, stack_->prompts);
    rig_->UseShippedProfiles();
  }
  const std::vector<TreeEntry>& Entries() const { return rig_->page.Tree.Entries(); }
  // The texts of the entries whose parent is |parent| (none: top level).
  std::vector<std::string> TextsUnder(std::optional<size_t> parent) const {
    std::vector<std::string> texts;
    for (const TreeEntry& e : Entries()) {
      if (e.Parent == parent) texts.push_back(e.Text);
    }
    return texts;
  }
  const TreeEntry* Find(const std::string& text) const {
    for (const TreeEntry& e : Entries()) {
      if (e.Text == text) return &e;
    }
    return nullptr;
  }

  std::unique_ptr<EmulatedStack> stack_;
  std::unique_ptr<RequestTap> tap_;
  std::unique_ptr<DiscoveryRig> rig_;
};

constexpr char kPc[] = R"(
[port 0]
driver = aic7xxx
name = host0
initiator = 7
[device 0:0:0:0]
kind = disk
claimed = yes
class = PhysicalDrive0
[device 0:0:4:0]
kind = cdrom
[device 0:0:5:0]
kind = xr-dds
model = DDS4
claimed = yes
class = Tape0
)";

TEST_F(BusScanTest, ListsEveryDeviceAndMarksTheSupportedDrive) {
  Build(kPc);
  rig_->selection.IdentityReloadPending = 0;
  rig_->scan.ScanBuses();

  EXPECT_EQ(TextsUnder(std::nullopt),
            (std::vector<std::string>{"<532>", "SCSI Port 0 SCSI ID: 7 aic7xxx host0"}));
  EXPECT_EQ(TextsUnder(1), (std::vector<std::string>{
                               "Target   0 LUN  0: DISKCO   FIXED-9G         0104",
                               "Target   4 LUN  0: OPTICO   CD-ROM 40X       1.02",
                               "Target   5 LUN  0: XR       DDS4-DRIVE       1.10",
                           }));
  const TreeEntry& root = Entries()[0];
  EXPECT_EQ(root.Data, 0x0C000000u);
  EXPECT_EQ(root.Image, veltr::kAdapterImage);
  EXPECT_EQ(Entries()[1].Data, 0x0C000700u);
  EXPECT_TRUE(Entries()[1].Expanded);
  const TreeEntry* disk = Find("Target   0 LUN  0: DISKCO   FIXED-9G         0104");
  ASSERT_NE(disk, nullptr);
  EXPECT_EQ(disk->Data, 0x04000000u);
  EXPECT_EQ(disk->Image, 0);
  EXPECT_FALSE(disk->Bold);
  const TreeEntry* cdrom = Find("Target   4 LUN  0: OPTICO   CD-ROM 40X       1.02");
  ASSERT_NE(cdrom, nullptr);
  EXPECT_EQ(cdrom->Image, 5);
  const TreeEntry& tape = Entries().back();
  EXPECT_EQ(tape.Data, 0x00000500u);
  EXPECT_EQ(tape.Image, 1);
  EXPECT_TRUE(tape.Bold);

  // The drive's profile is in CurrentDrive; the selection is cleared.
  EXPECT_EQ(rig_->drive.DdsGenerationCode, 4);
  EXPECT_EQ(veltr::FieldText(rig_->drive.ProfileCode), "0x00040001");
  EXPECT_EQ(rig_->drive.TestDataMB, 384);
  EXPECT_EQ(rig_->driveSelected, 0);
  EXPECT_EQ(rig_->selection.IdentityReloadPending, 1);
  EXPECT_EQ(rig_->page.MessageText, "");
  EXPECT_TRUE(rig_->display.troubleshooting.empty());
  EXPECT_TRUE(stack_->prompts.shown.empty());
  // The wait cursor for the whole scan; the page drawn once the root is in.
  EXPECT_EQ(rig_->display.calls,
            (std::vector<std::string>{"wait", "redraw", "hide1146", "refresh", "unwait"}));
  // One adapter of 16 targets (one bus, initiator below 16): 128 probes.
  EXPECT_EQ(tap_->ProbesOf(0), 128u);
  EXPECT_EQ(rig_->scan.LastScan().Probes, 128);
  EXPECT_EQ(rig_->scan.LastScan().Devices, 3);
  EXPECT_EQ(rig_->scan.LastScan().SupportedDrives, 1);
}

TEST_F(BusScanTest, AdaptersOfIdeAndEsdiAreNeitherListedNorProbed) {
  Build(R"(
[port 0]
driver = ATAPI
name = host0
[port 1]
driver = ide
name = Esdi-Bus
[port 2]
driver = aic7xxx
name = host2
[port 3]
driver = pata_AtApI
name = host3
[device 0:0:0:0]
kind = disk
[device 1:0:0:0]
kind = disk
[device 2:0:0:0]
kind = disk
[device 3:0:0:0]
kind = disk
)");
  rig_->scan.ScanBuses();
  EXPECT_EQ(TextsUnder(std::nullopt),
            (std::vector<std::string>{"<532>", "SCSI Port 2 SCSI ID: 7 aic7xxx host2"}));
  for (uint8_t port : {0, 1, 3})
    EXPECT_EQ(tap_->ProbesOf(port), 0u) << int{port};
  EXPECT_EQ(tap_->ProbesOf(2), 128u);
  EXPECT_EQ(rig_->scan.LastScan().FilteredAdapters, 3);
  EXPECT_EQ(rig_->scan.LastScan().Devices, 1);
}

TEST(BusScanRules, AdapterFilterIgnoresCase) {
  struct Case {
    const char *manager, *identifier;
    bool filtered;
  };
  const Case cases[] = {{"ATAPI", "", true},       {"", "esdi", true},
                        {"xAtApIx", "host", true}, {"aic7xxx", "host0", false},
                        {"ata", "pi", false},      {"", "", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(veltr::IsFilteredAdapter(c.manager, c.identifier), c.filtered)
        << c.manager << "|" << c.identifier;
  }
}

TEST(BusScanRules, TargetCountFromUniqueByte3) {
  struct Case {
    uint8_t byte;
    int targets;
  };
  // Above 128 the adapter offers more than the default probes reach: all
  // of them are probed (255 is "255 or more").
  const Case cases[] = {{0, 128},   {1, 8},      {8, 8},      {9, 16},    {16, 16},
                        {17, 128},  {31, 128},   {32, 128},   {127, 128}, {0x80, 128},
                        {129, 129}, {0xF0, 240}, {0xFE, 254}, {0xFF, 256}};
  for (const Case& c : cases)
    EXPECT_EQ(veltr::TargetCount(c.byte), c.targets) << int{c.byte};
}

// The targets probed follow the adapter's unique byte 3, whatever the library
// says about its buses.
TEST_F(BusScanTest, ProbesAsManyTargetsAsTheAdapterOffers) {
  struct Case {
    uint8_t byte;
    size_t probes;
    bool deviceAtTarget15Listed;
  };
  const Case cases[] = {{8, 64, false}, {16, 128, true}, {31, 1024, true}, {0, 1024, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.byte});
    Build("[port 0]\ndriver = aic7xxx\n[device 0:0:15:0]\nkind = disk\n");
    tap_->uniqueByte3[0] = c.byte;
    rig_->scan.ScanBuses();
    EXPECT_EQ(tap_->ProbesOf(0), c.probes);
    EXPECT_EQ(rig_->scan.LastScan().Devices, c.deviceAtTarget15Listed ? 1 : 0);
  }
}

// Eight buses of 16 targets: 128 target ids, the last one on bus 7.
TEST_F(BusScanTest, ReachesTarget127OfAnAdapterWithEightBuses) {
  Build("[port 0]\ndriver = aic7xxx\nbuses = 8\n[device 0:7:15:7]\nkind = disk\n");
  rig_->scan.ScanBuses();
  EXPECT_EQ(tap_->ProbesOf(0), 1024u);
  ASSERT_EQ(Entries().size(), 4u);  // root, adapter, placeholder, device
  EXPECT_EQ(Entries()[2].Text, "Target 127 LUN  0:No Device");
  EXPECT_EQ(Entries()[3].Data, 0x04007F07u);
}

TEST_F(BusScanTest, LunsNestUnderTheirTargetOrItsPlaceholder) {
  Build(R"(
[port 0]
driver = aic7xxx
[device 0:0:3:0]
kind = disk
[device 0:0:3:1]
kind = disk
[device 0:0:5:1]
kind = cdrom
[device 0:0:5:2]
kind = cdrom
)");
  rig_->scan.ScanBuses();
  const auto& e = Entries();
  ASSERT_EQ(e.size(), 7u);
  EXPECT_EQ(e[2].Data, 0x04000300u);  // target 3, LUN 0
  EXPECT_EQ(e[3].Parent, 2u);         // LUN 1 under it
  EXPECT_EQ(e[3].Data, 0x04000301u);
  EXPECT_EQ(e[4].Text, "Target   5 LUN  0:No Device");
  EXPECT_EQ(e[4].Parent, 1u);
  EXPECT_EQ(e[4].Image, veltr::kPlaceholderImage);
  EXPECT_EQ(e[5].Parent, 4u);
  EXPECT_EQ(e[6].Parent, 4u);
  EXPECT_EQ(e[6].Text, "Target   5 LUN  2: OPTICO   CD-ROM 40X       1.02");
}

// A tape held by the system's tape driver that the library cannot reach is
// listed from its stored INQUIRY data; it is supported when it is an XR.
TEST_F(BusScanTest, UnreachableClaimedTapesComeFromTheStoredInquiry) {
  Build(R"(
[port 0]
driver = aic7xxx
[device 0:0:5:0]
kind = xr-dds
claimed = yes
[device 0:0:6:0]
kind = tape
claimed = yes
[device 0:0:2:0]
kind = disk
claimed = yes
)");
  rig_->drive.DdsGenerationCode = -5;  // no profile is looked up
  rig_->scan.ScanBuses();
  const TreeEntry* xr = Find("Target   5 LUN  0: XR       DDS4-DRIVE       1.10");
  ASSERT_NE(xr, nullptr);
  EXPECT_TRUE(xr->Bold);
  EXPECT_EQ(xr->Data, 0x00000500u);
  EXPECT_EQ(xr->Image, 1);
  const TreeEntry* other = Find("Target   6 LUN  0: TAPEWRX  DAT-24           2.03");
  ASSERT_NE(other, nullptr);
  EXPECT_FALSE(other->Bold);
  EXPECT_EQ(other->Data >> 24, 4u);
  const TreeEntry* disk = Find("Target   2 LUN  0: DISKCO   FIXED-9G         0104");
  ASSERT_NE(disk, nullptr);
  EXPECT_EQ(disk->Data >> 24, 4u);
  EXPECT_EQ(rig_->drive.DdsGenerationCode, -5);
  // Only the probes reached the library for them.
  for (const TappedCommand& c : tap_->commands) {
    if (c.Target == 5 || c.Target == 6) {
      EXPECT_EQ(c.Cdb[4], 6) << int{c.Target};
    }
  }
  EXPECT_EQ(rig_->page.MessageText, "");
}

// A drive another program's run keeps from this process (Linux beside its
// exclusive hold of the drive's sg node, where only INQUIRY answers from
// what the kernel keeps) is listed with that identity, supported by its
// vendor as a stored identity is, and marked with its holder.
TEST_F(BusScanTest, ADriveAnotherProgramKeepsFromThisProcessIsListedInUseByIt) {
  for (const std::string holder : {"process 4242 (veltr-cli)", ""}) {
    SCOPED_TRACE(holder);
    Build(
        "[port 0]\ndriver = aic7xxx\n[device 0:0:5:0]\nkind = xr-dds\n"
        "[device 0:0:6:0]\nkind = xr-dds\n[device 0:0:2:0]\nkind = disk\n",
        [&holder](std::unique_ptr<qorscsi::PortDriver> inner) {
          return std::make_unique<HeldByAnotherProgram>(std::move(inner), 5, holder);
        });
    rig_->scan.ScanBuses();
    const std::string shown = holder.empty() ? "another program" : holder;
    const TreeEntry* held =
        Find("Target   5 LUN  0: XR       DDS4-DRIVE       1.10 (in use by " + shown + ")");
    ASSERT_NE(held, nullptr);
    EXPECT_TRUE(held->Bold);
    EXPECT_NE(Find("Target   6 LUN  0: XR       DDS4-DRIVE       1.10"), nullptr);
    const veltr::ScanSummary& scan = rig_->scan.LastScan();
    EXPECT_EQ(scan.SupportedDrives, 2);
    for (const veltr::FoundDevice& device : scan.FoundDevices) {
      SCOPED_TRACE(int{device.Address.Target});
      EXPECT_EQ(device.HeldBy, device.Address.Target == 5 ? shown : "");
      EXPECT_EQ(device.Supported, device.Address.Target != 2);
      EXPECT_FALSE(device.Unreachable);
    }
    EXPECT_EQ(scan.FoundDevices[1].Vendor.substr(0, 2), "XR");
  }
}

// Every listed device that is not a supported drive says why, from what it
// answered: its type, its vendor, the product-code page, the profile table;
// a held device from its stored identity. The selection shows it.
TEST_F(BusScanTest, ADeviceThatIsNotSupportedSaysWhy) {
  Build(R"(
[port 0]
driver = aic7xxx
[device 0:0:0:0]
kind = disk
[device 0:0:1:0]
kind = tape
[device 0:0:2:0]
kind = tape
vendor = XR
[device 0:0:3:0]
kind = xr-dds
product-code = 0x00990001
[device 0:0:4:0]
kind = tape
claimed = yes
[device 0:0:5:0]
kind = xr-dds
)");
  rig_->strings.texts[veltr::res::IDS_WHY_UNKNOWN_PRODUCT_CODE] = "code %s unknown";
  rig_->scan.ScanBuses();
  std::map<int, std::string> why;
  for (const veltr::FoundDevice& device : rig_->scan.LastScan().FoundDevices) {
    why[device.Address.Target] = device.WhyNotSupported;
    EXPECT_EQ(device.Supported, device.WhyNotSupported.empty()) << int{device.Address.Target};
  }
  EXPECT_EQ(why, (std::map<int, std::string>{{0, "<5002>"},
                                             {1, "<5003>"},
                                             {2, "<5004>"},
                                             {3, "code 0x00990001 unknown"},
                                             {4, "<5003>"},
                                             {5, ""}}));

  rig_->strings.texts[veltr::res::IDS_NOT_SUPPORTED_BECAUSE] = "Not supported: %s.";
  // The disk's entry (flags 4, target 0) and the drive's (flags 0, target 5).
  for (const auto& [data, text] : {std::pair{0x04000000u, "<153>\n\nNot supported: <5002>."},
                                   std::pair{0x00000500u, "Drive:"}}) {
    for (size_t i = 0; i < Entries().size(); ++i) {
      if (Entries()[i].Data == data) rig_->page.Tree.SelectEntry(i);
    }
    veltr::ShowSelectedEntry(rig_->services, rig_->page);
    EXPECT_EQ(rig_->page.MessageText.substr(0, std::string(text).size()), text) << data;
  }
}

TEST_F(BusScanTest, TheLastSupportedDriveFoundLeavesItsProfile) {
  Build(R"(
[port 0]
driver = aic7xxx
rescan = refuse
[device 0:0:2:0]
kind = xr-dds
model = DDS1
[device 0:0:6:0]
kind = xr-dds
model = DDS3X
)");
  rig_->scan.ScanBuses();
  EXPECT_EQ(rig_->scan.LastScan().SupportedDrives, 2);
  EXPECT_EQ(rig_->drive.DdsGenerationCode, 3);
  EXPECT_EQ(veltr::FieldText(rig_->drive.ProfileCode), "0x00030007");
}

TEST_F(BusScanTest, NoSupportedDriveShowsTheMessageAndTheTroubleshooting) {
  struct Case {
    const char* name;
    std::string scenario;
    int devices;
  };
  const Case cases[] = {
      {"other devices only", "[port 0]\ndriver = aic7xxx\n[device 0:0:1:0]\nkind = tape\n", 1},
      {"an XR drive not in the table",
       "[port 0]\ndriver = aic7xxx\n[device 0:0:1:0]\nkind = xr-dds\nproduct-code = 0x00090001\n",
       1},
      {"no adapter listed", "[port 0]\ndriver = atapi\n[device 0:0:1:0]\nkind = xr-dds\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build(c.scenario);
    int waitDuringDialog = -1;
    rig_->display.onTroubleshooting = [&] { waitDuringDialog = rig_->display.waitCursors; };
    rig_->scan.ScanBuses();
    EXPECT_EQ(rig_->scan.LastScan().Devices, c.devices);
    EXPECT_EQ(rig_->page.MessageText, "<152>");
    EXPECT_EQ(rig_->display.troubleshooting, std::vector<int>{152});
    EXPECT_EQ(waitDuringDialog, 1);  // the dialog comes before the cursor goes
    EXPECT_EQ(rig_->display.calls.back(), "unwait");
    EXPECT_EQ(rig_->driveSelected, 0);
    EXPECT_TRUE(stack_->prompts.shown.empty());
  }
}

TEST_F(BusScanTest, UnusableEntryFormatFallsBackToTheBuiltInOne) {
  Build("[port 0]\ndriver = aic7xxx\n[device 0:0:1:0]\nkind = disk\n");
  rig_->strings.texts[veltr::res::IDS_FMT_DEVICE_ENTRY] = "Target %s LUN %d";
  rig_->scan.ScanBuses();
  EXPECT_EQ(Entries().back().Text, "Target   1 LUN  0: DISKCO   FIXED-9G         0104");
}

TEST(BusScanRules, DeviceEntryFormat) {
  struct Case {
    std::string format, text;
  };
  const Case cases[] = {
      {"Target %3d LUN %2d: %s", "Target   5 LUN  1: XR"},
      {"%d/%d %s (100%%)", "5/1 XR (100%)"},
      {"%-4d|%02d|%.1s", "5   |01|X"},
      {"%d %d", "Target   5 LUN  1: XR"},        // a conversion short
      {"%d %d %s %s", "Target   5 LUN  1: XR"},  // one too many
      {"%s %d %d", "Target   5 LUN  1: XR"},     // wrong order
      {"%ld %d %s", "Target   5 LUN  1: XR"},    // a length modifier
      {"%d %d %n", "Target   5 LUN  1: XR"},
      {"%d %d %s %", "Target   5 LUN  1: XR"},  // a lone % at the end
  };
  for (const Case& c : cases) {
    EXPECT_EQ(veltr::FormatDeviceEntry(c.format, 5, 1, "XR"), c.text) << c.format;
  }
}

// ---- devices the system refused to open -------------------------------------

std::vector<FakePort> PortWithTwoDevices() {
  FakePort port;
  port.driver = "mptspi";
  port.deviceName = "host0";
  port.devices.push_back(FakeDevice{0, 2, 0, 0, false, "", "DISKCO", "FIXED-9G", "0104"});
  port.devices.push_back(FakeDevice{0, 5, 0, 1, false, "", "XR", "DDS4-DRIVE", "1.10"});
  return {port};
}

TEST(BusScanAccess, DevicesThatMayNotBeOpenedAreNamedWithTheRemedy) {
  struct Case {
    int error;
    bool notice;
  };
  // A missing node (ENOENT) reads as a system error, never as a refusal; a
  // refused command (EPERM) is no refused node, and no group would help.
  const Case cases[] = {
      {EACCES, true}, {EPERM, false}, {EIO, false}, {ENODEV, false}, {ENOENT, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    FakePortStack stack(PortWithTwoDevices());
    stack.driver.answer.error = c.error;
    DiscoveryRig rig(stack.transport, stack.clock, stack.prompts);
    rig.UseShippedProfiles();
    rig.scan.ScanBuses();
    EXPECT_EQ(rig.scan.LastScan().Devices, 0);
    EXPECT_EQ(rig.scan.LastScan().RefusedProbes, c.notice ? 2 : 0);
    EXPECT_EQ(rig.page.MessageText, "<152>");
    EXPECT_EQ(rig.display.troubleshooting, std::vector<int>{152});
    ASSERT_EQ(stack.prompts.shown.size(), c.notice ? 1u : 0u);
    if (c.notice) {
      EXPECT_EQ(stack.prompts.shown[0].text, "<5010>\n\n<5011> disk, tape");
      EXPECT_EQ(stack.prompts.shown[0].caption, "<57344>");
      EXPECT_EQ(stack.prompts.shown[0].style, veltr::MB_OK | veltr::MB_ICONWARNING);
    }
  }
}

TEST(BusScanAccess, WithoutKnownGroupsTheNoticeStandsAlone) {
  FakePortStack stack(PortWithTwoDevices());
  stack.driver.answer.error = EACCES;
  DiscoveryRig rig(stack.transport, stack.clock, stack.prompts);
  rig.deviceGroups.clear();
  rig.scan.ScanBuses();
  ASSERT_EQ(stack.prompts.shown.size(), 1u);
  EXPECT_EQ(stack.prompts.shown[0].text, "<5010>");
}

TEST(BusScanAdapters, WithoutAnyAdapterOnlyTheRootIsListed) {
  FakePortStack stack({});
  DiscoveryRig rig(stack.transport, stack.clock, stack.prompts);
  rig.UseShippedProfiles();
  rig.scan.ScanBuses();
  ASSERT_EQ(rig.page.Tree.Entries().size(), 1u);
  EXPECT_EQ(rig.page.Tree.Entries()[0].Text, "<532>");
  EXPECT_EQ(rig.page.MessageText, "<152>");
  EXPECT_EQ(rig.display.troubleshooting, std::vector<int>{152});
  EXPECT_EQ(rig.scan.LastScan().Probes, 0);
}

// A Linux host with eight channels of 32 target ids: the last one is target
// id 255 of the port, and the scan reaches it.
TEST(BusScanAdapters, ReachesTheLastTargetOfEightBusesOf32) {
  FakePort port;
  port.driver = "mpt3sas";
  port.deviceName = "host0";
  port.initiators.assign(8, 0xFF);
  port.devices.push_back(FakeDevice{7, 31, 0, 1, false, "", "XR", "DDS4-DRIVE", "1.10"});
  FakePortStack stack({port});
  DiscoveryRig rig(stack.transport, stack.clock, stack.prompts);
  rig.scan.ScanBuses();
  EXPECT_EQ(stack.tap->ProbesOf(0), 256u * veltr::kLunsPerTarget);
  ASSERT_EQ(rig.scan.LastScan().Devices, 1);
  EXPECT_EQ(rig.page.Tree.Entries().back().Data, 0x0400FF00u);
}

TEST(BusScanAccess, GroupsOfTheDeviceNodes) {
  InTemporaryFolder folder;
  for (const char* name : {"sg0", "sg12", "nst3", "sgx", "st0", "nst", "sda"}) {
    std::ofstream(folder.Folder() / name) << "";
  }
  const group* own = getgrgid(getegid());
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(veltr::DeviceNodeGroupsIn(folder.Folder().string()),
            std::vector<std::string>{own->gr_name});
  std::filesystem::remove(folder.Folder() / "sg0");
  std::filesystem::remove(folder.Folder() / "sg12");
  std::filesystem::remove(folder.Folder() / "nst3");
  EXPECT_TRUE(veltr::DeviceNodeGroupsIn(folder.Folder().string()).empty());
  EXPECT_TRUE(veltr::DeviceNodeGroupsIn((folder.Folder() / "missing").string()).empty());
}

TEST(BusScanAccess, RefusalStatuses) {
  EXPECT_TRUE(veltr::IsAccessRefused(qorscsi::SS_ACCESS_DENIED));
  for (int status : {0, 1, 4, 5, 0x20, 0x82, 19, int{qorscsi::SS_SYSTEM_ERROR}})
    EXPECT_FALSE(veltr::IsAccessRefused(status));
}

}  // namespace
