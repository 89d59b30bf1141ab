// The string table inside RESDLL.rcc, read with Qt Core alone: the window
// and the command line take every text from it, so both show the same words.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringView>

namespace veltr {

// Where the table lies inside the resource file.
inline constexpr char kStringTablePath[] = ":/strings/strings.txt";

// |text| with its escapes replaced: \n a newline, \t a tab, \ and any other
// character that character; a lone backslash at the end stays.
[[nodiscard]] QString UnescapeResourceText(QStringView text);

// Parses a string table: "<id><TAB><text>" lines (UTF-8, CR LF or LF),
// '#' lines and lines without a numeric id skipped, texts unescaped.
[[nodiscard]] QHash<int, QString> ParseStringTable(const QByteArray& text);

// Registers the resource file at |path|, reads its string table into
// |table| and unregisters the file again. False (|table| untouched) when the
// file cannot be registered or holds no string table.
[[nodiscard]] bool ReadStringTable(const QString& path, QHash<int, QString>& table);

}  // namespace veltr
