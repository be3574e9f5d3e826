#include "Platform/UI/Layout/Solver.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace platform {

namespace {
constexpr double epsilon = 1.0e-8;
bool nearZero(double v)
{
    return v < epsilon && v > -epsilon;
}
} // namespace

// --- loose rows -----------------------------------------------------------

void Solver::LooseRow::add(Symbol s, double c)
{
    for (size_t i = 0; i < cells.size(); ++i) {
        if (cells[i].symbol == s) {
            cells[i].coefficient += c;
            if (nearZero(cells[i].coefficient)) {
                cells[i] = cells.back();
                cells.pop_back();
            }
            return;
        }
    }
    if (!nearZero(c))
        cells.push_back({s, c});
}

double Solver::LooseRow::coefficient(Symbol s) const
{
    for (const auto& cell : cells)
        if (cell.symbol == s)
            return cell.coefficient;
    return 0;
}

void Solver::LooseRow::remove(Symbol s)
{
    for (size_t i = 0; i < cells.size(); ++i) {
        if (cells[i].symbol == s) {
            cells[i] = cells.back();
            cells.pop_back();
            return;
        }
    }
}

// --- symbols and rows -----------------------------------------------------

Solver::Symbol Solver::newSymbol(SymbolType type)
{
    symbols_.push_back(SymbolInfo{type, noRow, {}});
    objective_.push_back(0);
    slot_.push_back(-1);
    return static_cast<Symbol>(symbols_.size() - 1);
}

Solver::Variable Solver::newVariable()
{
    variableSymbol_.push_back(newSymbol(SymbolType::external));
    return static_cast<Variable>(variableSymbol_.size() - 1);
}

int32_t Solver::allocRow()
{
    if (!freeRows_.empty()) {
        const int32_t r = freeRows_.back();
        freeRows_.pop_back();
        return r;
    }
    rows_.emplace_back();
    return static_cast<int32_t>(rows_.size() - 1);
}

void Solver::freeRow(int32_t r)
{
    Row& row = rows_[r];
    for (const auto& cell : row.cells) {
        auto& occ = symbols_[cell.symbol].occurrences;
        auto it = std::find(occ.begin(), occ.end(), r);
        if (it != occ.end()) {
            *it = occ.back();
            occ.pop_back();
        }
    }
    if (row.basic != noSymbol)
        symbols_[row.basic].row = noRow;
    row.cells.clear();
    row.basic = noSymbol;
    row.constant = 0;
    freeRows_.push_back(r);
}

void Solver::rowRemoveCell(int32_t r, size_t index)
{
    Row& row = rows_[r];
    auto& occ = symbols_[row.cells[index].symbol].occurrences;
    auto it = std::find(occ.begin(), occ.end(), r);
    if (it != occ.end()) {
        *it = occ.back();
        occ.pop_back();
    }
    row.cells[index] = row.cells.back();
    row.cells.pop_back();
}

void Solver::rowAdd(int32_t r, Symbol s, double c)
{
    Row& row = rows_[r];
    for (size_t i = 0; i < row.cells.size(); ++i) {
        if (row.cells[i].symbol == s) {
            row.cells[i].coefficient += c;
            if (nearZero(row.cells[i].coefficient))
                rowRemoveCell(r, i);
            return;
        }
    }
    if (nearZero(c))
        return;
    row.cells.push_back({s, c});
    symbols_[s].occurrences.push_back(r);
}

void Solver::rowInsertRow(int32_t r, const Row& other, double c, Symbol skip)
{
    Row& row = rows_[r];
    row.constant += c * other.constant;
    if (other.cells.size() < 4) {
        for (const auto& cell : other.cells)
            if (cell.symbol != skip)
                rowAdd(r, cell.symbol, c * cell.coefficient);
        return;
    }
    for (size_t i = 0; i < row.cells.size(); ++i)
        slot_[row.cells[i].symbol] = static_cast<int32_t>(i);
    for (const auto& cell : other.cells) {
        if (cell.symbol == skip)
            continue;
        const int32_t at = slot_[cell.symbol];
        if (at >= 0) {
            row.cells[at].coefficient += c * cell.coefficient;
        } else {
            slot_[cell.symbol] = static_cast<int32_t>(row.cells.size());
            row.cells.push_back({cell.symbol, c * cell.coefficient});
            symbols_[cell.symbol].occurrences.push_back(r);
        }
    }
    for (const auto& cell : row.cells)
        slot_[cell.symbol] = -1;
    for (size_t i = row.cells.size(); i-- > 0;)
        if (nearZero(row.cells[i].coefficient))
            rowRemoveCell(r, i);
}

