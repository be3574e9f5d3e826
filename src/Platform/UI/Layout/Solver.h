#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <queue>
#include <vector>

namespace platform {

// An incremental Cassowary solver: linear equalities and inequalities over real
// variables, required or weighted, kept in a sparse simplex tableau. Adding or
// removing a constraint and changing a constraint's constant re-optimise from the
// current solution instead of solving again from scratch.
class Solver {
public:
    using Variable = uint32_t;
    using ConstraintId = int32_t;
    static constexpr ConstraintId invalidConstraint = -1;

    enum class Relation { lessOrEqual, equal, greaterOrEqual };

    struct Term {
        Variable variable;
        double coefficient;
    };

    // Strength of a constraint that must hold.
    static constexpr double required = -1;

    Variable newVariable();
    // Room for this many more constraints and variables, so that adding a known
    // batch grows no table on the way.
    void reserve(size_t constraints, size_t variables);

    // Σ terms + constant (relation) 0, with a weight (> 0) or `required`.
    // Returns invalidConstraint for a required constraint that can't hold together
    // with the others; the solver is then unusable until rebuilt (see isBroken()).
    ConstraintId addConstraint(const std::vector<Term>& terms, double constant, Relation relation, double strength);
    // A soft equality whose excess (expression > 0) costs `above` and whose
    // shortfall costs `below` per unit: one row for a pair of opposite inequalities.
    ConstraintId addAsymmetricEquality(const std::vector<Term>& terms, double constant, double above, double below);
    void removeConstraint(ConstraintId id);
    // Changes the constant of the expression; false when a required constraint can no
    // longer hold (the solver is then broken).
    bool setConstant(ConstraintId id, double constant);

    double value(Variable v) const;
    bool isBroken() const { return broken_; }
    size_t constraintCount() const { return constraintCount_; }
    // Symbols ever made: a removed constraint leaves its own behind.
    size_t symbolCount() const { return symbols_.size(); }
    // Cells in the tableau's rows, which the work of every change follows.
    size_t tableauSize() const;
    // Cells and terms gone through so far: what changes cost, counted the
    // same on every machine. Counted only in a build that defines
    // PLAYER_COUNT_SOLVER_WORK; zero elsewhere.
    uint64_t cellsVisited() const { return cellsVisited_; }

private:
    enum class SymbolType : uint8_t { external, slack, error, dummy };
    using Symbol = uint32_t;
    static constexpr Symbol noSymbol = UINT32_MAX;
    static constexpr int32_t noRow = -1;

    struct Cell {
        Symbol symbol;
        double coefficient;
    };
    // basic = constant + Σ cells
    struct Row {
        Symbol basic = noSymbol;
        double constant = 0;
        std::vector<Cell> cells;
    };
    // A short list kept inline, that takes a heap block only when it outgrows
    // its room. The solver owns those blocks (`Blocks`), so that the list needs
    // no destructor: a big solver goes without reading every list once more
    // when it is torn down. A cleared list keeps its block for reuse.
    template <typename T, uint32_t inlineCapacity, uint32_t firstBlock>
    class InlineList {
    public:
        using Blocks = std::vector<std::unique_ptr<T[]>>;
        const T* begin() const { return data(); }
        const T* end() const { return data() + size_; }
        size_t size() const { return size_; }
        void push(const T& v, Blocks& blocks)
        {
            if (size_ == capacity_)
                grow(blocks);
            data()[size_++] = v;
        }
        void clear() { size_ = 0; }

    protected:
        T* data() { return spilled() ? heap_.data : inline_; }
        const T* data() const { return spilled() ? heap_.data : inline_; }
        uint32_t size_ = 0;

