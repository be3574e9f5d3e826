#pragma once

#include "Controllers/SectionNavigationController.h"
#include "Controllers/SectionViewController.h"
#include "Managers/SectionManager.h"
#include "Managers/TrackingManager.h"
#include "Model/Section/Section.h"
#include "Model/Trackers/Tracker.h"
#include "Platform/Foundation/Device.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"
#include "support/LoadedModel.h"
#include "support/LogCapture.h"
#include "support/TestHome.h"

#include <QStringList>
#include <memory>

namespace testsupport {

// Keeps the automatic events it hears as "type|key|value".
class RecordingTracker : public player::Tracker {
public:
    void track(const QString& type, const QString& value) override { events.append(type + u'|' + value); }
    void autoTrack(const QString& type, const QString& key, const QString& value) override
    {
        events.append(type + u'|' + key + u'|' + value);
    }
    QStringList events;
};

// The app's root stack on a shown window: a plain launch screen at the bottom,
// registered with the section registry, and a tracker that records events.
// Construct after nothing else that observes notifications.
struct SectionStack {
    SectionStack()
    {
        resetLoadedModel();
        platform::Screen::main().setLandscape(false);
        player::TrackingManager::sharedInstance().resetForTesting();
        player::TrackingManager::sharedInstance().add(tracker);
        player::SectionManager::sharedInstance().setNavigationController(navigation);
        window = std::make_unique<platform::Window>();
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
    }
    ~SectionStack()
    {
        window.reset();
        player::TrackingManager::sharedInstance().resetForTesting();
        resetLoadedModel();
        platform::Screen::main().setLandscape(false);
    }

    static std::shared_ptr<player::Section> section(int id, bool anchor = false,
                                                    std::optional<QString> name = std::nullopt)
    {
        auto s = std::make_shared<player::Section>(id);
        s->anchor = anchor;
        s->sectionName = name;
        return s;
    }
    static std::shared_ptr<player::SectionViewController> screen(std::shared_ptr<player::Section> s)
    {
        return std::make_shared<player::SectionViewController>(std::move(s));
    }
    // Sections of the screens above the launch screen, by id; -1 for a screen without one.
    std::vector<int> stackIds() const
    {
        std::vector<int> ids;
        for (const auto& c : navigation->viewControllers())
            if (auto* s = dynamic_cast<player::SectionViewController*>(c.get()))
                ids.push_back(s->section ? s->section->sectionId : -1);
        return ids;
    }

    TestHome home;
    std::shared_ptr<platform::ViewController> launcher = std::make_shared<platform::ViewController>();
    std::shared_ptr<player::SectionNavigationController> navigation =
        std::make_shared<player::SectionNavigationController>(launcher);
    std::shared_ptr<RecordingTracker> tracker = std::make_shared<RecordingTracker>();
    std::unique_ptr<platform::Window> window;
};

} // namespace testsupport
