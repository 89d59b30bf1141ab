// Texts of the string table, as the procedures see them: a numeric id in, the
// text out. The shell answers from the resource library; tests from a table.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace veltr {

class StringSource {
 public:
  virtual ~StringSource() = default;
  // Returns the text of string |id| (UTF-8); empty when there is none.
  [[nodiscard]] virtual std::string String(int id) const = 0;
};

// Returns |format| (a text of the table) with each "%s" replaced by the next
// of |values| (a "%s" beyond them by nothing) and "%%" by "%"; nothing else
// is interpreted, and what a value brings is not looked at again.
[[nodiscard]] inline std::string FillTextFields(std::string_view format,
                                                std::span<const std::string_view> values) {
  std::string text;
  auto next = values.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
      if (next != values.end()) text += *next++;
      ++i;
    } else if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '%') {
      text += '%';
      ++i;
    } else {
      text += format[i];
    }
  }
  return text;
}
[[nodiscard]] inline std::string FillTextFields(std::string_view format,
                                                std::initializer_list<std::string_view> values) {
  return FillTextFields(format, std::span(values.begin(), values.size()));
}

}  // namespace veltr
