#include "Model/Resource/CollectionResource.h"

#include "Platform/Foundation/Logger.h"
#include "Utils/LocationText.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <cmath>

namespace player {

namespace {

// Field values may be personal data: the line names the field only.
QString updateFailure(const QString& field)
{
    return QStringLiteral("Could not update field \"") + field + QStringLiteral("\"");
}

} // namespace

std::optional<qint64> CollectionResource::currentKey() const
{
    const ResultRows::Cell key = cell(QStringLiteral("plovID"));
    if (key && key.cell->kind == StoredCell::Kind::integer)
        return key.cell->integer;
    return std::nullopt;
}

std::optional<qint64> CollectionResource::keyAt(int row) const
{
    const auto it = columnIndex_.constFind(QStringLiteral("plovID"));
    if (row < 0 || row >= count_ || it == columnIndex_.constEnd())
        return std::nullopt;
    const StoredCell& key = *rows_.at(row, *it).cell;
    if (key.kind == StoredCell::Kind::integer)
        return key.integer;
    return std::nullopt;
}

int CollectionResource::currentTwin() const
{
    if (outsideCurrent_)
        return outside_->twin;
    if (!hasResult_ || !hasCurrentRow_ || currentPosition_ < 0 || currentPosition_ >= count_)
        return 0;
    // Counted once per result, as deep as rows are asked for, so that a step
    // costs the same at any depth.
    for (int row = int(twinRanks_.size()); row <= currentPosition_; ++row) {
        const auto key = keyAt(row);
        twinRanks_.push_back(key ? twinsSeen_[*key]++ : 0);
    }
    return twinRanks_[size_t(currentPosition_)];
}

std::optional<int> CollectionResource::rowOfKey(qint64 key) const
{
    return rowOfKey(key, 0, false);
}

std::optional<int> CollectionResource::rowOfKey(qint64 key, int twin, bool lastWhenFewer) const
{
    std::optional<int> last;
    for (int row = 0; row < count_; ++row) {
        if (keyAt(row) != key)
            continue;
        if (twin-- == 0)
            return row;
        last = row;
    }
    return lastWhenFewer ? last : std::nullopt;
}

bool CollectionResource::seekKey(qint64 key)
{
    const auto row = rowOfKey(key);
    if (!row)
        return false;
    seek(*row);
    return true;
}

void CollectionResource::standOnKey(qint64 key)
{
    if (!seekKey(key))
        standOn(key, 0, 0);
}

void CollectionResource::refreshAfterWrite()
{
    QString error;
    // The run keeps the cursor on the record just written, which is current.
    if (!currentSqlSentence_ || !run(*currentSqlSentence_, &error, readAtOnce_)) {
        if (!error.isEmpty())
            LOG_ERROR(QStringLiteral("Could not prepare collection: ") + displayName() + QStringLiteral(". Error: ")
                      + error);
    }
}

void CollectionResource::setValue(const QString& value, const QString& field)
{
    if (const auto key = currentKey())
        setValueOfRecord(value, field, *key);
}

void CollectionResource::setValueOfRecord(const QString& value, const QString& field, qint64 key)
{
    const auto type = typeOf(field);
    if (!hasColumn(QStringLiteral("plovID")) || !type || !database_)
        return;
    std::optional<double> number;
    if (*type == FieldType::number) {
        bool ok = false;
        number = value.toDouble(&ok);
        if (!ok || !std::isfinite(*number)) {
            // Storing NULL would erase the field over a typing slip.
            LOG_ERROR(updateFailure(field));
            return;
        }
    } else if (*type != FieldType::string) {
        LOG_DEBUG(QStringLiteral("Nothing to update."));
        return;
    }
    try {
        const QString sql = QStringLiteral("UPDATE items SET ") + quotedIdentifier(field)
            + QStringLiteral(" = ? WHERE plovID = ?");
        SQLite::Statement statement(*database_, sql.toStdString());
        if (number)
            statement.bind(1, *number);
        else
            statement.bind(1, value.toStdString());
        statement.bind(2, int64_t(key));
        LOG_DEBUG(QString::fromStdString(statement.getQuery()));
        statement.exec();
    } catch (const std::exception&) {
        LOG_ERROR(updateFailure(field));
        return;
    }
    refreshAfterWrite();
}

void CollectionResource::setValue(const QString& value, const QString& field, int index)
{
    if (index < 0 || index >= count_) {
        LOG_ERROR(updateFailure(field) + QStringLiteral(": no record at row ") + QString::number(index));
        return;
    }
    seek(index);
    setValue(value, field);
}

void CollectionResource::addValue(double value, const QString& field)
{
    if (!hasResult_ || !hasColumn(QStringLiteral("plovID")) || !database_)
        return;
    const auto key = currentKey();
    if (!key || typeOf(field) != FieldType::number) {
        LOG_ERROR(QStringLiteral("Could not add value to a non-numeric field"));
        return;
    }
    try {
        const QString column = quotedIdentifier(field);
        const QString sql = QStringLiteral("UPDATE items SET ") + column + QStringLiteral(" = ") + column
            + QStringLiteral(" + ? WHERE plovID = ?");
        SQLite::Statement statement(*database_, sql.toStdString());
        statement.bind(1, value);
        statement.bind(2, int64_t(*key));
        statement.exec();
    } catch (const std::exception&) {
        LOG_ERROR(QStringLiteral("Could not add value ") + shortestDecimalText(value) + QStringLiteral(" to field ")
                  + field);
        return;
    }
    refreshAfterWrite();
}

void CollectionResource::addValue(double value, const QString& field, int index)
{
    if (index < 0 || index >= count_) {
        LOG_ERROR(QStringLiteral("Could not add value ") + shortestDecimalText(value) + QStringLiteral(" to field ")
                  + field + QStringLiteral(": no record at row ") + QString::number(index));
        return;
    }
    seek(index);
    addValue(value, field);
}

std::optional<Decimal> CollectionResource::sum(const QString& field)
{
    if (typeOf(field) != FieldType::number || !database_)
        return std::nullopt;
    // Every sum element asks again at every "Set", most of which write
    // nothing: a sum is kept until the file changes, through this
    // connection (triggers included) or another.
    sqlite3* handle = database_->getHandle();
    const qint64 changes = sqlite3_total_changes64(handle);
    qint64 dataVersion = -1;
    try {
        SQLite::Statement version(*database_, "PRAGMA data_version");
        if (version.executeStep())
            dataVersion = version.getColumn(0).getInt64();
    } catch (const std::exception&) {
    }
    if (changes != sumsChanges_ || dataVersion != sumsDataVersion_ || dataVersion < 0) {
        sums_.clear();
        sumsChanges_ = changes;
        sumsDataVersion_ = dataVersion;
    } else if (const auto kept = sums_.constFind(field); kept != sums_.constEnd()) {
        return *kept;
    }
    // Each figure as written, added as a decimal: SQLite adds in binary.
    std::optional<Decimal> total;
    try {
        SQLite::Statement query(*database_, (QStringLiteral("SELECT ") + quotedIdentifier(field)
                                             + QStringLiteral(" FROM items WHERE ") + quotedIdentifier(field)
                                             + QStringLiteral(" IS NOT NULL"))
                                                .toStdString());
        while (query.executeStep()) {
            if (!total)
                total = Decimal();
            const auto column = query.getColumn(0);
            std::optional<Decimal> term;
            if (column.isInteger())
                term = Decimal::fromInteger(column.getInt64());
            else if (column.isFloat())
                term = Decimal::fromDouble(column.getDouble());
            else if (column.isText())
                term = Decimal::fromText(QString::fromUtf8(column.getText()));
            // Text that is no number counts as nothing, as in SQL's own sum.
            if (term)
                *total += *term;
        }
    } catch (const std::exception&) {
        LOG_ERROR(QStringLiteral("Could not sum field ") + field);
        return std::nullopt;
    }
    if (total && !total->isExact())
        LOG_WARNING(QStringLiteral("The sum of field ") + field
                    + QStringLiteral(" has more digits than a sum holds exactly: it is written to 15 significant digits."));
    sums_.insert(field, total);
    return total;
}

void CollectionResource::createTrigger(const QString& name, const QString& updateOf, const QString& set)
{
    if (!database_)
        return;
    const QString statement = QStringLiteral("CREATE TRIGGER IF NOT EXISTS ") + name + QStringLiteral(" UPDATE OF ")
        + updateOf + QStringLiteral(" ON items BEGIN UPDATE items SET ") + set
        + QStringLiteral(" WHERE plovID = old.plovID; END;");
    LOG_DEBUG(QStringLiteral("Executing SQL Sentence: ") + statement);
    try {
        database_->exec(statement.toStdString());
    } catch (const std::exception&) {
        LOG_ERROR(QStringLiteral("Could not create trigger ") + name + QStringLiteral("."));
    }
}

} // namespace player
