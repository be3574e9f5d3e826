/*
 * Decodes menu sections: the common section record, an optional override of the menu style, then a
 * list of options that each carry a label, an action and two shading positions. Section::decode
 * calls decodeStyleEntries before MenuSection::decode reads the options, so each option copies the
 * section's style after any override. The app-wide default style sits behind a mutex. A new
 * section starts from a copy of it, and override entries of 255 fall back to it.
 */
#include "Model/Section/MenuSection.h"

#include "Managers/ActionManager.h"
#include "Model/Section/StyleEntries.h"
#include "Platform/Foundation/Logger.h"
#include "Utils/BinaryReader.h"

#include <mutex>

namespace player {

namespace {
std::mutex defaultStyleMutex;
MenuSectionStyle defaultStyleValue;
} // namespace

std::optional<MenuType> menuTypeFromRawValue(int raw)
{
    // Raw 2 and any value above 3 give none.
    switch (raw) {
    case 0:
        return MenuType::basic;
    case 1:
        return MenuType::list;
    case 3:
        return MenuType::horizontal;
    default:
        return std::nullopt;
    }
}

std::shared_ptr<MenuOption> MenuOption::make(BinaryReader& reader, const MenuSectionStyle& style)
{
    auto option = std::make_shared<MenuOption>();
    option->style = style;
    option->decode(reader);
    return option;
}

bool MenuOption::decode(BinaryReader& reader)
{
    text = reader.readString();
    // The action record sits inline between the label and the shadings, so it must be read here to
    // keep the reader in step.
    action = ActionManager::sharedInstance().addAction(reader);
    normalBackgroundShading = reader.readShort();
    pressedBackgroundShading = reader.readShort();
    return true;
}

MenuSection::MenuSection(int sectionId)
    : Section(sectionId)
    , menuOverridenStyle(menuDefaultStyle())
{
    sectionType = SectionType::menu;
}

MenuSectionStyle MenuSection::menuDefaultStyle()
{
    std::lock_guard lock(defaultStyleMutex);
    return defaultStyleValue;
}

void MenuSection::setMenuDefaultStyle(const MenuSectionStyle& style)
{
    std::lock_guard lock(defaultStyleMutex);
    defaultStyleValue = style;
}

bool MenuSection::decodeStyleEntries(BinaryReader& reader, int count)
{
    if (!StyleEntries::available(reader, count))
        return skipStyleEntries(reader, count);
    // Count 10, for example, reads ten entries into the 10-entry layout, each 255 taking the
    // current default's field.
    if (auto style = MenuSectionStyle::read(reader, count, menuDefaultStyle())) {
        menuOverridenStyle = *style;
        return true;
    }
    // A count without a layout: the section gets the empty style, and the
    // entries are stepped over so the record stays in step.
    LOG_ERROR(QStringLiteral("Incorrect number of default styles."));
    menuOverridenStyle = MenuSectionStyle();
    return skipStyleEntries(reader, count);
}

bool MenuSection::decode(BinaryReader& reader)
{
    if (!Section::decode(reader))
        return false;
    order = reader.readUnsignedByte();
    const int count = reader.readShort();
    // A cut-short file reads as empty options: stop at its end instead of counting them all out.
    for (int i = 0; i < count && !reader.overran(); ++i)
        elements.push_back(MenuOption::make(reader, menuOverridenStyle));
    return !reader.overran();
}

} // namespace player
