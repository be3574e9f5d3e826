/*
 * Tests how Element::make reads container trees from the binary layout that the test writer
 * produces: children in file order, rows whose children are columns, bad kinds that stop the whole
 * tree, row binding and deep copies, and a nesting limit. Each test writes bytes with the
 * AppFileWriter helpers, reads them back with a BinaryReader, and checks both the tree and where
 * the reader stopped.
 */
#include "Model/Element/ContainerElement.h"
#include "Model/Element/ImageElement.h"
#include "Model/Element/TextElement.h"
#include "Utils/BinaryReader.h"
#include "support/ElementWriter.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

// Reads one column from the writer's bytes. When ok and end are given, they receive the success
// flag and the reader's offset after the read, which tests compare with the byte count to show
// that every byte was read and none past the end.
std::shared_ptr<VerticalContainerElement> readColumn(const AppFileWriter& w, bool* ok = nullptr,
                                                     qint64* end = nullptr)
{
    BinaryReader reader(w.data());
    auto column = Element::make<VerticalContainerElement>(reader, ok);
    if (end)
        *end = reader.currentOffset();
    return column;
}

// A column holding a row of two columns, each with one text.
ColumnFixture nestedTree()
{
    // Source 3 reads as SourceType::db, which the nested-row test checks on the right-hand text.
    ColumnFixture left{{}, {child(TextElementFixture{.ref = QStringLiteral("left")})}};
    ColumnFixture right{{}, {child(TextElementFixture{.sourceType = 3, .ref = QStringLiteral("right")})}};
    // Six elements in all, in pre-order: column, row, left column, left text, right column, right
    // text.
    return ColumnFixture{{}, {child(RowFixture{{}, {left, right}})}};
}

} // namespace

// Two columns are written back to back, followed by a marker byte. Reading the marker last proves
// that each make() used exactly its own record, the second column having no children.
TEST(ContainerElementTest, ChildrenInFileOrderAndEmptyColumn)
{
    AppFileWriter w;
    writeColumn(w, {{}, {child(TextElementFixture{}), child(ImageElementFixture{})}});
    writeColumn(w, {});
    w.u8(0x5A);
    BinaryReader reader(w.data());
    auto column = Element::make<VerticalContainerElement>(reader);
    auto empty = Element::make<VerticalContainerElement>(reader);
    ASSERT_EQ(column->childs.size(), 2u);
    EXPECT_TRUE(std::dynamic_pointer_cast<TextElement>(column->childs[0]));
    EXPECT_TRUE(std::dynamic_pointer_cast<ImageElement>(column->childs[1]));
    EXPECT_FALSE(empty->hasChilds());
    EXPECT_EQ(reader.readUnsignedByte(), 0x5A);
}

// The row's children are written as columns without a kind byte before each one; ending at
// w.size() shows the reader reads them the same way.
TEST(ContainerElementTest, NestedRowReadsColumnsWithoutKindBytes)
{
    AppFileWriter w;
    writeColumn(w, nestedTree());
    bool ok = false;
    qint64 end = 0;
    auto column = readColumn(w, &ok, &end);
    EXPECT_TRUE(ok);
    EXPECT_EQ(end, w.size());
    ASSERT_EQ(column->childs.size(), 1u);
    auto row = std::dynamic_pointer_cast<HorizontalContainerElement>(column->childs[0]);
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->isContainer());
    ASSERT_EQ(row->childs.size(), 2u);
    auto right = std::dynamic_pointer_cast<VerticalContainerElement>(row->childs[1]);
    ASSERT_TRUE(right);
    auto text = std::dynamic_pointer_cast<TextElement>(right->childs.at(0));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->ref, QStringLiteral("right"));
    EXPECT_EQ(text->sourceType, SourceType::db);
}

