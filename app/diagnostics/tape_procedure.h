// What the read/write test and the read check test share. Each is a
// procedure of numbered states (TestState) run one after the other: a state
// goes on to the next one, jumps to another, or finishes the run. Both start
// the watchdog at Start and stop it when the run ends, guide the user with
// prompts to insert and remove cartridges, show the tape counter of each tape
// loaded, and are made of the same steps: the self test, loading a tape at a
// row of the step table, waiting for a cleaning cartridge and for its run to
// end, aborting at a row, and the finishing steps with the verdict.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "app/diagnostics/media_operations.h"
#include "app/diagnostics/procedure.h"
#include "app/diagnostics/watchdog.h"

namespace veltr {

// Result codes of the tape tests beyond passed, failed (a drive error) and
// aborted.
inline constexpr int32_t kTestRateExceeded = 2;
inline constexpr int32_t kTestNotEnoughData = 4;

// What sets one tape test apart from the other in the steps they share.
struct TapeTestTraits {
  int32_t RunningCode;      // TestInProgress while it runs
  const char* StartLine;    // logged at Start
  const char* AbortedLine;  // the verdict line of an aborted run (a Stop among them)
  const char* SelfTestFailedLine;
  const char* FailedLine;         // the verdict line of a failed run
  int FailedVerdictText;          // the verdict text of a failed run
  const char* CompleteLine;       // the last line of every run
  bool SelfTestAtStart;           // a self test before the procedure's own
  bool PumpAtStop;                // a pump between the Stop's confirmation and the flag
  const char* NotePrefix;         // "... test - ": what happened
  const char* WarningPrefix;      // "... test warning - ": what the user is asked to change
  const char* FailedPrefix;       // "... test failed - ": why the run failed
  const char* NeedsOperatorLine;  // the verdict line of a run nobody could answer
};

// Logged by both tests when the cleaning cartridge has run (stored logs are
// read for this one line).
inline constexpr char kCleaningCompletedLine[] = "Read Write test - cleaning completed";

// How a state of a tape test ends: it goes on to the next state, or jumps to
// another.
struct TapeStateEnd {
  bool Jump = false;
  int32_t To = 0;
};

class TapeTest : public TestProcedure {
 public:
  // The state the run is in, or ended in.
  int32_t TestState = 0;
  // The tape counter of the last tape loaded ("%d", or string 371).
  std::string TapeCounterText;

  // The tape operations (for the block a read pass found different).
  [[nodiscard]] const MediaOperations& Media() const { return media_; }

 protected:
  TapeTest(TestServices& services, TestPageDisplay& display, std::span<const StepControls> steps,
           const TapeTestTraits& traits);

  using StateEnd = TapeStateEnd;
  static constexpr StateEnd kGoOn{};
  static constexpr StateEnd JumpTo(int32_t state) { return StateEnd{true, state}; }

  // Runs state |state|.
  virtual StateEnd RunState(int32_t state) = 0;
  // The verdict text of a run that passed and ended in TestState, and in
  // |line| the line it logs (or null); 0 when no read passes in that state.
  virtual int PassedVerdict(const char** line) const = 0;

  // Start: the Start steps, the run and the return to idle.
  void Start() override;
  // Running cleared, the abort line logged, AbortRequested set.
  void Stop() override;

  // ---- Steps of the states ----

  // State 0: the self test at row 0. When it fails the run is failed and
  // the tape state (1) runs once more before the run ends.
  StateEnd SelfTestState();
  // Waits for a data tape at |row| (whose label the caller has set): first
  // loading, then ready, prompting when none comes (OK tries |retryState|
  // again). A cleaning cartridge found instead is waited out (the drive
  // ejects it when it has run) before the tape is waited for again. Then
  // shows the tape counter.
  StateEnd LoadTapeAtRow(size_t row, int32_t retryState);
  // Waits for a cleaning cartridge for the cleaning row |row|; a data tape is
  // ejected and the user asked, as when none comes. OK runs
  // |cartridgeState| again; Cancel aborts at |row| when |cancelMarksRow|,
  // else ends the run aborted leaving the row as it is. When nobody can
  // answer that no cleaning cartridge came, the run fails: the drive needs
  // cleaning and there is no cleaning cartridge.
  StateEnd AwaitCleaningCartridge(size_t row, int32_t cartridgeState, bool cancelMarksRow);
  // Waits for the cleaning cartridge to finish at |row|; when it does not,
  // the user may retry from |cartridgeState|. A cartridge that did not clean
  // (used up, or one the drive cannot clean with) is no cleaning: the user
  // is asked for a new one, again from |cartridgeState|.
  StateEnd CleaningState(size_t row, int32_t cartridgeState);

