#include "Controllers/DataViews/ListDataViewViewController.h"

#include "Managers/OnlineMediaManager.h"
#include "Model/Element/ImageElement.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/HttpClient.h"
#include "Platform/Foundation/RunLoop.h"
#include "Utils/ViewSearch.h"
#include "Views/Element/ImageElementView.h"
#include "support/DataViewSectionOnStack.h"
#include "support/LocalHttpServer.h"
#include "support/PngBytes.h"
#include "support/TouchDriver.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

using namespace player;
using namespace testsupport;

namespace {

constexpr int records = 1000;

// Holds every picture's reply until the test lets one through, so that the
// order in which requests reach the server is the order in which the client
// hands them out.
class ReplyGate {
public:
    ~ReplyGate() { open(); }

    void wait()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return open_ || passes_ > 0; });
        if (!open_)
            --passes_;
    }
    void passOne()
    {
        std::lock_guard lock(mutex_);
        ++passes_;
        ++passed_;
        changed_.notify_all();
    }
    void open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    int passed() const
    {
        std::lock_guard lock(mutex_);
        return passed_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int passes_ = 0;
    int passed_ = 0;
    bool open_ = false;
};

struct FlingCase {
    const char* name;
    // The fling stops once this row is in sight, or at the end.
    int toRow;
};

void PrintTo(const FlingCase& c, std::ostream* os)
{
    *os << c.name;
}

// A list of records, each with its own online picture beside three lines of
// text, which keep the rows as tall whether or not the picture is in.
class ListFetchOrderTest : public DataViewSectionOnStack, public ::testing::WithParamInterface<FlingCase> {
protected:
    void SetUp() override
    {
        DataViewSectionOnStack::SetUp();
        OnlineMediaManager::resetForTesting();
        server.onPrefix(QStringLiteral("/pictures/"), [this](const LocalHttpServer::Request&) {
            gate.wait();
            return LocalHttpServer::Reply{.body = pngBytes(100, 40, Qt::red), .contentType = "image/png"};
        });
        CollectionDatabaseBuilder db;
        db.field(QStringLiteral("name"), FieldType::string).field(QStringLiteral("photo"), FieldType::remote);
        for (int i = 0; i < records; ++i)
            db.record(i + 1, {{QStringLiteral("name"), QStringLiteral("Product %1").arg(i)},
                              {QStringLiteral("photo"), server.url(QStringLiteral("/pictures/%1.png").arg(i)).toString()}});
        writeProducts(db);
        auto picture = element<ImageElement>();
        picture->sourceType = SourceType::db;
        picture->ref = QStringLiteral("photo");
        auto list = std::make_shared<ListDataView>();
        list->dataViewId = QStringLiteral("L");
        list->mainContainer = container({container<HorizontalContainerElement>(
            {container({picture}, 30), container({fieldText(), fieldText(), fieldText()}, 70)})});
        showSection({list});
    }
    void TearDown() override
    {
        gate.open();
        DataViewSectionOnStack::TearDown();
        OnlineMediaManager::resetForTesting();
    }

    platform::TableView& table() const { return *dynamic_cast<ListDataViewViewController&>(*top()).tableView; }
    // The rows whose pictures the server was asked for, in the order asked.
    std::vector<int> askedRows() const
    {
        std::vector<int> rows;
        for (const auto& request : server.allRequests())
            rows.push_back(request.path.section(u'/', -1).section(u'.', 0, 0).toInt());
        return rows;
    }
    // Until the workers have handed every fetch to the client.
    static void settle()
    {
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(platform::runMainLoopUntil([] { return platform::DispatchQueue::backgroundWorkCount() == 0; }));
            QCoreApplication::processEvents();
        }
    }
    // The rows with cells: in sight, and beside the bounds.
    std::set<int> rowsWithCells() const
    {
        std::set<int> rows;
        for (const auto& s : table().subviews())
            if (auto* cell = dynamic_cast<platform::TableViewCell*>(s.get()); cell && !cell->isHidden())
                if (const auto path = table().indexPath(*cell))
                    rows.insert(path->row);
        return rows;
    }
    std::set<int> rowsInSight() const
    {
        std::set<int> rows;
        for (const auto& path : table().indexPathsForVisibleRows())
            rows.insert(path.row);
        return rows;
    }
    // Whether every row in sight shows a picture.
    bool picturesInSight() const
    {
        table().layoutIfNeeded();
        for (const auto& path : table().indexPathsForVisibleRows()) {
            auto* cell = table().cellForRow(path);
            auto image = cell ? subviewOf<ImageElementView>(*cell->contentView()) : nullptr;
            if (!image || !image->imageView().image())
                return false;
        }
        return true;
    }
    // Wheel turns down the list, a frame's worth each, with the main loop
    // turning between them as it does while the wheel spins.
    void flingDownTo(int row)
    {
        const platform::Point middle = TouchDriver::centerOf(table());
        while (table().contentOffset().y < table().maximumContentOffset().y - 0.5
               && table().indexPathsForVisibleRows().back().row < row) {
            ASSERT_TRUE(stack->window->sendWheel(middle, 0, 400));
            QCoreApplication::processEvents();
        }
    }
    // The same by a distance, up or down.
    void wheelBy(double distance)
    {
        const platform::Point middle = TouchDriver::centerOf(table());
        const double target = table().contentOffset().y + distance;
        for (;;) {
            const double to = std::clamp(target, 0.0, table().maximumContentOffset().y);
            if (std::abs(table().contentOffset().y - to) <= 0.5)
                break;
            const double step = std::clamp(to - table().contentOffset().y, -400.0, 400.0);
            ASSERT_TRUE(stack->window->sendWheel(middle, 0, step));
            QCoreApplication::processEvents();
        }
    }

    LocalHttpServer server;
    // Destroyed first: the server's threads must not stay held.
    ReplyGate gate;
};

} // namespace

