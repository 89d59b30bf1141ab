#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include "sim/default_scenario.h"
#include "sim/scenario.h"
#include "tests/sim/sim_test_support.h"

namespace sim {
namespace {

using sim_test::MustParse;

// Returns a pointer into scenario.Devices, or null when no device has the address. The pointer
// owns nothing and is good only while the scenario lives and its device vector is not changed, so
// it must not be taken from a temporary Scenario.
const DeviceConfig* FindDevice(const Scenario& scenario, DeviceAddress address) {
  const auto found = std::find_if(scenario.Devices.begin(), scenario.Devices.end(),
                                  [&](const DeviceConfig& d) { return d.Address == address; });
  return found == scenario.Devices.end() ? nullptr : &*found;
}

// Checks what every accepted scenario guarantees to the emulator.
void ExpectConsistent(const Scenario& scenario) {
  // insert().second is false when the value was already in the set, which is how this function
  // spots duplicate ports, addresses and class names in one pass.
  std::set<int> ports;
  for (const PortConfig& port : scenario.Ports) {
    // The braces convert the port number to int, so the failure message prints digits even if
    // Number is a narrow character-like type.
    EXPECT_TRUE(ports.insert(port.Number).second) << "port " << int{port.Number} << " twice";
    EXPECT_GE(port.Buses, kMinBuses);
    EXPECT_LE(port.Buses, kMaxBuses);
  }
  // The comparison by itself would let equal neighbours pass. Together with the duplicate check
  // above it demands strictly ascending port numbers.
  EXPECT_TRUE(std::is_sorted(scenario.Ports.begin(), scenario.Ports.end(),
                             [](const auto& a, const auto& b) { return a.Number < b.Number; }));
  std::set<DeviceAddress> addresses;
  std::set<std::string> classNames;
  for (const DeviceConfig& device : scenario.Devices) {
    const std::string where = ToString(device.Address);
    EXPECT_TRUE(addresses.insert(device.Address).second) << where;
    const auto port = std::find_if(scenario.Ports.begin(), scenario.Ports.end(),
                                   [&](const auto& p) { return p.Number == device.Address.Port; });
    // The iterator is dereferenced on the next line, so a device on an undeclared port has to stop
    // here. ASSERT_NE leaves only this function, not the test that called it, and it compiles only
    // because this function returns void.
    ASSERT_NE(port, scenario.Ports.end()) << where;
    // Buses is a count while Bus counts from 0, so the comparison is strict: a port with 1 bus
    // takes bus 0 only. Target and lun below are compared with their highest valid value and may
    // equal it.
    EXPECT_LT(device.Address.Bus, port->Buses) << where;
    EXPECT_LE(device.Address.Target, kMaxTargetId) << where;
    EXPECT_LE(device.Address.Lun, kMaxLun) << where;
    EXPECT_LE(device.Vendor.size(), kVendorLength) << where;
    EXPECT_LE(device.Product.size(), kProductLength) << where;
    EXPECT_LE(device.Revision.size(), kRevisionLength) << where;
    // An empty name means the device has no class device. Skipping it lets several devices go
    // without a name and not be counted as duplicates, while a name that is present must be unique
    // and belong to a claimed device.
    if (!device.ClassName.empty()) {
      EXPECT_TRUE(device.Claimed) << where;
      EXPECT_TRUE(classNames.insert(device.ClassName).second) << device.ClassName;
    }
  }
}

// Pins down the scenario built into the program. The values are literals on purpose of comparison,
// so a change to the default text has to be matched here.
TEST(SimScenarioParser, DefaultScenarioIsAPcWithAReadyDds4Drive) {
  Scenario scenario;
  std::string error;
  ASSERT_TRUE(LoadDefaultScenario(&scenario, &error)) << error;
  ExpectConsistent(scenario);
  EXPECT_EQ(scenario.FileName, kDefaultScenarioName);

  // Fatal, because Ports[0] is read next. The later size checks that guard an index or a
  // dereference use ASSERT for the same reason.
  ASSERT_EQ(scenario.Ports.size(), 1u);
  const PortConfig& port = scenario.Ports[0];
  EXPECT_EQ(port.Number, 0);
  EXPECT_EQ(port.Driver, "aic7xxx");
  EXPECT_EQ(port.Buses, 1);
  EXPECT_EQ(port.Initiator, 7);

  struct DeviceRow {
    DeviceAddress address;
    DeviceKind kind;
    const char* className;
  };
  // Addresses are written as port, bus, target, lun, so {0, 0, 5, 0} is target 5 on bus 0 of port
  // 0.
  const DeviceRow kDevices[] = {{{0, 0, 0, 0}, DeviceKind::kDisk, "PhysicalDrive0"},
                                {{0, 0, 4, 0}, DeviceKind::kCdrom, "D:"},
                                {{0, 0, 5, 0}, DeviceKind::kXrDds, "Tape0"}};
  // An equal count, plus finding each of the distinct addresses below, proves that there are no
  // further devices. The lookup goes by address, so the order of devices in the scenario does not
  // matter here.
  ASSERT_EQ(scenario.Devices.size(), std::size(kDevices));
  for (const DeviceRow& row : kDevices) {
    const DeviceConfig* device = FindDevice(scenario, row.address);
    ASSERT_NE(device, nullptr) << ToString(row.address);
    EXPECT_EQ(device->Kind, row.kind);
    EXPECT_TRUE(device->Claimed);
    EXPECT_EQ(device->ClassName, row.className);
    EXPECT_EQ(device->Present, Presence::kAlways);
  }

  // The drive: a DDS-4 with a writable data tape loaded, and a queue that
  // never runs dry holding a cleaning cartridge, a blank tape and a tape
  // with recorded data.
  const XrDriveConfig& drive = FindDevice(scenario, {0, 0, 5, 0})->Xr;
  EXPECT_EQ(drive.Model, "DDS4");
  ASSERT_TRUE(drive.Loaded.has_value());
  EXPECT_EQ(drive.Loaded->Type, CartridgeType::kData);
  EXPECT_EQ(drive.Loaded->Media, MediaType::kDds4);
  EXPECT_FALSE(drive.Loaded->WriteProtected);
  EXPECT_GT(ContentBytes(drive.Loaded->Content), 0u);
  EXPECT_TRUE(drive.Cycle);
  // Only the types are collected, so that order and length can be compared in one step afterwards.
  // The medium is checked on the way, except for the cleaning cartridge, whose medium is left
  // open.
  std::vector<CartridgeType> queue;
  for (const CartridgeConfig& cartridge : drive.Queue) {
    queue.push_back(cartridge.Type);
    if (cartridge.Type != CartridgeType::kCleaning) {
      EXPECT_EQ(cartridge.Media, MediaType::kDds4);
    }
  }
  EXPECT_EQ(queue, (std::vector<CartridgeType>{CartridgeType::kCleaning, CartridgeType::kBlank,
                                               CartridgeType::kData}));
  // The last queued cartridge is the data one, and it must really hold recorded bytes.
  EXPECT_GT(ContentBytes(drive.Queue.back().Content), 0u);
  EXPECT_TRUE(scenario.Faults.empty());
}

// The INI examples of docs/scenarios.md, in order.
std::vector<std::string> DocumentedExamples() {
  // The path is a macro supplied by the build. A function that returns a value cannot use ASSERT,
  // so an unreadable file is recorded as a failure and the function goes on with empty text. The
  // result is then an empty list, and each caller stops at its own ASSERT_GE on the number of
  // examples.
  std::ifstream doc(VELTR_SIM_SCENARIO_DOC);
  EXPECT_TRUE(doc) << "cannot read " << VELTR_SIM_SCENARIO_DOC;
  std::stringstream content;
  content << doc.rdbuf();
  const std::string text = content.str();
  // The newline is part of the pattern, so only a fence marked exactly "ini" opens an example, and
  // a bare closing fence is never taken for an opening one.
  const std::string open = "```ini\n";
  std::vector<std::string> examples;
  for (size_t start = text.find(open); start != std::string::npos;
       start = text.find(open, start + 1)) {
    // The search for the closing fence starts behind the opening one, which itself begins with the
    // same three backticks and would otherwise be found again.
    const size_t end = text.find("```", start + open.size());
    // A block that is never closed is dropped, and nothing after it can be an example either.
    if (end == std::string::npos) break;
    // The opening fence is 7 characters long. With start at 100 and end at 150, the example begins
    // at 107 and is 150 - 100 - 7 = 43 characters long, including its last newline.
    examples.push_back(text.substr(start + open.size(), end - start - open.size()));
  }
  return examples;
}

// The examples of docs/scenarios.md are read as they are printed there.
TEST(SimScenarioParser, DocumentedExampleParses) {
  const std::vector<std::string> examples = DocumentedExamples();
  // Examples are picked by their position in the document: this test takes the first,
  // DocumentedXrExampleParses the second and DocumentedHostErrorExampleParses the third. Adding or
  // moving an INI block ahead of them changes which text each test reads.
  ASSERT_GE(examples.size(), 1u);
  const Scenario scenario = MustParse(examples[0]);

  ASSERT_EQ(scenario.Ports.size(), 1u);
  const PortConfig& port = scenario.Ports[0];
  EXPECT_EQ(port.Driver, "aic7xxx");
  EXPECT_EQ(port.Name, "host0");
  EXPECT_EQ(port.Buses, 1);
  EXPECT_EQ(port.Initiator, 7);
  EXPECT_EQ(port.Rescan, RescanPolicy::kAccept);
  EXPECT_EQ(port.Listing, ListingPolicy::kOk);
  ASSERT_EQ(scenario.Devices.size(), 1u);
  const DeviceConfig& device = scenario.Devices[0];
  EXPECT_EQ(device.Address, (DeviceAddress{0, 0, 5, 0}));
  EXPECT_EQ(device.Kind, DeviceKind::kXrDds);
  EXPECT_EQ(device.Vendor, "XR");
  EXPECT_EQ(device.Product, "DDS4-DRIVE");
  EXPECT_EQ(device.Revision, "1.10");
  EXPECT_TRUE(device.Claimed);
  EXPECT_EQ(device.ClassName, "Tape0");
  EXPECT_EQ(device.Present, Presence::kAlways);
}

TEST(SimScenarioParser, DocumentedHostErrorExampleParses) {
  const std::vector<std::string> examples = DocumentedExamples();
  ASSERT_GE(examples.size(), 3u);
  const Scenario scenario = MustParse(examples[2]);
  // The example declares exactly one fault. It is read here from the scenario's own list, while
  // DocumentedXrExampleParses reads its fault through the device.
  ASSERT_EQ(scenario.Faults.size(), 1u);
  EXPECT_EQ(scenario.Faults[0].Host, HostError::kDeviceGone);
  EXPECT_EQ(scenario.Faults[0].After, 40u);
  EXPECT_EQ(scenario.Faults[0].Times, 3u);
}

TEST(SimScenarioParser, DocumentedXrExampleParses) {
  const std::vector<std::string> examples = DocumentedExamples();
  ASSERT_GE(examples.size(), 2u);
  const Scenario scenario = MustParse(examples[1]);
  ASSERT_EQ(scenario.Devices.size(), 1u);
  const XrDriveConfig& xr = scenario.Devices[0].Xr;
  EXPECT_EQ(xr.Model, "DDS3X");
  // Both are optional values. Checking Loaded fatally matters because it is dereferenced right
  // after.
  ASSERT_TRUE(xr.Counters.has_value());
  ASSERT_TRUE(xr.Loaded.has_value());
  EXPECT_EQ(xr.Loaded->Name, "work");
  ASSERT_EQ(xr.Queue.size(), 2u);
  EXPECT_EQ(xr.Queue[0].Type, CartridgeType::kCleaning);
  EXPECT_TRUE(xr.Queue[1].WriteProtected);
  ASSERT_EQ(xr.Faults.size(), 1u);
  EXPECT_EQ(xr.Faults[0].After, 1000u);
}

TEST(SimScenarioParser, AbsentKeysTakeTheirDefaults) {
  // The smallest useful text: a port without keys and a device with only 'kind', the one key a
  // device cannot omit (see MissingKind in kErrors). Port 3 and lun 1 are used so that numbers
  // taken from the headers cannot be mistaken for zero defaults.
  const Scenario scenario = MustParse("[port 3]\n[device 3:0:2:1]\nkind = changer\n");
  ASSERT_EQ(scenario.Ports.size(), 1u);
  const PortConfig& port = scenario.Ports[0];
  EXPECT_EQ(port.Number, 3);
  EXPECT_EQ(port.Driver, "");
  EXPECT_EQ(port.Name, "");
  EXPECT_EQ(port.Buses, 1);
  EXPECT_EQ(port.Initiator, kDefaultInitiator);
  EXPECT_EQ(port.Rescan, RescanPolicy::kAccept);
  EXPECT_EQ(port.Listing, ListingPolicy::kOk);
  EXPECT_EQ(port.Line, 1);
  ASSERT_EQ(scenario.Devices.size(), 1u);
  const DeviceConfig& device = scenario.Devices[0];
  // The expected strings are taken from DefaultIdentity and not repeated here, so the test checks
  // that an absent vendor, product and revision follow the kind, whatever that identity is.
  const KindIdentity identity = DefaultIdentity(DeviceKind::kChanger);
  EXPECT_EQ(device.Vendor, identity.Vendor);
  EXPECT_EQ(device.Product, identity.Product);
  EXPECT_EQ(device.Revision, identity.Revision);
  EXPECT_FALSE(device.Claimed);
  EXPECT_EQ(device.ClassName, "");
  EXPECT_EQ(device.Present, Presence::kAlways);
  EXPECT_EQ(device.Line, 2);
}

TEST(SimScenarioParser, AcceptsTheFormatsVariants) {
  // The last line has no line ending, which must not lose its key. A hex escape in a literal takes
  // in all hex digits that follow it, so the character right after \xBF must not be one; the
  // semicolon, which also starts the comment, ends it.
  const std::string text =
      "\xEF\xBB\xBF; byte order mark, CR LF endings, tabs, any case, hex, quotes\r\n"
      "[PORT 0x1]\r\n"
      "\tDriver\t=\t\r\n"
      "NAME = \"scsi #1; left\"   # a comment after quotes\r\n"
      "Buses = 0x2\r\n"
      "initiator = UNKNOWN\r\n"
      "rescan = Refuse\r\n"
      "listing = FAIL\r\n"
      "[port 0]\r\n"
      "[ device   1:1:0x1F:7 ]\r\n"
      "kind = XR-DDS\r\n"
      "vendor =\r\n"
      "product = \"  SPACED\"\r\n"
      "claimed = On\r\n"
      "class = MediaChanger12\r\n"
      "present = After-Rescan";
  const Scenario scenario = MustParse(text);
  ASSERT_EQ(scenario.Ports.size(), 2u);
  // The text declares port 1 before port 0, so this fails if the parser keeps the order of
  // declaration.
  EXPECT_EQ(scenario.Ports[0].Number, 0) << "ports are sorted by number";
  const PortConfig& port = scenario.Ports[1];
  EXPECT_EQ(port.Driver, "");
  // Inside quotes '#' and ';' are plain text, while the '#' after the closing quote starts a
  // comment.
  EXPECT_EQ(port.Name, "scsi #1; left");
  EXPECT_EQ(port.Buses, 2);
  EXPECT_EQ(port.Initiator, kUnknownInitiator);
  EXPECT_EQ(port.Rescan, RescanPolicy::kRefuse);
  EXPECT_EQ(port.Listing, ListingPolicy::kFail);
  ASSERT_EQ(scenario.Devices.size(), 1u);
  const DeviceConfig& device = scenario.Devices[0];
  // Number fields in headers take hexadecimal too: 0x1F is target 31, the highest one allowed.
  EXPECT_EQ(device.Address, (DeviceAddress{1, 1, 31, 7}));
  EXPECT_EQ(device.Kind, DeviceKind::kXrDds);
  // A key that is present but empty sets an empty string. This differs from an absent key, which
  // takes the vendor of the kind's identity.
  EXPECT_EQ(device.Vendor, "");
  // Quotes keep the leading blanks that would be trimmed from a bare value.
  EXPECT_EQ(device.Product, "  SPACED");
  EXPECT_TRUE(device.Claimed);
  EXPECT_EQ(device.ClassName, "MediaChanger12");
  EXPECT_EQ(device.Present, Presence::kAfterRescan);
}

TEST(SimScenarioParser, XrDrivesTheirCartridgesAndFaults) {
  const Scenario scenario = MustParse(R"(
[port 0]
[device 0:0:5:0]
kind = xr-dds
model = dds3x
serial = AB12345678
product-code = 0x00030009
servo = S3.41
counters = 600, 2, 660, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xFFFFFF
diagnostic-byte = 0x81
head = dirty
loaded = first
queue = clean, second
operator-delay = 2.5
cycle = yes
restart-time = 1.5
restart = after-rescan
[device 0:0:6:0]
kind = xr-dds
product = DDS2-DRIVE
[cartridge first]
media = DDS1-60
write-protect = yes
worn = yes
content = 3000 x 32768, filemark, 2 x fm, 200 x 64K
loads = 7
[cartridge second]
type = blank
generation = 2
capacity = 64M
incompatible = yes
[cartridge clean]
type = cleaning
uses = 0
[fault slow-read]
device = 0:0:5:0
command = read
after = 10
times = always
delay = 1.5
[fault panel]
device = 0:0:5:0
self-test = fail
[fault dirt]
device = 0:0:5:0
command = 0x0A
head = dirty
[fault busy]
device = 0:0:5:0
status = busy
[fault conflict]
device = 0:0:5:0
status = reservation-conflict
[fault no-sense]
device = 0:0:5:0
sense = none
[fault gone]
device = 0:0:5:0
host = device-gone
times = 3
[fault half]
device = 0:0:5:0
command = inquiry
transfer = short
)");
  ASSERT_EQ(scenario.Devices.size(), 2u);
  const DeviceConfig& drive = scenario.Devices[0];
  // The first drive gives 'model' but no product, so product and revision come from the model. The
  // second drive, checked at the end, goes the other way and gets its model from its product.
  EXPECT_EQ(drive.Product, "DDS3X-DRIVE") << "the model's identity";
  EXPECT_EQ(drive.Revision, "2.01");
  const XrDriveConfig& xr = drive.Xr;
  EXPECT_EQ(xr.Model, "DDS3X");
  EXPECT_EQ(xr.Serial, "AB12345678");
  EXPECT_EQ(xr.ProductCode, "0x00030009");
  EXPECT_EQ(xr.ServoRevision, "S3.41");
  ASSERT_TRUE(xr.Counters.has_value());
  // The first and last of the 15 counters are checked, which shows that the list is stored in
  // order and that a hexadecimal item is accepted among decimal ones.
  EXPECT_EQ((*xr.Counters)[0], 600u);
  EXPECT_EQ((*xr.Counters)[14], 0xFFFFFFu);
  EXPECT_EQ(xr.DiagnosticByte, 0x81);
  EXPECT_EQ(xr.Head, HeadCondition::kDirty);
  // Delays are written in seconds with decimals and stored in whole milliseconds: 2.5 becomes
  // 2500, and restart-time 1.5 becomes 1500 below.
  EXPECT_EQ(xr.OperatorDelayMilliseconds, 2500u);
  EXPECT_TRUE(xr.Cycle);
  EXPECT_EQ(xr.RestartMilliseconds, 1500u);
  EXPECT_EQ(xr.Restart, FirmwareRestart::kAfterRescan);
  // An absent restart-time stays unset instead of becoming 0, so that "use the model's time" can
  // be told from a time of zero.
  EXPECT_FALSE(scenario.Devices[1].Xr.RestartMilliseconds.has_value()) << "the model's";
  EXPECT_EQ(scenario.Devices[1].Xr.Restart, FirmwareRestart::kNormal);

  ASSERT_TRUE(xr.Loaded.has_value());
  const CartridgeConfig& first = *xr.Loaded;
  EXPECT_EQ(first.Name, "first");
  EXPECT_EQ(first.Type, CartridgeType::kData);
  EXPECT_EQ(first.Media, MediaType::kDds60m);
  EXPECT_TRUE(first.WriteProtected);
  EXPECT_TRUE(first.Worn);
  EXPECT_FALSE(first.Incompatible);
  // A run is kind, block length, count. Equal items in a row are merged: "filemark, 2 x fm" gives
  // one run of 1 + 2 = 3 filemarks of length 0. The suffix K multiplies by 1024, so 64K is 65536.
  EXPECT_EQ(first.Content, (std::vector<RecordRun>{{RecordKind::kData, 32768, 3000},
                                                   {RecordKind::kFilemark, 0, 3},
                                                   {RecordKind::kData, 65536, 200}}));
  // No capacity was given for this cartridge, so it takes that of its medium. The cartridge
  // "second" sets its own, and 64M is then 64 << 20 = 67108864 bytes.
  EXPECT_EQ(first.Capacity, InfoOf(MediaType::kDds60m).Capacity);
  EXPECT_EQ(first.Loads, 7u);
  ASSERT_EQ(xr.Queue.size(), 2u);
  // The queue keeps the order of the 'queue' key, "clean, second", and not the order of the
  // cartridge sections, where "clean" comes last.
  EXPECT_EQ(xr.Queue[0].Name, "clean");
  EXPECT_EQ(xr.Queue[0].Type, CartridgeType::kCleaning);
  // Zero uses is a valid setting and must arrive as 0, not be replaced by a default.
  EXPECT_EQ(xr.Queue[0].CleaningUses, 0u);
  EXPECT_EQ(xr.Queue[1].Media, MediaType::kDds2);
  EXPECT_EQ(xr.Queue[1].Capacity, 64u << 20);
  EXPECT_TRUE(xr.Queue[1].Incompatible);

  // Faults appear under the drive in the order of their sections, so the indexes below follow the
  // text: slow-read is 0 and half is 7.
  ASSERT_EQ(xr.Faults.size(), 8u);
  const FaultConfig& slow = xr.Faults[0];
  // The command name "read" is turned into its operation code. The third fault gives its code
  // directly as 0x0A.
  EXPECT_EQ(slow.Opcode, 0x08);
  EXPECT_EQ(slow.After, 10u);
  EXPECT_EQ(slow.Times, kFaultAlways);
  EXPECT_EQ(slow.DelayMilliseconds, 1500u);
  // A fault that only delays leaves the status unset, so the command still ends as it would
  // without the fault.
  EXPECT_FALSE(slow.Status.has_value());
  const FaultConfig& panel = xr.Faults[1];
  EXPECT_TRUE(panel.SelfTest);
  // The text says only "self-test = fail". The check condition and its sense 4/40/80 are filled in
  // by the parser.
  EXPECT_EQ(panel.Status, FaultStatus::kCheckCondition);
  EXPECT_EQ(panel.Sense, (FaultSense{0x4, 0x40, 0x80}));
  EXPECT_EQ(xr.Faults[2].Opcode, 0x0A);
  EXPECT_TRUE(xr.Faults[2].DirtiesHead);
  // Without 'times' a fault strikes once.
  EXPECT_EQ(xr.Faults[2].Times, 1u);
  EXPECT_FALSE(xr.Faults[3].Opcode.has_value()) << "every command";
  EXPECT_EQ(xr.Faults[3].Status, FaultStatus::kBusy);
  EXPECT_EQ(xr.Faults[4].Status, FaultStatus::kReservationConflict);
  // The section has only "sense = none". Any 'sense' key implies a check condition, and NoSense
  // records that no sense data goes with it.
  EXPECT_EQ(xr.Faults[5].Status, FaultStatus::kCheckCondition);
  EXPECT_TRUE(xr.Faults[5].NoSense);
  EXPECT_EQ(xr.Faults[6].Host, HostError::kDeviceGone);
  EXPECT_FALSE(xr.Faults[6].Status.has_value()) << "the command does not complete";
  EXPECT_EQ(xr.Faults[6].Times, 3u);
  EXPECT_EQ(xr.Faults[7].Transfer, TransferFault::kShort);

  // A drive without 'model' is the model whose product it names.
  const DeviceConfig& second = scenario.Devices[1];
  EXPECT_EQ(second.Xr.Model, "DDS2");
  EXPECT_EQ(second.Revision, "1.05");
  EXPECT_TRUE(second.Xr.Faults.empty());
  // One loaded and two queued cartridges. The scenario keeps the full lists of cartridges and
  // faults beside the entries reached through each drive.
  EXPECT_EQ(scenario.Cartridges.size(), 3u);
  EXPECT_EQ(scenario.Faults.size(), 8u);
}

// One text that must be refused and the complete message expected for it. The name becomes part of
// the test's name, so it may hold only letters, digits and underscores and must be unique in the
// table. PrintTo has to stay in the namespace of its type, since the test library finds it by
// argument lookup.
struct ErrorCase {
  const char* name;
  std::string text;
  std::string message;
};

// Names the case in test output.
void PrintTo(const ErrorCase& c, std::ostream* os) {
  *os << c.name;
}

// Defined ahead of kErrors because the table uses it, and objects in one source file are
// initialised in order of definition. Its 50 characters exceed both the vendor limit of 8 and the
// 40 characters of a value that a message quotes before "...".
const std::string kLongVendor(50, 'V');
// The start of a scenario with an XR DDS drive at 0:0:5:0 (lines 1 to 3).
const std::string kXr = "[port 0]\n[device 0:0:5:0]\nkind = xr-dds\n";

const ErrorCase kErrors[] = {
    {"UnknownKey", "[port 0]\n[device 0:0:5:0]\nkind = xr-dds\nfoo = 1\n",
     "t.ini:4: unknown key 'foo' in [device 0:0:5:0]"},
    {"UnknownSection", "[port 0]\n\n[printer 1]\n", "t.ini:3: unknown section [printer 1]"},
    {"KeyOutsideSection", "# nothing yet\ndriver = aic7xxx\n",
     "t.ini:2: key 'driver' outside of any section"},
    {"DuplicateKey", "[port 0]\nbuses = 1\nBUSES = 2\n",
     "t.ini:3: duplicate key 'buses' in [port 0] (first at line 2)"},
    {"NotANumber", "[port 0]\nbuses = two\n",
     "t.ini:2: invalid value 'two' for 'buses' in [port 0]: expected a number from 1 to 8"},
    {"NumberTooLarge", "[port 0]\nbuses = 9\n",
     "t.ini:2: invalid value '9' for 'buses' in [port 0]: expected a number from 1 to 8"},
    {"NumberTooSmall", "[port 0]\nbuses = 0\n",
     "t.ini:2: invalid value '0' for 'buses' in [port 0]: expected a number from 1 to 8"},
    {"HugeNumber", "[port 0]\nbuses = 99999999999999999999999\n",
     "t.ini:2: invalid value '99999999999999999999999' for 'buses' in [port 0]: expected a "
     "number from 1 to 8"},
    {"InitiatorOutOfRange", "[port 0]\ninitiator = 256\n",
     "t.ini:2: invalid value '256' for 'initiator' in [port 0]: expected a number from 0 to 255 "
     "or unknown"},
    {"UnknownRescanWord", "[port 0]\nrescan = maybe\n",
     "t.ini:2: invalid value 'maybe' for 'rescan' in [port 0]: expected accept or refuse"},
    {"UnknownListingWord", "[port 0]\nlisting = broken\n",
     "t.ini:2: invalid value 'broken' for 'listing' in [port 0]: expected ok or fail"},
    {"UnknownKind", "[port 0]\n[device 0:0:5:0]\nkind = printer\n",
     "t.ini:3: invalid value 'printer' for 'kind' in [device 0:0:5:0]: expected xr-dds, tape, "
     "disk, cdrom, changer, scanner or processor"},
    {"NotYesOrNo", "[port 0]\n[device 0:0:5:0]\nclaimed = perhaps\n",
     "t.ini:3: invalid value 'perhaps' for 'claimed' in [device 0:0:5:0]: expected yes, no, "
     "true, false, on, off, 1 or 0"},
    {"UnknownPresence", "[port 0]\n[device 0:0:5:0]\npresent = sometimes\n",
     "t.ini:3: invalid value 'sometimes' for 'present' in [device 0:0:5:0]: expected always or "
     "after-rescan"},
    {"VendorTooLong", "[port 0]\n[device 0:0:5:0]\nvendor = " + kLongVendor + "\n",
     "t.ini:3: invalid value '" + std::string(40, 'V') +
         "...' for 'vendor' in [device 0:0:5:0]: longer than 8 characters"},
    {"RevisionTooLong", "[port 0]\n[device 0:0:5:0]\nrevision = 1.100\n",
     "t.ini:3: invalid value '1.100' for 'revision' in [device 0:0:5:0]: longer than 4 "
     "characters"},
    {"BadClassName", "[port 0]\n[device 0:0:5:0]\nclass = \"Tape 0\"\n",
     "t.ini:3: invalid value 'Tape 0' for 'class' in [device 0:0:5:0]: expected a class device "
     "name such as Tape0, PhysicalDrive1 or D:"},
    {"MissingBracket", "[port 0\n", "t.ini:1: missing ']' in section header"},
    {"TextAfterBracket", "[port 0] buses = 1\n", "t.ini:1: unexpected text after ']'"},
    {"EmptySectionHeader", "[ ]\n", "t.ini:1: empty section header"},
    {"EqualsWithoutKey", "[port 0]\n = 5\n", "t.ini:2: missing key before '='"},
    {"NoEquals", "[port 0]\nbuses 2\n", "t.ini:2: expected 'key = value' or a [section] header"},
    {"BadPortNumber", "[port x]\n",
     "t.ini:1: invalid port number 'x' in [port x]: expected a number from 0 to 254"},
    {"PortNumberTooLarge", "[port 255]\n",
     "t.ini:1: invalid port number '255' in [port 255]: expected a number from 0 to 254"},
    {"BadDeviceAddress", "[port 0]\n[device 0:0:5]\n",
     "t.ini:2: invalid device address '0:0:5' in [device 0:0:5]: expected port:bus:target:lun"},
    {"LunTooLarge", "[port 0]\n[device 0:0:5:8]\n",
     "t.ini:2: lun 8 is out of range (0..7) in [device 0:0:5:8]"},
    {"TargetTooLarge", "[port 0]\n[device 0:0:32:0]\n",
     "t.ini:2: target 32 is out of range (0..31) in [device 0:0:32:0]"},
    {"BusTooLarge", "[port 0]\n[device 0:8:0:0]\n",
     "t.ini:2: bus 8 is out of range (0..7) in [device 0:8:0:0]"},
    {"DuplicatePort", "[port 0]\nbuses = 2\n[port 0]\n",
     "t.ini:3: duplicate section [port 0] (first at line 1)"},
    {"DuplicateDeviceAddress",
     "[port 0]\n[device 0:0:5:0]\nkind = disk\n[device 00:0:0x5:0]\nkind = tape\n",
     "t.ini:4: duplicate section [device 0:0:5:0] (first at line 2)"},
    {"MissingKind", "[port 0]\n[device 0:0:5:0]\nvendor = XR\n[port 1]\n",
     "t.ini:2: missing key 'kind' in [device 0:0:5:0]"},
    {"UndeclaredPort", "[port 0]\n[device 1:0:5:0]\nkind = disk\n",
     "t.ini:2: [device 1:0:5:0] is on a port without a [port 1] section"},
    {"BusBeyondThePortsBuses", "[device 0:1:5:0]\nkind = disk\n[port 0]\n",
     "t.ini:1: [device 0:1:5:0] is on bus 1, but [port 0] has 1 bus"},
    {"ClassOnUnclaimedDevice", "[port 0]\n[device 0:0:5:0]\nclass = Tape0\nkind = xr-dds\n",
     "t.ini:3: 'class' on unclaimed [device 0:0:5:0] (only a claimed device has a class device)"},
    {"DuplicateClassName",
     "[port 0]\n[device 0:0:5:0]\nkind = xr-dds\nclaimed = yes\nclass = Tape0\n"
     "[device 0:0:6:0]\nkind = tape\nclaimed = yes\nclass = Tape0\n",
     "t.ini:9: class 'Tape0' of [device 0:0:6:0] is already used by [device 0:0:5:0] (line 2)"},
    {"ControlCharacter", "[port 0]\ndriver = a\x01z\n", "t.ini:2: invalid character 0x01"},
    {"NonAsciiOutsideComment", "# café is fine here\n[port 0]\ndriver = caf\xC3\xA9\n",
     "t.ini:3: non-ASCII character 0xC3"},
    {"LineTooLong", "[port 0]\n# " + std::string(5000, 'x') + "\n",
     "t.ini:2: line is longer than 4096 characters"},
    {"UnterminatedQuote", "[port 0]\nname = \"host0\n",
     "t.ini:2: missing closing '\"' in the value of 'name'"},
    {"TextAfterQuote", "[port 0]\nname = \"host\" 0\n",
     "t.ini:2: unexpected text after the closing '\"' of 'name'"},
    {"StrayQuote", "[port 0]\nname = ho\"st\n", "t.ini:2: unexpected '\"' in the value of 'name'"},
    // XR DDS drives, their cartridges and faults.
    {"XrKeyOnADisk", "[port 0]\n[device 0:0:1:0]\nkind = disk\nmodel = DDS4\n",
     "t.ini:4: key 'model' of [device 0:0:1:0] applies only to kind xr-dds"},
    {"UnknownModel", kXr + "model = DDS5\n",
     "t.ini:4: invalid value 'DDS5' for 'model' in [device 0:0:5:0]: expected DDS1, DDS2, DDS3, "
     "DDS3X or DDS4"},
    {"SerialOfTheWrongLength", kXr + "model = DDS3X\nserial = 1234567\n",
     "t.ini:5: serial '1234567' of [device 0:0:5:0] has 7 characters; model DDS3X keeps 10"},
    {"TooFewCounters", kXr + "counters = 1, 2, 3\n",
     "t.ini:4: invalid value '1, 2, 3' for 'counters' in [device 0:0:5:0]: expected 15 numbers "
     "separated by commas, found 3"},
    {"TwoByteCounterTooLarge",
     kXr + "counters = 1, 2, 3, 4, 5, 6, 7, 8, 9, 70000, 11, 12, 13, 14, 15\n",
     "t.ini:4: invalid value '1, 2, 3, 4, 5, 6, 7, 8, 9, 70000, 11, 12...' for 'counters' in "
     "[device 0:0:5:0]: counter 10 '70000': expected a number from 0 to 65535"},
    {"OperatorDelayWithFourDecimals", kXr + "operator-delay = 1.2345\n",
     "t.ini:4: invalid value '1.2345' for 'operator-delay' in [device 0:0:5:0]: expected seconds "
     "from 0 to 3600 (up to 3 decimals)"},
    {"UnknownRestart", kXr + "restart = later\n",
     "t.ini:4: invalid value 'later' for 'restart' in [device 0:0:5:0]: expected normal, "
     "after-rescan or never"},
    {"UnknownLoadedCartridge", kXr + "loaded = nothing\n",
     "t.ini:4: unknown cartridge 'nothing' in 'loaded' of [device 0:0:5:0] (no [cartridge "
     "nothing] section)"},
    {"CartridgeUsedTwice",
     kXr + "loaded = t\nqueue = c, t\n[cartridge t]\ntype = blank\n[cartridge c]\n"
           "type = cleaning\n",
     "t.ini:5: cartridge 't' in 'queue' of [device 0:0:5:0] is already in 'loaded' of [device "
     "0:0:5:0] (line 4)"},
    {"BadNameInQueue", kXr + "queue = a, b c\n",
     "t.ini:4: invalid value 'a, b c' for 'queue' in [device 0:0:5:0]: cartridge 'b c': expected "
     "a name of letters, digits, '-', '_' and '.' (up to 64 characters)"},
    {"DataCartridgeWithoutContent", "[cartridge t1]\ntype = data\n",
     "t.ini:1: missing key 'content' in [cartridge t1] (a data cartridge holds recorded blocks; "
     "use type = blank for an empty tape)"},
    {"BadContent", "[cartridge t1]\ncontent = 10 x big\n",
     "t.ini:2: invalid value '10 x big' for 'content' in [cartridge t1]: invalid item '10 x big': "
     "expected LENGTH, COUNT x LENGTH or filemark, with a block length from 1 to 16777215"},
    {"ContentBeyondCounting", "[cartridge t1]\ncontent = 1099511627776 x 8M, 1099511627776 x 8M\n",
     "t.ini:2: invalid value '1099511627776 x 8M, 1099511627776 x 8M' for 'content' in [cartridge "
     "t1]: equal items in a row before '1099511627776 x 8M' give more than 1099511627776 records"},
    {"ContentBeyondCapacity", "[cartridge t1]\ncapacity = 1M\ncontent = 17 x 64K\n",
     "t.ini:3: content of [cartridge t1] holds 1114112 bytes, more than its capacity of 1048576"},
    {"BlankWithContent", "[cartridge t1]\ntype = blank\ncontent = 1\n",
     "t.ini:3: 'content' on [cartridge t1]: a blank tape holds nothing"},
    {"UsesOnATape", "[cartridge t1]\ncontent = 1\nuses = 3\n",
     "t.ini:3: 'uses' on [cartridge t1]: only a cleaning cartridge has uses"},
    {"WriteProtectedCleaner", "[cartridge c]\ntype = cleaning\nwrite-protect = yes\n",
     "t.ini:3: 'write-protect' on [cartridge c]: not for a cleaning cartridge"},
    {"MediaAndGeneration", "[cartridge t1]\nmedia = DDS2\ngeneration = 3\ncontent = 1\n",
     "t.ini:3: 'generation' on [cartridge t1]: give either 'media' or 'generation'"},
    {"UnknownMedia", "[cartridge t1]\nmedia = DDS5\n",
     "t.ini:2: invalid value 'DDS5' for 'media' in [cartridge t1]: expected DDS1-60, DDS1, DDS2, "
     "DDS3 or DDS4"},
    {"GenerationOutOfRange", "[cartridge t1]\ngeneration = 5\n",
     "t.ini:2: invalid value '5' for 'generation' in [cartridge t1]: expected a number from 1 to "
     "4"},
    {"DuplicateCartridge", "[cartridge a]\ntype = blank\n[cartridge a]\n",
     "t.ini:3: duplicate section [cartridge a] (first at line 1)"},
    {"BadCartridgeName", "[cartridge a/b]\n",
     "t.ini:1: invalid cartridge name 'a/b' in [cartridge a/b]: expected a name of letters, "
     "digits, '-', '_' and '.' (up to 64 characters)"},
    {"FaultWithoutDevice", "[fault f]\nsense = 3/11/00\n",
     "t.ini:1: missing key 'device' in [fault f]"},
    {"FaultThatDoesNothing", kXr + "[fault f]\ndevice = 0:0:5:0\ncommand = read\n",
     "t.ini:4: [fault f] does nothing: give it a sense, a status, a host error, a transfer, a "
     "delay, head = dirty or self-test = fail"},
    {"FaultSenseMalformed", "[fault f]\nsense = 3/11\n",
     "t.ini:2: invalid value '3/11' for 'sense' in [fault f]: expected KEY/ASC/ASCQ in "
     "hexadecimal, such as 3/11/00, or none"},
    {"FaultSenseKeyTooLarge", "[fault f]\nsense = 10/11/00\n",
     "t.ini:2: invalid value '10/11/00' for 'sense' in [fault f]: expected KEY/ASC/ASCQ in "
     "hexadecimal, such as 3/11/00, or none"},
    {"FaultOnAnUndeclaredDevice", "[port 0]\n[fault f]\ndevice = 0:0:9:0\nsense = 3/11/00\n",
     "t.ini:3: [fault f] names [device 0:0:9:0], which is not declared"},
    {"FaultOnADisk",
     "[port 0]\n[device 0:0:1:0]\nkind = disk\n[fault f]\ndevice = 0:0:1:0\nsense = 3/11/00\n",
     "t.ini:5: [fault f] names [device 0:0:1:0] of kind disk; only a drive of kind xr-dds takes "
     "faults"},
    {"FaultDeviceMalformed", "[fault f]\ndevice = 0:0:5\n",
     "t.ini:2: invalid value '0:0:5' for 'device' in [fault f]: expected port:bus:target:lun"},
    {"FaultDeviceOutOfRange", "[fault f]\ndevice = 0:0:5:9\n",
     "t.ini:2: invalid value '0:0:5:9' for 'device' in [fault f]: lun 9 is out of range (0..7)"},
    {"SelfTestFaultWithCommand", "[fault f]\ndevice = 0:0:5:0\nself-test = fail\ncommand = read\n",
     "t.ini:4: 'command' on [fault f]: a self-test fault hits SEND DIAGNOSTIC self-tests only"},
    {"BusyWithSense", "[fault f]\ndevice = 0:0:5:0\nstatus = busy\nsense = 3/11/00\n",
     "t.ini:4: 'sense' on [fault f]: a BUSY status carries no sense"},
    {"CheckConditionWithoutSense", "[fault f]\ndevice = 0:0:5:0\nstatus = check-condition\n",
     "t.ini:3: 'status' on [fault f]: check-condition needs a 'sense' (or sense = none)"},
    {"ReservationConflictWithSense",
     "[fault f]\ndevice = 0:0:5:0\nstatus = reservation-conflict\nsense = none\n",
     "t.ini:4: 'sense' on [fault f]: a RESERVATION CONFLICT status carries no sense"},
    {"HostErrorWithStatus", "[fault f]\ndevice = 0:0:5:0\nhost = time-out\nstatus = busy\n",
     "t.ini:4: 'host' and 'status' on [fault f]: a fault takes only one of them"},
    {"TransferWithHostError", "[fault f]\ndevice = 0:0:5:0\nhost = device-gone\ntransfer = short\n",
     "t.ini:4: 'host' and 'transfer' on [fault f]: a fault takes only one of them"},
    {"UnknownHostError", "[fault f]\nhost = unplugged\n",
     "t.ini:2: invalid value 'unplugged' for 'host' in [fault f]: expected time-out, "
     "connection-lost, device-gone or selection-time-out"},
    {"UnknownTransfer", "[fault f]\ntransfer = long\n",
     "t.ini:2: invalid value 'long' for 'transfer' in [fault f]: expected short or over-long"},
    {"FaultTimesZero", "[fault f]\ntimes = 0\n",
     "t.ini:2: invalid value '0' for 'times' in [fault f]: expected a number from 1 to "
     "1099511627776 or always"},
    {"FaultUnknownCommand", "[fault f]\ncommand = format\n",
     "t.ini:2: invalid value 'format' for 'command' in [fault f]: expected an operation code from "
     "0 to 255, a command name such as read, write or test-unit-ready, or any"},
    {"DuplicateFault", kXr + "[fault f]\ndevice = 0:0:5:0\nhead = dirty\n[fault f]\n",
     "t.ini:7: duplicate section [fault f] (first at line 4)"},
};

class SimScenarioParserError : public testing::TestWithParam<ErrorCase> {};

// Runs once for each row of kErrors and compares the entire message, so any change of wording in
// the parser has to be made in the table too.
TEST_P(SimScenarioParserError, NamesFileAndLine) {
  const ErrorCase& c = GetParam();
  Scenario out;
  // A marker value: if the parser wrote into the result before it was sure of success, the marker
  // would be gone or ports would show up.
  out.FileName = "untouched";
  std::string error;
  EXPECT_FALSE(ParseScenario(c.text, sim_test::kTestFileName, &out, &error));
  EXPECT_EQ(error, c.message);
  EXPECT_EQ(out.FileName, "untouched") << "a failed parse must leave the result alone";
  EXPECT_TRUE(out.Ports.empty());
}

// The row's name replaces the default index, giving test names that end in, for example,
// /UnknownKey and can be selected with a filter.
INSTANTIATE_TEST_SUITE_P(Cases, SimScenarioParserError, testing::ValuesIn(kErrors),
                         [](const auto& row) { return row.param.name; });

// Input that is odd or extreme rather than a plausible mistake. Only the start of the message is
// fixed, and it stays empty for accepted rows, where it is not looked at.
struct HostileCase {
  const char* name;
  std::string text;
  bool accepted;
  std::string errorPrefix;  // the start of the message when refused
};

// Names the case in test output.
void PrintTo(const HostileCase& c, std::ostream* os) {
  *os << c.name;
}

std::string BinaryGarbage() {
  std::string text;
  // The bytes follow a fixed formula, so they are the same in each run. The first is 7, which is
  // the 0x07 expected in kHostile. As 131 is odd, 256 steps in a row produce each byte value once;
  // the first line feed comes at index 129, so the first line stays below the length limit and the
  // bad character is what gets reported.
  for (int i = 0; i < 4096; ++i)
    text.push_back(static_cast<char>((i * 131 + 7) & 0xFF));
  return text;
}

// NulByte passes its length of 10 because a string built from the bare literal would end at the
// NUL. Of the two carriage returns in InnerCarriageReturn only the second belongs to the line
// ending, so the first is refused, while a lone one at the end of the text is accepted.
// HugeLineWithoutNewline is a single line of 1048576 characters.
const HostileCase kHostile[] = {
    {"Empty", "", true, ""},
    {"OnlyBlanks", "\n \n\t\n\r\n", true, ""},
    {"OnlyByteOrderMark", "\xEF\xBB\xBF", true, ""},
    {"LoneCarriageReturn", "\r", true, ""},
    {"ManyComments", std::string(20000, '\n') + "# end", true, ""},
    {"BinaryGarbage", BinaryGarbage(), false, "t.ini:1: invalid character 0x07"},
    {"NulByte", std::string("[port 0]\0\n", 10), false, "t.ini:1: invalid character 0x00"},
    {"InnerCarriageReturn", "[port 0]\r\r\n", false, "t.ini:1: invalid character 0x0D"},
    {"HugeLineWithoutNewline", std::string(1 << 20, 'k'), false, "t.ini:1: line is longer"},
    {"LoneOpeningBracket", "[", false, "t.ini:1: missing ']'"},
    {"LoneClosingBracket", "]", false, "t.ini:1: expected 'key = value'"},
    {"LoneEquals", "=", false, "t.ini:1: missing key before '='"},
    {"UnclosedDeviceHeader", "[port 0]\n[device", false, "t.ini:2: missing ']'"},
    {"EmptyDeviceAddress", "[port 0]\n[device ]", false, "t.ini:2: invalid device address ''"},
    {"OnlyColons", "[port 0]\n[device :::]", false, "t.ini:2: invalid device address ':::'"},
    {"FiveFields", "[port 0]\n[device 0:0:0:0:0]", false, "t.ini:2: invalid device address"},
    {"HugeAddressField", "[port 0]\n[device 99999999999999999999999999:0:0:0]", false,
     "t.ini:2: invalid device address"},
    {"HexPrefixOnly", "[port 0]\nbuses = 0x", false, "t.ini:2: invalid value '0x'"},
    {"NegativeNumber", "[port 0]\nbuses = -1", false, "t.ini:2: invalid value '-1'"},
    {"SignedNumber", "[port 0]\nbuses = +1", false, "t.ini:2: invalid value '+1'"},
    {"HugeHexNumber", "[port 0]\ninitiator = 0xFFFFFFFFFFFFFFFFFFFF", false,
     "t.ini:2: invalid value '0xFFFFFFFFFFFFFFFFFFFF'"},
    {"OnlyQuote", "[port 0]\nname = \"", false, "t.ini:2: missing closing '\"'"},
    {"NestedBrackets", "[[port 0]]", false, "t.ini:1: unexpected text after ']'"},
};

class SimScenarioParserHostile : public testing::TestWithParam<HostileCase> {};

TEST_P(SimScenarioParserHostile, RefusesCleanlyOrAccepts) {
  const HostileCase& c = GetParam();
  Scenario scenario;
  std::string error;
  const bool accepted = ParseScenario(c.text, sim_test::kTestFileName, &scenario, &error);
  EXPECT_EQ(accepted, c.accepted) << error;
  if (accepted) {
    // The accepted rows hold nothing but blanks, comments or a byte order mark, so success has to
    // mean an empty scenario. A new accepted row that declares a port would fail here.
    EXPECT_TRUE(scenario.Ports.empty());
  } else {
    EXPECT_TRUE(error.starts_with(c.errorPrefix)) << error;
    // Together with the huge inputs in the table this checks that long values and lines are
    // shortened and never copied whole into the message.
    EXPECT_LT(error.size(), 200u) << "messages stay short whatever the input";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SimScenarioParserHostile, testing::ValuesIn(kHostile),
                         [](const auto& row) { return row.param.name; });

// Random damage to a good scenario: every result is either a clean refusal
// naming a line or a scenario that keeps the emulator's guarantees.
TEST(SimScenarioParser, DamagedScenariosAreRefusedOrConsistent) {
  // Each round starts from this undamaged text, so damage does not pile up from one round to the
  // next.
  const std::string original(DefaultScenarioText());
  // The fixed seed makes the same build try the same texts in each run, so a failure can be
  // repeated.
  std::mt19937 random(20240611);
  // Mostly characters with a meaning in the format, digits and letters of its keywords, so that
  // many edits hit the syntax and not just plain text. The last two add a control character and a
  // non-ASCII byte.
  const std::string alphabet = "[]=:#;\" \t\n\r0123456789xabcdefyesnoportdevicekindclass\x01\xFF";
  int accepted = 0;
  for (int round = 0; round < 400; ++round) {
    std::string text = original;
    const int edits = 1 + static_cast<int>(random() % 4);
    // One to four edits. The check for empty text comes before each edit because an erase may have
    // removed everything, and random() % text.size() would then divide by zero.
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const size_t at = random() % text.size();
      const char c = alphabet[random() % alphabet.size()];
      switch (random() % 4) {
        case 0:
          text[at] = c;
          break;
        case 1:
          text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c);
          break;
        case 2:
          // Removes 1 to 40 characters; erase stops at the end of the text when fewer are left.
          text.erase(at, 1 + random() % 40);
          break;
        default:
          // Copies up to 79 characters from elsewhere in the text, which can repeat whole keys or
          // section headers. substr makes a separate string, so the insertion does not read from
          // the text it is changing.
          text.insert(at, text.substr(random() % text.size(), random() % 80));
          break;
      }
    }
    Scenario scenario;
    std::string error;
    if (ParseScenario(text, "fuzz.ini", &scenario, &error)) {
      ++accepted;
      // Parsing is not enough: references between sections, ranges and uniqueness must still hold
      // after the damage.
      ExpectConsistent(scenario);
    } else {
      // Fatal, so that the first bad message ends the test instead of being repeated over the
      // remaining rounds.
      ASSERT_TRUE(error.starts_with("fuzz.ini:")) << error;
      // "fuzz.ini:" has 9 characters, so index 9 is where the line number must begin. The size is
      // tested first to keep the index in range, and the cast is needed because isdigit must not
      // be given a negative value.
      ASSERT_TRUE(error.size() > 9 && std::isdigit(static_cast<unsigned char>(error[9]))) << error;
    }
  }
  // Without this the test would also pass if the parser refused everything, and ExpectConsistent
  // would never run.
  EXPECT_GT(accepted, 0) << "some harmless edits (in comments) must still parse";
}

TEST(SimScenarioParser, LoadsAFileAndNamesItInErrors) {
  const std::string dir = VELTR_SIM_TEST_SCENARIOS;
  Scenario scenario;
  std::string error;
  ASSERT_TRUE(LoadScenarioFile(dir + "/class_gap.ini", &scenario, &error)) << error;
  // FileName keeps the path exactly as it was passed in, directory included, and messages about
  // the file begin with the same path.
  EXPECT_EQ(scenario.FileName, dir + "/class_gap.ini");
  EXPECT_EQ(scenario.Devices.size(), 3u);

  struct Row {
    std::string path;
    std::string message;
  };
  // An error in the content names a line, but a file that cannot be opened or read has none to
  // name. The last row passes the directory itself, which must be reported as a failed read and
  // not as a missing file.
  const Row kRows[] = {
      {dir + "/broken.ini", dir + "/broken.ini:6: unknown key 'colour' in [device 0:0:5:0]"},
      {dir + "/no-such-file.ini", dir + "/no-such-file.ini: cannot open the scenario file"},
      {dir, dir + ": cannot read the scenario file"},
  };
  for (const Row& row : kRows) {
    // Cleared so that a call that fails without setting a message is not judged by the text of the
    // row before.
    error.clear();
    EXPECT_FALSE(LoadScenarioFile(row.path, &scenario, &error)) << row.path;
    EXPECT_EQ(error, row.message);
  }
}

// A scenario decides what the emulated drives answer: another user's file,
// or one others may write, is not read.
TEST(SimScenarioParser, AFileOthersCouldHaveWrittenIsNotUsed) {
  std::string folder = (std::filesystem::temp_directory_path() / "veltr-scenario-XXXXXX").string();
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  const std::string path = folder + "/machine.ini";
  std::filesystem::copy_file(std::string(VELTR_SIM_TEST_SCENARIOS) + "/class_gap.ini", path);
  Scenario scenario;
  std::string error;
  EXPECT_TRUE(LoadScenarioFile(path, &scenario, &error)) << error;
  std::filesystem::permissions(path, std::filesystem::perms::all);
  EXPECT_FALSE(LoadScenarioFile(path, &scenario, &error));
  EXPECT_EQ(error, path + ": the scenario file is not used: other users can write it");
  if (geteuid() == 0) {
    std::filesystem::permissions(
        path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(LoadScenarioFile(path, &scenario, &error));
    EXPECT_EQ(error, path + ": the scenario file is not used: it belongs to another user");
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace sim
