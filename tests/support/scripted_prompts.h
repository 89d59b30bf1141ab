// UserPrompts for tests: records every message and answers from a script.
// A script of expected prompts also checks each message: its text (a test
// states the text id it must show) and its buttons.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "app/common/user_prompts.h"

namespace veltr_test {

struct ShownMessage {
  std::string text, caption;
  unsigned style = 0;
};

// A message a test expects, and how the user answers it.
struct ExpectedPrompt {
  std::string text;
  unsigned buttons = veltr::MB_OK;  // MB_OK, MB_OKCANCEL, MB_YESNO, MB_RETRYCANCEL
  int answer = veltr::IDOK;
};

class ScriptedPrompts : public veltr::UserPrompts {
 public:
  std::vector<ShownMessage> shown;
  std::deque<int> answers;  // answered in order; IDOK once they run out

  // From the first Expect on, every message must be the next expected one:
  // another text or other buttons fail the test, and a message beyond the
  // script fails it and is answered Cancel (No for Yes/No), so a run that
  // goes astray ends instead of asking for ever.
  void Expect(std::string text, unsigned buttons, int answer) {
    checking_ = true;
    expected_.push_back({std::move(text), buttons, answer});
  }
  // Back to answering from |answers| without checking (the messages a test
  // does not script, such as the program's closing message).
  void StopChecking() { checking_ = false; }
  // Whether every expected message has been shown.
  [[nodiscard]] bool AllShown() const { return expected_.empty(); }
  // The expected messages not shown yet, one a line, for failure messages.
  [[nodiscard]] std::string Remaining() const {
    std::string text;
    for (const ExpectedPrompt& prompt : expected_)
      text += prompt.text.substr(0, 40) + "\n";
    return text;
  }

  int ShowMessage(const std::string& text, const std::string& caption, unsigned style) override {
    shown.push_back({text, caption, style});
    constexpr unsigned kButtons = 0x0F;
    if (checking_) {
      if (expected_.empty()) {
        ADD_FAILURE() << "unexpected message: " << text;
        return (style & kButtons) == veltr::MB_YESNO ? veltr::IDNO : veltr::IDCANCEL;
      }
      const ExpectedPrompt next = expected_.front();
      expected_.pop_front();
      EXPECT_EQ(text, next.text) << "message " << shown.size();
      EXPECT_EQ(style & kButtons, next.buttons) << "buttons of " << next.text;
      return next.answer;
    }
    if (answers.empty()) return veltr::IDOK;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  }

 private:
  bool checking_ = false;
  std::deque<ExpectedPrompt> expected_;
};

}  // namespace veltr_test
