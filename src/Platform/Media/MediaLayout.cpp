#include "Platform/Media/MediaLayout.h"

#include <QtEndian>

#include <algorithm>
#include <limits>

namespace platform {

namespace {

constexpr qint64 nothingMore = std::numeric_limits<qint64>::max();

bool startsWith(const QByteArray& bytes, qsizetype at, const char (&word)[5])
{
    return bytes.size() >= at + 4 && QByteArrayView(bytes).sliced(at, 4) == QByteArrayView(word, 4);
}

} // namespace

void MediaLayout::take(QByteArrayView piece)
{
    qint64 at = taken_;
    taken_ += piece.size();
    while (!piece.isEmpty() && kind_ != Kind::unknown) {
        if (at < next_) {
            const qint64 skipped = std::min<qint64>(next_ - at, piece.size());
            at += skipped;
            piece = piece.sliced(skipped);
            continue;
        }
        // A box's header grows to 16 bytes for a 64-bit size, and a RIFF
        // file's first to 12 for its form.
        qint64 wanted = 8;
        if (kind_ == Kind::iso && header_.size() >= 8 && qFromBigEndian<quint32>(header_.constData()) == 1)
            wanted = 16;
        else if (kind_ == Kind::undecided && startsWith(header_, 0, "RIFF"))
            wanted = 12;
        const qint64 part = std::min<qint64>(wanted - header_.size(), piece.size());
        header_.append(piece.data(), part);
        at += part;
        piece = piece.sliced(part);
        if (header_.size() < wanted)
            continue;
        if (kind_ == Kind::undecided) {
            if (startsWith(header_, 4, "ftyp")) {
                kind_ = Kind::iso;
            } else if (header_.size() == 12 && startsWith(header_, 8, "WAVE")) {
                kind_ = Kind::wave;
                next_ = 12;
                header_.clear();
                continue;
            } else if (!startsWith(header_, 0, "RIFF")) {
                kind_ = Kind::unknown;
                continue;
            } else if (header_.size() == 12) {
                kind_ = Kind::unknown;
                continue;
            } else {
                continue;
            }
        }
        if (kind_ == Kind::iso)
            takeIsoHeader();
        else
            takeWaveHeader();
    }
}

void MediaLayout::takeIsoHeader()
{
    const quint32 shortSize = qFromBigEndian<quint32>(header_.constData());
    if (shortSize == 1 && header_.size() < 16)
        return;
    const quint64 size = shortSize == 1 ? qFromBigEndian<quint64>(header_.constData() + 8) : shortSize;
    // 0 runs to the end, which is not known; a size within its own header,
    // or past what a file can hold, is no box.
    if (size < quint64(header_.size()) || size > quint64(nothingMore - next_)) {
        kind_ = Kind::unknown;
        return;
    }
    indexSeen_ = indexSeen_ || startsWith(header_, 4, "moov");
    mediaAfterIndex_ = mediaAfterIndex_ || (indexSeen_ && startsWith(header_, 4, "mdat"));
    next_ += qint64(size);
    header_.clear();
}

void MediaLayout::takeWaveHeader()
{
    const quint32 size = qFromLittleEndian<quint32>(header_.constData() + 4);
    if (startsWith(header_, 0, "data")) {
        // A stream written as it is sent tells no size there.
        if (size != 0 && size != 0xffffffffu)
            samplesEnd_ = next_ + 8 + qint64(size);
        // What may follow the samples is no concern of a reader's.
        next_ = nothingMore;
    } else {
        next_ += 8 + qint64(size) + (size & 1);
    }
    header_.clear();
}

qint64 MediaLayout::toldEnd() const
{
    if (kind_ == Kind::iso && mediaAfterIndex_)
        return next_;
    if (kind_ == Kind::wave)
        return samplesEnd_;
    return -1;
}

bool MediaLayout::endsShort() const
{
    if (kind_ == Kind::iso)
        return taken_ != next_;
    if (kind_ == Kind::wave)
        return samplesEnd_ >= 0 && taken_ < samplesEnd_;
    return false;
}

} // namespace platform
