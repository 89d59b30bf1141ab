#include "app/cli/command_line.h"

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include "app/cli/cli_session.h"
#include "app/cli/drive_runs.h"
#include "app/cli/terminal_test_run.h"
#include "app/cli/terminal_words.h"
#include "app/drives/identity_view.h"
#include "app/drives/system_names.h"
#include "app/firmware/firmware_download.h"
#include "app/firmware/firmware_files.h"
#include "app/scsi/drive_hold.h"
#include "app/support/drive_log.h"
#include "app/support/log_page_decoder.h"
#include "app/support/tape_log_report.h"
#include "platform/own_file.h"
#include "platform/terminal_text.h"
#include "resources/resource_ids.h"

namespace veltr {
namespace {

using namespace res;

constexpr char kProgramName[] = "veltr-cli";
constexpr int kDownloadTitle = IDS_DNLD_START;  // "Download", without its accelerator
constexpr char kDownloadFinishing[] =
    "\nveltr-cli: the firmware download is finishing: no signal stops it until the last piece "
    "is sent and the drive is ready again\n";

// The lines of the test log file; none when it cannot be read.
std::vector<std::string> ReadLogLines(const std::string& path) {
  std::vector<std::string> lines;
  // An empty path means there is no log to read. A file that cannot be opened also ends with an
  // empty list, since the first getline fails.
  if (path.empty()) return lines;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);)
    lines.push_back(line);
  return lines;
}

// One run of the command line: it builds the command's report value as it
// works, and Finish renders it.
class Command {
 public:
  Command(const CliOptions& options, std::span<const std::string> arguments, Console& console,
          CliPlatform& platform, const StringSource& strings)
      : options_(options),
        arguments_(arguments.begin(), arguments.end()),
        console_(console),
        platform_(platform),
        strings_(strings),
        prompts_(console, options.Yes      ? PromptMode::kAnswerYes
                          : console.CanAsk ? PromptMode::kAsk
                                           : PromptMode::kNoTerminal) {
    // What the procedures tell the user, and why a question ended the run,
    // are messages of the report too.
    prompts_.OnMessage = [this](const std::string& text) { Keep(text); };
    // Overwriting a tape and downloading firmware each need their own word.
    prompts_.RequireWord(Text(IDS_PROMPT_BEFORE_WRITE), "--overwrite-tape", options.OverwriteTape);
    const std::string confirm = Text(IDS_DNLD_CONFIRM);
    prompts_.RequireWord(confirm.substr(0, confirm.find('%')), "--download", options.Download);
    report_.Command = CommandName();
    report_.ProgramVersion = platform.Version();
    report_.Started = IsoTime(std::time(nullptr));
  }

  ~Command() {
    if (transport_ != nullptr) transport_->Watch = nullptr;
  }
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  int Run();

 private:
  std::string CommandName() const;
  std::string Text(int id) const { return strings_.String(id); }
  // Says |text| on the error stream and in the report.
  void Say(const std::string& text) {
    std::fprintf(console_.Err, "%s: %s\n", kProgramName, platform::TerminalText(text).c_str());
    std::fflush(console_.Err);
    Keep(text);
  }
  // Keeps |text| among the report's messages, after what the library said
  // before it.
  void Keep(const std::string& text) {
    KeepLibraryMessages();
    report_.Messages.push_back(text);
  }
  // The library's own words on the error stream (a refused load, an iSCSI
  // target's network errors) are messages of the report too.
  void KeepLibraryMessages() {
    for (std::string& line : platform_.LibraryMessages())
      report_.Messages.push_back(std::move(line));
  }
  // Prints |text| as the run goes, on the error stream (unless --json): the
  // output holds only the report.
  void Print(const std::string& text) {
    if (options_.Json) return;
    std::fprintf(console_.Err, "%s", platform::TerminalText(text).c_str());
    std::fflush(console_.Err);
  }
  // Ends the run with |exitCode| and |result|: renders the report, as text
  // unless --json, as JSON with --json or to --report-fd; the exit code.
  int Finish(int exitCode, const std::string& result);
  int ChooseDrive();

