// veltr-resgen: makes the generated parts of the resource library.
//
//   veltr-resgen ids <ids.txt> <strings.txt> <header out> <string table out>
//       The id header (namespace veltr::res) and the runtime string table.
//   veltr-resgen png <picture.svg> <picture.png> [SIZE]
//       A picture, rasterised at its declared size, or scaled to fit a square
//       of SIZE pixels (the program's icon for the desktop's icon theme).
//
// Errors go to standard error as "file:line: message"; the exit code is then 1.
#include <QFile>
#include <QImage>
#include <QSaveFile>
#include <QString>
#include <QStringList>
#include <cstdio>

#include "id_tables.h"
#include "svg_raster.h"

namespace {

// The largest square an icon is scaled to, in pixels.
constexpr int kLargestIconSize = 1024;

int Usage() {
  std::fprintf(stderr,
               "usage: veltr-resgen ids <ids.txt> <strings.txt> <header> <string table>\n"
               "       veltr-resgen png <picture.svg> <picture.png> [SIZE]\n");
  return 2;
}

bool WriteFile(const QString& path, const QByteArray& content) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit()) {
    std::fprintf(stderr, "%s: cannot write\n", qPrintable(path));
    return false;
  }
  return true;
}

int MakeIds(const QStringList& args) {
  resgen::IdTables tables;
  QStringList errors;
  if (!resgen::LoadIdTables(args[0], args[1], &tables, &errors)) {
    for (const QString& error : errors)
      std::fprintf(stderr, "%s\n", qPrintable(error));
    return 1;
  }
  const bool written = WriteFile(args[2], resgen::MakeHeader(tables)) &&
                       WriteFile(args[3], resgen::MakeRuntimeStringTable(tables));
  return written ? 0 : 1;
}

int MakePng(const QStringList& args) {
  QFile source(args[0]);
  if (!source.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "%s: cannot open\n", qPrintable(args[0]));
    return 1;
  }
  QImage image;
  QString error;
  if (!resgen::RenderSvg(source.readAll(), &image, &error)) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(args[0]), qPrintable(error));
    return 1;
  }
  if (args.size() == 3) {
    bool number = false;
    const int size = args[2].toInt(&number);
    if (!number || size < 1 || size > kLargestIconSize) return Usage();
    image = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  QSaveFile file(args[1]);
  if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
    std::fprintf(stderr, "%s: cannot write\n", qPrintable(args[1]));
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QStringList args;
  for (int i = 1; i < argc; ++i)
    args.append(QString::fromLocal8Bit(argv[i]));
  if (args.isEmpty()) return Usage();
  const QString command = args.takeFirst();
  if (command == u"ids" && args.size() == 4) return MakeIds(args);
  if (command == u"png" && (args.size() == 2 || args.size() == 3)) return MakePng(args);
  return Usage();
}
