#pragma once

#include "Model/Collection/CollectionTypes.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <utility>
#include <vector>

namespace testsupport {

// Writes a collection database: `items` (key column plovID, one column per
// field, two for a location), `fields` and `datesets`. Columns carry no
// declared type, so each cell keeps the storage class it is given:
// qint64/int -> integer, double -> real, QString -> text, QByteArray -> blob,
// an invalid QVariant -> NULL.
class CollectionDatabaseBuilder {
public:
    CollectionDatabaseBuilder& field(const QString& name, player::FieldType type);
    // A row of `fields` only, for rows the player must cope with (raw values).
    CollectionDatabaseBuilder& fieldRow(const QVariant& name, const QVariant& type);
    // Values by column name ("place_lat" for a location); missing columns are NULL.
    CollectionDatabaseBuilder& record(qint64 plovID, const QVariantMap& values);
    CollectionDatabaseBuilder& dates(qint64 plovID, const QList<qint64>& unixSeconds);
    // Leaves out a table (to test what its absence does).
    CollectionDatabaseBuilder& withoutFieldsTable();
    // Extra SQL run after the tables are filled.
    CollectionDatabaseBuilder& sql(const QString& statement);

    // Replaces any file at the path. False when SQLite refused.
    bool write(const QString& path) const;
    // The file's bytes, as a server sends them; empty when SQLite refused.
    QByteArray bytes() const;

    // The columns of `items` after plovID, in order.
    QStringList columns() const;

private:
    struct Field {
        QString name;
        player::FieldType type;
    };
    std::vector<Field> fields_;
    std::vector<std::pair<QVariant, QVariant>> extraFieldRows_;
    std::vector<std::pair<qint64, QVariantMap>> records_;
    std::vector<std::pair<qint64, qint64>> dates_;
    QStringList statements_;
    bool fieldsTable_ = true;
};

// A collection of one record whose table `items` is a b-tree `depth` levels
// deep, one interior page on each, in pages of 512 bytes: SQLite's integrity
// check recurses once per level before it finds a fault.
QByteArray hostileDeepCollection(int depth);
// Likewise for the index `byName` on the name of its one record.
QByteArray hostileDeepIndex(int depth);

} // namespace testsupport
