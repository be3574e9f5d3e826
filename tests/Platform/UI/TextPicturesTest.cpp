#include "Platform/Foundation/HttpClient.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/AttributedString.h"
#include "Platform/UI/HtmlText.h"
#include "Platform/UI/Label.h"
#include "support/LocalHttpServer.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace platform;

namespace {

QByteArray png(int width, int height, bool noisy = false)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    if (noisy)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixel(x, y, QRandomGenerator::global()->generate());
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

double heightOf(const AttributedString& text)
{
    return text.boundingSize(-1).height;
}

AttributedString withPicture(const QString& src, AttributedString::LocalPictures local)
{
    return AttributedString::fromHtml(QStringLiteral("<p>A<img src='%1'>B</p>").arg(src), Font::systemFont(12),
                                      std::move(local));
}

} // namespace

// A text's pictures come from inside it, from the app's own regular files,
// or from the network; what a name points at elsewhere is never read, and
// nothing read blocks the window.
TEST(TextPicturesTest, OnlyTheAppsOwnFilesAndPicturesInTheTextShowAtOnce)
{
    QTemporaryDir dir;
    const QString own = dir.filePath("own");
    QDir().mkpath(own);
    {
        QFile file(own + "/pic.png");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(png(40, 60));
        QFile outside(dir.filePath("outside.png"));
        ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
        outside.write(png(40, 60));
    }
    ASSERT_EQ(::mkfifo(QFile::encodeName(own + "/pipe.png").constData(), 0600), 0);
    // The app's rule: names inside its folder. The text itself must still refuse what is no regular file.
    auto ownFolder = [own](const QString& name) -> std::optional<QString> {
        if (name.startsWith('/'))
            return name.startsWith(own + '/') ? std::optional<QString>(name) : std::nullopt;
        return own + '/' + name;
    };
    const double plain = heightOf(withPicture("none.png", ownFolder));
    ASSERT_LT(plain, 30);

    const struct {
        const char* name;
        QString src;
        bool shown;
    } cases[] = {
        {"a data: picture", "data:image/png;base64," + QString::fromLatin1(png(40, 60).toBase64()), true},
        {"an own file", "pic.png", true},
        {"an own file by its path", own + "/pic.png", true},
        {"an own file as a file URL", QUrl::fromLocalFile(own + "/pic.png").toString(), true},
        {"a file elsewhere", dir.filePath("outside.png"), false},
        {"a file elsewhere as a file URL", QUrl::fromLocalFile(dir.filePath("outside.png")).toString(), false},
        {"a device", "/dev/zero", false},
        {"a pipe in the own folder", "pipe.png", false},
        {"an unknown scheme", "ftp://127.0.0.1/pic.png", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QElapsedTimer timer;
        timer.start();
        const double height = heightOf(withPicture(c.src, ownFolder));
        // Only a read that blocks (a pipe, a device) takes this long.
        EXPECT_LT(timer.elapsed(), 30000);
        // Laid out at the text's 72 dpi, a picture's pixels are three quarters of a point.
        if (c.shown)
            EXPECT_GE(height, 45);
        else
            EXPECT_EQ(height, plain);
    }
}

// A large picture and an online one arrive later: the text is laid out anew
// and whoever shows it hears of it; a failed one leaves the text as it was.
TEST(TextPicturesTest, LargeAndOnlinePicturesArriveLaterAndTheTextGrows)
{
    QTemporaryDir dir;
    {
        QFile file(dir.filePath("large.png"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(png(1200, 1000, true));
        ASSERT_GT(file.size(), 256 * 1024);
    }
    testsupport::LocalHttpServer server;
    server.reply("/online.png", 200, png(40, 90));
    server.reply("/missing.png", 404, "gone");
    auto anywhere = [](const QString& name) -> std::optional<QString> { return name; };
    const double plain = heightOf(withPicture("none.png", anywhere));

    const struct {
        const char* name;
        QString src;
        double height;
    } cases[] = {
        {"a large own file", dir.filePath("large.png"), 750},
        {"an online picture", server.url("/online.png").toString(), 67},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto label = std::make_shared<Label>();
        label->setNumberOfLines(0);
        label->setAttributedText(withPicture(c.src, anywhere));
        EXPECT_LT(label->intrinsicContentSize().height, c.height);
        EXPECT_TRUE(runMainLoopUntil([&] { return label->intrinsicContentSize().height >= c.height; }));
    }

    auto missing = withPicture(server.url("/missing.png").toString(), anywhere);
    heightOf(missing);
    bool heard = false;
    auto owner = std::make_shared<int>(0);
    missing.whenChanged(owner, [&] { heard = true; });
    ASSERT_TRUE(runMainLoopUntil(
        [&] { return server.requestCount("/missing.png") > 0 && HttpClient::requestsInFlight() == 0; }, 30000));
    EXPECT_FALSE(heard);
    EXPECT_EQ(heightOf(missing), plain);
}

// A large picture written into the text is never parsed by the import nor
// decoded while the text is made: it arrives later. One too long to hold a
// picture within the cap is refused from its length, unread.
TEST(TextPicturesTest, LargeInlinePicturesArriveLaterAndOversizedOnesAreRefusedUnread)
{
    const QByteArray large = png(600, 500, true);
    ASSERT_GT(large.toBase64().size(), 256 * 1024);
    const QString oversized = "data:image/png;base64," + QString::fromLatin1(png(4, 4).toBase64()) +
                              QString(17 << 20 << 1, QChar('A'));
    const QString html = QStringLiteral("<p>A<img src='%1'>B<img src=\"%2\">C</p>")
                             .arg("data:image/png;base64," + QString::fromLatin1(large.toBase64()), oversized);
    auto owner = std::make_shared<int>(0);
    int arrivals = 0;
    const AttributedString text = AttributedString::fromHtml(html);
    text.whenChanged(owner, [&] { ++arrivals; });
    EXPECT_LT(text.document().toHtml().size(), 10'000);
    EXPECT_LT(heightOf(text), 30);
    ASSERT_TRUE(runMainLoopUntil([&] { return arrivals > 0; }));
    // 500 pixels are 375 points; the refused one adds nothing.
    EXPECT_GE(heightOf(text), 375);
    EXPECT_LT(heightOf(text), 400);
}

// A large picture written into the text twice (large in bytes or in
// pixels), whether the text is read in place or on a worker, shows twice
// at every width once it has arrived.
TEST(TextPicturesTest, ALargeInlinePictureWrittenTwiceShowsTwice)
{
    const struct {
        const char* name;
        QByteArray picture;
        double height;
    } pictures[] = {
        {"large in bytes", png(300, 200, true), 150},
        {"large in pixels", png(1100, 1000), 750},
    };
    for (const auto& p : pictures) {
        const QString picture = "data:image/png;base64," + QString::fromLatin1(p.picture.toBase64());
        for (const QString& after : {QString(), QStringLiteral("<p>more</p>").repeated(4000)}) {
            SCOPED_TRACE(QStringLiteral("%1, then %2 characters").arg(p.name).arg(after.size()).toStdString());
            const QString html =
                QStringLiteral("<p><img src='%1'></p><p>between</p><p><img src='%1'></p>").arg(picture) + after;
            const AttributedString text = AttributedString::fromHtml(html);
            const double plain =
                AttributedString::fromHtml(QStringLiteral("<p>between</p>") + after).boundingSize(-1).height;
            // Each width is laid out anew.
            for (const double width : {-1.0, 320.0, 200.0}) {
                SCOPED_TRACE(width);
                text.boundingSize(width);
                EXPECT_TRUE(runMainLoopUntil([&] {
                    return !awaitsItsForm(text) && text.boundingSize(width).height >= plain + 2 * p.height;
                })) << text.boundingSize(width).height - plain;
            }
        }
    }
}

// A picture written into the text that holds no picture shows its alt text,
// as a browser shows it; one that holds a picture stays a picture.
TEST(TextPicturesTest, AnInlinePictureThatHoldsNoPictureShowsItsAltText)
{
    const QString good = "data:image/png;base64," + QString::fromLatin1(png(40, 60).toBase64());
    const struct {
        const char* name;
        QString picture;
        QString shown;
    } cases[] = {
        {"no picture's bytes", "<img src='data:image/png;base64,AAAAAAAA' alt='shop &amp; bar'>", "shop & bar"},
        {"no address's comma", "<IMG ALT=\"shop\" SRC=\"data:image/png\">", "shop"},
        {"nothing in it", "<img src='data:,' alt='shop'>", "shop"},
        {"too long to hold one within the cap", "<img src='data:image/png;base64," + QString(17 << 20 << 1, 'A')
             + "' alt='shop'>", "shop"},
        {"no alt text", "<img src='data:image/png;base64,AAAAAAAA'>", ""},
        {"a picture", "<img src='" + good + "' alt='shop'>", QString(QChar::ObjectReplacementCharacter)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AttributedString text = AttributedString::fromHtml("<p>Our " + c.picture + " at night</p>");
        // A long text is read on a worker: what counts is its own form.
        text.boundingSize(320);
        ASSERT_TRUE(runMainLoopUntil([&] { return !awaitsItsForm(text); }));
        EXPECT_EQ(text.string(), QString("Our " + c.shown + " at night").simplified());
    }
}

// A text shown again, as a detail screen is after each action, takes the
// online pictures it had from memory instead of fetching them again.
TEST(TextPicturesTest, AnOnlinePictureShownBeforeShowsAtOnceWithoutAnotherRequest)
{
    testsupport::LocalHttpServer server;
    server.reply("/kept.png", 200, png(40, 90));
    auto anywhere = [](const QString& name) -> std::optional<QString> { return name; };
    const QString src = server.url("/kept.png").toString();
    const AttributedString first = withPicture(src, anywhere);
    heightOf(first);
    ASSERT_TRUE(runMainLoopUntil([&] { return heightOf(first) >= 67; }));

    const AttributedString again = withPicture(src, anywhere);
    EXPECT_GE(heightOf(again), 67);
    EXPECT_EQ(server.requestCount("/kept.png"), 1);
}

// A label that shows one text again and again (a list row scrolled back and
// forth) is told once of each change: the text keeps one listener per owner,
// not one per showing.
TEST(TextPicturesTest, AnOwnerShowingATextAgainIsToldOnceOfEachPicture)
{
    testsupport::LocalHttpServer server;
    const QByteArray picture = png(40, 90);
    server.on("/late.png", server.held([picture](const testsupport::LocalHttpServer::Request&) {
        testsupport::LocalHttpServer::Reply reply;
        reply.contentType = "image/png";
        reply.body = picture;
        return reply;
    }));
    const AttributedString text = withPicture(server.url("/late.png").toString(), {});
    heightOf(text);
    auto owner = std::make_shared<int>(0);
    int told = 0;
    for (int showing = 0; showing < 50; ++showing)
        text.whenChanged(owner, [&] { ++told; });
    server.release();
    ASSERT_TRUE(runMainLoopUntil([&] { return told > 0; }));
    EXPECT_EQ(told, 1);
}
