// Small helpers the pages share.
#pragma once

#include <QColor>
#include <QRect>
#include <QString>
#include <QWidget>

#include "app/common/string_source.h"
#include "app/diagnostics/step_table.h"
#include "app/drives/identity_view.h"
#include "app/shell/shell_context.h"
#include "platform/host_facts.h"

namespace veltr {

// The host facts the pages ask: the context's, or the running host's.
platform::HostFacts& HostOf(ShellContext& context);

// The dialog layout widget inside a page's window (the form named d<id>),
// or the window itself when there is none.
QWidget* PageForm(QWidget* window, int dialogId);

// The rectangle of control |controlId| in |form|'s coordinates (empty when
// the control is missing).
PixelRect ControlRect(QWidget* form, int controlId);

QRect ToQRect(const PixelRect& rect);

// Sets the text of control |controlId| unless it already shows |text| (so
// that a paint that pushes texts does not cause another paint).
void SetItemTextIfChanged(QWidget* dialog, int controlId, const QString& text);

// The colour a step table's |colour| is drawn in on the page's white: the
// pure green and red of the steps are too light to read there (1.4:1 and
// 4.0:1), so they are drawn in darker shades of themselves that reach 4.5:1
// (WCAG AA); other colours as they are.
QColor ReadableOnWhite(const Rgb& colour);
// The contrast ratio of |text| on |background| (WCAG 2: 1 to 21).
double ContrastRatio(const QColor& text, const QColor& background);

// Draws the text of control |controlId| in |colour| (unless it already is).
void SetTextColour(QWidget* dialog, int controlId, const QColor& colour);

// Makes the font of control |controlId| bold.
void SetBold(QWidget* dialog, int controlId);

// The text of a resource string, for the plain C++ views.
std::string ResourceText(int stringId);

}  // namespace veltr
