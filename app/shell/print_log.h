// Printing the test log: one page, each line of the file at the left edge,
// one line height apart, as much as fits.
#pragma once

#include <QPainter>
#include <QRect>
#include <QString>
#include <QStringList>

namespace veltr {

// The longest piece of a line read at a time; the rest of a longer line is
// read, and printed, as the next line.
inline constexpr int kPrintLineLength = 254;

// Reads the log at |path| for printing: pieces of at most 254 characters,
// every character below code 32 (the line end included) turned into a blank.
// Empty when the path is empty or the file cannot be read.
QStringList ReadLogForPrinting(const QString& path);

// Draws |lines| from the top of |page|, one line height (font height plus
// external leading) apart; lines that would start below the page are left out.
// Returns the number of lines drawn.
int DrawTestLog(QPainter& painter, const QRect& page, const QStringList& lines);

// Draws |note| on the last line of |page| (clipped to its width) and returns
// the part of the page above it, one empty line clear of the note.
QRect DrawFootNote(QPainter& painter, const QRect& page, const QString& note);

}  // namespace veltr
