/*
 * Shows toasts as ToastViews in the anchor window's toast layer, or at the front of the anchor's
 * root view when it has no window, each placed from its anchor's safe-area rect. Toast::show keeps
 * a Queue for each host view in a static map, holding one toast showing and the rest waiting.
 * showNext presents the front toast and asks the main dispatch queue to remove it once its
 * duration has passed, then shows the next one. ToastLayer places its toasts again at each layout.
 * A host that no shared_ptr owns skips the queue and shows at once.
 */
#include "Platform/UI/Toast.h"

#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/View.h"
#include "Platform/UI/Window.h"

#include <algorithm>
#include <deque>
#include <map>

namespace platform {

namespace {
constexpr double padding = 10;
constexpr double edgeMargin = 10;

class ToastView : public View {
public:
    ToastView(View& anchor, const QString& message, double duration, ToastPosition position)
        : duration_(duration), position_(position), anchor_(anchor.weak_from_this())
    {
        // Takes no touches, so taps go through to what lies below.
        setBackgroundColor(Color(0, 0, 0, 0.8));
        layer().setCornerRadius(10);
        setUserInteractionEnabled(false);
        label_ = std::make_shared<Label>();
        label_->setText(message);
        label_->setFont(Font::systemFont(16));
        label_->setTextColor(Color::whiteColor());
        // Zero lines lets the label wrap onto as many lines as the text needs.
        label_->setNumberOfLines(0);
        label_->setTextAlignment(TextAlignment::center);
        addSubview(label_);
    }

    // Places the toast in its superview from the anchor given, else from the one it keeps.
    void place(View* anchor = nullptr)
    {
        View* box = superview();
        if (!box)
            return;
        std::shared_ptr<View> kept = anchor_.lock();
        if (!anchor)
            anchor = kept.get();
        View* root = box->rootView();
        // An anchor that left the window leaves the toast where it was.
        if (!anchor || anchor->rootView() != root) {
            // A toast that was already placed keeps its frame; on a first placement it lies over
            // the whole root view.
            if (!frame().isEmpty())
                return;
            anchor = root;
        }
        const Rect area = root->convertRectTo(root->bounds().inset(root->safeAreaInsets()), box);
        // The part of the anchor's safe area inside the window's; an anchor wholly outside the
        // window uses the whole area.
        Rect over = anchor->convertRectTo(anchor->bounds().inset(anchor->safeAreaInsets()), box).intersected(area);
        if (over.isEmpty())
            over = area;

        // Only a text taller than most of the window is cut.
        const double maxWidth = std::max(0.0, area.width() - 2 * edgeMargin);
        // A height of -1 leaves the label's height free; the width never drops below 1.
        const Size text = label_->sizeThatFits({std::max(1.0, maxWidth - 2 * padding), -1});
        const double w = std::min(maxWidth, text.width + 2 * padding);
        // Height is capped at 80% of the root's height, which is where a long text gets cut.
        const double h = std::min(root->bounds().height() * 0.8, text.height + 2 * padding);
        double y = 0;
        switch (position_) {
        case ToastPosition::top: y = over.minY() + edgeMargin; break;
        case ToastPosition::center: y = over.midY() - h / 2; break;
        case ToastPosition::bottom: y = over.maxY() - edgeMargin - h; break;
        }
        // Clamps the toast inside the area less the margins. A centred toast over an anchor whose
        // midY is 20, with h 60, gets y -10 and is moved down to 10.
        y = std::max(area.minY() + edgeMargin, std::min(y, area.maxY() - edgeMargin - h));
        // Centred on the anchor, then pushed back inside the area's margins; w never exceeds
        // maxWidth.
        const double x =
            std::max(area.minX() + edgeMargin, std::min(over.midX() - w / 2, area.maxX() - edgeMargin - w));
        setFrame(Rect(x, y, w, h));
        label_->setFrame(Rect(padding, padding, std::max(0.0, w - 2 * padding), std::max(0.0, h - 2 * padding)));
    }

