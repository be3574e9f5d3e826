/*
 * Decodes each kind of element from bytes that the test writer produces, and checks its fields,
 * how enum bytes with no matching case are read, what copy() keeps or resets, and that the reader
 * stops at the end of the record. Most tests go through decodeWhole, which also fails the test on
 * a wrong success flag, a read that stops early, or an overrun. A few tests place records in a
 * column to show that the next sibling still decodes.
 */
#include "Model/Element/CalculationElement.h"
#include "Model/Element/ContainerElement.h"
#include "Model/Element/HtmlElement.h"
#include "Model/Element/ImageElement.h"
#include "Model/Element/LineElement.h"
#include "Model/Element/PayPalCheckoutElement.h"
#include "Model/Element/SearchBoxContainerElement.h"
#include "Model/Element/SwitchElement.h"
#include "Model/Element/TextFieldElement.h"
#include "Model/Element/VideoElement.h"
#include "Utils/BinaryReader.h"
#include "support/ElementWriter.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

// Decodes a T from the bytes and checks that it ends exactly at their end.
template <class T>
std::shared_ptr<T> decodeWhole(const AppFileWriter& w, bool expectOk = true)
{
    BinaryReader reader(w.data());
    // ok starts as the opposite of the expected value, so a make() that never sets ok fails the
    // check.
    bool ok = !expectOk;
    auto element = Element::make<T>(reader, &ok);
    EXPECT_EQ(ok, expectOk);
    // The offset matching the byte count, together with no overrun, shows the record was read to
    // its exact end.
    EXPECT_EQ(reader.currentOffset(), w.size());
    EXPECT_FALSE(reader.overran());
    return element;
}

// Writes the fixture with the given writer and decodes the result; F is deduced from both
// arguments, so the fixture type must match the writer.
template <class T, class F>
std::shared_ptr<T> decodeWhole(void (*writer)(AppFileWriter&, const F&), const F& fixture)
{
    AppFileWriter w;
    writer(w, fixture);
    return decodeWhole<T>(w);
}

} // namespace

// Fixture fields in order: source 3, ref, refreshTime 30, perX 5, fontResource -1, font size
// "big", shading 4 and bold shading -2. Each is read back unchanged, and source 3 reads as db.
TEST(ElementRecordsTest, Text)
{
    auto text = decodeWhole<TextElement>(writeTextElement, TextElementFixture{{}, 3, QStringLiteral("price"), 30, 5,
                                                                              -1, QStringLiteral("big"), 4, -2});
    EXPECT_EQ(text->sourceType, SourceType::db);
    EXPECT_EQ(text->ref, QStringLiteral("price"));
    EXPECT_EQ(text->refreshTime, 30);
    EXPECT_EQ(text->perX, 5);
    EXPECT_EQ(text->fontResource, -1);
    EXPECT_EQ(text->fontSize, QStringLiteral("big"));
    EXPECT_EQ(text->fontShading, 4);
    EXPECT_EQ(text->fontBoldShading, -2);

    // Source bytes without a case, negative ones included, read as res.
    for (int source : {7, 100, -1})
        EXPECT_EQ(decodeWhole<TextElement>(writeTextElement, TextElementFixture{.sourceType = source})->sourceType,
                  SourceType::res);

    // The copy keeps ref, font size and shading, but refreshTime comes back as 0.
    auto copy = std::dynamic_pointer_cast<TextElement>(text->copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->ref, text->ref);
    EXPECT_EQ(copy->fontSize, text->fontSize);
    EXPECT_EQ(copy->fontBoldShading, -2);
    EXPECT_EQ(copy->refreshTime, 0);
}

// A calculation record is a whole text record followed by its operator and field, so ref and
// fontResource 300 come from the leading text part. Operator 0 reads as distanceTo, while 1, 2 and
// -1 all read as sum.
TEST(ElementRecordsTest, CalculationFollowsTheWholeTextRecord)
{
    auto calc = decodeWhole<CalculationElement>(
        writeCalculationElement, CalculationElementFixture{.text = {.ref = QStringLiteral("t"), .fontResource = 300},
                                                           .calcOperator = 0,
                                                           .field = QStringLiteral("amount")});
    EXPECT_EQ(calc->ref, QStringLiteral("t"));
    EXPECT_EQ(calc->fontResource, 300);
    EXPECT_EQ(calc->calcOperator, CalculationElement::Operator::distanceTo);
    EXPECT_EQ(calc->field, QStringLiteral("amount"));
    for (int op : {1, 2, -1})
        EXPECT_EQ(decodeWhole<CalculationElement>(writeCalculationElement, CalculationElementFixture{.calcOperator = op})
                      ->calcOperator,
                  CalculationElement::Operator::sum);

    auto copy = std::dynamic_pointer_cast<CalculationElement>(calc->copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->calcOperator, CalculationElement::Operator::distanceTo);
    EXPECT_EQ(copy->field, QStringLiteral("amount"));
    EXPECT_EQ(copy->fontResource, 300);
}

