/*
 * Solves linear equalities and inequalities, each with a strength, incrementally by the simplex
 * method, so that constraints can be added, removed or given a new constant without rebuilding.
 * The tableau is a set of rows, each stating that a basic symbol equals the row's constant plus
 * sorted (symbol, coefficient) cells. Occurrence lists record which rows hold each symbol, and the
 * objective holds error weights per symbol. A required equality that names a variable seen nowhere
 * else becomes a definition outside the tableau; it is expanded only when a row names it, and its
 * value is computed lazily once per epoch. Once any step fails, broken_ is set and no later change
 * is applied.
 */
#include "Platform/UI/Layout/Solver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace platform {

namespace {
// Coefficients, constants and objective weights closer to zero than this count as zero, so
// cancellation leaves no noise cells behind in rows.
constexpr double epsilon = 1.0e-8;
// The work is counted where tests judge the solver by it, never in the player.
#if defined(PLAYER_COUNT_SOLVER_WORK)
constexpr bool countsWork = true;
#else
// Read only through `if constexpr`, so the counting increments are compiled out when it is false.
constexpr bool countsWork = false;
#endif
bool nearZero(double v)
{
    // Both bounds are strict: a value of exactly ±epsilon is not near zero.
    return v < epsilon && v > -epsilon;
}
} // namespace

// Cells of every row are kept sorted by symbol, so a coefficient is found by
// binary search and two rows merge in one pass.
size_t Solver::lowerBound(const std::vector<Cell>& cells, Symbol s)
{
    // Halving without a branch on the comparison, which is a coin toss in a long row.
    size_t n = cells.size();
    // An empty row has only one place to insert, at 0.
    if (n == 0)
        return 0;
    const Cell* base = cells.data();
    // Example over symbols [2, 5, 9] with s = 6. n = 3, half = 1: the symbol 2 is below 6, so base
    // moves to 5 and n becomes 2. half = 1: the symbol 5 is below 6, so base moves to 9 and n
    // becomes 1.
    while (n > 1) {
        const size_t half = n / 2;
        base = base[half - 1].symbol < s ? base + half : base;
        n -= half;
    }
    // The loop stops at the last candidate. When even that one is below s, the answer is one past
    // it, which may be cells.size(). In the example, 9 is not below 6, so the result is index 2.
    return static_cast<size_t>(base - cells.data()) + (base->symbol < s ? 1 : 0);
}

int64_t Solver::findCell(const std::vector<Cell>& cells, Symbol s)
{
    const size_t i = lowerBound(cells, s);
    // -1 means the symbol has no cell, which callers read as a coefficient of 0.
    return i < cells.size() && cells[i].symbol == s ? static_cast<int64_t>(i) : -1;
}

// --- occurrence lists -----------------------------------------------------

// --- loose rows -----------------------------------------------------------

void Solver::LooseRow::add(Symbol s, double c)
{
    // A loose row is one being built, so unlike rowAdd this keeps no occurrence lists.
    const size_t i = lowerBound(cells, s);
    if (i < cells.size() && cells[i].symbol == s) {
        cells[i].coefficient += c;
        // A coefficient that cancels takes its cell with it, which keeps "no cell" and "zero" the
        // same thing.
        if (nearZero(cells[i].coefficient))
            cells.erase(cells.begin() + static_cast<long>(i));
        return;
    }
    // A near-zero coefficient for a new symbol is never inserted.
    if (!nearZero(c))
        cells.insert(cells.begin() + static_cast<long>(i), Cell{s, c});
}

double Solver::LooseRow::coefficient(Symbol s) const
{
    const int64_t i = findCell(cells, s);
    return i >= 0 ? cells[i].coefficient : 0;
}

void Solver::LooseRow::remove(Symbol s)
{
    const int64_t i = findCell(cells, s);
    if (i >= 0)
        cells.erase(cells.begin() + i);
}

// --- symbols and rows -----------------------------------------------------

Solver::Symbol Solver::newSymbol(SymbolType type)
{
    // Tables of these are dropped without a pass over their entries.
    static_assert(std::is_trivially_destructible_v<Occurrences> && std::is_trivially_destructible_v<Definition>);
    // Each new symbol gets one entry in three tables indexed by symbol, and it starts out
    // non-basic.
    symbols_.push_back(SymbolInfo{type, noRow});
    occurrences_.emplace_back();
    objective_.push_back(0);
    // Symbols are numbered consecutively, so a higher symbol is a newer one. define and
    // chooseSubject rely on this to prefer the newest.
    return static_cast<Symbol>(symbols_.size() - 1);
}

Solver::Variable Solver::newVariable()
{
    // Variables are a separate numbering that maps to their external symbols, so a Variable index
    // is not a Symbol.
    variableSymbol_.push_back(newSymbol(SymbolType::external));
    return static_cast<Variable>(variableSymbol_.size() - 1);
}

