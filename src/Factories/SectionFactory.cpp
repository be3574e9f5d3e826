/*
 * Decides which screen, if any, shows a section. makerFor tests the section's runtime class from
 * most to least specific and yields a constructor function. hasScreen only asks whether such a
 * function exists, while sectionViewController calls it or logs why there is none. The id overload
 * first resolves the section through the shared SectionManager, so every path goes through the
 * same class test.
 */
#include "Factories/SectionFactory.h"

#include "Controllers/BasicMenuSectionViewController.h"
#include "Controllers/CalendarMenuSectionViewController.h"
#include "Controllers/HorizontalMenuSectionViewController.h"
#include "Controllers/DataViews/DataViewSectionViewController.h"
#include "Controllers/ImageMapSectionViewController.h"
#include "Controllers/InfoSectionViewController.h"
#include "Controllers/ListMenuSectionViewController.h"
#include "Controllers/OnlineMapSectionViewController.h"
#include "Controllers/RSSFeedSectionViewController.h"
#include "Controllers/ShopSectionViewController.h"
#include "Controllers/WebSectionViewController.h"
#include "Managers/SectionManager.h"
#include "Model/Section/CalendarMenuSection.h"
#include "Model/Section/DataView/DataViewSection.h"
#include "Model/Section/ImageMapSection.h"
#include "Model/Section/InfoSection.h"
#include "Model/Section/MenuSection.h"
#include "Model/Section/OnlineMapSection.h"
#include "Model/Section/RSSFeedSection.h"
#include "Model/Section/WebSection.h"
#include "Platform/Foundation/Logger.h"

namespace player {

namespace {

// Every kind without a screen says so, rather than failing silently.
std::shared_ptr<SectionViewController> noScreen(const Section& section)
{
    // Logs kind, id and name, with "-" for an unnamed section, then returns none so callers can
    // treat this case like an absent section.
    LOG_WARNING(QStringLiteral("No screen exists for sections of kind %1; section %2 (%3) stays closed.")
                    .arg(caseName(section.sectionType), QString::number(section.sectionId),
                         section.sectionName.value_or(QStringLiteral("-"))));
    return nullptr;
}

using Maker = std::shared_ptr<SectionViewController> (*)(const std::shared_ptr<Section>&);

// One instantiation per screen class, so makerFor can return a plain function pointer instead of
// building the screen up front.
template <class Screen>
std::shared_ptr<SectionViewController> make(const std::shared_ptr<Section>& section)
{
    return std::make_shared<Screen>(section);
}

// Runtime class test on the section object, true for Kind and for any subclass of it.
template <class Kind>
bool is(const Section& section)
{
    return dynamic_cast<const Kind*>(&section) != nullptr;
}

// Subclasses before their base: a list menu is a menu too.
Maker makerFor(const Section& section)
{
    if (is<InfoSection>(section))
        return make<InfoSectionViewController>;
    if (is<ListMenuSection>(section))
        return make<ListMenuSectionViewController>;
    if (is<BasicMenuSection>(section))
        return make<BasicMenuSectionViewController>;
    if (is<HorizontalMenuSection>(section))
        return make<HorizontalMenuSectionViewController>;
    // Any other menu kind has no screen; stopping here keeps it from being tested against the
    // non-menu kinds below.
    if (is<MenuSection>(section))
        return nullptr;
    if (is<ImageMapSection>(section))
        return make<ImageMapSectionViewController>;
    if (is<OnlineMapSection>(section))
        return make<OnlineMapSectionViewController>;
    if (is<WebSection>(section))
        return make<WebSectionViewController>;
    if (is<ShopSection>(section))
        return make<ShopSectionViewController>;
    if (is<DataViewSection>(section))
        return make<DataViewSectionViewController>;
    if (is<CalendarMenuSection>(section))
        return make<CalendarMenuSectionViewController>;
    if (is<RSSFeedSection>(section))
        return make<RSSFeedSectionViewController>;
    // Video and camera sections, and plain sections, have no screen.
    return nullptr;
}

} // namespace

// Shares makerFor with sectionViewController, so the two always agree, but it builds nothing and
// logs nothing.
bool SectionFactory::hasScreen(const Section& section)
{
    return makerFor(section) != nullptr;
}

std::shared_ptr<SectionViewController> SectionFactory::sectionViewController(const std::shared_ptr<Section>& section)
{
    if (!section)
        return nullptr;
    // A found maker builds a new screen on every call, and no screen is cached here.
    if (const auto make = makerFor(*section))
        return make(section);
    return noScreen(*section);
}

// Delegates to the pointer overload, so an id that resolves to no section ends in that overload's
// null check.
std::shared_ptr<SectionViewController> SectionFactory::sectionViewController(int sectionId)
{
    return sectionViewController(SectionManager::sharedInstance().sectionById(sectionId));
}

} // namespace player
