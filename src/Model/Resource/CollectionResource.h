#pragma once

#include "Model/Collection/CollectionDataSource.h"
#include "Model/Collection/CollectionFilter.h"
#include "Model/Collection/CollectionTypes.h"
#include "Model/Collection/ResultFill.h"
#include "Model/Collection/ResultRows.h"
#include "Model/Resource/Resource.h"
#include "Utils/Decimal.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace SQLite {
class Database;
}

namespace player {

class BinaryReader;

// A collection of records in an SQLite database: its record in the app file,
// the working copy "<documents>/<name>.db", the query with its row cache, the
// record cursor and the record writes. Queries, cursor and writes belong to
// the main thread; the file is put in place on the decoding thread.
//
// A query reads rows on the main thread for a few milliseconds only: a result
// not complete by then is read on to its end on a background queue, on a
// connection of its own, and its rows arrive on the main queue in a few
// blocks, each announced with "CollectionGrewNotification" (the collection as
// its object). Until then `count` is the number of rows already in; a
// cursor on an empty result stands on the first row once it arrives.
class CollectionResource : public Resource, public CollectionDataSource {
public:
    CollectionResource();
    ~CollectionResource() override;
    CollectionResource(const CollectionResource&) = delete;
    CollectionResource& operator=(const CollectionResource&) = delete;

    // Reads the record and puts the working copy in place.
    static std::shared_ptr<CollectionResource> make(BinaryReader& reader);
    bool decode(BinaryReader& reader) override;

    // Download key of an online collection.
    const std::optional<QString>& tempUrlString() const { return tempUrlString_; }
    std::optional<QUrl> tempUrl() const;
    // "<documents>/<name>.db"; absent without a usable name or documents folder.
    std::optional<QString> workingCopyPath() const;

    // --- Query and row cache ---
    const QHash<QString, FieldType>& fieldTypes() const { return fieldTypes_; }
    // The last sentence that ran, with its bound values.
    const std::optional<SqlFragment>& currentSqlSentence() const { return currentSqlSentence_; }
    bool isPrepared() const;
    // Whether a query has run (its columns are known).
    bool hasResult() const { return hasResult_; }
    const QStringList& columnNames() const { return columnNames_; }
    bool hasColumn(const QString& column) const { return columnIndex_.contains(column); }
    int count() const override { return count_; }
    int currentPosition() const { return currentPosition_; }
    // Whether the cursor stands on a record; not on an empty result.
    bool hasCurrentRecord() const { return hasResult_ && hasCurrentRow_; }
    // Whether every row of the current result is in.
    bool isComplete() const { return !fill_; }
    // How much of its own processor time, and how many rows, a query may spend
    // on the main thread before the rest is read in the background; tests set
    // it to make either path certain.
    struct MainThreadRead {
        std::chrono::microseconds time{4000};
        int rows = std::numeric_limits<int>::max();
    };
    static void setMainThreadRead(MainThreadRead limits);
    static MainThreadRead mainThreadRead();

    // All records, no filter, no order, read at once: its callers (map
    // sections, set actions) read rows by index straight away.
    void prepare();
    bool prepare(const CollectionFilterList& filters, const std::optional<QString>& orderBy, CollectionSort sort);
    // Runs the query again only when its sentence changed or the order is
    // random, and then posts "CollectionUpdatedNotification".
    bool update(const CollectionFilterList& filters, const std::optional<QString>& orderBy, CollectionSort sort);
    // A closest-first result measured from a place the user has since left is
    // measured again from where they are now, its record staying current.
    void measureAgain();
    // Whether the current result is ordered by distance from the device.
    bool ordersByDistance() const { return hasResult_ && resultSortsByDistance_; }
    // The filters given to `prepare` and `update` are the section's own. A
    // search and a cart narrow them and are kept apart: a list shows the
    // section's records that pass the search; while a cart filter is in
    // force, the section's records that pass it, whatever a search left.

    // A search: its filters narrow the section's, replacing the search before.
    void setFilters(const std::optional<CollectionFilterList>& filters);
    // A search with nothing entered yet: no records until one is.
    void startSearchMode();
    // The cart's filter in place of the search's; none ends it, bringing the
    // search back.
    void setCartFilter(const std::shared_ptr<CollectionFilter>& filter);
    // What narrows the section's filters, for a screen to keep while another
    // screen uses the collection and to put back when it shows again (the
    // next query runs it).
    struct Narrowing {
        std::optional<CollectionFilterList> search;
        bool awaitingSearch = false;
        std::shared_ptr<CollectionFilter> cart;
    };
    const Narrowing& narrowing() const { return narrowing_; }
    void setNarrowing(Narrowing narrowing) { narrowing_ = std::move(narrowing); }

