#include "app/shell/pages/page_support.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <cmath>

#include "app/shell/resource_library.h"

namespace veltr {
namespace {

constexpr int kBoldWeight = 700;

}  // namespace

platform::HostFacts& HostOf(ShellContext& context) {
  return context.Host != nullptr ? *context.Host : platform::RunningHost();
}

QWidget* PageForm(QWidget* window, int dialogId) {
  if (window == nullptr) return nullptr;
  // Dialog 103, for example, is looked up as the object name "d103", at any depth below the
  // window.
  QWidget* form = window->findChild<QWidget*>(QStringLiteral("d%1").arg(dialogId));
  return form != nullptr ? form : window;
}

PixelRect ControlRect(QWidget* form, int controlId) {
  const QWidget* control = FindControl(form, controlId);
  if (control == nullptr) return {};
  // mapTo also handles a control nested in other widgets, whose own position is relative to its
  // direct parent. Right and bottom are corner plus size: x 10 and width 50 give Right 60.
  const QPoint corner = control->mapTo(form, QPoint(0, 0));
  return {corner.x(), corner.y(), corner.x() + control->width(), corner.y() + control->height()};
}

QRect ToQRect(const PixelRect& rect) {
  return QRect(rect.Left, rect.Top, rect.Width(), rect.Height());
}

void SetItemTextIfChanged(QWidget* dialog, int controlId, const QString& text) {
  QWidget* control = FindControl(dialog, controlId);
  if (auto* label = qobject_cast<QLabel*>(control); label != nullptr && label->text() == text)
    return;
  if (auto* edit = qobject_cast<QLineEdit*>(control); edit != nullptr && edit->text() == text)
    return;
  if (auto* button = qobject_cast<QAbstractButton*>(control);
      button != nullptr && button->text() == text)
    return;
  // Reached when the text differs, and also for a control that is none of the three kinds compared
  // above.
  SetItemTextTo(dialog, controlId, text);
}

QColor ReadableOnWhite(const Rgb& colour) {
  if (colour == kPassedColour) return QColor(0, 128, 0);
  if (colour == kFailedColour) return QColor(204, 0, 0);
  return QColor(colour.Red, colour.Green, colour.Blue);
}

namespace {

// The relative luminance of |colour| (WCAG 2).
double Luminance(const QColor& colour) {
  const auto linear = [](double channel) {
    return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
         0.0722 * linear(colour.blueF());
}

}  // namespace

double ContrastRatio(const QColor& text, const QColor& background) {
  const double a = Luminance(text) + 0.05, b = Luminance(background) + 0.05;
  return a > b ? a / b : b / a;
}

void SetTextColour(QWidget* dialog, int controlId, const QColor& colour) {
  QWidget* control = FindControl(dialog, controlId);
  if (control == nullptr) return;
  QPalette palette = control->palette();
  // Both roles must match before the write is skipped, since widgets differ in which of the two
  // they draw their text with.
  if (palette.color(QPalette::WindowText) == colour && palette.color(QPalette::Text) == colour)
    return;
  palette.setColor(QPalette::WindowText, colour);
  palette.setColor(QPalette::Text, colour);
  control->setPalette(palette);
}

void SetBold(QWidget* dialog, int controlId) {
  QWidget* control = FindControl(dialog, controlId);
  if (control == nullptr) return;
  QFont font = control->font();
  font.setWeight(static_cast<QFont::Weight>(kBoldWeight));
  control->setFont(font);
}

std::string ResourceText(int stringId) {
  return Resources().String(stringId).toStdString();
}

}  // namespace veltr
