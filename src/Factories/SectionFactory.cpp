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
    LOG_WARNING(QStringLiteral("No screen exists for sections of kind %1; section %2 (%3) stays closed.")
                    .arg(caseName(section.sectionType), QString::number(section.sectionId),
                         section.sectionName.value_or(QStringLiteral("-"))));
    return nullptr;
}

} // namespace

std::shared_ptr<SectionViewController> SectionFactory::sectionViewController(const std::shared_ptr<Section>& section)
{
    if (!section)
        return nullptr;
    if (std::dynamic_pointer_cast<InfoSection>(section))
        return std::make_shared<InfoSectionViewController>(section);
    if (std::dynamic_pointer_cast<ListMenuSection>(section))
        return std::make_shared<ListMenuSectionViewController>(section);
    if (std::dynamic_pointer_cast<BasicMenuSection>(section))
        return std::make_shared<BasicMenuSectionViewController>(section);
    if (std::dynamic_pointer_cast<HorizontalMenuSection>(section))
        return std::make_shared<HorizontalMenuSectionViewController>(section);
    if (std::dynamic_pointer_cast<MenuSection>(section))
        return noScreen(*section);
    if (std::dynamic_pointer_cast<ImageMapSection>(section)) return std::make_shared<ImageMapSectionViewController>(section);
    if (std::dynamic_pointer_cast<OnlineMapSection>(section))
        return std::make_shared<OnlineMapSectionViewController>(section);
    if (std::dynamic_pointer_cast<WebSection>(section))
        return std::make_shared<WebSectionViewController>(section);
    if (std::dynamic_pointer_cast<ShopSection>(section))
        return std::make_shared<ShopSectionViewController>(section);
    if (std::dynamic_pointer_cast<DataViewSection>(section))
        return std::make_shared<DataViewSectionViewController>(section);
    if (std::dynamic_pointer_cast<CalendarMenuSection>(section))
        return std::make_shared<CalendarMenuSectionViewController>(section);
    if (std::dynamic_pointer_cast<RSSFeedSection>(section))
        return std::make_shared<RSSFeedSectionViewController>(section);
    // Video and camera sections, and plain sections, have no screen.
    return noScreen(*section);
}

std::shared_ptr<SectionViewController> SectionFactory::sectionViewController(int sectionId)
{
    return sectionViewController(SectionManager::sharedInstance().sectionById(sectionId));
}

} // namespace player
