#pragma once

// Every place where the player reads Qt's inner workings, because Qt's
// public API cannot do what is needed, with the Qt it was read from. Each is
// checked before it is first relied on; when the running Qt is not laid out
// so, the player says so once and goes on with what Qt's public API gives.
//
// Header-only, as it serves two builds: the network part is built into the
// player, the download part into the web engine's library, which the player
// loads and never links (Qt marks the targets that use its web engine with
// QT_WEBENGINECORE_LIB).

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QtGlobal>
#include <atomic>
#include <chrono>
#include <optional>

#ifdef QT_WEBENGINECORE_LIB
#include <QLibraryInfo>
#include <QPointer>
#include <QVersionNumber>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <cstddef>
#include <cstring>
#include <type_traits>
#endif

namespace platform::qtworkarounds {

// True the first time only: what is off is said once per run.
inline bool firstTime(std::atomic<bool>& said)
{
    return !said.exchange(true);
}

// Network (read from Qt 6.4): QNetworkAccessManager runs an HTTP transfer on
// a thread of its own, in an object of a private class that it moves there
// and that holds a reply of another private class once its transfer has
// started. The reply's read-buffer size reaches that object by a queued
// signal that Qt drops until the transfer exists.
namespace network {

inline constexpr const char* transferClass = "QHttpThreadDelegate";
inline constexpr const char* startedTransferClass = "QHttpNetworkReply";
inline constexpr const char* readBufferSizeSignal = "readBufferSizeChanged";
// The reply's signal that starts a transfer, sent right after moving its object.
inline constexpr const char* startSignal = "startHttpRequest()";
// How long the transfer's thread waits for Qt's start of it.
inline constexpr std::chrono::milliseconds startLimit{2000};

inline bool isTransfer(const QObject* object)
{
    return object->inherits(transferClass);
}

inline bool hasStarted(const QObject* transfer)
{
    for (const QObject* child : transfer->children())
        if (child->inherits(startedTransferClass))
            return true;
    return false;
}

inline bool handReadBufferSize(QObject* transfer, qint64 size)
{
    return QMetaObject::invokeMethod(transfer, readBufferSizeSignal, Qt::DirectConnection, Q_ARG(qint64, size));
}

// The index of the reply's start signal; none when Qt names it otherwise.
inline std::optional<int> startSignalOf(const QObject* reply)
{
    const int index = reply->metaObject()->indexOfSignal(startSignal);
    return index >= 0 ? std::optional<int>(index) : std::nullopt;
}

} // namespace network

#ifdef QT_WEBENGINECORE_LIB
// Web engine (read from Qt 6.4): a download's page() reads the page without
// looking whether there is one, and there is none once the page has gone or
// for a download no page started: it would crash. Its private part is read
// first, laid out as below up to the page; only the byte sizes of its members
// matter here.
namespace download {

#if QT_VERSION >= QT_VERSION_CHECK(6, 4, 0) && QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
inline constexpr bool layoutKnown = true;

template <typename T>
struct Slot {
    alignas(T) std::byte bytes[sizeof(T)];
};
struct Layout {
    bool finished;
    quint32 id;
    qint64 startTime;
    QWebEngineDownloadRequest::DownloadState state;
    QWebEngineDownloadRequest::SavePageFormat savePageFormat;
    QWebEngineDownloadRequest::DownloadInterruptReason interruptReason;
    Slot<QString> path;
    Slot<QUrl> url;
    Slot<QString> mimeType;
    bool paused;
    Slot<QString> suggestedFileName;
    Slot<QString> directory;
    Slot<QString> fileName;
    bool isCustomFileName;
    qint64 totalBytes;
    qint64 receivedBytes;
    bool isSavePageDownload;
    QWebEngineDownloadRequest* owner;
    Slot<QPointer<QObject>> profile;
    const void* page;
};
static_assert(std::is_standard_layout_v<Layout>);

struct Access : QWebEngineDownloadRequest {
    static const std::byte* privatePart(const QWebEngineDownloadRequest* download)
    {
        return reinterpret_cast<const std::byte*>((download->*(&Access::d_ptr)).data());
    }
};

template <typename T>
T readAt(const std::byte* part, std::size_t offset)
{
    T value;
    std::memcpy(&value, part + offset, sizeof value);
    return value;
}
#else
inline constexpr bool layoutKnown = false;
#endif

// Why the layout above is not the running Qt's; none when it is.
inline std::optional<QString> layoutOff()
{
    const QVersionNumber running = QLibraryInfo::version();
    if (!layoutKnown)
        return QStringLiteral("a download's page is read as Qt gives it (Qt %1): one whose page has gone may crash")
            .arg(QString::fromLatin1(QT_VERSION_STR));
    if (running.majorVersion() != 6 || running.minorVersion() != 4)
        return QStringLiteral("a download's page is read as Qt gives it: its inner layout was read from Qt 6.4, Qt %1 runs")
            .arg(running.toString());
    return std::nullopt;
}

// The page a download came from: null when there is none. Absent when the
// layout is the running Qt's but this download's private part does not hold
// its own download and id: it is not read, and Qt's own answer, which may
// crash, is not asked either.
inline std::optional<QWebEnginePage*> pageOf(const QWebEngineDownloadRequest* download, bool layoutUsable)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 4, 0) && QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
    if (layoutUsable) {
        const std::byte* part = Access::privatePart(download);
        if (!part || readAt<QWebEngineDownloadRequest*>(part, offsetof(Layout, owner)) != download
            || readAt<quint32>(part, offsetof(Layout, id)) != download->id())
            return std::nullopt;
        if (!readAt<const void*>(part, offsetof(Layout, page)))
            return nullptr;
    }
#else
    Q_UNUSED(layoutUsable);
#endif
    return qobject_cast<QWebEnginePage*>(download->page());
}

} // namespace download
#endif

} // namespace platform::qtworkarounds
