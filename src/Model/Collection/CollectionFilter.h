#pragma once

#include "Model/Collection/CollectionTypes.h"
#include "Protocols/Decodable.h"

#include <QHash>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace player {

class BinaryReader;

// One test of a field against a value. Values may hold placeholders, which are
// filled every time the SQL is built, and "today"/"now" on date fields.
class CollectionFilterCondition {
public:
    CollectionFilterCondition(QString field, std::optional<FieldType> fieldType, CollectionOperator operatorType,
                              QString value, std::optional<QString> requiredElement);

    QString field;
    // Stamped from the collection's field table before SQL is asked for.
    std::optional<FieldType> fieldType;
    CollectionOperator operatorType;
    QString value;
    // Search-box entry the condition needs.
    std::optional<QString> requiredElement;
    // The value is what a user typed: no placeholder in it is filled.
    bool typed = false;

    // The condition as SQL with its value bound. A condition that cannot be
    // expressed is false, so it restricts nothing else of its filter.
    SqlFragment sqlSentence() const;

private:
    SqlFragment numeric(const QString& v) const;
    SqlFragment string(const QString& v) const;
    SqlFragment date(const QString& v) const;
    SqlFragment dateSet(const QString& v) const;
};

// Conditions OR-ed together; a query ANDs its filters.
class CollectionFilter : public Decodable {
public:
    CollectionFilter() = default;
    static std::shared_ptr<CollectionFilter> make(BinaryReader& reader);
    // A filter of one condition with no field type and no required element.
    static std::shared_ptr<CollectionFilter> make(const QString& field, CollectionOperator type, const QString& value);

    bool decode(BinaryReader& reader) override;

    SqlFragment sqlSentence() const;
    // Keeps the conditions whose search-box entries are filled, with the entered
    // text as value. Absent for a filter without conditions.
    std::shared_ptr<CollectionFilter> prepare(const QHash<QString, QString>& entries) const;

    std::vector<std::shared_ptr<CollectionFilterCondition>> conditions;
};

using CollectionFilterList = std::vector<std::shared_ptr<CollectionFilter>>;

} // namespace player
