#include "Platform/UI/Layout/LayoutEngine.h"

#include "Platform/Foundation/Logger.h"
#include "Platform/UI/Layout/LayoutConstraint.h"
#include "Platform/UI/Layout/LayoutGuide.h"
#include "Platform/UI/View.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace platform {

namespace {
using Term = Solver::Term;

LayoutAttribute normalized(LayoutAttribute a)
{
    if (a == LayoutAttribute::leading)
        return LayoutAttribute::left;
    if (a == LayoutAttribute::trailing)
        return LayoutAttribute::right;
    return a;
}

bool isEdge(LayoutAttribute a)
{
    switch (normalized(a)) {
    case LayoutAttribute::left:
    case LayoutAttribute::right:
    case LayoutAttribute::top:
    case LayoutAttribute::bottom:
        return true;
    default:
        return false;
    }
}

Solver::Relation toSolver(LayoutRelation r)
{
    switch (r) {
    case LayoutRelation::lessThanOrEqual:
        return Solver::Relation::lessOrEqual;
    case LayoutRelation::greaterThanOrEqual:
        return Solver::Relation::greaterOrEqual;
    default:
        return Solver::Relation::equal;
    }
}

// Removes float noise so that comparisons of laid-out frames behave.
double tidy(double v)
{
    const double r = std::round(v * 1e6) / 1e6;
    return r == 0 ? 0.0 : r;
}

// Where a view hangs: its tree's root and how far below it. One walk tells
// both whether a constraint's views share this tree and where they meet.
struct Placement {
    View* root = nullptr;
    int depth = 0;
};

Placement placementOf(View* v)
{
    Placement p;
    for (; v; v = v->superview()) {
        p.root = v;
        ++p.depth;
    }
    return p;
}

View* commonAncestor(View* a, int da, View* b, int db)
{
    while (da > db) {
        a = a->superview();
        --da;
    }
    while (db > da) {
        b = b->superview();
        --db;
    }
    while (a != b) {
        a = a->superview();
        b = b->superview();
    }
    return a;
}

template <typename Fn>
void forEachInSubtree(View* v, const Fn& fn)
{
    fn(v);
    for (const auto& s : v->subviews())
        forEachInSubtree(s.get(), fn);
}

// For a walk whose calls may reach code that changes the lists it walks.
template <typename Fn>
void forEachInSubtreeByIndex(View* v, const Fn& fn)
{
    fn(v);
    for (size_t i = 0; i < v->subviews().size(); ++i)
        forEachInSubtreeByIndex(v->subviews()[i].get(), fn);
}
} // namespace

LayoutEngine::LayoutEngine(View* root) : root_(root), solver_(std::make_unique<Solver>()) {}

LayoutEngine::~LayoutEngine()
{
    for (auto* c : installed_) {
        c->engine_ = nullptr;
        c->solverId_ = -1;
        c->installIndex_ = -1;
    }
    for (auto& rec : records_)
        if (rec.alive && rec.item)
            rec.item->engine_ = nullptr;
}

double LayoutEngine::strength(float priority)
{
    if (priority >= LayoutPriority::required)
        return Solver::required;
    // 10 ^ (p / 125): 250 → 1e2, 500 → 1e4, 750 → 1e6, so a higher standard level
    // outweighs a hundred violations of the next lower one. Priorities are
    // whole numbers but for rare exceptions: those come from a table.
    static const auto table = [] {
        std::array<double, 1000> t{};
        for (size_t p = 0; p < t.size(); ++p)
            t[p] = std::pow(10.0, std::max(float(p), 1.0f) / 125.0);
        return t;
    }();
    const float whole = std::floor(priority);
    if (whole == priority && whole >= 0 && whole < float(table.size()))
        return table[size_t(whole)];
    return std::pow(10.0, std::max(priority, 1.0f) / 125.0);
}

Solver::ConstraintId LayoutEngine::addManaged(const std::vector<Term>& terms, double constant, Solver::Relation relation,
                                              double s)
{
    return solver_->addConstraint(terms, constant, relation, s);
}

// --- records ------------------------------------------------------------