TEST_P(ListFetchOrderTest, AFlungListFetchesTheRowsInSightFirstThenTheRowsAheadAndNeverTheRowsItLeft)
{
    // The first screen's first six requests reach the server and are held
    // there; every other request waits in the client for a connection.
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return server.allRequests().size() == 6; }));
    const std::vector<int> firstScreen = askedRows();

    flingDownTo(GetParam().toRow);
    settle();
    const std::set<int> inSight = rowsInSight();
    const std::set<int> withCells = rowsWithCells();
    ASSERT_FALSE(inSight.empty());
    ASSERT_GT(*inSight.begin(), 100);

    // One reply at a time: each frees one connection, which the client gives
    // to the first request it has waiting.
    std::vector<int> asked;
    for (;;) {
        const size_t before = server.allRequests().size();
        gate.passOne();
        // A new request, or none left waiting in the client.
        ASSERT_TRUE(platform::runMainLoopUntil([&] {
            return server.allRequests().size() > before
                || (platform::DispatchQueue::backgroundWorkCount() == 0
                    && platform::HttpClient::requestsInFlight() == int(before) - gate.passed());
        }));
        if (server.allRequests().size() == before)
            break;
        const int row = askedRows().back();
        asked.push_back(row);
        ASSERT_TRUE(withCells.count(row)) << "row " << row << " asked after the fling, which ended on rows "
                                          << *withCells.begin() << "-" << *withCells.rbegin();
    }
    // Every row in sight, first, then the rows ahead of it.
    ASSERT_GE(asked.size(), inSight.size());
    const std::set<int> firstAsked(asked.begin(), asked.begin() + long(inSight.size()));
    EXPECT_EQ(firstAsked, inSight);
    EXPECT_EQ(std::set<int>(asked.begin(), asked.end()).size(), asked.size()) << "a row asked twice";
    if (GetParam().toRow < records) {
        const bool aheadAsked = std::any_of(asked.begin(), asked.end(), [&](int row) { return row > *inSight.rbegin(); });
        EXPECT_TRUE(aheadAsked) << "no row below the screen was fetched ahead";
    }
    // Nothing else was waiting: no row the fling passed is ever asked.
    gate.open();
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return picturesInSight(); }));
    ASSERT_TRUE(platform::runMainLoopUntil([] {
        return platform::DispatchQueue::backgroundWorkCount() == 0 && platform::HttpClient::requestsInFlight() == 0;
    }));
    EXPECT_EQ(server.allRequests().size(), firstScreen.size() + asked.size());

    // Rows the fling passed fetch when they come back into sight; the first
    // screen's requests, under way as it left, came into the cache.
    wheelBy(-table().bounds().height() * 2);
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return picturesInSight(); }));
    table().setContentOffset({});
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return picturesInSight(); }));
    for (const int row : firstScreen) {
        SCOPED_TRACE(row);
        EXPECT_EQ(server.requestCount(QStringLiteral("/pictures/%1.png").arg(row)), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Flings, ListFetchOrderTest,
                         ::testing::Values(FlingCase{"ToTheEnd", records}, FlingCase{"ToTheMiddle", records / 2}),
                         [](const auto& info) { return std::string(info.param.name); });
