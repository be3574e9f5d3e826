#pragma once

#include <QByteArray>
#include <QColor>
#include <vector>

namespace testsupport {

// A Motion-JPEG AVI file with one frame of a plain colour per entry: the
// smallest video that the media backend plays, written without any encoder.
QByteArray motionJpegAvi(const std::vector<QColor>& frameColors, int width, int height, int framesPerSecond);

} // namespace testsupport
