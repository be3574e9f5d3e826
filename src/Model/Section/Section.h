#pragma once

#include "Model/Action/Action.h"
#include "Model/Action/SectionActions.h"
#include "Model/Section/SectionStyle.h"
#include "Model/Section/SectionTypes.h"
#include "Protocols/Decodable.h"
#include "Utils/RecordList.h"

#include <QString>
#include <memory>
#include <optional>

namespace player {

class BarElement;
class Header;
class ImageElement;

// The base model of every screen of the app: the common section record that
// starts each record of the section table.
class Section : public Decodable {
public:
    explicit Section(int sectionId = -1);

    // Reads the common section record. False when a bar cannot be resolved,
    // the side-button list is broken or the style entries run past the end;
    // the rest of the record is then left unread.
    bool decode(BinaryReader& reader) override;

    // A plain Section sharing this one's objects, with id -1.
    std::shared_ptr<Section> copy() const;

    // A timer that opens a section.
    bool isSplash() const;

    // The app-wide default style; none until the default-styles block is read.
    static std::optional<SectionStyle> defaultStyle();
    static void setDefaultStyle(const std::optional<SectionStyle>& style);

    // Ordered for size: a large app holds tens of thousands of sections.
    SectionType sectionType = SectionType::splash;
    SectionOrientation orientation = SectionOrientation::portrait;
    std::optional<QString> sectionName;
    int sectionId = -1;
    float timerTime = 0;
    // Position in the shading table; -1: none.
    int backgroundShading = -1;
    bool anchor = false;
    bool showAds = false;
    std::shared_ptr<Action> timerAction;
    std::shared_ptr<Header> header;
    std::shared_ptr<SectionActions> sectionActions;
    RecordList<ImageElement> imageElements;
    RecordList<BarElement> topBars;
    RecordList<BarElement> bottomBars;

protected:
    // Reads the section's override of its kind's style, `count` one-byte
    // entries. Kinds with a style read it when the count matches its layout
    // and otherwise skip the count's bytes with skipStyleEntries. False when
    // the bytes run past the end of the file.
    virtual bool decodeStyleEntries(BinaryReader& reader, int count);

public:
    static bool skipStyleEntries(BinaryReader& reader, int count);

protected:
    // For a count that does not match the kind's layout: one log line, then the count's bytes skipped.
    static bool skipMismatchedStyleEntries(BinaryReader& reader, int count, const QString& kind);
};

} // namespace player
