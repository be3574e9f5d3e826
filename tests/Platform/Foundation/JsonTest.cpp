/*
 * Tests the Json helpers: typed reads from a parsed object give a value only when the stored value
 * has the asked-for type, and give absent otherwise. Parsing rejects malformed input and can
 * report an error text, and parseObject also refuses a top-level array. The writers emit compact
 * or indented UTF-8 that parses back to the same object.
 */
#include "Platform/Foundation/Json.h"

#include <gtest/gtest.h>

using platform::Json;

TEST(JsonTest, TypedReadsYieldAbsentForAnotherType)
{
    auto object = Json::parseObject(R"({"s":"text","b":true,"n":2.5,"i":3,"big":1e300,"o":{"k":1},"a":[1],"z":null,"one":1})");
    ASSERT_TRUE(object.has_value());
    EXPECT_EQ(Json::string(*object, "s"), QStringLiteral("text"));
    EXPECT_EQ(Json::boolean(*object, "b"), true);
    EXPECT_EQ(Json::number(*object, "n"), 2.5);
    EXPECT_EQ(Json::integer(*object, "i"), 3);
    // A whole number also reads as a double, but integer refuses 2.5 below, so integer accepts
    // only whole values.
    EXPECT_EQ(Json::number(*object, "i"), 3.0);
    EXPECT_EQ(Json::object(*object, "o")->value("k").toInt(), 1);
    EXPECT_EQ(Json::array(*object, "a")->size(), 1);

    EXPECT_FALSE(Json::string(*object, "n").has_value());
    EXPECT_FALSE(Json::boolean(*object, "one").has_value());
    EXPECT_FALSE(Json::number(*object, "s").has_value());
    EXPECT_FALSE(Json::integer(*object, "n").has_value());
    // 1e300 is whole but lies far outside any integer range, so integer reports absent instead of
    // overflowing.
    EXPECT_FALSE(Json::integer(*object, "big").has_value());
    EXPECT_FALSE(Json::object(*object, "a").has_value());
    EXPECT_FALSE(Json::array(*object, "o").has_value());
    // A null value is not read as a string, which gives the same result as a missing key.
    EXPECT_FALSE(Json::string(*object, "z").has_value());
    EXPECT_FALSE(Json::string(*object, "missing").has_value());
}

TEST(JsonTest, InvalidDocumentsAreReported)
{
    QString error;
    EXPECT_FALSE(Json::parse("{\"a\":", &error).has_value());
    EXPECT_FALSE(error.isEmpty());
    for (const char* bad : {"", "<html>404</html>", "{'a':1}", "[1,]"})
        EXPECT_FALSE(Json::parse(bad).has_value()) << bad;
    EXPECT_TRUE(Json::parse("[1,2]").has_value());
    // parse accepts any top-level value, but parseObject refuses anything that is not an object.
    EXPECT_FALSE(Json::parseObject("[1,2]").has_value());
}

TEST(JsonTest, WritesCompactAndPrettyUtf8)
{
    QJsonObject object{{"name", QStringLiteral("España")}, {"n", 1}};
    // QJsonObject sorts its keys, so n comes before name, and the accented letter is written as
    // raw UTF-8 with no escaping.
    EXPECT_EQ(Json::compact(object), QStringLiteral(R"({"n":1,"name":"España"})").toUtf8());
    QByteArray pretty = Json::pretty(object);
    EXPECT_TRUE(pretty.contains('\n'));
    EXPECT_EQ(Json::parseObject(pretty), object);
    EXPECT_EQ(Json::compact(QJsonArray{1, "a"}), "[1,\"a\"]");
}