    private:
        bool spilled() const { return capacity_ > inlineCapacity; }
        // Out of line, so that push stays small enough to inline.
        [[gnu::noinline]] void grow(Blocks& blocks)
        {
            const uint32_t capacity = std::max<uint32_t>(capacity_ * 2, firstBlock);
            auto grown = std::make_unique_for_overwrite<T[]>(capacity);
            std::copy(begin(), end(), grown.get());
            heap_.data = grown.get();
            if (spilled()) {
                blocks[heap_.slot] = std::move(grown);
            } else {
                heap_.slot = static_cast<uint32_t>(blocks.size());
                blocks.push_back(std::move(grown));
            }
            capacity_ = capacity;
        }
        uint32_t capacity_ = inlineCapacity;
        union {
            T inline_[inlineCapacity];
            struct {
                T* data;
                // Where the block is in the solver's blocks.
                uint32_t slot;
            } heap_;
        };
    };
    // Rows that hold a symbol. Most symbols sit in a handful of rows, so those
    // are kept inline. Removal moves the last entry into the gap, and the order
    // that leaves is the order pivots are tried in.
    // The errors of early items reach every row after them: spilled lists
    // grow in big steps.
    class Occurrences : public InlineList<int32_t, 10, 64> {
    public:
        void remove(int32_t r)
        {
            int32_t* d = data();
            uint32_t i = skipBlocksWithout(d, size_, r);
            for (; i < size_; ++i) {
                if (d[i] == r) {
                    d[i] = d[--size_];
                    return;
                }
            }
        }

    private:
        // Where the block of eight that holds r starts, or the start of the
        // last partial block; long lists are compared four entries at a time.
        static uint32_t skipBlocksWithout(const int32_t* d, uint32_t size, int32_t r)
        {
            using Four = int32_t __attribute__((vector_size(16)));
            uint32_t i = 0;
            for (; i + 8 <= size; i += 8) {
                Four a, b;
                std::memcpy(&a, d + i, sizeof a);
                std::memcpy(&b, d + i + 4, sizeof b);
                const Four hit = (a == r) | (b == r);
                if (hit[0] | hit[1] | hit[2] | hit[3])
                    break;
            }
            return i;
        }
    };
    struct SymbolInfo {
        SymbolType type;
        int32_t row = noRow; // when basic
        int32_t definition = -1; // when defined outside the tableau
        // Definitions that name this symbol; one that is named can't be defined itself.
        uint32_t references = 0;
    };
    // A variable fixed by a required equality it was the only new variable of:
    // symbol = constant + Σ terms (variables) + markerCoefficient × marker. Kept
    // out of the tableau, so a chain of them (each top the bottom above it) costs
    // a few cells each instead of a row that repeats everything above it. A
    // constraint that names one takes in its expansion; it gets a row of its own
    // only if its equality goes while rows hold that expansion.
    // The terms of a definition: most have one or none, which then need no
    // heap block of their own to be allocated, read when values are asked for,
    // and freed.
    using Terms = InlineList<Cell, 1, 4>;
    struct Definition {
        Symbol symbol = noSymbol;
        Symbol marker = noSymbol;
        ConstraintId constraint = invalidConstraint;
        double constant = 0;
        double markerCoefficient = 0;
        // Later definitions name only earlier ones: expanding by falling order
        // visits each once.
        uint64_t order = 0;
        Terms terms;
    };
    struct ConstraintInfo {
        Symbol marker = noSymbol;
        Symbol other = noSymbol;
        // The marker's coefficient in the row as built, before sign normalisation.
        double markerCoefficient = 1;
        double constant = 0;
        double strength = 0;
        double otherStrength = 0;
        int32_t definition = -1;
        bool alive = false;
    };
    // A free-standing row (no bookkeeping): new constraints and the objectives.
    struct LooseRow {
        double constant = 0;
        std::vector<Cell> cells;
        void add(Symbol s, double c);
        double coefficient(Symbol s) const;
        void remove(Symbol s);
    };

    Symbol newSymbol(SymbolType type);
    static size_t lowerBound(const std::vector<Cell>& cells, Symbol s);
    static int64_t findCell(const std::vector<Cell>& cells, Symbol s);
    bool restricted(Symbol s) const { return symbols_[s].type != SymbolType::external; }

    // Tableau rows with occurrence bookkeeping.
    int32_t allocRow();
    void freeRow(int32_t r);
    void rowAdd(int32_t r, Symbol s, double c);
    void rowRemoveCell(int32_t r, size_t index);
    void rowInsertRow(int32_t r, const Row& other, double c);
    // Adds c × (constant + cells) to a loose row.
    void looseInsert(LooseRow& row, double constant, const std::vector<Cell>& cells, double c);
    double rowCoefficient(int32_t r, Symbol s) const;
    void setBasic(int32_t r, Symbol s);

