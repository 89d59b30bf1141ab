// The resource library: every user-visible text, dialog layout, menu, toolbar
// picture, icon, cursor and bitmap of the program, looked up by numeric id in
// the external resource file RESDLL.rcc that ships beside the program.
#pragma once

#include <QCursor>
#include <QHash>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <span>
#include <vector>

class QUiLoader;

namespace veltr {

inline constexpr char kResourceFileName[] = "RESDLL.rcc";

// One entry of a menu: a top-level menu (command 0, with children), a
// command entry, or a separator.
struct MenuEntry {
  QString text;      // with '&' marking the mnemonic
  QString shortcut;  // e.g. "Ctrl+P"; empty for none
  int command = 0;
  bool separator = false;
  std::vector<MenuEntry> children;
};

class ResourceLibrary {
 public:
  ResourceLibrary() = default;
  ~ResourceLibrary();  // Unload()
  ResourceLibrary(const ResourceLibrary&) = delete;
  ResourceLibrary& operator=(const ResourceLibrary&) = delete;

  // Registers the resource file at |path| and reads its string table.
  // Returns false when the file cannot be registered or holds no string
  // table; nothing stays registered then.
  [[nodiscard]] bool Load(const QString& path);
  // Releases the resource file; harmless when nothing is loaded.
  void Unload();
  bool IsLoaded() const { return !path_.isEmpty(); }

  // The string with |id|; empty when there is none.
  QString String(int id) const;
  // Builds the dialog layout |dialogId| inside |host| (which gets the
  // layout's size); false when the library has no such layout.
  bool LoadDialog(int dialogId, QWidget* host) const;
  // Picture |id| at its own size (or |size| when given); null when missing.
  QPixmap Bitmap(int id, QSize size = {}) const;
  QIcon Icon(int id) const;
  QIcon ToolbarImage(int command) const;
  QCursor Cursor(int id) const;
  // Menu |id| as a tree of top-level menus; empty when missing.
  std::vector<MenuEntry> Menu(int id) const;

  // Parses a string table ("<id><TAB><text>" lines, \n \t \\ escapes).
  static QHash<int, QString> ParseStringTable(const QByteArray& text);
  // Parses a menu description (indented tree, "text\tshortcut = command").
  static std::vector<MenuEntry> ParseMenu(const QByteArray& text);

 private:
  QString FindPicture(const QString& folder, int id) const;
  // The one loader of dialog layouts, made when first used.
  QUiLoader& Loader() const;

  QString path_;
  QHash<int, QString> strings_;
  mutable std::unique_ptr<QUiLoader> loader_;
};

// The resource library of the running program.
ResourceLibrary& Resources();

// The control with id |controlId| inside a dialog built from the library.
QWidget* FindControl(QWidget* dialog, int controlId);
template <typename T>
T* FindControlAs(QWidget* dialog, int controlId) {
  return qobject_cast<T*>(FindControl(dialog, controlId));
}

// Sets the text of control |controlId| of |dialog| to string |stringId|; a
// control id of 0 does nothing.
void SetItemText(QWidget* dialog, int controlId, int stringId);
// A control and the string it shows.
struct ControlCaption {
  int control;
  int text;
};
// Sets every control of |texts| in |dialog| to its string.
void SetItemTexts(QWidget* dialog, std::span<const ControlCaption> texts);

// Sets the text of control |controlId| of |dialog| to |text|.
void SetItemTextTo(QWidget* dialog, int controlId, const QString& text);
// The display's resolution in pixels. Returns 1, or 0 (outputs untouched)
// when the display cannot say.
int GetScreenSize(int* width, int* height);

}  // namespace veltr