// Source 4 reads as variable and format 1 as numeric; an unknown format of 5 becomes normal.
TEST(ElementRecordsTest, TextField)
{
    TextFieldElementFixture f{{}, 4, QStringLiteral("r"), 9, QStringLiteral("var.name"), 2, 3, -1, 6, 1, 7, 8};
    auto field = decodeWhole<TextFieldElement>(writeTextFieldElement, f);
    EXPECT_EQ(field->sourceType, SourceType::variable);
    EXPECT_EQ(field->ref, QStringLiteral("r"));
    EXPECT_EQ(field->refreshTime, 9);
    EXPECT_EQ(field->reference, QStringLiteral("var.name"));
    EXPECT_EQ(field->linesNumber, 2);
    EXPECT_EQ(field->borderShading, 3);
    EXPECT_EQ(field->fontResource, -1); // one byte, 0xFF
    EXPECT_EQ(field->fontShading, 6);
    EXPECT_EQ(field->format, TextFieldElementFormat::numeric);
    EXPECT_EQ(field->okLabel, 7);
    EXPECT_EQ(field->cancelLabel, 8);

    f.format = 5;
    EXPECT_EQ(decodeWhole<TextFieldElement>(writeTextFieldElement, f)->format, TextFieldElementFormat::normal);

    // As with a text copy, refreshTime comes back as 0, and linesNumber does too, while reference,
    // format and the labels are kept.
    auto copy = std::dynamic_pointer_cast<TextFieldElement>(field->copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->reference, field->reference);
    EXPECT_EQ(copy->format, TextFieldElementFormat::numeric);
    EXPECT_EQ(copy->cancelLabel, 8);
    EXPECT_EQ(copy->refreshTime, 0);
    EXPECT_EQ(copy->linesNumber, 0);
}

// The source byte is read unsigned here, so 255 is just an unknown value that becomes res;
// refreshTime keeps its negative -3.
TEST(ElementRecordsTest, ImageSourceIsUnsigned)
{
    auto image = decodeWhole<ImageElement>(writeImageElement, ImageElementFixture{{}, 4, QStringLiteral("v"), -3});
    EXPECT_EQ(image->sourceType, SourceType::variable);
    EXPECT_EQ(image->refreshTime, -3);
    for (int source : {7, 255})
        EXPECT_EQ(decodeWhole<ImageElement>(writeImageElement, ImageElementFixture{.sourceType = source})->sourceType,
                  SourceType::res);
}

// Fixture fields in order: video source 3, ref, refreshTime 12, thumbnail source 0, thumbnail ref,
// play mode 0, loops 3, pausable 1. Three loops make loop() true.
TEST(ElementRecordsTest, Video)
{
    VideoElementFixture f{{}, 3, QStringLiteral("clip"), 12, 0, QStringLiteral("thumb"), 0, 3, 1};
    auto video = decodeWhole<VideoElement>(writeVideoElement, f);
    EXPECT_EQ(video->videoSrcType, SourceType::db);
    EXPECT_EQ(video->videoRef, QStringLiteral("clip"));
    EXPECT_EQ(video->refreshTime, 12);
    EXPECT_EQ(video->thumbSrcType, SourceType::res);
    EXPECT_EQ(video->thumbRef, QStringLiteral("thumb"));
    EXPECT_EQ(video->playMode, VideoPlayMode::onload);
    EXPECT_EQ(video->loops, 3);
    EXPECT_TRUE(video->loop());
    EXPECT_TRUE(video->pausable);

    // Video source -1 and thumbnail source 9 both become res, and play mode 7 becomes ontouch. A
    // loop count of 0 is read as 1, so loop() is false, and a pausable byte of 2 reads as false.
    auto odd = decodeWhole<VideoElement>(writeVideoElement, VideoElementFixture{{}, -1, {}, 0, 9, {}, 7, 0, 2});
    EXPECT_EQ(odd->videoSrcType, SourceType::res);
    EXPECT_EQ(odd->thumbSrcType, SourceType::res);
    EXPECT_EQ(odd->playMode, VideoPlayMode::ontouch);
    EXPECT_EQ(odd->loops, 1);
    EXPECT_FALSE(odd->loop());
    EXPECT_FALSE(odd->pausable);

    // Unlike text and text field copies, a video copy keeps its refreshTime.
    auto copy = std::dynamic_pointer_cast<VideoElement>(video->copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->thumbRef, video->thumbRef);
    EXPECT_EQ(copy->playMode, VideoPlayMode::onload);
    EXPECT_EQ(copy->refreshTime, 12);
}

