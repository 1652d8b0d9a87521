// LayoutSimplex: the linear solver under constraint layout. Unknowns are
// unrestricted numbers (view edges and sizes); each constraint is a linear
// expression compared with zero at a priority level. Every constraint is
// soft: it gets error variables, and the solver minimises the errors level
// by level, a higher level always winning over any amount of error at a lower
// one (level 0 first). Required constraints sit at level 0, so conflicting
// required constraints still give an answer (the least total violation),
// which the caller can report.
//
// Primal simplex over a sparse tableau; entering variables by the steepest
// cost at the highest level, falling back to the smallest index (which
// cannot cycle) after a run of degenerate pivots. Sized for screens: up to a
// few thousand unknowns.
//
// Plain data, no threads of its own: one solver per solve, on any thread.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

class LayoutSimplex {
public:
    enum class Relation { Equal, LessOrEqual, GreaterOrEqual };
    struct Term {
        int var;
        double coefficient;
        bool operator==(const Term&) const = default;
    };

    // A new unknown; its index.
    int addVariable();
    // terms + constant (relation) 0, at `level` (0 the most important).
    // Returns the constraint's index.
    size_t addConstraint(const std::vector<Term>& terms, double constant, Relation relation, int level,
                         double weight = 1);

    // Minimises the errors; false when the pivot limit ran out (the values
    // are then the last feasible point).
    bool solve();
    double value(int var) const;
    // How far constraint `index` is from holding (0 when it holds).
    double error(size_t index) const;

private:
    using Sparse = std::vector<std::pair<int, double>>;  // sorted by variable
    struct Row {
        int basic = -1;
        double constant = 0;
        Sparse terms;
    };
    struct ConstraintInfo {
        int errorPlus = -1, errorMinus = -1;
    };

    int newVariable(bool free);
    static double coefficientOf(const Sparse& s, int var);
    static void addScaled(Sparse& into, const Sparse& from, double scale, int skipVar);
    static void setCoefficient(Sparse& s, int var, double value);
    void addToObjective(int level, int var, double weight);
    void pivot(int entering, size_t rowIndex);
    int chooseEntering(bool bland, int& direction) const;

    std::vector<bool> isFree_;   // unknowns are unrestricted; internal variables are >= 0
    std::vector<int> basicRow_;  // variable -> row, or -1
    std::vector<Row> rows_;
    std::vector<Row> objective_;  // one per level: constant + terms
    std::vector<ConstraintInfo> constraints_;
};