void Solver::reserve(size_t constraints, size_t variables)
{
    // Never below double: small batches one after another must still grow
    // the tables geometrically.
    auto room = [](auto& table, size_t more) {
        // Example: size 90, capacity 100 and 20 more give needed = 110, so capacity becomes
        // max(110, 200) = 200.
        const size_t needed = table.size() + more;
        if (needed > table.capacity())
            table.reserve(std::max(needed, 2 * table.capacity()));
    };
    // A constraint brings at most two symbols and one row.
    const size_t symbols = 2 * constraints + variables;
    room(symbols_, symbols);
    room(occurrences_, symbols);
    room(objective_, symbols);
    room(variableSymbol_, variables);
    room(rows_, constraints);
    room(constraints_, constraints);
    // Most required equalities become definitions.
    room(definitions_, constraints);
    room(definitionValue_, constraints);
    room(definitionEpoch_, constraints);
}

int32_t Solver::allocRow()
{
    // Freed rows are reused first, so rows_ never shrinks and an index stays valid until freeRow
    // or takeRow hands it back.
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
    // The occurrence lists must mirror the cells exactly, so r leaves the list of every symbol in
    // the row before the cells go.
    for (const auto& cell : row.cells) {
        occurrences_[cell.symbol].remove(r);
    }
    // Unlinks the basic symbol so that it no longer points at a row that is gone.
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
    // The occurrence entry is dropped together with the cell to keep both in step.
    occurrences_[row.cells[index].symbol].remove(r);
    row.cells.erase(row.cells.begin() + static_cast<long>(index));
}

// Adds c to the coefficient of s in row r. Unlike LooseRow::add, this also keeps the occurrence
// list of s in step when the cell appears or cancels.
void Solver::rowAdd(int32_t r, Symbol s, double c)
{
    Row& row = rows_[r];
    const size_t i = lowerBound(row.cells, s);
    if (i < row.cells.size() && row.cells[i].symbol == s) {
        row.cells[i].coefficient += c;
        if (nearZero(row.cells[i].coefficient))
            rowRemoveCell(r, i);
        return;
    }
    if (nearZero(c))
        return;
    row.cells.insert(row.cells.begin() + static_cast<long>(i), Cell{s, c});
    occurrences_[s].push(r, occurrenceBlocks_);
}

// Adds c times other to row r, constant included.
void Solver::rowInsertRow(int32_t r, const Row& other, double c)
{
    Row& row = rows_[r];
    row.constant += c * other.constant;
    // A few cells into a long row: finding each costs less than copying the row.
    const size_t n = other.cells.size();
    // Example: 5 cells into a row of 40 gives 5·8 = 40 ≤ 40, so five binary-search inserts are
    // used. Into a row of 39, the rows are merged instead.
    if (n < 3 || (n <= 8 && n * 8 <= row.cells.size())) {
        for (const auto& cell : other.cells)
            rowAdd(r, cell.symbol, c * cell.coefficient);
        return;
    }
    // Both inputs are sorted by symbol, so one pass gives the sorted result. Occurrence lists
    // change only for symbols that enter the row or cancel out of it.
    const auto& a = row.cells;
    const auto& b = other.cells;
    std::vector<Cell>& merged = mergeScratch_;
    merged.clear();
    merged.reserve(a.size() + b.size());
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const Symbol sa = a[i].symbol, sb = b[j].symbol;
        if (sa < sb) {
            merged.push_back(a[i++]);
        } else if (sb < sa) {
            const double v = c * b[j++].coefficient;
            if (!nearZero(v)) {
                merged.push_back({sb, v});
                occurrences_[sb].push(r, occurrenceBlocks_);
            }
        } else {
            const double v = a[i++].coefficient + c * b[j++].coefficient;
            // The symbol was in the row and cancels, so the row leaves its occurrence list.
            if (nearZero(v))
                occurrences_[sa].remove(r);
            else
                merged.push_back({sa, v});
        }
    }
    // What is left of the row already has its occurrence entries.
    merged.insert(merged.end(), a.begin() + static_cast<long>(i), a.end());
    for (; j < b.size(); ++j) {
        const double v = c * b[j].coefficient;
        if (!nearZero(v)) {
            merged.push_back({b[j].symbol, v});
            occurrences_[b[j].symbol].push(r, occurrenceBlocks_);
        }
    }
    // The scratch may still hold the buffer of a long row merged before: a
    // short row that took it over would keep that memory for good.
    if (merged.capacity() <= 2 * merged.size() + 16)
        row.cells.swap(merged);
    else
        row.cells.assign(merged.begin(), merged.end());
}

// The same merge as rowInsertRow, for a loose row, which has no occurrence lists to keep. The old
// cell buffer always becomes the next scratch.
void Solver::looseInsert(LooseRow& row, double constant, const std::vector<Cell>& cells, double c)
{
    row.constant += c * constant;
    const auto& a = row.cells;
    std::vector<Cell>& merged = mergeScratch_;
    merged.clear();
    merged.reserve(a.size() + cells.size());
    size_t i = 0, j = 0;
    while (i < a.size() && j < cells.size()) {
        const Symbol sa = a[i].symbol, sb = cells[j].symbol;
        if (sa < sb) {
            merged.push_back(a[i++]);
        } else if (sb < sa) {
            const double v = c * cells[j++].coefficient;
            if (!nearZero(v))
                merged.push_back({sb, v});
        } else {
            const double v = a[i++].coefficient + c * cells[j++].coefficient;
            if (!nearZero(v))
                merged.push_back({sa, v});
        }
    }
    merged.insert(merged.end(), a.begin() + static_cast<long>(i), a.end());
    for (; j < cells.size(); ++j) {
        const double v = c * cells[j].coefficient;
        if (!nearZero(v))
            merged.push_back({cells[j].symbol, v});
    }
    row.cells.swap(merged);
}

