/*
 * Reads the id table and the string table, checks them, and generates a C++ header of constants
 * and a string table for run time. LoadIdTables takes the ids first, because the names and numbers
 * found there decide which strings are valid. Errors are collected in the caller's list and
 * reading goes on, so one run can report several bad lines. The two Make functions work only on
 * the filled tables: the header keeps the source order and comments, the run-time table is sorted
 * by id.
 */
#include "id_tables.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <algorithm>

namespace resgen {
namespace {

constexpr int kLargestId = 65535;

const QRegularExpression& NamePattern() {
  static const QRegularExpression pattern(QStringLiteral("^[A-Z][A-Z0-9_]*$"));
  return pattern;
}

// Splits "<first> <second> <rest>" at runs of blanks; rest keeps its inner blanks.
void SplitFields(const QString& line, QString* first, QString* second, QString* rest) {
  static const QRegularExpression pattern(QStringLiteral("^(\\S+)\\s+(\\S+)(?:\\s+(.*))?$"));
  const QRegularExpressionMatch match = pattern.match(line);
  // A line with a single field does not match and leaves all three outputs empty; the caller then
  // reports it as a bad id.
  if (!match.hasMatch()) return;
  *first = match.captured(1);
  *second = match.captured(2);
  *rest = match.captured(3).trimmed();
}

// Checks the escapes of a string text; returns an empty text when it is sound.
QString CheckEscapes(const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    // A raw tab or newline would break the run-time table, which holds one entry per line with a
    // tab after the id.
    if (c.unicode() < 0x20) return QStringLiteral("control character in text (write \\n or \\t)");
    if (c != u'\\') continue;
    if (i + 1 == text.size()) return QStringLiteral("text ends in a lone backslash");
    // Steps over the escaped character too, so in \\n the second backslash is not taken for the
    // start of another escape.
    const QChar next = text[++i];
    if (next != u'n' && next != u't' && next != u'\\') {
      return QStringLiteral("unknown escape \\%1 (only \\n, \\t and \\\\)").arg(next);
    }
  }
  return {};
}

// Loads a whole source at construction and hands out its lines with their numbers. The error list
// belongs to the caller and must outlive the reader.
class SourceReader {
 public:
  SourceReader(const QString& path, QStringList* errors)
      : file_(QFileInfo(path).fileName()), errors_(errors) {
    QFile input(path);
    if (!input.open(QIODevice::ReadOnly)) {
      errors_->append(QStringLiteral("%1: cannot open").arg(path));
      return;
    }
    const QString content = QString::fromUtf8(input.readAll());
    lines_ = content.split(u'\n');
    // A final newline makes split return one empty line too many.
    if (!lines_.isEmpty() && lines_.last().isEmpty()) lines_.removeLast();
    opened_ = true;
  }

  bool opened() const { return opened_; }

  // Calls |handle(line, number)| for each line that is not blank or a comment,
  // and collects comments into |out|.
  template <typename Handler>
  void ForEach(std::vector<IdLine>* out, Handler handle) {
    for (qsizetype i = 0; i < lines_.size(); ++i) {
      QString line = lines_[i];
      if (line.endsWith(u'\r')) line.chop(1);
      const int number = static_cast<int>(i + 1);
      const QString trimmed = line.trimmed();
      // Lines starting with "##" are dropped here, while those with a single "#" are kept for the
      // generated header.
      if (trimmed.isEmpty() || trimmed.startsWith(QStringLiteral("##"))) continue;
      if (trimmed.startsWith(u'#')) {
        IdLine comment;
        comment.isComment = true;
        comment.text = trimmed.mid(1).trimmed();
        comment.lineNumber = number;
        // Comments go into the same vector as the definitions, which keeps their order for
        // AppendSection.
        out->push_back(comment);
        continue;
      }
      handle(trimmed, number);
    }
  }

  void Error(int line, const QString& why) {
    errors_->append(QStringLiteral("%1:%2: %3").arg(file_).arg(line).arg(why));
  }

  // Parses an id field; reports and returns 0 when it is not 1..65535.
  int ParseId(const QString& field, int line) {
    bool ok = false;
    const int id = field.toInt(&ok, 10);
    // Zero can stand for failure because valid ids start at 1. A number such as 70000 parses but
    // is refused here.
    if (!ok || id < 1 || id > kLargestId) {
      Error(line, QStringLiteral("bad id \"%1\"").arg(field));
      return 0;
    }
    return id;
  }

 private:
  QString file_;
  QStringList* errors_;
  QStringList lines_;
  bool opened_ = false;
};

}  // namespace