void Solver::looseInsert(LooseRow& row, double constant, const std::vector<Cell>& cells, double c)
{
    row.constant += c * constant;
    for (size_t i = 0; i < row.cells.size(); ++i)
        slot_[row.cells[i].symbol] = static_cast<int32_t>(i);
    for (const auto& cell : cells) {
        const int32_t at = slot_[cell.symbol];
        if (at >= 0) {
            row.cells[at].coefficient += c * cell.coefficient;
        } else {
            slot_[cell.symbol] = static_cast<int32_t>(row.cells.size());
            row.cells.push_back({cell.symbol, c * cell.coefficient});
        }
    }
    size_t kept = 0;
    for (size_t i = 0; i < row.cells.size(); ++i) {
        slot_[row.cells[i].symbol] = -1;
        if (!nearZero(row.cells[i].coefficient))
            row.cells[kept++] = row.cells[i];
    }
    row.cells.resize(kept);
}

double Solver::rowCoefficient(int32_t r, Symbol s) const
{
    for (const auto& cell : rows_[r].cells)
        if (cell.symbol == s)
            return cell.coefficient;
    return 0;
}

void Solver::setBasic(int32_t r, Symbol s)
{
    rows_[r].basic = s;
    symbols_[s].row = r;
}

void Solver::objAdd(Symbol s, double c)
{
    const double before = objective_[s];
    double after = before + c;
    if (nearZero(after))
        after = 0;
    objective_[s] = after;
    if (after < -epsilon && !(before < -epsilon))
        negative_.push(s);
}

void Solver::objInsertRow(const Row& row, double c)
{
    objectiveConstant_ += c * row.constant;
    for (const auto& cell : row.cells)
        objAdd(cell.symbol, c * cell.coefficient);
}

// --- building constraints -------------------------------------------------

Solver::LooseRow Solver::createRow(const std::vector<Term>& terms, double constant, Relation relation,
                                   double strength, double otherStrength, ConstraintInfo& tag)
{
    LooseRow row;
    row.constant = constant;
    row.cells.reserve(terms.size() + 4);
    for (const auto& term : terms) {
        if (nearZero(term.coefficient))
            continue;
        const Symbol s = variableSymbol_[term.variable];
        const int32_t r = symbols_[s].row;
        if (r != noRow)
            looseInsert(row, rows_[r].constant, rows_[r].cells, term.coefficient);
        else
            row.add(s, term.coefficient);
    }
    const bool isRequired = strength == required;
    switch (relation) {
    case Relation::lessOrEqual:
    case Relation::greaterOrEqual: {
        const double coeff = relation == Relation::lessOrEqual ? 1.0 : -1.0;
        const Symbol slack = newSymbol(SymbolType::slack);
        tag.marker = slack;
        tag.markerCoefficient = coeff;
        row.add(slack, coeff);
        if (!isRequired) {
            const Symbol error = newSymbol(SymbolType::error);
            tag.other = error;
            row.add(error, -coeff);
            objAdd(error, strength);
        }
        break;
    }
    case Relation::equal:
        if (!isRequired) {
            const Symbol plus = newSymbol(SymbolType::error);
            const Symbol minus = newSymbol(SymbolType::error);
            tag.marker = plus;
            tag.markerCoefficient = -1.0;
            tag.other = minus;
            row.add(plus, -1.0);
            row.add(minus, 1.0);
            objAdd(plus, strength);
            objAdd(minus, otherStrength);
        } else {
            const Symbol dummy = newSymbol(SymbolType::dummy);
            tag.marker = dummy;
            tag.markerCoefficient = 1.0;
            row.add(dummy, 1.0);
        }
        break;
    }
    if (row.constant < 0) {
        row.constant = -row.constant;
        for (auto& cell : row.cells)
            cell.coefficient = -cell.coefficient;
    }
    return row;
}

