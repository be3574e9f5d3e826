/*
 * Writes values into the SQLite table items for the record under the cursor, and adds up a number
 * field over the whole table. Records are found by their integer plovID: currentTwin ranks rows
 * that share a key, and rowOfKey finds the nth such row, so a cursor can return to the same
 * duplicate. Each successful UPDATE is followed by refreshAfterWrite, which reruns the current
 * sentence. sum keeps one total per field in sums_ until the file's change counters move.
 */
#include "Model/Resource/CollectionResource.h"

#include "Platform/Foundation/Logger.h"
#include "Utils/LocationText.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <charconv>
#include <cmath>

namespace player {

namespace {

// Field values may be personal data: the line names the field only.
QString updateFailure(const QString& field)
{
    return QStringLiteral("Could not update field \"") + field + QStringLiteral("\"");
}

} // namespace

// Only an integer plovID cell counts. A missing column, a NULL key or a text key gives none, and
// the writes that need a key then do nothing.
std::optional<qint64> CollectionResource::currentKey() const
{
    const ResultRows::Cell key = cell(QStringLiteral("plovID"));
    if (key && key.cell->kind == StoredCell::Kind::integer)
        return key.cell->integer;
    return std::nullopt;
}

// Reads rows_ directly without moving the cursor. A row outside 0..count_-1, or a result with no
// plovID column, gives no key.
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

// Counts how many earlier rows carry the current row's key, so keys 7, 9, 7 rank 0, 0, 1. A cursor
// outside the result reports its stored twin, and no current row gives 0.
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
        // The post-increment stores the count from before this row, so a key's first row ranks 0.
        // A row without an integer key also ranks 0.
        twinRanks_.push_back(key ? twinsSeen_[*key]++ : 0);
    }
    return twinRanks_[size_t(currentPosition_)];
}

std::optional<int> CollectionResource::rowOfKey(qint64 key) const
{
    return rowOfKey(key, 0, false);
}

// Returns the twin-th match, counting from 0. For keys 7, 9, 7, key 7 with twin 1 skips row 0 and
// returns row 2. With twin 2 the matches run out, and row 2 comes back only when lastWhenFewer is
// set.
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

// A key that is missing from the result still becomes current through standOn, and the choice is
// then marked.
void CollectionResource::standOnKey(qint64 key)
{
    if (seekKey(key))
        return;
    standOn(key, 0, 0);
    markChosen();
}

// Nothing is logged when there is no current sentence, or when a run fails without error text.
void CollectionResource::refreshAfterWrite()
{
    QString error;
    // The run keeps the cursor on the record just written, which is current.
    if (!currentSqlSentence_ || !run(*currentSqlSentence_, &error, readAtOnce_, true)) {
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

// Updates by key rather than by row, so the record need not be in the result. Only number and
// string fields are written. The value and the key are bound as parameters, the field name goes
// through quotedIdentifier, and the refresh follows only an UPDATE that did not throw.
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
        // getQuery gives the SQL with its ? placeholders, so no field value reaches the log.
        LOG_DEBUG(QString::fromStdString(statement.getQuery()));
        // An UPDATE that matches no plovID changes nothing but does not throw, so the refresh
        // still runs.
        statement.exec();
    } catch (const std::exception&) {
        LOG_ERROR(updateFailure(field));
        return;
    }
    refreshAfterWrite();
}

// The cursor stays on row index whether or not the write succeeds.
void CollectionResource::setValue(const QString& value, const QString& field, int index)
{
    if (index < 0 || index >= count_) {
        LOG_ERROR(updateFailure(field) + QStringLiteral(": no record at row ") + QString::number(index));
        return;
    }
    moveCursor(index);
    setValue(value, field);
}

// Adds inside SQL in one statement, so a NULL cell stays NULL, since NULL plus a number is NULL.
// Returns silently without a result, a plovID column or a database.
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
    moveCursor(index);
    addValue(value, field);
}

