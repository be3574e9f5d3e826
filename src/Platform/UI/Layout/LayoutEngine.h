#pragma once

#include "Platform/UI/Layout/LayoutAnchor.h"
#include "Platform/UI/Layout/Solver.h"
#include "Platform/UI/Size.h"

#include <memory>
#include <unordered_set>
#include <vector>

namespace platform {

class View;
class LayoutItem;
class LayoutGuide;
class LayoutConstraint;

// The constraint layout of one view tree, kept at its root. Views and guides get
// solver variables (origin relative to the superview or owning view, and size)
// when a constraint first names them; views placed by their frames are pinned to
// it. Changes are queued and applied incrementally at the next update().
class LayoutEngine {
public:
    explicit LayoutEngine(View* root);
    ~LayoutEngine();
    LayoutEngine(const LayoutEngine&) = delete;
    LayoutEngine& operator=(const LayoutEngine&) = delete;

    View* root() const { return root_; }

    // Solves what changed and writes the frames of views placed by constraints.
    void update();
    bool needsUpdate() const { return dirty_; }
    void markDirty() { dirty_ = true; }

    // The smallest size of `view` that its constraints allow, pulled towards target.
    Size fittingSize(View* view, const Size& target, float horizontalPriority, float verticalPriority);

    // Notifications from views and constraints.
    void constraintActivated(LayoutConstraint* c);
    void uninstall(LayoutConstraint* c);
    void constantChanged(LayoutConstraint* c);
    void subtreeAdded(View* subtree);
    void subtreeRemoved(View* subtree);
    void frameChanged(View* view);
    void placementModeChanged(View* view);
    void intrinsicSizeChanged(View* view);
    void intrinsicPrioritiesChanged(View* view);
    void safeAreaChanged(View* view);
    void itemDestroyed(LayoutItem* item) { releaseRecord(item); }

    size_t solverConstraintCount() const { return solver_->constraintCount(); }
    size_t solverSymbolCount() const { return solver_->symbolCount(); }
    // Work counted across rebuilds of the solver.
    uint64_t solverCellsVisited() const { return visitedByOldSolvers_ + solver_->cellsVisited(); }

private:
    struct ManagedConstraint {
        Solver::ConstraintId id = Solver::invalidConstraint;
        double value = 0;
    };
    // What the passes over the whole tree read, kept small so that thousands of
    // them stay in the cache; the rest of an item's state is in its RecordExtra.
    struct Record {
        LayoutItem* item = nullptr;
        Solver::Variable left = 0, top = 0, width = 0, height = 0;
        // Without an intrinsic size a dimension is only kept from going negative.
        Solver::ConstraintId nonNegative[2] = {Solver::invalidConstraint, Solver::invalidConstraint};
        bool alive = false;
        bool pinned = false;
        bool hasIntrinsic[2] = {false, false};
    };
    struct RecordExtra {
        // Pins of a view placed by its frame; the safe-area or content-area
        // relations of a guide.
        std::vector<Solver::ConstraintId> fixed;
        // Intrinsic size per axis: one two-sided soft equality in [0], or, when a
        // side is required, hug (<=) in [0] and resist (>=) in [1].
        ManagedConstraint intrinsic[2][2];
        double heightForWidthAt = -1;
        // Where the view is in heightForWidthViews_, when it is.
        int32_t heightForWidthSlot = -1;
    };

    RecordExtra& extra(const Record& rec) { return extras_[static_cast<size_t>(&rec - records_.data())]; }
    Record& record(LayoutItem* item);
    Record* existingRecord(LayoutItem* item);
    void setUpRecord(Record& rec);
    void tearDownFixed(Record& rec);
    void addPins(Record& rec, View* view);
    void addIntrinsic(Record& rec, View* view);
    void removeIntrinsic(Record& rec);
    void refreshIntrinsic(Record& rec, View* view, double widthForHeight);
    void releaseRecord(LayoutItem* item);
    void unlistHeightForWidth(Record& rec);

    bool install(LayoutConstraint* c);
    // The depths are those of the constraint's views below the root.
    bool buildExpression(LayoutConstraint* c, std::vector<Solver::Term>& terms, double& constant, int firstDepth,
                         int secondDepth);
    void addPosition(std::vector<Solver::Term>& terms, double& constant, LayoutItem* item, LayoutAttribute a,
                     View* space, double coeff);
    LayoutItem* redirect(LayoutItem* item, LayoutAttribute a, LayoutItem* other);
    void breakConstraint(LayoutConstraint* c);
    // Drops an installed constraint from the lists, leaving the solver as it is.
    void forget(LayoutConstraint* c);
    void rebuild();
    // A new engine queues its tree only when something else comes first; its
    // first update installs the tree in one walk.
    void queueWholeTree();
    // Installs a constraint that is active, alive and not installed yet; a
    // constraint the solver cannot take rebuilds it.
    void installIfWaiting(LayoutConstraint* c);
    void flushPending();
    void applyChangedConstants();
    bool resolveHeightForWidth();
    bool keepSizesNonNegative();
    void writeFrames();
    Solver::ConstraintId addManaged(const std::vector<Solver::Term>& terms, double constant,
                                    Solver::Relation relation, double strength);
    static double strength(float priority);

    View* root_;
    std::unique_ptr<Solver> solver_;
    uint64_t visitedByOldSolvers_ = 0;
    std::vector<Record> records_;
    // By record index.
    std::vector<RecordExtra> extras_;
    std::vector<uint32_t> freeRecords_;
    std::vector<LayoutConstraint*> installed_;
    std::vector<std::shared_ptr<LayoutConstraint>> pending_;
    // Installed constraints whose constant changed since the last update.
    std::vector<std::shared_ptr<LayoutConstraint>> changedConstants_;
    std::unordered_set<View*> framesDirty_;
    std::unordered_set<View*> intrinsicDirty_;
    std::vector<View*> heightForWidthViews_;
    std::vector<Solver::Term> scratchTerms_;
    bool dirty_ = true;
    bool updating_ = false;
    bool wholeTreePending_ = true;
};

} // namespace platform
