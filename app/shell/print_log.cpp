/*
 * Reads a log into short printable lines and lays them out on one page. DrawFootNote returns the
 * area left above its note, which can serve as the page for DrawTestLog.
 */
#include "app/shell/print_log.h"

#include <QFile>
#include <QFontMetrics>
#include <algorithm>

namespace veltr {

QStringList ReadLogForPrinting(const QString& path) {
  QStringList lines;
  if (path.isEmpty()) return lines;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return lines;
  while (!file.atEnd()) {
    // At most 254 characters, up to and including the line end.
    QByteArray piece = file.readLine(kPrintLineLength + 1);
    // An empty piece before the end means nothing could be read; without the break the loop might
    // never finish.
    if (piece.isEmpty()) break;
    QString text = QString::fromLocal8Bit(piece);
    for (QChar& c : text) {
      if (c.unicode() < 32) c = u' ';
    }
    lines.append(text);
  }
  return lines;
}

int DrawTestLog(QPainter& painter, const QRect& page, const QStringList& lines) {
  const QFontMetrics metrics(painter.font());
  const int lineHeight = metrics.height() + metrics.leading();
  int drawn = 0;
  int y = page.top();
  for (const QString& line : lines) {
    // The baseline decides: with top 0, bottom 99, ascent 10 and line height 15, six lines fit, as
    // the seventh baseline would be at 100.
    if (y + metrics.ascent() > page.bottom()) break;
    painter.drawText(QPoint(page.left(), y + metrics.ascent()), line);
    y += lineHeight;
    ++drawn;
  }
  return drawn;
}

QRect DrawFootNote(QPainter& painter, const QRect& page, const QString& note) {
  const QFontMetrics metrics(painter.font());
  const int lineHeight = metrics.height() + metrics.leading();
  // The bottom of a QRect is inclusive: bottom 99 and height 12 give top 88.
  const int top = page.bottom() - metrics.height() + 1;
  painter.drawText(QRect(page.left(), top, page.width(), metrics.height()),
                   Qt::AlignLeft | Qt::TextSingleLine, note);
  QRect above = page;
  // Top 88 and line height 12 leave bottom 75. On a page too short for both, the result has height
  // zero.
  above.setBottom(std::max(page.top(), top - lineHeight) - 1);
  return above;
}

}  // namespace veltr
