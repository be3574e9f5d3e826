/*
 * Decides whether a URL can be opened and opens it through the desktop, with a test mode that
 * records URLs instead. openUrl first strips mailto attachment fields; canOpenUrl then checks the
 * scheme. In test mode the test list decides; otherwise file URLs are accepted, and so are schemes
 * that the desktop's association and MIME cache files give a program. While QDesktopServices opens
 * the URL, a scoped message handler drops Qt messages containing the address, so logs show only
 * the scheme.
 */
#include "Platform/Services/UrlOpener.h"

#include "Platform/Foundation/Logger.h"
#include "Platform/Services/MailAttachments.h"

#include <QDesktopServices>
#include <QFile>
#include <QStandardPaths>
#include <QTextStream>
#include <cstdio>

namespace platform {

namespace {

// True when one of the files associates `key` with at least one program.
// Removed associations are ignored: they only take away from the others.
bool listsHandler(const QStringList& files, const QString& key)
{
    // Keys match case-insensitively after trimming: "X-Scheme-Handler/mailto=mail.desktop;"
    // matches the key x-scheme-handler/mailto.
    const QString prefix = key + u'=';
    for (const QString& path : files) {
        QFile file(path);
        // Missing or unreadable files are skipped, not treated as a negative answer.
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        QTextStream in(&file);
        bool removedGroup = false;
        while (!in.atEnd()) {
            const QString line = in.readLine().trimmed();
            if (line.startsWith(u'[')) {
                // Each group header resets the flag, so only lines under [Removed Associations]
                // are skipped.
                removedGroup = line == QStringLiteral("[Removed Associations]");
                continue;
            }
            if (removedGroup || !line.startsWith(prefix, Qt::CaseInsensitive))
                continue;
            // A value of separators only, such as "=;;", names no program, and the search goes on
            // to later lines and files.
            const QStringList programs = line.mid(prefix.size()).split(u';', Qt::SkipEmptyParts);
            for (const QString& program : programs)
                if (!program.trimmed().isEmpty())
                    return true;
        }
    }
    return false;
}

// While the desktop opens an address, Qt's own warnings that name it (a
// launch that failed prints the address whole: a number, a mail's text) stay
// out of the output; the opener's own line tells the scheme alone.
class AddressKeptQuiet {
public:
    explicit AddressKeptQuiet(const QUrl& url)
    {
        std::lock_guard lock(mutex());
        // Three spellings are hidden: the displayed form, the fully encoded form and the bare
        // path, which for mailto:a@b is a@b itself.
        hidden() = {url.toString(), url.toString(QUrl::FullyEncoded), url.path()};
        // The previous handler is saved so the destructor can restore it and the filter can pass
        // other messages on.
        previous() = qInstallMessageHandler(&filter);
    }
    ~AddressKeptQuiet()
    {
        std::lock_guard lock(mutex());
        qInstallMessageHandler(previous());
        hidden().clear();
    }
    AddressKeptQuiet(const AddressKeptQuiet&) = delete;
    AddressKeptQuiet& operator=(const AddressKeptQuiet&) = delete;

private:
    static void filter(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        QtMessageHandler next = nullptr;
        {
            std::lock_guard lock(mutex());
            // Empty texts are skipped because every message contains the empty string; otherwise a
            // URL with no path would silence all output.
            for (const QString& text : hidden())
                if (!text.isEmpty() && message.contains(text))
                    return;
            next = previous();
        }
        // The next handler is called after the lock is released, so a handler that logs again,
        // re-entering this filter, does not block on the mutex.
        if (next)
            next(type, context, message);
        else
            std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    }
    // State lives in function-local statics shared by every instance; this mutex guards the hidden
    // texts and the saved handler.
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static QStringList& hidden()
    {
        static QStringList texts;
        return texts;
    }
    static QtMessageHandler& previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
};

} // namespace

UrlOpener& UrlOpener::shared()
{
    static UrlOpener instance;
    return instance;
}

bool UrlOpener::desktopHasHandler(const QString& scheme)
{
    if (scheme.isEmpty())
        return false;
    // mimeapps.list files from the config locations come first, then the data locations'
    // association lists and MIME cache.
    QStringList files = QStandardPaths::locateAll(QStandardPaths::GenericConfigLocation, QStringLiteral("mimeapps.list"));
    for (const char* name : {"applications/mimeapps.list", "applications/mimeinfo.cache", "applications/defaults.list"})
        files << QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QString::fromLatin1(name));
    // The scheme is lowercased to form the key, so "MAILTO" looks up x-scheme-handler/mailto.
    return listsHandler(files, QStringLiteral("x-scheme-handler/") + scheme.toLower());
}

bool UrlOpener::canOpenUrl(const QUrl& url) const
{
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    {
        std::lock_guard lock(mutex_);
        // In test mode the test list alone decides, whatever the desktop has.
        if (testSchemes_)
            return testSchemes_->contains(scheme, Qt::CaseInsensitive);
    }
    // file URLs always count as openable, without reading the association files.
    return scheme == QStringLiteral("file") || desktopHasHandler(scheme);
}

bool UrlOpener::openUrl(const QUrl& given)
{
    // Attachments are stripped before the check, so both the test record and the desktop get the
    // stripped URL.
    const QUrl url = withoutMailAttachments(given);
    if (!canOpenUrl(url)) {
        LOG_WARNING(QStringLiteral("No program opens URLs of the scheme \"%1\".").arg(url.scheme()));
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        // In test mode the URL is recorded and reported as opened without reaching the desktop.
        if (testSchemes_) {
            opened_.push_back(url);
            return true;
        }
    }
    bool opened = false;
    {
        // The quiet scope covers only the desktop call; the warning below logs the scheme alone.
        const AddressKeptQuiet quiet(url);
        opened = QDesktopServices::openUrl(url);
    }
    if (opened)
        return true;
    LOG_WARNING(QStringLiteral("The desktop could not open a URL of the scheme \"%1\".").arg(url.scheme()));
    return false;
}

void UrlOpener::recordForTesting(const QStringList& schemes)
{
    std::lock_guard lock(mutex_);
    // Turns on test mode and starts a fresh list of opened URLs.
    testSchemes_ = schemes;
    opened_.clear();
}

std::vector<QUrl> UrlOpener::openedUrls() const
{
    std::lock_guard lock(mutex_);
    return opened_;
}

void UrlOpener::resetForTesting()
{
    std::lock_guard lock(mutex_);
    // Back to the real desktop: canOpenUrl reads the association files again.
    testSchemes_.reset();
    opened_.clear();
}

} // namespace platform
