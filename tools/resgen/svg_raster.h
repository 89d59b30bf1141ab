// Rasterises the pictures of the resource library, which are written in a
// small subset of SVG 1.1, into images of their declared pixel size.
//
// Elements: svg, g, rect, circle, ellipse, line, polyline, polygon, path
// (all path commands, arcs included), title and desc (skipped).
// Attributes: the geometry of each element; fill, stroke, stroke-width,
// stroke-linecap, stroke-linejoin, stroke-miterlimit, fill-opacity,
// stroke-opacity, opacity (multiplies down the tree, no group compositing),
// fill-rule and transform (matrix, translate, scale, rotate, skewX, skewY),
// inherited down the tree; id. Colours: "none", #rgb, #rrggbb and colour
// names. The svg element needs width and height in pixels and may have a
// viewBox.
// Anything else is refused with an error, so that a picture never renders
// differently from what its source says.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace resgen {

// Renders |svg| into |image| (ARGB32, transparent background). On failure
// returns false and sets |error|.
bool RenderSvg(const QByteArray& svg, QImage* image, QString* error);

}  // namespace resgen
