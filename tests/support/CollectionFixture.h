#pragma once

#include "Constants/Constants.h"
#include "Managers/CollectionManager.h"
#include "Managers/LocationManager.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Location/FixedLocationSource.h"
#include "Model/Collection/CollectionServices.h"
#include "Model/Resource/CollectionResource.h"
#include "Utils/BinaryReader.h"
#include "support/CollectionDatabaseBuilder.h"
#include "support/CollectionWriter.h"
#include "support/LogCapture.h"
#include "support/TestHome.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <optional>

namespace testsupport {

// While it lives, a query reads exactly `rows` rows of its result on the
// main thread (if it has more) and the rest in the background.
class MainThreadReadOf {
public:
    explicit MainThreadReadOf(int rows) : saved_(player::CollectionResource::mainThreadRead())
    {
        player::CollectionResource::setMainThreadRead({std::chrono::hours(1), rows});
    }
    ~MainThreadReadOf() { player::CollectionResource::setMainThreadRead(saved_); }
    MainThreadReadOf(const MainThreadReadOf&) = delete;
    MainThreadReadOf& operator=(const MainThreadReadOf&) = delete;

    // Until the collection has every row of its result.
    static bool waitForTheRest(const player::CollectionResource& collection)
    {
        return platform::runMainLoopUntil([&] { return collection.isComplete(); });
    }

private:
    player::CollectionResource::MainThreadRead saved_;
};

// A test home whose bundle holds collection databases, and the collections
// decoded from offline records naming them.
class CollectionFixture {
public:
    CollectionFixture()
    {
        player::CollectionServices::shared().resetForTesting();
        player::CollectionManager::resetForTesting();
        player::LocationManager::sharedInstance().resetForTesting();
    }
    ~CollectionFixture()
    {
        player::CollectionServices::shared().resetForTesting();
        player::CollectionManager::resetForTesting();
        player::LocationManager::sharedInstance().resetForTesting();
    }

    QString bundleCopy(const QString& name) const { return home.dataPath() + u'/' + name + QStringLiteral(".db"); }
    QString preloadCopy(const QString& name) const
    {
        QDir().mkpath(home.dataPath() + QStringLiteral("/preload"));
        return home.dataPath() + QStringLiteral("/preload/") + name + QStringLiteral(".db");
    }

    // Writes the database into the bundle and decodes an offline record for it.
    std::shared_ptr<player::CollectionResource> load(const QString& name, const CollectionDatabaseBuilder& database)
    {
        if (!database.write(bundleCopy(name)))
            return nullptr;
        return decode(name);
    }

    static std::shared_ptr<player::CollectionResource> decode(const std::optional<QString>& name, bool online = false,
                                                              const std::optional<QString>& key = std::nullopt)
    {
        AppFileWriter w;
        writeCollectionResource(w, name, online, key);
        player::BinaryReader reader(w.data());
        return player::CollectionResource::make(reader);
    }

    // Four products around `now` (Unix seconds):
    // plovID name         price      category created      place (deg)   days          amount
    // 1      Apple        1.5        fruit    now - 10 d   40, -3        now-5d,now+5d 0
    // 2      Banana       3 (int)    fruit    now - 1 s    NULL          now - 20 d    2
    // 3      Carrot 50%   10 (int)   veg      now + 3 d    41, 2         none          0
    // 4      O'Brien      7.25       veg      2019-02-01   40.5, -3.5    now + 30 d    1
    //                                         09:05:07 local
    // notes (text) names the text resource "note<plovID>"; photo (image) is
    // "<name>.png" for 1 and 2; subtotal is amount * price.
    static CollectionDatabaseBuilder sampleShop(qint64 now)
    {
        using player::FieldType;
        constexpr qint64 day = 86400;
        const qint64 obrien = QDateTime(QDate(2019, 2, 1), QTime(9, 5, 7)).toSecsSinceEpoch();
        CollectionDatabaseBuilder db;
        db.field("name", FieldType::string)
            .field("price", FieldType::number)
            .field("category", FieldType::string)
            .field("created", FieldType::date)
            .field("place", FieldType::location)
            .field("days", FieldType::dateset)
            .field("notes", FieldType::text)
            .field("photo", FieldType::image)
            .field("amount", FieldType::number)
            .field("subtotal", FieldType::number);
        db.record(1, {{"name", "Apple"}, {"price", 1.5}, {"category", "fruit"}, {"created", now - 10 * day},
                      {"place_lat", 40e6}, {"place_lng", -3e6}, {"days", qint64(1)}, {"notes", "note1"},
                      {"photo", "Apple.png"}, {"amount", qint64(0)}, {"subtotal", 0.0}})
            .record(2, {{"name", "Banana"}, {"price", qint64(3)}, {"category", "fruit"}, {"created", now - 1},
                        {"days", qint64(2)}, {"notes", "note2"}, {"photo", "Banana.png"}, {"amount", qint64(2)},
                        {"subtotal", 6.0}})
            .record(3, {{"name", "Carrot 50%"}, {"price", qint64(10)}, {"category", "veg"}, {"created", now + 3 * day},
                        {"place_lat", 41e6}, {"place_lng", 2e6}, {"days", qint64(3)}, {"notes", "note3"},
                        {"amount", qint64(0)}, {"subtotal", 0.0}})
            .record(4, {{"name", "O'Brien"}, {"price", 7.25}, {"category", "veg"}, {"created", obrien},
                        {"place_lat", 40.5e6}, {"place_lng", -3.5e6}, {"days", qint64(4)}, {"notes", "note4"},
                        {"amount", qint64(1)}, {"subtotal", 7.25}});
        db.dates(1, {now - 5 * day, now + 5 * day}).dates(2, {now - 20 * day}).dates(4, {now + 30 * day});
        return db;
    }

    // A database of one record whose "name" is `label`, as a server sends it.
    static QByteArray labelledDatabase(const QString& label)
    {
        CollectionDatabaseBuilder db;
        db.field(QStringLiteral("name"), player::FieldType::string).record(1, {{QStringLiteral("name"), label}});
        return db.bytes();
    }

    // The "name" of the first record of the database at the path; absent when
    // there is no file there or SQLite does not read it. Opened as immutable,
    // so that it leaves no files beside a copy in write-ahead-log mode.
    static std::optional<QString> labelOf(const QString& path)
    {
        if (!QFileInfo::exists(path))
            return std::nullopt;
        try {
            SQLite::Database db(QUrl::fromLocalFile(path).toEncoded().toStdString() + "?immutable=1",
                                SQLite::OPEN_READONLY | SQLite::OPEN_URI);
            SQLite::Statement query(db, "SELECT name FROM items ORDER BY plovID LIMIT 1");
            if (query.executeStep())
                return QString::fromStdString(query.getColumn(0).getString());
        } catch (const SQLite::Exception&) {
        }
        return std::nullopt;
    }

    // Gives the location service a fix at the position; false when none came.
    static bool placeDevice(double latitude, double longitude)
    {
        auto& service = player::LocationManager::sharedInstance();
        service.resetForTesting();
        service.setSource(std::make_shared<platform::FixedLocationSource>(platform::Location{latitude, longitude}));
        platform::NotificationCenter::defaultCenter().post(player::Constants::Notifications::locationUsageNotification);
        return platform::runMainLoopUntil([&] { return service.currentLocation().has_value(); });
    }

    TestHome home;
    LogCapture log;
};

} // namespace testsupport