LayoutEngine::Record* LayoutEngine::existingRecord(LayoutItem* item)
{
    if (item && item->engine_ == this)
        return &records_[item->record_];
    return nullptr;
}

LayoutEngine::Record& LayoutEngine::record(LayoutItem* item)
{
    if (item->engine_ == this)
        return records_[item->record_];
    // One record per item: one left behind in another engine would outlive the item.
    if (item->engine_)
        item->engine_->releaseRecord(item);
    if (item->isGuide())
        record(item->owningView()); // the owner first: a guide's relations name it
    uint32_t index;
    if (!freeRecords_.empty()) {
        index = freeRecords_.back();
        freeRecords_.pop_back();
        records_[index] = Record();
        extras_[index] = RecordExtra();
    } else {
        index = static_cast<uint32_t>(records_.size());
        records_.emplace_back();
        extras_.emplace_back();
    }
    Record& rec = records_[index];
    rec.item = item;
    rec.alive = true;
    rec.left = solver_->newVariable();
    rec.top = solver_->newVariable();
    rec.width = solver_->newVariable();
    rec.height = solver_->newVariable();
    item->engine_ = this;
    item->record_ = index;
    setUpRecord(rec);
    return records_[index];
}

void LayoutEngine::setUpRecord(Record& rec)
{
    if (rec.item->isGuide()) {
        auto* guide = static_cast<LayoutGuide*>(rec.item);
        const Solver::Variable left = rec.left, top = rec.top, width = rec.width, height = rec.height;
        const uint32_t index = guide->record_;
        if (guide->kind() == LayoutGuide::Kind::safeArea) {
            View* owner = guide->owningView();
            const Record& o = records_[owner->record_];
            const EdgeInsets in = owner->safeAreaInsets();
            std::vector<Solver::ConstraintId> ids;
            ids.push_back(addManaged({{left, 1}}, -in.left, Solver::Relation::equal, Solver::required));
            ids.push_back(addManaged({{top, 1}}, -in.top, Solver::Relation::equal, Solver::required));
            ids.push_back(addManaged({{width, 1}, {o.width, -1}}, in.left + in.right, Solver::Relation::equal,
                                     Solver::required));
            ids.push_back(addManaged({{height, 1}, {o.height, -1}}, in.top + in.bottom, Solver::Relation::equal,
                                     Solver::required));
            extras_[index].fixed = ids;
        } else if (guide->kind() == LayoutGuide::Kind::contentArea) {
            std::vector<Solver::ConstraintId> ids;
            ids.push_back(addManaged({{left, 1}}, 0, Solver::Relation::equal, Solver::required));
            ids.push_back(addManaged({{top, 1}}, 0, Solver::Relation::equal, Solver::required));
            extras_[index].fixed = ids;
        }
        return;
    }
    View* view = static_cast<View*>(rec.item);
    if (view->translatesAutoresizingMaskIntoConstraints())
        addPins(rec, view);
    else
        addIntrinsic(rec, view);
}

void LayoutEngine::addPins(Record& rec, View* view)
{
    const Rect f = view->frame();
    extra(rec).fixed = {addManaged({{rec.left, 1}}, -f.x(), Solver::Relation::equal, Solver::required),
                 addManaged({{rec.top, 1}}, -f.y(), Solver::Relation::equal, Solver::required),
                 addManaged({{rec.width, 1}}, -f.width(), Solver::Relation::equal, Solver::required),
                 addManaged({{rec.height, 1}}, -f.height(), Solver::Relation::equal, Solver::required)};
    rec.pinned = true;
}

void LayoutEngine::tearDownFixed(Record& rec)
{
    for (auto id : extra(rec).fixed)
        solver_->removeConstraint(id);
    extra(rec).fixed.clear();
    rec.pinned = false;
}

void LayoutEngine::addIntrinsic(Record& rec, View* view)
{
    if (view->hasHeightForWidth() && extra(rec).heightForWidthSlot < 0) {
        extra(rec).heightForWidthSlot = static_cast<int32_t>(heightForWidthViews_.size());
        heightForWidthViews_.push_back(view);
    }
    refreshIntrinsic(rec, view, -1);
}

