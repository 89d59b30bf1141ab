/*
 * Parses a small SVG document and paints it into an image in one pass. The XML loop keeps a stack
 * with one Style per open element; a child starts from a copy of its parent's, applies its
 * attributes, is painted, and is popped at its end tag. Shapes become painter paths in user
 * coordinates, and the accumulated transform maps them to pixels only when they are drawn. Number
 * lists, path data and points all go through one scanner. Parse errors are thrown from any depth
 * and turned into a return value at the single public entry point.
 */
#include "svg_raster.h"

#include <QColor>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRegularExpression>
#include <QSet>
#include <QTransform>
#include <QXmlStreamReader>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

namespace resgen {
namespace {

// Paint state inherited down the element tree.
struct Style {
  // The defaults down to fillRule are SVG's initial values, so a shape without paint attributes is
  // filled black and has no stroke.
  std::optional<QColor> fill = QColor(Qt::black);  // nullopt: none
  std::optional<QColor> stroke;
  double strokeWidth = 1.0;
  Qt::PenCapStyle cap = Qt::FlatCap;
  Qt::PenJoinStyle join = Qt::SvgMiterJoin;
  double miterLimit = 4.0;
  double fillOpacity = 1.0;
  double strokeOpacity = 1.0;
  // Holds the product of the opacity values from the root down to this element, unlike fillOpacity
  // and strokeOpacity, which a child replaces.
  double opacity = 1.0;
  Qt::FillRule fillRule = Qt::WindingFill;
  // Maps the element's user coordinates straight to image pixels, with all ancestors and the
  // viewBox included.
  QTransform transform;
};

// Thrown by Fail and caught in RenderSvg, so it does not leave this translation unit.
struct Failure {
  QString why;
};

// Being noreturn lets callers such as Flag end in a call to it without a return statement after
// it.
[[noreturn]] void Fail(const QString& why) {
  throw Failure{why};
}

// ---- number lists --------------------------------------------------------

class NumberScanner {
 public:
  // Keeps a view, not a copy: the scanned string must outlive the scanner.
  explicit NumberScanner(QStringView text) : text_(text) {}

  void SkipSeparators() {
    while (pos_ < text_.size() && (text_[pos_].isSpace() || text_[pos_] == u','))
      ++pos_;
  }
  // Moves past blanks and commas before testing, so trailing separators do not count as content;
  // this is why it is not const.
  bool AtEnd() {
    SkipSeparators();
    return pos_ >= text_.size();
  }
  QChar Peek() {
    SkipSeparators();
    // The null character returned at the end matches none of the tests in NextIsNumber, which
    // therefore answers false there.
    return pos_ < text_.size() ? text_[pos_] : QChar();
  }
  bool NextIsNumber() {
    const QChar c = Peek();
    return c.isDigit() || c == u'-' || c == u'+' || c == u'.';
  }
  // Requires that AtEnd has just returned false, since the index is not checked here.
  QChar TakeChar() {
    SkipSeparators();
    return text_[pos_++];
  }

  // Consumes the longest number at the position and stops at the first character that cannot
  // continue it, so no separator is needed: "10-5" gives 10 and -5, and "1.5.5" gives 1.5 and .5.
  double Number() {
    SkipSeparators();
    const qsizetype start = pos_;
    if (pos_ < text_.size() && (text_[pos_] == u'-' || text_[pos_] == u'+')) ++pos_;
    bool digits = false;
    while (pos_ < text_.size() && text_[pos_].isDigit())
      ++pos_, digits = true;
    if (pos_ < text_.size() && text_[pos_] == u'.') {
      ++pos_;
      while (pos_ < text_.size() && text_[pos_].isDigit())
        ++pos_, digits = true;
    }
    // The exponent is looked at ahead of pos_ and taken only when a digit follows; otherwise the
    // "e" stays unread for the caller, as in "2em", which yields 2.
    if (digits && pos_ < text_.size() && (text_[pos_] == u'e' || text_[pos_] == u'E')) {
      qsizetype exponent = pos_ + 1;
      if (exponent < text_.size() && (text_[exponent] == u'-' || text_[exponent] == u'+')) {
        ++exponent;
      }
      if (exponent < text_.size() && text_[exponent].isDigit()) {
        pos_ = exponent;
        while (pos_ < text_.size() && text_[pos_].isDigit())
          ++pos_;
      }
    }
    // A lone sign or point has no digits and is refused here, as is any other character that
    // cannot begin a number.
    if (!digits) Fail(QStringLiteral("number expected in \"%1\"").arg(text_.toString()));
    return text_.mid(start, pos_ - start).toDouble();
  }

