#pragma once

#include <QRectF>

class QPainter;

namespace platform::richtext {

class TextDocument;

// Qt draws a list's markers right-aligned in its indent and cuts off what
// does not fit: the indent is made as wide as the widest marker. Lists of an
// <ol start> get their markers drawn by draw() instead, from their number.
void fitListMarkers(TextDocument& doc);
// Draws the markers of the lists Qt draws none for.
void drawListMarkers(const TextDocument& doc, QPainter& painter, const QRectF& clip);

} // namespace platform::richtext