Solver::Symbol Solver::chooseSubject(const LooseRow& row, const ConstraintInfo& tag) const
{
    // A variable found in no other row costs no substitution.
    Symbol best = noSymbol;
    size_t bestCount = std::numeric_limits<size_t>::max();
    for (const auto& cell : row.cells) {
        if (symbols_[cell.symbol].type != SymbolType::external)
            continue;
        const size_t count = symbols_[cell.symbol].occurrences.size();
        if (count < bestCount) {
            best = cell.symbol;
            bestCount = count;
            if (count == 0)
                break;
        }
    }
    if (best != noSymbol)
        return best;
    auto pivotable = [&](Symbol s) {
        return s != noSymbol && (symbols_[s].type == SymbolType::slack || symbols_[s].type == SymbolType::error);
    };
    if (pivotable(tag.marker) && row.coefficient(tag.marker) < 0)
        return tag.marker;
    if (pivotable(tag.other) && row.coefficient(tag.other) < 0)
        return tag.other;
    return noSymbol;
}

void Solver::substitute(Symbol s, const Row& row)
{
    const std::vector<int32_t> occ = symbols_[s].occurrences;
    for (int32_t r : occ) {
        // Drop s from the row (its occurrence list is cleared below) and add c × row.
        auto& cells = rows_[r].cells;
        double c = 0;
        for (size_t i = 0; i < cells.size(); ++i) {
            if (cells[i].symbol == s) {
                c = cells[i].coefficient;
                cells[i] = cells.back();
                cells.pop_back();
                break;
            }
        }
        rowInsertRow(r, row, c, noSymbol);
        const Symbol basic = rows_[r].basic;
        if (restricted(basic) && rows_[r].constant < 0)
            infeasible_.push_back(basic);
    }
    symbols_[s].occurrences.clear();
    const double oc = objective_[s];
    if (oc != 0) {
        objective_[s] = 0;
        objInsertRow(row, oc);
    }
    if (artificial_) {
        const double ac = artificial_->coefficient(s);
        if (ac != 0) {
            artificial_->remove(s);
            looseInsert(*artificial_, row.constant, row.cells, ac);
        }
    }
}

void Solver::solveAndInstall(Row&& row, Symbol leaving, Symbol entering)
{
    // row: 0 = constant + Σ cells (leaving, when given, already among the cells).
    (void)leaving;
    double a = 0;
    for (size_t i = 0; i < row.cells.size(); ++i) {
        if (row.cells[i].symbol == entering) {
            a = row.cells[i].coefficient;
            row.cells[i] = row.cells.back();
            row.cells.pop_back();
            break;
        }
    }
    const double k = -1.0 / a;
    row.constant *= k;
    for (auto& cell : row.cells)
        cell.coefficient *= k;
    substitute(entering, row);
    const int32_t r = allocRow();
    Row& target = rows_[r];
    target.constant = row.constant;
    target.cells.swap(row.cells);
    for (const auto& cell : target.cells)
        symbols_[cell.symbol].occurrences.push_back(r);
    setBasic(r, entering);
}

int32_t Solver::installRow(LooseRow&& loose, Symbol subject)
{
    Row row;
    row.constant = loose.constant;
    row.cells = std::move(loose.cells);
    solveAndInstall(std::move(row), noSymbol, subject);
    return symbols_[subject].row;
}