  int RunScan();
  int RunIdentify();
  // health: every supported drive, or those --drive names, in this process
  // (it only reads).
  int RunHealth();
  int RunTest();
  // The test "test" names; null when there is none of that name.
  [[nodiscard]] const CliTest* ChosenTest() const;
  int RunFirmware();
  int RunSupportLog();
  // Several drives side by side, one run each.
  int RunDrives();
  // The addresses of the drives given by their system names, in their
  // places among the others; kExitPassed, or the end of a run for a name no
  // device of the system has.
  int NameSystemDrives();
  // Asks before work whose commands the system may refuse (see raw_access.h).
  bool AccessAgreed();
  [[nodiscard]] ProgressStyle Style() const {
    if (options_.ProgressLines && !options_.Json) return ProgressStyle::kLines;
    return console_.Progress(options_.Json);
  }

  // Its drives given by their system names take their addresses once the
  // library has told which devices they are (NameSystemDrives).
  CliOptions options_;
  const std::vector<std::string> arguments_;
  Console& console_;
  CliPlatform& platform_;
  const StringSource& strings_;
  TerminalPrompts prompts_;
  std::unique_ptr<CliSession> session_;
  const ScanSummary* scan_ = nullptr;
  CommandReport report_;
  // The commands in flight, for a signal's notice.
  SignalCommandWatch watch_;
  ScsiTransport* transport_ = nullptr;
};

std::string Command::CommandName() const {
  switch (options_.Command) {
    case CliCommand::kScan:
      return "scan";
    case CliCommand::kIdentify:
      return "identify";
    case CliCommand::kHealth:
      return "health";
    case CliCommand::kTest:
      return "test " + options_.TestName;
    case CliCommand::kFirmware:
      return "firmware";
    case CliCommand::kSupportLog:
      return "support-log";
  }
  return {};
}

int Command::Finish(int exitCode, const std::string& result) {
  KeepLibraryMessages();
  report_.Result = result;
  report_.ExitCode = exitCode;
  if (session_ != nullptr) {
    // A file of the session that could not be written whole fails the run:
    // nothing is taken for saved that was not (the user was told of each).
    const TestLog& log = session_->Log;
    report_.FilesNotWritten.insert(report_.FilesNotWritten.begin(), log.FileFailures().begin(),
                                   log.FileFailures().end());
    if (!report_.FilesNotWritten.empty() && report_.ExitCode == kExitPassed) {
      report_.ExitCode = kExitFailed;
      report_.Result = "files not written";
    }
    report_.Sense = log.SenseEntries();
    if (report_.Drive) {
      report_.TestLogFile = log.InMemory() ? std::string() : log.LogPath();
      report_.TestLog = log.InMemory() ? log.MemoryLines() : ReadLogLines(log.LogPath());
    }
  }
  report_.Finished = IsoTime(std::time(nullptr));
  if (!options_.Json) {
    std::fprintf(console_.Out, "%s", platform::TerminalText(ReportText(report_, strings_)).c_str());
    std::fflush(console_.Out);
  }
  if (report_.Troubleshooting && !options_.Json) {
    std::fprintf(console_.Err, "%s", TroubleshootingText(strings_).c_str());
    std::fflush(console_.Err);
  }
  if (options_.Json || options_.ReportFd >= 0) {
    const std::string json = JsonText(ReportJson(report_, strings_)) + "\n";
    if (options_.ReportFd >= 0) {
      (void)platform::WriteWhole(options_.ReportFd, json);
    } else {
      std::fputs(json.c_str(), console_.Out);
      std::fflush(console_.Out);
    }
  }
  return report_.ExitCode;
}

