/*
 * Checks DownloadGate, which decides whether a download is owed to a recent user tap. A Moment
 * holds a gate and a clock in milliseconds that starts at 1000: tap() records a tap with its
 * origin, an optional tapped link and the tapped document's address, and asked() records a request
 * with the origin of the document that made it. Each Case replays its events into a fresh Moment
 * and then calls decide once, at the Moment's current time, for the case's download. As these
 * cases show, tapped means the download is owed to a tap, and afterTap means a tap is still open
 * but this download may not use it. A tap that has run out, or that an earlier download used,
 * gives false for both flags.
 */
#include "Platform/UI/WebEngine/DownloadGate.h"

#include <gtest/gtest.h>
#include <cstddef>
#include <functional>

using namespace platform;

namespace {

// These two differ only in how the host is written, so they are two separate origins with the same
// port.
const QString page = QStringLiteral("http://127.0.0.1:8000");
const QString ad = QStringLiteral("http://localhost:8000");

QUrl at(const QString& origin, const char* path)
{
    return QUrl(origin + QLatin1String(path));
}

struct Moment {
    DownloadGate gate;
    qint64 now = 1000;
    // By default the tap lands in the document "/page" on the tapping origin, and it has no link.
    void tap(const QString& origin, const QUrl& link = {}, const char* document = "/page")
    {
        gate.noteTap(now, origin, link, at(origin, document));
    }
    // The request's document is given only by its origin.
    void asked(const QUrl& url, const QString& by) { gate.noteRequest(url, QUrl(by)); }
};

struct Case {
    const char* name;
    std::function<void(Moment&)> events;
    QUrl download;
    bool tapped;
    bool afterTap;
};

// The length of the array is deduced, so each test can pass a plain array of cases.
template <std::size_t n>
void expectVerdicts(const Case (&cases)[n])
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new Moment for each case, so no tap or request carries over from one case to the next.
        Moment moment;
        c.events(moment);
        const DownloadGate::Verdict verdict = moment.gate.decide(moment.now, c.download);
        EXPECT_EQ(verdict.tapped, c.tapped);
        EXPECT_EQ(verdict.afterTap, c.afterTap);
    }
}

} // namespace

