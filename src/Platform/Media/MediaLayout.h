#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

namespace platform {

// What the first bytes of a body sent without a length tell of where it
// ends, learnt from its top-level structure as the bytes come, in order:
// the boxes of an ISO media file (MP4, MOV, M4A) or the chunks of a RIFF
// WAVE file. Reads nothing itself: it is handed each piece once.
class MediaLayout {
public:
    // The piece that follows what was taken before.
    void take(QByteArrayView piece);

    // The size to tell a reader, -1 when none: an ISO file whose index came
    // before its media data ends, as far as its reader looks before it plays,
    // where the boxes seen so far end; a WAVE file where its samples end.
    qint64 toldEnd() const;
    // The body ended here short of what its structure announced: a cut.
    bool endsShort() const;
    // Whether it is a file of a known structure (which a live stream going
    // on from a new answer is not).
    bool isStructured() const { return kind_ != Kind::unknown; }

private:
    enum class Kind { undecided, iso, wave, unknown };
    void takeIsoHeader();
    void takeWaveHeader();

    Kind kind_ = Kind::undecided;
    qint64 taken_ = 0;
    // Where the next box or chunk begins, and the part of its header seen.
    qint64 next_ = 0;
    QByteArray header_;
    bool indexSeen_ = false;
    bool mediaAfterIndex_ = false;
    // Where a WAVE file's samples end; -1 while not told.
    qint64 samplesEnd_ = -1;
};

} // namespace platform
