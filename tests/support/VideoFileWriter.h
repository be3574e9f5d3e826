#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <vector>

namespace testsupport {

// A Motion-JPEG AVI file with one frame of a plain colour per entry: the
// smallest video that the media backend plays, written without any encoder.
QByteArray motionJpegAvi(const std::vector<QColor>& frameColors, int width, int height, int framesPerSecond);

// A Motion-JPEG MP4 file of these frames (all of one size) whose video track
// header turns the picture by `rotation` degrees clockwise, as a phone held
// upright records. The movie header comes after the media data, as phones
// write it, unless `headerFirst`.
QByteArray motionJpegMp4(const std::vector<QImage>& frames, int framesPerSecond, int rotation, bool headerFirst = false);

// A picture whose top half is `top` and bottom half `bottom`, to see which way up it shows.
QImage twoToneFrame(int width, int height, const QColor& top, const QColor& bottom);

} // namespace testsupport
