/*
 * Turns collection filter conditions into SQL fragments with bound parameters. A filter is either
 * decoded from the app file or built from one field test. prepare derives a filter that keeps only
 * the conditions whose search-box entries are given, with the entered text as a typed value.
 * sqlSentence ORs the conditions' fragments together. Each condition fills its placeholders unless
 * it is typed, then picks the numeric, string, date or dateset form by its field type. A condition
 * that cannot be expressed becomes "1 = 0", which drops it from the OR without hiding the others.
 */
#include "Model/Collection/CollectionFilter.h"

#include "Managers/CollectionVariablesManager.h"
#include "Model/Collection/CollectionDates.h"
#include "Managers/GlobalVariablesManager.h"
#include "Platform/Foundation/Logger.h"
#include "Utils/BinaryReader.h"

#include <QTextBoundaryFinder>

#include <cmath>

namespace player {

namespace {

// Stands in for a condition that cannot be expressed: inside the OR of its filter it matches
// nothing, so the other conditions decide.
const QString alwaysFalse = QStringLiteral("1 = 0");

// Logs the reason and returns the false fragment with nothing bound.
SqlFragment inexpressible(const QString& diagnostic)
{
    LOG_ERROR(diagnostic);
    return {alwaysFalse, {}};
}

// Longer words than anyone types: pasted text is searched by its start.
constexpr qsizetype maxSearchLength = 1000;

// Text longer than maxSearchLength is cut at the last grapheme boundary at or before that length,
// so a character made of several code units is never split. For example, if position 1000 falls
// inside a surrogate pair, the cut moves back to 999.
QString boundedSearchText(const QString& text)
{
    if (text.size() <= maxSearchLength)
        return text;
    QTextBoundaryFinder letters(QTextBoundaryFinder::Grapheme, text);
    letters.setPosition(maxSearchLength);
    if (!letters.isAtBoundary())
        letters.toPreviousBoundary();
    // If the boundary found is at the very start, the cut falls back to maxSearchLength rather
    // than searching empty text.
    const qsizetype end = letters.position() > 0 ? letters.position() : maxSearchLength;
    LOG_WARNING(QStringLiteral("Search text of ") + QString::number(text.size())
                + QStringLiteral(" characters is searched by its first ") + QString::number(end) + u'.');
    return text.left(end);
}

// Whole numbers are bound as integers first, so "42" is bound as 42 and "1.5" as a double.
// Infinities, NaN and text that is no number give nothing.
std::optional<SqlParameter> numberParameter(const QString& text)
{
    bool ok = false;
    const qint64 whole = text.toLongLong(&ok);
    if (ok)
        return SqlParameter(whole);
    const double real = text.toDouble(&ok);
    if (ok && std::isfinite(real))
        return SqlParameter(real);
    return std::nullopt;
}

struct DateSides {
    QString left;
    QString right;
};

// Left and right side of a date comparison; absent when the value is no date.
std::optional<DateSides> dateSides(const QString& column, const QString& v)
{
    // The keywords match in any case, so "Today" and "NOW" work too.
    const QString lower = v.toLower();
    // "today" compares calendar days: both the column's Unix seconds and the current moment are
    // turned into local dates.
    if (lower == u"today")
        return DateSides{QStringLiteral("date(%1, 'unixepoch', 'localtime')").arg(column),
                         QStringLiteral("date('now', 'localtime')")};
    if (lower == u"now")
        return DateSides{QStringLiteral("datetime(%1, 'unixepoch', 'localtime')").arg(column),
                         QStringLiteral("datetime('now', 'localtime')")};
    // Any other value must be a full condition date. Its seconds go into the SQL with one decimal,
    // for example 1700000000 becomes "1700000000.0", and are converted the same way as the column.
    const auto seconds = CollectionDates::parseConditionDate(v);
    if (!seconds)
        return std::nullopt;
    return DateSides{QStringLiteral("datetime(%1, 'unixepoch', 'localtime')").arg(column),
                     QStringLiteral("datetime(%1, 'unixepoch', 'localtime')").arg(QString::number(*seconds, 'f', 1))};
}

} // namespace

CollectionFilterCondition::CollectionFilterCondition(QString field, std::optional<FieldType> fieldType,
                                                     CollectionOperator operatorType, QString value,
                                                     std::optional<QString> requiredElement)
    : field(std::move(field)), fieldType(fieldType), operatorType(operatorType), value(std::move(value)),
      requiredElement(std::move(requiredElement))
{
}

SqlFragment CollectionFilterCondition::sqlSentence() const
{
    // Without a field type stamped from the field table, no SQL form can be chosen.
    if (!fieldType)
        return inexpressible(QStringLiteral("Invalid field type: unknown field ") + field);
    // What a user typed is searched as it stands, never expanded.
    const auto replaced = typed ? std::optional<QString>(value)
                                : CollectionVariablesManager::replaceCollectionVariables(
                                      GlobalVariablesManager::replaceGlobalVariables(value, false), false);
    // If placeholder filling gives no result, the condition cannot be expressed.
    if (!replaced)
        return inexpressible(QStringLiteral("Invalid field type: ") + caseName(*fieldType));
    switch (*fieldType) {
    case FieldType::number: return numeric(*replaced);
    case FieldType::string: return string(*replaced);
    case FieldType::date: return date(*replaced);
    case FieldType::dateset: return dateSet(*replaced);
    // The other field types (text, image, location, remote and the media kinds) have no SQL form
    // here.
    default: return inexpressible(QStringLiteral("Invalid field type: ") + caseName(*fieldType));
    }
}

SqlFragment CollectionFilterCondition::numeric(const QString& v) const
{
    QString comparison;
    switch (operatorType) {
    case CollectionOperator::equals: comparison = QStringLiteral(" = ?"); break;
    case CollectionOperator::lessThan: comparison = QStringLiteral(" < ?"); break;
    case CollectionOperator::moreThan: comparison = QStringLiteral(" > ?"); break;
    default: return inexpressible(QStringLiteral("Invalid operator applied to numeric field."));
    }
    const auto number = numberParameter(v);
    if (!number)
        return inexpressible(QStringLiteral("Invalid numeric value."));
    // The field is quoted as an identifier and the value is bound, so the value's text never
    // becomes part of the SQL.
    return {quotedIdentifier(field) + comparison, {*number}};
}

SqlFragment CollectionFilterCondition::string(const QString& v) const
{
    // Case folded over all of Unicode, not A to Z alone, and accented
    // letters compared in one form; every character of the value is literal.
    QString function;
    switch (operatorType) {
    case CollectionOperator::includes: function = QStringLiteral("folded_contains("); break;
    case CollectionOperator::equals: function = QStringLiteral("folded_equals("); break;
    case CollectionOperator::startsWith: function = QStringLiteral("folded_starts("); break;
    default: return inexpressible(QStringLiteral("Invalid operator applied to string field."));
    }
    // The folded_* functions take the quoted column and the bound value. SQLite can only run the
    // query if they are registered on its connection.
    return {function + quotedIdentifier(field) + QStringLiteral(", ?)"), {v}};
}

SqlFragment CollectionFilterCondition::date(const QString& v) const
{
    QString comparison;
    switch (operatorType) {
    case CollectionOperator::equals: comparison = QStringLiteral("="); break;
    case CollectionOperator::lessThan: comparison = QStringLiteral("<"); break;
    // moreThan uses ">=", so the value itself matches. The "today" case below moves the bound
    // forward a day.
    case CollectionOperator::moreThan: comparison = QStringLiteral(">="); break;
    default: return inexpressible(QStringLiteral("Invalid operator applied to date field."));
    }
    auto sides = dateSides(quotedIdentifier(field), v);
    if (!sides)
        return inexpressible(QStringLiteral("Invalid date value."));
    // For "today", the right side becomes date('now', '1 days', 'localtime'), so moreThan means on
    // or after tomorrow, which is strictly after today. "now" is not shifted.
    if (operatorType == CollectionOperator::moreThan && v.toLower() == u"today")
        sides->right.replace(QStringLiteral("'now'"), QStringLiteral("'now', '1 days'"));
    // Nothing is bound: the right side is either a keyword expression or a number already checked
    // by parsing.
    return {sides->left + u' ' + comparison + u' ' + sides->right, {}};
}

SqlFragment CollectionFilterCondition::dateSet(const QString& v) const
{
    // The query offers each record's first and last date when a dateset is involved.
    QString column;
    QString comparison;
    switch (operatorType) {
    case CollectionOperator::lessThan:
        column = QStringLiteral("min_date");
        comparison = QStringLiteral("<");
        break;
    case CollectionOperator::moreThan:
        column = QStringLiteral("max_date");
        comparison = QStringLiteral(">=");
        break;
    // There is no equals form for datesets.
    default: return inexpressible(QStringLiteral("Invalid operator applied to date field."));
    }
    auto sides = dateSides(column, v);
    if (!sides)
        return inexpressible(QStringLiteral("Invalid date value."));
    if (operatorType == CollectionOperator::moreThan && v.toLower() == u"today")
        sides->right.replace(QStringLiteral("'now'"), QStringLiteral("'now', '1 days'"));
    return {sides->left + u' ' + comparison + u' ' + sides->right, {}};
}

std::shared_ptr<CollectionFilter> CollectionFilter::make(BinaryReader& reader)
{
    auto filter = std::make_shared<CollectionFilter>();
    filter->decode(reader);
    return filter;
}

std::shared_ptr<CollectionFilter> CollectionFilter::make(const QString& field, CollectionOperator type,
                                                         const QString& value)
{
    auto filter = std::make_shared<CollectionFilter>();
    // With no field type given, the condition stays false in SQL unless a type is stamped on it
    // first.
    filter->conditions.push_back(
        std::make_shared<CollectionFilterCondition>(field, std::nullopt, type, value, std::nullopt));
    return filter;
}

bool CollectionFilter::decode(BinaryReader& reader)
{
    // The first byte gives how many conditions follow.
    const int count = reader.readByte();
    for (int i = 0; i < count; ++i) {
        // Every item is read, so a dropped condition leaves the next record in place.
        const auto field = reader.readString();
        const auto type = collectionOperatorFromRaw(reader.readByte());
        const auto value = reader.readString();
        const auto required = reader.readString();
        // A condition missing its field, a known operator or its value is dropped. An absent
        // required element is kept as absent, and prepare later skips such conditions.
        if (field && type && value)
            conditions.push_back(
                std::make_shared<CollectionFilterCondition>(*field, std::nullopt, *type, *value, required));
    }
    return true;
}

SqlFragment CollectionFilter::sqlSentence() const
{
    // An empty filter is true, so it adds no restriction to the query's AND.
    if (conditions.empty())
        return {QStringLiteral(" (1 = 1) "), {}};
    // The false seed lets every condition be appended with a leading " OR ". Two conditions give
    // "( 1 != 1 OR a OR b )".
    SqlFragment sentence{QStringLiteral("( 1 != 1"), {}};
    for (const auto& condition : conditions)
        sentence.append(QStringLiteral(" OR ")).append(condition->sqlSentence());
    sentence.append(QStringLiteral(" )"));
    return sentence;
}

std::shared_ptr<CollectionFilter> CollectionFilter::prepare(const QHash<QString, QString>& entries) const
{
    if (conditions.empty()) {
        LOG_ERROR(QStringLiteral("Collection Filter without conditions."));
        return nullptr;
    }
    auto prepared = std::make_shared<CollectionFilter>();
    for (const auto& condition : conditions) {
        // Only conditions that name a required element present as a key in entries are kept.
        if (!condition->requiredElement || !entries.contains(*condition->requiredElement))
            continue;
        // A value with no "{" is kept as is, shared with this filter, and its placeholders are
        // filled when the SQL is built.
        const qsizetype open = condition->value.indexOf(u'{');
        if (open < 0) {
            prepared->conditions.push_back(condition);
            continue;
        }
        // The key between the first "{" and the next "}" names the entry whose text replaces the
        // whole value, so "{q}" with q = "rain" becomes "rain". A brace that is never closed, or a
        // key not in entries, drops the condition.
        const qsizetype close = condition->value.indexOf(u'}', open + 1);
        if (close < 0)
            continue;
        const QString key = condition->value.mid(open + 1, close - open - 1);
        const auto entry = entries.constFind(key);
        if (entry == entries.constEnd())
            continue;
        auto typedCondition = std::make_shared<CollectionFilterCondition>(
            condition->field, condition->fieldType, condition->operatorType, boundedSearchText(*entry),
            condition->requiredElement);
        // This stops sqlSentence from filling placeholders in text the user entered.
        typedCondition->typed = true;
        prepared->conditions.push_back(std::move(typedCondition));
    }
    // The result may hold no conditions, and its sqlSentence is then "(1 = 1)".
    return prepared;
}

} // namespace player
