#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace player {

// Kind of a collection field; the raw value is what the table `fields` stores.
enum class FieldType {
    number = 0,
    string = 1,
    text = 2,
    image = 3,
    location = 4,
    date = 5,
    remote = 6,
    dateset = 7,
    audio = 8,
    video = 9,
    remoteAudio = 10,
    remoteVideo = 11,
};

// Sort kind of a query; the raw value is also the sort byte of a data-view section.
enum class CollectionSort {
    none = 0,
    ascending = 1,
    descending = 2,
    closer = 3,
    far = 4,
    random = 5,
};

// Comparison of a filter condition; the raw value is the operator byte of its record.
enum class CollectionOperator {
    includes = 0,
    equals = 1,
    lessThan = 2,
    moreThan = 3,
    distance = 4,
    startsWith = 5,
};

std::optional<FieldType> fieldTypeFromRaw(qint64 raw);
std::optional<CollectionSort> collectionSortFromRaw(qint64 raw);
std::optional<CollectionOperator> collectionOperatorFromRaw(qint64 raw);
QString caseName(FieldType type);

// One cell of a result. Text keeps SQLite's UTF-8 bytes: rows are cached far
// more often than they are read, so the conversion waits for the read.
struct SqlText {
    QByteArray utf8;
    bool operator==(const SqlText&) const = default;
};
struct SqlBlob {
    QByteArray bytes;
    bool operator==(const SqlBlob&) const = default;
};
using SqlValue = std::variant<qint64, double, SqlText, SqlBlob>;
// A NULL cell is an absent value.
using SqlCell = std::optional<SqlValue>;

// One cell of a result as a collection caches it: small and flat, its text
// or blob bytes kept in one buffer per result, so caching a row allocates
// nothing of its own.
struct CachedCell {
    enum class Kind : quint8 { null, integer, real, text, blob };
    Kind kind = Kind::null;
    quint32 length = 0; // text and blob
    union {
        qint64 integer = 0;
        double real;
        quint64 offset; // text and blob, into the result's buffer
    };
};

// A value handed to SQLite as a bound parameter, never spliced into the text.
using SqlParameter = std::variant<qint64, double, QString>;

// SQL text with the values of its "?" parameters, in order.
struct SqlFragment {
    QString text;
    std::vector<SqlParameter> parameters;

    SqlFragment& append(const QString& more)
    {
        text += more;
        return *this;
    }
    SqlFragment& append(const SqlFragment& more)
    {
        text += more.text;
        parameters.insert(parameters.end(), more.parameters.begin(), more.parameters.end());
        return *this;
    }
    bool operator==(const SqlFragment&) const = default;
};

// An SQL identifier in double quotes, inner quotes doubled.
QString quotedIdentifier(const QString& name);

} // namespace player