void LayoutEngine::removeIntrinsic(Record& rec)
{
    for (int axis = 0; axis < 2; ++axis) {
        if (rec.nonNegative[axis] != Solver::invalidConstraint) {
            solver_->removeConstraint(rec.nonNegative[axis]);
            rec.nonNegative[axis] = Solver::invalidConstraint;
        }
        if (!rec.hasIntrinsic[axis])
            continue;
        for (int k = 0; k < 2; ++k)
            if (extra(rec).intrinsic[axis][k].id != Solver::invalidConstraint)
                solver_->removeConstraint(extra(rec).intrinsic[axis][k].id);
        rec.hasIntrinsic[axis] = false;
    }
}

void LayoutEngine::refreshIntrinsic(Record& rec, View* view, double atWidth)
{
    RecordExtra& x = extra(rec);
    Size size = view->intrinsicContentSize();
    if (view->hasHeightForWidth()) {
        double w = atWidth;
        if (w < 0)
            w = x.heightForWidthAt >= 0 ? x.heightForWidthAt
                                          : (view->frame().width() > 0 ? view->frame().width() : size.width);
        x.heightForWidthAt = w;
        size.height = w >= 0 ? view->heightForWidth(w) : size.height;
    }
    const double values[2] = {size.width, size.height};
    const Solver::Variable vars[2] = {rec.width, rec.height};
    for (int axis = 0; axis < 2; ++axis) {
        const auto a = axis == 0 ? LayoutAxis::horizontal : LayoutAxis::vertical;
        const double v = values[axis];
        const bool wanted = v >= 0;
        if (wanted && rec.nonNegative[axis] != Solver::invalidConstraint) {
            solver_->removeConstraint(rec.nonNegative[axis]);
            rec.nonNegative[axis] = Solver::invalidConstraint;
        }
        if (rec.hasIntrinsic[axis] && !wanted) {
            for (int k = 0; k < 2; ++k)
                if (x.intrinsic[axis][k].id != Solver::invalidConstraint)
                    solver_->removeConstraint(x.intrinsic[axis][k].id);
            rec.hasIntrinsic[axis] = false;
        } else if (!rec.hasIntrinsic[axis] && wanted) {
            const float hug = view->contentHuggingPriority(a);
            const float resist = view->contentCompressionResistancePriority(a);
            if (hug < LayoutPriority::required && resist < LayoutPriority::required) {
                // size - v: above costs the hugging, below the compression resistance.
                x.intrinsic[axis][0] = {solver_->addAsymmetricEquality({{vars[axis], 1}}, -v, strength(hug), strength(resist)), v};
                x.intrinsic[axis][1] = {Solver::invalidConstraint, v};
            } else {
                x.intrinsic[axis][0] = {addManaged({{vars[axis], 1}}, -v, Solver::Relation::lessOrEqual, strength(hug)), v};
                x.intrinsic[axis][1] = {addManaged({{vars[axis], 1}}, -v, Solver::Relation::greaterOrEqual, strength(resist)), v};
            }
            rec.hasIntrinsic[axis] = true;
        } else if (rec.hasIntrinsic[axis] && x.intrinsic[axis][0].value != v) {
            for (int k = 0; k < 2; ++k) {
                if (x.intrinsic[axis][k].id != Solver::invalidConstraint)
                    solver_->setConstant(x.intrinsic[axis][k].id, -v);
                x.intrinsic[axis][k].value = v;
            }
        }
    }
    dirty_ = true;
}

bool LayoutEngine::keepSizesNonNegative()
{
    // Sizes nothing asks for collapse to zero rather than go negative to satisfy
    // some weaker wish elsewhere; only a required constraint can make them negative.
    // Added where a solution first goes negative: the optimum that needs none of
    // them is also the optimum with all of them.
    bool added = false;
    for (auto& rec : records_) {
        if (!rec.alive || !rec.item || rec.item->isGuide() || rec.pinned)
            continue;
        const Solver::Variable vars[2] = {rec.width, rec.height};
        for (int axis = 0; axis < 2; ++axis) {
            if (rec.hasIntrinsic[axis] || rec.nonNegative[axis] != Solver::invalidConstraint)
                continue;
            if (solver_->value(vars[axis]) < -1e-7) {
                rec.nonNegative[axis] = addManaged({{vars[axis], 1}}, 0, Solver::Relation::greaterOrEqual,
                                                   strength(LayoutPriority::required - 1));
                added = true;
            }
        }
    }
    return added;
}