namespace {

// The sum Decimal gives adding the figures one by one (each read to fifteen
// significant digits), without a text and an allocation per figure: a sum
// reads every record. Gives up (false) where a figure or the sum would pass
// what a Decimal holds exactly, or on a text, and the caller adds figure by
// figure instead.
class ExactSum {
public:
    bool addWhole(qint64 value) { return addScaled(value, 0); }
    // Turns the double's fifteen significant digits into a coefficient and a count of decimals.
    // For 0.1, the text 1.00000000000000e-01 gives mantissa 100000000000000 and decimals 15 - 1 +
    // 1 = 15. Dropping the trailing zeros leaves 1 at 1 decimal.
    bool addReal(double value)
    {
        if (!std::isfinite(value))
            return false;
        char text[40];
        const auto [end, failed] = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 14);
        if (failed != std::errc())
            return false;
        const char* p = text;
        const bool negative = *p == '-';
        if (negative)
            ++p;
        qint64 mantissa = 0;
        int digits = 0;
        for (; p < end && *p != 'e'; ++p)
            if (*p != '.') {
                mantissa = mantissa * 10 + (*p - '0');
                ++digits;
            }
        if (p + 2 >= end)
            return false;
        const bool negativeExponent = p[1] == '-';
        int exponent = 0;
        if (std::from_chars(p + 2, end, exponent).ec != std::errc())
            return false;
        int decimals = digits - 1 - (negativeExponent ? -exponent : exponent);
        if (mantissa == 0)
            return addScaled(0, 0);
        while (decimals > 0 && mantissa % 10 == 0) {
            mantissa /= 10;
            --decimals;
        }
        __int128 coefficient = negative ? -mantissa : mantissa;
        // A negative count, as for 1e20 (14 - 20 = -6), means a whole number, so the coefficient
        // is multiplied up to scale 0.
        if (decimals < 0) {
            if (!Decimal::scaleUp(coefficient, -decimals))
                return false;
            decimals = 0;
        }
        return decimals <= Decimal::maxDigits && addScaled(coefficient, decimals);
    }
    // Absent when nothing was added.
    std::optional<Decimal> total() const
    {
        // Writes sum_ as digits, pads them with zeros and places the point decimals_ digits from
        // the right. For example, 5 at 2 decimals becomes 005 and then 0.05.
        if (!any_)
            return std::nullopt;
        QString digits;
        for (__int128 rest = sum_ < 0 ? -sum_ : sum_; rest > 0; rest /= 10)
            digits.prepend(QChar(u'0' + int(rest % 10)));
        if (digits.size() <= decimals_)
            digits = QString(decimals_ + 1 - digits.size(), u'0') + digits;
        const QString text = (sum_ < 0 ? QStringLiteral("-") : QString()) + digits.left(digits.size() - decimals_)
            + u'.' + digits.right(decimals_);
        return Decimal::fromText(text);
    }

private:
    // Brings both figures to the larger scale before adding. For example, 15 at 1 decimal (1.5)
    // plus 2 at scale 0 adds 20 and gives 35, which is 3.5. Gives up on overflow, or when the sum
    // is too long for a Decimal.
    bool addScaled(__int128 value, int decimals)
    {
        any_ = true;
        if (decimals > decimals_) {
            if (!Decimal::scaleUp(sum_, decimals - decimals_))
                return false;
            decimals_ = decimals;
        } else if (!Decimal::scaleUp(value, decimals_ - decimals)) {
            return false;
        }
        sum_ += value;
        return Decimal::fitsDigits(sum_);
    }

    __int128 sum_ = 0;
    int decimals_ = 0;
    // Tells an empty field, which has no total, apart from a sum of zero.
    bool any_ = false;
};

} // namespace

