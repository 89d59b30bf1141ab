// veltr-fuzz-seeds: writes the seed corpora of the fuzz targets that take
// what a drive answers or what the program sends: the emulated drives' own
// answers (INQUIRY data, vital product data pages, log and mode pages, sense
// data, whole routines' answer streams), the commands the program sends them,
// request blocks of every request code, the drive profile table, and the tape
// log files the drive log retrieval writes for the emulated drive.
//
//   veltr-fuzz-seeds CORPUS_FOLDER PROFILE_TABLE
//
// CORPUS_FOLDER is fuzz/corpus; PROFILE_TABLE is profiles/drive_profiles.txt.
// Run it again after the emulator or the routines change, and commit what it
// writes.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/drives/capture.h"
#include "app/drives/templog.h"
#include "app/scsi/tape_command_table.h"
#include "app/support/drive_log.h"
#include "fuzz/support/answer_device.h"
#include "fuzz/support/drive_routines.h"
#include "fuzz/support/program_side.h"
#include "qorscsi/srb.h"
#include "sim/cdb.h"
#include "sim/device_factory.h"
#include "sim/xr_dds_models.h"
#include "sim/xr_firmware_image.h"
#include "tools/profgen/profile_source.h"

namespace {

using namespace veltr_fuzz;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Set by main before the first writer runs, since Write builds its paths from it.
fs::path g_corpus;
int g_written = 0;

// Replaces a file of the same name and cuts the bytes at |maxLength|, so a long answer is kept as
// its beginning. A folder that is there already is no error. A failed open leaves the stream in a
// failed state, so the one check after the write covers both, and the program ends there.
void Write(const std::string& target, const std::string& name, const Bytes& bytes,
           size_t maxLength) {
  const fs::path folder = g_corpus / target;
  fs::create_directories(folder);
  std::ofstream file(folder / name, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(std::min(bytes.size(), maxLength)));
  if (!file) {
    std::fprintf(stderr, "cannot write %s\n", (folder / name).c_str());
    std::exit(1);
  }
  ++g_written;
}

// The two must be different vectors, as a vector cannot insert a range of itself.
void Append(Bytes& to, const Bytes& bytes) {
  to.insert(to.end(), bytes.begin(), bytes.end());
}

// Writes the high byte first: 32768 with a width of 3 gives 00 80 00. Bits above the width are
// dropped.
void AppendBe(Bytes& to, uint32_t value, int width) {
  for (int shift = 8 * (width - 1); shift >= 0; shift -= 8)
    to.push_back(static_cast<uint8_t>(value >> shift));
}

// ---- Single emulated devices ----

// One emulated device of a one-line scenario, on a clock of its own.
class Device {
 public:
  // |keys| land in the device's section, so they must come before any section header; a cartridge
  // that they name is defined in |sections|. Text that does not parse ends the program, as a seed
  // from a wrong device would be of no use.
  explicit Device(const std::string& keys, const std::string& sections = "") {
    sim::Scenario scenario;
    std::string error;
    const std::string text = "[port 0]\n[device 0:0:5:0]\n" + keys + "\n" + sections;
    if (!sim::ParseScenario(text, "seed.ini", &scenario, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::exit(1);
    }
    device_ = sim::MakeDevice(scenario.Devices[0], clock_);
  }

  // Runs |cdb| with |length| bytes of data in (or |out| sent); returns the
  // data moved in, and the result in |result|.
  Bytes Run(const Bytes& cdb, size_t length, sim::CommandResult* result = nullptr,
            const Bytes& out = {}) {
    sim::CommandRequest request;
    request.Cdb = cdb;
    // The buffer decides the direction: bytes in |out| make it a data-out command whatever
    // |length| says, otherwise a length above 0 makes it data-in. Writes therefore pass 0 as the
    // length. The request refers to this buffer, so the device's data lands in it.
    Bytes buffer = out.empty() ? Bytes(length) : out;
    request.Direction = !out.empty() ? sim::DataDirection::kOut
                        : length > 0 ? sim::DataDirection::kIn
                                     : sim::DataDirection::kNone;
    request.Data = buffer;
    sim::CommandResult outcome;
    device_->Execute(request, outcome);
    if (result != nullptr) *result = outcome;
    if (request.Direction != sim::DataDirection::kIn) return {};
    // Cuts the buffer to what was moved, so a 128-byte request answered with 36 bytes gives 36 and
    // no zero padding.
    buffer.resize(outcome.Transferred);
    return buffer;
  }
  // Returns the sense of |cdb|'s failure.
  Bytes Sense(const Bytes& cdb, size_t length = 0, const Bytes& out = {}) {
    // The command really runs, so a read made for its sense also moves the tape, which the callers
    // count on. A command that ends without sense gives an empty vector.
    sim::CommandResult result;
    Run(cdb, length, &result, out);
    return Bytes(result.Sense.begin(), result.Sense.begin() + result.SenseLength);
  }
  // Takes the power-on unit attention.
  Device& Ready() {
    // A new device reports its power-on to the first command that may carry it. The result is
    // dropped and the device returned, so the next command can be chained and gets its own answer.
    Run({sim::op::kTestUnitReady, 0, 0, 0, 0, 0}, 0);
    return *this;
  }

 private:
  // Stands ahead of device_ on purpose: members are built in this order and destroyed in reverse,
  // so the clock is there for as long as the device.
  platform::VirtualClock clock_;
  std::unique_ptr<sim::ScsiDevice> device_;
};

// |flags| of 1 asks for the vital product data page in |page|; with 0 the standard data is
// returned. The length is big-endian in bytes 3 and 4, so 94 becomes 00 5E.
Bytes Inquiry(uint8_t flags, uint8_t page, uint16_t length) {
  return {sim::op::kInquiry,
          flags,
          page,
          static_cast<uint8_t>(length >> 8),
          static_cast<uint8_t>(length),
          0};
}
// |pageByte| holds the page control in its top two bits and the page in the lower six. The length
// stands in bytes 7 and 8.
Bytes LogSense(uint8_t pageByte, uint16_t length) {
  return {sim::op::kLogSense,           0, pageByte, 0, 0, 0, 0, static_cast<uint8_t>(length >> 8),
          static_cast<uint8_t>(length), 0};
}
// The allocation length is fixed at 255, the most that one byte holds, and the callers give a
// buffer of the same size.
Bytes ModeSense(uint8_t pageByte) {
  return {sim::op::kModeSense6, 0, pageByte, 0, 0xFF, 0};
}
// Byte 1 stays 0, which asks for one block of variable size, so the 24-bit length counts bytes:
// 32768 becomes 00 80 00.
Bytes Read(uint32_t length) {
  return {sim::op::kRead6,
          0,
          static_cast<uint8_t>(length >> 16),
          static_cast<uint8_t>(length >> 8),
          static_cast<uint8_t>(length),
          0};
}
// WRITE(6) lays out its length as READ(6) does, so just the opcode differs. The parameters tell
// this overload from the one that writes a file.
Bytes Write(uint32_t length) {
  Bytes cdb = Read(length);
  cdb[0] = sim::op::kWrite6;
  return cdb;
}

// Names cartridge t, so it needs a section that defines it, such as kTape. The sense seeds below
// depend on kTape's exact order: four blocks of 32768 bytes, a filemark, one block of 512.
constexpr char kLoaded[] = "kind = xr-dds\nmodel = DDS4\nloaded = t\n";
constexpr char kTape[] = "[cartridge t]\ncontent = 4 x 32768, filemark, 512\n";

void WriteDeviceAnswers() {
  // INQUIRY data of every XR model and of other kinds of device.
  for (const sim::XrModel& model : sim::XrModels()) {
    Device drive("kind = xr-dds\nmodel = " + std::string(model.Name));
    const std::string name(model.Name);
    Write("inquiry", name, drive.Run(Inquiry(0, 0, 128), 128), 300);
    Write("vpd_pages", name + "-c0", drive.Run(Inquiry(1, 0xC0, 94), 94), 300);
    Write("vpd_pages", name + "-c1", drive.Run(Inquiry(1, 0xC1, 25), 25), 300);
    drive.Ready();
    Write("vpd_pages", name + "-serial",
          drive.Run({sim::op::kReadBuffer, 1, 1, 0, static_cast<uint8_t>(model.SerialOffset >> 8),
                     static_cast<uint8_t>(model.SerialOffset), 0, 0, model.SerialLength, 0},
                    model.SerialLength),
          300);
  }
  for (const char* kind : {"disk", "cdrom", "tape", "changer"}) {
    Device device(std::string("kind = ") + kind);
    Write("inquiry", kind, device.Run(Inquiry(0, 0, 128), 128), 300);
  }

  // Log pages of a drive that wrote and read a little.
  Device drive(kLoaded, kTape);
  drive.Ready();
  for (int i = 0; i < 4; ++i)
    drive.Run(Read(32768), 32768);
  drive.Run({sim::op::kRewind, 0, 0, 0, 0, 0}, 0);
  for (int i = 0; i < 4; ++i)
    drive.Run(Write(32768), 0, nullptr, Bytes(32768, 0x5A));
  for (const uint8_t page :
       {0x00, 0x02, 0x03, 0x0C, 0x2E, 0x30, 0x32, 0x33, 0x34, 0x35, 0x3A, 0x3B, 0x3C}) {
    char name[16];
    std::snprintf(name, sizeof(name), "page-%02X", page);
    Write("log_pages", name, drive.Run(LogSense(static_cast<uint8_t>(0x40 | page), 0xFFFF), 0xFFFF),
          4096);
  }

  // Mode data: compression, page 0 and all pages of a loaded drive; page 0
  // of a drive with a DDS-1 tape and of an empty one.
  Write("mode_pages", "page-0F", drive.Run(ModeSense(0x0F), 255), 300);
  Write("mode_pages", "page-00", drive.Run(ModeSense(0x00), 255), 300);
  Write("mode_pages", "page-3F", drive.Run(ModeSense(0x3F), 255), 300);
  Write("mode_pages", "page-0F-changeable", drive.Run(ModeSense(0x4F), 255), 300);
  Device dds1("kind = xr-dds\nmodel = DDS1\nloaded = t\n",
              "[cartridge t]\nmedia = DDS1\ncontent = 1\n");
  Write("mode_pages", "page-00-dds1", dds1.Ready().Run(ModeSense(0x00), 255), 300);
  Device empty("kind = xr-dds");
  Write("mode_pages", "page-00-empty", empty.Ready().Run(ModeSense(0x00), 255), 300);

  // Sense data of the failures the program meets.
  Write("sense", "not-present", empty.Sense({sim::op::kTestUnitReady, 0, 0, 0, 0, 0}), 300);
  Device reads(kLoaded, kTape);
  reads.Ready();
  Write("sense", "longer-block", reads.Sense(Read(512), 512), 300);
  reads.Run({sim::op::kRewind, 0, 0, 0, 0, 0}, 0);
  for (int i = 0; i < 4; ++i)
    reads.Run(Read(32768), 32768);
  Write("sense", "filemark", reads.Sense(Read(32768), 32768), 300);
  Write("sense", "shorter-block", reads.Sense(Read(32768), 32768), 300);
  Write("sense", "end-of-data", reads.Sense(Read(32768), 32768), 300);
  Write("sense", "invalid-field", reads.Sense({sim::op::kRead6, 1, 0, 0, 1, 0}, 512), 300);
  Write("sense", "invalid-opcode", reads.Sense({0xFF, 0, 0, 0, 0, 0}), 300);
  Device protectedTape("kind = xr-dds\nloaded = t\n",
                       "[cartridge t]\nwrite-protect = yes\ncontent = 1\n");
  Write("sense", "write-protected", protectedTape.Ready().Sense(Write(512), 0, Bytes(512, 1)), 300);
  Write("sense", "power-on", Device(kLoaded, kTape).Sense({0, 0, 0, 0, 0, 0}), 300);
  // Descriptor format, which the emulated drive does not give: MEDIUM ERROR
  // 11h/00h with an information descriptor and a stream commands descriptor.
  Write("sense", "descriptor", {0x72, 0x03, 0x11, 0x00, 0, 0, 0,    16,   0x00, 0x0A, 0x80, 0,
                                0,    0,    0,    0,    0, 0, 0x12, 0x34, 0x04, 0x02, 0,    0x20},
        300);
}

// ---- The commands the program sends, for the emulator ----

// One command in the emulator target's form.
void AppendCommand(Bytes& to, uint8_t wait, const Bytes& cdb, sim::DataDirection direction,
                   uint32_t length, const Bytes& out = {}) {
  // The layout is the wait, the CDB's length, the CDB, the direction, three length bytes, then the
  // data if it is sent out. A six-byte command without data takes 12 bytes; a WRITE(6) of 512
  // takes 524.
  to.push_back(wait);
  to.push_back(static_cast<uint8_t>(cdb.size()));
  Append(to, cdb);
  to.push_back(static_cast<uint8_t>(direction));
  AppendBe(to, length, 3);
  if (direction == sim::DataDirection::kOut) {
    Bytes data = out;
    // Padded with zeros or cut, so that exactly the announced number of bytes follows and the next
    // command starts where the length says.
    data.resize(length);
    Append(to, data);
  }
}

// The template's array is as large as its longest command needs, so it is cut to the length the
// entry gives.
Bytes TemplateCdb(const veltr::CommandTemplate& entry) {
  return Bytes(entry.Bytes.begin(), entry.Bytes.begin() + entry.CdbLength);
}

void WriteEmulatorCommands() {
  using namespace veltr::command;
  using D = sim::DataDirection;
  // What the program sends, as its command table has it.
  Bytes program;
  // Sent twice: when the first is answered with the power-on unit attention, the second still gets
  // the drive's own state.
  AppendCommand(program, 0, TemplateCdb(kTestUnitReady), D::kNone, 0);
  AppendCommand(program, 0, TemplateCdb(kTestUnitReady), D::kNone, 0);
  AppendCommand(program, 0, TemplateCdb(kIdentityInquiry), D::kIn, kIdentityLength);
  AppendCommand(program, 0, TemplateCdb(kProductCodeInquiry), D::kIn, kProductCodePageLength);
  AppendCommand(program, 0, TemplateCdb(kModeSense), D::kIn, kModeSenseLength);
  AppendCommand(program, 0, Read(32768), D::kIn, 32768);
  AppendCommand(program, 0, Write(512), D::kOut, 512, Bytes(512, 0xA5));
  AppendCommand(program, 0, TemplateCdb(kWriteFilemarks), D::kNone, 0);
  AppendCommand(program, 0, TemplateCdb(kLocateToStart), D::kNone, 0);
  AppendCommand(program, 0, TemplateCdb(kLogPage30), D::kIn, kFullLogLength);
  AppendCommand(program, 0, TemplateCdb(kReadBuffer3), D::kIn, kBuffer3Length);
  AppendCommand(program, 0, TemplateCdb(kDiagnosticSend), D::kOut, kDiagnosticParameterLength,
                {0x41, 0xA1, 0x61, 0x02, 0x80, 0xF7, 0, 0});
  AppendCommand(program, 0, TemplateCdb(kDriveCounterReceive), D::kIn, kDiagnosticResultLength);
  AppendCommand(program, 0, TemplateCdb(kUnload), D::kNone, 0);
  // The one wait in this stream, placed after the unload so that time passes before the drive is
  // asked for its state again.
  AppendCommand(program, 40, TemplateCdb(kTestUnitReady), D::kNone, 0);
  AppendCommand(program, 0, TemplateCdb(kRewind), D::kNone, 0);
  // The first byte of a seed picks the device, so the same commands give six files, one for each
  // number from 0 to 5.
  for (uint8_t device = 0; device < 6; ++device) {
    Bytes seed = {device};
    Append(seed, program);
    Write("emulator_cdbs", "program-" + std::to_string(device), seed, 16384);
  }

  // A firmware download of two pieces to the DDS-4 drive (device 3).
  const sim::XrModel& model = *sim::FindXrModel("DDS4");
  const auto pieces = sim::BuildFirmwareImage(
      {std::string(model.ProductCode), model.Generation, "1.20", 4000, 2, 7});
  Bytes download = {3};
  AppendCommand(download, 0, TemplateCdb(kTestUnitReady), D::kNone, 0);
  for (const Bytes& piece : pieces) {
    Bytes cdb = TemplateCdb(kDownloadMicrocode);
    // Bytes 6 to 8 of the download command hold the size of the piece, high byte first; a piece of
    // 4000 bytes would give 00 0F A0. The rest of the template is used unchanged.
    cdb[6] = static_cast<uint8_t>(piece.size() >> 16);
    cdb[7] = static_cast<uint8_t>(piece.size() >> 8);
    cdb[8] = static_cast<uint8_t>(piece.size());
    AppendCommand(download, 0, cdb, D::kOut, static_cast<uint32_t>(piece.size()), piece);
  }
  AppendCommand(download, 200, TemplateCdb(kIdentityInquiry), D::kIn, kIdentityLength);
  Write("emulator_cdbs", "firmware-download", download, 16384);
}

// ---- Request blocks ----

using L = qorscsi::HostSrbLayout;

// A SendASPI32Command call in the request target's form: |block| is the
// record from its first byte on; |data| the buffer's bytes.
Bytes SendCall(const Bytes& block, bool withBuffer, const Bytes& data = {}) {
  // The call starts with a 0 that marks its kind, then the record's code. The record is filled
  // with zeros to at least kSenseArea bytes, so a short one, such as a bare header, takes the same
  // room as a longer one. A longer record is not cut. |block| must not be empty.
  Bytes call = {0, block[0]};
  Bytes rest(block.begin() + 1, block.end());
  rest.resize(std::max(rest.size(), L::kSenseArea - 1));
  Append(call, rest);
  if (withBuffer) {
    // A byte of 0 comes ahead of the buffer's bytes, even when there are none; a call without a
    // buffer ends after the record.
    call.push_back(0);
    Append(call, data);
  }
  return call;
}

// The fields a caller does not set stay 0. |size| must reach past the code's offset.
Bytes Block(uint8_t code, size_t size) {
  Bytes block(size);
  block[L::kCmd] = code;
  return block;
}

Bytes ExecCall(uint8_t target, const Bytes& cdb, uint8_t flags, uint32_t length) {
  // The 128 bytes behind the record are room for the sense data and must agree with the sense
  // length set below.
  Bytes block = Block(qorscsi::SC_EXEC_SCSI_CMD, L::kSenseArea + 128);
  block[L::kFlags] = flags;
  block[L::kTarget] = target;
  // Copied as raw bytes in the machine's own order, since the block is a byte vector and the field
  // need not be aligned in it.
  std::memcpy(block.data() + L::kBufLen, &length, sizeof(length));
  block[L::kSenseLen] = 128;
  block[L::kCdbLen] = static_cast<uint8_t>(cdb.size());
  std::copy(cdb.begin(), cdb.end(), block.begin() + L::kCdbByte);
  const uint32_t timeout = 30;
  std::memcpy(block.data() + L::kHdrRsvd, &timeout, sizeof(timeout));
  return SendCall(block, true, Bytes(length));
}

void WriteRequestBlocks() {
  // A sorted map, so the calls follow each other by name in the combined seed, and a new run gives
  // the same file however the entries are filled in.
  std::map<std::string, Bytes> calls;
  calls["ha-inquiry"] = SendCall(Block(qorscsi::SC_HA_INQUIRY, L::kHaInquirySize), false);
  Bytes type = Block(qorscsi::SC_GET_DEV_TYPE, L::kDevTypeSize);
  // This request keeps its target at an offset of its own, not at the kTarget that the others use.
  type[L::kDevTarget] = 5;
  calls["device-type"] = SendCall(type, false);
  calls["inquiry"] = ExecCall(5, Inquiry(0, 0, 36), qorscsi::SRB_DIR_IN, 36);
  calls["test-unit-ready"] = ExecCall(5, {0, 0, 0, 0, 0, 0}, qorscsi::SRB_DIR_OUT, 0);
  calls["read"] = ExecCall(5, Read(512), qorscsi::SRB_DIR_IN, 512);
  calls["disk-inquiry"] = ExecCall(0, Inquiry(0, 0, 36), qorscsi::SRB_DIR_IN, 36);
  Bytes stored = Block(qorscsi::SC_GET_DEV_INQUIRY, L::kDevInquirySize);
  stored[L::kTarget] = 5;
  const uint32_t storedLength = 40;
  // The length in the record and the buffer added to the call are both 40 bytes.
  std::memcpy(stored.data() + L::kBufLen, &storedLength, sizeof(storedLength));
  calls["stored-inquiry"] = SendCall(stored, true, Bytes(storedLength));
  calls["timeouts"] = SendCall(Block(qorscsi::SC_GETSET_TIMEOUTS, L::kTimeoutsSize), false);
  calls["rescan-request"] = SendCall(Block(qorscsi::SC_RESCAN_SCSI_BUS, L::kHeaderSize), false);
  calls["unknown-code"] = SendCall(Block(0x05, L::kDevLun + 1), false);
  // The first byte tells the kinds of call apart: 0 from SendCall, 1 and 2 for these two, which
  // carry no record.
  calls["support-info"] = {1};
  calls["rescan-port"] = {2, 0, 0, 0, 0};
  Bytes all;
  for (const auto& [name, call] : calls) {
    Write("request_blocks", name, call, 4096);
    // Takes whole calls only, so the limit in Write never cuts one. A call that does not fit is
    // left out, but a shorter one after it may still go in: at 3900 bytes, one of 300 is passed
    // over and one of 100 is added.
    if (all.size() + call.size() <= 4096) Append(all, call);
  }
  Write("request_blocks", "all", all, 4096);
}

// ---- Whole routines ----

// An emulated device whose answers are also written down in the drive
// answers target's form while |recording| is set.
class RecordingDevice final : public sim::ScsiDevice {
 public:
  // Keeps references to the answers and the flag, so both must outlive the device, and its owner
  // can switch the recording on after the device was made.
  RecordingDevice(std::unique_ptr<sim::ScsiDevice> device, Bytes& answers, bool& recording)
      : device_(std::move(device)), answers_(answers), recording_(recording) {}
  void Execute(const sim::CommandRequest& request, sim::CommandResult& result) override {
    // The real device answers first, as the recording needs the finished result. Data is recorded
    // for data-in commands, and just the part that was moved.
    device_->Execute(request, result);
    if (!recording_) return;
    const bool in = request.Direction == sim::DataDirection::kIn;
    Append(answers_, EncodeAnswer(result, in ? request.Data.first(result.Transferred)
                                             : std::span<const uint8_t>()));
  }
  std::array<uint8_t, 36> StandardInquiry() const override { return device_->StandardInquiry(); }