void LayoutEngine::unlistHeightForWidth(Record& rec)
{
    // The last one takes the gap: a long stack's labels leave in constant time each.
    int32_t& listed = extra(rec).heightForWidthSlot;
    const int32_t slot = listed;
    if (slot < 0)
        return;
    listed = -1;
    View* last = heightForWidthViews_.back();
    heightForWidthViews_.pop_back();
    if (slot < static_cast<int32_t>(heightForWidthViews_.size())) {
        heightForWidthViews_[slot] = last;
        extras_[last->record_].heightForWidthSlot = slot;
    }
}

void LayoutEngine::releaseRecord(LayoutItem* item)
{
    Record* rec = existingRecord(item);
    if (!rec)
        return;
    tearDownFixed(*rec);
    removeIntrinsic(*rec);
    unlistHeightForWidth(*rec);
    rec->alive = false;
    rec->item = nullptr;
    freeRecords_.push_back(item->record_);
    item->engine_ = nullptr;
    if (!item->isGuide()) {
        View* v = static_cast<View*>(item);
        framesDirty_.erase(v);
        intrinsicDirty_.erase(v);
    }
}

// --- constraints --------------------------------------------------------

LayoutItem* LayoutEngine::redirect(LayoutItem* item, LayoutAttribute a, LayoutItem* other)
{
    // Edges of a scroll view seen from inside it are the edges of its content area.
    if (!item || item->isGuide() || !other || !isEdge(a))
        return item;
    View* view = static_cast<View*>(item);
    LayoutGuide* content = view->contentLayoutGuide();
    if (!content)
        return item;
    View* o = other->owningView();
    if (o == view || !o->isDescendant(view))
        return item;
    return content;
}

void LayoutEngine::addPosition(std::vector<Term>& terms, double& constant, LayoutItem* item, LayoutAttribute a,
                               View* space, double coeff)
{
    Record& rec = record(item);
    const bool horizontal = isHorizontalAttribute(a);
    const Solver::Variable origin = horizontal ? rec.left : rec.top;
    const Solver::Variable extent = horizontal ? rec.width : rec.height;
    switch (normalized(a)) {
    case LayoutAttribute::right:
    case LayoutAttribute::bottom:
        terms.push_back({extent, coeff});
        break;
    case LayoutAttribute::centerX:
    case LayoutAttribute::centerY:
        terms.push_back({extent, coeff * 0.5});
        break;
    default:
        break;
    }
    (void)constant;
    // A view measured in its own coordinates starts at 0.
    if (!item->isGuide() && static_cast<View*>(item) == space)
        return;
    terms.push_back({origin, coeff});
    View* v = item->isGuide() ? item->owningView() : static_cast<View*>(item)->superview();
    while (v && v != space) {
        Record& r = record(v);
        terms.push_back({horizontal ? r.left : r.top, coeff});
        v = v->superview();
    }
}