// 0 when the row has no cell for s.
double Solver::rowCoefficient(int32_t r, Symbol s) const
{
    const int64_t i = findCell(rows_[r].cells, s);
    return i >= 0 ? rows_[r].cells[i].coefficient : 0;
}

void Solver::setBasic(int32_t r, Symbol s)
{
    // The link is kept both ways: row to basic symbol and symbol to row.
    rows_[r].basic = s;
    symbols_[s].row = r;
}

void Solver::objAdd(Symbol s, double c)
{
    const double before = objective_[s];
    double after = before + c;
    // Snapping to exact zero lets other code test `objective_[s] != 0` or `== 0` directly.
    if (nearZero(after))
        after = 0;
    objective_[s] = after;
    // A symbol is queued only when it crosses into negative, so the queue can hold stale entries;
    // enteringSymbol checks each one again.
    if (after < -epsilon && !(before < -epsilon))
        negative_.push(s);
}

void Solver::objInsertRow(const Row& row, double c)
{
    // Adds c times a row to the objective.
    objectiveConstant_ += c * row.constant;
    for (const auto& cell : row.cells)
        objAdd(cell.symbol, c * cell.coefficient);
}

// --- definitions ----------------------------------------------------------

bool Solver::define(const std::vector<Term>& terms, double constant, ConstraintInfo& tag)
{
    // Merges repeated variables in the terms; a linear search, as terms are few.
    std::vector<Cell>& merged = termScratch_;
    merged.clear();
    for (const auto& term : terms) {
        if (nearZero(term.coefficient))
            continue;
        const Symbol s = variableSymbol_[term.variable];
        auto same = std::find_if(merged.begin(), merged.end(), [&](const Cell& c) { return c.symbol == s; });
        if (same != merged.end())
            same->coefficient += term.coefficient;
        else
            merged.push_back({s, term.coefficient});
    }
    // The newest variable seen nowhere else, as a subject is chosen.
    Symbol subject = noSymbol;
    double a = 0;
    for (const auto& cell : merged) {
        const SymbolInfo& info = symbols_[cell.symbol];
        if (nearZero(cell.coefficient) || info.row != noRow || info.definition >= 0 || info.references > 0 ||
            occurrences_[cell.symbol].size() > 0 || objective_[cell.symbol] != 0)
            continue;
        if (subject == noSymbol || cell.symbol > subject) {
            subject = cell.symbol;
            a = cell.coefficient;
        }
    }
    // Without such a variable, the caller installs the constraint as a tableau row.
    if (subject == noSymbol)
        return false;
    int32_t index;
    // A freed slot is reused. Its order is still fresh, since definitionsMade_ only grows.
    if (!freeDefinitions_.empty()) {
        index = freeDefinitions_.back();
        freeDefinitions_.pop_back();
    } else {
        index = static_cast<int32_t>(definitions_.size());
        definitions_.emplace_back();
        definitionValue_.push_back(0);
        definitionEpoch_.push_back(0);
    }
    // 0 = constant + a·subject + Σ others + marker; the marker is made when a
    // row first takes the definition in. A slot left by another keeps its
    // terms' block.
    Definition& d = definitions_[index];
    d.symbol = subject;
    d.marker = noSymbol;
    d.constraint = invalidConstraint;
    d.constant = -constant / a;
    d.markerCoefficient = -1.0 / a;
    d.order = ++definitionsMade_;
    d.terms.clear();
    for (const auto& cell : merged) {
        if (cell.symbol == subject || nearZero(cell.coefficient))
            continue;
        d.terms.push({cell.symbol, -cell.coefficient / a}, termBlocks_);
        // A referenced symbol can never become the subject of a later definition. So a definition
        // only names symbols that are undefined or defined earlier, and the definitions form no
        // cycle.
        ++symbols_[cell.symbol].references;
    }
    // add bumps epoch_ before calling define, so 0 never matches and no stale cached value is
    // read.
    definitionEpoch_[index] = 0;
    symbols_[subject].definition = index;
    // The constraint's own view is expr + K + 1·marker = 0, which is what setConstant divides by.
    tag.markerCoefficient = 1.0;
    tag.definition = index;
    return true;
}

void Solver::dropDefinition(int32_t index)
{
    Definition& d = definitions_[index];
    // Undoes the reference counts so that these symbols can become subjects again.
    for (const auto& term : d.terms)
        --symbols_[term.symbol].references;
    symbols_[d.symbol].definition = -1;
    d.terms.clear();
    d.symbol = noSymbol;
    freeDefinitions_.push_back(index);
}

// Turns a definition back into an ordinary tableau row, with its subject basic, so that removing
// the constraint can go through the tableau.
void Solver::materialize(int32_t index)
{
    const Symbol subject = definitions_[index].symbol;
    accumulatedConstant_ = 0;
    // Expanding with coefficient 1 yields subject = constant + cells in tableau symbols, marker
    // included. accumulate creates the marker if no row has made one yet.
    accumulate(subject, 1.0);
    std::vector<Cell> cells;
    // Taken before dropDefinition: takeAccumulated skips symbols that are still defined, which
    // keeps the subject's own cell out of its row.
    takeAccumulated(cells);
    dropDefinition(index);
    const int32_t r = allocRow();
    rows_[r].constant = accumulatedConstant_;
    rows_[r].cells = std::move(cells);
    for (const auto& cell : rows_[r].cells)
        occurrences_[cell.symbol].push(r, occurrenceBlocks_);
    setBasic(r, subject);
}

