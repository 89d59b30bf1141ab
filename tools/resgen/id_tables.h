// The two id sources of the resource library and what is made from them.
//
// strings.txt: one string per line, "<id> <NAME> <text>". NAME is the
// identifier the program uses, or "-" when the id is already named in ids.txt
// (command prompts, the main frame's caption string). The text runs to the end
// of the line, in the escaped form of the runtime table (\n newline, \t tab,
// \\ backslash); a text written in double quotes keeps blanks at its ends.
//
// ids.txt: every other identifier, "<id> <NAME> [what it is]".
//
// In both files "#" starts a comment line, which is carried into the header;
// "##" starts one that is not.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace resgen {

// One line of a source file that the header keeps: an identifier or a comment.
struct IdLine {
  bool isComment = false;
  int id = 0;
  QString name;  // empty for a string named in ids.txt ("-")
  QString text;  // string text (escaped form), description, or comment text
  int lineNumber = 0;
};

struct IdTables {
  std::vector<IdLine> ids;      // ids.txt
  std::vector<IdLine> strings;  // strings.txt
};

// Reads both sources. On failure returns false and appends "file:line: why"
// messages to |errors|.
bool LoadIdTables(const QString& idsPath, const QString& stringsPath, IdTables* tables,
                  QStringList* errors);

// The C++ header: one `inline constexpr int NAME = id;` per name, in
// namespace veltr::res.
QByteArray MakeHeader(const IdTables& tables);

// The runtime string table: "<id>\t<text>" lines sorted by id.
QByteArray MakeRuntimeStringTable(const IdTables& tables);

}  // namespace resgen