TEST(DownloadGateTest, ADownloadLeavesOnlyForATapOfTheDocumentThatAskedForIt)
{
    const QUrl file = at(page, "/file.zip");
    const QUrl adFile = at(ad, "/file.bin");
    const Case cases[] = {
        {"no tap", [&](Moment& m) { m.asked(file, page); }, file, false, false},
        {"a link-less tap, the page's script", [&](Moment& m) { m.tap(page); m.asked(file, page); }, file, true, false},
        {"a link-less tap on the page, a hidden frame of another origin's script",
         [&](Moment& m) { m.tap(page); m.asked(adFile, ad); }, adFile, false, true},
        {"a tap on a link inside a frame of another origin",
         [&](Moment& m) {
             // A tap on a link in a frame of the other origin, followed by a navigation to that
             // link, makes the frame's download owed to the tap.
             m.tap(ad, adFile, "/viewer");
             m.gate.noteNavigation(m.now, adFile, false, false);
             m.asked(adFile, ad);
         },
         adFile, true, false},
        {"a link-less tap inside a frame of another origin, its script",
         [&](Moment& m) { m.tap(ad, {}, "/viewer"); m.asked(adFile, ad); }, adFile, true, false},
        {"a tap inside a frame of another origin, the page's script",
         [&](Moment& m) { m.tap(ad, {}, "/viewer"); m.asked(file, page); }, file, false, true},
        {"a tap inside a frame of the page's origin, the page's script",
         [&](Moment& m) { m.tap(page, {}, "/inner"); m.asked(file, page); }, file, true, false},
        {"a link-less tap, the page's navigation that a frame of another origin asked for",
         [&](Moment& m) {
             // The tap is on the page, but the other origin asked for this navigation, so the
             // download is not owed to the tap and the tap stays open.
             m.tap(page);
             m.gate.noteNavigation(m.now, file, false, true);
             m.asked(file, ad);
         },
         file, false, true},
        {"a link-less tap, a frame's navigation that no tap started",
         [&](Moment& m) {
             m.tap(page);
             m.gate.noteNavigation(m.now, file, false, false);
             m.asked(file, page);
         },
         file, false, true},
        {"a tap of an opaque origin", [&](Moment& m) { m.tap(QStringLiteral("null")); m.asked(file, QStringLiteral("null")); },
         file, false, true},
        {"a download no request told of", [&](Moment& m) { m.tap(page); }, file, false, true},
        {"a link-less tap older than the activation lasts",
         [&](Moment& m) { m.tap(page); m.now += DownloadGate::tapLifeMs; m.asked(file, page); }, file, false, false},
        {"a download link whose file the server moved",
         [&](Moment& m) {
             // The tapped link is requested first and then the file it leads to; the file still
             // gets the tap.
             m.tap(page, at(page, "/moved"));
             m.asked(at(page, "/moved"), page);
             m.asked(file, page);
         },
         file, true, false},
        {"a tapped link, a download the page asked for before the tap, answered first",
         [&](Moment& m) {
             // The page asked for this download before the tap, so the later tap does not count
             // for it.
             m.asked(at(page, "/earlier.zip"), page);
             m.tap(page, file);
         },
         at(page, "/earlier.zip"), false, true},
        {"a tapped link's file after a download the page asked for before the tap",
         [&](Moment& m) {
             m.asked(at(page, "/earlier.zip"), page);
             m.tap(page, file);
             // Refusing the earlier download does not use up the tap, so the tapped link's file
             // still gets it.
             EXPECT_FALSE(m.gate.decide(m.now, at(page, "/earlier.zip")).tapped);
             m.gate.noteNavigation(m.now, file, false, true);
             m.asked(file, page);
         },
         file, true, false},
        {"a tapped link's file from a slow server",
         [&](Moment& m) {
             m.tap(page, file);
             m.gate.noteNavigation(m.now, file, false, true);
             // One millisecond under tapHoldMs still counts; the next case shows that a delay of
             // exactly tapHoldMs does not.
             m.now += DownloadGate::tapHoldMs - 1;
             m.asked(file, page);
         },
         file, true, false},
        {"a tapped link's file from a server slower than a tap is held",
         [&](Moment& m) {
             m.tap(page, file);
             m.gate.noteNavigation(m.now, file, false, true);
             m.now += DownloadGate::tapHoldMs;
             m.asked(file, page);
         },
         file, false, false},
        {"the page a tapped link opened on another site, sending itself to a file",
         [&](Moment& m) {
             // The landing page on the other site is shown tapLifeMs - 1 after the tap, and the
             // file follows tapLifeMs - 1 after that. The file is still credited, though nearly
             // twice tapLifeMs has passed since the tap.
             const QUrl moment = at(ad, "/moment");
             m.tap(page, moment);
             m.gate.noteNavigation(m.now, moment, false, true);
             m.now += DownloadGate::tapLifeMs - 1;
             m.gate.noteDocument(m.now, moment);
             m.now += DownloadGate::tapLifeMs - 1;
             m.gate.noteNavigation(m.now, adFile, false, true);
             m.asked(adFile, ad);
         },
         adFile, true, false},
        {"a second download of one tap",
         [&](Moment& m) {
             m.tap(page);
             m.asked(at(page, "/first.zip"), page);
             // The first download uses the tap, so the second one, at the same time, finds no open
             // tap at all.
             ASSERT_TRUE(m.gate.decide(m.now, at(page, "/first.zip")).tapped);
             m.asked(file, page);
         },
         file, false, false},
    };
    expectVerdicts(cases);
}