// Adds c·s to a sparse accumulator, written in non-basic, non-defined symbols. Basic rows and
// definitions are substituted until none remain, and the constant goes to accumulatedConstant_.
void Solver::accumulate(Symbol s, double c)
{
    constexpr uint8_t touched = 1, queued = 2;
    auto add = [&](Symbol sym, double k) {
        if constexpr (countsWork)
            ++cellsVisited_;
        // accumulate itself may create markers, so the tables are grown to the current symbol
        // count rather than by one.
        if (sym >= accumulator_.size()) {
            accumulator_.resize(symbols_.size(), 0.0);
            accumulatorFlags_.resize(symbols_.size(), 0);
        }
        if (!(accumulatorFlags_[sym] & touched)) {
            accumulatorFlags_[sym] |= touched;
            touched_.push_back(sym);
        }
        accumulator_[sym] += k;
    };
    // Basic rows go in whole; defined symbols gather their coefficient first
    // and are expanded once each, by falling order.
    auto put = [&](Symbol sym, double k) {
        const SymbolInfo& info = symbols_[sym];
        if (info.row != noRow) {
            const Row& row = rows_[info.row];
            accumulatedConstant_ += k * row.constant;
            for (const auto& cell : row.cells)
                add(cell.symbol, k * cell.coefficient);
        } else if (info.definition >= 0) {
            // The coefficient of a defined symbol is only collected here. It is queued once and
            // expanded in the loop below.
            add(sym, k);
            if (!(accumulatorFlags_[sym] & queued)) {
                accumulatorFlags_[sym] |= queued;
                pending_.push({definitions_[info.definition].order, sym});
            }
        } else {
            add(sym, k);
        }
    };
    put(s, c);
    // A definition only names symbols defined before it, so expanding the highest order first
    // means every definition that feeds a symbol has added its share before that symbol is
    // expanded.
    while (!pending_.empty()) {
        const Symbol sym = pending_.top().second;
        pending_.pop();
        accumulatorFlags_[sym] &= ~queued;
        const double k = accumulator_[sym];
        // Zeroed because the symbol is replaced by its expansion; takeAccumulated skips defined
        // symbols in any case.
        accumulator_[sym] = 0;
        Definition& d = definitions_[symbols_[sym].definition];
        // The marker is needed only once a row holds the definition. It is recorded in the
        // constraint so that removal and setConstant can find it.
        if (d.marker == noSymbol) {
            d.marker = newSymbol(SymbolType::dummy);
            constraints_[d.constraint].marker = d.marker;
        }
        // The definition reads sym = constant + markerCoefficient·marker + Σ terms, so k·sym
        // contributes each part times k.
        accumulatedConstant_ += k * d.constant;
        add(d.marker, k * d.markerCoefficient);
        for (const auto& term : d.terms)
            put(term.symbol, k * term.coefficient);
    }
}

void Solver::sortSymbols(std::vector<Symbol>& symbols, std::vector<Symbol>& scratch)
{
    // The symbols are distinct, so any sort gives the same order; a long list
    // (the expansion of a tall stack) goes by byte, in time linear in its length.
    if (symbols.size() < 128) {
        std::sort(symbols.begin(), symbols.end());
        return;
    }
    // The radix passes stop after the highest byte that is set. Example: highest 300 needs shifts
    // 0 and 8 only, since 300 >> 16 is 0.
    const Symbol highest = *std::max_element(symbols.begin(), symbols.end());
    scratch.resize(symbols.size());
    for (unsigned shift = 0; shift < 32 && (highest >> shift) != 0; shift += 8) {
        // Counts go in at bucket+1, so the running sums below give each bucket's start. The pass
        // is stable, which lets the lower bytes' order survive.
        uint32_t start[257] = {};
        for (Symbol s : symbols)
            ++start[((s >> shift) & 0xff) + 1];
        for (int b = 1; b < 257; ++b)
            start[b] += start[b - 1];
        for (Symbol s : symbols)
            scratch[start[(s >> shift) & 0xff]++] = s;
        // After each pass the sorted data is back in symbols.
        symbols.swap(scratch);
    }
}

void Solver::takeAccumulated(std::vector<Cell>& cells)
{
    // Sorting puts the cells in the order rows require.
    sortSymbols(touched_, sortScratch_);
    cells.clear();
    for (Symbol s : touched_) {
        const double v = accumulator_[s];
        // Defined symbols were expanded away, so their leftover entries must not become cells.
        if (!nearZero(v) && symbols_[s].definition < 0)
            cells.push_back({s, v});
        // Every touched entry is reset, so the next accumulate starts from zeros and clear flags.
        accumulator_[s] = 0;
        accumulatorFlags_[s] = 0;
    }
    touched_.clear();
}

