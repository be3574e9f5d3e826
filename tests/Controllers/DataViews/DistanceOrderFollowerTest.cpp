// A closest-first data view asks for the position itself while it is shown,
// and orders its records from where the user is, also with no text on screen
// that needs the position.

#include "Controllers/DataViews/DistanceOrderFollower.h"
#include "Controllers/DataViews/GalleryDataViewViewController.h"
#include "Controllers/DataViews/ListDataViewViewController.h"
#include "Managers/LocationManager.h"
#include "Model/Element/BarElement.h"
#include "Model/Element/ImageElement.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Location/FixedLocationSource.h"
#include "Platform/Location/NmeaLocationSource.h"
#include "Utils/LocationUsage.h"
#include "support/DataViewSectionOnStack.h"
#include "support/ElementTexts.h"
#include "support/ListRows.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

constexpr int records = 8;
// P000 (key 1) to P007 (key 8), one hundredth of a degree apart going north.
platform::Location placeOf(qint64 key)
{
    return {45.0 + 0.01 * double(key - 1), 7.0};
}
// Beside a record's place, a little to the north.
platform::Location besideOf(qint64 key)
{
    return {placeOf(key).latitude + 0.001, 7.0};
}

// One RMC sentence a tenth of a second after the one before.
QByteArray rmc(int index, const platform::Location& at)
{
    const double minutes = (at.latitude - 45.0) * 60.0;
    const QString body = QStringLiteral("GPRMC,1200%1.%2,A,45%3,N,00700.0000,E,0.0,0.0,141226,,,A")
                             .arg(index / 10, 2, 10, QLatin1Char('0'))
                             .arg((index % 10) * 10, 2, 10, QLatin1Char('0'))
                             .arg(minutes, 7, 'f', 4, QLatin1Char('0'));
    char sum = 0;
    for (const char c : body.toLatin1())
        sum = char(sum ^ c);
    return "$" + body.toLatin1() + "*" + QByteArray::number(uchar(sum), 16).toUpper().rightJustified(2, '0') + "\r\n";
}

class DistanceOrderFollowerTest : public DataViewSectionOnStack {
protected:
    void SetUp() override
    {
        DataViewSectionOnStack::SetUp();
        CollectionDatabaseBuilder db;
        db.field(QStringLiteral("name"), FieldType::string)
            .field(QStringLiteral("where"), FieldType::string)
            .field(QStringLiteral("place"), FieldType::location);
        for (qint64 key = 1; key <= records; ++key)
            db.record(key, {{QStringLiteral("name"), QStringLiteral("P%1").arg(key - 1, 3, 10, QLatin1Char('0'))},
                            {QStringLiteral("where"), QStringLiteral("At {location}")},
                            {QStringLiteral("place_lat"), qint64(placeOf(key).latitude * 1e6)},
                            {QStringLiteral("place_lng"), qint64(placeOf(key).longitude * 1e6)}});
        ASSERT_NO_FATAL_FAILURE(writeProducts(db));
        // Every notice passes the service's two seconds.
        LocationManager::sharedInstance().setClock([this] { return now = now.addSecs(3); });
    }
    void TearDown() override
    {
        DistanceOrderFollower::setAskIntervalForTesting(0);
        DataViewSectionOnStack::TearDown();
        LocationManager::sharedInstance().resetForTesting();
    }

    // The first fix, asked for as the app's decoding does.
    bool firstFix()
    {
        LocationUsage::post(QStringLiteral("test"));
        return platform::runMainLoopUntil(
            [] { return LocationManager::sharedInstance().currentLocation().has_value(); }, 5000);
    }
    // A closest-first section of a list, a gallery and a map, opening on `start`.
    void showClosestFirst(const QString& start, bool locationText)
    {
        auto list = std::make_shared<ListDataView>();
        list->dataViewId = QStringLiteral("list");
        list->mainContainer = container({fieldText()});
        auto gallery = std::make_shared<GalleryDataView>();
        gallery->dataViewId = QStringLiteral("gallery");
        gallery->mainImage = element<ImageElement>();
        auto map = std::make_shared<OnlineMapDataView>();
        map->dataViewId = QStringLiteral("map");
        map->locationField = QStringLiteral("place");
        map->mainContainer = container({fieldText()});
        std::vector<std::shared_ptr<DataView>> views{list, gallery, map};
        if (locationText) {
            auto bar = element<BarElement>();
            bar->childs = {fieldText(QStringLiteral("where"))};
            for (auto& view : views)
                view->bottomBars = {bar};
        }
        std::rotate(views.begin(), std::find_if(views.begin(), views.end(), [&](const auto& v) {
                        return v->dataViewId == start;
                    }),
                    views.end());
        section = std::make_shared<DataViewSection>(8);
        section->collectionResource = 0;
        section->orderField = QStringLiteral("place");
        section->orderType = CollectionSort::closer;
        section->startDataView = views.front();
        section->dataViews = views;
        screen = std::make_shared<DataViewSectionViewController>(section);
        stack->navigation->pushViewController(screen, false);
        stack->window->layoutIfNeeded();
    }
    // To another section and back.
    void awayAndBack()
    {
        stack->navigation->pushViewController(SectionStack::screen(SectionStack::section(3)), false);
        stack->window->layoutIfNeeded();
        stack->navigation->popViewController(false);
        stack->window->layoutIfNeeded();
    }
    std::optional<qint64> nearest() const { return collection()->keyAt(0); }
    // What the top row of the list shows.
    QString firstRow(ListDataViewViewController& list) const
    {
        stack->window->layoutIfNeeded();
        const auto rows = listRowViews(list);
        return rows.empty() ? QString() : firstText(*rows.front());
    }

