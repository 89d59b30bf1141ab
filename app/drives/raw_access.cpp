#include "app/drives/raw_access.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "platform/capabilities.h"
#include "platform/dynamic_library.h"
#include "qorscsi/srb.h"
#include "resources/resource_ids.h"

namespace veltr {
namespace {

constexpr std::string_view kProgramMark = "{program}";
constexpr std::string_view kShellSafe =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+=:,@%";
constexpr std::string_view kCommandMark = "{command}";
constexpr std::string_view kNodeMark = "{node}";
constexpr char kSomeGenericNode[] = "/dev/sg*";
constexpr char kProgramName[] = "veltr";

// The commands the program sends that Linux may refuse, by operation code.
struct CommandNameEntry {
  uint8_t opcode;
  const char* name;
};
constexpr CommandNameEntry kCommandNames[] = {
    {0x00, "TEST UNIT READY"},
    {0x01, "REWIND"},
    {0x03, "REQUEST SENSE"},
    {0x08, "READ"},
    {0x0A, "WRITE"},
    {0x10, "WRITE FILEMARKS"},
    {0x11, "SPACE"},
    {0x12, "INQUIRY"},
    {0x15, "MODE SELECT"},
    {0x19, "ERASE"},
    {0x1A, "MODE SENSE"},
    {0x1B, "LOAD UNLOAD"},
    {0x1C, "RECEIVE DIAGNOSTIC RESULTS"},
    {0x1D, "SEND DIAGNOSTIC"},
    {0x1E, "PREVENT ALLOW MEDIUM REMOVAL"},
    {0x2B, "LOCATE"},
    {0x34, "READ POSITION"},
    {0x3B, "WRITE BUFFER"},
    {0x3C, "READ BUFFER"},
    {0x4C, "LOG SELECT"},
    {0x4D, "LOG SENSE"},
};

// "REWIND (01h)"; a command without a name here is "operation code XXh".
std::string CommandName(uint8_t opcode) {
  char code[8];
  std::snprintf(code, sizeof(code), "%02Xh", opcode);
  for (const CommandNameEntry& entry : kCommandNames) {
    if (entry.opcode == opcode) return std::string(entry.name) + " (" + code + ")";
  }
  return std::string("operation code ") + code;
}

std::string ReplaceAll(std::string text, std::string_view mark, const std::string& value) {
  for (size_t at = text.find(mark); at != std::string::npos;
       at = text.find(mark, at + value.size())) {
    text.replace(at, mark.size(), value);
  }
  return text;
}

}  // namespace

bool UsesLinuxPorts(const char* portsVariable) {
  const std::string_view value = portsVariable != nullptr ? portsVariable : "";
  return value.empty() || value == qorscsi::kLinuxPortsName;
}

bool UsesLinuxPorts() {
  return UsesLinuxPorts(std::getenv(qorscsi::kPortsVariable));
}

std::string ShellWord(const std::string& text) {
  if (!text.empty() && text.find_first_not_of(kShellSafe) == std::string::npos) return text;
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

DriveAccess QueryDriveAccess(ScsiTransport& transport, const DriveAddress& drive) {
  const SystemDeviceNames names = transport.QueryDeviceNames(drive.Port, drive.Target, drive.Lun);
  return DriveAccess{names.Generic, names.Writable,
                     transport.RefusalOn(drive.Port, drive.Target, drive.Lun)};
}

RawAccessFacts ProcessRawAccessFacts() {
  return RawAccessFacts{
      [] { return platform::HasEffectiveCapability(platform::kCapSysRawio); },
      [] { return UsesLinuxPorts(); },
      [] { return platform::ProgramPath(); },
      QueryDriveAccess,
  };
}

RawAccessAdvice::RawAccessAdvice(UserPrompts& prompts, const StringSource& strings,
                                 RawAccessFacts facts)
    : prompts_(prompts), strings_(strings), facts_(std::move(facts)) {}

bool RawAccessAdvice::FullAccess() const {
  return !facts_.OnLinuxPorts() || facts_.HasRawIo();
}

std::string RawAccessAdvice::ReadOnlyText(const std::string& node) const {
  std::string program = facts_.ProgramPath();
  if (program.empty()) program = kProgramName;
  const std::string text = ReplaceAll(strings_.String(res::IDS_RAW_ACCESS_NEEDED), kNodeMark,
                                      node.empty() ? kSomeGenericNode : node);
  return ReplaceAll(text, kProgramMark, ShellWord(program));
}

bool RawAccessAdvice::ConfirmBeforeStart(ScsiTransport& transport, const DriveAddress& drive) {
  if (FullAccess()) return true;
  const DriveAccess access = facts_.AccessOf(transport, drive);
  std::string text;
  if (access.Writable == false) {
    text = ReadOnlyText(access.Generic);
  } else if (access.Refused.has_value()) {
    text = RefusalText(*access.Refused);
  } else {
    return true;  // the system refused nothing and lets the node be written
  }
  text += "\n\n" + strings_.String(res::IDS_RAW_ACCESS_START_ANYWAY);
  return prompts_.ShowMessage(text, strings_.String(res::IDS_PROGRAM_TITLE),
                              MB_OKCANCEL | MB_ICONWARNING) == IDOK;
}

std::string RawAccessAdvice::RefusalText(const SystemRefusal& refusal) const {
  if (refusal.Node) return strings_.String(res::IDS_NO_DEVICE_ACCESS);
  std::string program = facts_.ProgramPath();
  if (program.empty()) program = kProgramName;
  const std::string text = ReplaceAll(strings_.String(res::IDS_COMMAND_REFUSED), kCommandMark,
                                      CommandName(refusal.Opcode));
  return ReplaceAll(text, kProgramMark, ShellWord(program));
}

bool RawAccessAdvice::ReportRefusal(ScsiTransport& transport) {
  const std::optional<SystemRefusal> refusal = transport.TakeRefusalFacts();
  if (!refusal || FullAccess()) return false;
  prompts_.ShowMessage(RefusalText(*refusal), strings_.String(res::IDS_PROGRAM_TITLE),
                       MB_OK | MB_ICONWARNING);
  return true;
}

}  // namespace veltr