int Command::Run() {
  if (options_.Command == CliCommand::kTest) {
    const CliTest* test = ChosenTest();
    if (test == nullptr || test->Make == nullptr) {
      Say("the " + (test != nullptr ? Text(test->TitleId) : options_.TestName) +
          " is not in this build of veltr-cli");
      return Finish(kExitUsage, "not available");
    }
  }
  if (options_.DrivesToName()) {
    if (const int named = NameSystemDrives(); named != kExitPassed) return named;
  }
  if (options_.SeveralDrives() && options_.Command != CliCommand::kScan &&
      options_.Command != CliCommand::kHealth) {
    return RunDrives();
  }
  ScsiTransport* transport = platform_.BindTransport(options_, prompts_);
  if (transport == nullptr) {
    Say("the SCSI pass-through library libqorscsi.so could not be used");
    return Finish(kExitNoDrive, "no access");
  }
  transport_ = transport;
  transport->Watch = &watch_;
  // A command that only reads writes no file: its test log stays in memory.
  const bool onlyReads = options_.Command == CliCommand::kScan ||
                         options_.Command == CliCommand::kIdentify ||
                         options_.Command == CliCommand::kHealth;
  OutputFolderChoice where;
  if (!options_.LogFolder.empty()) {
    where.Folder = options_.LogFolder;
  } else if (!onlyReads) {
    where = ChooseOutputFolder(platform_.FolderFacts());
  }
  const ProfileFileChoice profiles = platform_.ProfileFile();
  session_ = std::make_unique<CliSession>(
      CliServices{*transport, platform_.Clock(), strings_, prompts_, platform_.Host(),
                  profiles.Path, profiles.PassedOver, profiles.Reason, platform_.Version(),
                  platform_.RawAccess(), where.Folder, where.PassedOver,
                  // A support log keeps the test log of the drive it is saved for.
                  options_.Command == CliCommand::kSupportLog});
  scan_ = &session_->Scan();
  if (!session_->ProfilesRead())
    Say("the drive profile table " + profiles.Path + " could not be read");
  if (options_.Command == CliCommand::kScan) return RunScan();
  if (options_.Command == CliCommand::kHealth) return RunHealth();
  if (const int chosen = ChooseDrive(); chosen != kExitPassed) return chosen;
  // A test or a download holds its drive for the whole run.
  std::optional<DriveHold> hold;
  if (options_.Command == CliCommand::kTest || options_.Command == CliCommand::kFirmware) {
    hold.emplace(*transport, session_->CurrentDrive);
    if (!hold->MayRun()) {
      Say(hold->RefusalText());
      return Finish(kExitNoDrive, "in use");
    }
  }
  switch (options_.Command) {
    case CliCommand::kScan:
    case CliCommand::kHealth:
      break;
    case CliCommand::kIdentify:
      return RunIdentify();
    case CliCommand::kTest:
      return RunTest();
    case CliCommand::kFirmware:
      return RunFirmware();
    case CliCommand::kSupportLog:
      return RunSupportLog();
  }
  return Finish(kExitUsage, "error");
}

// ---- The drive ----

int Command::ChooseDrive() {
  std::string candidates;
  for (const DriveAddress& address : session_->SupportedDrives())
    candidates += (candidates.empty() ? "" : ", ") + AddressText(address);
  const std::string known =
      candidates.empty() ? "no supported drive was found" : "supported drives: " + candidates;
  const std::optional<DriveAddress> drive = options_.OneDrive();
  const std::string asked = drive ? AddressText(*drive) : std::string();
  switch (session_->ChooseDrive(drive)) {
    case DriveChoice::kChosen:
      report_.Drive = session_->CurrentDrive;
      return kExitPassed;
    case DriveChoice::kNoneFound:
      Say(Text(IDS_NO_SUPPORTED_DRIVE));
      report_.Troubleshooting = true;
      return Finish(kExitNoDrive, "no drive");
    case DriveChoice::kSeveral:
      Say("more than one supported drive was found; choose one with --drive, or --drive all (" +
          known + ")");
      return Finish(kExitUsage, "error");
    case DriveChoice::kNotFound:
      Say("no device answers at " + asked + " (" + known + ")");
      return Finish(kExitNoDrive, "no drive");
    case DriveChoice::kNotSupported: {
      const std::map<uint32_t, std::string>& reasons = session_->Page.NotSupportedWhy;
      const auto why = drive ? reasons.find(DeviceKey(*drive)) : reasons.end();
      Say("the device at " + asked + " is not a supported drive" +
          (why != reasons.end() ? ": " + why->second : std::string()) + " (" + known + ")");
      return Finish(kExitNoDrive, "no drive");
    }
    case DriveChoice::kUnreachable:
      Say("the drive at " + (asked.empty() ? candidates : asked) + " cannot be reached");
      return Finish(kExitNoDrive, "no access");
    case DriveChoice::kHeld:
      return Finish(kExitNoDrive, "in use");
  }
  return Finish(kExitNoDrive, "no drive");
}