double Solver::definedValue(int32_t index) const
{
    // A cache is valid only for the epoch_ it was computed in; every add, removal or new constant
    // bumps epoch_.
    if (definitionEpoch_[index] == epoch_)
        return definitionValue_[index];
    auto known = [&](Symbol s, double& v) {
        const SymbolInfo& info = symbols_[s];
        // A basic symbol's value is its row constant, and a non-basic, undefined one is 0.
        if (info.row != noRow)
            v = rows_[info.row].constant;
        else if (info.definition < 0)
            v = 0;
        else if (definitionEpoch_[info.definition] == epoch_)
            v = definitionValue_[info.definition];
        else
            return false;
        return true;
    };
    // Depth first without recursion: a chain of definitions may be thousands long.
    std::vector<int32_t>& stack = valueScratch_;
    stack.assign(1, index);
    // A definition whose terms are not all known pushes those terms' definitions and is visited
    // again once they are done. The epoch check skips entries pushed twice.
    while (!stack.empty()) {
        const int32_t at = stack.back();
        if (definitionEpoch_[at] == epoch_) {
            stack.pop_back();
            continue;
        }
        const Definition& d = definitions_[at];
        double sum = d.constant;
        bool ready = true;
        if constexpr (countsWork)
            cellsVisited_ += d.terms.size();
        for (const auto& term : d.terms) {
            double v = 0;
            if (known(term.symbol, v)) {
                sum += term.coefficient * v;
            } else {
                stack.push_back(symbols_[term.symbol].definition);
                ready = false;
            }
        }
        if (ready) {
            definitionValue_[at] = sum;
            definitionEpoch_[at] = epoch_;
            stack.pop_back();
        }
    }
    return definitionValue_[index];
}

// --- building constraints -------------------------------------------------

void Solver::createRow(LooseRow& row, const std::vector<Term>& terms, double constant, Relation relation,
                       double strength, double otherStrength, ConstraintInfo& tag)
{
    // The constraint reads constant + Σ terms compared with 0. The row is built in non-basic
    // symbols, with basic variables replaced by their rows.
    row.constant = constant;
    row.cells.clear();
    const bool namesDefinition = std::any_of(terms.begin(), terms.end(), [&](const Term& t) {
        return symbols_[variableSymbol_[t.variable]].definition >= 0;
    });
    // When a definition is named, accumulate expands it together with any basic rows. Otherwise
    // basic rows are merged in directly and free variables are added as they are.
    if (namesDefinition) {
        accumulatedConstant_ = 0;
        for (const auto& term : terms)
            if (!nearZero(term.coefficient))
                accumulate(variableSymbol_[term.variable], term.coefficient);
        takeAccumulated(row.cells);
        row.constant += accumulatedConstant_;
    } else {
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
    }
    const bool isRequired = strength == required;
    switch (relation) {
    case Relation::lessOrEqual:
    case Relation::greaterOrEqual: {
        // With a ≤ relation, expr + slack = 0 and slack ≥ 0 give expr ≤ 0; with ≥, the slack's
        // sign flips.
        const double coeff = relation == Relation::lessOrEqual ? 1.0 : -1.0;
        const Symbol slack = newSymbol(SymbolType::slack);
        tag.marker = slack;
        tag.markerCoefficient = coeff;
        row.add(slack, coeff);
        // A soft inequality gets an error that can absorb the violation, at a cost of strength per
        // unit in the objective.
        if (!isRequired) {
            const Symbol error = newSymbol(SymbolType::error);
            tag.other = error;
            row.add(error, -coeff);
            objAdd(error, strength);
        }
        break;
    }
    case Relation::equal:
        // expr = plus − minus. Going above zero costs strength per unit and going below costs
        // otherStrength, which is how addAsymmetricEquality weighs the two sides.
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
            // A dummy never enters the basis, so a required equality stays exact.
            const Symbol dummy = newSymbol(SymbolType::dummy);
            tag.marker = dummy;
            tag.markerCoefficient = 1.0;
            row.add(dummy, 1.0);
        }
        break;
    }
    // Scaling the whole equation by −1 keeps it true and makes the constant non-negative, which
    // the subject choices below assume. The tag's marker coefficient is left unscaled; setConstant
    // only uses ratios, which the flip does not change.
    if (row.constant < 0) {
        row.constant = -row.constant;
        for (auto& cell : row.cells)
            cell.coefficient = -cell.coefficient;
    }
}

Solver::Symbol Solver::chooseSubject(const LooseRow& row, const ConstraintInfo& tag) const
{
    // A variable found in no other row costs no substitution.
    Symbol best = noSymbol;
    // Among externals, the one in the fewest rows wins: substituting it touches the fewest rows.
    size_t bestCount = std::numeric_limits<size_t>::max();
    for (const auto& cell : row.cells) {
        if (symbols_[cell.symbol].type != SymbolType::external)
            continue;
        // Among equally cheap ones the newest: it is usually the one this
        // constraint introduces (the next view in a chain), which leaves the
        // variables that later constraints define free for them.
        const size_t count = occurrences_[cell.symbol].size();
        // `<=` over cells sorted by symbol lets a later, higher symbol win a tie.
        if (count <= bestCount) {
            best = cell.symbol;
            bestCount = count;
        }
    }
    if (best != noSymbol)
        return best;
    auto pivotable = [&](Symbol s) {
        return s != noSymbol && (symbols_[s].type == SymbolType::slack || symbols_[s].type == SymbolType::error);
    };
    // With the constant non-negative, solving for a restricted symbol with a negative coefficient
    // gives it a non-negative value. Example: 4 − 2·slack = 0 gives slack = 2.
    if (pivotable(tag.marker) && row.coefficient(tag.marker) < 0)
        return tag.marker;
    if (pivotable(tag.other) && row.coefficient(tag.other) < 0)
        return tag.other;
    return noSymbol;
}