Solver::Row Solver::takeRow(int32_t r)
{
    Row& source = rows_[r];
    for (const auto& cell : source.cells) {
        auto& occ = symbols_[cell.symbol].occurrences;
        auto it = std::find(occ.begin(), occ.end(), r);
        if (it != occ.end()) {
            *it = occ.back();
            occ.pop_back();
        }
    }
    Row row;
    row.constant = source.constant;
    row.basic = source.basic;
    row.cells.swap(source.cells);
    if (source.basic != noSymbol)
        symbols_[source.basic].row = noRow;
    source.basic = noSymbol;
    source.constant = 0;
    freeRows_.push_back(r);
    return row;
}

void Solver::pivot(int32_t leavingRow, Symbol entering)
{
    Row row = takeRow(leavingRow);
    const Symbol leaving = row.basic;
    // leaving = c + Σ  =>  0 = c + Σ - leaving
    row.cells.push_back({leaving, -1.0});
    solveAndInstall(std::move(row), leaving, entering);
}

Solver::Symbol Solver::enteringSymbol()
{
    while (!negative_.empty()) {
        const Symbol s = negative_.top();
        negative_.pop();
        if (objective_[s] < -epsilon && symbols_[s].type != SymbolType::dummy && symbols_[s].row == noRow)
            return s;
    }
    return noSymbol;
}

int32_t Solver::leavingRow(Symbol entering) const
{
    double best = std::numeric_limits<double>::max();
    int32_t found = noRow;
    for (int32_t r : symbols_[entering].occurrences) {
        const Symbol basic = rows_[r].basic;
        if (!restricted(basic))
            continue;
        const double c = rowCoefficient(r, entering);
        if (c < 0) {
            const double ratio = -rows_[r].constant / c;
            if (ratio < best || (ratio == best && found != noRow && basic < rows_[found].basic)) {
                best = ratio;
                found = r;
            }
        }
    }
    return found;
}

bool Solver::optimize()
{
    for (;;) {
        const Symbol entering = enteringSymbol();
        if (entering == noSymbol)
            return true;
        const int32_t r = leavingRow(entering);
        if (r == noRow)
            return false; // unbounded objective: cannot happen with non-negative weights
        pivot(r, entering);
    }
}

bool Solver::optimizeArtificial(LooseRow& objective)
{
    for (;;) {
        Symbol entering = noSymbol;
        for (const auto& cell : objective.cells)
            if (cell.coefficient < -epsilon && symbols_[cell.symbol].type != SymbolType::dummy &&
                (entering == noSymbol || cell.symbol < entering))
                entering = cell.symbol;
        if (entering == noSymbol)
            return true;
        const int32_t r = leavingRow(entering);
        if (r == noRow)
            return false;
        pivot(r, entering);
    }
}

bool Solver::dualOptimize()
{
    while (!infeasible_.empty()) {
        const Symbol leaving = infeasible_.back();
        infeasible_.pop_back();
        const int32_t r = symbols_[leaving].row;
        if (r == noRow || rows_[r].constant >= 0 || nearZero(rows_[r].constant))
            continue;
        Symbol entering = noSymbol;
        double best = std::numeric_limits<double>::max();
        for (const auto& cell : rows_[r].cells) {
            if (cell.coefficient > 0 && symbols_[cell.symbol].type != SymbolType::dummy) {
                const double ratio = objective_[cell.symbol] / cell.coefficient;
                if (ratio < best) {
                    best = ratio;
                    entering = cell.symbol;
                }
            }
        }
        if (entering == noSymbol) {
            infeasible_.clear();
            return false;
        }
        pivot(r, entering);
    }
    return true;
}