// Kinds 0, 3, 5 and 15 are logged as named but not implemented, the others as not recognized.
// Either way the column fails, keeps only the text before the bad kind, and logs the line once.
TEST(ContainerElementTest, KindsWithoutAClassFailTheTree)
{
    struct Case {
        int kind;
        const char* line;
    };
    const Case cases[] = {
        {0, "Element type none not implemented yet."},   {3, "Element type hr not implemented yet."},
        {5, "Element type combobox not implemented yet."}, {15, "Element type bar not implemented yet."},
        {8, "Element type not recognized."},            {17, "Element type not recognized."},
        {19, "Element type not recognized."},           {200, "Element type not recognized."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        LogCapture log;
        AppFileWriter w;
        // A text, the bad kind, then a text that must not be read.
        writeColumn(w, {{}, {child(TextElementFixture{}), kindOnly(c.kind), child(TextElementFixture{})}});
        bool ok = true;
        auto column = readColumn(w, &ok);
        EXPECT_FALSE(ok);
        EXPECT_EQ(column->childs.size(), 1u);
        EXPECT_EQ(log.count(QString::fromLatin1(c.line)), 1);
    }
}

// The bad kind sits two levels down, in a column inside a row. The failure reaches the root's ok,
// the row is still kept as the only child, and the text after it is not read.
TEST(ContainerElementTest, FailureInANestedChildReachesTheRoot)
{
    ColumnFixture inner{{}, {kindOnly(3)}};
    AppFileWriter w;
    writeColumn(w, {{}, {child(RowFixture{{}, {inner}}), child(TextElementFixture{})}});
    bool ok = true;
    auto column = readColumn(w, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(column->childs.size(), 1u);
}

// Binding the root to row 3 must reach all six elements. copy() must then give new objects of the
// same dynamic types with no binding (-1), while the originals stay bound.
TEST(ContainerElementTest, RowBindingReachesEveryElementAndCopiesAreUnbound)
{
    AppFileWriter w;
    writeColumn(w, nestedTree());
    auto column = readColumn(w);
    column->setAssociatedRowPosition(3);

    std::vector<std::shared_ptr<Element>> all;
    // A pre-order walk that appends to whatever all holds at the time; the swaps point it at an
    // empty list for the copy, then give the originals back to all.
    std::function<void(const std::shared_ptr<Element>&)> collect = [&](const std::shared_ptr<Element>& e) {
        all.push_back(e);
        if (auto c = std::dynamic_pointer_cast<ContainerElement>(e))
            for (const auto& child : c->childs)
                collect(child);
    };
    collect(column);
    ASSERT_EQ(all.size(), 6u);
    for (const auto& e : all)
        EXPECT_EQ(e->associatedRowPosition(), 3);

    auto copy = std::dynamic_pointer_cast<VerticalContainerElement>(column->copy());
    ASSERT_TRUE(copy);
    std::vector<std::shared_ptr<Element>> copied;
    std::swap(all, copied);
    collect(copy);
    std::swap(all, copied);
    ASSERT_EQ(copied.size(), 6u);
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_NE(copied[i], all[i]);
        EXPECT_EQ(typeid(*copied[i]), typeid(*all[i]));
        EXPECT_EQ(copied[i]->associatedRowPosition(), -1);
        EXPECT_EQ(all[i]->associatedRowPosition(), 3);
    }
    // Index 5 is the right column's text in pre-order, so this checks that the copy kept its ref.
    auto text = std::dynamic_pointer_cast<TextElement>(copied[5]);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->ref, QStringLiteral("right"));
}

TEST(ContainerElementTest, TreesNestedBeyondAnyLayoutFailInsteadOfExhaustingTheStack)
{
    // Column after column, each the only child of the one before.
    auto nested = [](int depth) {
        AppFileWriter empty;
        writeColumn(empty, {});
        // Dropping the last byte leaves the column header without its zero child count, ready to
        // be followed by a count of one.
        const QByteArray header = empty.data().chopped(1); // all but the child count
        AppFileWriter w;
        for (int i = 0; i < depth; ++i)
            w.bytes(header).u8(1).u8(9); // one child, a column
        w.bytes(empty.data());
        return w;
    };
    bool ok = false;
    // 40 levels read fine; 200000 must stop with a single log line instead of recursing until the
    // stack runs out.
    readColumn(nested(40), &ok);
    EXPECT_TRUE(ok);

    LogCapture log;
    readColumn(nested(200000), &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(log.count(QStringLiteral("Element tree nested too deeply.")), 1);
}
