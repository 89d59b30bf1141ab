/*
 * Loads the string table through Qt and hands texts out as UTF-8, empty for an unknown id.
 */
#include "app/cli/rcc_strings.h"

#include <QFile>

#include "resources/string_table.h"

namespace veltr {

bool RccStrings::Load(const std::string& path) {
  return ReadStringTable(QFile::decodeName(QByteArray::fromStdString(path)), table_);
}

std::string RccStrings::String(int id) const {
  return table_.value(id).toStdString();
}

}  // namespace veltr
