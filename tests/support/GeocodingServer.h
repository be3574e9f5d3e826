/*
 * Runs an HTTP server on a loopback port in a background thread, answering GET /reverse with a
 * status and a JSON body that the test sets through answer or answerPlace. Each request bumps an
 * atomic counter and records its lat, lon and format parameters joined by commas. The mutex guards
 * the answer and that record, because the server thread and the test touch them at the same time.
 */
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <atomic>
#include <httplib.h>
#include <mutex>
#include <thread>

namespace testsupport {

// A reverse-geocoding service on 127.0.0.1 with a settable answer; counts requests.
class GeocodingServer {
public:
    GeocodingServer()
    {
        server_.Get("/reverse", [this](const httplib::Request& request, httplib::Response& response) {
            // The count is atomic, so it is bumped before the lock is taken.
            ++hits_;
            std::lock_guard lock(mutex_);
            lastQuery_ = QString::fromStdString(request.get_param_value("lat") + "," + request.get_param_value("lon")
                                                + "," + request.get_param_value("format"));
            response.status = status_;
            response.set_content(body_.toStdString(), "application/json");
        });
        // A client's kept connection would hold up the server's stop.
        server_.set_keep_alive_max_count(1);
        // The system picks the port, and address() builds its URL from it.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Waiting for the listener means a request sent right after construction finds it running.
        while (!server_.is_running())
            std::this_thread::yield();
    }
    ~GeocodingServer()
    {
        // Stop must come first, or join would wait on a listen loop that never returns.
        server_.stop();
        thread_.join();
    }
    GeocodingServer(const GeocodingServer&) = delete;
    GeocodingServer& operator=(const GeocodingServer&) = delete;

    QUrl address() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/reverse").arg(port_)); }
    void answer(int status, const QByteArray& body)
    {
        std::lock_guard lock(mutex_);
        status_ = status;
        body_ = body;
    }
    // A reply naming a town in a country.
    void answerPlace(const QString& town, const QString& country = QStringLiteral("Spain"))
    {
        answer(200, QStringLiteral(R"({"name":"","address":{"road":"Carrer Gran","house_number":"7","town":"%1",)"
                                   R"("state":"Catalonia","postcode":"08001","country":"%2","country_code":"es"}})")
                        .arg(town, country)
                        .toUtf8());
    }
    int hits() const { return hits_; }
    QString lastQuery() const
    {
        std::lock_guard lock(mutex_);
        return lastQuery_;
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::atomic<int> hits_{0};
    mutable std::mutex mutex_;
    int status_ = 200;
    // Until answer is called, replies are status 200 with this error body.
    QByteArray body_ = R"({"error":"Unable to geocode"})";
    QString lastQuery_;
};

} // namespace testsupport
