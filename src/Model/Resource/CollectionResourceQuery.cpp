/*
 * Runs the collection's SQL queries against a working-copy SQLite database and keeps the current
 * result rows and the cursor over them. prepare and update build a sentence from the section
 * filters, the narrowing (cart, search or awaiting search) and the sort through querySentence and
 * generateSQLSentence. run then reads rows on the main thread within a thread-time and row budget,
 * and a ResultFill reads the rest in the background and delivers it to receive. When a long sort
 * has fewer than a screen of rows, the new result waits in awaited_ and the old rows stay shown.
 * The current record follows each new result by key, through kept_, pendingKey_ or an outside row
 * read on its own.
 */
#include "Model/Resource/CollectionResource.h"

#include "Constants/Constants.h"
#include "Managers/LocationManager.h"
#include "Model/Collection/LocationTable.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Utils/LocationText.h"

#include <QElapsedTimer>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>
#include <utility>
#include <chrono>
#include <limits>
#include <stdexcept>
#include <time.h>

namespace player {

namespace {

// Elapsed nanoseconds divided by 1e9 and written as a decimal number of seconds.
QString elapsedSeconds(const QElapsedTimer& timer)
{
    return shortestDecimalText(double(timer.nsecsElapsed()) / 1e9);
}

// Logs how long the operation took when it ends, by whatever path.
class TimingLine {
public:
    // The timer starts at construction, so the logged time covers the whole enclosing scope, early
    // returns included.
    explicit TimingLine(const char* prefix) : prefix_(prefix) { timer_.start(); }
    ~TimingLine()
    {
        LOG_DEBUG(QString::fromLatin1(prefix_) + elapsedSeconds(timer_) + QStringLiteral(" seconds"));
    }

private:
    const char* prefix_;
    QElapsedTimer timer_;
};

// The deleter lets readRows return from any point, including a failed binding, with the prepared
// statement finalized.
struct StatementDeleter {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// One budget shared by every collection in the process. setMainThreadRead replaces it and run
// reads it at each query.
CollectionResource::MainThreadRead readLimits;

// The main thread's own processor time: a thread that the system lets wait
// has not worked, and a small result must not go to the background for it.
std::chrono::nanoseconds threadTime()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // Only differences against this value are used, as deadlines, so the clock's starting point
    // does not matter.
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// A main-thread read budget: an absolute thread-time deadline and a cap on the rows read.
struct ReadLimit {
    std::chrono::nanoseconds deadline;
    int rows;
    bool passed() const { return threadTime() >= deadline; }
};

// done means every row was read; more means the budget stopped reading and the rest must be read
// elsewhere; failed means the error text has been set.
enum class Read { done, more, failed };

// SQLite's own default.
constexpr int defaultAutoCheckpointPages = 1000;

// Prepares the sentence and reads its rows until they end or, with a limit,
// until its deadline has passed (a long sort is interrupted inside its step)
// or it has its rows.
Read readRows(sqlite3* handle, const SqlFragment& sentence, std::optional<ReadLimit> limit,
              ResultRows::Block& rows, QStringList* columnNames, QString* error)
{
    // Kept alive for the whole prepare call, and its byte length is passed so no terminator search
    // is needed.
    const QByteArray text = sentence.text.toUtf8();
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(handle, text.constData(), int(text.size()), &raw, nullptr) != SQLITE_OK) {
        *error = QString::fromUtf8(sqlite3_errmsg(handle));
        return Read::failed;
    }
    StatementPtr statement(raw);
    if (bindSqlParameters(raw, sentence.parameters) != SQLITE_OK) {
        *error = QString::fromUtf8(sqlite3_errmsg(handle));
        return Read::failed;
    }
    // Names are taken before any step, so a result with no rows still carries its columns.
    const int columns = sqlite3_column_count(raw);
    columnNames->clear();
    for (int c = 0; c < columns; ++c)
        *columnNames << QString::fromUtf8(sqlite3_column_name(raw, c));
    // SQLite calls the handler about every 1000 virtual machine instructions, and a nonzero return
    // makes sqlite3_step give SQLITE_INTERRUPT. The handler holds a pointer to limit, which lives
    // until the handler is removed below.
    if (limit)
        sqlite3_progress_handler(
            handle, 1000, [](void* l) { return int(static_cast<const ReadLimit*>(l)->passed()); }, &*limit);
    Read result = Read::done;
    for (;;) {
        // The row cap is checked before every step, but the clock only on every 16th row. Example:
        // with a cap of 200 and 200 rows read, the loop ends with more before stepping again.
        if (limit && (rows.rows >= limit->rows || (rows.rows % 16 == 0 && limit->passed()))) {
            result = Read::more;
            break;
        }
        const int rc = sqlite3_step(raw);
        if (rc == SQLITE_DONE)
            break;
        // An interrupt is only expected while the handler is installed, so without a limit it
        // counts as a failure.
        if (rc == SQLITE_INTERRUPT && limit) {
            result = Read::more;
            break;
        }
        // Half a result would look complete to every reader: keep the old one.
        if (rc != SQLITE_ROW) {
            *error = QString::fromUtf8(sqlite3_errmsg(handle));
            result = Read::failed;
            break;
        }
        if (!ResultRows::readRow(raw, columns, rows, error)) {
            result = Read::failed;
            break;
        }
    }
    // Removed before return, so later statements on the connection are not cut off by a stale
    // deadline.
    if (limit)
        sqlite3_progress_handler(handle, 0, nullptr, nullptr);
    return result;
}

// Why a first read of the connection fails, when it is because files beside
// the database cannot be made or grown.
std::optional<QString> unreadable(sqlite3* handle)
{
    // A trivial schema read forces the connection to open its files. Masking with 0xff reduces
    // extended codes to their primary code, so an SQLITE_IOERR variant still matches. Any other
    // outcome, success included, gives no reason.
    const int rc = sqlite3_exec(handle, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    switch (rc & 0xff) {
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_FULL:
        return QString::fromUtf8(sqlite3_errmsg(handle));
    default:
        return std::nullopt;
    }
}

// Appended after a WHERE clause, it matches no row, so awaiting a search gives an empty list whose
// columns are still known.
const QString searchModeCondition = QStringLiteral(" AND 1=0");

// The same test generateSQLSentence uses to add the distance column.
bool sortsByDistance(const std::optional<QString>& orderBy, CollectionSort sort)
{
    return orderBy && (sort == CollectionSort::closer || sort == CollectionSort::far);
}

} // namespace

bool CollectionResource::isPrepared() const
{
    // hasResult_ is set only by install.
    return database_ && hasResult_;
}

bool CollectionResource::openDatabase(QString* error)
{
    // Without a working-copy path nothing is opened and the error text is left untouched.
    const auto path = workingCopyPath();
    if (!path)
        return false;
    LOG_DEBUG(QStringLiteral("Preparing collection: ") + displayName() + QStringLiteral(". Path: ") + *path);
    // A second call reuses the open connection.
    if (database_)
        return true;
    try {
        // No create flag: a missing working copy is an error, not an empty collection.
        database_ = std::make_unique<SQLite::Database>(path->toStdString(), SQLite::OPEN_READWRITE);
        configureCollectionConnection(database_->getHandle());
        if (const auto failure = unreadable(database_->getHandle())) {
            // On a full disk the log's shared index file cannot be made. Held
            // alone, the connection keeps that index in memory; no second
            // connection may then read beside it.
            LOG_WARNING(QStringLiteral("Opening collection without a shared log: ") + displayName()
                        + QStringLiteral(". Error: ") + *failure);
            database_.reset();
            database_ = std::make_unique<SQLite::Database>(path->toStdString(), SQLite::OPEN_READWRITE);
            configureCollectionConnection(database_->getHandle());
            database_->exec("PRAGMA locking_mode=EXCLUSIVE");
            if (const auto again = unreadable(database_->getHandle()))
                throw std::runtime_error(again->toStdString());
            // After this, allowConcurrentReads refuses the log, so run reads every result on the
            // main thread at once.
            alone_ = true;
        }
        allowConcurrentReads();
    } catch (const std::exception& e) {
        // No half-configured connection is kept, so the next call opens from scratch.
        database_.reset();
        *error = QString::fromUtf8(e.what());
        LOG_ERROR(QStringLiteral("Could not prepare collection: ") + displayName() + QStringLiteral(". Error: ")
                  + *error);
        return false;
    }
    return true;
}

bool CollectionResource::refreshLocationTable(QString* error)
{
    // The position may be missing. The table is written anyway, and locationTableHasPosition_
    // records whether it held one.
    const auto position = LocationManager::sharedInstance().freshestLocation();
    sqlite3* handle = database_->getHandle();
    // The position is written again at every query and is worth no wait for
    // the disk; with the log, skipping the flush can lose it, never the file
    // (no checkpoint runs meanwhile).
    if (concurrentReads_) {
        // Zero turns automatic checkpoints off. Both settings are restored right after the write,
        // whether it succeeded or not.
        sqlite3_wal_autocheckpoint(handle, 0);
        sqlite3_exec(handle, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    }
    const bool written = LocationTable::refresh(handle, position, error, alone_);
    if (concurrentReads_) {
        sqlite3_exec(handle, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        sqlite3_wal_autocheckpoint(handle, defaultAutoCheckpointPages);
    }
    if (!written)
        return false;
    // Set only after a successful write, because positionMoved compares the live position with
    // measuredFrom_.
    locationTableHasPosition_ = position.has_value();
    measuredFrom_ = position;
    return true;
}

bool CollectionResource::positionMoved() const
{
    const auto position = LocationManager::sharedInstance().freshestLocation();
    // No live position counts as not moved. A position with no earlier measurement counts as
    // moved, and so does any change in latitude or longitude.
    return position
        && (!measuredFrom_ || position->latitude != measuredFrom_->latitude
            || position->longitude != measuredFrom_->longitude);
}

void CollectionResource::measureAgain()
{
    // Re-runs the stored query only when its result is ordered by distance and the position
    // differs from the one last written.
    if (database_ && hasResult_ && resultSortsByDistance_ && positionMoved())
        update(currentFilters_, currentOrderField_, currentSort_);
}

void CollectionResource::awaitPosition()
{
    auto& center = platform::NotificationCenter::defaultCenter();
    // The observer is wanted exactly while a distance order has no position to measure from. The
    // early return keeps it from being added twice or removed twice.
    const bool await = resultSortsByDistance_ && !locationTableHasPosition_;
    if (await == awaitingPosition_)
        return;
    awaitingPosition_ = await;
    if (!await) {
        center.removeObserver(this, Constants::Notifications::locationUpdateNotification);
        return;
    }
    center.addObserver(this, Constants::Notifications::locationUpdateNotification, platform::ObserverQueue::main,
                       [weak = weak_from_this()](const platform::Notification&) {
                           // The weak pointer keeps the observer from holding the collection
                           // alive. awaitingPosition_ is tested again because it may have cleared
                           // after the notification was queued. update then writes the new
                           // position, and awaitPosition removes the observer.
                           auto self = std::static_pointer_cast<CollectionResource>(weak.lock());
                           if (self && self->awaitingPosition_)
                               self->update(self->currentFilters_, self->currentOrderField_, self->currentSort_);
                       });
}

bool CollectionResource::registerDistanceFunction(QString* error)
{
    // Registered once per resource, after the first success.
    if (distanceFunctionCreated_)
        return true;
    if (!LocationTable::registerDistanceFunction(database_->getHandle(), error))
        return false;
    distanceFunctionCreated_ = true;
    return true;
}

void CollectionResource::extractFieldTypes()
{
    try {
        // fieldTypes_ is merged, not rebuilt: listed fields are overwritten, a field whose raw
        // type is unknown is removed, and unlisted ones stay. An error ends the read but keeps the
        // rows already taken.
        SQLite::Statement query(*database_, "SELECT name, type FROM fields");
        while (query.executeStep()) {
            const auto name = query.getColumn(0);
            const auto type = query.getColumn(1);
            // Rows that do not have the expected shape name no field.
            if (!name.isText() || !type.isInteger())
                continue;
            const QString fieldName = QString::fromUtf8(name.getText());
            if (const auto fieldType = fieldTypeFromRaw(type.getInt64()))
                fieldTypes_.insert(fieldName, *fieldType);
            else
                fieldTypes_.remove(fieldName);
        }
    } catch (const std::exception&) {
        LOG_ERROR(QStringLiteral("Could not get field types."));
    }
}

std::optional<FieldType> CollectionResource::typeOf(const QString& field) const
{
    const auto it = fieldTypes_.constFind(field);
    if (it == fieldTypes_.constEnd())
        return std::nullopt;
    return *it;
}

void CollectionResource::prepare()
{
    // The opening pass lists every item with no filter or order. It does not write the location
    // table or register the distance function.
    TimingLine timing("Preparing collection takes ");
    QString error;
    if (!openDatabase(&error))
        return;
    extractFieldTypes();
    // readAtOnce reads every row here, with no budget and no background fill.
    if (!run({QStringLiteral("SELECT * FROM items"), {}}, &error, true)) {
        LOG_ERROR(QStringLiteral("Could not prepare collection: ") + displayName() + QStringLiteral(". Error: ")
                  + error);
        return;
    }
    resultSortsByDistance_ = false;
    awaitPosition();
}

bool CollectionResource::prepare(const CollectionFilterList& filters, const std::optional<QString>& orderBy,
                                 CollectionSort sort)
{
    TimingLine timing("Preparing collection takes ");
    QString error;
    if (!openDatabase(&error))
        return false;
    // The position and the distance function must be in place before the sentence runs, because
    // distance orders call both.
    if (!refreshLocationTable(&error) || !registerDistanceFunction(&error)) {
        LOG_ERROR(QStringLiteral("Could not prepare collection: ") + displayName() + QStringLiteral(". Error: ")
                  + error);
        return false;
    }
    extractFieldTypes();
    const auto sentence = querySentence(filters, orderBy, sort);
    // An invalid order has already been logged by generateSQLSentence.
    if (!sentence)
        return false;
    if (!run(*sentence, &error)) {
        LOG_ERROR(QStringLiteral("Could not prepare collection: ") + displayName() + QStringLiteral(". Error: ")
                  + error);
        return false;
    }
    // Saved only after a successful run, so a failure keeps the previous query for measureAgain
    // and the observers.
    currentFilters_ = filters;
    currentOrderField_ = orderBy;
    currentSort_ = sort;
    resultSortsByDistance_ = sortsByDistance(orderBy, sort);
    awaitPosition();
    return true;
}

bool CollectionResource::update(const CollectionFilterList& filters, const std::optional<QString>& orderBy,
                                CollectionSort sort)
{
    TimingLine timing("Updating collection takes ");
    // Without a name or a connection, the call becomes a full prepare.
    if (!name() || !database_) {
        LOG_ERROR(QStringLiteral("Can't update a database that has not been prepared previously."));
        return prepare(filters, orderBy, sort);
    }
    LOG_DEBUG(QStringLiteral("Updating collection: ") + displayName());
    const auto sentence = querySentence(filters, orderBy, sort);
    if (!sentence)
        return false;
    QString error;
    // Distances are measured from where the user is now, whether the
    // sentence changed or not.
    bool remeasure = false;
    // The table is rewritten only when the position moved, and then the query must run even if its
    // text is unchanged.
    if (sortsByDistance(orderBy, sort) && positionMoved()) {
        if (!refreshLocationTable(&error) || !registerDistanceFunction(&error)) {
            LOG_ERROR(QStringLiteral("Could not prepare collection: ") + displayName() + QStringLiteral(". Error: ")
                      + error);
            return false;
        }
        remeasure = true;
    }
    // An unchanged sentence needs no run, except with a random order, where each run draws a new
    // order.
    if (currentSqlSentence_ == sentence && sort != CollectionSort::random && !remeasure)
        return true;
    if (!run(*sentence, &error)) {
        LOG_ERROR(QStringLiteral("Could not prepare collection: ") + displayName() + QStringLiteral(". Error: ")
                  + error);
        return false;
    }
    currentFilters_ = filters;
    currentOrderField_ = orderBy;
    currentSort_ = sort;
    resultSortsByDistance_ = sortsByDistance(orderBy, sort);
    awaitPosition();
    // Only update posts this; prepare does not.
    platform::NotificationCenter::defaultCenter().post(Constants::Notifications::collectionUpdated);
    return true;
}

bool CollectionResource::stampConditions(const CollectionFilterList& filters)
{
    // Null filters are skipped. The first unknown field stops the loop, and conditions stamped
    // before it keep their new types.
    for (const auto& filter : filters) {
        if (!filter)
            continue;
        for (const auto& condition : filter->conditions) {
            const auto type = typeOf(condition->field);
            if (!type) {
                LOG_ERROR(QStringLiteral("Trying to add invalid filter. Error: condition field ") + condition->field
                          + QStringLiteral(" does not exist."));
                return false;
            }
            condition->fieldType = type;
        }
    }
    return true;
}

std::optional<SqlFragment> CollectionResource::querySentence(const CollectionFilterList& sectionFilters,
                                                             const std::optional<QString>& orderBy,
                                                             CollectionSort sort)
{
    // A cart wins over search: only the section filters and the cart apply, whatever the search
    // state is.
    if (narrowing_.cart) {
        CollectionFilterList filters = sectionFilters;
        filters.push_back(narrowing_.cart);
        return generateSQLSentence(filters, orderBy, sort);
    }
    if (narrowing_.awaitingSearch) {
        // Section filters and the order field are dropped, so no ORDER BY is added, and the sort
        // is kept only for the call.
        auto sentence = generateSQLSentence({}, std::nullopt, sort);
        if (sentence)
            sentence->append(searchModeCondition);
        return sentence;
    }
    if (!narrowing_.search)
        return generateSQLSentence(sectionFilters, orderBy, sort);
    CollectionFilterList filters = sectionFilters;
    // Search filters are ANDed after the section filters.
    filters.insert(filters.end(), narrowing_.search->begin(), narrowing_.search->end());
    return generateSQLSentence(filters, orderBy, sort);
}

void CollectionResource::narrow(Narrowing narrowing)
{
    // If the narrowed query fails, the earlier narrowing comes back and the query runs again under
    // it. The result of that second run is not checked.
    Narrowing before = std::exchange(narrowing_, std::move(narrowing));
    if (!update(currentFilters_, currentOrderField_, currentSort_)) {
        narrowing_ = std::move(before);
        update(currentFilters_, currentOrderField_, currentSort_);
    }
}

void CollectionResource::setFilters(const std::optional<CollectionFilterList>& filters)
{
    // Every condition must name a known field, or the filters are not applied.
    if (!filters || !stampConditions(*filters))
        return;
    // searching_ marks the result built during narrow as a search result and is then restored.
    // Passing false ends the awaiting-search state.
    const auto searching = std::exchange(searching_, true);
    narrow({*filters, false, narrowing_.cart});
    searching_ = searching;
}

void CollectionResource::setCartFilter(const std::shared_ptr<CollectionFilter>& filter)
{
    // The same pointer needs no work. A null filter removes the cart and needs no stamping.
    if (filter == narrowing_.cart || (filter && !stampConditions({filter})))
        return;
    narrow({narrowing_.search, narrowing_.awaitingSearch, filter});
}

void CollectionResource::startSearchMode()
{
    if (!database_) {
        LOG_ERROR(QStringLiteral("Could not start search mode in collection: ") + displayName()
                  + QStringLiteral(". Error: the collection has not been prepared."));
        return;
    }
    narrowing_.search.reset();
    narrowing_.awaitingSearch = true;
    // The cart shows the same products whatever a search does.
    if (narrowing_.cart)
        return;
    // Runs directly instead of through update, so currentFilters_ and the order field stay for
    // when search ends.
    const auto sentence = querySentence({}, std::nullopt, currentSort_);
    if (!sentence)
        return;
    QString error;
    const auto searching = std::exchange(searching_, true);
    const bool ran = run(*sentence, &error);
    searching_ = searching;
    if (!ran) {
        LOG_ERROR(QStringLiteral("Could not start search mode in collection: ") + displayName()
                  + QStringLiteral(". Error: ") + error);
        return;
    }
    resultSortsByDistance_ = false;
    awaitPosition();
}

std::optional<SqlFragment> CollectionResource::generateSQLSentence(const CollectionFilterList& filters,
                                                                   const std::optional<QString>& orderBy,
                                                                   CollectionSort sort,
                                                                   std::optional<qint64> onlyKey)
{
    // One of four shapes is chosen by whether a dateset field appears in a condition or in the
    // order, and by whether a distance order is asked. With onlyKey, filters and order are left
    // out and only that record is selected.
    bool dateset = false;
    bool distance = false;
    for (const auto& filter : filters) {
        if (!filter)
            continue;
        for (const auto& condition : filter->conditions) {
            // Stamps types like stampConditions, but an unknown field is passed over instead of
            // refused.
            if (const auto type = typeOf(condition->field)) {
                condition->fieldType = type;
                if (*type == FieldType::dateset)
                    dateset = true;
            }
        }
    }
    std::optional<FieldType> orderType;
    if (orderBy)
        orderType = typeOf(*orderBy);
    if (orderType == FieldType::dateset)
        dateset = true;
    // Set for any order field. If the field is not a location, the switch below leaves the term
    // empty and the sentence is refused.
    if (orderBy && (sort == CollectionSort::closer || sort == CollectionSort::far))
        distance = true;

    // Names reach the text only quoted; values only as bound parameters.
    const QString order = orderBy ? *orderBy : QString();
    // For an order field named place, the distance is computed from the place_lat and place_lng
    // columns and the row of LocationTable with id 1, and is named place_distance.
    const QString distanceColumns = distance
        ? QStringLiteral("distance(%1, %2, LocationTable.lat, LocationTable.lon) as %3")
              .arg(quotedIdentifier(order + QStringLiteral("_lat")), quotedIdentifier(order + QStringLiteral("_lng")),
                   quotedIdentifier(order + QStringLiteral("_distance")))
        : QString();
    // The record's dates are grouped for it alone, not for the whole table.
    const QString joinKey = onlyKey ? QStringLiteral(" WHERE items.plovID = ?") : QString();
    SqlFragment sentence;
    if (!dateset && !distance)
        sentence.text = QStringLiteral("SELECT * FROM items WHERE 1 ");
    else if (!dateset)
        sentence.text = QStringLiteral("SELECT *, ") + distanceColumns
            + QStringLiteral(" from ITEMS, LocationTable  WHERE LocationTable.id = 1");
    else if (!distance)
        sentence.text = QStringLiteral(
            "SELECT * from (SELECT * , datesets.date as datesets_date , max(datesets.date) as max_date, "
            "min(datesets.date) as min_date FROM items INNER JOIN datesets on datesets.plovID = items.plovID")
            + joinKey + QStringLiteral("  group by items.plovID)  WHERE 1 ");
    else
        sentence.text = QStringLiteral("SELECT *, ") + distanceColumns
            + QStringLiteral(
                "  from LocationTable, (SELECT * , datesets.date as datesets_date, max(datesets.date) as max_date, "
                "min(datesets.date) as min_date FROM items INNER JOIN datesets on datesets.plovID = items.plovID")
            + joinKey + QStringLiteral("  group by items.plovID)  WHERE LocationTable.id = 1 ");

    // In the dateset shapes the key's placeholder already sits in the subquery, so only its value
    // is added. In the others both are appended to the WHERE.
    if (onlyKey) {
        if (dateset)
            sentence.parameters.push_back(*onlyKey);
        else
            sentence.append(SqlFragment{QStringLiteral(" AND items.plovID = ?"), {*onlyKey}});
        return sentence;
    }
    // Each filter follows the WHERE 1 or the LocationTable id test, so zero filters still leave a
    // valid sentence.
    for (const auto& filter : filters)
        if (filter)
            sentence.append(QStringLiteral(" AND ")).append(filter->sqlSentence());

    // An order field missing from fieldTypes_ adds no ORDER BY, which is not an error.
    if (orderBy && orderType) {
        const QString column = quotedIdentifier(order);
        QString term;
        switch (sort) {
        // A location has no order of its own; only the distance orders sort by it.
        case CollectionSort::ascending:
            if (*orderType != FieldType::location)
                term = *orderType == FieldType::dateset ? QStringLiteral("min_date ASC") : column + QStringLiteral(" ASC");
            break;
        case CollectionSort::descending:
            if (*orderType != FieldType::location)
                term = *orderType == FieldType::dateset ? QStringLiteral("max_date DESC")
                                                        : column + QStringLiteral(" DESC");
            break;
        case CollectionSort::closer:
        case CollectionSort::far:
            if (*orderType == FieldType::location)
                term = quotedIdentifier(order + QStringLiteral("_distance"))
                    + (sort == CollectionSort::closer ? QStringLiteral(" ASC") : QStringLiteral(" DESC"));
            break;
        // run recognises a random order by this text at the end of the sentence.
        case CollectionSort::random: term = QStringLiteral("RANDOM()"); break;
        case CollectionSort::none: break;
        }
        // Reached, for example, by ascending on a location field, a distance order on another
        // type, or none with an order field. The whole sentence is refused.
        if (term.isEmpty()) {
            LOG_ERROR(QStringLiteral("Invalid order type."));
            return std::nullopt;
        }
        sentence.append(QStringLiteral(" ORDER BY ") + term);
    }
    return sentence;
}

void CollectionResource::setMainThreadRead(MainThreadRead limits)
{
    // Applies from every collection's next run.
    readLimits = limits;
}

CollectionResource::MainThreadRead CollectionResource::mainThreadRead()
{
    return readLimits;
}

bool CollectionResource::allowConcurrentReads()
{
    // The mode is tried until it succeeds, but never for a connection opened alone.
    if (concurrentReads_)
        return true;
    if (alone_)
        return false;
    try {
        SQLite::Statement mode(*database_, "PRAGMA journal_mode=WAL");
        // Success only when SQLite reports the new mode as wal. A file that keeps its rollback
        // journal reads every result at once.
        concurrentReads_ = mode.executeStep() && mode.getColumn(0).getString() == "wal";
        // Commits then no longer wait for the disk; a power cut may lose the last one, never the file.
        if (concurrentReads_)
            sqlite3_exec(database_->getHandle(), "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    } catch (const std::exception&) {
        concurrentReads_ = false;
    }
    return concurrentReads_;
}

// readAtOnce reads the whole result here. keepCurrent keeps the current record and skips awaiting,
// for a result that follows a write.
bool CollectionResource::run(const SqlFragment& sentence, QString* error, bool readAtOnce, bool keepCurrent)
{
    LOG_DEBUG(QStringLiteral("Executing SQL Sentence: ") + sentence.text);
    sqlite3* handle = database_->getHandle();
    ResultRows::Block first;
    QStringList names;
    std::optional<ReadLimit> limit;
    // A reader beside a rollback journal would keep every write out: without
    // the write-ahead log, everything is read here.
    if (!readAtOnce && allowConcurrentReads())
        limit = ReadLimit{threadTime() + readLimits.time, readLimits.rows};
    const Read read = readRows(handle, sentence, limit, first, &names, error);
    if (read == Read::failed)
        return false;
    // A random order drawn again would not continue the rows read so far.
    if (read == Read::more && sentence.text.endsWith(QStringLiteral("ORDER BY RANDOM()")))
        first = {};

    // Any background fill or awaited result of the previous query is dropped before the new one
    // takes over.
    fill_.reset();
    awaited_.reset();
    // Rows already read, which the background fill skips; zero when a random order's rows were
    // discarded.
    const int skip = first.rows;
    NewResult result{{}, names, searching_, keepCurrent};
    result.blocks.push_back(std::move(first));
    // A long sort has no row yet: the rows shown stay, and take taps, until
    // the new result has a screen of its own. Not after a write, whose
    // record must show what was written at once.
    const bool await = read == Read::more && skip < firstScreenRows && hasResult_ && count_ > 0 && !keepCurrent;
    if (await) {
        // Stored now so update compares against the query in progress and receive installs under
        // it.
        currentSqlSentence_ = sentence;
        awaited_ = std::move(result);
    } else {
        install(std::move(result), sentence, readAtOnce);
    }
    // The fill reads the working copy from row skip onwards. Its callback holds only a weak
    // pointer, so a closed collection drops the blocks.
    if (read == Read::more)
        fill_ = ResultFill::start(*workingCopyPath(), sentence, skip,
                                  [weak = weak_from_this()](ResultRows::Block block, bool done,
                                                            const std::optional<QString>& failure) {
                                      if (auto self = std::static_pointer_cast<CollectionResource>(weak.lock()))
                                          self->receive(std::move(block), done, failure);
                                  });
    else if (!completions_.empty())
        // Not from inside the write or query that ran this result.
        platform::DispatchQueue::main().async([weak = weak_from_this()] {
            if (auto self = std::static_pointer_cast<CollectionResource>(weak.lock()))
                self->runCompletions();
        });
    // An awaited result applies the kept record in receive instead.
    if (!await)
        standOnKept();
    return true;
}

void CollectionResource::install(NewResult result, const SqlFragment& sentence, bool readAtOnce)
{
    // A new result is no choice of a record: the one the user chose, or a
    // screen holds, stays current while it is in it; otherwise the first row
    // is, the nearest in a closest-first order.
    const bool keep = result.keepCurrent || hasChosenRecord() || (recordHolds_ > 0 && !result.fromStart);
    kept_ = keep ? currentKey() : std::nullopt;
    keptTwin_ = kept_ ? currentTwin() : 0;
    // When the record is shown outside the list, its remembered list position is used instead of
    // the cursor.
    keptStood_ = outsideCurrent_ ? outside_->stood : currentPosition_;
    if (!keep)
        chosen_ = false;
    fillFailed_ = false;
    pendingKey_.reset();
    leaveOutside();
    ++resultRuns_;
    columnNames_ = result.names;
    columnIndex_.clear();
    // The first column with a given name wins, so a name repeated by a join maps to its earliest
    // column.
    for (int c = 0; c < result.names.size(); ++c)
        if (!columnIndex_.contains(result.names[c]))
            columnIndex_.insert(result.names[c], c);
    currentSqlSentence_ = sentence;
    hasResult_ = true;
    readAtOnce_ = readAtOnce;
    resultOfSearch_ = result.ofSearch;
    twinRanks_.clear();
    twinsSeen_.clear();
    rows_ = ResultRows(int(result.names.size()));
    for (auto& block : result.blocks)
        rows_.append(std::move(block));
    count_ = rows_.count();
    // Every install starts at the first row; standOnKept moves the cursor afterwards.
    currentPosition_ = 0;
    hasCurrentRow_ = count_ > 0;
}

void CollectionResource::standOnKept()
{
    // exchange clears kept_, so a kept record is applied at most once.
    if (const auto key = std::exchange(kept_, std::nullopt))
        standOn(*key, keptTwin_, keptStood_);
}

void CollectionResource::whenComplete(std::function<void(bool whole)> then)
{
    if (!then)
        return;
    // A complete result answers at once, with whether the background fill succeeded. Otherwise the
    // callback waits for runCompletions.
    if (isComplete()) {
        then(!fillFailed_);
        return;
    }
    completions_.push_back(std::move(then));
}

void CollectionResource::runCompletions()
{
    if (!isComplete())
        return;
    // The queue is moved out first, so callbacks that queue more cannot change the list being run.
    auto waiting = std::move(completions_);
    completions_.clear();
    for (auto& then : waiting)
        then(!fillFailed_);
}

// Found in the loaded rows, the cursor moves there. Otherwise, while rows are still coming, the
// key is remembered and the record shown outside. In a complete result it is shown outside only
// while a screen holds it and the result is not a search; otherwise the first row becomes current.
void CollectionResource::standOn(qint64 key, int twin, int stood)
{
    if (const auto row = rowOfKey(key, twin, isComplete())) {
        moveCursor(*row);
        return;
    }
    if (!isComplete()) {
        pendingKey_ = key;
        pendingTwin_ = twin;
    }
    if ((!isComplete() || (recordHolds_ > 0 && !resultOfSearch_)) && holdOutside(key, twin, stood))
        return;
    leaveOutside();
    currentPosition_ = 0;
    hasCurrentRow_ = count_ > 0;
}

bool CollectionResource::holdOutside(qint64 key, int twin, int stood)
{
    // The record is read on its own, whether or not the current filters still match it, with no
    // budget on this thread.
    const auto sentence = generateSQLSentence(currentFilters_, currentOrderField_, currentSort_, key);
    if (!sentence || !database_)
        return false;
    ResultRows::Block block;
    QStringList names;
    QString error;
    if (readRows(database_->getHandle(), *sentence, std::nullopt, block, &names, &error) == Read::failed) {
        LOG_ERROR(QStringLiteral("Could not read record of collection: ") + displayName() + QStringLiteral(". Error: ")
                  + error);
        return false;
    }
    // No row means the record no longer exists, and the caller falls back to the list.
    if (block.rows == 0)
        return false;
    Outside outside{ResultRows(int(names.size())), {}, twin, stood};
    outside.row.append(std::move(block));
    for (int c = 0; c < names.size(); ++c)
        if (!outside.columnIndex.contains(names[c]))
            outside.columnIndex.insert(names[c], c);
    outside_ = std::move(outside);
    outsideCurrent_ = true;
    hasCurrentRow_ = true;
    // The list position follows the remembered one within range: stood 50 with 20 rows gives 19,
    // and an empty list gives 0.
    currentPosition_ = std::clamp(stood, 0, std::max(0, count_ - 1));
    return true;
}

void CollectionResource::leaveOutside()
{
    outside_.reset();
    outsideCurrent_ = false;
}

// Counts screens that show a record. The destructor releases the count through a weak pointer, so
// a hold that outlives the collection does nothing.
CollectionResource::RecordHold::RecordHold(std::shared_ptr<CollectionResource> collection)
    : collection_(collection)
{
    if (collection)
        ++collection->recordHolds_;
}

CollectionResource::RecordHold::~RecordHold()
{
    if (auto collection = collection_.lock())
        collection->releaseHold();
}

void CollectionResource::releaseHold()
{
    // Acts only on the last release, when a record is shown outside. While a key is pending,
    // receive decides instead.
    if (--recordHolds_ > 0 || !outsideCurrent_ || pendingKey_)
        return;
    // No screen shows the record any more: the list's first row is current.
    leaveOutside();
    currentPosition_ = 0;
    hasCurrentRow_ = count_ > 0;
}

void CollectionResource::receive(ResultRows::Block block, bool done, const std::optional<QString>& error)
{
    const bool replaced = awaited_.has_value();
    // The first block of an awaited result installs it, under the sentence stored by run.
    if (replaced) {
        NewResult result = std::move(*awaited_);
        awaited_.reset();
        result.blocks.push_back(std::move(block));
        block = {};
        install(std::move(result), *currentSqlSentence_, false);
    }
    // Zero for a replaced result, so the notification below fires.
    const int before = replaced ? 0 : count_;
    if (!replaced)
        rows_.append(std::move(block));
    count_ = rows_.count();
    if (done)
        fill_.reset();
    if (replaced)
        standOnKept();
    // The first row of a query is current once it is in.
    if (before == 0 && count_ > 0 && !outsideCurrent_ && !replaced) {
        currentPosition_ = 0;
        hasCurrentRow_ = true;
    }
    if (pendingKey_) {
        // A record read by key meanwhile goes back to its row; one the user
        // left meanwhile stays left.
        const auto key = *pendingKey_;
        // waiting is true only while the pending record is still the one shown outside. Found in a
        // row, it moves there; when the fill ends without it, it is looked up again; a record the
        // user left is dropped.
        const bool waiting = outsideCurrent_ && currentKey() == key;
        if (const auto row = rowOfKey(key, pendingTwin_, done); row && waiting) {
            pendingKey_.reset();
            moveCursor(*row);
        } else if (done) {
            pendingKey_.reset();
            if (waiting)
                standOn(key, pendingTwin_, outside_->stood);
        } else if (!waiting) {
            pendingKey_.reset();
        }
    }
    if (error) {
        // A failed fill still installs what was read, and completions report it as not whole.
        fillFailed_ = true;
        LOG_ERROR(QStringLiteral("Could not prepare collection: ") + displayName() + QStringLiteral(". Error: ")
                  + *error);
    }
    // Posted when rows grew, the fill ended or an awaited result replaced the old one, with this
    // collection as the sender.
    if (count_ != before || done || replaced)
        platform::NotificationCenter::defaultCenter().post(Constants::Notifications::collectionGrew, {}, this);
    // Completions run after the last block is in.
    if (done)
        runCompletions();
}

} // namespace player