    // Objective, dense by symbol.
    void objAdd(Symbol s, double c);
    void objInsertRow(const Row& row, double c);

    bool define(const std::vector<Term>& terms, double constant, ConstraintInfo& tag);
    void dropDefinition(int32_t d);
    // Puts a defined symbol's row into the tableau.
    void materialize(int32_t d);
    // Adds c × the symbol's expression over parametric symbols to the accumulator.
    void accumulate(Symbol s, double c);
    static void sortSymbols(std::vector<Symbol>& symbols, std::vector<Symbol>& scratch);
    // Hands the accumulator's cells over, sorted, and clears it.
    void takeAccumulated(std::vector<Cell>& cells);
    double definedValue(int32_t d) const;

    void createRow(LooseRow& row, const std::vector<Term>& terms, double constant, Relation relation,
                   double strength, double otherStrength, ConstraintInfo& tag);
    ConstraintId add(const std::vector<Term>& terms, double constant, Relation relation, double strength,
                     double otherStrength);
    ConstraintId keep(ConstraintInfo& tag);
    Symbol chooseSubject(const LooseRow& row, const ConstraintInfo& tag) const;
    Symbol feasibleSubject(const LooseRow& row) const;
    bool addWithArtificialVariable(const LooseRow& row);
    int32_t installRow(const LooseRow& row, Symbol subject);
    // Removes a row from the tableau and hands it over.
    Row takeRow(int32_t r);
    // Puts `row` (given without a basic symbol) into the tableau with `entering` basic.
    void solveAndInstall(Row&& row, Symbol leaving, Symbol entering);
    void substitute(Symbol s, const Row& row);
    void pivot(int32_t leavingRow, Symbol entering);
    bool optimize();
    bool optimizeArtificial(LooseRow& objective);
    bool dualOptimize();
    Symbol enteringSymbol();
    int32_t leavingRow(Symbol entering) const;
    int32_t markerLeavingRow(Symbol marker) const;

    std::vector<SymbolInfo> symbols_;
    // By symbol; apart from the rest, which every read of a value goes through.
    std::vector<Occurrences> occurrences_;
    Occurrences::Blocks occurrenceBlocks_;
    std::vector<Row> rows_;
    std::vector<int32_t> freeRows_;
    std::vector<Symbol> variableSymbol_;
    std::vector<ConstraintInfo> constraints_;
    std::vector<ConstraintId> freeConstraints_;
    size_t constraintCount_ = 0;

    std::vector<double> objective_;
    double objectiveConstant_ = 0;
    // Symbols whose objective coefficient went negative, lowest first (Bland's rule).
    std::priority_queue<Symbol, std::vector<Symbol>, std::greater<Symbol>> negative_;
    LooseRow* artificial_ = nullptr;
    std::vector<int32_t> infeasible_;
    std::vector<Cell> mergeScratch_;
    // The constraint being added, kept to reuse its buffer.
    LooseRow newRow_;
    std::vector<int32_t> occurrenceScratch_;
    std::vector<Definition> definitions_;
    Terms::Blocks termBlocks_;
    std::vector<int32_t> freeDefinitions_;
    uint64_t definitionsMade_ = 0;
    // Dense by symbol; touched_ lists what is set, pending_ the definitions
    // still to expand, latest first.
    std::vector<double> accumulator_;
    std::vector<uint8_t> accumulatorFlags_;
    std::vector<Symbol> touched_;
    std::vector<Symbol> sortScratch_;
    std::priority_queue<std::pair<uint64_t, Symbol>> pending_;
    double accumulatedConstant_ = 0;
    std::vector<Cell> termScratch_;
    // Values of definitions, good while their epoch is the solver's.
    uint64_t epoch_ = 1;
    mutable uint64_t cellsVisited_ = 0;
    mutable std::vector<double> definitionValue_;
    mutable std::vector<uint64_t> definitionEpoch_;
    mutable std::vector<int32_t> valueScratch_;
    bool broken_ = false;
};

} // namespace platform
