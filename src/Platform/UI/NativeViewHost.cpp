/*
 * Keeps one process-wide list that pairs each root view with the desktop widget showing it and
 * that widget's scale. attach adds or replaces an entry, setScale changes one, and detach removes
 * one; each of these calls WebView::nativeHostsChanged so web views can place themselves again.
 * Lookups for an absent or null window give a null widget and a scale of 1.
 */
#include "Platform/UI/NativeViewHost.h"

#include "Platform/UI/WebView.h"

#include <algorithm>
#include <vector>

namespace platform {

namespace {

struct Host {
    const View* window;
    QPointer<QWidget> widget;
    double scale;
};

// Never destroyed: web views ask for their host while the process ends.
std::vector<Host>& hosts()
{
    static auto* list = new std::vector<Host>;
    return *list;
}

Host* find(const View* window)
{
    for (Host& h : hosts())
        if (h.window == window)
            return &h;
    return nullptr;
}

} // namespace

void NativeViewHost::attach(const View* window, QWidget* widget, double scale)
{
    // An existing entry for the same window is updated instead of added again, so the list holds
    // at most one entry per window.
    if (Host* h = find(window)) {
        h->widget = widget;
        h->scale = scale;
    } else {
        hosts().push_back({window, widget, scale});
    }
    WebView::nativeHostsChanged();
}

void NativeViewHost::setScale(const View* window, double scale)
{
    // An unknown window is ignored and nobody is notified, unlike detach, which notifies even when
    // nothing was removed.
    if (Host* h = find(window)) {
        h->scale = scale;
        WebView::nativeHostsChanged();
    }
}

void NativeViewHost::detach(const View* window)
{
    auto& list = hosts();
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->window == window) {
            list.erase(it);
            break;
        }
    WebView::nativeHostsChanged();
}

QWidget* NativeViewHost::widget(const View* window)
{
    Host* h = window ? find(window) : nullptr;
    return h ? h->widget.data() : nullptr;
}

bool NativeViewHost::hasAny()
{
    // Only entries whose widget still exists count: the QPointer reads null once its widget is
    // deleted, so a stale entry counts as no host.
    return std::any_of(hosts().begin(), hosts().end(), [](const Host& h) { return !h.widget.isNull(); });
}

double NativeViewHost::scale(const View* window)
{
    Host* h = window ? find(window) : nullptr;
    return h ? h->scale : 1;
}

} // namespace platform
