#include "app/shell/resource_library.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCoreApplication>
#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QResource>
#include <QScreen>
#include <QTextEdit>
#include <QTreeView>
#include <QUiLoader>
#include <QVBoxLayout>
#include <algorithm>

#include "resources/string_table.h"

namespace veltr {
namespace {

// Room a list gives a row beyond its font's height.
constexpr int kListRowPadding = 6;

// The height of |lines| lines of text in |control|, with its frame and
// margins; the rows and header of a list.
int LinesHeight(const QWidget* control, int lines) {
  const QFontMetrics metrics = control->fontMetrics();
  if (const auto* view = qobject_cast<const QAbstractItemView*>(control)) {
    int height =
        lines * (metrics.height() + kListRowPadding) + kListRowPadding + 2 * view->frameWidth();
    if (const auto* tree = qobject_cast<const QTreeView*>(view);
        tree != nullptr && !tree->isHeaderHidden())
      height += tree->header()->sizeHint().height();
    return height;
  }
  // Frame and margins: what the widget keeps around its contents.
  int height = lines * metrics.lineSpacing() + control->height() - control->contentsRect().height();
  if (const auto* label = qobject_cast<const QLabel*>(control)) height += 2 * label->margin();
  return height;
}

// The width of |characters| characters in |control| (each as wide as a
// digit), with its frame and margins.
int CharactersWidth(const QWidget* control, int characters) {
  int width = characters * control->fontMetrics().horizontalAdvance(QLatin1Char('0')) +
              control->width() - control->contentsRect().width();
  if (const auto* label = qobject_cast<const QLabel*>(control)) width += 2 * label->margin();
  return width;
}

// Gives the controls of |form| that ask for it room for their texts at the
// font they show: "lines" (a dynamic property) text lines or list rows in
// height, "characters" characters (digits) in width. A control whose
// vertical size policy is Fixed or Maximum is held at that height.
void SizeControlsToFont(QWidget* form) {
  for (QWidget* control : form->findChildren<QWidget*>()) {
    if (const QVariant lines = control->property("lines"); lines.isValid()) {
      const int height = LinesHeight(control, lines.toInt());
      control->setMinimumHeight(height);
      const QSizePolicy::Policy vertical = control->sizePolicy().verticalPolicy();
      if (vertical == QSizePolicy::Fixed || vertical == QSizePolicy::Maximum)
        control->setMaximumHeight(height);
    }
    if (const QVariant characters = control->property("characters"); characters.isValid())
      control->setMinimumWidth(CharactersWidth(control, characters.toInt()));
  }
}

int IndentOf(const QString& line) {
  int n = 0;
  while (n < line.size() && (line[n] == u' ' || line[n] == u'\t'))
    ++n;
  return n;
}

}  // namespace

ResourceLibrary::~ResourceLibrary() {
  Unload();
}

bool ResourceLibrary::Load(const QString& path) {
  Unload();
  if (!QResource::registerResource(path)) return false;
  QFile table(QString::fromLatin1(kStringTablePath));
  if (!table.open(QIODevice::ReadOnly)) {
    QResource::unregisterResource(path);
    return false;
  }
  strings_ = ParseStringTable(table.readAll());
  path_ = path;
  return true;
}

QUiLoader& ResourceLibrary::Loader() const {
  if (loader_ == nullptr) {
    // The layouts use Qt's own widgets only. A loader made with the library
    // paths loads every Designer plugin it finds there, and with them Qt
    // Quick and QML, which the program does not use: it is made without.
    const QStringList paths = QCoreApplication::libraryPaths();
    QCoreApplication::setLibraryPaths({});
    loader_ = std::make_unique<QUiLoader>();
    QCoreApplication::setLibraryPaths(paths);
  }
  return *loader_;
}

void ResourceLibrary::Unload() {
  loader_.reset();
  if (path_.isEmpty()) return;
  QResource::unregisterResource(path_);
  path_.clear();
  strings_.clear();
}

QHash<int, QString> ResourceLibrary::ParseStringTable(const QByteArray& text) {
  return ::veltr::ParseStringTable(text);
}

std::vector<MenuEntry> ResourceLibrary::ParseMenu(const QByteArray& text) {
  std::vector<MenuEntry> menus;
  for (const QByteArray& raw : text.split('\n')) {
    QString line = QString::fromUtf8(raw);
    if (line.endsWith(u'\r')) line.chop(1);
    const QString body = line.trimmed();
    if (body.isEmpty() || body.startsWith(u'#')) continue;
    if (IndentOf(line) == 0) {
      menus.push_back(MenuEntry{body});
      continue;
    }
    if (menus.empty()) continue;  // an entry before any menu
    MenuEntry entry;
    if (body == u"-") {
      entry.separator = true;
    } else {
      const qsizetype equals = body.lastIndexOf(u" = ");
      if (equals < 0) continue;
      bool ok = false;
      entry.command = body.mid(equals + 3).trimmed().toInt(&ok);
      if (!ok || entry.command <= 0) continue;
      const QString label = UnescapeResourceText(QStringView(body).left(equals));
      const qsizetype tab = label.indexOf(u'\t');
      entry.text = tab < 0 ? label : label.left(tab);
      entry.shortcut = tab < 0 ? QString() : label.mid(tab + 1);
    }
    menus.back().children.push_back(entry);
  }
  return menus;
}

QString ResourceLibrary::String(int id) const {
  return strings_.value(id);
}

bool ResourceLibrary::LoadDialog(int dialogId, QWidget* host) const {
  QFile file(QStringLiteral(":/dialogs/%1.ui").arg(dialogId));
  if (!file.open(QIODevice::ReadOnly)) return false;
  QWidget* form = Loader().load(&file, host);
  if (form == nullptr) return false;
  SizeControlsToFont(form);
  // The layout's controls become the host's own; the host takes its size.
  auto* layout = new QVBoxLayout(host);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(form);
  QSize size = form->size().expandedTo(form->minimumSizeHint());
  // A layout with wrapped texts needs the height they take at this width.
  if (form->hasHeightForWidth()) {
    size.setHeight(std::max(size.height(), form->heightForWidth(size.width())));
  }
  // A host given more room (a page of a sheet sized for its largest page)
  // keeps it.
  host->setFixedSize(size.expandedTo(host->minimumSize()));
  if (host->windowTitle().isEmpty()) host->setWindowTitle(form->windowTitle());
  return true;
}

QString ResourceLibrary::FindPicture(const QString& folder, int id) const {
  for (const char* extension : {"svg", "png"}) {
    const QString path = QStringLiteral(":/%1/%2.%3").arg(folder).arg(id).arg(extension);
    if (QFile::exists(path)) return path;
  }
  return {};
}

QPixmap ResourceLibrary::Bitmap(int id, QSize size) const {
  const QString path = FindPicture(QStringLiteral("bitmaps"), id);
  if (path.isEmpty()) return {};
  QImageReader reader(path);
  if (size.isValid()) reader.setScaledSize(size);
  return QPixmap::fromImage(reader.read());
}

QIcon ResourceLibrary::Icon(int id) const {
  const QString path = FindPicture(QStringLiteral("icons"), id);
  return path.isEmpty() ? QIcon() : QIcon(path);
}

QIcon ResourceLibrary::ToolbarImage(int command) const {
  const QString path = FindPicture(QStringLiteral("toolbar"), command);
  return path.isEmpty() ? QIcon() : QIcon(path);
}

QCursor ResourceLibrary::Cursor(int id) const {
  const QString path = FindPicture(QStringLiteral("cursors"), id);
  if (path.isEmpty()) return QCursor(Qt::ArrowCursor);
  const QPixmap picture(path);
  // Link cursors point with the tip of the finger, near the top left.
  return QCursor(picture, picture.width() / 4, 0);
}

std::vector<MenuEntry> ResourceLibrary::Menu(int id) const {
  QFile file(QStringLiteral(":/menus/%1.txt").arg(id));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return ParseMenu(file.readAll());
}

ResourceLibrary& Resources() {
  static ResourceLibrary library;
  return library;
}

QWidget* FindControl(QWidget* dialog, int controlId) {
  if (dialog == nullptr || controlId == 0) return nullptr;
  return dialog->findChild<QWidget*>(QStringLiteral("c%1").arg(controlId));
}

void SetItemTextTo(QWidget* dialog, int controlId, const QString& text) {
  QWidget* control = FindControl(dialog, controlId);
  if (auto* label = qobject_cast<QLabel*>(control)) {
    label->setText(text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    button->setText(text);
  } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    edit->setText(text);
  } else if (auto* textEdit = qobject_cast<QTextEdit*>(control)) {
    textEdit->setPlainText(text);
  } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
    group->setTitle(text);
  } else if (control != nullptr) {
    control->setWindowTitle(text);
  }
}

void SetItemText(QWidget* dialog, int controlId, int stringId) {
  if (controlId == 0) return;
  SetItemTextTo(dialog, controlId, Resources().String(stringId));
}

void SetItemTexts(QWidget* dialog, std::span<const ControlCaption> texts) {
  for (const ControlCaption& entry : texts)
    SetItemText(dialog, entry.control, entry.text);
}

int GetScreenSize(int* width, int* height) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return 0;
  const QSize size = screen->size();
  if (size.width() <= 0 || size.height() <= 0) return 0;
  *width = size.width();
  *height = size.height();
  return 1;
}

}  // namespace veltr
