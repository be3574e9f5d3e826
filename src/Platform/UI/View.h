#pragma once

#include "Platform/UI/Color.h"
#include "Platform/UI/ContentMode.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/Layout/LayoutAnchor.h"
#include "Platform/UI/Layout/LayoutAttribute.h"
#include "Platform/UI/Layout/LayoutGuide.h"
#include "Platform/UI/Layout/LayoutItem.h"
#include "Platform/UI/Layout/LayoutPriority.h"
#include "Platform/UI/Rect.h"
#include "Platform/UI/Responder.h"

#include <QImage>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

class Painter;
class LayoutConstraint;
class LayoutEngine;
class ConstraintMaker;
class GestureRecognizer;

// Told about the layout passes of a view, the way a screen controller hears about its root view's.
class ViewLayoutDelegate {
public:
    virtual ~ViewLayoutDelegate() = default;
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
};

// A rectangle of the view tree: frame, look, subviews, drawing, hit testing and
// constraint layout. Held by std::shared_ptr; a view owns its subviews and knows
// its superview by a plain back pointer.
class View : public Responder, public LayoutItem, public std::enable_shared_from_this<View> {
public:
    static constexpr double noIntrinsicMetric = -1;

    View();
    explicit View(const Rect& frame);
    ~View() override;

    // Geometry. The frame is in the superview's coordinates; the bounds' origin is
    // where the view's own coordinates start (a scroll view's offset).
    Rect frame() const { return frame_; }
    void setFrame(const Rect& frame);
    Rect bounds() const { return {boundsOrigin_, frame_.size}; }
    void setBounds(const Rect& bounds);
    Point center() const { return frame_.center(); }
    void setCenter(const Point& center);

    // A scale about the frame's top-left corner, applied when drawing and hit
    // testing but not in layout (a zoomed view keeps its laid-out frame).
    double transformScale() const { return scale_; }
    void setTransformScale(double scale);