  // An arc flag: a single 0 or 1, which may be written without a separator.
  bool Flag() {
    // Number() cannot read flags: in "0110" it would take one number, whereas two calls here take
    // 0 and 1 and leave "10" for the x coordinate.
    SkipSeparators();
    if (pos_ < text_.size() && (text_[pos_] == u'0' || text_[pos_] == u'1')) {
      return text_[pos_++] == u'1';
    }
    Fail(QStringLiteral("arc flag expected in \"%1\"").arg(text_.toString()));
  }

 private:
  QStringView text_;
  qsizetype pos_ = 0;
};

double ParseNumber(const QString& text) {
  NumberScanner scanner(text);
  const double value = scanner.Number();
  // Leftover text means an unsupported unit or garbage, for example "50%", and is refused rather
  // than ignored.
  if (!scanner.AtEnd()) Fail(QStringLiteral("bad number \"%1\"").arg(text));
  return value;
}

double ParseLength(const QString& text) {
  QString value = text.trimmed();
  // A "px" suffix is dropped because user units and px are the same; other units stay in place and
  // fail in ParseNumber.
  if (value.endsWith(QStringLiteral("px"))) value.chop(2);
  return ParseNumber(value);
}

std::vector<double> ParseNumbers(const QString& text) {
  std::vector<double> values;
  NumberScanner scanner(text);
  while (!scanner.AtEnd())
    values.push_back(scanner.Number());
  return values;
}

// ---- paint attributes ------------------------------------------------------

std::optional<QColor> ParseColor(const QString& text) {
  const QString value = text.trimmed();
  // No colour is a valid result, distinct from a bad one, and tells Paint to leave out that fill
  // or stroke.
  if (value == u"none") return std::nullopt;
  const QColor color = QColor::fromString(value);
  if (!color.isValid()) Fail(QStringLiteral("bad colour \"%1\"").arg(value));
  return color;
}

double ParseOpacity(const QString& text) {
  const double value = ParseNumber(text);
  // Values outside 0 to 1 are refused, not clamped.
  if (value < 0.0 || value > 1.0) Fail(QStringLiteral("opacity out of range: %1").arg(text));
  return value;
}

QTransform ParseTransform(const QString& text) {
  QTransform result;
  QString rest = text;
  // Anchored at the start, so text between two items cannot be skipped unnoticed; one leading
  // comma is allowed as the separator.
  static const QRegularExpression item(QStringLiteral("^\\s*,?\\s*([a-zA-Z]+)\\s*\\(([^)]*)\\)"));
  while (!rest.trimmed().isEmpty()) {
    const QRegularExpressionMatch match = item.match(rest);
    if (!match.hasMatch()) Fail(QStringLiteral("bad transform \"%1\"").arg(text));
    const QString kind = match.captured(1);
    const std::vector<double> v = ParseNumbers(match.captured(2));
    const size_t n = v.size();
    QTransform step;
    // The argument count is part of each test, so a known name with the wrong number of values,
    // such as rotate with two, falls through to the failure below.
    if (kind == u"matrix" && n == 6) {
      step = QTransform(v[0], v[1], v[2], v[3], v[4], v[5]);
    } else if (kind == u"translate" && (n == 1 || n == 2)) {
      step = QTransform::fromTranslate(v[0], n == 2 ? v[1] : 0.0);
    } else if (kind == u"scale" && (n == 1 || n == 2)) {
      step = QTransform::fromScale(v[0], n == 2 ? v[1] : v[0]);
    } else if (kind == u"rotate" && (n == 1 || n == 3)) {
      // Worked example: rotate(90, 10, 0) takes (20, 0) to (10, 0), turns it to (0, 10) and moves
      // it back to (10, 10).
      const double cx = n == 3 ? v[1] : 0.0, cy = n == 3 ? v[2] : 0.0;
      // translate(cx, cy) rotate(a) translate(-cx, -cy), applied right to left.
      step = QTransform::fromTranslate(-cx, -cy) * QTransform().rotate(v[0]) *
             QTransform::fromTranslate(cx, cy);
    } else if (kind == u"skewX" && n == 1) {
      // QTransform computes x' = m11*x + m21*y + dx, so the tangent goes in the third argument:
      // skewX(45) maps (0, 10) to (10, 10).
      step = QTransform(1, 0, std::tan(v[0] * std::numbers::pi / 180.0), 1, 0, 0);
    } else if (kind == u"skewY" && n == 1) {
      step = QTransform(1, std::tan(v[0] * std::numbers::pi / 180.0), 0, 1, 0, 0);
    } else {
      Fail(QStringLiteral("bad transform \"%1\"").arg(match.captured(0).trimmed()));
    }
    // Later items of the list apply first.
    result = step * result;
    // Drops the matched item, so the anchored pattern finds the next one at the start of the
    // remainder.
    rest = rest.mid(match.capturedLength(0));
  }
  return result;
}

// Applies one attribute to |style| when it is a paint attribute; returns
// whether it was one.
bool ApplyPaintAttribute(const QString& name, const QString& value, Style* style) {
  if (name == u"fill") {
    style->fill = ParseColor(value);
  } else if (name == u"stroke") {
    style->stroke = ParseColor(value);
  } else if (name == u"stroke-width") {
    style->strokeWidth = ParseLength(value);
  } else if (name == u"stroke-linecap") {
    static const QHash<QString, Qt::PenCapStyle> caps = {{QStringLiteral("butt"), Qt::FlatCap},
                                                         {QStringLiteral("round"), Qt::RoundCap},
                                                         {QStringLiteral("square"), Qt::SquareCap}};
    // The lookup must be checked first, because value() returns a default-constructed enum for a
    // missing key and a misspelt word would silently draw as some cap.
    if (!caps.contains(value)) Fail(QStringLiteral("bad stroke-linecap \"%1\"").arg(value));
    style->cap = caps.value(value);
  } else if (name == u"stroke-linejoin") {
    static const QHash<QString, Qt::PenJoinStyle> joins = {
        {QStringLiteral("miter"), Qt::SvgMiterJoin},
        {QStringLiteral("round"), Qt::RoundJoin},
        {QStringLiteral("bevel"), Qt::BevelJoin}};
    if (!joins.contains(value)) Fail(QStringLiteral("bad stroke-linejoin \"%1\"").arg(value));
    style->join = joins.value(value);
  } else if (name == u"stroke-miterlimit") {
    style->miterLimit = ParseNumber(value);
  } else if (name == u"fill-opacity") {
    style->fillOpacity = ParseOpacity(value);
  } else if (name == u"stroke-opacity") {
    style->strokeOpacity = ParseOpacity(value);
  } else if (name == u"opacity") {
    // Multiplied, not assigned, so that a 0.5 shape in a 0.5 group ends at 0.25.
    style->opacity *= ParseOpacity(value);
  } else if (name == u"fill-rule") {
    if (value == u"nonzero") {
      style->fillRule = Qt::WindingFill;
    } else if (value == u"evenodd") {
      style->fillRule = Qt::OddEvenFill;
    } else {
      Fail(QStringLiteral("bad fill-rule \"%1\"").arg(value));
    }
  } else if (name == u"transform") {
    // The new transform goes on the left, which in Qt's row-vector order means it is applied to a
    // point before what was there.
    style->transform = ParseTransform(value) * style->transform;
  } else {
    // Not a failure here: the caller knows the element and reports the attribute together with it.
    return false;
  }
  return true;
}

// ---- path data ---------------------------------------------------------------

// Appends an elliptical arc from the current point to |end| (SVG arc
// parameters), as cubic Bézier segments of at most a quarter turn each.
void AppendArc(QPainterPath* path, double rx, double ry, double rotationDegrees, bool largeArc,
               bool sweep, QPointF end) {
  // The start comes from the path itself, so the caller must have appended everything up to the
  // current point.
  const QPointF start = path->currentPosition();
  if (start == end) return;
  rx = std::fabs(rx);
  ry = std::fabs(ry);
  // A radius of zero gives a straight line, and returning here also keeps the divisions below
  // valid.
  if (rx == 0.0 || ry == 0.0) {
    path->lineTo(end);
    return;
  }
  const double phi = rotationDegrees * std::numbers::pi / 180.0;
  const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
  // Endpoint to centre parameterisation.
  const double dx = (start.x() - end.x()) / 2.0, dy = (start.y() - end.y()) / 2.0;
  // Half the chord, turned into the ellipse's own axes with the chord's midpoint as origin: the
  // start is (x1, y1) and the end is (-x1, -y1).
  const double x1 = cosPhi * dx + sinPhi * dy;
  const double y1 = -sinPhi * dx + cosPhi * dy;
  const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
  // Above 1 the ellipse is too small to reach both ends, so both radii grow by the same ratio.
  // With radius 5 from (0, 0) to (20, 0), x1 is -10, lambda is 4 and the radius becomes 10.
  if (lambda > 1.0) {
    rx *= std::sqrt(lambda);
    ry *= std::sqrt(lambda);
  }
  const double numerator = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
  const double denominator = rx * rx * y1 * y1 + ry * ry * x1 * x1;
  // After radii have been enlarged the numerator is zero up to rounding and may come out slightly
  // negative; the max keeps sqrt from returning NaN.
  double factor = std::sqrt(std::max(0.0, numerator / denominator));
  // Two ellipses fit the ends, with centres on opposite sides of the chord. From (10, 0) to (0,
  // 10) with radius 10, flags 0 and 1 keep factor 1 and centre (0, 0); equal flags negate it and
  // give (10, 10).
  if (largeArc == sweep) factor = -factor;
  const double cx1 = factor * rx * y1 / ry;
  const double cy1 = -factor * ry * x1 / rx;
  const double cx = cosPhi * cx1 - sinPhi * cy1 + (start.x() + end.x()) / 2.0;
  const double cy = sinPhi * cx1 + cosPhi * cy1 + (start.y() + end.y()) / 2.0;
  // Signed angle from u to v, from their cross and dot products, in the range -pi to pi.
  const auto angle = [](double ux, double uy, double vx, double vy) {
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  };
  const double theta1 = angle(1.0, 0.0, (x1 - cx1) / rx, (y1 - cy1) / ry);
  double delta = angle((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
  // The angle alone does not say which way round to go. Sweep asks for a positive turn and its
  // absence for a negative one, so a wrong sign is corrected by a full turn: -90 degrees with
  // sweep becomes 270.
  if (!sweep && delta > 0) delta -= 2.0 * std::numbers::pi;
  if (sweep && delta < 0) delta += 2.0 * std::numbers::pi;

  // The small subtraction keeps an exact quarter turn, computed a hair above 1, from being split
  // into two segments.
  const int segments =
      static_cast<int>(std::ceil(std::fabs(delta) / (std::numbers::pi / 2.0) - 1e-9));
  const double step = delta / segments;
  // Control point distance, on the unit circle, for a cubic that follows an arc of |step|; for a
  // quarter turn it is about 0.5523. It takes the sign of step, so both directions use the same
  // formula.
  const double k = 4.0 / 3.0 * std::tan(step / 4.0);
  const auto map = [&](double ux, double uy) {
    return QPointF(cx + rx * ux * cosPhi - ry * uy * sinPhi,
                   cy + rx * ux * sinPhi + ry * uy * cosPhi);
  };
  double t = theta1;
  for (int i = 0; i < segments; ++i) {
    const double t2 = t + step;
    const double c1 = std::cos(t), s1 = std::sin(t), c2 = std::cos(t2), s2 = std::sin(t2);
    // The last segment ends on the given point itself, not a computed one, so rounding leaves no
    // gap before the next command.
    const QPointF p3 = i + 1 == segments ? end : map(c2, s2);
    path->cubicTo(map(c1 - k * s1, s1 + k * c1), map(c2 + k * s2, s2 - k * c2), p3);
    t = t2;
  }
}

// Each round handles one command with one set of arguments. A command letter stays in force while
// numbers follow, and current, subpathStart and lastControl are kept in absolute coordinates even
// for relative commands.
QPainterPath ParsePathData(const QString& data) {
  QPainterPath path;
  NumberScanner scan(data);
  QChar command;
  QPointF current, subpathStart, lastControl;
  QChar lastCommand;
  while (!scan.AtEnd()) {
    if (!scan.NextIsNumber()) {
      command = scan.TakeChar();
    } else if (command.isNull()) {
      Fail(QStringLiteral("path data must start with a command"));
    } else if (command == u'M') {
      // "M0 0 10 0 10 10" therefore makes one move and two lines; the case is kept, so pairs after
      // "m" remain relative.
      command = u'L';  // further pairs after a moveto are linetos
    } else if (command == u'm') {
      command = u'l';
    }
    const bool relative = command.isLower();
    const QPointF origin = relative ? current : QPointF(0, 0);
    const QChar upper = command.toUpper();
    // Reads x and y in separate statements because the order of evaluation of function arguments
    // is not fixed. The origin is captured before current changes, so all points of one relative
    // curve are measured from its start.
    const auto point = [&] {
      const double x = scan.Number();
      const double y = scan.Number();
      return origin + QPointF(x, y);
    };
    // lastControl may be stale from an earlier curve, so it is used only when the previous command
    // was of the same family; otherwise the control point is the current point.
    const bool smoothAfterCubic = lastCommand == u'C' || lastCommand == u'S';
    const bool smoothAfterQuad = lastCommand == u'Q' || lastCommand == u'T';
    switch (upper.unicode()) {
      case u'M':
        current = subpathStart = point();
        path.moveTo(current);
        break;
      case u'L':
        current = point();
        path.lineTo(current);
        break;
      case u'H':
        current.setX((relative ? current.x() : 0.0) + scan.Number());
        path.lineTo(current);
        break;
      case u'V':
        current.setY((relative ? current.y() : 0.0) + scan.Number());
        path.lineTo(current);
        break;
      case u'C': {
        const QPointF c1 = point(), c2 = point(), end = point();
        path.cubicTo(c1, c2, end);
        lastControl = c2;
        current = end;
        break;
      }
      case u'S': {
        // Mirrors the previous control point about the current point: with control (10, 5) and
        // current (20, 10) the new one is (30, 15).
        const QPointF c1 = smoothAfterCubic ? 2 * current - lastControl : current;
        const QPointF c2 = point(), end = point();
        path.cubicTo(c1, c2, end);
        lastControl = c2;
        current = end;
        break;
      }
      case u'Q': {
        const QPointF c = point(), end = point();
        path.quadTo(c, end);
        lastControl = c;
        current = end;
        break;
      }
      case u'T': {
        const QPointF c = smoothAfterQuad ? 2 * current - lastControl : current;
        const QPointF end = point();
        path.quadTo(c, end);
        lastControl = c;
        current = end;
        break;
      }
      case u'A': {
        const double rx = scan.Number(), ry = scan.Number(), rotation = scan.Number();
        const bool largeArc = scan.Flag(), sweep = scan.Flag();
        const QPointF end = point();
        AppendArc(&path, rx, ry, rotation, largeArc, sweep, end);
        current = end;
        break;
      }
      case u'Z':
        path.closeSubpath();
        // Closing returns to the start of the subpath, from which a following relative command is
        // measured.
        current = subpathStart;
        break;
      default:
        Fail(QStringLiteral("unknown path command '%1'").arg(command));
    }
    // Stored in upper case, so the smooth-curve tests above need not care whether the command was
    // relative.
    lastCommand = upper;
  }
  return path;
}

QPainterPath ParsePoints(const QString& text, bool close) {
  const std::vector<double> v = ParseNumbers(text);
  // At least two points are required, and an odd count would leave an x without its y. A missing
  // points attribute arrives as empty text and fails here too.
  if (v.size() < 4 || v.size() % 2 != 0) Fail(QStringLiteral("bad points \"%1\"").arg(text));
  QPainterPath path(QPointF(v[0], v[1]));
  for (size_t i = 2; i < v.size(); i += 2)
    path.lineTo(v[i], v[i + 1]);
  if (close) path.closeSubpath();
  return path;
}

// ---- elements ------------------------------------------------------------------

struct ShapeAttributes {
  QHash<QString, QString> values;
  // A missing attribute gives the fallback, but one that is present and malformed still fails.
  double Get(const char* name, double fallback) const {
    const QString key = QString::fromLatin1(name);
    return values.contains(key) ? ParseLength(values.value(key)) : fallback;
  }
  double Need(const char* name) const {
    const QString key = QString::fromLatin1(name);
    if (!values.contains(key)) Fail(QStringLiteral("attribute %1 missing").arg(key));
    return ParseLength(values.value(key));
  }
};

// Expects an element already found in GeometryAttributes; a name without a branch here yields an
// empty path and draws nothing, so a new shape needs both an entry there and a branch here.
QPainterPath MakeShape(const QString& element, const ShapeAttributes& a) {
  QPainterPath path;
  if (element == u"rect") {
    const QRectF rect(a.Get("x", 0), a.Get("y", 0), a.Need("width"), a.Need("height"));
    // A negative value marks an absent radius, which takes over the other one. Each is then capped
    // at half its side: a 20 by 10 rect with only rx=8 gets rx 8 and ry 5.
    double rx = a.Get("rx", -1), ry = a.Get("ry", -1);
    if (rx < 0) rx = ry < 0 ? 0 : ry;
    if (ry < 0) ry = rx;
    rx = std::min(rx, rect.width() / 2);
    ry = std::min(ry, rect.height() / 2);
    if (rx > 0 && ry > 0) {
      path.addRoundedRect(rect, rx, ry);
    } else {
      path.addRect(rect);
    }
  } else if (element == u"circle") {
    const double r = a.Need("r");
    path.addEllipse(QPointF(a.Get("cx", 0), a.Get("cy", 0)), r, r);
  } else if (element == u"ellipse") {
    path.addEllipse(QPointF(a.Get("cx", 0), a.Get("cy", 0)), a.Need("rx"), a.Need("ry"));
  } else if (element == u"line") {
    path.moveTo(a.Get("x1", 0), a.Get("y1", 0));
    path.lineTo(a.Get("x2", 0), a.Get("y2", 0));
  } else if (element == u"polyline" || element == u"polygon") {
    path = ParsePoints(a.values.value(QStringLiteral("points")), element == u"polygon");
  } else if (element == u"path") {
    path = ParsePathData(a.values.value(QStringLiteral("d")));
  }
  return path;
}

// Serves as the list of accepted child elements as well as their geometry attributes. "g" has an
// empty set but must be present, or groups would be refused; "svg" is absent, so a nested one
// fails.
const QHash<QString, QSet<QString>>& GeometryAttributes() {
  static const QHash<QString, QSet<QString>> attributes = {
      {QStringLiteral("g"), {}},
      {QStringLiteral("rect"),
       {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("width"), QStringLiteral("height"),
        QStringLiteral("rx"), QStringLiteral("ry")}},
      {QStringLiteral("circle"), {QStringLiteral("cx"), QStringLiteral("cy"), QStringLiteral("r")}},
      {QStringLiteral("ellipse"),
       {QStringLiteral("cx"), QStringLiteral("cy"), QStringLiteral("rx"), QStringLiteral("ry")}},
      {QStringLiteral("line"),
       {QStringLiteral("x1"), QStringLiteral("y1"), QStringLiteral("x2"), QStringLiteral("y2")}},
      {QStringLiteral("polyline"), {QStringLiteral("points")}},
      {QStringLiteral("polygon"), {QStringLiteral("points")}},
      {QStringLiteral("path"), {QStringLiteral("d")}},
  };
  return attributes;
}

// Scales the alpha the colour already has instead of overwriting it.
QColor WithAlpha(QColor color, double opacity) {
  color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
  return color;
}

void Paint(QPainter* painter, const QPainterPath& shape, const Style& style) {
  // Replaces the painter's transform instead of adding to it, so nothing has to be saved or
  // restored between shapes.
  painter->setTransform(style.transform);
  QPainterPath path = shape;
  path.setFillRule(style.fillRule);
  // The fill goes first: a stroke is centred on the outline, and its inner half must cover the
  // fill.
  if (style.fill) {
    painter->fillPath(path, WithAlpha(*style.fill, style.fillOpacity * style.opacity));
  }
  // The width test matters because a QPen of width 0 is a cosmetic pen that still draws a
  // one-pixel line.
  if (style.stroke && style.strokeWidth > 0) {
    QPen pen(WithAlpha(*style.stroke, style.strokeOpacity * style.opacity), style.strokeWidth,
             Qt::SolidLine, style.cap, style.join);
    pen.setMiterLimit(style.miterLimit);
    painter->strokePath(path, pen);
  }
}

QImage Render(const QByteArray& svg) {
  QXmlStreamReader xml(svg);
  // One entry per open element outside title and desc; empty means the document element has not
  // been seen yet or has closed.
  std::vector<Style> styles;
  // Declared before the painter so that, when a failure unwinds the function, the painter is
  // destroyed before the image it draws on.
  QImage image;
  QPainter painter;
  int skipDepth = 0;  // inside title or desc
  while (!xml.atEnd()) {
    const QXmlStreamReader::TokenType token = xml.readNext();
    if (token == QXmlStreamReader::EndElement) {
      // End tags inside skipped content must not pop a style, since their start tags pushed none.
      // For a desc holding one child the depth goes 1, 2, 1, 0.
      if (skipDepth > 0) {
        --skipDepth;
      } else if (!styles.empty()) {
        styles.pop_back();
      }
      continue;
    }
    if (token != QXmlStreamReader::StartElement) continue;
    const QString element = xml.name().toString();
    if (skipDepth > 0 || element == u"title" || element == u"desc") {
      ++skipDepth;
      continue;
    }
    if (styles.empty()) {
      if (element != u"svg") Fail(QStringLiteral("the document element must be svg"));
      ShapeAttributes a;
      Style style;
      // Namespace declarations are not among these attributes, as QXmlStreamReader reports them
      // separately, so xmlns does not trip the check below.
      for (const QXmlStreamAttribute& attribute : xml.attributes()) {
        const QString name = attribute.qualifiedName().toString();
        const QString value = attribute.value().toString();
        if (name == u"width" || name == u"height" || name == u"viewBox") {
          a.values.insert(name, value);
        } else if (name != u"version" && !ApplyPaintAttribute(name, value, &style)) {
          Fail(QStringLiteral("attribute %1 is not supported on svg").arg(name));
        }
      }
      const double width = a.Need("width"), height = a.Need("height");
      // Whole numbers make the casts to int below exact, and the upper bound limits the
      // premultiplied image to 64 MiB.
      if (width < 1 || height < 1 || width > 4096 || height > 4096 || width != std::floor(width) ||
          height != std::floor(height)) {
        Fail(QStringLiteral("width and height must be whole pixels from 1 to 4096"));
      }
      QTransform view;
      if (a.values.contains(QStringLiteral("viewBox"))) {
        const std::vector<double> box = ParseNumbers(a.values.value(QStringLiteral("viewBox")));
        if (box.size() != 4 || box[2] <= 0 || box[3] <= 0) Fail(QStringLiteral("bad viewBox"));
        // Moves the box's corner to the origin before scaling. A viewBox of "10 0 24 24" on 48 by
        // 48 pixels maps (22, 12) to (12, 12) and then to (24, 24).
        view = QTransform::fromTranslate(-box[0], -box[1]) *
               QTransform::fromScale(width / box[2], height / box[3]);
      }
      // The root's own transform acts in viewBox units, hence before the mapping to pixels.
      style.transform = style.transform * view;
      image = QImage(static_cast<int>(width), static_cast<int>(height),
                     QImage::Format_ARGB32_Premultiplied);
      image.fill(Qt::transparent);
      painter.begin(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      styles.push_back(style);
      continue;
    }
    if (!GeometryAttributes().contains(element)) {
      Fail(QStringLiteral("element %1 is not supported").arg(element));
    }
    // value() returns a copy, which the const reference keeps alive to the end of this iteration.
    const QSet<QString>& geometry = GeometryAttributes().value(element);
    // A copy, so what this element sets reaches its children but not its siblings.
    Style style = styles.back();
    const QTransform parent = style.transform;
    style.transform = QTransform();
    ShapeAttributes a;
    for (const QXmlStreamAttribute& attribute : xml.attributes()) {
      const QString name = attribute.qualifiedName().toString();
      const QString value = attribute.value().toString();
      if (geometry.contains(name)) {
        a.values.insert(name, value);
      } else if (name != u"id" && !ApplyPaintAttribute(name, value, &style)) {
        Fail(QStringLiteral("attribute %1 is not supported on %2").arg(name, element));
      }
    }
    // Own transform first, then the parent's: scale(2) inside translate(10, 0) takes x = 1 to 2
    // and then to 12.
    style.transform = style.transform * parent;
    if (element != u"g") Paint(&painter, MakeShape(element, a), style);
    // Pushed for shapes as well as groups, because the end tag, which the reader also reports for
    // a self-closing element, pops one entry.
    styles.push_back(style);
  }
  // The loop also ends on malformed XML, so this is where that shows; the partly painted image is
  // then discarded.
  if (xml.hasError()) Fail(QStringLiteral("XML: %1").arg(xml.errorString()));
  if (image.isNull()) Fail(QStringLiteral("no svg element"));
  // Painting must be finished before the image is read for the conversion.
  painter.end();
  return image.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

// Writes |image| only on success and |error| only on failure, leaving the other untouched.
bool RenderSvg(const QByteArray& svg, QImage* image, QString* error) {
  try {
    *image = Render(svg);
    return true;
  } catch (const Failure& failure) {
    *error = failure.why;
    return false;
  }
}

}  // namespace resgen