bool Command::AccessAgreed() {
  RawAccessAdvice advice(prompts_, strings_, platform_.RawAccess());
  if (advice.ConfirmBeforeStart(session_->Services().Transport, AddressOf(session_->CurrentDrive)))
    return true;
  Say("the system does not let this process send every command the drive needs");
  return false;
}

// ---- scan ----

int Command::RunScan() {
  const ScanSummary& scan = *scan_;
  report_.Body = ScanReport{scan.FoundAdapters, scan.FoundDevices, scan.RefusedProbes};
  // A scan that ran did its work, whatever it found: that no supported drive
  // is among the devices is the report's to say. Only a scan the system did
  // not let probe anything found nothing to go by.
  if (scan.SupportedDrives == 0) {
    Say(Text(IDS_NO_SUPPORTED_DRIVE));
    if (scan.FoundDevices.empty() && scan.RefusedProbes > 0) {
      return Finish(kExitNoDrive, "no access");
    }
  }
  return Finish(kExitPassed, "done");
}

// ---- identify ----

int Command::RunIdentify() {
  CliSession& session = *session_;
  IdentifyReport identify;
  identify.Drive = session.CurrentDrive;
  identify.Texts = ReadIdentityTexts(identify.Drive);
  identify.Usage = ComputeUsageView(identify.Drive, [this](int id) { return strings_.String(id); });
  // The TapeAlert flags, read now.
  uint32_t size = 0;
  if (session.Commands.ReadTapeAlertLog(size) == kRoutinePassed) {
    const std::vector<uint8_t>& buffer = session.Services().Transport.TransferBuffer;
    const DecodedLogPage page = DecodeLogPage(
        std::span<const uint8_t>(buffer).first(std::min<size_t>(size, buffer.size())));
    if (page.HeaderComplete && page.PageCode == kTapeAlertPageCode) {
      ReportJsonValue alert = TapeAlertFlagsReport(page);
      alert.erase("not_in_file");
      identify.TapeAlert = std::move(alert);
    }
  }
  report_.Body = std::move(identify);
  return Finish(kExitPassed, "done");
}

// ---- health ----

