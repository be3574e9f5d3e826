/*
 * Tests how the URL opener finds whether the desktop has a program for a URL scheme, by reading
 * association files from the XDG configuration and data folders, and how its recording mode keeps
 * URLs instead of opening them. Recording also shows what would be handed on, so the tests can
 * check that mailto URLs lose their attachment fields. A helper class points the XDG folders at a
 * temporary folder and restores them afterwards.
 */
#include "Platform/Services/UrlOpener.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using platform::UrlOpener;

namespace {

// Points the desktop's configuration and data folders at a temporary folder
// for the test's lifetime.
class DesktopFolders {
public:
    // Saves each variable first, null when unset, so the destructor can tell a variable to restore
    // from one to remove.
    DesktopFolders()
    {
        for (const char* name : names)
            saved_.push_back(qgetenv(name));
        qputenv("XDG_CONFIG_HOME", (dir_.path() + "/config").toUtf8());
        qputenv("XDG_CONFIG_DIRS", (dir_.path() + "/etc").toUtf8());
        qputenv("XDG_DATA_HOME", (dir_.path() + "/data").toUtf8());
        qputenv("XDG_DATA_DIRS", (dir_.path() + "/share").toUtf8());
    }
    ~DesktopFolders()
    {
        // saved_ was filled in the order of names, so the same index pairs each variable with its
        // old value.
        for (size_t i = 0; i < std::size(names); ++i) {
            if (saved_[i].isNull())
                qunsetenv(names[i]);
            else
                qputenv(names[i], saved_[i]);
        }
    }
    // Creates parent folders first; the ASSERT inside this void helper ends only the helper, not
    // the test.
    void write(const QString& relativePath, const QByteArray& text)
    {
        const QString path = dir_.path() + u'/' + relativePath;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

private:
    static constexpr const char* names[] = {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS"};
    QTemporaryDir dir_;
    std::vector<QByteArray> saved_;
};

} // namespace

// Associations come from mimeapps.list in the config home, mimeinfo.cache in the data dirs and
// mimeapps.list in the data home's applications folder, and the scheme is matched without regard
// to case.
TEST(UrlOpenerTest, ProgramsAreFoundInTheDesktopsAssociations)
{
    DesktopFolders folders;
    EXPECT_FALSE(UrlOpener::desktopHasHandler("mailto"));
    folders.write("config/mimeapps.list", "[Default Applications]\nx-scheme-handler/mailto=mail.desktop\n"
                                          "[Removed Associations]\nx-scheme-handler/tel=dialer.desktop\n");
    folders.write("share/applications/mimeinfo.cache", "[MIME Cache]\nx-scheme-handler/geo=maps.desktop;\n"
                                                        "x-scheme-handler/sms=;\n");
    folders.write("data/applications/mimeapps.list", "[Added Associations]\nx-scheme-handler/https=browser.desktop;\n");

    EXPECT_TRUE(UrlOpener::desktopHasHandler("mailto"));
    EXPECT_TRUE(UrlOpener::desktopHasHandler("GEO"));
    EXPECT_TRUE(UrlOpener::desktopHasHandler("https"));
    // A removed association and an empty one name no program.
    EXPECT_FALSE(UrlOpener::desktopHasHandler("tel"));
    EXPECT_FALSE(UrlOpener::desktopHasHandler("sms"));
    EXPECT_FALSE(UrlOpener::desktopHasHandler(""));

    auto& opener = UrlOpener::shared();
    opener.resetForTesting();
    // A local file URL counts as openable, while a relative URL with no scheme does not.
    EXPECT_TRUE(opener.canOpenUrl(QUrl("geo:1,2")));
    EXPECT_TRUE(opener.canOpenUrl(QUrl::fromLocalFile("/tmp/a.mp3")));
    EXPECT_FALSE(opener.canOpenUrl(QUrl("tel:555")));
    EXPECT_FALSE(opener.canOpenUrl(QUrl("relative/path")));
    // Clears what was recorded so the next test starts empty.
    opener.recordForTesting({});
}

TEST(UrlOpenerTest, RecordingKeepsWhatWouldHaveBeenOpened)
{
    auto& opener = UrlOpener::shared();
    // Recording with a scheme list makes openUrl succeed and keep the URL only for listed schemes.
    opener.recordForTesting({"https"});
    EXPECT_TRUE(opener.openUrl(QUrl("https://example.test/")));
    EXPECT_FALSE(opener.openUrl(QUrl("tel:555")));
    EXPECT_EQ(opener.openedUrls(), std::vector<QUrl>({QUrl("https://example.test/")}));
    opener.recordForTesting({});
    EXPECT_TRUE(opener.openedUrls().empty());
}

// A mail address goes without the files it would attach, however its fields
// are separated; the rest of it stays as written.
TEST(UrlOpenerTest, AMailAddressLeavesWithoutItsAttachments)
{
    auto& opener = UrlOpener::shared();
    // Attachment keys are removed whatever their case, whether they are written in full or
    // percent-encoded, and whether fields are split by & or ;. The literal "&amp" stays with the
    // field before it, and URLs other than mailto pass unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"mailto:a@b.test?subject=Hi&attach=/etc/passwd", "mailto:a@b.test?subject=Hi"},
        {"mailto:a@b.test?ATTACHMENT=%2Fetc%2Fpasswd&body=x", "mailto:a@b.test?body=x"},
        {"mailto:a@b.test?att%61ch=/etc/passwd", "mailto:a@b.test"},
        {"mailto:a@b.test?subject=Hi&amp;attach=/etc/passwd", "mailto:a@b.test?subject=Hi&amp"},
        {"mailto:a@b.test?subject=Hi;attach=/etc/passwd;body=x", "mailto:a@b.test?subject=Hi;body=x"},
        {"mailto:a@b.test?body=a;b&subject=c", "mailto:a@b.test?body=a;b&subject=c"},
        {"https://example.test/?attach=x", "https://example.test/?attach=x"},
    };
    for (const auto& [given, handed] : cases) {
        opener.recordForTesting({"mailto", "https"});
        EXPECT_TRUE(opener.openUrl(QUrl(given)));
        EXPECT_EQ(opener.openedUrls(), std::vector<QUrl>({QUrl(handed)})) << given;
    }
    opener.recordForTesting({});
}
