// The message boxes of the procedures on a terminal. A notice (OK only) is
// printed and the run goes on. A question (OK/Cancel, Retry/Cancel, Yes/No)
// is printed with the same text as the window's box and then:
//  - asked on the terminal, when there is one;
//  - answered OK, Retry or Yes at once under --yes, for unattended runs; a
//    question that comes back more than kMaxUnattendedRepeats times (a tape
//    nobody can change) is not answered: nobody is there (kNobodyAnswered),
//    and the run ends needing an operator;
//  - without a terminal and without --yes, or when the input ends before an
//    answer, not answered either, with a message saying why.
// A question that destroys something (overwriting a tape, downloading
// firmware) needs a word of its own on the command line (RequireWord): with
// it the question is answered OK; without it, it is asked on a terminal (not
// under --yes), and otherwise not answered, ending the run with a message
// that names the word. So --yes alone never overwrites a tape or downloads
// firmware.
// The question that ended the run is kept (EndedAtQuestion); every later
// question of an ended run goes unanswered without a word.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/cli/console.h"
#include "app/cli/stop_signal.h"
#include "app/common/user_prompts.h"

namespace veltr {

enum class PromptMode {
  kAsk,         // a terminal answers
  kAnswerYes,   // --yes
  kNoTerminal,  // nobody answers
};

inline constexpr int kMaxUnattendedRepeats = 2;

class TerminalPrompts final : public UserPrompts {
 public:
  // Prompts on |console| in |mode|; a question being asked gives way to a
  // request of |signal| (when given), answering Cancel (No).
  TerminalPrompts(Console& console, PromptMode mode, const StopSignal* signal = nullptr);

  int ShowMessage(const std::string& text, const std::string& caption, unsigned style) override;

  // The next Yes/No question (the stop confirmation) is answered Yes without
  // asking: the stop was asked for where nobody can be asked.
  void ConfirmNextStop() { confirmNextStop_ = true; }
  // Whether a question nobody could answer has ended the run.
  [[nodiscard]] bool RunEnded() const { return runEnded_; }
  // The text of that question.
  [[nodiscard]] const std::string& EndedAtQuestion() const { return endedAt_; }
  // Questions answered so far, by any means.
  [[nodiscard]] int Questions() const { return questions_; }
  // Called before anything is written (the progress bar takes itself off
  // its line).
  std::function<void()> BeforeOutput = [] {};
  // Told each notice (a box with OK only) and why a run was ended, as they
  // are printed: what the report keeps among its messages.
  std::function<void(const std::string&)> OnMessage = [](const std::string&) {};

  void SetStopSignal(const StopSignal* signal) { signal_ = signal; }

  // Questions whose text begins with |start| need |option| ("--download"):
  // |given| says whether it is on the command line.
  void RequireWord(std::string start, std::string option, bool given);

 private:
  struct Word {
    std::string Start;
    std::string Option;
    bool Given = false;
  };
  enum class LineRead { kLine, kEnd, kInterrupted };
  // Reads one line of the answer; gives way to a stop request.
  LineRead ReadLine(std::string& line);
  // Prints |text| as a block of its own.
  void PrintText(const std::string& text);
  int Ask(const std::string& text, unsigned buttons, int positive, int negative);
  // Ends the run at the question |text|: says |why| and returns
  // kNobodyAnswered.
  int EndRun(const std::string& text, const std::string& why);

  Console& console_;
  PromptMode mode_;
  const StopSignal* signal_;
  std::string buffered_;  // input read past the last answer's line
  std::map<std::string, int> repeats_;
  std::vector<Word> words_;
  bool confirmNextStop_ = false;
  bool runEnded_ = false;
  std::string endedAt_;
  int questions_ = 0;
};

}  // namespace veltr