// Sums every non-NULL value of the field over the whole items table, not just the current result.
// A first pass adds exactly with ExactSum. At the first figure it refuses, or at the first text,
// the query restarts and adds each figure as a Decimal.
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
        // data_version moves when another connection commits. When it cannot be read, the value
        // stays -1 and sums_ is never served.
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
    const QByteArray sentence = (QStringLiteral("SELECT ") + quotedIdentifier(field) + QStringLiteral(" FROM items WHERE ")
                                 + quotedIdentifier(field) + QStringLiteral(" IS NOT NULL"))
                                    .toUtf8();
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(handle, sentence.constData(), int(sentence.size()), &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        LOG_ERROR(QStringLiteral("Could not sum field ") + field);
        return std::nullopt;
    }
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> query(raw, &sqlite3_finalize);
    ExactSum fast;
    bool exact = true;
    qint64 notNumbers = 0;
    int rc = SQLITE_ROW;
    // Stops at the first refused figure with rc left at SQLITE_ROW, which starts the second pass.
    // A step error ends both passes.
    while (exact && (rc = sqlite3_step(raw)) == SQLITE_ROW) {
        switch (sqlite3_column_type(raw, 0)) {
        case SQLITE_INTEGER: exact = fast.addWhole(sqlite3_column_int64(raw, 0)); break;
        case SQLITE_FLOAT: exact = fast.addReal(sqlite3_column_double(raw, 0)); break;
        case SQLITE_TEXT: exact = false; break;
        // Only BLOBs reach this branch, since the query excludes NULLs, and they add nothing.
        default: exact = fast.addWhole(0); break;
        }
    }
    // An empty field leaves ExactSum with no total, so the sum is absent.
    if (exact && rc == SQLITE_DONE) {
        total = fast.total();
    } else if (rc == SQLITE_ROW) {
        sqlite3_reset(raw);
        while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
            // The total exists as soon as a row is read, so a field of blank texts alone sums to a
            // default Decimal rather than to nothing.
            if (!total)
                total = Decimal();
            std::optional<Decimal> term;
            const int type = sqlite3_column_type(raw, 0);
            switch (type) {
            case SQLITE_INTEGER: term = Decimal::fromInteger(sqlite3_column_int64(raw, 0)); break;
            case SQLITE_FLOAT: term = Decimal::fromDouble(sqlite3_column_double(raw, 0)); break;
            case SQLITE_TEXT: {
                const QString text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(raw, 0)),
                                                       sqlite3_column_bytes(raw, 0));
                // An empty cell holds no value, so none that is no number.
                if (text.trimmed().isEmpty())
                    continue;
                term = Decimal::fromText(text);
                break;
            }
            default: break;
            }
            // A text that is no number ("1,5", "n/a") counts as nothing, as
            // in a spreadsheet's sum: read by its leading digits, as SQL
            // would, "1,500" would count as 1.
            if (term)
                *total += *term;
            else if (type == SQLITE_TEXT)
                ++notNumbers;
        }
    }
    // A failed pass returns nothing and keeps nothing in sums_, so the next call tries again.
    if (rc != SQLITE_DONE) {
        LOG_ERROR(QStringLiteral("Could not sum field ") + field);
        return std::nullopt;
    }
    if (notNumbers > 0)
        LOG_WARNING(QStringLiteral("The sum of field ") + field + QStringLiteral(" counts ") + QString::number(notNumbers)
                    + (notNumbers == 1 ? QStringLiteral(" value that is not a number as 0.")
                                       : QStringLiteral(" values that are not numbers as 0.")));
    if (total && !total->isExact())
        LOG_WARNING(QStringLiteral("The sum of field ") + field
                    + QStringLiteral(" has more digits than a sum holds exactly: it is written to 15 significant digits."));
    // An absent total is kept as well.
    sums_.insert(field, total);
    return total;
}

// On any update of the updateOf columns of a record, the trigger runs set on that same record,
// found by its old plovID. The three texts enter the statement as they stand. IF NOT EXISTS keeps
// any trigger that already has this name, whatever its body.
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