// Style 3 reads as dotted and an unknown 9 as none; fontResource 2 is kept.
TEST(ElementRecordsTest, Line)
{
    auto line = decodeWhole<LineElement>(writeLineElement, LineElementFixture{{}, 2, 3});
    EXPECT_EQ(line->fontResource, 2);
    EXPECT_EQ(line->style, LineStyle::dotted);
    EXPECT_EQ(decodeWhole<LineElement>(writeLineElement, LineElementFixture{{}, -1, 9})->style, LineStyle::none);
    auto copy = std::dynamic_pointer_cast<LineElement>(line->copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->style, LineStyle::dotted);
}

// Source kind 1 keeps the inline text. Kinds 2 and 5 read as resource and url and keep no source
// string. Kinds 0 and 9 become text and keep what was written.
TEST(ElementRecordsTest, HtmlSourceKinds)
{
    struct Case {
        HtmlElementFixture fixture;
        HTMLSourceType type;
        std::optional<QString> source;
    };
    const Case cases[] = {
        {{{}, 1, QStringLiteral("<b>hi</b>")}, HTMLSourceType::text, QStringLiteral("<b>hi</b>")},
        {{{}, 2, std::nullopt, 513}, HTMLSourceType::resource, std::nullopt},
        {{{}, 5, QStringLiteral("http://x")}, HTMLSourceType::url, std::nullopt},
        {{{}, 0, QStringLiteral("zero")}, HTMLSourceType::text, QStringLiteral("zero")},
        {{{}, 9, QStringLiteral("nine")}, HTMLSourceType::text, QStringLiteral("nine")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture.sourceType);
        auto html = decodeWhole<HtmlElement>(writeHtmlElement, c.fixture);
        EXPECT_EQ(html->sourceType, c.type);
        EXPECT_EQ(html->source, c.source);
    }
}

// With the fixture's last field set to 3, skipping bytes inside the record fails and is logged
// once. The element is still added, the column fails, and the reader ends three bytes before the
// end of the data.
TEST(ElementRecordsTest, HtmlCutShortFailsItsColumn)
{
    LogCapture log;
    AppFileWriter w;
    writeColumn(w, {{}, {child(HtmlElementFixture{{}, 1, QStringLiteral("x"), 0, 3})}});
    BinaryReader reader(w.data());
    bool ok = true;
    auto column = Element::make<VerticalContainerElement>(reader, &ok);
    EXPECT_FALSE(ok);
    ASSERT_EQ(column->childs.size(), 1u);
    EXPECT_TRUE(std::dynamic_pointer_cast<HtmlElement>(column->childs[0]));
    EXPECT_EQ(log.count(QStringLiteral("Could't skip bytes.")), 1);
    EXPECT_EQ(reader.currentOffset(), w.size() - 3);
}

// The checkout record is only its header, with action 17, which reads as ActionType::item. The
// line written after it decodes as the second child, and the column ends exactly at the end of the
// bytes.
TEST(ElementRecordsTest, CheckoutIsTheHeaderAlone)
{
    AppFileWriter w;
    writeColumn(w, {{}, {child(CheckoutElementFixture{{{}, {17, QStringLiteral("x")}}}), child(LineElementFixture{})}});
    auto column = decodeWhole<VerticalContainerElement>(w);
    ASSERT_EQ(column->childs.size(), 2u);
    auto checkout = std::dynamic_pointer_cast<PayPalCheckoutElement>(column->childs[0]);
    ASSERT_TRUE(checkout);
    EXPECT_EQ(checkout->action->actionType, ActionType::item);
    EXPECT_TRUE(std::dynamic_pointer_cast<LineElement>(column->childs[1]));
    auto copy = checkout->copy();
    EXPECT_TRUE(std::dynamic_pointer_cast<PayPalCheckoutElement>(copy));
    // The copy gets its own action object instead of sharing the original's.
    EXPECT_NE(copy->action, checkout->action);
}

