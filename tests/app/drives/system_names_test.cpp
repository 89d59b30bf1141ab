// A drive named as the system names it: which device of the library's a
// name stands for.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/drives/system_names.h"
#include "tests/app/drives/discovery_rig.h"
#include "tests/support/scratch_folder.h"

namespace {

using namespace veltr_test;
using veltr::SystemDeviceNames;

TEST(SystemDriveNames, OnlyPathsUnderDevAndFourNumbersAreSystemNames) {
  for (const char* name : {"/dev/sg1", "/dev/nst0", "/dev/tape/by-id/scsi-XR-nst", "1:0:1:0",
                           "10:2:255:7"}) {
    EXPECT_TRUE(veltr::IsSystemDriveName(name)) << name;
  }
  for (const char* name : {"0:5:0", "1:0:1", "1:0:1:0:0", "1:a:1:0", "dev/sg1", "sg1", "", "all",
                           "1:0:1:-1", "/tmp/sg1"}) {
    EXPECT_FALSE(veltr::IsSystemDriveName(name)) << name;
  }
}

TEST(SystemDriveNames, ANameStandsForTheDeviceWithThatAddressOrNode) {
  const SystemDeviceNames tape{"1:0:1:0", "/dev/sg1", "/dev/nst1", true};
  const SystemDeviceNames disk{"0:0:0:0", "/dev/sg0", "", true};
  const struct {
    const char* name;
    const char* resolved;  // the name with its links followed
    bool tapeMatches, diskMatches;
  } cases[] = {
      {"1:0:1:0", "1:0:1:0", true, false},
      {"01:0:1:00", "01:0:1:00", true, false},  // the same numbers
      {"0:0:0:0", "0:0:0:0", false, true},
      {"1:0:1:1", "1:0:1:1", false, false},
      {"/dev/sg1", "/dev/sg1", true, false},
      {"/dev/sg0", "/dev/sg0", false, true},
      {"/dev/nst1", "/dev/nst1", true, false},
      {"/dev/st1", "/dev/st1", true, false},       // the rewinding node of the same tape
      {"/dev/nst1a", "/dev/nst1a", true, false},   // a mode of it
      {"/dev/st1m", "/dev/st1m", true, false},
      {"/dev/nst10", "/dev/nst10", false, false},  // another number
      {"/dev/nst1x", "/dev/nst1x", false, false},
      {"/dev/tape/by-id/scsi-XR-nst", "/dev/nst1", true, false},
      {"/dev/tape/by-id/scsi-XR-nst", "/dev/sg12", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(veltr::NamesTheDevice(tape, c.name, c.resolved), c.tapeMatches) << c.name;
    EXPECT_EQ(veltr::NamesTheDevice(disk, c.name, c.resolved), c.diskMatches) << c.name;
  }
  // A device the system names nothing (the emulator's) stands for no name.
  EXPECT_FALSE(veltr::NamesTheDevice({}, "1:0:1:0", "1:0:1:0"));
  EXPECT_FALSE(veltr::NamesTheDevice({}, "/dev/nst1", "/dev/nst1"));
}

// Through the library: every port's devices are asked their names; a path is
// followed through its links; a name no device has finds nothing.
TEST(SystemDriveNames, TheLibraryTellsWhichDeviceANameStandsFor) {
  FakePort first;
  first.devices.push_back(FakeDevice{.target = 2});
  FakePort second;
  second.devices.push_back(FakeDevice{.target = 1});
  second.devices.push_back(FakeDevice{.target = 6, .lun = 3});
  FakePortStack stack({first, second});
  stack.driver.namesByTarget[1] = {"4:0:1:0", "/dev/sg5", "/dev/nst2", true};
  stack.driver.namesByTarget[6] = {"4:0:6:3", "/dev/sg6", "", true};
  veltr::ScsiTransport& t = stack.transport;

  const auto found = [&](const std::string& name) -> std::string {
    const std::optional<veltr::DriveAddress> address = veltr::FindDriveBySystemName(t, name);
    if (!address) return "none";
    return std::to_string(address->Port) + ":" + std::to_string(address->Target) + ":" +
           std::to_string(address->Lun);
  };
  EXPECT_EQ(found("4:0:1:0"), "1:1:0");
  EXPECT_EQ(found("4:0:6:3"), "1:6:3");
  EXPECT_EQ(found("4:0:2:0"), "none");
  EXPECT_EQ(found("/dev/no-such-node"), "none");  // nothing to follow

  // A link to a tape node, as udev's /dev/tape/by-id links are.
  ScratchFolder folder("system-names");
  const std::filesystem::path link = folder.Path() / "by-id-link";
  std::filesystem::create_symlink("/dev/null", link);
  stack.driver.namesByTarget[1].Generic = "/dev/null";
  EXPECT_EQ(found(link.string()), "1:1:0");
}

}  // namespace
