/*
 * Tests ContentDecoder, which undoes HTTP content codings while being fed pieces of a body and
 * hands the output to a sink. The first test feeds each body in pieces of 1, 5 and its full size.
 * Bodies must decode to the same text however they are cut, and damaged or truncated streams must
 * be reported as damaged once finish is called. The second test checks that unknown codings are
 * refused when the decoder is made, and that output beyond the given bound fails with tooLarge.
 */
#include "Platform/Foundation/ContentDecoder.h"
#include "support/CannedHttpServer.h"

#include <gtest/gtest.h>

using platform::ContentDecoder;
using testsupport::CannedHttpServer;

// Bytes come as the network hands them, down to one at a time, and the
// verdict is the same however they are cut.
TEST(ContentDecoderTest, DecodesWhateverTheCutsAndNeedsEachStreamsEnd)
{
    // Repetitive text compresses well, so the compressed bodies are short and the repeats test
    // back references.
    const QByteArray text = QByteArray("Rows of a collection, one after another; ").repeated(40);
    const QByteArray zlib = CannedHttpServer::deflate(text);
    // Dropping the 2-byte zlib header and 4-byte Adler-32 trailer leaves a raw deflate stream.
    const QByteArray raw = zlib.mid(2, zlib.size() - 6);
    const struct {
        const char* name;
        QByteArray coding;
        QByteArray body;
        bool whole;
    } cases[] = {
        {"gzip", "gzip", CannedHttpServer::gzip(text), true},
        {"two gzip members", "gzip", CannedHttpServer::gzip(text.left(7)) + CannedHttpServer::gzip(text.mid(7)), true},
        {"zlib-wrapped deflate", "deflate", zlib, true},
        {"raw deflate", "Deflate", raw, true},
        {"gzip over deflate", "deflate, gzip", CannedHttpServer::gzip(zlib), true},
        {"identity around gzip", "identity, gzip", CannedHttpServer::gzip(text), true},
        {"gzip without its trailer", "gzip", CannedHttpServer::gzip(text).chopped(8), false},
        {"gzip with a wrong check", "gzip", CannedHttpServer::gzip(text).chopped(8) + QByteArray(8, '\0'), false},
        {"raw deflate without its final block", "deflate", raw.chopped(3), false},
        {"gzip followed by other bytes", "gzip", CannedHttpServer::gzip(text) + "tail", false},
    };
    for (const auto& c : cases) {
        // Pieces of one byte, five bytes, and the whole body in one go.
        for (const qsizetype step : {qsizetype(1), qsizetype(5), c.body.size()}) {
            SCOPED_TRACE(std::string(c.name) + ", in pieces of " + std::to_string(step));
            QByteArray out;
            QString error;
            // The output bound is 1 << 20 bytes; the sink returns true to keep decoding.
            auto decoder = ContentDecoder::make(c.coding, 1 << 20, [&out](QByteArrayView piece) {
                out.append(piece);
                return true;
            }, &error);
            ASSERT_TRUE(decoder);
            ContentDecoder::Status status = ContentDecoder::Status::ok;
            // Feeding stops at the first status other than ok.
            for (qsizetype at = 0; at < c.body.size() && status == ContentDecoder::Status::ok; at += step)
                status = decoder->feed(QByteArrayView(c.body).sliced(at, std::min(step, c.body.size() - at)));
            // finish is called only after a clean feed, and it is where a missing end or trailer
            // is detected.
            if (status == ContentDecoder::Status::ok)
                status = decoder->finish();
            if (c.whole) {
                EXPECT_EQ(status, ContentDecoder::Status::ok) << decoder->errorString().toStdString();
                EXPECT_EQ(out, text);
            } else {
                // A failed decode must also carry an error message.
                EXPECT_EQ(status, ContentDecoder::Status::damaged);
                EXPECT_FALSE(decoder->errorString().isEmpty());
            }
        }
    }
}

TEST(ContentDecoderTest, RefusesUnknownCodingsAndOutputPastItsBound)
{
    QString error;
    // "br" is not supported, and the error names the coding.
    EXPECT_FALSE(ContentDecoder::make("br", 100, [](QByteArrayView) { return true; }, &error));
    EXPECT_TRUE(error.contains("br"));
    // A list is refused if any of its codings is unknown.
    EXPECT_FALSE(ContentDecoder::make("gzip, compress", 100, [](QByteArrayView) { return true; }, &error));

    QByteArray out;
    ContentDecoder::Status status = ContentDecoder::Status::ok;
    // 4096 decoded bytes against a bound of 4095 gives tooLarge and leaves out empty.
    EXPECT_FALSE(ContentDecoder::decodeAll("gzip", CannedHttpServer::gzip(QByteArray(4096, 'x')), 4095, out, &error, &status));
    EXPECT_EQ(status, ContentDecoder::Status::tooLarge);
    EXPECT_TRUE(out.isEmpty());
    // A bound equal to the decoded size, 4096, is accepted.
    EXPECT_TRUE(ContentDecoder::decodeAll("gzip", CannedHttpServer::gzip(QByteArray(4096, 'x')), 4096, out, &error));
    EXPECT_EQ(out.size(), 4096);
}