  // ---- Helpers ----

  // The run ends after the current state.
  void Finish();
  // Finish, ResultCode 6, row |row| aborted and failed.
  void AbortAtRow(size_t row);
  // Row |row| failed with the state text "failed".
  void FailRow(size_t row);
  // Row |row| passed with the state text "passed".
  void PassRow(size_t row);
  // Ejects the tape.
  void Unload();
  void Refresh();
  void Pump();
  // An answer to a question: OK, Retry or Yes; Cancel or No; or nobody was
  // there to answer (the run then needs an operator).
  enum class Answer : uint8_t { kGoOn, kStop, kNobody };
  // Shows string |textId| in a message box with |buttons|; returns the
  // answer.
  Answer Ask(int textId, unsigned buttons);
  Answer AskText(const std::string& text, unsigned buttons);
  // Finish: nobody could answer the question at |row|.
  void NeedsOperatorAtRow(size_t row);
  // What an answer to a question at |row| does: OK or Retry runs |goOnState|;
  // Cancel aborts at |row| when |stopMarksRow|, else ends the run aborted
  // leaving the row as it is; nobody there ends it needing an operator.
  StateEnd AnsweredAtRow(Answer answer, size_t row, int32_t goOnState, bool stopMarksRow);
  // Logs the sense bytes of the command that ended the last wait or pass
  // (none unless it ended with CHECK CONDITION).
  void LogSense();
  // After a wait or pass that ended with DriveError: when its end says
  // nothing of the head or the tape -- the drive gave no answer (a lost
  // connection, a device gone, a time-out), failed in itself (HARDWARE
  // ERROR), was reset or had its tape changed (UNIT ATTENTION), gave the
  // command up (ABORTED COMMAND) or refused it (BUSY, RESERVATION
  // CONFLICT), or the error counters could not be read -- the run ends
  // failed at |row| with that cause named in the log (the step |what|, the
  // command and how it ended) and to the user, and true is returned; no
  // cleaning and no new tape can help there. False otherwise.
  bool EndedByTheDrive(size_t row, const std::string& what);
  // Logs how the last pass went: its step |what|, the bytes it moved of
  // those it planned and, once it ran through, its error rate and limit
  // (nothing for a pass that moved nothing).
  void LogPass(const std::string& what);
  // The category of the command that ended the last wait or pass.
  [[nodiscard]] OutcomeCategory EndedWith() const { return media_.EndedBy().Category; }

  WatchdogHandle watchdog_;
  MediaOperations media_;

 private:
  // The procedure: the states from TestState until the run finishes, then
  // the finishing steps.
  void RunTest();
  void FinishRun();
  // The verdict of the ended run in the last row, and its log line: a pass
  // only where a read passed.
  void ShowVerdict();
  // Reads the tape counter into TapeCounterText and shows it.
  void ShowTapeCounter();
  // Why the last DriveError says nothing of the head or the tape; empty
  // when it may.
  [[nodiscard]] std::string DriveEndCause() const;
  // Whether the cleaning cartridge that has just left did not clean: its
  // sense said so, or the drive's TapeAlert flags name an expired or invalid
  // cleaning cartridge; |why| then says which.
  bool CleaningSpent(std::string& why);

  const TapeTestTraits& traits_;
  bool continue_ = true;
  // Cleaning cartridges waited out while a data tape was awaited, since the
  // last tape was loaded.
  int cleanersWaitedOut_ = 0;
};

}  // namespace veltr
