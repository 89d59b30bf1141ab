// UserPrompts for tests: records every message and answers from a script.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "app/common/user_prompts.h"

namespace veltr_test {

struct ShownMessage {
  std::string text, caption;
  unsigned style = 0;
};

class ScriptedPrompts : public veltr::UserPrompts {
 public:
  std::vector<ShownMessage> shown;
  std::deque<int> answers;  // answered in order; IDOK once they run out

  int ShowMessage(const std::string& text, const std::string& caption, unsigned style) override {
    shown.push_back({text, caption, style});
    if (answers.empty()) return veltr::IDOK;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

}  // namespace veltr_test
