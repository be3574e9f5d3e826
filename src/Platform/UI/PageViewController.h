#pragma once

#include "Platform/UI/ScrollView.h"
#include "Platform/UI/ViewController.h"

#include <QtGlobal>
#include <functional>
#include <memory>
#include <vector>

namespace platform {

class PageViewController;

// Gives the pages around a page; none at either end. Not owned.
class PageViewControllerDataSource {
public:
    virtual ~PageViewControllerDataSource() = default;
    virtual std::shared_ptr<ViewController> viewControllerBefore(PageViewController&, ViewController& page) = 0;
    virtual std::shared_ptr<ViewController> viewControllerAfter(PageViewController&, ViewController& page) = 0;
    virtual int presentationCount(PageViewController&) { return 0; }
};

// Told when a swipe has come to rest. Not owned.
class PageViewControllerDelegate {
public:
    virtual ~PageViewControllerDelegate() = default;
    virtual void pageViewControllerDidFinishAnimating(PageViewController&, bool finished,
                                                      const std::shared_ptr<ViewController>& previous, bool completed)
    {
    }
};

enum class PageViewControllerNavigationOrientation { horizontal, vertical };
enum class PageViewControllerNavigationDirection { forward, reverse };

// Pages that a swipe turns, one screen each, side by side in a paging scroll
// view. The neighbours of the shown page are asked for when a drag starts, so a
// page's view is built only when it may come into sight.
class PageViewController : public ViewController, private ScrollViewDelegate {
public:
    explicit PageViewController(
        PageViewControllerNavigationOrientation orientation = PageViewControllerNavigationOrientation::horizontal);
    ~PageViewController() override;

    PageViewControllerNavigationOrientation navigationOrientation() const { return orientation_; }
    PageViewControllerDataSource* dataSource() const { return dataSource_; }
    void setDataSource(PageViewControllerDataSource* source) { dataSource_ = source; }
    PageViewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(PageViewControllerDelegate* delegate) { delegate_ = delegate; }

    // The page shown (a list of one, or empty).
    std::vector<std::shared_ptr<ViewController>> viewControllers() const;
    // Shows the first of the list; the direction and animation are the caller's
    // wish only, as pages change at once here.
    void setViewControllers(const std::vector<std::shared_ptr<ViewController>>& controllers,
                            PageViewControllerNavigationDirection direction, bool animated,
                            std::function<void(bool)> completion = {});

    ScrollView* scrollView() const { return scroll_.get(); }

    void loadView() override;
    void viewDidLayoutSubviews() override;

protected:
    std::vector<ViewController*> childrenForAppearance() const override;

private:
    void scrollViewWillBeginDragging(ScrollView&) override;
    void scrollViewDidEndDragging(ScrollView&, bool decelerate) override;
    void scrollViewDidEndDecelerating(ScrollView&) override;

    class PagerScrollView;
    // A wheel turn forwards or back turns one page; true when it turned.
    bool turnByWheel(double delta);
    void settle();
    void placePages();
    void dropNeighbours();
    void addPage(const std::shared_ptr<ViewController>& page);
    void removePage(const std::shared_ptr<ViewController>& page);
    double pageLength() const;

    PageViewControllerNavigationOrientation orientation_;
    PageViewControllerDataSource* dataSource_ = nullptr;
    PageViewControllerDelegate* delegate_ = nullptr;
    std::shared_ptr<ScrollView> scroll_;
    std::shared_ptr<ViewController> current_;
    std::shared_ptr<ViewController> before_;
    std::shared_ptr<ViewController> after_;
    double wheelTravel_ = 0;
    qint64 lastWheelTurnMs_ = 0;
};

} // namespace platform
