/*
 * Serializes element fixtures into the byte layout of element records, with one writer per kind
 * and each starting with the shared header. Columns, switches and search boxes hold their children
 * as ElementChild entries: a kind byte paired with a stored writer, which the child overloads
 * build from a fixture and a fixed kind code. Rows and the global-bodies block write their columns
 * directly, with no kind byte in front. Every writer appends to the AppFileWriter in call order,
 * so the order of calls here is the record layout.
 */
#include "support/ElementWriter.h"

namespace testsupport {

void writeElementHeader(AppFileWriter& w, const ElementHeaderFixture& h, bool contentAligned)
{
    w.string(h.name);
    writeAction(w, h.action);
    w.u8(h.parentHorizontal).u8(h.parentVertical);
    // Only the text, text-field, column, row, switch and search-box writers pass true and get the
    // two content-alignment bytes. The others go straight from the parent alignment to the width.
    if (contentAligned)
        w.u8(h.contentHorizontal).u8(h.contentVertical);
    w.i16(h.perWidth).i16(h.backgroundShading);
}

void writeTextElement(AppFileWriter& w, const TextElementFixture& f)
{
    writeElementHeader(w, f.header, true);
    w.i8(f.sourceType).string(f.ref).i32(f.refreshTime).i8(f.perX).i16(f.fontResource).string(f.fontSize);
    w.i8(f.fontShading).i8(f.fontBoldShading);
}

void writeCalculationElement(AppFileWriter& w, const CalculationElementFixture& f)
{
    // A calculation record is a whole text record, header included, followed by its operator byte
    // and field string.
    writeTextElement(w, f.text);
    w.i8(f.calcOperator).string(f.field);
}

void writeTextFieldElement(AppFileWriter& w, const TextFieldElementFixture& f)
{
    writeElementHeader(w, f.header, true);
    w.i8(f.sourceType).string(f.ref).i32(f.refreshTime).string(f.reference).i8(f.linesNumber);
    // Unlike a text record, this one writes the font resource as a single byte.
    w.i8(f.borderShading).i8(f.fontResource).i8(f.fontShading).i8(f.format).i8(f.okLabel).i8(f.cancelLabel);
}

void writeImageElement(AppFileWriter& w, const ImageElementFixture& f)
{
    writeElementHeader(w, f.header, false);
    w.u8(f.sourceType).string(f.ref).i32(f.refreshTime);
}

void writeVideoElement(AppFileWriter& w, const VideoElementFixture& f)
{
    writeElementHeader(w, f.header, false);
    w.i8(f.videoSrcType).string(f.videoRef).i32(f.refreshTime).i8(f.thumbSrcType).string(f.thumbRef);
    w.i8(f.playMode).i8(f.loops).i8(f.pausable);
}

void writeLineElement(AppFileWriter& w, const LineElementFixture& f)
{
    writeElementHeader(w, f.header, false);
    w.i16(f.fontResource).i8(f.style);
}

void writeHtmlElement(AppFileWriter& w, const HtmlElementFixture& f)
{
    writeElementHeader(w, f.header, false);
    w.i8(f.sourceType);
    // Source kind 2 stores a 16-bit resource index; any other kind stores the source as a string.
    if (f.sourceType == 2)
        w.i16(f.resource);
    else
        w.string(f.source);
    // Appends reservedBytes zero bytes after the payload, four with the default.
    w.bytes(QByteArray(f.reservedBytes, '\0'));
}

void writeCheckoutElement(AppFileWriter& w, const CheckoutElementFixture& f)
{
    writeElementHeader(w, f.header, false);
}

namespace {
void writeChildren(AppFileWriter& w, const std::vector<ElementChild>& children)
{
    // The count is one unsigned byte. A child with no writer, as kindOnly builds, adds only its
    // kind byte, so a reader meets a kind with no record after it.
    w.u8(int(children.size()));
    for (const auto& c : children) {
        w.u8(c.kind);
        if (c.write)
            c.write(w);
    }
}
} // namespace

void writeColumn(AppFileWriter& w, const ColumnFixture& f)
{
    writeElementHeader(w, f.header, true);
    writeChildren(w, f.children);
}

void writeRow(AppFileWriter& w, const RowFixture& f)
{
    writeElementHeader(w, f.header, true);
    // Columns inside a row follow the count directly, each a full column record with no kind byte
    // of its own.
    w.u8(int(f.columns.size()));
    for (const auto& column : f.columns)
        writeColumn(w, column);
}

void writeSwitchElement(AppFileWriter& w, const SwitchElementFixture& f)
{
    writeElementHeader(w, f.header, true);
    // States use the same count-then-children layout as a column's children.
    writeChildren(w, f.states);
    w.string(f.reference).string(f.field).i8(f.initialValue);
}

void writeSearchBox(AppFileWriter& w, const SearchBoxFixture& f)
{
    writeElementHeader(w, f.header, true);
    writeChildren(w, f.children);
    w.string(f.text);
    // The filter count is a signed byte, and each entry is one list of conditions handed to
    // writeCollectionFilter.
    w.i8(int(f.filters.size()));
    for (const auto& conditions : f.filters)
        writeCollectionFilter(w, conditions);
}

template <class F>
static ElementChild childOf(int kind, void (*writer)(AppFileWriter&, const F&), const F& f)
{
    // The lambda captures the fixture by value, so the child keeps its own copy and stays usable
    // after the caller's fixture is gone.
    return {kind, [writer, f](AppFileWriter& w) { writer(w, f); }};
}

ElementChild child(const TextElementFixture& f) { return childOf(2, writeTextElement, f); }
ElementChild child(const CalculationElementFixture& f) { return childOf(12, writeCalculationElement, f); }
ElementChild child(const TextFieldElementFixture& f) { return childOf(4, writeTextFieldElement, f); }
ElementChild child(const ImageElementFixture& f) { return childOf(1, writeImageElement, f); }
ElementChild child(const VideoElementFixture& f) { return childOf(21, writeVideoElement, f); }
ElementChild child(const LineElementFixture& f) { return childOf(7, writeLineElement, f); }
ElementChild child(const HtmlElementFixture& f) { return childOf(13, writeHtmlElement, f); }
ElementChild child(const CheckoutElementFixture& f) { return childOf(20, writeCheckoutElement, f); }
ElementChild child(const ColumnFixture& f) { return childOf(9, writeColumn, f); }
ElementChild child(const RowFixture& f) { return childOf(11, writeRow, f); }
ElementChild child(const SwitchElementFixture& f) { return childOf(16, writeSwitchElement, f); }
ElementChild kindOnly(int kind) { return {kind, nullptr}; }

void writeGlobalBodies(AppFileWriter& w, const std::vector<ColumnFixture>& bodies)
{
    // Unlike the one-byte child and column counts, this count is 16 bits wide.
    w.i16(int(bodies.size()));
    for (const auto& body : bodies)
        writeColumn(w, body);
}

} // namespace testsupport
