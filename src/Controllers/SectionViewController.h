#pragma once

#include "Model/Section/Section.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/UI/Layout/Constraint.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/ViewController.h"
#include "Protocols/Actionable.h"

#include <memory>

namespace player {

// The frame of every section's screen: a black strip behind the status bar,
// the header, top and bottom bars, an empty banner area, the background with
// its floating images, and a vertical scroll view that subclasses fill.
// Subclasses call loadView() here first, then place their content.
class SectionViewController : public platform::ViewController, public Actionable {
public:
    explicit SectionViewController(std::shared_ptr<Section> section = nullptr);
    ~SectionViewController() override;

    std::shared_ptr<Section> section;
    std::shared_ptr<platform::View> statusBarView;
    std::shared_ptr<platform::View> headerContainerView;
    std::shared_ptr<platform::View> topBarsContainerView;
    std::shared_ptr<platform::View> bottomBarsContainerView;
    std::shared_ptr<platform::View> bannerContainerView;
    std::shared_ptr<platform::View> backgroundView;
    std::shared_ptr<platform::ScrollView> contentScrollView;
    // Ties the bottom bars to the bottom of the screen; moved while the keyboard shows.
    std::shared_ptr<platform::Constraint> bottomContentScrollConstraint;
    // False when the root stack pushed the screen, true when a pop uncovered it.
    bool isComingFromPopViewController = false;

    void loadView() override;
    // Brings the device into the section's orientation.
    void viewWillAppear(bool animated) override;
    // Schedules the section's timer action.
    void viewDidAppear(bool animated) override;
    // Cancels a timer action still to come: it belongs to the screen being left.
    void viewWillDisappear(bool animated) override;
    platform::StatusBarStyle preferredStatusBarStyle() const override
    {
        return platform::StatusBarStyle::lightContent;
    }
    bool shouldAutorotate() const override { return section != nullptr; }
    unsigned supportedInterfaceOrientations() const override;

    virtual void keyboardWillShow(const platform::Notification& notification);
    virtual void keyboardWillHide(const platform::Notification& notification);
    virtual void deviceScreenRotated();
    // Hands the action to the dispatcher; subclasses take the kinds they subscribed to first.
    void handle(const std::shared_ptr<Action>& action) override;

    // The lift the keyboard notification asks for: its end frame's height, 150 without one.
    static double keyboardHeight(const platform::Notification& notification);

private:
    void buildStatusBar(platform::View* root);
    void buildHeader(platform::View* root);
    void buildTopBars(platform::View* root);
    void buildBottomBars(platform::View* root);
    void buildBanner(platform::View* root);
    void buildBackground(platform::View* root);
    void buildFloatingImages();
    void buildContent(platform::View* root);
    // Height of the strip in the device's present orientation.
    static double statusBarHeight();

    std::shared_ptr<platform::Constraint> statusBarConstraint_;
    // While the keyboard shows, the content keeps room for the input being edited.
    std::shared_ptr<platform::Constraint> contentRoomConstraint_;
    bool observesRotation_ = false;
    std::shared_ptr<platform::DispatchWorkItem> timer_;
};

} // namespace player
