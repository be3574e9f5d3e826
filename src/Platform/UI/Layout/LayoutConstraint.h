#pragma once

#include "Platform/UI/Layout/LayoutAnchor.h"
#include "Platform/UI/Layout/LayoutAttribute.h"
#include "Platform/UI/Layout/LayoutPriority.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

class View;
class LayoutEngine;

// first (relation) second × multiplier + constant, held at a priority. Positions
// are compared in the coordinates of the two items' nearest common ancestor, so a
// multiplier on an edge scales its distance from that ancestor's origin. Without a
// second anchor a size is compared with the constant and a position with the
// superview's origin.
class LayoutConstraint : public std::enable_shared_from_this<LayoutConstraint> {
    // Only make() can name it, so only make() constructs; the object and its
    // count share one allocation.
    struct MadeByMake {
        explicit MadeByMake() = default;
    };

public:
    explicit LayoutConstraint(MadeByMake) {}
    static std::shared_ptr<LayoutConstraint> make(LayoutAnchor first, LayoutRelation relation,
                                                  std::optional<LayoutAnchor> second, double multiplier = 1,
                                                  double constant = 0, float priority = LayoutPriority::required);
    ~LayoutConstraint();
    LayoutConstraint(const LayoutConstraint&) = delete;
    LayoutConstraint& operator=(const LayoutConstraint&) = delete;

    static void activate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
    static void deactivate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);

    const LayoutAnchor& firstAnchor() const { return first_; }
    const std::optional<LayoutAnchor>& secondAnchor() const { return second_; }
    LayoutRelation relation() const { return relation_; }
    double multiplier() const { return multiplier_; }
    double constant() const { return constant_; }
    // Takes effect at the next layout pass, without rebuilding the layout.
    void setConstant(double constant);
    float priority() const { return priority_; }
    void setPriority(float priority);

    bool isActive() const { return active_; }
    void setActive(bool active);
    void activate() { setActive(true); }
    void deactivate() { setActive(false); }
    // Set when it could not hold together with the required constraints and is ignored.
    bool isBroken() const { return broken_; }

    const QString& identifier() const { return identifier_; }
    void setIdentifier(const QString& identifier) { identifier_ = identifier; }
    QString description() const;

    // The view whose builder made it (make/remake/update/remove act on these).
    View* builderView() const { return builderView_; }

private:
    friend class LayoutEngine;
    friend class View;
    friend class ConstraintMaker;
    friend class ConstraintDescription;

    View* firstView() const;
    View* secondView() const;
    // The view it belongs to is going away: it can never be active again.
    void invalidate();

    // What installing reads comes first, so that a pass over thousands of
    // constraints misses fewer cache lines of each.
    LayoutAnchor first_;
    std::optional<LayoutAnchor> second_;
    LayoutRelation relation_ = LayoutRelation::equal;
    float priority_ = LayoutPriority::required;
    double multiplier_ = 1;
    double constant_ = 0;
    bool active_ = false;
    bool dead_ = false;

    // Engine bookkeeping.
    bool broken_ = false;
    bool brokenLogged_ = false;
    bool orphanLogged_ = false;
    int32_t solverId_ = -1;
    LayoutEngine* engine_ = nullptr;
    int32_t installIndex_ = -1;

    QString identifier_;
    View* builderView_ = nullptr;
};

} // namespace platform
