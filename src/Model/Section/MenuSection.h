#pragma once

#include "Model/Action/Action.h"
#include "Model/Section/MenuSectionStyle.h"
#include "Model/Section/Section.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace player {

// The layout byte in front of a menu record; there is no layout 2.
enum class MenuType { basic = 0, list = 1, horizontal = 3 };

std::optional<MenuType> menuTypeFromRawValue(int raw);

// One option of a menu: a label that runs an action.
class MenuOption : public Decodable {
public:
    // Reads one option record; `style` is the section's style at that moment.
    static std::shared_ptr<MenuOption> make(BinaryReader& reader, const MenuSectionStyle& style);

    // Always true.
    bool decode(BinaryReader& reader) override;

    std::optional<QString> text;
    std::shared_ptr<Action> action;
    std::optional<MenuSectionStyle> style;
    // Positions in the shading table as read; kept, the option view paints from `style`.
    int normalBackgroundShading = -1;
    int pressedBackgroundShading = -1;
};

// A section whose content is a list of options; its subclass names the layout.
class MenuSection : public Section {
public:
    // Starts from a copy of the current default style.
    explicit MenuSection(int sectionId);

    // The common record, then `order` and the options. False when the common record fails.
    bool decode(BinaryReader& reader) override;

    // The app-wide default, written by the default-styles block.
    static MenuSectionStyle menuDefaultStyle();
    static void setMenuDefaultStyle(const MenuSectionStyle& style);

    MenuSectionStyle menuOverridenStyle;
    std::vector<std::shared_ptr<MenuOption>> elements;
    // Kept; options always show in file order.
    uint8_t order = 0;

protected:
    bool decodeStyleEntries(BinaryReader& reader, int count) override;
};

class BasicMenuSection : public MenuSection {
public:
    using MenuSection::MenuSection;
};

class ListMenuSection : public MenuSection {
public:
    using MenuSection::MenuSection;
};

class HorizontalMenuSection : public MenuSection {
public:
    using MenuSection::MenuSection;
};

} // namespace player