int Command::RunHealth() {
  // The drives: those --drive names, each a supported drive of the scan;
  // else every supported drive.
  std::vector<DriveAddress> drives = session_->SupportedDrives();
  bool missing = false;
  if (!options_.Drives.empty()) {
    std::vector<DriveAddress> asked;
    for (const DriveAddress& address : options_.Drives) {
      if (std::find(drives.begin(), drives.end(), address) != drives.end()) {
        asked.push_back(address);
      } else {
        Say("there is no supported drive at " + AddressText(address));
        missing = true;
      }
    }
    drives = std::move(asked);
  }
  HealthReport health;
  for (const DriveAddress& address : drives) {
    HealthReading reading = ReadDriveHealth(*transport_, platform_.Clock(), address);
    if (reading.Verdict == HealthVerdict::kInUse)
      Say(DriveHeldText(address.Port, address.Target, address.Lun, reading.HeldBy));
    for (const HealthProblem& problem : reading.Problems)
      Say(AddressText(address) + ": " + problem.Command + ": " + problem.Outcome);
    health.Verdict = WorseVerdict(health.Verdict, reading.Verdict);
    health.Drives.push_back(std::move(reading));
  }
  for (const std::string& path : options_.LastTests) {
    std::ifstream file(path);
    const ReportJsonValue report = ReportJsonValue::parse(file, nullptr, false);
    const std::vector<LastTestResult> tests = LastTestsOf(report);
    if (!file.is_open() || report.is_discarded() || tests.empty()) {
      Say("the test report " + path + " was not used: " +
          (!file.is_open()         ? std::string(std::strerror(errno))
           : report.is_discarded() ? std::string("it is no JSON")
                                   : std::string("it is no veltr-cli report of a test")));
      continue;
    }
    health.LastTests.insert(health.LastTests.end(), tests.begin(), tests.end());
  }
  // The file says how many drives there are, also when there is none.
  if (!options_.PrometheusFile.empty()) {
    health.PrometheusFile = options_.PrometheusFile;
    const FileWriteOutcome written = WriteFileAtomically(
        options_.PrometheusFile,
        PrometheusText(health.Drives, health.LastTests, static_cast<int64_t>(std::time(nullptr))));
    health.PrometheusWritten = written.Written;
    if (!written.Written) {
      Say("the Prometheus file " + options_.PrometheusFile +
          " could not be written: " + written.Reason);
      report_.FilesNotWritten.push_back({0, options_.PrometheusFile, written.Reason});
    }
  }
  const HealthVerdict verdict = health.Verdict;
  report_.Body = std::move(health);
  if (drives.empty()) {
    if (!missing) Say(Text(IDS_NO_SUPPORTED_DRIVE));
    return Finish(kExitNoDrive, "no drive");
  }
  switch (verdict) {
    case HealthVerdict::kHealthy:
      return Finish(missing ? kExitNoDrive : kExitPassed, missing ? "no drive" : "healthy");
    case HealthVerdict::kWarning:
      return Finish(kExitWarning, "warning");
    case HealthVerdict::kCritical:
      return Finish(kExitCritical, "critical");
    case HealthVerdict::kUnknown:
      return Finish(kExitFailed, "unknown");
    case HealthVerdict::kInUse:
      return Finish(kExitInUse, "in use");
  }
  return Finish(kExitFailed, "unknown");
}

// ---- test ----

const CliTest* Command::ChosenTest() const {
  const std::span<const CliTest> tests = platform_.Tests();
  const auto test = std::find_if(tests.begin(), tests.end(),
                                 [this](const CliTest& t) { return t.Name == options_.TestName; });
  return test == tests.end() ? nullptr : &*test;
}

int Command::RunTest() {
  const CliTest* test = ChosenTest();
  if (test == nullptr || test->Make == nullptr) return Finish(kExitUsage, "error");
  if (!AccessAgreed()) return Finish(kExitNoDrive, "no access");
  StopSignal signal(kExitCancelled, fileno(console_.Err));
  prompts_.SetStopSignal(&signal);
  Print(Text(test->TitleId) + "\n");
  TerminalTestRun run(*test, *session_, console_, prompts_, &signal, Style(), !options_.Json);
  TestReport tested;
  tested.Run = run.Run();
  prompts_.SetStopSignal(nullptr);

  // A question nobody could answer ends the run as needing an operator,
  // unless the run failed for it (a drive that needs cleaning and no
  // cleaning cartridge).
  int exitCode = kExitFailed;
  tested.Verdict = "failed";
  const int32_t result = tested.Run.ResultCode;
  if (result == kTestNeedsOperator ||
      (tested.Run.EndedAtQuestion && result != kTestFailed && result != kTestPassed)) {
    exitCode = kExitCancelled;
    tested.Verdict = "needs an operator";
  } else if (result == kTestAborted) {
    exitCode = kExitCancelled;
    tested.Verdict = "aborted";
  } else if (result == kTestPassed) {
    exitCode = kExitPassed;
    tested.Verdict = "passed";
  }
  tested.Name = std::string(test->Name);
  tested.Title = Text(test->TitleId);
  tested.VerdictRow = test->VerdictRow;
  tested.LogPath = session_->Log.LogPath();
  tested.LogComplete = session_->Log.Complete();
  report_.Troubleshooting = tested.Run.Troubleshooting;
  const std::string verdict = tested.Verdict;
  report_.Body = std::move(tested);
  return Finish(exitCode, verdict);
}

// ---- firmware ----

// The download page on a terminal: its status rows printed as they change,
// its progress bar drawn by the meter.
class TerminalDownload final : public DownloadDisplay, public MessagePump, public ProgressSink {
 public:
  TerminalDownload(Console& console, ProgressMeter& meter, const ScsiTransport& transport,
                   bool print)
      : console_(console), meter_(meter), transport_(transport), print_(print) {}

