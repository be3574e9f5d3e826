/*
 * Checks how elements are decoded from the binary app format and how they are copied. Each test
 * writes an element record with the support writers, reads it back through Element::make with a
 * BinaryReader and compares the fields. The reader's offset is compared with the written size, so
 * a decoder that reads too little or too much fails. The shared ActionManager is read after a
 * decode, because decoding a header registers its action there.
 */
#include "Managers/ActionManager.h"
#include "Model/Element/ImageElement.h"
#include "Model/Element/TextElement.h"
#include "Utils/BinaryReader.h"
#include "support/ElementWriter.h"

#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

TEST(ElementTest, HeaderFieldsAndContentAlignmentOnlyForTexts)
{
    // The six numbers after the action are, in order, parent horizontal and vertical, content
    // horizontal and vertical, perWidth and shading. The checks below show 2 and 1 reading as
    // right and middle, and 1 and 2 reading as center and bottom.
    ElementHeaderFixture header{QStringLiteral("name"), {1, QStringLiteral("4")}, 2, 1, 1, 2, -100, 7};
    AppFileWriter textBytes;
    writeTextElement(textBytes, {.header = header});
    AppFileWriter imageBytes;
    writeImageElement(imageBytes, {.header = header});

    BinaryReader textReader(textBytes.data());
    auto text = Element::make<TextElement>(textReader);
    EXPECT_EQ(textReader.currentOffset(), textBytes.size());
    EXPECT_EQ(text->parentAlignment, (Alignment{HorizontalAlignment::right, VerticalAlignment::middle}));
    EXPECT_EQ(text->contentAlignment, (Alignment{HorizontalAlignment::center, VerticalAlignment::bottom}));
    EXPECT_EQ(text->perWidth, -100);
    EXPECT_EQ(text->backgroundShading, 7);
    ASSERT_TRUE(text->action);
    EXPECT_EQ(text->action->actionType, ActionType::section);
    EXPECT_EQ(text->action->parameter, QStringLiteral("4"));
    // A freshly decoded element is bound to no row, which reads as -1.
    EXPECT_EQ(text->associatedRowPosition(), -1);

    BinaryReader imageReader(imageBytes.data());
    auto image = Element::make<ImageElement>(imageReader);
    EXPECT_EQ(imageReader.currentOffset(), imageBytes.size());
    // The same header bytes give an image the default content alignment, so only text elements
    // keep it. The image record still carries it, as the offset check above shows.
    EXPECT_EQ(image->contentAlignment, Alignment{});
    EXPECT_EQ(image->parentAlignment, text->parentAlignment);
}

TEST(ElementTest, UnknownAlignmentsReadAsLeftTopAndEveryElementHasAnAction)
{
    AppFileWriter w;
    // The decoder knows neither 3 nor 255 on either axis, so each alignment falls back to the
    // default.
    writeTextElement(w, {.header = {.parentHorizontal = 3, .parentVertical = 255, .contentHorizontal = 255, .contentVertical = 3}});
    BinaryReader reader(w.data());
    auto text = Element::make<TextElement>(reader);
    EXPECT_EQ(text->parentAlignment, Alignment{});
    EXPECT_EQ(text->contentAlignment, Alignment{});
    ASSERT_TRUE(text->action);
    // A header written without an action still yields one, of type noOperation.
    EXPECT_EQ(text->action->actionType, ActionType::noOperation);
    // The header's action is registered with the action manager.
    auto actions = ActionManager::sharedInstance().actions();
    EXPECT_EQ(actions.back(), text->action);
}

TEST(ElementTest, CopyClonesTheActionSharesTheShadingAndUnbinds)
{
    AppFileWriter w;
    writeImageElement(w, {.header = {.action = {.kind = 3}, .parentHorizontal = 1, .parentVertical = 1, .perWidth = 50,
                                     .backgroundShading = 9},
                          .sourceType = 3,
                          .ref = QStringLiteral("photo"),
                          .refreshTime = 60});
    BinaryReader reader(w.data());
    auto source = Element::make<ImageElement>(reader);
    // Binds the source to a row so the copy can be seen to drop the binding.
    source->setAssociatedRowPosition(4);

    auto copy = std::dynamic_pointer_cast<ImageElement>(source->copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->associatedRowPosition(), -1);
    EXPECT_EQ(copy->backgroundShading, 9);
    EXPECT_EQ(copy->perWidth, 50);
    EXPECT_EQ(copy->parentAlignment, source->parentAlignment);
    ASSERT_TRUE(copy->action);
    // The copy owns a new action object of the same type rather than sharing the source's pointer.
    EXPECT_NE(copy->action, source->action);
    EXPECT_EQ(copy->action->actionType, ActionType::back);
    // A missing parameter becomes the empty text in the copy.
    EXPECT_EQ(copy->action->parameter, QString());
    EXPECT_EQ(copy->ref, QStringLiteral("photo"));
    // A written sourceType of 3 reads back as SourceType::db.
    EXPECT_EQ(copy->sourceType, SourceType::db);
    EXPECT_EQ(copy->refreshTime, 60);
}