 private:
  std::unique_ptr<sim::ScsiDevice> device_;
  Bytes& answers_;
  bool& recording_;
};

// The parameters of the routines' seeds beyond one with all zeros.
const std::multimap<std::string, RoutineParameters> kParameters = {
    {"WriteData", {0, 0, 512}},
    {"ReadData", {0, 0, 32768}},
    {"ReadData", {0, 0, 512}},
    {"ReadData", {1, 0, 512}},
    {"ModeSense", {0, 0x0F, 0}},
    {"SetDataCompression", {1, 0, 0}},
    {"ErrorRate", {1, 0, 0}},
    {"ReadDriveWords", {8, 0, 0xF780}},
    {"ReadIdentity", {1, 0, 0}},
    {"ReadSerialNumber", {1, 0, 0}},
    {"ReadDriveCounter", {1, 0, 0xF780}},
    {"ReadDriveCounter", {0, 0, 0xF79B}},
    {"CaptureDrive", {3, 0, 0}},
    {"CaptureDrive", {5, 0, 0}},
};

void WriteRoutineAnswers() {
  const std::span<const DriveRoutine> routines = DriveRoutines();
  for (size_t index = 0; index < routines.size(); ++index) {
    const DriveRoutine& routine = routines[index];
    std::vector<RoutineParameters> sets = {RoutineParameters{}};
    // The names must match exactly, or the sets are passed over without a message. Equal keys keep
    // the order of the list, so ReadData-1 reads 32768 bytes, and ReadData-2 and ReadData-3 read
    // 512.
    const auto [first, last] = kParameters.equal_range(routine.Name);
    for (auto it = first; it != last; ++it)
      sets.push_back(it->second);
    for (size_t set = 0; set < sets.size(); ++set) {
      // These two are declared before the request path because its devices refer to them until
      // they are destroyed. Each set gets a new machine, so no tape position or pending sense
      // reaches the next seed.
      Bytes answers;
      bool recording = false;
      const sim::DeviceFactory factory = [&](const sim::DeviceConfig& config,
                                             platform::Clock& clock) {
        return std::make_unique<RecordingDevice>(sim::MakeDevice(config, clock), answers,
                                                 recording);
      };
      RequestPath path(FuzzMachine(), factory);
      ProgramSide program(path);
      program.Reset();
      (void)program.commands.TestUnitReady();  // the power-on unit attention
      // Switched on after the reset and the first command, so the stream starts with the answer to
      // the routine's own first command.
      recording = true;
      routine.Run(program, sets[set]);
      const RoutineParameters& p = sets[set];
      // Five bytes go before the answers: the routine's position in the table, its two byte
      // parameters and the word, high byte first. ReadDriveCounter's first extra set gives 01 00
      // F7 80 after the position. A new order of the routine table changes what older seeds run.
      Bytes seed = {static_cast<uint8_t>(index), p.First, p.Second,
                    static_cast<uint8_t>(p.Word >> 8), static_cast<uint8_t>(p.Word)};
      Append(seed, answers);
      Write("drive_answers",
            std::string(routine.Name) + (set == 0 ? "" : "-" + std::to_string(set)), seed, 65536);
    }
  }
}

// ---- The drive profile table ----

void WriteProfiles(const std::string& tablePath) {
  std::ifstream source(tablePath, std::ios::binary);
  std::stringstream text;
  text << source.rdbuf();
  std::vector<veltr::DriveRecord> records;
  std::string error;
  // A file that did not open stops here without being compiled; a compile error takes the same way
  // out.
  if (!source || !profgen::CompileProfiles(text.str(), tablePath, &records, &error)) {
    std::fprintf(stderr, "%s: %s\n", tablePath.c_str(), error.c_str());
    std::exit(1);
  }
  // The records are taken as they lie in memory, so the seed has this build's field layout and
  // byte order.
  const auto* first = reinterpret_cast<const uint8_t*>(records.data());
  // The second seed below takes one record and 100 bytes more, so the table must hold at least
  // that much.
  const Bytes table(first, first + records.size() * sizeof(veltr::DriveRecord));
  Write("drive_profiles", "veltr.dat", table, 16384);
  // One record and the start of the next.
  Write("drive_profiles", "one-and-a-part.dat",
        Bytes(table.begin(), table.begin() + sizeof(veltr::DriveRecord) + 100), 16384);
}

// ---- Tape log files ----

// The drive log retrieval after a capture of the emulated drive: with the
// sections its record asks for, and with every section and the extended
// logs.
void WriteTapeLogs() {
  for (const bool extended : {false, true}) {
    // Made anew for both passes, so the sections switched on for the extended log and the tape's
    // position do not carry over.
    RequestPath path(FuzzMachine());
    ProgramSide program(path);
    program.Reset();
    (void)program.commands.TestUnitReady();  // the power-on unit attention
    // The capture below is given the page but no address, so the drive has to be in the tree and
    // selected before it starts.
    program.page.Tree.AddAdapterEntry(veltr::DriveAddress{0, 7, 0}, "adapter", true);
    program.page.Tree.SelectEntry(
        program.page.Tree.AddDeviceEntry(kAnsweringDrive, "drive", 1, true));
    // Declared outside the function so the contents outlast the scratch folder; the log is read
    // inside it, where its relative name leads to the file.
    Bytes file;
    InScratchFolder([&] {
      veltr::DriveCapture capture(program.services, program.page);
      (void)capture.CaptureDrive();
      // The extended file with every section the record can ask for.
      if (extended) {
        // Done after the capture, so that nothing the capture puts into the drive's record can
        // undo it.
        std::fill(std::begin(program.drive.LogSections), std::end(program.drive.LogSections),
                  uint8_t{1});
      }
      const veltr::DriveLogOutcome outcome =
          veltr::RetrieveDriveLog({program.commands, program.transport, program.drive},
                                  veltr::kTestLogFileName, "tapelog.bin", extended);
      if (outcome.Result != veltr::DriveLogResult::kWritten) {
        std::fprintf(stderr, "the drive log retrieval failed (%d)\n",
                     static_cast<int>(outcome.Result));
        std::exit(1);
      }
      std::ifstream in("tapelog.bin", std::ios::binary);
      file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    });
    // Written after the scratch folder is left, since the corpus path may be relative to the
    // starting folder.
    Write("tape_log", extended ? "drive-log-extended" : "drive-log", file, 65536);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s CORPUS_FOLDER PROFILE_TABLE\n", argv[0]);
    // 2 stands for wrong arguments; a writer that fails ends the program with 1.
    return 2;
  }
  g_corpus = argv[1];
  // The writers fill different folders and read nothing from each other, so their order is free.
  // One that fails leaves the files of those before it in place.
  WriteDeviceAnswers();
  WriteEmulatorCommands();
  WriteRequestBlocks();
  WriteRoutineAnswers();
  WriteProfiles(argv[2]);
  WriteTapeLogs();
  std::printf("%d seed files written under %s\n", g_written, argv[1]);
  return 0;
}