Solver::Symbol Solver::feasibleSubject(const LooseRow& row) const
{
    // A row over determined variables only: a restricted symbol of another
    // constraint can take it when making it basic leaves every restricted row
    // non-negative (the ratio test); the objective is optimised afterwards.
    for (const auto& cell : row.cells) {
        // Only a negative coefficient gives t ≥ 0, and a dummy must never become basic.
        if (cell.coefficient >= 0 || symbols_[cell.symbol].type == SymbolType::dummy)
            continue;
        const double t = row.constant / -cell.coefficient;
        bool feasible = true;
        for (int32_t r : occurrences_[cell.symbol]) {
            if (!restricted(rows_[r].basic))
                continue;
            // Example: constant 6 with coefficient −2 gives t = 3. A restricted row with constant
            // 1 and coefficient −0.5 would reach −0.5, so this candidate is rejected.
            if (rows_[r].constant + rowCoefficient(r, cell.symbol) * t < -epsilon) {
                feasible = false;
                break;
            }
        }
        if (feasible)
            return cell.symbol;
    }
    return noSymbol;
}

// Replaces s by row, which must not contain s, in every row, in the objective and in the
// artificial objective. Afterwards s appears nowhere, ready to become basic.
void Solver::substitute(Symbol s, const Row& row)
{
    // Merging into those rows changes other symbols' lists, never s's own.
    std::vector<int32_t>& occ = occurrenceScratch_;
    occ.assign(occurrences_[s].begin(), occurrences_[s].end());
    for (int32_t r : occ) {
        // Drop s from the row (its occurrence list is cleared below) and add c × row.
        auto& cells = rows_[r].cells;
        double c = 0;
        // The cell of s is erased directly; its occurrence list is cleared as a whole below.
        const int64_t i = findCell(cells, s);
        if (i >= 0) {
            c = cells[i].coefficient;
            cells.erase(cells.begin() + i);
        }
        rowInsertRow(r, row, c);
        if constexpr (countsWork)
            cellsVisited_ += row.cells.size() + 1;
        const Symbol basic = rows_[r].basic;
        // Rows whose restricted basic turns negative are queued for dualOptimize.
        if (restricted(basic) && rows_[r].constant < 0)
            infeasible_.push_back(basic);
    }
    occurrences_[s].clear();
    const double oc = objective_[s];
    if (oc != 0) {
        objective_[s] = 0;
        objInsertRow(row, oc);
    }
    // While the artificial phase runs, its objective must also stay written in non-basic symbols.
    if (artificial_) {
        const double ac = artificial_->coefficient(s);
        if (ac != 0) {
            artificial_->remove(s);
            looseInsert(*artificial_, row.constant, row.cells, ac);
        }
    }
}

// Example: 0 = 6 + 2x − y solved for x gives k = −1/2, so x = −3 + 0.5y.
void Solver::solveAndInstall(Row&& row, Symbol leaving, Symbol entering)
{
    // row: 0 = constant + Σ cells (leaving, when given, already among the cells).
    (void)leaving;
    double a = 0;
    const int64_t at = findCell(row.cells, entering);
    if (at >= 0) {
        a = row.cells[at].coefficient;
        row.cells.erase(row.cells.begin() + at);
    }
    const double k = -1.0 / a;
    row.constant *= k;
    for (auto& cell : row.cells)
        cell.coefficient *= k;
    // Substituted before the new row exists, so the new row itself is never rewritten.
    substitute(entering, row);
    const int32_t r = allocRow();
    Row& target = rows_[r];
    target.constant = row.constant;
    target.cells.swap(row.cells);
    for (const auto& cell : target.cells)
        occurrences_[cell.symbol].push(r, occurrenceBlocks_);
    setBasic(r, entering);
}

// Returns the index of the row that now has subject basic.
int32_t Solver::installRow(const LooseRow& loose, Symbol subject)
{
    Row row;
    row.constant = loose.constant;
    row.cells.assign(loose.cells.begin(), loose.cells.end());
    solveAndInstall(std::move(row), noSymbol, subject);
    return symbols_[subject].row;
}

