/*
 * Tests CollectionFilter: decoding its conditions from the app file, building the SQL text and
 * bound parameters, and prepare, which fills conditions from entries. sqlSentence ORs all
 * conditions together, each rendered by field type and operator. Values are bound as parameters
 * except dates, which are written into the text. Conditions that cannot be expressed become false
 * and are logged.
 */
#include "Model/Collection/CollectionFilter.h"
#include "Managers/VariableManager.h"
#include "Utils/BinaryReader.h"
#include "support/CollectionWriter.h"
#include "support/LogCapture.h"
#include "support/TestHome.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace player;
using testsupport::AppFileWriter;
using testsupport::FilterConditionRecord;

namespace {

// Builds a condition directly, bypassing the decoder; required defaults to absent.
std::shared_ptr<CollectionFilterCondition> condition(const QString& field, std::optional<FieldType> type,
                                                     CollectionOperator op, const QString& value,
                                                     std::optional<QString> required = std::nullopt)
{
    return std::make_shared<CollectionFilterCondition>(field, type, op, value, required);
}

} // namespace

TEST(CollectionFilterTest, DecodesKeptConditionsAndReadsEveryItem)
{
    AppFileWriter w;
    // Each record is field, operator code, value and optional required entry; only the first and
    // last are kept, since an unknown operator, an empty value or a missing field drops a
    // condition.
    writeCollectionFilter(w, {{QStringLiteral("price"), 3, QStringLiteral("10")},
                              {QStringLiteral("name"), 9, QStringLiteral("x")},    // unknown operator
                              {QStringLiteral("name"), 0, std::nullopt},           // empty value
                              {std::nullopt, 0, QStringLiteral("x")},              // no field
                              {QStringLiteral("name"), 5, QStringLiteral("{q}"), QStringLiteral("q")}});
    w.u8(0x7E);
    BinaryReader reader(w.data());
    auto filter = CollectionFilter::make(reader);
    ASSERT_EQ(filter->conditions.size(), 2u);
    EXPECT_EQ(filter->conditions[0]->field, QStringLiteral("price"));
    EXPECT_EQ(filter->conditions[0]->operatorType, CollectionOperator::moreThan);
    EXPECT_EQ(filter->conditions[0]->value, QStringLiteral("10"));
    EXPECT_FALSE(filter->conditions[0]->requiredElement.has_value());
    // The decoder leaves fieldType absent.
    EXPECT_FALSE(filter->conditions[0]->fieldType.has_value());
    EXPECT_EQ(filter->conditions[1]->operatorType, CollectionOperator::startsWith);
    EXPECT_EQ(filter->conditions[1]->requiredElement, QStringLiteral("q"));
    // The reader stops exactly after the last record, leaving the marker byte.
    EXPECT_EQ(reader.readUnsignedByte(), 0x7E);

    // A zero or negative count yields no conditions and consumes only the count byte.
    for (int count : {0, -1}) {
        AppFileWriter empty;
        writeCollectionFilter(empty, count, {});
        BinaryReader r(empty.data());
        EXPECT_TRUE(CollectionFilter::make(r)->conditions.empty());
        EXPECT_EQ(r.currentOffset(), 1);
    }
}

TEST(CollectionFilterTest, FilterTextJoinsConditionsWithOr)
{
    CollectionFilter filter;
    // With no conditions the text is an always-true clause, so the filter matches everything.
    EXPECT_EQ(filter.sqlSentence(), (SqlFragment{QStringLiteral(" (1 = 1) "), {}}));
    filter.conditions = {condition("price", FieldType::number, CollectionOperator::moreThan, "10"),
                         condition("stock", FieldType::number, CollectionOperator::lessThan, "5.5")};
    const auto sql = filter.sqlSentence();
    // The join starts from the always-false 1 != 1, so every condition can be added with a leading
    // OR; a whole number binds as qint64 and a fractional one as double.
    EXPECT_EQ(sql.text, QStringLiteral("( 1 != 1 OR \"price\" > ? OR \"stock\" < ? )"));
    EXPECT_EQ(sql.parameters, (std::vector<SqlParameter>{qint64(10), 5.5}));
}

