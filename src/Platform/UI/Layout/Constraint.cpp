/*
 * Applies activation and updates to every layout constraint made by one builder line, and converts
 * edge insets into constraint constants.
 */
#include "Platform/UI/Layout/Constraint.h"

namespace platform {

double Constraint::insetConstant(LayoutAttribute a, const EdgeInsets& e)
{
    // Insets move edges inwards. For example, an inset of 10 on every side gives left +10, right
    // −10 and width −20.
    switch (a) {
    case LayoutAttribute::left:
    case LayoutAttribute::leading:
        return e.left;
    case LayoutAttribute::top:
        return e.top;
    case LayoutAttribute::right:
    case LayoutAttribute::trailing:
        return -e.right;
    case LayoutAttribute::bottom:
        return -e.bottom;
    case LayoutAttribute::width:
        return -(e.left + e.right);
    case LayoutAttribute::height:
        return -(e.top + e.bottom);
    default:
        // Centre attributes get 0, so an inset never moves a centre.
        return 0;
    }
}

void Constraint::activate()
{
    LayoutConstraint::activate(constraints_);
}

void Constraint::deactivate()
{
    LayoutConstraint::deactivate(constraints_);
}

bool Constraint::isActive() const
{
    // The handle counts as active if any one of its constraints is active.
    for (const auto& c : constraints_)
        if (c->isActive())
            return true;
    return false;
}

void Constraint::updateOffset(double offset)
{
    for (const auto& c : constraints_)
        c->setConstant(offset);
}

void Constraint::updateInset(double inset)
{
    updateInsets({inset, inset, inset, inset});
}

void Constraint::updateInsets(const EdgeInsets& insets)
{
    for (const auto& c : constraints_)
        c->setConstant(insetConstant(c->firstAnchor().attribute, insets));
}

void Constraint::updatePriority(float priority)
{
    for (const auto& c : constraints_)
        c->setPriority(priority);
}

} // namespace platform
