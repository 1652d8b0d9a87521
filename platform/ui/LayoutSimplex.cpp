#include "platform/ui/LayoutSimplex.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kEpsilon = 1e-9;

bool nearZero(double x) { return std::fabs(x) < kEpsilon; }

}  // namespace

int LayoutSimplex::newVariable(bool free) {
    isFree_.push_back(free);
    basicRow_.push_back(-1);
    return static_cast<int>(isFree_.size()) - 1;
}

int LayoutSimplex::addVariable() { return newVariable(true); }

double LayoutSimplex::coefficientOf(const Sparse& s, int var) {
    auto it = std::lower_bound(s.begin(), s.end(), var, [](const auto& t, int v) { return t.first < v; });
    return it != s.end() && it->first == var ? it->second : 0.0;
}

void LayoutSimplex::setCoefficient(Sparse& s, int var, double value) {
    auto it = std::lower_bound(s.begin(), s.end(), var, [](const auto& t, int v) { return t.first < v; });
    if (it != s.end() && it->first == var) {
        if (nearZero(value)) s.erase(it);
        else it->second = value;
    } else if (!nearZero(value)) {
        s.insert(it, {var, value});
    }
}

// into += scale * from, leaving out `skipVar`.
void LayoutSimplex::addScaled(Sparse& into, const Sparse& from, double scale, int skipVar) {
    Sparse out;
    out.reserve(into.size() + from.size());
    auto a = into.cbegin();
    auto b = from.cbegin();
    while (a != into.cend() || b != from.cend()) {
        if (b != from.end() && b->first == skipVar) {
            ++b;
            continue;
        }
        if (b == from.end() || (a != into.end() && a->first < b->first)) {
            out.push_back(*a++);
        } else if (a == into.end() || b->first < a->first) {
            const double v = scale * b->second;
            if (!nearZero(v)) out.emplace_back(b->first, v);
            ++b;
        } else {
            const double v = a->second + scale * b->second;
            if (!nearZero(v)) out.emplace_back(a->first, v);
            ++a, ++b;
        }
    }
    into.swap(out);
}

void LayoutSimplex::addToObjective(int level, int var, double weight) {
    if (objective_.size() <= static_cast<size_t>(level)) objective_.resize(static_cast<size_t>(level) + 1);
    Row& obj = objective_[static_cast<size_t>(level)];
    const int row = basicRow_[static_cast<size_t>(var)];
    if (row < 0) {
        setCoefficient(obj.terms, var, coefficientOf(obj.terms, var) + weight);
        return;
    }
    const Row& r = rows_[static_cast<size_t>(row)];
    obj.constant += weight * r.constant;
    addScaled(obj.terms, r.terms, weight, -1);
}

size_t LayoutSimplex::addConstraint(const std::vector<Term>& terms, double constant, Relation relation, int level,
                                    double weight) {
    // The expression's unknowns are all nonbasic at zero unless already
    // basic; substitute the basic ones so the row is in nonbasic terms.
    Row row;
    row.constant = constant;
    for (const Term& t : terms) {
        if (nearZero(t.coefficient)) continue;
        const int r = basicRow_[static_cast<size_t>(t.var)];
        if (r < 0) {
            setCoefficient(row.terms, t.var, coefficientOf(row.terms, t.var) + t.coefficient);
        } else {
            row.constant += t.coefficient * rows_[static_cast<size_t>(r)].constant;
            addScaled(row.terms, rows_[static_cast<size_t>(r)].terms, t.coefficient, -1);
        }
    }
    // expr + minus - plus = 0 (equal); expr + slack - plus = 0 (<=);
    // expr - slack + minus = 0 (>=). The variable made basic is the one whose
    // value comes out non-negative with every nonbasic at zero.
    ConstraintInfo info;
    int basic = -1;
    double sign = 1;  // basic = sign * (expr + other internal terms)
    Sparse extra;     // the internal terms as written above (coefficient on the left side)
    if (relation == Relation::Equal) {
        info.errorPlus = newVariable(false);
        info.errorMinus = newVariable(false);
        if (row.constant >= 0) basic = info.errorPlus, sign = 1, extra = {{info.errorMinus, 1}};
        else basic = info.errorMinus, sign = -1, extra = {{info.errorPlus, -1}};
    } else if (relation == Relation::LessOrEqual) {
        const int slack = newVariable(false);
        info.errorPlus = newVariable(false);
        if (row.constant <= 0) basic = slack, sign = -1, extra = {{info.errorPlus, -1}};
        else basic = info.errorPlus, sign = 1, extra = {{slack, 1}};
    } else {
        const int slack = newVariable(false);
        info.errorMinus = newVariable(false);
        if (row.constant >= 0) basic = slack, sign = 1, extra = {{info.errorMinus, 1}};
        else basic = info.errorMinus, sign = -1, extra = {{slack, -1}};
    }
    // basic * (coefficient on left) moved over: for "+basic" on the left
    // side the row reads basic = -(rest); for "-basic" it reads basic = rest.
    // sign above is already the factor applied to (expr + extra).
    Row out;
    out.basic = basic;
    out.constant = sign * row.constant;
    for (auto& [v, c] : row.terms) out.terms.emplace_back(v, sign * c);
    for (auto& [v, c] : extra) setCoefficient(out.terms, v, coefficientOf(out.terms, v) + sign * c);
    basicRow_[static_cast<size_t>(basic)] = static_cast<int>(rows_.size());
    rows_.push_back(std::move(out));
    constraints_.push_back(info);
    if (info.errorPlus >= 0) addToObjective(level, info.errorPlus, weight);
    if (info.errorMinus >= 0) addToObjective(level, info.errorMinus, weight);
    return constraints_.size() - 1;
}

