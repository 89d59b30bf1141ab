#include "app/drives/raw_access.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "app/scsi/sense_text.h"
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

// "REWIND (01h)": the command's standard name and its operation code.
std::string RefusedCommandName(uint8_t opcode) {
  char code[8];
  std::snprintf(code, sizeof(code), "%02Xh", opcode);
  return CommandName(opcode) + " (" + code + ")";
}

std::string ReplaceAll(std::string text, std::string_view mark, const std::string& value) {
  // The search goes on behind the inserted value, so a value that itself contains the mark cannot
  // cause an endless loop.
  for (size_t at = text.find(mark); at != std::string::npos;
       at = text.find(mark, at + value.size())) {
    text.replace(at, mark.size(), value);
  }
  return text;
}

}  // namespace

bool UsesLinuxPorts(const char* portsVariable) {
  // getenv gives null for an unset variable, and a string_view must not be built from null.
  const std::string_view value = portsVariable != nullptr ? portsVariable : "";
  return value.empty() || value == qorscsi::kLinuxPortsName;
}

bool UsesLinuxPorts() {
  return UsesLinuxPorts(std::getenv(qorscsi::kPortsVariable));
}

std::string ShellWord(const std::string& text) {
  // An empty text has to be quoted, or it would vanish as a word.
  if (!text.empty() && text.find_first_not_of(kShellSafe) == std::string::npos) return text;
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      // Nothing can be escaped within single quotes, so the quote is closed, an escaped one added
      // and a new one opened: it's becomes 'it'\''s'.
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
  // The capability matters only on the Linux ports; with other ports it is not even asked for.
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
                                      RefusedCommandName(refusal.Opcode));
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