    // --- Readers of a whole result ---
    // Runs `then` once every row of the current result is in: at once when
    // they are, else on the main queue when the last arrive. `whole` is false
    // when a background read failed and left part of them. A reader that acts
    // on every row waits for it.
    void whenComplete(std::function<void(bool whole)> then);

    // --- Cursor and typed values ---
    // Stands the cursor on a row while it lives and puts it back after, so that
    // reading one list row's values leaves the row the user chose current. A
    // result run again meanwhile (a write) gets the cursor back on the same
    // record when that is still in it.
    class ScopedSeek {
    public:
        ScopedSeek(std::shared_ptr<CollectionResource> collection, int row);
        ~ScopedSeek();
        ScopedSeek(const ScopedSeek&) = delete;
        ScopedSeek& operator=(const ScopedSeek&) = delete;

    private:
        std::shared_ptr<CollectionResource> collection_;
        int position_;
        bool onRow_;
        bool outside_;
        int stood_;
        std::optional<qint64> key_;
        int twin_;
        quint64 result_;
    };

    // --- Records by key ---
    // Above the query a record is known by its key, "plovID"; a row number
    // means a record only within one result. A view built for a record keeps
    // its key and finds its row again when `resultGeneration` changes.
    std::optional<qint64> currentKey() const;
    std::optional<qint64> keyAt(int row) const;
    // The first row of the record, when it is in the rows already read.
    std::optional<int> rowOfKey(qint64 key) const;
    // Puts the cursor on the record; false, the cursor unmoved, when it is not
    // in the rows already read.
    bool seekKey(qint64 key);
    // Puts the cursor on the record, read by key while its row is still to
    // come; on the first row when it is not in the result.
    void standOnKey(qint64 key);
    // Changes with every result run, writes' included.
    quint64 resultGeneration() const { return resultRuns_; }
    // The current record is not in the current result: a screen holds it, or
    // its row is still being read. Its values are read by its key meanwhile;
    // next and prev go on from the row it stood on.
    bool isCurrentOutsideResult() const { return outsideCurrent_; }

    // While one lives, a record that a new result leaves out (a write to a
    // field its filter reads) stays current: a screen built for one record
    // takes one, so that its texts and actions stay on that record. Without
    // one the cursor falls back to the first row, as a list expects.
    class RecordHold {
    public:
        explicit RecordHold(std::shared_ptr<CollectionResource> collection);
        ~RecordHold();
        RecordHold(const RecordHold&) = delete;
        RecordHold& operator=(const RecordHold&) = delete;

    private:
        std::weak_ptr<CollectionResource> collection_;
    };

    // --- The user's choice of a record ---
    // The user chooses a record by moving the cursor to it (a row's tap, a
    // page turned, next and prev, a view naming a row); the first row of a
    // result is no choice. A query run again keeps a chosen record current,
    // and one a screen holds; otherwise it starts on its new first row, so
    // that a closest-first result opens on what is nearest now. The cursor is
    // shared: a screen that another has covered puts it back on its own
    // record when it shows again (`chosenKey`, `returnTo`).
    bool hasChosenRecord() const { return chosen_; }
    // The record current now is the user's choice: the one shown on a screen
    // of one record when the user opens something from it.
    void chooseCurrent();
    // The current record when the user chose it.
    std::optional<qint64> chosenKey() const;
    // Back on a record chosen before, chosen again, read by key while the
    // result holds no row of it; with none, or once it is gone, on the first
    // row with no choice.
    void returnTo(std::optional<qint64> chosen);
    // A screen built anew over the collection keeps the current record only
    // when it was chosen for the action that opens the screen (a row's tap,
    // an open from a screen of one record) while a hand-off lives; false,
    // the cursor untouched, otherwise.
    bool takeChoice() const;
    // Lives while one action of the user runs: a record chosen meanwhile goes
    // with what that action opens, and with nothing opened later.
    class ChoiceHandOff {
    public:
        explicit ChoiceHandOff(std::shared_ptr<CollectionResource> collection);
        ~ChoiceHandOff();
        ChoiceHandOff(const ChoiceHandOff&) = delete;
        ChoiceHandOff& operator=(const ChoiceHandOff&) = delete;

