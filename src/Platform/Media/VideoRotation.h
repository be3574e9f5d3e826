#pragma once

#include <QByteArray>
#include <QUrl>
#include <functional>

namespace platform {

// Reads `length` bytes at `offset`; fewer (or none) at the end or on failure.
using ByteRangeReader = std::function<QByteArray(qint64 offset, qint64 length)>;

// Degrees clockwise (0, 90, 180 or 270) by which the pictures of a video are
// turned to show upright: the transform in the header of its first video
// track, as MP4 and QuickTime files (what phones record) carry it. 0 when the
// file has none or is of another kind.
int videoRotation(const ByteRangeReader& read);

// The same for a local file or an http(s) address, read in ranges. Blocks on
// the disk or the network (within the HTTP time-outs): never on the main thread.
int readVideoRotation(const QUrl& url);

} // namespace platform
