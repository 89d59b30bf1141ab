#include "app/cli/terminal_words.h"

#include <cctype>
#include <regex>

namespace veltr {
namespace {

std::string Lower(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// |text| with each match of |pattern| replaced by what |with| makes of it.
template <typename Replacement>
std::string ReplaceEach(const std::string& text, const std::regex& pattern, Replacement with) {
  std::string out;
  auto last = text.cbegin();
  for (std::sregex_iterator it(text.cbegin(), text.cend(), pattern), end; it != end; ++it) {
    out.append(last, (*it)[0].first);
    out += with(*it);
    last = (*it)[0].second;
  }
  out.append(last, text.cend());
  return out;
}

// "click OK", "Click Cancel", "click OK or Retry": the buttons as answers.
std::string Answers(const std::string& text) {
  static const std::regex kClick(
      "([Cc])lick (OK|Cancel|Retry|Yes|No)( or (OK|Cancel|Retry|Yes|No))?");
  return ReplaceEach(text, kClick, [](const std::smatch& match) {
    std::string answer = match[1] == "C" ? "Answer " : "answer ";
    answer += Lower(match[2]);
    if (match[3].matched) answer += " or " + Lower(match[4]);
    return answer;
  });
}

// The Rescan button of the drive selection page.
std::string Rescans(const std::string& text) {
  static const std::regex kRescan("([Cc])lick Rescan( on the Drive Selection page)?");
  return ReplaceEach(text, kRescan, [](const std::smatch& match) {
    return std::string(match[1] == "C" ? "Scan again (veltr-cli scan)"
                                       : "scan again (veltr-cli scan)");
  });
}

// "&Download" is "Download"; "&&" is "&".
std::string WithoutAccelerators(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) {
      if (text[i + 1] == '&') {
        out += '&';
        ++i;
        continue;
      }
      if (std::isalnum(static_cast<unsigned char>(text[i + 1])) != 0) continue;
    }
    out += text[i];
  }
  return out;
}

}  // namespace

std::string TerminalWords(std::string_view text) {
  return WithoutAccelerators(Answers(Rescans(std::string(text))));
}

}  // namespace veltr