bool Solver::addWithArtificialVariable(const LooseRow& loose)
{
    const Symbol art = newSymbol(SymbolType::slack);
    // The artificial variable is the row's basic symbol: art = constant + Σ cells.
    const int32_t r = allocRow();
    rows_[r].constant = loose.constant;
    rows_[r].cells = loose.cells;
    for (const auto& cell : rows_[r].cells)
        symbols_[cell.symbol].occurrences.push_back(r);
    setBasic(r, art);

    LooseRow objective = loose;
    artificial_ = &objective;
    const bool bounded = optimizeArtificial(objective);
    artificial_ = nullptr;
    const bool success = bounded && nearZero(objective.constant);

    const int32_t artRow = symbols_[art].row;
    if (artRow != noRow) {
        Row row;
        row.constant = rows_[artRow].constant;
        row.cells = rows_[artRow].cells;
        freeRow(artRow);
        if (row.cells.empty())
            return success;
        Symbol entering = noSymbol;
        for (const auto& cell : row.cells) {
            if (symbols_[cell.symbol].type == SymbolType::slack || symbols_[cell.symbol].type == SymbolType::error) {
                entering = cell.symbol;
                break;
            }
        }
        if (entering == noSymbol)
            return false;
        row.cells.push_back({art, -1.0});
        solveAndInstall(std::move(row), art, entering);
    }
    const std::vector<int32_t> occ = symbols_[art].occurrences;
    for (int32_t o : occ) {
        auto& cells = rows_[o].cells;
        for (size_t i = 0; i < cells.size(); ++i)
            if (cells[i].symbol == art) {
                rowRemoveCell(o, i);
                break;
            }
    }
    objective_[art] = 0;
    return success;
}

Solver::ConstraintId Solver::addConstraint(const std::vector<Term>& terms, double constant, Relation relation,
                                           double strength)
{
    return add(terms, constant, relation, strength, strength);
}

Solver::ConstraintId Solver::addAsymmetricEquality(const std::vector<Term>& terms, double constant, double above,
                                                   double below)
{
    return add(terms, constant, Relation::equal, above, below);
}

Solver::ConstraintId Solver::add(const std::vector<Term>& terms, double constant, Relation relation, double strength,
                                 double otherStrength)
{
    if (broken_)
        return invalidConstraint;
    ConstraintInfo tag;
    tag.constant = constant;
    tag.strength = strength;
    tag.otherStrength = otherStrength;
    LooseRow row = createRow(terms, constant, relation, strength, otherStrength, tag);

    Symbol subject = chooseSubject(row, tag);
    if (subject == noSymbol) {
        bool allDummies = true;
        for (const auto& cell : row.cells)
            if (symbols_[cell.symbol].type != SymbolType::dummy) {
                allDummies = false;
                break;
            }
        if (allDummies) {
            if (!nearZero(row.constant))
                return invalidConstraint; // nothing was changed
            subject = tag.marker;
        }
    }
    if (subject == noSymbol && symbols_[tag.marker].type == SymbolType::slack && row.coefficient(tag.marker) > 0) {
        // A required inequality over determined variables: its new slack starts
        // out negative when the inequality doesn't hold yet, and the dual simplex
        // restores feasibility while keeping the objective optimal.
        installRow(std::move(row), tag.marker);
        if (rows_[symbols_[tag.marker].row].constant < 0)
            infeasible_.push_back(tag.marker);
        if (!dualOptimize()) {
            broken_ = true;
            return invalidConstraint;
        }
    } else if (subject == noSymbol) {
        if (!addWithArtificialVariable(row)) {
            broken_ = true;
            return invalidConstraint;
        }
    } else {
        installRow(std::move(row), subject);
    }
    if (!optimize()) {
        broken_ = true;
        return invalidConstraint;
    }
    tag.alive = true;
    ConstraintId id;
    if (!freeConstraints_.empty()) {
        id = freeConstraints_.back();
        freeConstraints_.pop_back();
        constraints_[id] = tag;
    } else {
        id = static_cast<ConstraintId>(constraints_.size());
        constraints_.push_back(tag);
    }
    ++constraintCount_;
    return id;
}

int32_t Solver::markerLeavingRow(Symbol marker) const
{
    double r1 = std::numeric_limits<double>::max(), r2 = r1;
    int32_t first = noRow, second = noRow, third = noRow;
    for (int32_t r : symbols_[marker].occurrences) {
        const double c = rowCoefficient(r, marker);
        if (c == 0)
            continue;
        const Symbol basic = rows_[r].basic;
        if (!restricted(basic)) {
            if (third == noRow)
                third = r;
        } else if (c < 0) {
            const double ratio = -rows_[r].constant / c;
            if (ratio < r1) {
                r1 = ratio;
                first = r;
            }
        } else {
            const double ratio = rows_[r].constant / c;
            if (ratio < r2) {
                r2 = ratio;
                second = r;
            }
        }
    }
    if (first != noRow)
        return first;
    if (second != noRow)
        return second;
    return third;
}

