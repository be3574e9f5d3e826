#include "Platform/UI/Toast.h"

#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/View.h"

#include <algorithm>
#include <deque>
#include <map>

namespace platform {

namespace {
constexpr double padding = 10;
constexpr double edgeMargin = 10;

// The text sets a toast's height, not its host, which may be a short button;
// only a text taller than most of the screen is cut.
double tallest(const View& host)
{
    const View* top = &host;
    while (top->superview())
        top = top->superview();
    return top->bounds().height() * 0.8;
}

class ToastView : public View {
public:
    ToastView(const QString& message, double duration, ToastPosition position)
        : duration_(duration), position_(position)
    {
        setBackgroundColor(Color(0, 0, 0, 0.8));
        layer().setCornerRadius(10);
        setUserInteractionEnabled(false);
        label_ = std::make_shared<Label>();
        label_->setText(message);
        label_->setFont(Font::systemFont(16));
        label_->setTextColor(Color::whiteColor());
        label_->setNumberOfLines(0);
        label_->setTextAlignment(TextAlignment::center);
        addSubview(label_);
    }

    void place(const View& host)
    {
        const Rect b = host.bounds();
        const EdgeInsets safe = host.safeAreaInsets();
        const double maxWidth = b.width() * 0.8 - 2 * padding;
        const Size text = label_->sizeThatFits({maxWidth, -1});
        const double w = std::min(maxWidth, text.width) + 2 * padding;
        const double h = std::min(tallest(host), text.height + 2 * padding);
        double y = 0;
        switch (position_) {
        case ToastPosition::top: y = b.y() + safe.top + edgeMargin; break;
        case ToastPosition::center: y = b.y() + (b.height() - h) / 2; break;
        case ToastPosition::bottom: y = b.y() + b.height() - safe.bottom - edgeMargin - h; break;
        }
        setFrame(Rect(b.x() + (b.width() - w) / 2, y, w, h));
        label_->setFrame(Rect(padding, padding, w - 2 * padding, h - 2 * padding));
    }

    double duration_;
    ToastPosition position_;
    std::shared_ptr<Label> label_;
};

struct Queue {
    std::weak_ptr<View> host;
    std::shared_ptr<ToastView> showing;
    std::deque<std::shared_ptr<ToastView>> waiting;
};

// Keyed by the host view; an entry whose host went away is dropped.
std::map<const View*, Queue>& queues()
{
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
    if (!host || q.waiting.empty()) {
        queues().erase(it);
        return;
    }
    auto toast = q.waiting.front();
    q.waiting.pop_front();
    q.showing = toast;
    toast->place(*host);
    host->addSubview(toast);
    DispatchQueue::main().asyncAfter(static_cast<int>(std::max(0.0, toast->duration_) * 1000), [key, toast] {
        toast->removeFromSuperview();
        auto it = queues().find(key);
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
    auto toast = std::make_shared<ToastView>(message, duration, position);
    auto& map = queues();
    auto it = map.find(view);
    if (it != map.end() && it->second.host.expired())
        map.erase(it);
    Queue& q = map[view];
    q.host = view->weak_from_this();
    if (q.host.expired()) {
        // A host that is not shared-owned can't be watched; show at once.
        map.erase(view);
        toast->place(*view);
        view->addSubview(toast);
        DispatchQueue::main().asyncAfter(static_cast<int>(std::max(0.0, duration) * 1000),
                                         [toast] { toast->removeFromSuperview(); });
        return toast;
    }
    q.waiting.push_back(toast);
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

} // namespace platform