    // Look.
    double alpha() const { return alpha_; }
    void setAlpha(double alpha);
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    bool clipsToBounds() const { return layer_.masksToBounds(); }
    void setClipsToBounds(bool clips) { layer_.setMasksToBounds(clips); }
    // Absent: nothing is painted behind the content (as a clear colour).
    const std::optional<Color>& backgroundColor() const { return layer_.backgroundColor(); }
    void setBackgroundColor(std::optional<Color> color) { layer_.setBackgroundColor(color); }
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode mode);
    Layer& layer() { return layer_; }
    const Layer& layer() const { return layer_; }

    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    const QString& accessibilityIdentifier() const { return accessibilityIdentifier_; }
    void setAccessibilityIdentifier(const QString& id) { accessibilityIdentifier_ = id; }
    const QString& accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(const QString& label) { accessibilityLabel_ = label; }
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }

    // Hierarchy. Adding a view that has another superview moves it.
    View* superview() const { return superview_; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    void addSubview(const std::shared_ptr<View>& view);
    void insertSubview(const std::shared_ptr<View>& view, size_t index);
    void removeFromSuperview();
    void bringSubviewToFront(View* view);
    void sendSubviewToBack(View* view);
    // True for the view itself and for every view below it.
    bool isDescendant(const View* ancestor) const;
    // The topmost ancestor (the view itself when it has no superview).
    View* rootView();

    // The window the view is shown in: the nearest ancestor (or the view itself)
    // marked as a window root, else none.
    View* window() const;
    bool isWindowRoot() const { return windowRoot_; }
    void setWindowRoot(bool isRoot);

    // Override points of the hierarchy; the defaults do nothing.
    virtual void willMoveToSuperview(View* newSuperview) {}
    virtual void didMoveToSuperview() {}
    virtual void willMoveToWindow(View* newWindow) {}
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(View* subview) {}
    virtual void willRemoveSubview(View* subview) {}
    // After setHidden changed the view's own flag.
    virtual void didChangeHidden() {}

    // Coordinates between views of the same tree (through the common root); a
    // null view means the root's coordinates.
    Point convertPointTo(const Point& point, const View* view) const;
    Point convertPointFrom(const Point& point, const View* view) const;
    Rect convertRectTo(const Rect& rect, const View* view) const;
    Rect convertRectFrom(const Rect& rect, const View* view) const;

    // Touch targeting. The point is in this view's coordinates.
    virtual bool pointInside(const Point& point, const Event* event) const;
    // The deepest visible, interactive view containing the point, the front-most first.
    virtual View* hitTest(const Point& point, const Event* event);

    // Recognisers attached to the view; touch delivery consults them before the
    // view's own touch handlers. The view only keeps them.
    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    void removeGestureRecognizer(const GestureRecognizer* recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }

    // Responder chain: an explicitly set next responder (a screen controller) or the superview.
    Responder* nextResponder() const override;
    void setNextResponder(Responder* responder) { nextResponder_ = responder; }

    // Drawing. draw() paints the view's own content over its background, in the
    // view's coordinates. It is called again only after setNeedsDisplay (or a size
    // change with ContentMode::redraw); between, the last painting is reused and
    // stretched to the bounds.
    virtual void draw(Painter& painter, const Rect& rect);
    void setNeedsDisplay();
    // Only this part (in the view's coordinates) is painted again; draw() gets it as its rect.
    void setNeedsDisplay(const Rect& rect);
    bool needsDisplay() const { return needsDisplay_; }
    // Something about the look changed that needs no new draw() (alpha, layer, order).
    void setNeedsRender();
    // Called on the root when anything in its tree needs layout or painting. The
    // handler schedules a pass (layoutIfNeeded, then paint) for later; it must not
    // lay out from inside the call, which may come in the middle of a pass.
    void setUpdateRequestHandler(std::function<void()> handler) { updateRequestHandler_ = std::move(handler); }

    // Layout passes.
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    // Solves the constraints of the whole tree and runs layoutSubviews wherever needed.
    void layoutIfNeeded();
    // Applies the solved frames to the subviews; override to place subviews by hand
    // (call the base first when the subviews use constraints).
    virtual void layoutSubviews();
    void setLayoutDelegate(ViewLayoutDelegate* delegate) { layoutDelegate_ = delegate; }

    // Intrinsic size: noIntrinsicMetric in a dimension means none.
    virtual Size intrinsicContentSize() const { return {noIntrinsicMetric, noIntrinsicMetric}; }
    // Views whose height depends on their width (multi-line text) answer true and
    // give that height; the engine lays them out again once their width is known.
    virtual bool hasHeightForWidth() const { return false; }
    virtual double heightForWidth(double width) const { return intrinsicContentSize().height; }
    void invalidateIntrinsicContentSize();
    float contentHuggingPriority(LayoutAxis axis) const;
    void setContentHuggingPriority(float priority, LayoutAxis axis);
    float contentCompressionResistancePriority(LayoutAxis axis) const;
    void setContentCompressionResistancePriority(float priority, LayoutAxis axis);
    // The smallest size the constraints inside the view allow, with the width and
    // height pulled towards the target at the given priorities.
    virtual Size systemLayoutSizeFitting(const Size& target, float horizontalPriority = LayoutPriority::fittingSizeLevel,
                                         float verticalPriority = LayoutPriority::fittingSizeLevel);

    // Constraints. A view placed by constraints has this off; the builder turns it off.
    bool translatesAutoresizingMaskIntoConstraints() const { return translatesMask_; }
    void setTranslatesAutoresizingMaskIntoConstraints(bool translates);

    LayoutAnchor anchor(LayoutAttribute a) { return {this, a}; }
    LayoutAnchor leftAnchor() { return anchor(LayoutAttribute::left); }
    LayoutAnchor rightAnchor() { return anchor(LayoutAttribute::right); }
    LayoutAnchor topAnchor() { return anchor(LayoutAttribute::top); }
    LayoutAnchor bottomAnchor() { return anchor(LayoutAttribute::bottom); }
    LayoutAnchor leadingAnchor() { return anchor(LayoutAttribute::leading); }
    LayoutAnchor trailingAnchor() { return anchor(LayoutAttribute::trailing); }
    LayoutAnchor widthAnchor() { return anchor(LayoutAttribute::width); }
    LayoutAnchor heightAnchor() { return anchor(LayoutAttribute::height); }
    LayoutAnchor centerXAnchor() { return anchor(LayoutAttribute::centerX); }
    LayoutAnchor centerYAnchor() { return anchor(LayoutAttribute::centerY); }

    // The bounds less the safe-area insets.
    LayoutGuide* safeAreaLayoutGuide();
    EdgeInsets safeAreaInsets() const { return safeAreaInsets_; }
    void setSafeAreaInsets(const EdgeInsets& insets);
    // A scroll view answers its content area (made with addLayoutGuide):
    // constraints from views inside it to its edges then place that area rather
    // than its frame.
    virtual LayoutGuide* contentLayoutGuide() { return nullptr; }
    // A guide owned by the view, living as long as the view itself.
    LayoutGuide* addLayoutGuide(LayoutGuide::Kind kind);
    const std::vector<std::unique_ptr<LayoutGuide>>& layoutGuides() const { return guides_; }

    // The active constraints that involve this view or its guides.
    const std::vector<std::shared_ptr<LayoutConstraint>>& constraints() const { return constraints_; }

    // The builder: make adds, remake replaces what the builder made for this view,
    // update changes the constants of matching constraints (adding the others),
    // remove drops them.
    void makeConstraints(const std::function<void(ConstraintMaker&)>& build);
    void remakeConstraints(const std::function<void(ConstraintMaker&)>& build);
    void updateConstraints(const std::function<void(ConstraintMaker&)>& build);
    void removeConstraints();


    // The engine of the tree, at its root, once a layout pass has run.
    LayoutEngine* layoutEngine() const { return engine_.get(); }

protected:
    // A subclass whose hasHeightForWidth() answer changed tells the engine.
    void heightForWidthChanged();
    // Views whose painting depends on their size (text, images) are drawn again
    // whenever it changes.
    virtual bool redrawsOnSizeChange() const { return contentMode_ == ContentMode::redraw; }
    // Views that paint straight into each frame instead (an image that may reach
    // past the bounds) answer false.
    virtual bool keepsPainting() const { return true; }
    // Painted over the subviews in every frame, in the bounds' coordinates and
    // clipped as the subviews are (a scroll view's indicators).
    virtual void drawOverSubviews(Painter& painter) {}

private:
    friend class LayoutConstraint;
    friend class LayoutEngine;
    friend class LayoutItem;
    friend class ViewRenderer;

    void setFrameFromLayout(const Rect& frame);
    void requestUpdate();
    void markSubtreeNeedsLayout();
    void detachFromSuperview();
    void attachConstraint(const std::shared_ptr<LayoutConstraint>& c);
    void detachConstraint(const LayoutConstraint* c);
    // A guide of this view is going: the constraints that name it go with it.
    void invalidateConstraintsNaming(const LayoutItem* guide);
    void layoutTreeIfNeeded();
    void layoutRecursively(View* view);
    void notifyWindowChange(View* oldWindow, View* newWindow, bool will);
    LayoutEngine& ensureEngine();
    void constraintsChanged();

    // What every layout pass reads, in the view's first cache lines: a pass
    // over thousands of views then misses a line or two per view, not five.
    Rect frame_;
    View* superview_ = nullptr;
    std::vector<std::shared_ptr<View>> subviews_;
    std::vector<std::shared_ptr<LayoutConstraint>> constraints_;
    bool needsLayout_ = true;
    bool descendantNeedsLayout_ = false;
    bool translatesMask_ = true;
    Point boundsOrigin_;
    double scale_ = 1;
    double alpha_ = 1;
    bool hidden_ = false;
    ContentMode contentMode_ = ContentMode::scaleToFill;
    Layer layer_{this};
    int tag_ = 0;
    QString accessibilityIdentifier_;
    QString accessibilityLabel_;
    bool userInteractionEnabled_ = true;

    bool windowRoot_ = false;
    Responder* nextResponder_ = nullptr;
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;

    bool needsDisplay_ = true;
    std::optional<Rect> dirtyRect_;
    // The last painting of draw(), at device resolution; null when it drew nothing.
    QImage contents_;
    Size contentsSize_;
    double contentsScale_ = 0;
    std::function<void()> updateRequestHandler_;

    bool inLayout_ = false;
    ViewLayoutDelegate* layoutDelegate_ = nullptr;
    float hugging_[2] = {LayoutPriority::defaultLow, LayoutPriority::defaultLow};
    float compression_[2] = {LayoutPriority::defaultHigh, LayoutPriority::defaultHigh};
    EdgeInsets safeAreaInsets_;
    LayoutGuide* safeAreaGuide_ = nullptr;
    // Declared before the engine so that the engine, which names them, goes first.
    std::vector<std::unique_ptr<LayoutGuide>> guides_;
    // The engine of a tree lives at its root.
    std::unique_ptr<LayoutEngine> engine_;
};

} // namespace platform