bool LayoutEngine::buildExpression(LayoutConstraint* c, std::vector<Term>& terms, double& constant, int firstDepth,
                                   int secondDepth)
{
    LayoutItem* firstItem = c->first_.item;
    const LayoutAttribute a1 = c->first_.attribute;
    LayoutItem* secondItem = c->second_ ? c->second_->item : nullptr;
    const LayoutAttribute a2 = c->second_ ? c->second_->attribute : a1;
    if (!firstItem || (c->second_ && !secondItem))
        return false;
    firstItem = redirect(firstItem, a1, secondItem);
    if (secondItem)
        secondItem = redirect(secondItem, a2, firstItem);

    // first - multiplier * second - constant (relation) 0
    constant = -c->constant_;
    const bool firstIsSize = isSizeAttribute(a1);
    const bool secondIsSize = secondItem && isSizeAttribute(a2);
    View* space = nullptr;
    if (!firstIsSize || (secondItem && !secondIsSize)) {
        if (secondItem) {
            space = commonAncestor(firstItem->owningView(), firstDepth, secondItem->owningView(), secondDepth);
        } else {
            // A position against a constant is measured from the superview's origin.
            space = firstItem->isGuide() ? firstItem->owningView() : firstItem->owningView()->superview();
        }
    }
    if (firstIsSize) {
        Record& r = record(firstItem);
        terms.push_back({isHorizontalAttribute(a1) ? r.width : r.height, 1});
    } else {
        addPosition(terms, constant, firstItem, a1, space, 1);
    }
    if (secondItem && c->multiplier_ != 0) {
        if (secondIsSize) {
            Record& r = record(secondItem);
            terms.push_back({isHorizontalAttribute(a2) ? r.width : r.height, -c->multiplier_});
        } else {
            addPosition(terms, constant, secondItem, a2, space, -c->multiplier_);
        }
    }
    return true;
}

void LayoutEngine::constraintActivated(LayoutConstraint* c)
{
    queueWholeTree();
    pending_.push_back(c->shared_from_this());
    dirty_ = true;
}

bool LayoutEngine::install(LayoutConstraint* c)
{
    View* a = c->firstView();
    View* b = c->secondView();
    const Placement pa = placementOf(a), pb = placementOf(b);
    // Views that left this tree together before their constraint was installed
    // take it along: the tree they join installs it.
    if (a && pa.root != root_ && (!b || pb.root == pa.root))
        return true;
    if (!a || pa.root != root_ || (b && pb.root != root_)) {
        if (!c->orphanLogged_) {
            c->orphanLogged_ = true;
            LOG_ERROR(QStringLiteral("Constraint left out, its views have no common ancestor: ") + c->description());
        }
        return true;
    }
    std::vector<Term>& terms = scratchTerms_;
    terms.clear();
    double constant = 0;
    if (!buildExpression(c, terms, constant, pa.depth, pb.depth))
        return true;
    const Solver::ConstraintId id =
        solver_->addConstraint(terms, constant, toSolver(c->relation_), strength(c->priority_));
    c->engine_ = this;
    c->installIndex_ = static_cast<int32_t>(installed_.size());
    installed_.push_back(c);
    if (id == Solver::invalidConstraint) {
        breakConstraint(c);
        return !solver_->isBroken();
    }
    c->solverId_ = id;
    return true;
}

void LayoutEngine::breakConstraint(LayoutConstraint* c)
{
    c->broken_ = true;
    c->solverId_ = -1;
    if (!c->brokenLogged_) {
        c->brokenLogged_ = true;
        LOG_WARNING(QStringLiteral("Unable to simultaneously satisfy constraints, breaking: ") + c->description());
    }
}

void LayoutEngine::uninstall(LayoutConstraint* c)
{
    if (c->engine_ != this)
        return;
    if (c->solverId_ >= 0 && !solver_->isBroken())
        solver_->removeConstraint(c->solverId_);
    forget(c);
}

void LayoutEngine::forget(LayoutConstraint* c)
{
    if (c->engine_ != this)
        return;
    const int32_t i = c->installIndex_;
    if (i >= 0 && i < static_cast<int32_t>(installed_.size()) && installed_[i] == c) {
        installed_[i] = installed_.back();
        installed_[i]->installIndex_ = i;
        installed_.pop_back();
    }
    c->engine_ = nullptr;
    c->solverId_ = -1;
    c->installIndex_ = -1;
    dirty_ = true;
}

void LayoutEngine::constantChanged(LayoutConstraint* c)
{
    queueWholeTree();
    dirty_ = true;
    if (c->broken_ || c->solverId_ < 0) {
        // A broken constraint gets another chance with its new constant.
        uninstall(c);
        c->broken_ = false;
        pending_.push_back(c->shared_from_this());
        return;
    }
    // Applied at the next update, together: constants changed one after the
    // other may disagree for a moment without any real conflict.
    changedConstants_.push_back(c->shared_from_this());
}