  void ClearStatus() override { rows_.clear(); }
  void SetStatusRow(int row, const std::string& text) override {
    if (row < 1) return;
    if (rows_.size() < static_cast<size_t>(row)) rows_.resize(static_cast<size_t>(row));
    if (rows_[static_cast<size_t>(row) - 1] == text) return;
    rows_[static_cast<size_t>(row) - 1] = text;
    if (!print_) return;
    meter_.Clear();
    std::fprintf(console_.Err, "%s\n", platform::TerminalText(text).c_str());
    std::fflush(console_.Err);
  }
  void SetBusy(bool) override {}
  void ShowFields() override {}
  void Redraw() override {}
  void RefreshFrame() override {}

  // A stop asked for before the download is agreed to cancels it at its
  // question (CommitOnConfirm); after that every signal is held.
  void PumpMessages() override { Show(); }

  void SetRange(int lower, int upper) override {
    lower_ = lower;
    // Keeps the range from being reversed, since std::clamp in SetPos is undefined when the lower
    // bound is above the upper. SetRange(10, 5) becomes 10 to 10.
    upper_ = std::max(lower, upper);
  }
  void SetPos(int position) override {
    position_ = std::clamp(position, lower_, upper_);
    Show();
  }
  // Goes through SetPos, so a step at the upper end stays there.
  void StepIt() override { SetPos(position_ + 1); }

  const std::vector<std::string>& Rows() const { return rows_; }

 private:
  void Show() {
    // The meter starts with the first call and not with the object. The byte count of that moment
    // is the base: if the transport stood at 5000 and is now at 9000, 4000 are shown, so the bytes
    // moved for the scan and the capture are left out.
    if (!started_) {
      started_ = true;
      bytesStart_ = transport_.DataBytesMoved;
      meter_.Start("download", 0);
    }
    // A range of 0 to 120 at position 30 gives 0.25. An empty range uses 1 to avoid a division by
    // zero.
    const double span = upper_ > lower_ ? upper_ - lower_ : 1;
    meter_.Show((position_ - lower_) / span, transport_.DataBytesMoved - bytesStart_);
  }

  Console& console_;
  ProgressMeter& meter_;
  const ScsiTransport& transport_;
  bool print_;
  std::vector<std::string> rows_;
  int lower_ = 0;
  int upper_ = kDownloadProgressEnd;
  int position_ = 0;
  bool started_ = false;
  uint64_t bytesStart_ = 0;
};

// The download's prompts: the moment its question is answered OK, the
// download cannot be stopped any more, and every signal from then on is held
// (StopSignal::Hold) until it has ended. A stop asked for before that moment
// answers the question Cancel instead, also under --yes.
class CommitOnConfirm final : public UserPrompts {
 public:
  CommitOnConfirm(UserPrompts& prompts, StopSignal& signal) : prompts_(prompts), signal_(signal) {}

  int ShowMessage(const std::string& text, const std::string& caption, unsigned style) override {
    constexpr unsigned kButtons = 0x0F;
    const bool question = (style & kButtons) == MB_OKCANCEL;
    if (question && signal_.Take() != StopRequest::kNone) return IDCANCEL;
    const int answer = prompts_.ShowMessage(text, caption, style);
    if (!question || answer != IDOK) return answer;
    if (signal_.Take() != StopRequest::kNone) return IDCANCEL;
    signal_.Hold(kDownloadFinishing);
    return answer;
  }

 private:
  UserPrompts& prompts_;
  StopSignal& signal_;
};

