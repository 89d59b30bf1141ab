#include "app/drives/raw_access.h"

#include <cstdlib>
#include <optional>
#include <string_view>

#include "app/scsi/outcome_text.h"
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
constexpr char kProgramName[] = "veltr";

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

RawAccessFacts ProcessRawAccessFacts() {
  return RawAccessFacts{
      [] { return platform::HasEffectiveCapability(platform::kCapSysRawio); },
      [] { return UsesLinuxPorts(); },
      [] { return platform::ProgramPath(); },
  };
}

RawAccessAdvice::RawAccessAdvice(UserPrompts& prompts, const StringSource& strings,
                                 RawAccessFacts facts)
    : prompts_(prompts), strings_(strings), facts_(std::move(facts)) {}

bool RawAccessAdvice::FullAccess() const {
  return !facts_.OnLinuxPorts() || facts_.HasRawIo();
}

std::string RawAccessAdvice::AdviceText() const {
  std::string program = facts_.ProgramPath();
  if (program.empty()) program = kProgramName;
  return ReplaceAll(strings_.String(res::IDS_RAW_ACCESS_NEEDED), kProgramMark, ShellWord(program));
}

bool RawAccessAdvice::ConfirmBeforeStart() {
  if (FullAccess()) return true;
  const std::string text =
      AdviceText() + "\n\n" + strings_.String(res::IDS_RAW_ACCESS_START_ANYWAY);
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