    private:
        std::shared_ptr<CollectionResource> collection_;
    };

    // The first row, no record chosen.
    void goToStart() override;
    void moveToNext() override;
    void moveToPrevious() override;
    void seek(int index) override;

    // The cell of the current row under a column name, whatever its field
    // type (computed columns such as "<field>_distance" included).
    SqlCell value(const QString& column) const;

    // The forms with an index read that row and leave the cursor where it is;
    // an index outside the result reads the current row.
    // Display text of any field type.
    std::optional<QString> string(const QString& field, int index) override;
    std::optional<QString> string(const QString& field) override;
    std::optional<qint64> intValue(const QString& field, int index) override;
    std::optional<qint64> intValue(const QString& field) override;
    std::optional<double> doubleValue(const QString& field, int index) override;
    std::optional<double> doubleValue(const QString& field) override;
    std::optional<platform::Location> location(const QString& field, int index) override;
    std::optional<platform::Location> location(const QString& field) override;
    std::optional<QDateTime> date(const QString& field, int index) override;
    std::optional<QDateTime> date(const QString& field) override;
    std::optional<QList<QDateTime>> dateset(const QString& field, int index);
    std::optional<QList<QDateTime>> dateset(const QString& field);

    // --- Record writes ---
    // Writes a number or string field of the current record; the cursor stays
    // on that record when it is still in the result.
    void setValue(const QString& value, const QString& field);
    void setValue(const QString& value, const QString& field, int index);
    // Adds to a number field of the current record.
    void addValue(double value, const QString& field);
    void addValue(double value, const QString& field, int index);
    // Writes a field of the record with that key, wherever the cursor stands.
    void setValueOfRecord(const QString& value, const QString& field, qint64 key);
    // Over every record of the table, whatever the current filters; absent
    // when the field holds no value at all.
    std::optional<Decimal> sum(const QString& field);
    // The pieces are SQL written by the caller, joined as they are.
    void createTrigger(const QString& name, const QString& updateOf, const QString& set);

private:
    void setup();
    void download();
    // Moves the downloaded file into place when it is kept; true when the
    // working copy then holds the download's version.
    bool completeDownload(bool success, const std::optional<QString>& file, bool updated);
    void copyToDestination(bool preload);
    bool hasWorkingCopy() const;
    // Beside a working copy taken from the bundle or preload folder, which a
    // download is to replace however old its version.
    std::optional<QString> fallbackMarkPath() const;

    bool openDatabase(QString* error);
    bool refreshLocationTable(QString* error);
    bool registerDistanceFunction(QString* error);
    void extractFieldTypes();
    // With a key, the sentence of that one record with the columns of the
    // query's result, its filters not applied.
    std::optional<SqlFragment> generateSQLSentence(const CollectionFilterList& filters,
                                                   const std::optional<QString>& orderBy, CollectionSort sort,
                                                   std::optional<qint64> onlyKey = std::nullopt);
    bool stampConditions(const CollectionFilterList& filters);
    // The section's filters joined with the search's or the cart's.
    std::optional<SqlFragment> querySentence(const CollectionFilterList& sectionFilters,
                                             const std::optional<QString>& orderBy, CollectionSort sort);
    // Runs the section's query again under a changed narrowing; on failure
    // the one before is put back.
    void narrow(Narrowing narrowing);
    // A distance order measured from no position sorts nothing: once a
    // position is known, the query runs again from it.
    void awaitPosition();
    // The device position differs from the one distances were measured from.
    bool positionMoved() const;
    // Runs the sentence and replaces the row cache; on failure everything
    // stays. The cursor stays on its record when that is in the new result
    // and was chosen or held, or `keepCurrent` (a write). A result whose
    // first screen of rows is still to come from the background replaces
    // the rows shown only once they are in, so that a list never goes blank.
    bool run(const SqlFragment& sentence, QString* error, bool readAtOnce = false, bool keepCurrent = false);
    struct NewResult {
        std::vector<ResultRows::Block> blocks;
        QStringList names;
        bool ofSearch = false;
        bool keepCurrent = false;
        // The cursor was sent to the start while it came.
        bool fromStart = false;
    };
    // Makes the result the current one, noting the record to stand on again.
    void install(NewResult result, const SqlFragment& sentence, bool readAtOnce);
    void standOnKept();
    // How many rows a result needs in before it replaces the rows shown.
    static constexpr int firstScreenRows = 64;
    // Rows of a fill in the background, in order.
    void receive(ResultRows::Block block, bool done, const std::optional<QString>& error);
    // Moves the cursor without making a choice of it.
    void moveCursor(int index);
    void markChosen();
    // Lets a background reader run beside the main connection's writes.
    bool allowConcurrentReads();
    template <typename Read>
    auto readRow(int index, Read read);
    void refreshAfterWrite();
    // Which of the rows sharing the current record's key the cursor is on
    // (keys are unique only where the table says so).
    int currentTwin() const;
    // The twin rank of each row from row 0 on, and how many rows of each key
    // they hold; both belong to the current result.
    mutable std::vector<int> twinRanks_;
    mutable QHash<qint64, int> twinsSeen_;
    // The `twin`-th row of the key from row 0, or its last row when fewer.
    std::optional<int> rowOfKey(qint64 key, int twin, bool lastWhenFewer) const;
    // Puts the cursor back on a record after a new result: on its row, or
    // outside the result while a holder keeps it or its row is being read;
    // otherwise on the first row.
    void standOn(qint64 key, int twin, int stood);
    // Reads the record by key alone, whatever the filters; false when gone.
    bool holdOutside(qint64 key, int twin, int stood);
    void leaveOutside();
    void releaseHold();