int Command::RunFirmware() {
  if (!AccessAgreed()) return Finish(kExitNoDrive, "no access");
  CliSession& session = *session_;
  StopSignal signal(kExitCancelled, fileno(console_.Err));
  prompts_.SetStopSignal(&signal);
  CommitOnConfirm committing(prompts_, signal);
  ProgressMeter meter(console_.Err, Style(), platform_.Clock());
  prompts_.BeforeOutput = [&meter] { meter.Clear(); };
  TerminalDownload display(console_, meter, session.Services().Transport, !options_.Json);
  FirmwareDownload download({session.Services().Transport, session.Commands, session.CurrentDrive,
                             session.Run, platform_.Clock(), display, committing, strings_, display,
                             display});
  Print(Text(kDownloadTitle) + ": " + options_.ListPath + "\n");
  const DownloadOutcome outcome = download.DownloadFirmware(options_.ListPath);
  meter.Finish();
  prompts_.BeforeOutput = [] {};
  prompts_.SetStopSignal(nullptr);
  report_.Body = FirmwareReport{options_.ListPath, download.PiecesSent(), display.Rows()};
  switch (outcome) {
    case DownloadOutcome::kCompleted:
      return Finish(kExitPassed, "passed");
    case DownloadOutcome::kFailed:
      // A list file that cannot be read is the user's input, not the drive.
      if (download.PiecesSent() == 0 && !ReadFirmwareList(options_.ListPath).Opened)
        return Finish(kExitUsage, "error");
      return Finish(kExitFailed, "failed");
    case DownloadOutcome::kCancelled:
      return Finish(kExitCancelled, "cancelled");
  }
  return Finish(kExitFailed, "failed");
}
// ---- support-log ----

int Command::RunSupportLog() {
  CliSession& session = *session_;
  // Not into a folder others can write: there the user's data folder.
  const FileChoice place =
      ChooseFilePlace(options_.LogFile, platform_.FolderFacts().UserDataDirectory);
  if (!place.PassedOver.empty())
    Say(FillTextFields(Text(IDS_TAPELOG_ELSEWHERE), {place.PassedOver}));
  const DriveLogOutcome outcome =
      RetrieveDriveLog({session.Commands, session.Services().Transport, session.CurrentDrive},
                       session.Log.LogPath(), place.Path, options_.Extended);
  const std::string& reason = outcome.Reason;
  const std::string& file = place.Path;
  std::string text;
  int exitCode = kExitFailed;
  std::string result = "failed";
  switch (outcome.Result) {
    case DriveLogResult::kWritten:
      text = FillTextFields(Text(IDS_TAPELOG_SAVED), {file});
      exitCode = kExitPassed;
      result = "done";
      break;
    case DriveLogResult::kNotCreated:
      text = FillTextFields(Text(IDS_TAPELOG_NOT_CREATED), {file, reason});
      exitCode = kExitUsage;
      result = "error";
      break;
    case DriveLogResult::kNoTestLog:
      text = FillTextFields(Text(IDS_TAPELOG_NO_TEST_LOG), {session.Log.LogPath(), reason, file});
      break;
    case DriveLogResult::kWriteFailed:
      text = FillTextFields(Text(IDS_TAPELOG_WRITE_FAILED), {file, reason});
      break;
    case DriveLogResult::kDriveGaveNothing:
      text = FillTextFields(Text(IDS_TAPELOG_DRIVE_GAVE_NOTHING), {file});
      break;
    case DriveLogResult::kOwnFile:
      text = FillTextFields(Text(IDS_TAPELOG_OWN_FILE), {file});
      exitCode = kExitUsage;
      result = "error";
      break;
  }
  report_.Body =
      SupportLogReport{file, options_.Extended, outcome.Bytes, text, exitCode == kExitPassed};
  if (exitCode != kExitPassed) Say(text);
  return Finish(exitCode, result);
}

// ---- drives by their system names ----

int Command::NameSystemDrives() {
  ScsiTransport* transport = platform_.BindTransport(options_, prompts_);
  if (transport == nullptr) {
    Say("the SCSI pass-through library libqorscsi.so could not be used");
    return Finish(kExitNoDrive, "no access");
  }
  std::vector<DriveAddress>& drives = options_.Drives;
  size_t added = 0;
  for (const CliOptions::SystemDrive& named : options_.SystemDrives) {
    const std::optional<DriveAddress> address = FindDriveBySystemName(*transport, named.Name);
    if (!address) {
      platform_.ReleaseTransport();
      Say("no device of this computer is " + named.Name);
      return Finish(kExitNoDrive, "no drive");
    }
    if (std::find(drives.begin(), drives.end(), *address) != drives.end()) continue;
    drives.insert(drives.begin() + static_cast<std::ptrdiff_t>(named.Place + added), *address);
    ++added;
  }
  options_.SystemDrives.clear();
  // The run binds the library afresh.
  platform_.ReleaseTransport();
  return kExitPassed;
}

