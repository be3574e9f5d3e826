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

// A real H.264 (and AAC) MP4 file, written without any encoder: each
// picture is one plain colour, every macroblock sent as raw samples (I_PCM),
// so that a frame costs 384 bytes a macroblock and any decoder shows it
// exactly; the sound is silence, its frames filled to a real bit rate.
struct RealMp4 {
    // Multiples of 16.
    int width = 176;
    int height = 144;
    int framesPerSecond = 25;
    // No video track when 0.
    int frames = 0;
    QColor firstColor = Qt::red;
    // From frame `firstFrames` on.
    QColor laterColor = Qt::blue;
    int firstFrames = 3;
    // AAC-LC, 44.1 kHz, mono; no sound track when 0.
    double soundSeconds = 0;
    // Each AAC frame (1024 samples) filled to this many bytes.
    int soundFrameBytes = 372;
    // The movie header (index) before the media data ("faststart"), or after it.
    bool indexFirst = true;
};
QByteArray realMp4(const RealMp4& options);

// The size of a frame of `options` in its MP4, to aim a file at a size.
qint64 realMp4FrameBytes(const RealMp4& options);

// A picture whose top half is `top` and bottom half `bottom`, to see which way up it shows.
QImage twoToneFrame(int width, int height, const QColor& top, const QColor& bottom);

} // namespace testsupport