    QDateTime now = QDateTime::currentDateTimeUtc();
};

struct WalkCase {
    const char* name;
    const char* start;
    // Pushed on the start view before the walk.
    const char* pushed;
    bool locationText;
};

// A walk from beside P007 to beside P000, replayed from a recorded track.
// Shown again after it, the list, the gallery, or the list of a section that
// opens on a map, starts with P000: the screen asked where the user is, even
// with no text on screen that needs the position.
TEST_F(DistanceOrderFollowerTest, AClosestFirstScreenShownAgainAfterAWalkStartsWithWhatIsNearestNow)
{
    const WalkCase cases[] = {
        {"list", "list", nullptr, false},
        {"list with a location text", "list", nullptr, true},
        {"gallery", "gallery", nullptr, false},
        {"list of a map", "map", "list", false},
    };
    QTemporaryDir dir;
    const QString track = dir.filePath(QStringLiteral("walk.nmea"));
    {
        QFile file(track);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (int step = 0; step < records; ++step)
            file.write(rmc(step, besideOf(records - step)));
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& service = LocationManager::sharedInstance();
        service.resetForTesting();
        service.setClock([this] { return now = now.addSecs(3); });
        service.setSource(std::make_shared<platform::NmeaLocationSource>(track));
        // The same track replayed beside the service's, started just after
        // it: once this one has walked it all, so has the user.
        auto probe = std::make_shared<platform::NmeaLocationSource>(track);
        ASSERT_TRUE(firstFix());
        std::optional<platform::Location> probed;
        bool asking = false;
        auto askProbe = [&] {
            if (asking)
                return;
            asking = true;
            probe->requestLocation(5000, [&](const platform::Location& l) { probed = l, asking = false; },
                                   [&](const platform::LocationError&, const auto&) { asking = false; });
        };
        askProbe();
        ASSERT_NEAR(service.currentLocation()->latitude, besideOf(records).latitude, 1e-6);

        showClosestFirst(QString::fromLatin1(c.start), c.locationText);
        if (c.pushed)
            act(ActionType::view, QString::fromLatin1(c.pushed));
        ASSERT_EQ(nearest(), records);

        ASSERT_TRUE(platform::runMainLoopUntil([&] {
            askProbe();
            return probed && std::abs(probed->latitude - besideOf(1).latitude) < 1e-6;
        }, 10000));
        awayAndBack();
        EXPECT_TRUE(platform::runMainLoopUntil([&] { return nearest() == 1; }, 5000));
        if (auto* list = dynamic_cast<ListDataViewViewController*>(top())) {
            EXPECT_EQ(firstRow(*list), QStringLiteral("P000"));
        }
        stack->navigation->popViewController(false);
    }
}

// While the list is shown it keeps asking; a new position orders it again,
// but not while a finger is on it: the rows change once it is lifted.
TEST_F(DistanceOrderFollowerTest, AShownListFollowsTheUserButNotUnderTheFinger)
{
    auto source = std::make_shared<platform::FixedLocationSource>(besideOf(records));
    LocationManager::sharedInstance().setSource(source);
    ASSERT_TRUE(firstFix());
    showClosestFirst(QStringLiteral("list"), false);
    auto* list = dynamic_cast<ListDataViewViewController*>(top());
    ASSERT_TRUE(list);
    ASSERT_EQ(nearest(), records);

    DistanceOrderFollower::setAskIntervalForTesting(50);
    const platform::Point onRow = list->tableView->convertPointTo({20, 10}, stack->window.get());
    stack->window->sendTouch(platform::TouchPhase::began, onRow);
    source->setLocation(besideOf(1));
    ASSERT_TRUE(platform::runMainLoopUntil([] {
        return std::abs(LocationManager::sharedInstance().currentLocation()->latitude - besideOf(1).latitude) < 1e-6;
    }, 5000));
    // Until the follower has tried again with the finger still down.
    bool retried = false;
    platform::DispatchQueue::main().asyncAfter(DistanceOrderFollower::restCheckMs * 2, [&] { retried = true; });
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return retried; }));
    EXPECT_EQ(nearest(), records);
    EXPECT_EQ(firstRow(*list), QStringLiteral("P007"));

    stack->window->sendTouch(platform::TouchPhase::ended, onRow);
    EXPECT_TRUE(platform::runMainLoopUntil([&] { return nearest() == 1; }, 5000));
    EXPECT_EQ(firstRow(*list), QStringLiteral("P000"));
}

} // namespace
