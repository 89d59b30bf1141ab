#include "app/cli/terminal_prompts.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>

#include "platform/terminal_text.h"
#include "platform/trim.h"

namespace veltr {
namespace {

constexpr unsigned kButtonMask = 0x000F;
constexpr int kPollMilliseconds = 100;
constexpr size_t kReadChunk = 256;
constexpr size_t kMaxAnswerLength = 4096;

// The two buttons of a question, as words and as answers.
struct Buttons {
  const char* Positive;
  const char* Negative;
  int PositiveAnswer;
  int NegativeAnswer;
};

// False for a button set not listed here; ShowMessage then returns kNoAnswer without printing
// anything.
bool ButtonsOf(unsigned buttons, Buttons& out) {
  switch (buttons) {
    case MB_OKCANCEL:
      out = {"ok", "cancel", IDOK, IDCANCEL};
      return true;
    case MB_RETRYCANCEL:
      out = {"retry", "cancel", IDRETRY, IDCANCEL};
      return true;
    case MB_YESNO:
      out = {"yes", "no", IDYES, IDNO};
      return true;
    default:
      return false;
  }
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Whether |answer| names the button |word|: the word or its first letter.
bool Names(const std::string& answer, const char* word) {
  // The two words of each pair start with different letters, so one letter is enough; an empty
  // line names neither and Ask prompts again.
  return answer == word || (answer.size() == 1 && answer[0] == word[0]);
}

}  // namespace

TerminalPrompts::TerminalPrompts(Console& console, PromptMode mode, const StopSignal* signal)
    : console_(console), mode_(mode), signal_(signal) {}

void TerminalPrompts::PrintText(const std::string& text) {
  BeforeOutput();
  std::fprintf(console_.Err, "\n%s\n", platform::TerminalText(text).c_str());
  std::fflush(console_.Err);
}

int TerminalPrompts::ShowMessage(const std::string& text, const std::string&, unsigned style) {
  const unsigned buttons = style & kButtonMask;
  if (buttons == MB_OK) {
    PrintText(text);
    OnMessage(text);
    return IDOK;
  }
  Buttons words{};
  if (!ButtonsOf(buttons, words)) return kNoAnswer;
  ++questions_;
  if (confirmNextStop_ && buttons == MB_YESNO) {
    confirmNextStop_ = false;
    PrintText(text);
    std::fprintf(console_.Err, "  -> %s\n", words.Positive);
    return words.PositiveAnswer;
  }
  if (runEnded_) return kNobodyAnswered;
  for (const Word& word : words_) {
    if (!text.starts_with(word.Start)) continue;
    if (word.Given) {
      PrintText(text);
      std::fprintf(console_.Err, "  -> %s (%s)\n", words.Positive, word.Option.c_str());
      return words.PositiveAnswer;
    }
    if (mode_ == PromptMode::kAsk) break;
    PrintText(text);
    return EndRun(text, "this question is answered only on a terminal or by " + word.Option +
                            " (not by --yes), so the run ends: it needs an operator or " +
                            word.Option);
  }
  switch (mode_) {
    case PromptMode::kAnswerYes: {
      PrintText(text);
      if (++repeats_[text] > kMaxUnattendedRepeats) {
        return EndRun(text, "this question came back " + std::to_string(kMaxUnattendedRepeats) +
                                " times without a change; the run ends: it needs an operator");
      }
      std::fprintf(console_.Err, "  -> %s (--yes)\n", words.Positive);
      return words.PositiveAnswer;
    }
    case PromptMode::kNoTerminal:
      PrintText(text);
      return EndRun(text,
                    "no terminal to answer this question, so the run ends: it needs an operator "
                    "(--yes answers OK, Retry and Yes to every question)");
    case PromptMode::kAsk:
      return Ask(text, buttons, words.PositiveAnswer, words.NegativeAnswer);
  }
  return words.NegativeAnswer;
}

void TerminalPrompts::RequireWord(std::string start, std::string option, bool given) {
  words_.push_back({std::move(start), std::move(option), given});
}

int TerminalPrompts::Ask(const std::string& text, unsigned buttons, int positive, int negative) {
  Buttons words{};
  (void)ButtonsOf(buttons, words);
  PrintText(text);
  while (true) {
    std::fprintf(console_.Err, "[%s/%s] ", words.Positive, words.Negative);
    std::fflush(console_.Err);
    std::string line;
    switch (ReadLine(line)) {
      case LineRead::kInterrupted:
        std::fprintf(console_.Err, "\n");
        return negative;  // the stop request is left for the run to take
      case LineRead::kEnd:
        std::fprintf(console_.Err, "\n");
        return EndRun(text,
                      "the input ended before an answer, so the run ends: it needs an "
                      "operator");
      case LineRead::kLine:
        break;
    }
    const std::string answer = Lower(std::string(platform::TrimWhiteSpace(line)));
    if (Names(answer, words.Positive)) return positive;
    if (Names(answer, words.Negative)) return negative;
  }
}

int TerminalPrompts::EndRun(const std::string& text, const std::string& why) {
  runEnded_ = true;
  endedAt_ = text;
  std::fprintf(console_.Err, "veltr-cli: %s\n", why.c_str());
  std::fflush(console_.Err);
  OnMessage(why);
  return kNobodyAnswered;
}

TerminalPrompts::LineRead TerminalPrompts::ReadLine(std::string& line) {
  while (true) {
    // Lines already buffered go first, even before a stop request, since one read can bring
    // several; the rest stays for later questions.
    const size_t end = buffered_.find('\n');
    if (end != std::string::npos) {
      line = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      return LineRead::kLine;
    }
    if (signal_ != nullptr && signal_->Pending()) return LineRead::kInterrupted;
    pollfd input{console_.Input, POLLIN, 0};
    // The timeout brings the loop back to the Pending check within about 100 ms, even when the
    // signal arrives just before the poll and does not interrupt it.
    const int ready = poll(&input, 1, kPollMilliseconds);
    if (ready < 0 && errno != EINTR) return LineRead::kEnd;
    if (ready <= 0) continue;
    char chunk[kReadChunk];
    const ssize_t got = read(console_.Input, chunk, sizeof(chunk));
    if (got < 0 && errno == EINTR) continue;
    // A read of 0 bytes is the end of input, so text without its newline is never an answer. The
    // size is checked before appending, so the buffer can reach 4096 + 256 bytes.
    if (got <= 0 || buffered_.size() > kMaxAnswerLength) return LineRead::kEnd;
    buffered_.append(chunk, static_cast<size_t>(got));
  }
}

}  // namespace veltr
