#include "Model/Resource/CollectionResource.h"

#include "Constants/Constants.h"
#include "Managers/LocationManager.h"
#include "Model/Collection/LocationTable.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Utils/LocationText.h"

#include <QElapsedTimer>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <limits>

namespace player {

namespace {

QString elapsedSeconds(const QElapsedTimer& timer)
{
    return shortestDecimalText(double(timer.nsecsElapsed()) / 1e9);
}

// Logs how long the operation took when it ends, by whatever path.
class TimingLine {
public:
    explicit TimingLine(const char* prefix) : prefix_(prefix) { timer_.start(); }
    ~TimingLine()
    {
        LOG_DEBUG(QString::fromLatin1(prefix_) + elapsedSeconds(timer_) + QStringLiteral(" seconds"));
    }

private:
    const char* prefix_;
    QElapsedTimer timer_;
};

struct StatementDeleter {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

int bindParameters(sqlite3_stmt* statement, const std::vector<SqlParameter>& parameters)
{
    int index = 1;
    for (const auto& parameter : parameters) {
        int rc = SQLITE_OK;
        if (const auto* whole = std::get_if<qint64>(&parameter))
            rc = sqlite3_bind_int64(statement, index, *whole);
        else if (const auto* real = std::get_if<double>(&parameter))
            rc = sqlite3_bind_double(statement, index, *real);
        else {
            const QByteArray utf8 = std::get<QString>(parameter).toUtf8();
            rc = sqlite3_bind_text(statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK)
            return rc;
        ++index;
    }
    return SQLITE_OK;
}

const QString searchModeCondition = QStringLiteral(" AND 1=0");

bool sortsByDistance(const std::optional<QString>& orderBy, CollectionSort sort)
{
    return orderBy && (sort == CollectionSort::closer || sort == CollectionSort::far);
}

} // namespace

bool CollectionResource::isPrepared() const
{
    return database_ && hasResult_;
}

bool CollectionResource::openDatabase(QString* error)
{
    const auto path = workingCopyPath();
    if (!path)
        return false;
    LOG_DEBUG(QStringLiteral("Preparing collection: ") + displayName() + QStringLiteral(". Path: ") + *path);
    if (database_)
        return true;
    try {
        // No create flag: a missing working copy is an error, not an empty collection.
        database_ = std::make_unique<SQLite::Database>(path->toStdString(), SQLite::OPEN_READWRITE);
        // A quoted name that names no column must fail, not turn into a text.
        sqlite3_db_config(database_->getHandle(), SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
        sqlite3_db_config(database_->getHandle(), SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    } catch (const std::exception& e) {
        *error = QString::fromUtf8(e.what());
        LOG_ERROR(QStringLiteral("Could not prepare collection: ") + displayName() + QStringLiteral(". Error: ")
                  + *error);
        return false;
    }
    return true;
}

bool CollectionResource::refreshLocationTable(QString* error)
{
    const auto position = LocationManager::sharedInstance().currentLocation();
    if (!LocationTable::refresh(database_->getHandle(), position, error))
        return false;
    locationTableHasPosition_ = position.has_value();
    return true;
}

void CollectionResource::awaitPosition()
{
    auto& center = platform::NotificationCenter::defaultCenter();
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
                           auto self = std::static_pointer_cast<CollectionResource>(weak.lock());
                           if (self && self->awaitingPosition_)
                               self->update(self->currentFilters_, self->currentOrderField_, self->currentSort_);
                       });
}

bool CollectionResource::registerDistanceFunction(QString* error)
{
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
    TimingLine timing("Preparing collection takes ");
    QString error;
    if (!openDatabase(&error))
        return;
    extractFieldTypes();
    if (!run({QStringLiteral("SELECT * FROM items"), {}}, &error)) {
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
    if (!refreshLocationTable(&error) || !registerDistanceFunction(&error)) {
        LOG_ERROR(QStringLiteral("Could not prepare collection: ") + displayName() + QStringLiteral(". Error: ")
                  + error);
        return false;
    }
    extractFieldTypes();
    const auto sentence = generateSQLSentence(filters, orderBy, sort);
    if (!sentence)
        return false;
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
    return true;
}

bool CollectionResource::update(const CollectionFilterList& filters, const std::optional<QString>& orderBy,
                                CollectionSort sort)
{
    TimingLine timing("Updating collection takes ");
    if (!name() || !database_) {
        LOG_ERROR(QStringLiteral("Can't update a database that has not been prepared previously."));
        return prepare(filters, orderBy, sort);
    }
    LOG_DEBUG(QStringLiteral("Updating collection: ") + displayName());
    const auto sentence = generateSQLSentence(filters, orderBy, sort);
    if (!sentence)
        return false;
    QString error;
    // Distances measured from no position are all NULL: measure them again
    // from the first position known, whether the sentence changed or not.
    bool remeasure = false;
    if (sortsByDistance(orderBy, sort) && !locationTableHasPosition_
        && LocationManager::sharedInstance().currentLocation()) {
        if (!refreshLocationTable(&error) || !registerDistanceFunction(&error)) {
            LOG_ERROR(QStringLiteral("Could not prepare collection: ") + displayName() + QStringLiteral(". Error: ")
                      + error);
            return false;
        }
        remeasure = true;
    }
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
    platform::NotificationCenter::defaultCenter().post(Constants::Notifications::collectionUpdated);
    return true;
}

bool CollectionResource::stampConditions(const CollectionFilterList& filters)
{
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

void CollectionResource::setFilters(const std::optional<CollectionFilterList>& filters)
{
    if (!filters || !stampConditions(*filters))
        return;
    if (!update(*filters, currentOrderField_, currentSort_))
        update(currentFilters_, currentOrderField_, currentSort_);
}

void CollectionResource::addFilter(const std::shared_ptr<CollectionFilter>& filter)
{
    if (!filter || std::find(currentFilters_.begin(), currentFilters_.end(), filter) != currentFilters_.end())
        return;
    if (!stampConditions({filter}))
        return;
    CollectionFilterList filters = currentFilters_;
    filters.push_back(filter);
    if (!update(filters, currentOrderField_, currentSort_))
        update(currentFilters_, currentOrderField_, currentSort_);
}

void CollectionResource::startSearchMode()
{
    if (!database_) {
        LOG_ERROR(QStringLiteral("Could not start search mode in collection: ") + displayName()
                  + QStringLiteral(". Error: the collection has not been prepared."));
        return;
    }
    auto sentence = generateSQLSentence({}, std::nullopt, currentSort_);
    if (!sentence)
        return;
    sentence->append(searchModeCondition);
    QString error;
    if (!run(*sentence, &error)) {
        LOG_ERROR(QStringLiteral("Could not start search mode in collection: ") + displayName()
                  + QStringLiteral(". Error: ") + error);
        return;
    }
    resultSortsByDistance_ = false;
    awaitPosition();
}

std::optional<SqlFragment> CollectionResource::generateSQLSentence(const CollectionFilterList& filters,
                                                                   const std::optional<QString>& orderBy,
                                                                   CollectionSort sort)
{
    bool dateset = false;
    bool distance = false;
    for (const auto& filter : filters) {
        if (!filter)
            continue;
        for (const auto& condition : filter->conditions) {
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
    if (orderBy && (sort == CollectionSort::closer || sort == CollectionSort::far))
        distance = true;

    // Names reach the text only quoted; values only as bound parameters.
    const QString order = orderBy ? *orderBy : QString();
    const QString distanceColumns = distance
        ? QStringLiteral("distance(%1, %2, LocationTable.lat, LocationTable.lon) as %3")
              .arg(quotedIdentifier(order + QStringLiteral("_lat")), quotedIdentifier(order + QStringLiteral("_lng")),
                   quotedIdentifier(order + QStringLiteral("_distance")))
        : QString();
    SqlFragment sentence;
    if (!dateset && !distance)
        sentence.text = QStringLiteral("SELECT * FROM items WHERE 1 ");
    else if (!dateset)
        sentence.text = QStringLiteral("SELECT *, ") + distanceColumns
            + QStringLiteral(" from ITEMS, LocationTable  WHERE LocationTable.id = 1");
    else if (!distance)
        sentence.text = QStringLiteral(
            "SELECT * from (SELECT * , datesets.date as datesets_date , max(datesets.date) as max_date, "
            "min(datesets.date) as min_date FROM items INNER JOIN datesets on datesets.plovID = items.plovID  "
            "group by items.plovID)  WHERE 1 ");
    else
        sentence.text = QStringLiteral("SELECT *, ") + distanceColumns
            + QStringLiteral(
                "  from LocationTable, (SELECT * , datesets.date as datesets_date, max(datesets.date) as max_date, "
                "min(datesets.date) as min_date FROM items INNER JOIN datesets on datesets.plovID = items.plovID  "
                "group by items.plovID)  WHERE LocationTable.id = 1 ");

    for (const auto& filter : filters)
        if (filter)
            sentence.append(QStringLiteral(" AND ")).append(filter->sqlSentence());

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
        case CollectionSort::random: term = QStringLiteral("RANDOM()"); break;
        case CollectionSort::none: break;
        }
        if (term.isEmpty()) {
            LOG_ERROR(QStringLiteral("Invalid order type."));
            return std::nullopt;
        }
        sentence.append(QStringLiteral(" ORDER BY ") + term);
    }
    return sentence;
}

bool CollectionResource::run(const SqlFragment& sentence, QString* error)
{
    LOG_DEBUG(QStringLiteral("Executing SQL Sentence: ") + sentence.text);
    sqlite3* handle = database_->getHandle();
    const QByteArray text = sentence.text.toUtf8();
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(handle, text.constData(), int(text.size()), &raw, nullptr) != SQLITE_OK) {
        *error = QString::fromUtf8(sqlite3_errmsg(handle));
        return false;
    }
    StatementPtr statement(raw);
    if (bindParameters(raw, sentence.parameters) != SQLITE_OK) {
        *error = QString::fromUtf8(sqlite3_errmsg(handle));
        return false;
    }
    const int columns = sqlite3_column_count(raw);
    std::vector<StoredCell> cells;
    QByteArray bytes;
    int rows = 0;
    for (;;) {
        const int rc = sqlite3_step(raw);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW) {
            // Half a result would look complete to every reader: keep the old one.
            *error = QString::fromUtf8(sqlite3_errmsg(handle));
            return false;
        }
        for (int c = 0; c < columns; ++c) {
            StoredCell& cell = cells.emplace_back();
            switch (sqlite3_column_type(raw, c)) {
            case SQLITE_INTEGER:
                cell.kind = StoredCell::Kind::integer;
                cell.integer = sqlite3_column_int64(raw, c);
                break;
            case SQLITE_FLOAT:
                cell.kind = StoredCell::Kind::real;
                cell.real = sqlite3_column_double(raw, c);
                break;
            case SQLITE_TEXT:
            case SQLITE_BLOB: {
                const bool text = sqlite3_column_type(raw, c) == SQLITE_TEXT;
                const char* data = text ? reinterpret_cast<const char*>(sqlite3_column_text(raw, c))
                                        : static_cast<const char*>(sqlite3_column_blob(raw, c));
                const int length = sqlite3_column_bytes(raw, c);
                if (quint64(bytes.size()) + quint64(length) > std::numeric_limits<quint32>::max()) {
                    *error = QStringLiteral("the result is too large to keep in memory");
                    return false;
                }
                cell.kind = text ? StoredCell::Kind::text : StoredCell::Kind::blob;
                cell.offset = quint64(bytes.size());
                cell.length = quint32(length);
                bytes.append(data, length);
                break;
            }
            default: break;
            }
        }
        ++rows;
    }
    columnNames_.clear();
    columnIndex_.clear();
    for (int c = 0; c < columns; ++c) {
        const QString column = QString::fromUtf8(sqlite3_column_name(raw, c));
        columnNames_ << column;
        if (!columnIndex_.contains(column))
            columnIndex_.insert(column, c);
    }
    currentSqlSentence_ = sentence;
    hasResult_ = true;
    cells_ = std::move(cells);
    bytes_ = std::move(bytes);
    count_ = rows;
    currentPosition_ = 0;
    hasCurrentRow_ = rows > 0;
    return true;
}

} // namespace player
