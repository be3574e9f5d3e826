#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <mutex>
#include <optional>
#include <vector>

namespace platform {

// Hands URLs over to the program the desktop has for their scheme: the
// browser, the mail program, a dialler, a maps program. Main thread.
class UrlOpener {
public:
    static UrlOpener& shared();

    // Whether the desktop has a program for the URL's scheme ("file" always).
    bool canOpenUrl(const QUrl& url) const;
    // Hands the URL over, a mail address without the files it would attach;
    // false, with a warning, when there is no program for it or the desktop
    // refused it.
    bool openUrl(const QUrl& url);

    // Whether a program is registered for the scheme in the desktop's
    // application associations (mimeapps.list, mimeinfo.cache, defaults.list).
    static bool desktopHasHandler(const QString& scheme);

    // From here on URLs are recorded instead of opened, and only `schemes`
    // have a program. Tests start this way with no scheme at all.
    void recordForTesting(const QStringList& schemes);
    std::vector<QUrl> openedUrls() const;
    // Back to the desktop, nothing recorded.
    void resetForTesting();

private:
    UrlOpener() = default;

    mutable std::mutex mutex_;
    std::optional<QStringList> testSchemes_;
    std::vector<QUrl> opened_;
};

} // namespace platform
