#pragma once

#include "Platform/UI/EdgeInsets.h"
#include "Platform/UI/Layout/LayoutConstraint.h"

#include <memory>
#include <vector>

namespace platform {

// The kept handle of one builder line (`make.left().right().equalTo(x)`): the
// constraints it made, whose offset, inset or priority can be changed later.
class Constraint {
public:
    const std::vector<std::shared_ptr<LayoutConstraint>>& layoutConstraints() const { return constraints_; }

    void activate();
    void deactivate();
    bool isActive() const;

    // Sets the constant of every constraint to the offset.
    void updateOffset(double offset);
    // Edges move inwards by the inset: left and top by +inset, right and bottom by
    // -inset, width and height by -2 × inset.
    void updateInset(double inset);
    void updateInsets(const EdgeInsets& insets);
    void updatePriority(float priority);

    // The constant an inset gives a constraint on the attribute.
    static double insetConstant(LayoutAttribute attribute, const EdgeInsets& insets);

private:
    friend class ConstraintDescription;
    std::vector<std::shared_ptr<LayoutConstraint>> constraints_;
};

} // namespace platform
