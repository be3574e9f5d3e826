/*
 * Checks that a file name is joined to a folder only when it stays inside it: dot segments within
 * the name are resolved, and any name that could reach outside is refused by both functions.
 */
#include "Utils/ContainedPath.h"

#include <gtest/gtest.h>

using namespace player;

TEST(ContainedPathTest, NamesInsideTheFolderAreJoined)
{
    struct Case {
        const char* folder;
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"/data/", "a.png", "/data/a.png"},
        {"/data", "img/a.png", "/data/img/a.png"},
        {"/data/", "img/../a.png", "/data/a.png"},
        {"/data/", "./a.png", "/data/a.png"},
        {"/data/", "..a.png", "/data/..a.png"},
    };
    // "/data" and "/data/" join the same way, and "..a.png" is an ordinary name, not a parent
    // step.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(containedPath(QString::fromUtf8(c.folder), QString::fromUtf8(c.name)), QString::fromUtf8(c.expected));
    }
}

TEST(ContainedPathTest, NamesLeadingOutAreRefused)
{
    for (const char* name : {"", ".", "..", "../secret", "img/../../secret", "/etc/passwd", "\\etc\\passwd",
                             "..\\secret", "C:\\x", "a/../..", "./..",
                             "x\\y/../../secret", "a\\b/../../../etc"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(isContainedName(QString::fromUtf8(name)));
        EXPECT_FALSE(containedPath(QStringLiteral("/data/"), QString::fromUtf8(name)).has_value());
    }
}
