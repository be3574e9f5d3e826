#pragma once

#include "support/ActionWriter.h"
#include "support/AppFileWriter.h"
#include "support/ElementWriter.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace testsupport {

struct HeaderFixture {
    int imageResource = -1;
    int titleType = 0;
    int titleResource = 0;       // title kind 1
    std::optional<QString> title = {}; // title kind 2
    int fontSize = 0;
    int xAxis = 0;
    int titleColor = 0;
    int alignment = 0;
};
void writeSectionHeader(AppFileWriter& w, const HeaderFixture& header);

// A bar named by a section: its name and its alignment (0 top, 1 middle, 2 bottom).
struct BarReferenceFixture {
    std::optional<QString> name = {};
    int alignment = 0;
};

// The common section record.
struct SectionFixture {
    int anchor = 0;
    int orientation = 0;
    std::vector<SectionActionFixture> sideButtons = {};
    std::optional<int> timerMilliseconds = {}; // none: no timer (high byte 255)
    ActionFixture timerAction = {};
    int background = 255;
    QByteArray styleEntries = {};
    std::optional<int> styleCount = {}; // defaults to the entries' size
    std::optional<HeaderFixture> header = {};
    std::vector<BarReferenceFixture> bars = {};
    std::vector<ImageElementFixture> floatingImages = {};
    int ads = 0;
};
void writeSection(AppFileWriter& w, const SectionFixture& section);

struct InfoSectionFixture {
    SectionFixture section = {};
    ColumnFixture body = {};
};
void writeInfoSection(AppFileWriter& w, const InfoSectionFixture& info);

struct WebSectionFixture {
    SectionFixture section = {};
    std::optional<QString> url = {};
    std::optional<QString> resourceName = {};
    int zoom = 0;
    int javascript = 0;
    int cookies = 0;
};
void writeWebSection(AppFileWriter& w, const WebSectionFixture& web);

struct VideoSectionFixture {
    SectionFixture section = {};
    ActionFixture action = {};
    int horizontal = 0;
    int vertical = 0;
    int perWidth = 100;
    int orientation = 0;
};
void writeVideoSection(AppFileWriter& w, const VideoSectionFixture& video);

// One record of the bars block: a column, then the bar's name.
struct BarFixture {
    ColumnFixture column = {};
    std::optional<QString> name = {};
};
void writeBars(AppFileWriter& w, const std::vector<BarFixture>& bars);

struct SectionStyleFixture {
    int background = 0;
    int lineUp = 0;
    int lineDown = 0;
    int font = 0;
    int fontBold = 0;
    int fontResource = -1;
    int fontBoldResource = -1;
    int fontFileResource = -1;
    std::optional<QString> fontSize = {};
};
void writeSectionStyle(AppFileWriter& w, const SectionStyleFixture& style);

// The default-styles block: the section style, then the menu, calendar,
// image-map and feed styles with their markers, then a trailing byte.
struct DefaultStylesFixture {
    SectionStyleFixture section = {};
    QByteArray menuEntries = QByteArray(8, '\x01');
    int calendarMarker = 17;
    QByteArray calendarEntries = QByteArray(17, '\x02');
    int imageMapMarker = 5;
    QByteArray imageMapEntries = QByteArray(5, '\x03');
    int feedMarker = 6;
    QByteArray feedEntries = QByteArray(6, '\x04');
};
void writeDefaultStyles(AppFileWriter& w, const DefaultStylesFixture& styles);

// One record of the section table: its kind code and a writer of what follows.
struct SectionRecord {
    int kind;
    std::function<void(AppFileWriter&)> write = {};
};
SectionRecord record(const InfoSectionFixture& f);
SectionRecord record(const WebSectionFixture& f);
SectionRecord record(const VideoSectionFixture& f);
// A kind code with nothing after it (splash, table, custom, or a bad code).
SectionRecord codeOnly(int kind);

struct SectionTableFixture {
    int startId = 0;
    int fallbackId = -1;
    std::vector<SectionRecord> records = {};
    std::optional<int> count = {}; // defaults to the number of records
};
void writeSectionTable(AppFileWriter& w, const SectionTableFixture& table);

} // namespace testsupport
