/*
 * Keeps the section registry's current and previous section matched to the section screens on the
 * navigation stack, and passes every other controller through untouched. A push sets both values
 * before the platform push, because the new screen reads them while it loads and appears, and puts
 * them back if the push did not leave that screen on top. The pop overrides point the registry at
 * the section screen that will be on top and the section screen below it, then let the platform
 * pop. After a successful push the controller logs, adds a hidden token label under user-interface
 * tests, and tracks the section.
 */
#include "Controllers/SectionNavigationController.h"

#include "Constants/Constants.h"
#include "Controllers/SectionViewController.h"
#include "Managers/SectionManager.h"
#include "Managers/TrackingManager.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/UI/Label.h"

#include <algorithm>

namespace player {

using platform::ViewController;

const QString SectionNavigationController::uiTestsArgument = QStringLiteral("isRunningUITests");

namespace {

// Null for any controller that is not a section screen; every override uses this to tell section
// screens from other screens on the stack.
SectionViewController* sectionScreen(ViewController* controller)
{
    return dynamic_cast<SectionViewController*>(controller);
}

// Gives "-" when there is no section or the section has no name, so the log line is never blank.
QString nameOf(const std::shared_ptr<Section>& section)
{
    return section && section->sectionName ? *section->sectionName : QStringLiteral("-");
}

// Depth-first search that checks the view itself before its subviews, in order, and returns the
// first match or null.
platform::View* viewWithTag(platform::View* view, int tag)
{
    if (view->tag() == tag)
        return view;
    for (const auto& subview : view->subviews())
        if (auto* found = viewWithTag(subview.get(), tag))
            return found;
    return nullptr;
}

} // namespace

SectionNavigationController::SectionNavigationController(std::shared_ptr<ViewController> root)
    : platform::NavigationController(std::move(root))
{
}

void SectionNavigationController::pushViewController(const std::shared_ptr<ViewController>& controller,
                                                     bool animated)
{
    auto* screen = sectionScreen(controller.get());
    if (!screen) {
        platform::NavigationController::pushViewController(controller, animated);
        return;
    }
    // The new screen loads and appears inside the platform's push, and reads
    // which section is on screen while it does ({sectionName}, a map's anchor).
    auto& sections = SectionManager::sharedInstance();
    const auto previous = sections.previousSection();
    const auto current = sections.currentSection();
    // The flag and the old registry values are saved so that a refused push can restore them
    // exactly; the flag is cleared because this arrival is a push, not a return by pop.
    const bool wasComingFromPop = screen->isComingFromPopViewController;
    screen->isComingFromPopViewController = false;
    sections.setPreviousSection(current);
    sections.setCurrentSection(screen->section);
    platform::NavigationController::pushViewController(controller, animated);
    // A refused push (the screen is on a stack already) changes no bookkeeping.
    if (topViewController() != screen) {
        screen->isComingFromPopViewController = wasComingFromPop;
        sections.setPreviousSection(previous);
        sections.setCurrentSection(current);
        return;
    }
    log();
    // Only runs under user-interface tests, when the process was launched with this argument.
    if (platform::ProcessInfo::processInfo().arguments().contains(uiTestsArgument))
        addTokenLabel(*screen);
    // A section without a name is tracked by its id as text, for example "42".
    if (const auto& section = screen->section)
        TrackingManager::sharedInstance().autoTrack(
            Constants::Tracking::section, QStringLiteral("Section Name"),
            section->sectionName.value_or(QString::number(section->sectionId)));
}

void SectionNavigationController::addTokenLabel(ViewController& screen) const
{
    platform::View* root = screen.view().get();
    // The tagged label is searched for in the whole view tree, so pushing the same screen again
    // reuses its one 1×1 label. Its accessibility label is still refreshed on every push with the
    // stored device token, or set empty when none is stored.
    if (!viewWithTag(root, tokenLabelTag)) {
        auto label = std::make_shared<platform::Label>();
        label->setFrame(platform::Rect(0, 0, 1, 1));
        label->setTag(tokenLabelTag);
        label->setAccessibilityIdentifier(QStringLiteral("tokenLabel"));
        root->addSubview(label);
    }
    const auto token = platform::UserDefaults::standard().string(Constants::UserDefaults::deviceToken);
    viewWithTag(root, tokenLabelTag)->setAccessibilityLabel(token.value_or(QString()));
}

std::shared_ptr<ViewController> SectionNavigationController::popViewController(bool animated)
{
    const auto& stack = viewControllers();
    // Only acts when a section screen is about to be uncovered. For three section screens [A, B,
    // C], popping C makes B current and A previous. For [A, B], B is removed, A becomes current
    // and previous becomes null, because nothing lies below A.
    if (stack.size() > 1) {
        if (auto* below = sectionScreen(stack[stack.size() - 2].get())) {
            below->isComingFromPopViewController = true;
            auto& sections = SectionManager::sharedInstance();
            sections.setCurrentSection(below->section);
            auto* twoBelow = stack.size() > 2 ? sectionScreen(stack[stack.size() - 3].get()) : nullptr;
            sections.setPreviousSection(twoBelow ? twoBelow->section : nullptr);
            log();
        }
    }
    return platform::NavigationController::popViewController(animated);
}

std::optional<std::vector<std::shared_ptr<ViewController>>>
SectionNavigationController::popToViewController(ViewController* target, bool animated)
{
    const auto& stack = viewControllers();
    const auto it = std::find_if(stack.begin(), stack.end(), [&](const auto& c) { return c.get() == target; });
    // A screen that is not on the stack leaves the bookkeeping alone.
    if (auto* screen = sectionScreen(target); screen && it != stack.end()) {
        screen->isComingFromPopViewController = true;
        auto& sections = SectionManager::sharedInstance();
        sections.setCurrentSection(screen->section);
        // A target at index 0 or 1 gets no previous section, even when index 0 is a section
        // screen. A target at index 3 gets the section of index 2, or null when that screen is not
        // a section screen.
        const auto position = it - stack.begin();
        auto* below = position >= 2 ? sectionScreen(stack[position - 1].get()) : nullptr;
        sections.setPreviousSection(below ? below->section : nullptr);
    }
    return platform::NavigationController::popToViewController(target, animated);
}

bool SectionNavigationController::shouldAutorotate() const
{
    ViewController* visible = visibleViewController();
    return visible ? visible->shouldAutorotate() : true;
}

unsigned SectionNavigationController::supportedInterfaceOrientations() const
{
    ViewController* visible = visibleViewController();
    return visible ? visible->supportedInterfaceOrientations() : platform::InterfaceOrientationMask::all;
}

void SectionNavigationController::log() const
{
    auto& sections = SectionManager::sharedInstance();
    LOG_DEBUG(QStringLiteral("Previous section: ") + nameOf(sections.previousSection()));
    LOG_DEBUG(QStringLiteral("Current section: ") + nameOf(sections.currentSection()));
}

} // namespace player