// Like freeRow, but hands back the cells and basic symbol instead of discarding them. The slot is
// freed at once.
Solver::Row Solver::takeRow(int32_t r)
{
    Row& source = rows_[r];
    for (const auto& cell : source.cells) {
        occurrences_[cell.symbol].remove(r);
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

// The leaving basic symbol becomes non-basic and the entering one takes its row's place.
void Solver::pivot(int32_t leavingRow, Symbol entering)
{
    Row row = takeRow(leavingRow);
    const Symbol leaving = row.basic;
    // leaving = c + Σ  =>  0 = c + Σ - leaving
    row.cells.insert(row.cells.begin() + static_cast<long>(lowerBound(row.cells, leaving)), Cell{leaving, -1.0});
    solveAndInstall(std::move(row), leaving, entering);
}

Solver::Symbol Solver::enteringSymbol()
{
    while (!negative_.empty()) {
        const Symbol s = negative_.top();
        negative_.pop();
        // Stale entries (no longer negative, now basic, or dummies) are dropped. A dummy must stay
        // at 0 to keep its required equality exact.
        if (objective_[s] < -epsilon && symbols_[s].type != SymbolType::dummy && symbols_[s].row == noRow)
            return s;
    }
    return noSymbol;
}

// The ratio test: among rows with a restricted basic symbol whose coefficient for entering is
// negative, the one that reaches zero first bounds how far entering can grow.
int32_t Solver::leavingRow(Symbol entering) const
{
    double best = std::numeric_limits<double>::max();
    int32_t found = noRow;
    for (int32_t r : occurrences_[entering]) {
        const Symbol basic = rows_[r].basic;
        // An unrestricted basic symbol may go negative, so it sets no bound.
        if (!restricted(basic))
            continue;
        const double c = rowCoefficient(r, entering);
        if (c < 0) {
            const double ratio = -rows_[r].constant / c;
            // A tie goes to the lower basic symbol, so the choice does not depend on the order of
            // the occurrence list.
            if (ratio < best || (ratio == best && found != noRow && basic < rows_[found].basic)) {
                best = ratio;
                found = r;
            }
        }
    }
    return found;
}

// Primal simplex: pivots while some non-basic symbol has a negative objective weight.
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

// Minimises the given loose row, where substitute keeps it current through artificial_. The
// lowest-numbered symbol with a negative weight enters.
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

// Dual simplex: each queued basic symbol with a negative value leaves its row. The entering symbol
// is the one with the smallest objective-to-coefficient ratio, which keeps the objective optimal
// while feasibility returns.
bool Solver::dualOptimize()
{
    while (!infeasible_.empty()) {
        const Symbol leaving = infeasible_.back();
        infeasible_.pop_back();
        const int32_t r = symbols_[leaving].row;
        // Entries are skipped when they went stale after another pivot.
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
        // Without a positive coefficient the row cannot be made non-negative. The queue is cleared
        // so that the next call does not trip on it.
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
    // Slack-typed, so it is restricted to values ≥ 0 and counts in the ratio tests.
    const Symbol art = newSymbol(SymbolType::slack);
    // The artificial variable is the row's basic symbol: art = constant + Σ cells.
    const int32_t r = allocRow();
    rows_[r].constant = loose.constant;
    rows_[r].cells = loose.cells;
    for (const auto& cell : rows_[r].cells)
        occurrences_[cell.symbol].push(r, occurrenceBlocks_);
    setBasic(r, art);

    LooseRow objective = loose;
    artificial_ = &objective;
    const bool bounded = optimizeArtificial(objective);
    artificial_ = nullptr;
    // The objective's constant is the lowest value art can reach. Zero means the new row can hold
    // with art at 0.
    const bool success = bounded && nearZero(objective.constant);

    const int32_t artRow = symbols_[art].row;
    // When art is still basic, its row is taken out. A restricted symbol from it is pivoted in, so
    // that art ends up non-basic at value 0.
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
        // A row left with only unrestricted or dummy symbols offers nothing to pivot on.
        if (entering == noSymbol)
            return false;
        row.cells.insert(row.cells.begin() + static_cast<long>(lowerBound(row.cells, art)), Cell{art, -1.0});
        solveAndInstall(std::move(row), art, entering);
    }
    // art is non-basic at 0, so removing its cells changes no value.
    const std::vector<int32_t> occ(occurrences_[art].begin(), occurrences_[art].end());
    for (int32_t o : occ) {
        const int64_t i = findCell(rows_[o].cells, art);
        if (i >= 0)
            rowRemoveCell(o, static_cast<size_t>(i));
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
    // Once broken, no constraint is ever accepted.
    if (broken_)
        return invalidConstraint;
    // Invalidates every cached defined value.
    ++epoch_;
    ConstraintInfo tag;
    tag.constant = constant;
    tag.strength = strength;
    tag.otherStrength = otherStrength;
    // A required equality with a free variable takes the cheap path and never touches the tableau.
    if (relation == Relation::equal && strength == required && define(terms, constant, tag))
        return keep(tag);
    LooseRow& row = newRow_;
    createRow(row, terms, constant, relation, strength, otherStrength, tag);

    Symbol subject = chooseSubject(row, tag);
    if (subject == noSymbol) {
        // A row of dummies alone, or an empty row, can only be a contradiction (constant ≠ 0) or
        // redundant. A redundant one is kept as a row with its dummy marker basic and constant 0.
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
    if (subject == noSymbol)
        subject = feasibleSubject(row);
    // The order of fallbacks is a free external or restricted marker, then dummies only, then the
    // ratio test, then the dual simplex for a required inequality, and last an artificial
    // variable.
    if (subject == noSymbol && symbols_[tag.marker].type == SymbolType::slack && row.coefficient(tag.marker) > 0) {
        // A required inequality over determined variables: its new slack starts
        // out negative when the inequality doesn't hold yet, and the dual simplex
        // restores feasibility while keeping the objective optimal.
        installRow(row, tag.marker);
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
        installRow(row, subject);
    }
    // Any failed step marks the solver broken for good.
    if (!optimize()) {
        broken_ = true;
        return invalidConstraint;
    }
    return keep(tag);
}

Solver::ConstraintId Solver::keep(ConstraintInfo& tag)
{
    tag.alive = true;
    ConstraintId id;
    // Ids of removed constraints are reused. constraintCount_ counts only alive ones.
    if (!freeConstraints_.empty()) {
        id = freeConstraints_.back();
        freeConstraints_.pop_back();
        constraints_[id] = tag;
    } else {
        id = static_cast<ConstraintId>(constraints_.size());
        constraints_.push_back(tag);
    }
    if (tag.definition >= 0)
        definitions_[tag.definition].constraint = id;
    ++constraintCount_;
    return id;
}

// Chooses the row in which the marker is made basic for removal: first the restricted row with a
// negative coefficient and the smallest ratio, then the restricted row with a positive coefficient
// and the smallest ratio, then any unrestricted row.
int32_t Solver::markerLeavingRow(Symbol marker) const
{
    double r1 = std::numeric_limits<double>::max(), r2 = r1;
    int32_t first = noRow, second = noRow, third = noRow;
    for (int32_t r : occurrences_[marker]) {
        const double c = rowCoefficient(r, marker);
        if (c == 0)
            continue;
        const Symbol basic = rows_[r].basic;
        // A dummy's row is the redundant copy of a required equality: its
        // constant is 0, so solving it for the marker moves no value, while any
        // other row would leave the copy unmet.
        if (symbols_[basic].type == SymbolType::dummy)
            return r;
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
    // Unknown or already removed ids are ignored.
    if (id < 0 || static_cast<size_t>(id) >= constraints_.size() || !constraints_[id].alive)
        return;
    ConstraintInfo tag = constraints_[id];
    constraints_[id].alive = false;
    freeConstraints_.push_back(id);
    // The count and the free list are updated even when broken, so ids and counts stay consistent.
    --constraintCount_;
    if (broken_)
        return;
    ++epoch_;
    if (tag.definition >= 0) {
        // Unnamed by any row, it goes without a trace; otherwise its row is
        // built and removed the usual way.
        if (tag.marker == noSymbol || (occurrences_[tag.marker].size() == 0 && objective_[tag.marker] == 0)) {
            dropDefinition(tag.definition);
            return;
        }
        materialize(tag.definition);
    }

    // Takes the error's weight out of the objective. When the error is basic, its row stands in
    // for it.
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
    // A basic marker's row exists only because of this constraint, so dropping it removes the
    // constraint.
    if (markerRow != noRow) {
        freeRow(markerRow);
    } else {
        // Otherwise the marker is solved for in the chosen row and eliminated everywhere, and that
        // row is dropped rather than installed.
        const int32_t r = markerLeavingRow(tag.marker);
        if (r != noRow) {
            Row row = takeRow(r);
            const Symbol leaving = row.basic;
            row.cells.insert(row.cells.begin() + static_cast<long>(lowerBound(row.cells, leaving)), Cell{leaving, -1.0});
            // Solve for the marker and eliminate it everywhere; its row is dropped.
            double a = 0;
            const int64_t at = findCell(row.cells, tag.marker);
            if (at >= 0) {
                a = row.cells[at].coefficient;
                row.cells.erase(row.cells.begin() + at);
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
    // A change too small to matter is taken as done.
    if (nearZero(dK))
        return true;
    tag.constant = constant;
    ++epoch_;
    // The constraint reads  expr + K + a·marker + … = 0. Moving K by dK is the
    // same as moving the marker by dK/a, so only rows that hold the marker change.
    const double shift = dK / tag.markerCoefficient;
    if (tag.definition >= 0)
        definitions_[tag.definition].constant += definitions_[tag.definition].markerCoefficient * shift;
    if (tag.marker == noSymbol)
        return true; // a definition no row has taken in yet
    const SymbolType markerType = symbols_[tag.marker].type;
    const int32_t r = symbols_[tag.marker].row;
    // When the marker is basic, only its own row's constant moves.
    if (r != noRow) {
        rows_[r].constant -= shift;
        // A dummy's row must stay at 0. Any other value means the required equality can no longer
        // hold, and the solver is marked broken.
        if (markerType == SymbolType::dummy) {
            if (!nearZero(rows_[r].constant)) {
                broken_ = true;
                return false;
            }
        } else if (rows_[r].constant < 0) {
            infeasible_.push_back(tag.marker);
        }
    } else {
        // A non-basic marker sits at 0, so every row holding it moves by its coefficient times
        // shift.
        for (int32_t o : occurrences_[tag.marker]) {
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
    // The constants moved while the objective weights did not, so the dual simplex restores
    // feasibility.
    if (!dualOptimize()) {
        broken_ = true;
        return false;
    }
    return true;
}

// Counts tableau cells only; definitions are not included.
size_t Solver::tableauSize() const
{
    size_t cells = 0;
    for (const auto& row : rows_)
        cells += row.cells.size();
    return cells;
}

// A basic variable takes its row constant, a defined one its definition's value, and any other
// non-basic one 0.
double Solver::value(Variable v) const
{
    const Symbol s = variableSymbol_[v];
    const int32_t r = symbols_[s].row;
    if (r != noRow)
        return rows_[r].constant;
    return symbols_[s].definition >= 0 ? definedValue(symbols_[s].definition) : 0.0;
}

} // namespace platform