// Returns true only if this call added no error. After false the tables may hold the good lines,
// so the result must be checked before they are used.
bool LoadIdTables(const QString& idsPath, const QString& stringsPath, IdTables* tables,
                  QStringList* errors) {
  // The caller's list may already hold errors, so only growth counts as failure.
  const qsizetype errorsBefore = errors->size();
  QHash<QString, int> nameLines;  // name -> first line, across both files
  QHash<int, bool> namedIds;      // ids named in ids.txt

  SourceReader ids(idsPath, errors);
  if (ids.opened()) {
    ids.ForEach(&tables->ids, [&](const QString& line, int number) {
      QString idField, name, description;
      SplitFields(line, &idField, &name, &description);
      const int id = ids.ParseId(idField, number);
      if (id == 0) return;
      if (!NamePattern().match(name).hasMatch()) {
        ids.Error(number, QStringLiteral("bad name \"%1\"").arg(name));
        return;
      }
      if (nameLines.contains(name)) {
        ids.Error(number, QStringLiteral("%1 is defined twice").arg(name));
        return;
      }
      nameLines.insert(name, number);
      // Only names must be unique here; a second name for the same id is accepted.
      namedIds.insert(id, true);
      tables->ids.push_back(IdLine{false, id, name, description, number});
    });
  }

  SourceReader strings(stringsPath, errors);
  if (strings.opened()) {
    QHash<int, int> stringLines;  // id -> line
    strings.ForEach(&tables->strings, [&](const QString& line, int number) {
      QString idField, name, text;
      SplitFields(line, &idField, &name, &text);
      const int id = strings.ParseId(idField, number);
      if (id == 0) return;
      // Quotes preserve blanks at the ends of a text, which trimming has otherwise removed. The
      // size test keeps a lone quote, which both starts and ends the text, from being cut.
      if (text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"')) {
        text = text.mid(1, text.size() - 2);
      }
      if (text.isEmpty()) {
        strings.Error(number, QStringLiteral("string %1 has no text").arg(id));
        return;
      }
      if (const QString why = CheckEscapes(text); !why.isEmpty()) {
        strings.Error(number, why);
        return;
      }
      if (stringLines.contains(id)) {
        strings.Error(
            number,
            QStringLiteral("string %1 is already on line %2").arg(id).arg(stringLines.value(id)));
        return;
      }
      // Recorded before the name is checked, so a later line with the same id is reported even if
      // this one is refused for its name.
      stringLines.insert(id, number);
      // A "-" means the id already has its name in ids.txt. The name is stored empty, which makes
      // AppendSection write no second constant for it.
      if (name == u"-") {
        if (!namedIds.contains(id)) {
          strings.Error(number, QStringLiteral("string %1 has no name here or in ids.txt").arg(id));
          return;
        }
        name.clear();
      } else if (!NamePattern().match(name).hasMatch()) {
        strings.Error(number, QStringLiteral("bad name \"%1\"").arg(name));
        return;
      } else if (nameLines.contains(name)) {
        strings.Error(number, QStringLiteral("%1 is defined twice").arg(name));
        return;
      } else {
        // Added to the names from ids.txt, since both sections of the header share one namespace.
        nameLines.insert(name, number);
      }
      tables->strings.push_back(IdLine{false, id, name, text, number});
    });
  }
  return errors->size() == errorsBefore;
}

namespace {

void AppendSection(QByteArray* out, const std::vector<IdLine>& lines, bool withDescriptions) {
  // Comment lines head the definitions that follow them; a block of comments
  // with no definition after it (strings named in ids.txt) is left out.
  QByteArray comments;
  for (const IdLine& line : lines) {
    if (line.isComment) {
      // Puts one blank line before a block of comments, however many lines it has.
      if (comments.isEmpty()) comments.append('\n');
      comments.append("// ").append(line.text.toUtf8()).append('\n');
      continue;
    }
    // The comments gathered so far belonged to this unnamed string and must not head the next
    // constant.
    if (line.name.isEmpty()) {
      comments.clear();
      continue;
    }
    out->append(comments);
    comments.clear();
    out->append("inline constexpr int ")
        .append(line.name.toUtf8())
        .append(" = ")
        .append(QByteArray::number(line.id))
        .append(';');
    if (withDescriptions && !line.text.isEmpty()) out->append("  // ").append(line.text.toUtf8());
    out->append('\n');
  }
}

}  // namespace

QByteArray MakeHeader(const IdTables& tables) {
  QByteArray out;
  out.append(
      "// Identifiers of the resource library RESDLL.rcc.\n"
      "// Generated by veltr-resgen from resources/ids.txt and resources/strings.txt;\n"
      "// edit those files, not this one.\n"
      "#pragma once\n\n"
      "namespace veltr::res {\n");
  AppendSection(&out, tables.ids, true);
  out.append("\n// String table\n");
  AppendSection(&out, tables.strings, false);
  out.append("\n}  // namespace veltr::res\n");
  return out;
}

QByteArray MakeRuntimeStringTable(const IdTables& tables) {
  // The entries point into the caller's tables, so sorting them leaves the source order untouched
  // and copies no texts.
  std::vector<const IdLine*> entries;
  for (const IdLine& line : tables.strings) {
    if (!line.isComment) entries.push_back(&line);
  }
  // LoadIdTables refuses duplicate string ids, so tables it accepted have just one possible order.
  std::sort(entries.begin(), entries.end(),
            [](const IdLine* a, const IdLine* b) { return a->id < b->id; });
  QByteArray out(
      "# VELTR string table: <id><TAB><text>; in texts \\n is a newline, \\t a tab,\n"
      "# \\\\ a backslash.\n");
  for (const IdLine* entry : entries) {
    // Escapes are written as they stand in the source: a \n stays two characters, and the entry
    // stays on one line.
    out.append(QByteArray::number(entry->id)).append('\t').append(entry->text.toUtf8());
    out.append('\n');
  }
  return out;
}

}  // namespace resgen
