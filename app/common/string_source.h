// Texts of the string table, as the procedures see them: a numeric id in, the
// text out. The shell answers from the resource library; tests from a table.
#pragma once

#include <string>

namespace veltr {

class StringSource {
 public:
  virtual ~StringSource() = default;
  // Returns the text of string |id| (UTF-8); empty when there is none.
  [[nodiscard]] virtual std::string String(int id) const = 0;
};

}  // namespace veltr
