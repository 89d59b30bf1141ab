// The texts of the command line: the string table of RESDLL.rcc, the same
// resource file the window reads, read with Qt Core alone (no display is
// needed).
#pragma once

#include <QHash>
#include <QString>
#include <string>

#include "app/common/string_source.h"

namespace veltr {

class RccStrings final : public StringSource {
 public:
  // Reads the string table of the resource file at |path|; false when it
  // cannot be read.
  [[nodiscard]] bool Load(const std::string& path);
  std::string String(int id) const override;

 private:
  QHash<int, QString> table_;
};

}  // namespace veltr