    using StoredCell = CachedCell;
    ResultRows::Cell cell(const QString& column) const;
    std::optional<QString> textOf(ResultRows::Cell cell) const;
    std::optional<FieldType> typeOf(const QString& field) const;
    std::optional<QList<QDateTime>> datesOf(qint64 key);
    std::optional<QString> textOfResource(const QString& resourceName);
    QString displayName() const;

    std::optional<QString> tempUrlString_;

    std::unique_ptr<SQLite::Database> database_;
    QHash<QString, FieldType> fieldTypes_;
    std::optional<SqlFragment> currentSqlSentence_;
    bool hasResult_ = false;
    QStringList columnNames_;
    QHash<QString, int> columnIndex_; // first column of each name
    ResultRows rows_;
    std::unique_ptr<ResultFill> fill_;
    // The background read of the current result failed: part of its rows are in.
    bool fillFailed_ = false;
    std::vector<std::function<void(bool)>> completions_;
    void runCompletions();
    // The record that was current before the last query, for the cursor to go
    // back to once it arrives.
    std::optional<qint64> pendingKey_;
    int pendingTwin_ = 0;
    // A record outside the result: its row read by key, the names of that
    // row's columns, which of its twins it is, and the row it stood on.
    struct Outside {
        ResultRows row;
        QHash<QString, int> columnIndex;
        int twin = 0;
        int stood = 0;
    };
    std::optional<Outside> outside_;
    // The new result whose first rows are awaited; the rows shown meanwhile
    // are the result before it.
    std::optional<NewResult> awaited_;
    std::optional<qint64> kept_;
    int keptTwin_ = 0;
    int keptStood_ = 0;
    bool chosen_ = false;
    int handOffs_ = 0;
    // The choice was made while a hand-off lives.
    bool handedOff_ = false;
    bool outsideCurrent_ = false;
    int recordHolds_ = 0;
    // A search is the user's new choice of records: once its result is in, a
    // held record it left out is let go.
    bool searching_ = false;
    bool resultOfSearch_ = false;
    bool concurrentReads_ = false;
    // The connection holds the file alone (its log's index in memory): no
    // background reader, and the position kept in memory.
    bool alone_ = false;
    // The current result's rows were all read on the main thread by request.
    bool readAtOnce_ = false;
    int count_ = 0;
    // Counts the results run, so that a cursor put back knows whether its row still means its record.
    quint64 resultRuns_ = 0;
    int currentPosition_ = 0;
    bool hasCurrentRow_ = false;
    // The section's own filters of the last query.
    CollectionFilterList currentFilters_;
    Narrowing narrowing_;
    std::optional<QString> currentOrderField_;
    CollectionSort currentSort_ = CollectionSort::none;
    bool distanceFunctionCreated_ = false;
    bool locationTableHasPosition_ = false;
    std::optional<platform::Location> measuredFrom_;
    bool resultSortsByDistance_ = false;
    bool awaitingPosition_ = false;
    // Sums by field, as of the file's change counts below.
    QHash<QString, std::optional<Decimal>> sums_;
    qint64 sumsChanges_ = -1;
    qint64 sumsDataVersion_ = -1;
};

} // namespace player