    double duration_;
    ToastPosition position_;
    std::weak_ptr<View> anchor_;
    std::shared_ptr<Label> label_;
};

class ToastLayer : public View {
public:
    ToastLayer() { setUserInteractionEnabled(false); }

    void layoutSubviews() override
    {
        View::layoutSubviews();
        for (const auto& s : subviews())
            if (auto* toast = dynamic_cast<ToastView*>(s.get()))
                toast->place();
    }
};

// In front of everything else in the anchor's window, or in its tree without one.
View& layerFor(View& anchor)
{
    if (auto* window = dynamic_cast<Window*>(anchor.window()))
        return window->toastLayer();
    return *anchor.rootView();
}

void present(View& anchor, const std::shared_ptr<ToastView>& toast)
{
    // Added before placing, since place does nothing without a superview and measures in the
    // superview's coordinates.
    layerFor(anchor).addSubview(toast);
    toast->place(&anchor);
}

struct Queue {
    std::weak_ptr<View> host;
    std::shared_ptr<ToastView> showing;
    std::deque<std::shared_ptr<ToastView>> waiting;
};

// Keyed by the host view; an entry whose host went away is dropped.
std::map<const View*, Queue>& queues()
{
    // Keyed by raw address, so a dead entry can share its key with a new view; show and showNext
    // drop entries whose host has expired.
    static std::map<const View*, Queue> map;
    return map;
}

void showNext(const View* key)
{
    auto it = queues().find(key);
    if (it == queues().end())
        return;
    Queue& q = it->second;
    auto host = q.host.lock();
    // A host that is gone or has nothing waiting loses its entry, so an entry exists only while
    // one of its toasts shows or is about to.
    if (!host || q.waiting.empty()) {
        queues().erase(it);
        return;
    }
    auto toast = q.waiting.front();
    q.waiting.pop_front();
    q.showing = toast;
    present(*host, toast);
    // A negative duration counts as 0. The callback keeps the toast alive until it is taken down,
    // and always removes it.
    DispatchQueue::main().asyncAfter(static_cast<int>(std::max(0.0, toast->duration_) * 1000), [key, toast] {
        toast->removeFromSuperview();
        auto it = queues().find(key);
        // Moves the queue on only when this toast is still the one its entry is showing.
        if (it != queues().end() && it->second.showing == toast) {
            it->second.showing.reset();
            showNext(key);
        }
    });
}
} // namespace

std::shared_ptr<View> Toast::show(View* view, const QString& message, double duration, ToastPosition position)
{
    if (!view)
        return nullptr;
    auto toast = std::make_shared<ToastView>(*view, message, duration, position);
    auto& map = queues();
    auto it = map.find(view);
    // An expired entry at this address belonged to a view that is gone; it is dropped so the new
    // toast does not wait behind its queue.
    if (it != map.end() && it->second.host.expired())
        map.erase(it);
    Queue& q = map[view];
    q.host = view->weak_from_this();
    // weak_from_this gives an empty pointer for a view that no shared_ptr owns.
    if (q.host.expired()) {
        // A host that is not shared-owned can't be watched; show at once.
        map.erase(view);
        present(*view, toast);
        DispatchQueue::main().asyncAfter(static_cast<int>(std::max(0.0, duration) * 1000),
                                         [toast] { toast->removeFromSuperview(); });
        return toast;
    }
    q.waiting.push_back(toast);
    // Otherwise the toast waits; the timer of the toast showing will reach it.
    if (!q.showing)
        showNext(view);
    return toast;
}

View* Toast::current(const View* view)
{
    auto it = queues().find(view);
    if (it == queues().end() || it->second.host.expired() || !it->second.showing)
        return nullptr;
    return it->second.showing.get();
}

std::shared_ptr<View> Toast::makeLayer()
{
    return std::make_shared<ToastLayer>();
}

} // namespace platform
