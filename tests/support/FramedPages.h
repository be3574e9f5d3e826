#pragma once

#include "support/LocalHttpServer.h"

#include <QObject>
#include <QUrl>
#include <QVariant>
#include <QWidget>

namespace testsupport {

// Serves LINK as the app's own page at /own and, at /framed, a page whose one
// frame shows LINK from the same server under another host (a third party).
inline void serveOwnAndFramedLink(LocalHttpServer& server, const QByteArray& link)
{
    QUrl frame = server.url(QStringLiteral("/frame"));
    frame.setHost(QStringLiteral("localhost"));
    const auto html = [&](const QString& path, const QByteArray& body) {
        server.on(path, [body](const LocalHttpServer::Request&) {
            return LocalHttpServer::Reply{.body = body, .contentType = "text/html"};
        });
    };
    html(QStringLiteral("/own"), link);
    html(QStringLiteral("/framed"), "<html><body style='margin:0'><iframe src='" + frame.toString().toUtf8()
                                        + "' style='border:0;width:320px;height:320px'></iframe></body></html>");
    html(QStringLiteral("/frame"), link);
}

// The widget of the page shown in the host: where the page's mouse events go.
inline QWidget* nativePage(QWidget& host)
{
    for (QWidget* place : host.findChildren<QWidget*>())
        if (auto* page = qobject_cast<QWidget*>(place->property("nativePage").value<QObject*>());
            page && page->inherits("QWebEngineView") && page->focusProxy())
            return page->focusProxy();
    return nullptr;
}

} // namespace testsupport
