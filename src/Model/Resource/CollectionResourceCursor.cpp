/*
 * Moves the shared cursor over the rows of the current result and reads typed values from the
 * cached cells of the row it stands on. A record held outside the result (`outside_`) is read from
 * its own single row and column names, and next and prev go on from the row it stood on. Moves
 * that count as the user's choice set `chosen_` and note whether a hand-off was alive, which
 * `takeChoice` later reads. The forms with an index, and `ScopedSeek`, move the cursor for a
 * moment and put position, row flag and outside state back afterwards.
 */
#include "Model/Resource/CollectionResource.h"

#include "Constants/Constants.h"
#include "Model/Collection/CollectionDates.h"
#include "Managers/ResourceManager.h"
#include "Model/Resource/TextResource.h"
#include "Utils/LocationText.h"
#include "Utils/TextUtils.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/NotificationCenter.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace player {

namespace {

// Seconds since the epoch, taken as UTC.
QDateTime dateOf(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

using Kind = CachedCell::Kind;

// Only an integer cell counts; a real such as 3.0 gives no value here.
std::optional<qint64> integerOf(ResultRows::Cell found)
{
    if (found && found.cell->kind == Kind::integer)
        return found.cell->integer;
    return std::nullopt;
}

// Any number cell; NULL and text are no number.
std::optional<double> numberOf(ResultRows::Cell found)
{
    if (found && found.cell->kind == Kind::real)
        return found.cell->real;
    if (found && found.cell->kind == Kind::integer)
        return double(found.cell->integer);
    return std::nullopt;
}

// Texts may name fields of texts that name fields: stop before the stack does.
thread_local int textNesting = 0;
// Depth at which `textOfResource` answers absent instead of expanding further.
constexpr int maxTextNesting = 8;

} // namespace

// --- Cursor ---

void CollectionResource::goToStart()
{
    // Dropped first so that reads come from `rows_` again and not from the held record.
    leaveOutside();
    currentPosition_ = 0;
    // On an empty result the cursor stands on no row, so `hasCurrentRecord` is false until rows
    // arrive.
    hasCurrentRow_ = count_ > 0;
    chosen_ = false;
    // The result still coming opens on its own first row, held or not.
    if (awaited_)
        awaited_->fromStart = true;
}

void CollectionResource::moveToNext()
{
    // From a record outside the result, the next one is the one now on the
    // row it stood on.
    const int next = outsideCurrent_ ? outside_->stood : currentPosition_ + 1;
    // Wraps around: with 5 rows and the cursor on row 4, next is 5, so the cursor goes to row 0,
    // and `markChosen` below makes that a choice even though `goToStart` cleared it.
    if (next >= count_)
        goToStart();
    else
        moveCursor(next);
    markChosen();
}

void CollectionResource::moveToPrevious()
{
    // The row stood on may lie past a result that has shrunk: stood 7 with 5 rows gives 4, the
    // last row. From row 0 the value is -1 and wraps to the last row; an empty result returns with
    // no choice made.
    const int previous = (outsideCurrent_ ? std::min(outside_->stood, count_) : currentPosition_) - 1;
    if (previous >= 0)
        moveCursor(previous);
    else if (count_ > 0)
        moveCursor(count_ - 1);
    else
        return;
    markChosen();
}

void CollectionResource::seek(int index)
{
    // An index out of range is ignored and makes no choice.
    if (index < 0 || index >= count_)
        return;
    moveCursor(index);
    markChosen();
}

void CollectionResource::moveCursor(int index)
{
    // Leaves `chosen_` alone; callers decide whether the move is a choice.
    if (index < 0 || index >= count_)
        return;
    leaveOutside();
    currentPosition_ = index;
    hasCurrentRow_ = true;
}

void CollectionResource::markChosen()
{
    chosen_ = true;
    // `takeChoice` hands the record on only when it was chosen during a live hand-off.
    handedOff_ = handOffs_ > 0;
}

void CollectionResource::chooseCurrent()
{
    if (hasCurrentRecord())
        markChosen();
}

std::optional<qint64> CollectionResource::chosenKey() const
{
    // Absent when the current record came only from the start of a result.
    return chosen_ && hasCurrentRecord() ? currentKey() : std::nullopt;
}

void CollectionResource::returnTo(std::optional<qint64> chosen)
{
    if (!chosen) {
        goToStart();
        return;
    }
    // Only rows already read are searched; a record whose row is still to come takes the other
    // branch.
    if (const auto row = rowOfKey(*chosen)) {
        moveCursor(*row);
    } else {
        // The result of another screen may leave it out, or its row is still
        // to come: the query the screen brings back finds it by key.
        if (!isComplete()) {
            // Noted only while a fill is running, so that the arriving rows can put the cursor
            // back on it.
            pendingKey_ = *chosen;
            pendingTwin_ = 0;
        }
        // Reads the record by key whatever the filters; when it no longer exists the cursor goes
        // to the first row with no choice and no pending key.
        if (!holdOutside(*chosen, 0, currentPosition_)) {
            pendingKey_.reset();
            goToStart();
            return;
        }
    }
    // Chosen, but not handed off, so `takeChoice` stays false until a new choice is made during a
    // hand-off.
    chosen_ = true;
    handedOff_ = false;
}

bool CollectionResource::takeChoice() const
{
    return chosen_ && handOffs_ > 0 && handedOff_;
}

CollectionResource::ChoiceHandOff::ChoiceHandOff(std::shared_ptr<CollectionResource> collection)
    : collection_(std::move(collection))
{
    // Only the outermost hand-off clears the flag, so a choice made before the action does not
    // count; nested hand-offs keep a choice made under the outer one.
    if (collection_ && collection_->handOffs_++ == 0)
        collection_->handedOff_ = false;
}

CollectionResource::ChoiceHandOff::~ChoiceHandOff()
{
    // The last hand-off to end drops any choice still waiting to be taken.
    if (collection_ && --collection_->handOffs_ == 0)
        collection_->handedOff_ = false;
}

// Everything needed to come back is captured before the cursor moves: row, row flag, outside state
// and the row it stood on, plus key, twin rank and result count for the case where the result is
// run again.
CollectionResource::ScopedSeek::ScopedSeek(std::shared_ptr<CollectionResource> collection, int row)
    : collection_(std::move(collection))
    , position_(collection_ ? collection_->currentPosition_ : 0)
    , onRow_(collection_ && collection_->hasCurrentRow_)
    , outside_(collection_ && collection_->outsideCurrent_)
    , stood_(outside_ ? collection_->outside_->stood : position_)
    , key_(collection_ ? collection_->currentKey() : std::nullopt)
    , twin_(key_ ? collection_->currentTwin() : 0)
    , result_(collection_ ? collection_->resultRuns_ : 0)
{
    // A row out of range leaves the cursor where it was; the destructor still restores the
    // captured state.
    if (collection_ && row >= 0 && row < collection_->count_) {
        // The record outside the result stays aside to come back to.
        collection_->outsideCurrent_ = false;
        collection_->currentPosition_ = row;
        collection_->hasCurrentRow_ = true;
    }
}

CollectionResource::ScopedSeek::~ScopedSeek()
{
    if (!collection_)
        return;
    // A new result makes the old row number meaningless, so the cursor is put back by key and twin
    // rank through `standOn`.
    if (collection_->resultRuns_ != result_) {
        // Its row may stand for another record now; the query keeps the one it read.
        if (key_)
            collection_->standOn(*key_, twin_, stood_);
        return;
    }
    // Restored only while the held record's row still exists.
    if (outside_ && collection_->outside_) {
        collection_->outsideCurrent_ = true;
        collection_->currentPosition_ = position_;
        collection_->hasCurrentRow_ = true;
        return;
    }
    // `max(1, count_)` lets position 0 be restored on an empty result; a position the result no
    // longer reaches leaves the cursor as it is.
    if (position_ < 0 || position_ >= std::max(1, collection_->count_))
        return;
    collection_->currentPosition_ = position_;
    // Stands on a row again only when it did before and that row still exists.
    collection_->hasCurrentRow_ = onRow_ && position_ < collection_->count_;
}

ResultRows::Cell CollectionResource::cell(const QString& column) const
{
    if (!hasResult_ || !hasCurrentRow_)
        return {};
    // The held record is row 0 of its own cache, looked up through its own column names.
    if (outsideCurrent_) {
        const auto it = outside_->columnIndex.constFind(column);
        if (it == outside_->columnIndex.constEnd())
            return {};
        return outside_->row.at(0, *it);
    }
    const auto it = columnIndex_.constFind(column);
    if (it == columnIndex_.constEnd())
        return {};
    // Where names repeat, `columnIndex_` holds the first column of that name.
    return rows_.at(currentPosition_, *it);
}

std::optional<QString> CollectionResource::textOf(ResultRows::Cell found) const
{
    // Only text cells; a blob has no text.
    if (!found || found.cell->kind != Kind::text)
        return std::nullopt;
    // Cells point into a shared byte buffer at their offset and length.
    return QString::fromUtf8(found.bytes->constData() + found.cell->offset, qsizetype(found.cell->length));
}

SqlCell CollectionResource::value(const QString& column) const
{
    const ResultRows::Cell found = cell(column);
    if (!found)
        return std::nullopt;
    // Text and blob bytes are taken out of the shared buffer; NULL gives the same empty result as
    // a missing column.
    const auto bytes = [&] { return found.bytes->mid(qsizetype(found.cell->offset), qsizetype(found.cell->length)); };
    switch (found.cell->kind) {
    case Kind::integer: return SqlValue(found.cell->integer);
    case Kind::real: return SqlValue(found.cell->real);
    case Kind::text: return SqlValue(SqlText{bytes()});
    case Kind::blob: return SqlValue(SqlBlob{bytes()});
    case Kind::null: break;
    }
    return std::nullopt;
}

// --- Typed values ---

std::optional<qint64> CollectionResource::intValue(const QString& field)
{
    // Only fields typed as numbers; a date field holding integers gives nothing here.
    if (typeOf(field) != FieldType::number)
        return std::nullopt;
    const ResultRows::Cell value = cell(field);
    if (const auto whole = integerOf(value))
        return whole;
    if (value && value.cell->kind == Kind::real) {
        // Truncated toward zero; NaN, infinities and reals beyond 64 bits have no integer.
        const double truncated = std::trunc(value.cell->real);
        if (!std::isfinite(truncated) || truncated < -9223372036854775808.0 || truncated >= 9223372036854775808.0)
            return std::nullopt;
        return qint64(truncated);
    }
    return std::nullopt;
}

std::optional<double> CollectionResource::doubleValue(const QString& field)
{
    if (typeOf(field) != FieldType::number)
        return std::nullopt;
    return numberOf(cell(field));
}

std::optional<QDateTime> CollectionResource::date(const QString& field)
{
    if (typeOf(field) != FieldType::date)
        return std::nullopt;
    // Dates are integer seconds; a cell of any other kind reads as no date.
    const auto seconds = integerOf(cell(field));
    if (!seconds)
        return std::nullopt;
    return dateOf(*seconds);
}

std::optional<platform::Location> CollectionResource::location(const QString& field)
{
    // Both coordinate columns must be among the result's columns.
    if (!hasColumn(field + QStringLiteral("_lat")) || !hasColumn(field + QStringLiteral("_lng")))
        return std::nullopt;
    if (typeOf(field) != FieldType::location)
        return std::nullopt;
    // A missing coordinate is an unknown place, not the point (0, 0).
    const auto lat = numberOf(cell(field + QStringLiteral("_lat")));
    const auto lng = numberOf(cell(field + QStringLiteral("_lng")));
    if (!lat || !lng)
        return std::nullopt;
    platform::Location position;
    // Coordinates are stored in millionths of a degree: 48856613 becomes 48.856613.
    position.latitude = *lat / 1000000.0;
    position.longitude = *lng / 1000000.0;
    return position;
}

std::optional<QList<QDateTime>> CollectionResource::dateset(const QString& field)
{
    // The cell holds a record key into `datesets`; a NULL key gives an empty list rather than no
    // value.
    if (!hasResult_ || !hasColumn(field) || typeOf(field) != FieldType::dateset)
        return std::nullopt;
    const auto key = integerOf(cell(field));
    if (!key)
        return QList<QDateTime>();
    return datesOf(*key);
}

std::optional<QList<QDateTime>> CollectionResource::datesOf(qint64 key)
{
    QList<QDateTime> dates;
    try {
        // One row of `datesets` per date, selected by the record key.
        SQLite::Statement query(*database_, "SELECT date FROM datesets WHERE plovID = ?");
        query.bind(1, int64_t(key));
        while (query.executeStep()) {
            const auto column = query.getColumn(0);
            // Integer seconds are used as they are and finite reals are truncated; any other kind
            // is skipped.
            if (column.isInteger())
                dates << dateOf(column.getInt64());
            else if (column.isFloat() && std::isfinite(column.getDouble()))
                dates << dateOf(qint64(column.getDouble()));
        }
    } catch (const std::exception&) {
        LOG_ERROR(QStringLiteral("Could not get datasets."));
        // A failed query reads as absent, not as an empty set.
        return std::nullopt;
    }
    return dates;
}

std::optional<QString> CollectionResource::string(const QString& field)
{
    if (!hasResult_ || !hasCurrentRow_)
        return std::nullopt;
    const auto type = typeOf(field);
    if (!type)
        return std::nullopt;
    switch (*type) {
    case FieldType::number: {
        const auto d = doubleValue(field);
        // What a number field holds that is no number is shown as written,
        // not as a figure nor as nothing.
        if (!d)
            return textOf(cell(field));
        if (!std::isfinite(*d))
            return QString::fromLatin1(std::isnan(*d) ? "NaN" : *d > 0 ? "Inf" : "-Inf");
        // Each figure as written: two decimals at least, but never fewer than
        // it has, so that 1.125 beside a total of 28.715 is not 1.13.
        if (std::fmod(*d, 1.0) != 0) {
            const Decimal figure = Decimal::fromDouble(*d);
            return figure.toString(2);
        }
        // Whole reals beyond 64 bits are written out digit by digit.
        if (*d < -9223372036854775808.0 || *d >= 9223372036854775808.0)
            return QString::asprintf("%.0f", *d);
        return QString::number(qint64(*d));
    }
    case FieldType::string:
    case FieldType::image:
    case FieldType::remote:
    case FieldType::audio:
    case FieldType::video:
    case FieldType::remoteAudio:
    case FieldType::remoteVideo: return textOf(cell(field));
    case FieldType::text: {
        const auto resourceName = textOf(cell(field));
        if (!resourceName)
            return std::nullopt;
        return textOfResource(*resourceName);
    }
    case FieldType::location: {
        const auto position = location(field);
        if (!position)
            return std::nullopt;
        return shortDescription(*position);
    }
    case FieldType::date: {
        const auto moment = date(field);
        if (!moment)
            return std::nullopt;
        return CollectionDates::displayText(double(moment->toSecsSinceEpoch()));
    }
    case FieldType::dateset: {
        // Here the dates are found through the record's "plovID" column rather than the field's
        // own cell; a record with no key shows an empty text.
        const auto key = integerOf(cell(QStringLiteral("plovID")));
        if (!key)
            return QString();
        const auto dates = datesOf(*key);
        if (!dates)
            return std::nullopt;
        QStringList texts;
        for (const auto& moment : *dates)
            texts << CollectionDates::displayText(double(moment.toSecsSinceEpoch()));
        return texts.join(QStringLiteral(", "));
    }
    }
    return std::nullopt;
}

std::optional<QString> CollectionResource::textOfResource(const QString& resourceName)
{
    if (textNesting >= maxTextNesting)
        return std::nullopt;
    auto resource = std::dynamic_pointer_cast<TextResource>(ResourceManager::sharedInstance().resource(resourceName));
    if (!resource)
        return std::nullopt;
    // A text at hand answers at once. One that must be fetched first reads as
    // absent for now, and the views that show it reload once it has arrived;
    // waiting here could block the very thread that delivers it.
    struct Answer {
        std::mutex mutex;
        bool answered = false;
        bool waiting = true;
        std::optional<QString> text;
    };
    auto answer = std::make_shared<Answer>();
    // The callback may run inside `text` or later on another thread; `waiting` tells it which case
    // applies.
    resource->text([answer](bool, std::optional<QString> text) {
        std::lock_guard lock(answer->mutex);
        answer->answered = true;
        answer->text = std::move(text);
        // A late answer is never returned to this caller, so a notification on the main queue lets
        // views read it again.
        if (!answer->waiting && answer->text)
            platform::DispatchQueue::main().async(
                [] { platform::NotificationCenter::defaultCenter().post(Constants::Notifications::setAction); });
    });
    std::optional<QString> text;
    {
        std::lock_guard lock(answer->mutex);
        // Cleared under the lock, so a callback that comes after this point posts the notification
        // instead of being waited for.
        answer->waiting = false;
        if (!answer->answered)
            return std::nullopt;
        text = answer->text;
    }
    // The depth counter wraps the replacement, so texts that lead back here stop at
    // `maxTextNesting`.
    ++textNesting;
    auto replaced = TextUtils::replace(text);
    --textNesting;
    return replaced;
}

// --- Forms with an index ---

// Reading a row is no choice of it: the cursor stays on the record the user is on.
template <typename Read>
auto CollectionResource::readRow(int index, Read read)
{
    // An index out of range reads the current row.
    if (index < 0 || index >= count_)
        return read();
    const int position = currentPosition_;
    const bool onRow = hasCurrentRow_;
    const bool outside = outsideCurrent_;
    // Cleared so that `cell` reads from `rows_` and not from the held record.
    outsideCurrent_ = false;
    currentPosition_ = index;
    hasCurrentRow_ = true;
    auto value = read();
    currentPosition_ = position;
    hasCurrentRow_ = onRow;
    // The held record is restored only while its row still exists.
    outsideCurrent_ = outside && outside_;
    return value;
}

std::optional<QString> CollectionResource::string(const QString& field, int index)
{
    return readRow(index, [&] { return string(field); });
}

std::optional<qint64> CollectionResource::intValue(const QString& field, int index)
{
    return readRow(index, [&] { return intValue(field); });
}

std::optional<double> CollectionResource::doubleValue(const QString& field, int index)
{
    return readRow(index, [&] { return doubleValue(field); });
}

std::optional<platform::Location> CollectionResource::location(const QString& field, int index)
{
    return readRow(index, [&] { return location(field); });
}

std::optional<QDateTime> CollectionResource::date(const QString& field, int index)
{
    return readRow(index, [&] { return date(field); });
}

std::optional<QList<QDateTime>> CollectionResource::dateset(const QString& field, int index)
{
    return readRow(index, [&] { return dateset(field); });
}

} // namespace player