// A "your download starts in a moment" page that a tapped link opened, on
// the page's site, gets one download of its own within its fresh moments,
// however it starts it; nothing of another origin takes that tap.
TEST(DownloadGateTest, TheDocumentATapOpenedHasOneDownloadOfItsOwn)
{
    const QUrl landing = at(page, "/moment");
    const QUrl file = at(page, "/file.zip");
    const QUrl adFile = at(ad, "/file.bin");
    // The tap on the link, and the landing page shown a moment later.
    const auto opened = [&](Moment& m) {
        m.tap(page, landing);
        m.gate.noteNavigation(m.now, landing, false, true);
        m.now += 500;
        m.gate.noteDocument(m.now, landing);
        m.now += 2000;
    };
    const Case cases[] = {
        {"its script's click on a download link", [&](Moment& m) { opened(m); m.asked(file, page); }, file, true, false},
        {"its frame's navigation",
         [&](Moment& m) {
             opened(m);
             m.gate.noteNavigation(m.now, file, false, false);
             m.asked(file, page);
         },
         file, true, false},
        {"its client redirect",
         [&](Moment& m) {
             opened(m);
             m.gate.noteNavigation(m.now, file, true, true);
             m.asked(file, page);
         },
         file, true, false},
        {"a file elsewhere that it asked for", [&](Moment& m) { opened(m); m.asked(adFile, page); }, adFile, true, false},
        {"reached through redirects",
         [&](Moment& m) {
             // The tap's link leads through a hop on the other origin and back to the landing
             // page; the chain still ties the landing page to the tap.
             const QUrl go = at(page, "/go");
             m.tap(page, go);
             m.gate.noteNavigation(m.now, go, false, true);
             m.gate.noteNavigation(m.now, at(ad, "/hop"), true, true);
             m.gate.noteNavigation(m.now, landing, true, true);
             m.gate.noteDocument(m.now, landing);
             m.now += 2000;
             m.gate.noteNavigation(m.now, file, false, false);
             m.asked(file, page);
         },
         file, true, false},
        {"a frame of another origin on it",
         [&](Moment& m) {
             // A frame of the other origin on the landing page may not take its download; the tap
             // stays open.
             opened(m);
             m.gate.noteNavigation(m.now, adFile, false, false);
             m.asked(adFile, ad);
         },
         adFile, false, true},
        {"a second download", [&](Moment& m) {
             opened(m);
             m.asked(at(page, "/first.zip"), page);
             ASSERT_TRUE(m.gate.decide(m.now, at(page, "/first.zip")).tapped);
             m.asked(file, page);
         },
         file, false, false},
        {"after its fresh moments",
         [&](Moment& m) {
             // Past the landing page's fresh moments the tap is gone, so neither flag is set.
             opened(m);
             m.now += DownloadGate::tapLifeMs;
             m.asked(file, page);
         },
         file, false, false},
        {"a tap on it since", [&](Moment& m) { opened(m); m.tap(ad, {}, "/viewer"); m.asked(file, page); }, file, false, true},
        {"the same page shown with no tap", [&](Moment& m) { m.gate.noteDocument(m.now, landing); m.asked(file, page); },
         file, false, false},
    };
    expectVerdicts(cases);
}

// An address or an origin is one however it is spelt.
TEST(DownloadGateTest, OriginsAreComparedAsTheEngineMeansThem)
{
    DownloadGate gate;
    // The scheme and host are in capitals and the port is the default 80 written out, yet the gate
    // treats it as the document's origin.
    gate.noteTap(0, QStringLiteral("HTTP://Example.COM:80"), {}, QUrl(QStringLiteral("http://example.com/")));
    // %7e and ~ name the same address, and the fragment plays no part, so the decision for the
    // spelling without them finds this request.
    gate.noteRequest(QUrl(QStringLiteral("http://example.com/a%7e.zip#x")), QUrl(QStringLiteral("http://example.com/")));
    EXPECT_TRUE(gate.decide(1, QUrl(QStringLiteral("http://example.com:80/a~.zip"))).tapped);
    // Another port is another origin.
    EXPECT_NE(DownloadGate::originOf(QUrl(QStringLiteral("http://example.com:8080/"))),
              DownloadGate::originOf(QUrl(QStringLiteral("http://example.com/"))));
}