// The entering variable and the way it moves (+1 up, -1 down), or -1 when
// no move lowers the objective.
int LayoutSimplex::chooseEntering(bool bland, int& direction) const {
    int best = -1, bestLevel = std::numeric_limits<int>::max();
    double bestMagnitude = 0;
    for (size_t level = 0; level < objective_.size(); ++level) {
        for (const auto& [var, cost] : objective_[level].terms) {
            if (nearZero(cost)) continue;
            // Only the highest level where the variable has a cost decides.
            bool decidedHigher = false;
            for (size_t k = 0; k < level && !decidedHigher; ++k)
                decidedHigher = !nearZero(coefficientOf(objective_[k].terms, var));
            if (decidedHigher) continue;
            const bool free = isFree_[static_cast<size_t>(var)];
            if (!free && cost > 0) continue;
            const int dir = cost < 0 ? 1 : -1;
            const double magnitude = std::fabs(cost);
            bool better;
            if (bland) better = best < 0 || var < best;
            else
                better = static_cast<int>(level) < bestLevel ||
                         (static_cast<int>(level) == bestLevel && magnitude > bestMagnitude);
            if (better) best = var, bestLevel = static_cast<int>(level), bestMagnitude = magnitude, direction = dir;
        }
        if (!bland && best >= 0) break;
    }
    return best;
}

void LayoutSimplex::pivot(int entering, size_t rowIndex) {
    Row& row = rows_[rowIndex];
    const double a = coefficientOf(row.terms, entering);
    const int leaving = row.basic;
    // leaving = c + a*entering + rest  =>  entering = (leaving - c - rest) / a
    Row solved;
    solved.basic = entering;
    solved.constant = -row.constant / a;
    for (auto& [v, c] : row.terms)
        if (v != entering) solved.terms.emplace_back(v, -c / a);
    setCoefficient(solved.terms, leaving, 1 / a);
    basicRow_[static_cast<size_t>(leaving)] = -1;
    basicRow_[static_cast<size_t>(entering)] = static_cast<int>(rowIndex);
    row = std::move(solved);
    const Row& def = rows_[rowIndex];
    auto substitute = [&](Row& r) {
        const double c = coefficientOf(r.terms, entering);
        if (c == 0) return;
        r.constant += c * def.constant;
        addScaled(r.terms, def.terms, c, -1);
        setCoefficient(r.terms, entering, 0);
    };
    for (size_t i = 0; i < rows_.size(); ++i)
        if (i != rowIndex) substitute(rows_[i]);
    for (auto& obj : objective_) substitute(obj);
}

bool LayoutSimplex::solve() {
    const size_t limit = 50 * (rows_.size() + isFree_.size()) + 100;
    int degenerateRun = 0;
    for (size_t iteration = 0; iteration < limit; ++iteration) {
        int direction = 1;
        const int entering = chooseEntering(degenerateRun > 20, direction);
        if (entering < 0) return true;
        // Ratio test over the rows whose basic variable must stay >= 0.
        size_t leaveRow = rows_.size();
        double bestRatio = std::numeric_limits<double>::infinity();
        for (size_t i = 0; i < rows_.size(); ++i) {
            const Row& r = rows_[i];
            if (isFree_[static_cast<size_t>(r.basic)]) continue;
            const double a = coefficientOf(r.terms, entering) * direction;
            if (a >= -kEpsilon) continue;
            const double ratio = std::max(0.0, r.constant) / -a;
            if (ratio < bestRatio - kEpsilon ||
                (ratio <= bestRatio + kEpsilon && leaveRow < rows_.size() && r.basic < rows_[leaveRow].basic)) {
                bestRatio = std::min(bestRatio, ratio);
                leaveRow = i;
            }
        }
        if (leaveRow == rows_.size()) {
            // A free unknown with a cost but nothing bounding it cannot occur
            // (the objective is a sum of errors, bounded below); stop safely.
            return false;
        }
        degenerateRun = bestRatio <= kEpsilon ? degenerateRun + 1 : 0;
        pivot(entering, leaveRow);
    }
    return false;
}

double LayoutSimplex::value(int var) const {
    const int row = basicRow_[static_cast<size_t>(var)];
    return row < 0 ? 0.0 : rows_[static_cast<size_t>(row)].constant;
}

double LayoutSimplex::error(size_t index) const {
    const ConstraintInfo& info = constraints_[index];
    double e = 0;
    if (info.errorPlus >= 0) e += std::max(0.0, value(info.errorPlus));
    if (info.errorMinus >= 0) e += std::max(0.0, value(info.errorMinus));
    return e;
}