void LayoutEngine::applyChangedConstants()
{
    std::vector<std::shared_ptr<LayoutConstraint>> list;
    list.swap(changedConstants_);
    for (const auto& c : list)
        if (c->engine_ == this && c->solverId_ >= 0 && !solver_->setConstant(c->solverId_, -c->constant_))
            break;
    if (!solver_->isBroken())
        return;
    // The rebuild that follows reinstalls everything with its current constant
    // and breaks only a true conflict; the changed constraints go in last, so
    // that the one broken is a changed one.
    std::stable_partition(installed_.begin(), installed_.end(), [&](LayoutConstraint* c) {
        return std::none_of(list.begin(), list.end(), [&](const auto& changed) { return changed.get() == c; });
    });
    for (size_t i = 0; i < installed_.size(); ++i)
        installed_[i]->installIndex_ = static_cast<int32_t>(i);
}

void LayoutEngine::rebuild()
{
    // Starts over from the installed constraints, leaving the broken ones out.
    for (;;) {
        std::vector<LayoutConstraint*> list = installed_;
        for (auto* c : list) {
            c->engine_ = nullptr;
            c->solverId_ = -1;
            c->installIndex_ = -1;
        }
        installed_.clear();
        for (auto& rec : records_)
            if (rec.alive && rec.item)
                rec.item->engine_ = nullptr;
        records_.clear();
        extras_.clear();
        freeRecords_.clear();
        heightForWidthViews_.clear();
        framesDirty_.clear();
        intrinsicDirty_.clear();
        visitedByOldSolvers_ += solver_->cellsVisited();
        solver_ = std::make_unique<Solver>();
        bool ok = true;
        for (auto* c : list) {
            if (c->broken_) {
                c->engine_ = this;
                c->installIndex_ = static_cast<int32_t>(installed_.size());
                installed_.push_back(c);
                continue;
            }
            if (!install(c)) {
                // `c` broke the solver and is now marked broken: start again with the whole list.
                installed_ = list;
                for (size_t i = 0; i < list.size(); ++i) {
                    list[i]->engine_ = this;
                    list[i]->solverId_ = -1;
                    list[i]->installIndex_ = static_cast<int32_t>(i);
                }
                ok = false;
                break;
            }
        }
        if (ok)
            break;
    }
    dirty_ = true;
}

void LayoutEngine::queueWholeTree()
{
    if (!wholeTreePending_)
        return;
    wholeTreePending_ = false;
    subtreeAdded(root_);
}

void LayoutEngine::installIfWaiting(LayoutConstraint* c)
{
    if (c->active_ && !c->dead_ && !c->engine_ && !install(c))
        rebuild();
}

void LayoutEngine::flushPending()
{
    if (wholeTreePending_) {
        wholeTreePending_ = false;
        // Installed as the walk reaches them, in the order a queue would hold
        // them: a second pass over a big tree would find none of it in the cache.
        // Counting first reads only the views, which stay cached for the walk.
        size_t listed = 0, views = 0;
        forEachInSubtree(root_, [&](View* v) {
            listed += v->constraints().size();
            ++views;
        });
        solver_->reserve(listed / 2, listed / 2);
        records_.reserve(records_.size() + views);
        extras_.reserve(extras_.size() + views);
        forEachInSubtreeByIndex(root_, [&](View* v) {
            for (size_t i = 0; i < v->constraints().size(); ++i)
                installIfWaiting(v->constraints()[i].get());
        });
    }
    while (!pending_.empty()) {
        std::vector<std::shared_ptr<LayoutConstraint>> list;
        list.swap(pending_);
        // Most are listed twice, once by each view; the views new to the
        // solver bring about as many variables again.
        solver_->reserve(list.size() / 2, list.size() / 2);
        for (auto& c : list) {
            installIfWaiting(c.get());
            // Let go while it is still in the cache, not in a sweep at the end.
            c.reset();
        }
    }
}

// --- tree changes -------------------------------------------------------

void LayoutEngine::subtreeAdded(View* subtree)
{
    queueWholeTree();
    forEachInSubtree(subtree, [&](View* v) {
        for (const auto& c : v->constraints())
            if (c->active_ && !c->engine_)
                pending_.push_back(c);
    });
    dirty_ = true;
}

