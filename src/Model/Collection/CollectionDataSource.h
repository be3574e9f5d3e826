#pragma once

#include "Model/Collection/CollectionTypes.h"
#include "Platform/Location/Location.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace player {

// A record cursor: moves over the rows of a result and reads the fields of
// the row under it. A read with an index reads that row and leaves the
// cursor where it was: only a user's choice moves it.
class CollectionDataSource {
public:
    virtual ~CollectionDataSource() = default;

    virtual void goToStart() = 0;
    // From the last row to the first.
    virtual void moveToNext() = 0;
    // From the first row to the last.
    virtual void moveToPrevious() = 0;
    // An index outside the rows is ignored.
    virtual void seek(int index) = 0;
    // The rows of the result so far.
    virtual int count() const = 0;

    virtual std::optional<QString> string(const QString& field, int index) = 0;
    virtual std::optional<QString> string(const QString& field) = 0;
    virtual std::optional<qint64> intValue(const QString& field, int index) = 0;
    virtual std::optional<qint64> intValue(const QString& field) = 0;
    virtual std::optional<double> doubleValue(const QString& field, int index) = 0;
    virtual std::optional<double> doubleValue(const QString& field) = 0;
    virtual std::optional<platform::Location> location(const QString& field, int index) = 0;
    virtual std::optional<platform::Location> location(const QString& field) = 0;
    virtual std::optional<QDateTime> date(const QString& field, int index) = 0;
    virtual std::optional<QDateTime> date(const QString& field) = 0;
};

} // namespace player
