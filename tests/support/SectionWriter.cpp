/*
 * Writes the common section record, its header, the info, web and video bodies, and the bars,
 * style and section-table blocks. Each kind writer begins with the common record; record() pairs a
 * copy of the fixture with its kind code, which writeSectionTable writes before calling it.
 */
#include "support/SectionWriter.h"

namespace testsupport {

void writeSectionHeader(AppFileWriter& w, const HeaderFixture& f)
{
    w.i16(f.imageResource).i8(f.titleType);
    // Zero or below ends the header after two fields; a type other than 1 or 2 writes no title but
    // still the four trailing bytes.
    if (f.titleType <= 0)
        return;
    if (f.titleType == 1)
        w.i16(f.titleResource);
    else if (f.titleType == 2)
        w.string(f.title);
    w.i8(f.fontSize).i8(f.xAxis).i8(f.titleColor).i8(f.alignment);
}

void writeSection(AppFileWriter& w, const SectionFixture& f)
{
    w.u8(f.anchor).u8(f.orientation);
    writeSectionActions(w, f.sideButtons);
    // The milliseconds go out as two bytes, high first, then the action: 1500 gives 5 and 220;
    // without a timer a single 255 stands instead.
    if (f.timerMilliseconds) {
        w.u8((*f.timerMilliseconds >> 8) & 0xFF).u8(*f.timerMilliseconds & 0xFF);
        writeAction(w, f.timerAction);
    } else {
        w.u8(255);
    }
    w.u8(f.background);
    // A set styleCount replaces this byte while every byte of styleEntries is still written.
    w.u8(f.styleCount.value_or(int(f.styleEntries.size())));
    w.bytes(f.styleEntries);
    w.u8(f.header ? 1 : 0);
    if (f.header)
        writeSectionHeader(w, *f.header);
    // Bar and floating-image counts always follow their lists, one signed byte each.
    w.i8(int(f.bars.size()));
    for (const auto& bar : f.bars)
        w.string(bar.name).i8(bar.alignment);
    w.i8(int(f.floatingImages.size()));
    for (const auto& image : f.floatingImages)
        writeImageElement(w, image);
    w.i8(f.ads);
}

void writeInfoSection(AppFileWriter& w, const InfoSectionFixture& f)
{
    writeSection(w, f.section);
    writeColumn(w, f.body);
}

void writeWebSection(AppFileWriter& w, const WebSectionFixture& f)
{
    writeSection(w, f.section);
    w.string(f.url).string(f.resourceName).i8(f.zoom).i8(f.javascript).i8(f.cookies);
}

void writeVideoSection(AppFileWriter& w, const VideoSectionFixture& f)
{
    writeSection(w, f.section);
    writeAction(w, f.action);
    w.i8(f.horizontal).i8(f.vertical).i16(f.perWidth).i8(f.orientation);
}

void writeBars(AppFileWriter& w, const std::vector<BarFixture>& bars)
{
    w.i16(int(bars.size()));
    for (const auto& bar : bars) {
        writeColumn(w, bar.column);
        w.string(bar.name);
    }
}

void writeSectionStyle(AppFileWriter& w, const SectionStyleFixture& f)
{
    w.i8(f.background).i8(f.lineUp).i8(f.lineDown).i8(f.font).i8(f.fontBold);
    w.i8(f.fontResource).i8(f.fontBoldResource).i16(f.fontFileResource).string(f.fontSize);
}

void writeDefaultStyles(AppFileWriter& w, const DefaultStylesFixture& f)
{
    writeSectionStyle(w, f.section);
    // Only the menu styles take their count from their entries; the other three markers are
    // written as given, so an entry list and its marker can disagree.
    w.u8(int(f.menuEntries.size())).bytes(f.menuEntries);
    w.i8(f.calendarMarker).bytes(f.calendarEntries);
    w.i8(f.imageMapMarker).bytes(f.imageMapEntries);
    w.i8(f.feedMarker).bytes(f.feedEntries);
    w.i8(0);
}

SectionRecord record(const InfoSectionFixture& f)
{
    return {3, [f](AppFileWriter& w) { writeInfoSection(w, f); }};
}

SectionRecord record(const WebSectionFixture& f)
{
    return {12, [f](AppFileWriter& w) { writeWebSection(w, f); }};
}

SectionRecord record(const VideoSectionFixture& f)
{
    return {14, [f](AppFileWriter& w) { writeVideoSection(w, f); }};
}

SectionRecord codeOnly(int kind)
{
    // A null writer makes writeSectionTable emit just the kind byte for this record.
    return {kind, nullptr};
}

void writeSectionTable(AppFileWriter& w, const SectionTableFixture& f)
{
    w.i16(f.startId).i16(f.fallbackId).i16(f.count.value_or(int(f.records.size())));
    for (const auto& r : f.records) {
        w.i8(r.kind);
        if (r.write)
            r.write(w);
    }
}

} // namespace testsupport