void LayoutEngine::subtreeRemoved(View* subtree)
{
    queueWholeTree();
    // Counted once from each of its views: about half of what is installed.
    size_t named = 0;
    forEachInSubtree(subtree, [&](View* v) {
        for (const auto& c : v->constraints())
            named += c->engine_ == this;
    });
    if (named >= 256 && named >= installed_.size() && !updating_) {
        // Taking most of the tree out one constraint at a time would rework the
        // rows that sum the stack for every one of them: solve the rest afresh
        // (not in the middle of an update, which walks the records).
        forEachInSubtree(subtree, [&](View* v) {
            for (const auto& c : v->constraints())
                forget(c.get());
        });
        rebuild();
        return;
    }
    std::unordered_set<const View*> leaving;
    forEachInSubtree(subtree, [&](View* v) {
        leaving.insert(v);
        const auto list = v->constraints();
        for (const auto& c : list)
            uninstall(c.get());
    });
    // By owner rather than by the owners' guide lists: a subclass may keep a guide
    // as a member (a scroll view's content area), and it leaves with its view.
    for (auto& rec : records_)
        if (rec.alive && rec.item && leaving.count(rec.item->owningView()))
            releaseRecord(rec.item);
    dirty_ = true;
}

void LayoutEngine::frameChanged(View* view)
{
    if (Record* rec = existingRecord(view); rec && rec->pinned) {
        framesDirty_.insert(view);
        dirty_ = true;
    }
}

void LayoutEngine::placementModeChanged(View* view)
{
    Record* rec = existingRecord(view);
    if (!rec)
        return;
    tearDownFixed(*rec);
    removeIntrinsic(*rec);
    extra(*rec).heightForWidthAt = -1;
    unlistHeightForWidth(*rec);
    setUpRecord(*rec);
    dirty_ = true;
}

void LayoutEngine::intrinsicSizeChanged(View* view)
{
    if (existingRecord(view)) {
        intrinsicDirty_.insert(view);
        dirty_ = true;
    }
}

void LayoutEngine::intrinsicPrioritiesChanged(View* view)
{
    Record* rec = existingRecord(view);
    if (!rec || rec->pinned)
        return;
    removeIntrinsic(*rec);
    refreshIntrinsic(*rec, view, extra(*rec).heightForWidthAt);
}

void LayoutEngine::safeAreaChanged(View* view)
{
    Record* rec = view->safeAreaGuide_ ? existingRecord(view->safeAreaGuide_) : nullptr;
    if (!rec || extra(*rec).fixed.size() != 4)
        return;
    const EdgeInsets in = view->safeAreaInsets();
    const auto& fixed = extra(*rec).fixed;
    solver_->setConstant(fixed[0], -in.left);
    solver_->setConstant(fixed[1], -in.top);
    solver_->setConstant(fixed[2], in.left + in.right);
    solver_->setConstant(fixed[3], in.top + in.bottom);
    dirty_ = true;
}

// --- solving ------------------------------------------------------------

bool LayoutEngine::resolveHeightForWidth()
{
    bool changed = false;
    for (View* v : heightForWidthViews_) {
        Record* rec = existingRecord(v);
        if (!rec || rec->pinned)
            continue;
        const double w = tidy(solver_->value(rec->width));
        if (std::abs(w - extra(*rec).heightForWidthAt) > 1e-6) {
            refreshIntrinsic(*rec, v, w);
            changed = true;
        }
    }
    return changed;
}

void LayoutEngine::writeFrames()
{
    for (auto& rec : records_) {
        if (!rec.alive || !rec.item)
            continue;
        const Rect r(tidy(solver_->value(rec.left)), tidy(solver_->value(rec.top)), tidy(solver_->value(rec.width)),
                     tidy(solver_->value(rec.height)));
        if (rec.item->isGuide()) {
            auto* guide = static_cast<LayoutGuide*>(rec.item);
            const bool moved = guide->frame_ != r;
            guide->frame_ = r;
            // A scroll view takes its content size from its content area when it lays out:
            // content that grew or shrank after it did (a picture arriving) must reach it.
            if (moved && guide->kind() == LayoutGuide::Kind::contentArea && guide->owningView())
                guide->owningView()->setNeedsLayout();
            continue;
        }
        View* v = static_cast<View*>(rec.item);
        if (v->translatesAutoresizingMaskIntoConstraints())
            continue;
        if (!v->superview())
            v->setFrameFromLayout(Rect(v->frame().origin, r.size), root_);
        else
            v->setFrameFromLayout(r, root_);
    }
}