TEST(CollectionFilterTest, NumberAndStringConditionsBindTheirValues)
{
    struct Case {
        std::optional<FieldType> type;
        CollectionOperator op;
        QString value;
        QString text;
        std::vector<SqlParameter> parameters;
    };
    // Values go in as parameters, never into the text, so quotes, percent signs, underscores and
    // backslashes reach the folded_* functions as written; the field name is double-quoted.
    const Case cases[] = {
        {FieldType::number, CollectionOperator::equals, "3", "\"f\" = ?", {qint64(3)}},
        {FieldType::number, CollectionOperator::lessThan, "-2.5", "\"f\" < ?", {-2.5}},
        {FieldType::number, CollectionOperator::moreThan, "7", "\"f\" > ?", {qint64(7)}},
        {FieldType::string, CollectionOperator::includes, "50%", "folded_contains(\"f\", ?)", {QStringLiteral("50%")}},
        {FieldType::string, CollectionOperator::equals, "O'Brien", "folded_equals(\"f\", ?)", {QStringLiteral("O'Brien")}},
        {FieldType::string, CollectionOperator::startsWith, "a_b\\", "folded_starts(\"f\", ?)", {QStringLiteral("a_b\\")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        auto sql = condition("f", c.type, c.op, c.value)->sqlSentence();
        EXPECT_EQ(sql.text, c.text);
        EXPECT_EQ(sql.parameters, c.parameters);
    }
}

TEST(CollectionFilterTest, DateConditionsCompareDaysOrMoments)
{
    // Single-digit hour, minute and second are accepted; the text is read as local time and
    // written into the SQL as seconds since the epoch with one decimal.
    const QString explicitText = QStringLiteral("2019-02-01 9:5:7");
    const QString seconds = QString::number(
        double(QDateTime(QDate(2019, 2, 1), QTime(9, 5, 7)).toSecsSinceEpoch()), 'f', 1);
    struct Case {
        FieldType type;
        CollectionOperator op;
        QString value;
        QString text;
    };
    // today, in any letter case, compares calendar days and now compares moments; moreThan today
    // means from tomorrow on, through the added day. A dateset compares its max_date for moreThan
    // and its min_date for lessThan.
    const Case cases[] = {
        {FieldType::date, CollectionOperator::equals, "today",
         "date(\"d\", 'unixepoch', 'localtime') = date('now', 'localtime')"},
        {FieldType::date, CollectionOperator::lessThan, "TODAY",
         "date(\"d\", 'unixepoch', 'localtime') < date('now', 'localtime')"},
        {FieldType::date, CollectionOperator::moreThan, "Today",
         "date(\"d\", 'unixepoch', 'localtime') >= date('now', '1 days', 'localtime')"},
        {FieldType::date, CollectionOperator::moreThan, "NOW",
         "datetime(\"d\", 'unixepoch', 'localtime') >= datetime('now', 'localtime')"},
        {FieldType::date, CollectionOperator::equals, explicitText,
         "datetime(\"d\", 'unixepoch', 'localtime') = datetime(" + seconds + ", 'unixepoch', 'localtime')"},
        {FieldType::dateset, CollectionOperator::moreThan, "today",
         "date(max_date, 'unixepoch', 'localtime') >= date('now', '1 days', 'localtime')"},
        {FieldType::dateset, CollectionOperator::lessThan, "now",
         "datetime(min_date, 'unixepoch', 'localtime') < datetime('now', 'localtime')"},
        {FieldType::dateset, CollectionOperator::lessThan, explicitText,
         "datetime(min_date, 'unixepoch', 'localtime') < datetime(" + seconds + ", 'unixepoch', 'localtime')"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        auto sql = condition("d", c.type, c.op, c.value)->sqlSentence();
        EXPECT_EQ(sql.text, c.text);
        // Date conditions bind nothing; their values are all in the text.
        EXPECT_TRUE(sql.parameters.empty());
    }
}

TEST(CollectionFilterTest, InexpressibleConditionsAreFalseAndLogged)
{
    struct Case {
        std::optional<FieldType> type;
        CollectionOperator op;
        QString value;
        QString message;
    };
    // Each case is one way a condition fails: an unknown or image field type, an operator the type
    // does not allow, or a value that is not a plain number or a date in the accepted form.
    const Case cases[] = {
        {std::nullopt, CollectionOperator::equals, "1", "Invalid field type: unknown field f"},
        {FieldType::image, CollectionOperator::equals, "1", "Invalid field type: image"},
        {FieldType::number, CollectionOperator::includes, "1", "Invalid operator applied to numeric field."},
        {FieldType::number, CollectionOperator::distance, "1", "Invalid operator applied to numeric field."},
        {FieldType::number, CollectionOperator::equals, "1 OR 1=1", "Invalid numeric value."},
        {FieldType::number, CollectionOperator::equals, "nan", "Invalid numeric value."},
        {FieldType::string, CollectionOperator::lessThan, "a", "Invalid operator applied to string field."},
        {FieldType::date, CollectionOperator::includes, "today", "Invalid operator applied to date field."},
        {FieldType::date, CollectionOperator::equals, "01/02/2019", "Invalid date value."},
        {FieldType::date, CollectionOperator::equals, "2019-02-01 9:5:7 trailing", "Invalid date value."},
        {FieldType::dateset, CollectionOperator::equals, "today", "Invalid operator applied to date field."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        testsupport::LogCapture log;
        auto f = std::make_shared<CollectionFilter>();
        f->conditions = {condition("f", c.type, c.op, c.value)};
        // The failing condition becomes 1 = 0 inside the OR, so it matches nothing while other
        // conditions still could.
        EXPECT_EQ(f->sqlSentence().text, QStringLiteral("( 1 != 1 OR 1 = 0 )"));
        EXPECT_TRUE(log.contains(c.message));
    }
}

TEST(CollectionFilterTest, ValuesTakeScriptVariablesEachTimeTheTextIsBuilt)
{
    testsupport::TestHome home;
    VariableManager::sharedInstance().resetForTesting();
    // A {var.name} value is resolved against VariableManager on every sqlSentence call, not when
    // the condition is built, so changing the variable changes the next bound value.
    auto c = condition("price", FieldType::number, CollectionOperator::lessThan, "{var.limit}");
    VariableManager::sharedInstance().put("var.limit", "1");
    EXPECT_EQ(c->sqlSentence().parameters, (std::vector<SqlParameter>{qint64(1)}));
    VariableManager::sharedInstance().put("var.limit", "2.5");
    EXPECT_EQ(c->sqlSentence().parameters, (std::vector<SqlParameter>{2.5}));
    VariableManager::sharedInstance().resetForTesting();
}

TEST(CollectionFilterTest, PrepareKeepsConditionsWhoseEntriesAreFilled)
{
    CollectionFilter filter;
    auto plain = condition("cat", FieldType::string, CollectionOperator::equals, "books", QStringLiteral("onlyBooks"));
    filter.conditions = {
        condition("name", FieldType::string, CollectionOperator::includes, "x{q}y", QStringLiteral("q")),
        condition("name", FieldType::string, CollectionOperator::includes, "{q", QStringLiteral("q")),
        condition("name", FieldType::string, CollectionOperator::includes, "}{q}", QStringLiteral("q")),
        condition("name", FieldType::string, CollectionOperator::includes, "{other}", QStringLiteral("q")),
        condition("name", FieldType::string, CollectionOperator::includes, "{q}", std::nullopt),
        condition("name", FieldType::string, CollectionOperator::includes, "{q}", QStringLiteral("missing")),
        plain,
    };
    // Seven conditions go in and three come out in their original order; a kept condition whose
    // required entry is q gets that entry's text abc as its whole value, whatever else its value
    // held.
    auto prepared = filter.prepare({{"q", "abc"}, {"onlyBooks", "1"}});
    ASSERT_TRUE(prepared);
    ASSERT_EQ(prepared->conditions.size(), 3u);
    EXPECT_EQ(prepared->conditions[0]->value, QStringLiteral("abc"));
    EXPECT_EQ(prepared->conditions[0]->fieldType, FieldType::string);
    EXPECT_EQ(prepared->conditions[0]->requiredElement, QStringLiteral("q"));
    EXPECT_EQ(prepared->conditions[1]->value, QStringLiteral("abc"));
    EXPECT_EQ(prepared->conditions[2], plain); // shared, not copied

    // With no entries every condition is dropped, including the plain one whose required entry is
    // now missing, yet prepare still returns a filter, and that filter matches everything.
    auto none = filter.prepare({});
    ASSERT_TRUE(none);
    EXPECT_EQ(none->sqlSentence().text, QStringLiteral(" (1 = 1) "));

    testsupport::LogCapture log;
    // Preparing a filter that has no conditions at all returns null and logs instead.
    EXPECT_EQ(CollectionFilter().prepare({{"q", "abc"}}), nullptr);
    EXPECT_TRUE(log.contains("Collection Filter without conditions."));
}
