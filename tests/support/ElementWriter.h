/*
 * Declares fixtures that describe element records field by field, and the writers that turn them
 * into bytes in declaration order. Fields carry defaults, so a test sets only the ones it checks.
 * Kinds that can sit in a column are wrapped by a child overload into an ElementChild, which
 * container fixtures list in order. Rows take their columns directly.
 */
#pragma once

#include "support/ActionWriter.h"
#include "support/AppFileWriter.h"
#include "support/CollectionWriter.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace testsupport {

// The header every element record starts with. The content alignment is
// written only for the kinds that have one.
struct ElementHeaderFixture {
    std::optional<QString> name = {};
    ActionFixture action = {};
    // Both parent alignments are written as unsigned bytes, before any content alignment.
    int parentHorizontal = 0;
    int parentVertical = 0;
    // The two content alignments are written only when the record's writer passes contentAligned
    // as true.
    int contentHorizontal = 0;
    int contentVertical = 0;
    // The width and the background shading are the header's two 16-bit fields, and they are
    // written last.
    int perWidth = 100;
    int backgroundShading = 0;
};
void writeElementHeader(AppFileWriter& w, const ElementHeaderFixture& header, bool contentAligned);

struct TextElementFixture {
    ElementHeaderFixture header = {};
    // The source type is written as a signed byte, then ref and a 32-bit refresh time.
    int sourceType = 0;
    std::optional<QString> ref = {};
    int32_t refreshTime = 0;
    int perX = 0;
    // This field is written as 16 bits in a text record, so the default -1 stays intact.
    int fontResource = -1;
    std::optional<QString> fontSize = {};
    int fontShading = 0;
    int fontBoldShading = 0;
};
void writeTextElement(AppFileWriter& w, const TextElementFixture& text);

struct CalculationElementFixture {
    TextElementFixture text = {};
    // The operator is written as one byte, after the whole text record.
    int calcOperator = 1;
    std::optional<QString> field = {};
};
void writeCalculationElement(AppFileWriter& w, const CalculationElementFixture& calculation);

struct TextFieldElementFixture {
    ElementHeaderFixture header = {};
    int sourceType = 0;
    std::optional<QString> ref = {};
    int32_t refreshTime = 0;
    std::optional<QString> reference = {};
    // The line count through the cancel label each go out as one signed byte, in field order.
    int linesNumber = 1;
    int borderShading = 0;
    // This is a single byte here, where a text record writes 16 bits.
    int fontResource = -1;
    int fontShading = 0;
    int format = 0;
    int okLabel = 0;
    int cancelLabel = 0;
};
void writeTextFieldElement(AppFileWriter& w, const TextFieldElementFixture& field);

struct ImageElementFixture {
    ElementHeaderFixture header = {};
    int sourceType = 0; // unsigned byte
    std::optional<QString> ref = {};
    int32_t refreshTime = 0;
};
void writeImageElement(AppFileWriter& w, const ImageElementFixture& image);

struct VideoElementFixture {
    ElementHeaderFixture header = {};
    int videoSrcType = 0;
    std::optional<QString> videoRef = {};
    int32_t refreshTime = 0;
    int thumbSrcType = 0;
    std::optional<QString> thumbRef = {};
    // Play mode, loops and pausable close the record as three signed bytes, in that order.
    int playMode = 2;
    int loops = 1;
    int pausable = 0;
};
void writeVideoElement(AppFileWriter& w, const VideoElementFixture& video);

struct LineElementFixture {
    ElementHeaderFixture header = {};
    // The font resource is written as 16 bits and the style as one byte.
    int fontResource = -1;
    int style = 1;
};
void writeLineElement(AppFileWriter& w, const LineElementFixture& line);

struct HtmlElementFixture {
    ElementHeaderFixture header = {};
    // With the default 1, a fresh fixture writes its source string.
    int sourceType = 1;
    std::optional<QString> source = {}; // a string for every kind but 2
    int resource = 0;              // kind 2
    int reservedBytes = 4;         // fewer shows a record cut short
};
void writeHtmlElement(AppFileWriter& w, const HtmlElementFixture& html);

struct CheckoutElementFixture {
    // A checkout record is the header alone, without content alignment.
    ElementHeaderFixture header = {};
};
void writeCheckoutElement(AppFileWriter& w, const CheckoutElementFixture& checkout);

// A child of a column: its kind byte and a writer of its record.
struct ElementChild {
    int kind;
    // When this is left empty, only the kind byte is written.
    std::function<void(AppFileWriter&)> write = {};
};

struct ColumnFixture {
    ElementHeaderFixture header = {};
    // The children are written as a one-byte count, then each child's kind byte and record.
    std::vector<ElementChild> children = {};
};
void writeColumn(AppFileWriter& w, const ColumnFixture& column);

struct RowFixture {
    ElementHeaderFixture header = {};
    // Each column is written as a full column record with no kind byte.
    std::vector<ColumnFixture> columns = {};
};
void writeRow(AppFileWriter& w, const RowFixture& row);

struct SwitchElementFixture {
    ElementHeaderFixture header = {};
    // The states are laid out like a column's children: a byte count, then a kind and a record for
    // each.
    std::vector<ElementChild> states = {};
    std::optional<QString> reference = {};
    std::optional<QString> field = {};
    // The initial value is written as a signed byte, after reference and field.
    int initialValue = 0;
};
void writeSwitchElement(AppFileWriter& w, const SwitchElementFixture& switcher);

// A data view's search box: a column, an unused text, then its filter records.
struct SearchBoxFixture {
    ElementHeaderFixture header = {};
    std::vector<ElementChild> children = {};
    std::optional<QString> text = {};
    // Each inner list becomes one filter record, preceded by a signed-byte count.
    std::vector<std::vector<FilterConditionRecord>> filters = {};
};
void writeSearchBox(AppFileWriter& w, const SearchBoxFixture& searchBox);

// Each overload pairs its fixture's writer with a fixed kind code, for example 2 for text and 9
// for a column, and keeps a copy of the fixture.
ElementChild child(const TextElementFixture& f);
ElementChild child(const CalculationElementFixture& f);
ElementChild child(const TextFieldElementFixture& f);
ElementChild child(const ImageElementFixture& f);
ElementChild child(const VideoElementFixture& f);
ElementChild child(const LineElementFixture& f);
ElementChild child(const HtmlElementFixture& f);
ElementChild child(const CheckoutElementFixture& f);
ElementChild child(const ColumnFixture& f);
ElementChild child(const RowFixture& f);
ElementChild child(const SwitchElementFixture& f);
// A bare kind byte with no record after it.
ElementChild kindOnly(int kind);

// The global-bodies block: a signed 16-bit count and the columns.
void writeGlobalBodies(AppFileWriter& w, const std::vector<ColumnFixture>& bodies);

} // namespace testsupport
