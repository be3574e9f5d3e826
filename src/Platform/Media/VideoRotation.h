#pragma once

#include <QByteArray>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

// What is known of a video's turn when one of its pictures is handed over.
enum class PictureTurn {
    // Still being read: the picture shows as stored, and comes again, turned,
    // once the turn is known.
    pending,
    // Turned by the video's own turn (none for most videos).
    known,
    // Could not be read: the picture shows as stored.
    unreadable,
};

// Reads `length` bytes at `offset`; fewer (or none) at the end or on failure.
using ByteRangeReader = std::function<QByteArray(qint64 offset, qint64 length)>;

// Degrees clockwise (0, 90, 180 or 270) by which the pictures of a video are
// turned to show upright: the transform in the header of its first video
// track, as MP4 and QuickTime files (what phones record) carry it. 0 when the
// file has none or is of another kind. Only box headers and the few small
// boxes on the way are read, in blocks, never a whole movie header.
int videoRotation(const ByteRangeReader& read);

// The same for a local file; 0 for anything else. Blocks on the disk: never
// on the main thread. An online video's turn is read from its media source.
int readVideoRotation(const QUrl& url);

} // namespace platform