// Reference "mode" comes before field "status" in the record, and initial value 1 also sets
// currentValue. The switch holds children, yet isContainer() is false.
TEST(ElementRecordsTest, SwitchReadsReferenceBeforeFieldAndCopiesKeepItsValues)
{
    SwitchElementFixture f{{}, {child(TextElementFixture{}), child(ImageElementFixture{})},
                           QStringLiteral("mode"), QStringLiteral("status"), 1};
    auto switcher = decodeWhole<SwitchElement>(writeSwitchElement, f);
    EXPECT_EQ(switcher->reference, QStringLiteral("mode"));
    EXPECT_EQ(switcher->field, QStringLiteral("status"));
    EXPECT_EQ(switcher->initialValue, 1);
    EXPECT_EQ(switcher->currentValue, 1);
    EXPECT_EQ(switcher->childs.size(), 2u);
    EXPECT_FALSE(switcher->isContainer());

    // currentValue is changed first to show that copy() takes the live value rather than the
    // initial one, while the children become new objects.
    switcher->currentValue = 0;
    auto copy = std::dynamic_pointer_cast<SwitchElement>(switcher->copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->initialValue, 1);
    EXPECT_EQ(copy->currentValue, 0);
    EXPECT_EQ(copy->reference, QStringLiteral("mode"));
    ASSERT_EQ(copy->childs.size(), 2u);
    EXPECT_NE(copy->childs[0], switcher->childs[0]);
}

// The text after the switch decodes as its sibling, so the switch uses exactly its own bytes.
TEST(ElementRecordsTest, SwitchInsideAColumn)
{
    AppFileWriter w;
    writeColumn(w, {{}, {child(SwitchElementFixture{.states = {child(TextElementFixture{})}, .reference = QStringLiteral("s")}),
                          child(TextElementFixture{})}});
    auto column = decodeWhole<VerticalContainerElement>(w);
    ASSERT_EQ(column->childs.size(), 2u);
    EXPECT_TRUE(std::dynamic_pointer_cast<SwitchElement>(column->childs[0]));
}

// The first filter's single condition names "q" as its required element. In the second filter, the
// condition with operator 9 is dropped and the one with operator 1 is kept.
TEST(ElementRecordsTest, SearchBoxReadsItsFiltersAndCopiesShareThem)
{
    SearchBoxFixture f{.children = {child(TextFieldElementFixture{.reference = QStringLiteral("q")})},
                       .text = QStringLiteral("unused"),
                       .filters = {{{QStringLiteral("name"), 0, QStringLiteral("{q}"), QStringLiteral("q")}},
                                   {{QStringLiteral("a"), 1, QStringLiteral("1")}, {QStringLiteral("b"), 9, QStringLiteral("2")}}}};
    auto box = decodeWhole<SearchBoxContainerElement>(writeSearchBox, f);
    ASSERT_EQ(box->childs.size(), 1u);
    EXPECT_TRUE(std::dynamic_pointer_cast<TextFieldElement>(box->childs[0]));
    ASSERT_EQ(box->filters.size(), 2u);
    ASSERT_EQ(box->filters[0]->conditions.size(), 1u);
    EXPECT_EQ(box->filters[0]->conditions[0]->requiredElement, QStringLiteral("q"));
    // The condition with an unknown operator is dropped.
    EXPECT_EQ(box->filters[1]->conditions.size(), 1u);

    // The copy shares the filter objects themselves but gets new child elements.
    auto copy = std::dynamic_pointer_cast<SearchBoxContainerElement>(box->copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->filters, box->filters);
    EXPECT_NE(copy->childs[0], box->childs[0]);

    // A negative filter count reads no filter.
    AppFileWriter negative;
    // After the header come a zero byte, an absent string and a filter count of -2; decodeWhole
    // also checks that nothing beyond them is read.
    writeElementHeader(negative, {}, true);
    negative.u8(0).string(std::nullopt).i8(-2);
    EXPECT_TRUE(decodeWhole<SearchBoxContainerElement>(negative)->filters.empty());
}