void Solver::removeConstraint(ConstraintId id)
{
    if (id < 0 || static_cast<size_t>(id) >= constraints_.size() || !constraints_[id].alive)
        return;
    ConstraintInfo tag = constraints_[id];
    constraints_[id].alive = false;
    freeConstraints_.push_back(id);
    --constraintCount_;
    if (broken_)
        return;

    auto removeErrorEffects = [&](Symbol s, double strength) {
        if (s == noSymbol || symbols_[s].type != SymbolType::error)
            return;
        const int32_t r = symbols_[s].row;
        if (r != noRow)
            objInsertRow(rows_[r], -strength);
        else
            objAdd(s, -strength);
    };
    removeErrorEffects(tag.marker, tag.strength);
    // The error of an inequality has the constraint's strength; the lower error of
    // an equality has the other one.
    removeErrorEffects(tag.other, symbols_[tag.marker].type == SymbolType::slack ? tag.strength : tag.otherStrength);

    const int32_t markerRow = symbols_[tag.marker].row;
    if (markerRow != noRow) {
        freeRow(markerRow);
    } else {
        const int32_t r = markerLeavingRow(tag.marker);
        if (r != noRow) {
            Row row = takeRow(r);
            const Symbol leaving = row.basic;
            row.cells.push_back({leaving, -1.0});
            // Solve for the marker and eliminate it everywhere; its row is dropped.
            double a = 0;
            for (size_t i = 0; i < row.cells.size(); ++i)
                if (row.cells[i].symbol == tag.marker) {
                    a = row.cells[i].coefficient;
                    row.cells[i] = row.cells.back();
                    row.cells.pop_back();
                    break;
                }
            const double k = -1.0 / a;
            row.constant *= k;
            for (auto& cell : row.cells)
                cell.coefficient *= k;
            substitute(tag.marker, row);
        }
    }
    if (!optimize())
        broken_ = true;
}

bool Solver::setConstant(ConstraintId id, double constant)
{
    if (broken_ || id < 0 || static_cast<size_t>(id) >= constraints_.size() || !constraints_[id].alive)
        return false;
    ConstraintInfo& tag = constraints_[id];
    const double dK = constant - tag.constant;
    if (nearZero(dK))
        return true;
    tag.constant = constant;
    // The constraint reads  expr + K + a·marker + … = 0. Moving K by dK is the
    // same as moving the marker by dK/a, so only rows that hold the marker change.
    const SymbolType markerType = symbols_[tag.marker].type;
    const double shift = dK / tag.markerCoefficient;
    const int32_t r = symbols_[tag.marker].row;
    if (r != noRow) {
        rows_[r].constant -= shift;
        if (markerType == SymbolType::dummy) {
            if (!nearZero(rows_[r].constant)) {
                broken_ = true;
                return false;
            }
        } else if (rows_[r].constant < 0) {
            infeasible_.push_back(tag.marker);
        }
    } else {
        for (int32_t o : symbols_[tag.marker].occurrences) {
            const double c = rowCoefficient(o, tag.marker);
            rows_[o].constant += c * shift;
            const Symbol basic = rows_[o].basic;
            if (symbols_[basic].type == SymbolType::dummy) {
                if (!nearZero(rows_[o].constant)) {
                    broken_ = true;
                    return false;
                }
            } else if (restricted(basic) && rows_[o].constant < 0) {
                infeasible_.push_back(basic);
            }
        }
    }
    if (!dualOptimize()) {
        broken_ = true;
        return false;
    }
    return true;
}

double Solver::value(Variable v) const
{
    const Symbol s = variableSymbol_[v];
    const int32_t r = symbols_[s].row;
    return r != noRow ? rows_[r].constant : 0.0;
}

} // namespace platform
