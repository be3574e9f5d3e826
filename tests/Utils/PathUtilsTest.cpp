/*
 * Table-driven checks of two path helpers. Joining a base and a component leaves one separator
 * between them and collapses every run of slashes. Removing an extension touches only the last
 * component, and the cases show how leading-dot names and trailing slashes are handled.
 */
#include "Utils/PathUtils.h"

#include <gtest/gtest.h>

using player::appendingPathComponent;
using player::deletingPathExtension;

TEST(PathUtilsTest, AppendingPathComponentLeavesExactlyOneSeparator)
{
    const struct {
        const char* base;
        const char* component;
        const char* expected;
    } cases[] = {
        {"", "a.db", "a.db"},
        {"/x/", "a.db", "/x/a.db"},
        {"/x", "/a.db", "/x/a.db"},
        {"/x", "a.db", "/x/a.db"},
        {"/x//", "//a.db", "/x/a.db"},
        {"/b/PlovantaData/", "/t0.fs", "/b/PlovantaData/t0.fs"},
        {"/x", "site/", "/x/site"},
        {"/x", "", "/x"},
        {"/", "", "/"},
        {"/", "a", "/a"},
        {"a//b", "c", "a/b/c"},
        // A file-path operation: the scheme's "//" collapses too.
        {"http://host", "file", "http:/host/file"},
    };
    // Each case prints its inputs on failure, so a broken row names itself.
    for (const auto& c : cases)
        EXPECT_EQ(appendingPathComponent(c.base, c.component), QString(c.expected))
            << c.base << " + " << c.component;
}

TEST(PathUtilsTest, DeletingPathExtensionRemovesOnlyTheLastComponentsExtension)
{
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"site.zip", "site"},
        {"/x/site.tar.gz", "/x/site.tar"},
        {".profile", ".profile"},
        {"/x/.profile", "/x/.profile"},
        {"site", "site"},
        {"site/", "site"},
        {"/x/site.zip/", "/x/site"},
        {"/x.d/site", "/x.d/site"},
        {"a.", "a"},
        {"..", ".."},
        {"/", "/"},
        {"", ""},
    };
    // A dot that starts the name, as in ".profile" or "..", is not an extension; a bare trailing
    // dot is.
    for (const auto& c : cases)
        EXPECT_EQ(deletingPathExtension(c.path), QString(c.expected)) << c.path;
}