// ---- several drives ----

int Command::RunDrives() {
  const std::string program = platform_.ProgramPath();
  if (program.empty()) {
    Say("this build of veltr-cli cannot run several drives side by side");
    return Finish(kExitUsage, "not available");
  }
  std::vector<DriveAddress> drives = options_.Drives;
  if (options_.AllDrives) {
    ScsiTransport* transport = platform_.BindTransport(options_, prompts_);
    if (transport == nullptr) {
      Say("the SCSI pass-through library libqorscsi.so could not be used");
      return Finish(kExitNoDrive, "no access");
    }
    const ProfileFileChoice profiles = platform_.ProfileFile();
    {
      // The scan alone, with nothing written: each drive's run scans again.
      CliSession scan(CliServices{*transport, platform_.Clock(), strings_, prompts_,
                                  platform_.Host(), profiles.Path, profiles.PassedOver,
                                  profiles.Reason, platform_.Version(), platform_.RawAccess(),
                                  std::string(), std::string()});
      (void)scan.Scan();
      drives = scan.SupportedDrives();
    }
    // The runs open the drives themselves: this process lets them go.
    platform_.ReleaseTransport();
    if (drives.empty()) {
      Say(Text(IDS_NO_SUPPORTED_DRIVE));
      report_.Troubleshooting = true;
      return Finish(kExitNoDrive, "no drive");
    }
  }
  // Each drive's test log and config.bin go into a folder of its own.
  DriveRunSetup setup{program,
                      WithoutDrives(arguments_),
                      {},
                      console_.Progress(options_.Json) != ProgressStyle::kNone};
  if (options_.Command != CliCommand::kIdentify) {
    const OutputFolderChoice where = ChooseOutputFolder(platform_.FolderFacts());
    if (!where.PassedOver.empty()) {
      Say("the test logs go to " + where.Folder + ", not into " + where.PassedOver +
          ", which is not the user's own");
    }
    setup.LogFolder = where.Folder;
  }
  std::vector<std::string> problems;
  StopSignal signal(kExitCancelled, fileno(console_.Err));
  DrivesReport runs = veltr::RunDrives(setup, drives, console_, &signal, &problems);
  for (const std::string& problem : problems)
    Say(problem);
  const int exitCode = WorstExitCode(runs);
  std::string result = "error";
  for (const DriveRunReport& run : runs.Runs) {
    if (run.ExitCode != exitCode) continue;
    if (run.Report) result = run.Report->value("result", result);
    break;
  }
  report_.Body = std::move(runs);
  return Finish(exitCode, result);
}

}  // namespace

int RunCommandLine(std::span<const std::string> arguments, Console& console,
                   CliPlatform& platform) {
  // A closed output (veltr-cli ... | head) ends the printing, never the work.
  const PipeSignalIgnored closedOutputs;
  std::vector<std::string_view> names;
  for (const CliTest& test : platform.Tests())
    names.push_back(test.Name);
  std::ostringstream out, err;
  const ParsedCommandLine parsed = ParseCliOptions(arguments, names, platform.Version(), out, err);
  std::fputs(out.str().c_str(), console.Out);
  std::fputs(err.str().c_str(), console.Err);
  if (!parsed.Run) return parsed.ExitCode;
  const StringSource* windowStrings = platform.Strings();
  if (windowStrings == nullptr) {
    std::fprintf(console.Err,
                 "%s: the resource file RESDLL.rcc beside the program could not be read\n",
                 kProgramName);
    return kExitUsage;
  }
  // The window's texts in the terminal's words.
  const TerminalStrings strings(*windowStrings);
  Command command(parsed.Options, arguments, console, platform, strings);
  return command.Run();
}

}  // namespace veltr
