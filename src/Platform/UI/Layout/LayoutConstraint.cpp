/*
 * Creates constraints through make(), switches them on and off by attaching them to their views
 * and telling the root's layout engine, and formats them for logs. Activating attaches to the
 * first anchor's view and then, if different, the second's. Deactivating uninstalls from the
 * engine before detaching. A new constant goes to the engine in place, while a new priority is
 * applied by deactivating and reactivating.
 */
#include "Platform/UI/Layout/LayoutConstraint.h"

#include "Platform/UI/Layout/LayoutEngine.h"
#include "Platform/UI/View.h"

namespace platform {

std::shared_ptr<LayoutConstraint> LayoutConstraint::make(LayoutAnchor first, LayoutRelation relation,
                                                         std::optional<LayoutAnchor> second, double multiplier,
                                                         double constant, float priority)
{
    auto c = std::make_shared<LayoutConstraint>(MadeByMake{});
    c->first_ = first;
    c->second_ = second;
    c->relation_ = relation;
    c->multiplier_ = multiplier;
    c->constant_ = constant;
    // Priorities below 1 become 1 and those above required become required, so 0 or a negative
    // value yields 1.
    c->priority_ = std::clamp(priority, 1.0f, LayoutPriority::required);
    return c;
}

LayoutConstraint::~LayoutConstraint() = default;

void LayoutConstraint::activate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints)
{
    for (const auto& c : constraints)
        c->setActive(true);
}

void LayoutConstraint::deactivate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints)
{
    for (const auto& c : constraints)
        c->setActive(false);
}

View* LayoutConstraint::firstView() const
{
    return first_.item ? first_.item->owningView() : nullptr;
}

View* LayoutConstraint::secondView() const
{
    return second_ && second_->item ? second_->item->owningView() : nullptr;
}

void LayoutConstraint::setActive(bool active)
{
    // Repeats do nothing, and a constraint without a first item or one already invalidated never
    // changes state again.
    if (active == active_ || dead_ || !first_.item)
        return;
    View* a = firstView();
    View* b = secondView();
    // Keeps a reference for the rest of the call in case a view held the last one.
    auto self = shared_from_this();
    if (active) {
        active_ = true;
        // A fresh activation clears any earlier break, and the engine decides again when it
        // installs.
        broken_ = false;
        // Only a view used as the first item switches to constraint placement; a guide leaves its
        // owner's mode alone.
        if (!first_.item->isGuide() && a)
            a->setTranslatesAutoresizingMaskIntoConstraints(false);
        a->attachConstraint(self);
        // Attached once when both anchors belong to the same view.
        if (b && b != a)
            b->attachConstraint(self);
        a->constraintsChanged();
        // The engine only queues it here; installing happens at the engine's next update.
        if (LayoutEngine* engine = a->rootView()->layoutEngine())
            engine->constraintActivated(this);
    } else {
        active_ = false;
        // Only an installed constraint has an engine; one still waiting in the engine's pending
        // list is skipped there because it is no longer active.
        if (engine_)
            engine_->uninstall(this);
        broken_ = false;
        if (a) {
            a->constraintsChanged();
            a->detachConstraint(this);
        }
        if (b && b != a)
            b->detachConstraint(this);
    }
}

void LayoutConstraint::invalidate()
{
    // Deactivates first, since setActive does nothing once dead_ is set.
    setActive(false);
    dead_ = true;
}

void LayoutConstraint::setConstant(double constant)
{
    // An unchanged value does no work.
    if (constant == constant_)
        return;
    constant_ = constant;
    // An inactive constraint just keeps the value, which is read when it is next installed.
    if (!active_)
        return;
    // The engine applies the constant at its next update, or reinstalls the constraint if it was
    // broken.
    if (engine_)
        engine_->constantChanged(this);
    else if (broken_)
        broken_ = false; // try it again with the new value
    if (View* v = firstView())
        v->constraintsChanged();
}

void LayoutConstraint::setPriority(float priority)
{
    priority = std::clamp(priority, 1.0f, LayoutPriority::required);
    if (priority == priority_)
        return;
    // The engine hands a strength to the solver only when it adds a constraint, so an active one
    // is removed and added again. For example, 2000 is clamped to required before that.
    if (active_) {
        setActive(false);
        priority_ = priority;
        setActive(true);
    } else {
        priority_ = priority;
    }
}

namespace {
QString attributeName(LayoutAttribute a)
{
    switch (a) {
    case LayoutAttribute::left: return QStringLiteral("left");
    case LayoutAttribute::right: return QStringLiteral("right");
    case LayoutAttribute::top: return QStringLiteral("top");
    case LayoutAttribute::bottom: return QStringLiteral("bottom");
    case LayoutAttribute::leading: return QStringLiteral("leading");
    case LayoutAttribute::trailing: return QStringLiteral("trailing");
    case LayoutAttribute::width: return QStringLiteral("width");
    case LayoutAttribute::height: return QStringLiteral("height");
    case LayoutAttribute::centerX: return QStringLiteral("centerX");
    case LayoutAttribute::centerY: return QStringLiteral("centerY");
    }
    // Reached only for a value outside the enum, and gives an empty name.
    return {};
}

QString itemName(const LayoutItem* item)
{
    if (!item)
        return QStringLiteral("(gone)");
    const View* v = item->owningView();
    // The accessibility identifier names the view when it is set; otherwise the view's address is
    // printed in hexadecimal, and guides append .guide.
    QString name = v && !v->accessibilityIdentifier().isEmpty()
                       ? v->accessibilityIdentifier()
                       : QStringLiteral("View(0x%1)").arg(quintptr(v), 0, 16);
    if (item->isGuide())
        name += QStringLiteral(".guide");
    return name;
}
} // namespace

QString LayoutConstraint::description() const
{
    const QString rel = relation_ == LayoutRelation::equal              ? QStringLiteral("==")
                        : relation_ == LayoutRelation::lessThanOrEqual ? QStringLiteral("<=")
                                                                        : QStringLiteral(">=");
    // Produces text such as "button.width == panel.width * 0.5 + 8 @750".
    QString out = itemName(first_.item) + u'.' + attributeName(first_.attribute) + u' ' + rel + u' ';
    if (second_) {
        out += itemName(second_->item) + u'.' + attributeName(second_->attribute);
        if (multiplier_ != 1)
            out += QStringLiteral(" * %1").arg(multiplier_);
        // The sign is written separately, so -8 prints as "- 8" rather than "+ -8".
        if (constant_ != 0)
            out += QStringLiteral(" %1 %2").arg(constant_ < 0 ? u'-' : u'+').arg(std::abs(constant_));
    } else {
        // Without a second anchor only the constant follows, even when it is 0.
        out += QString::number(constant_);
    }
    // Required is the default priority and is left out.
    if (priority_ < LayoutPriority::required)
        out += QStringLiteral(" @%1").arg(priority_);
    // When an identifier is set, it prefixes the whole text.
    if (!identifier_.isEmpty())
        out = identifier_ + QStringLiteral(": ") + out;
    return out;
}

} // namespace platform
