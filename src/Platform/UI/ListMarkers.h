#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace platform::richtext {

class TextDocument;

// Qt draws a list's markers in its indent and cuts off what does not fit: a
// list whose widest marker is wider moves over by the difference, and the
// lists inside it with it. Lists numbered otherwise than Qt numbers them
// (from elsewhere, downward, by their items' values) get their markers drawn
// by drawListMarkers() instead.
void fitListMarkers(TextDocument& doc);
// Draws the markers of the lists Qt draws none for; a marker whose item's
// colour goes with a background of the item's own takes `textColour`.
void drawListMarkers(const TextDocument& doc, QPainter& painter, const QRectF& clip, const QColor& textColour);

} // namespace platform::richtext
