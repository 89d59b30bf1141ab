/*
 * Turns string table text into a map from number to unescaped string, and loads that text from a
 * resource file that stays registered only while it is read.
 */
#include "resources/string_table.h"

#include <QFile>
#include <QResource>

namespace veltr {

QString UnescapeResourceText(QStringView text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c != u'\\' || i + 1 == text.size()) {
      out.append(c);
      continue;
    }
    // Stepping past the escaped character keeps a doubled backslash from starting another escape:
    // \\n gives a backslash and the letter n.
    const QChar next = text[++i];
    if (next == u'n') {
      out.append(u'\n');
    } else if (next == u't') {
      out.append(u'\t');
    } else {
      out.append(next);
    }
  }
  return out;
}

QHash<int, QString> ParseStringTable(const QByteArray& text) {
  QHash<int, QString> table;
  for (const QByteArray& raw : text.split('\n')) {
    QString line = QString::fromUtf8(raw);
    if (line.endsWith(u'\r')) line.chop(1);
    if (line.isEmpty() || line.startsWith(u'#')) continue;
    const qsizetype tab = line.indexOf(u'\t');
    // Covers both a missing tab (-1) and an empty id (0).
    if (tab <= 0) continue;
    bool ok = false;
    const int id = line.left(tab).trimmed().toInt(&ok);
    if (!ok) continue;
    // A repeated id replaces the earlier text; tabs after the first stay in the text.
    table.insert(id, UnescapeResourceText(QStringView(line).mid(tab + 1)));
  }
  return table;
}

bool ReadStringTable(const QString& path, QHash<int, QString>& table) {
  if (!QResource::registerResource(path)) return false;
  QFile file(QString::fromLatin1(kStringTablePath));
  const bool opened = file.open(QIODevice::ReadOnly);
  if (opened) table = ParseStringTable(file.readAll());
  file.close();
  QResource::unregisterResource(path);
  return opened;
}

}  // namespace veltr