void LayoutEngine::update()
{
    if (!dirty_ || updating_)
        return;
    updating_ = true;
    // A constraint added and removed leaves its symbols in the solver, and
    // measuring a row adds and removes some each time: once the leftovers
    // outnumber what the installed constraints use, the solver starts afresh
    // with those alone, so that scrolling a long list does not grow it for
    // ever. A leftover costs far more memory than its share of a rebuild's
    // time (a phone screen rebuilds in about 2 ms), so the bound is kept low.
    // Records of views that are gone keep their variables too: only live ones count.
    const size_t liveVariables = 4 * (records_.size() - freeRecords_.size());
    if (solver_->symbolCount() > 2 * solver_->constraintCount() + liveVariables + 4096)
        rebuild();
    applyChangedConstants();
    flushPending();
    for (View* v : framesDirty_) {
        Record* rec = existingRecord(v);
        if (!rec || !rec->pinned || extra(*rec).fixed.size() != 4)
            continue;
        const Rect f = v->frame();
        const auto& fixed = extra(*rec).fixed;
        solver_->setConstant(fixed[0], -f.x());
        solver_->setConstant(fixed[1], -f.y());
        solver_->setConstant(fixed[2], -f.width());
        solver_->setConstant(fixed[3], -f.height());
    }
    framesDirty_.clear();
    for (View* v : intrinsicDirty_) {
        Record* rec = existingRecord(v);
        if (rec && !rec->pinned)
            refreshIntrinsic(*rec, v, extra(*rec).heightForWidthAt);
    }
    intrinsicDirty_.clear();
    // A required constraint that stopped holding (a changed constant or frame)
    // leaves the solver broken: it is rebuilt without the offending constraint.
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (solver_->isBroken()) {
            rebuild();
            flushPending();
        }
        for (int round = 0; round < 8; ++round) {
            for (int i = 0; i < 8 && resolveHeightForWidth(); ++i) {
            }
            if (!keepSizesNonNegative())
                break;
        }
        if (!solver_->isBroken())
            break;
    }
    writeFrames();
    dirty_ = false;
    updating_ = false;
}

Size LayoutEngine::fittingSize(View* view, const Size& target, float horizontalPriority, float verticalPriority)
{
    update();
    Record& rec = record(view);
    const uint32_t index = view->record_;
    bool hadPins = false;
    if (rec.pinned && extra(rec).fixed.size() == 4) {
        hadPins = true;
        solver_->removeConstraint(extra(rec).fixed[2]);
        solver_->removeConstraint(extra(rec).fixed[3]);
    }
    Record& r = records_[index];
    const auto w = addManaged({{r.width, 1}}, -target.width, Solver::Relation::equal, strength(horizontalPriority));
    const auto h = addManaged({{r.height, 1}}, -target.height, Solver::Relation::equal, strength(verticalPriority));
    for (int round = 0; round < 8; ++round) {
        for (int i = 0; i < 8 && resolveHeightForWidth(); ++i) {
        }
        if (!keepSizesNonNegative())
            break;
    }
    const Size size(tidy(solver_->value(r.width)), tidy(solver_->value(r.height)));
    solver_->removeConstraint(w);
    solver_->removeConstraint(h);
    if (hadPins) {
        const Rect f = view->frame();
        Record& again = records_[index];
        extra(again).fixed[2] = addManaged({{again.width, 1}}, -f.width(), Solver::Relation::equal, Solver::required);
        extra(again).fixed[3] = addManaged({{again.height, 1}}, -f.height(), Solver::Relation::equal, Solver::required);
    }
    dirty_ = true;
    if (solver_->isBroken())
        rebuild();
    return size;
}

} // namespace platform
