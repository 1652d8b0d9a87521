/*
 * Turns the layout constraints held in a view tree into linear rows, has LayoutSimplex solve them
 * and writes the results back as view frames. A view is "placed" when it does not translate its
 * autoresizing mask: its x, y, width and height are then unknowns, while the other views enter as
 * constants taken from their present frames. A layout pass snapshots the tree, splits the placed
 * views into independent groups, and builds and solves one problem per group. Answers are cached
 * by a group's first view and used again while its problem stays the same. Measuring a fitting
 * size shares the builder and the solver but uses no cache and moves no view.
 */
#include "platform/ui/UIConstraintLayoutEngine.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "platform/graphics/UIGraphics.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/StartupSequence.h"
#include "platform/ui/LayoutSimplex.h"
#include "platform/ui/NSLayoutConstraint.h"
#include "platform/ui/UIView.h"

namespace {

// Rows at this priority hold a view where it is now. Being weakest, they decide just what
// constraints and intrinsic sizes leave open.
constexpr float kStayPriority = -1;  // below every priority a constraint can have

// The order is part of the variable numbering: node * 4 + slot, so node 3's width is variable 14.
enum Slot { kX = 0, kY = 1, kW = 2, kH = 3 };

struct Node {
    UIView* view = nullptr;
    int parent = -1;
    int end = 0;  // one past the last node of this view's subtree (depth-first order)
    bool placed = false;
    // Found once while the tree is built, so that a view's position takes at most one variable per
    // axis however deep it is nested.
    int anchor = -1;   // not placed: the nearest placed ancestor, or -1 (the top)
    CGPoint offset{};  // not placed: position = anchor's position + offset
    CGSize size{};     // not placed: fixed size
    CGRect frame{};    // the layout frame in the superview (center and bounds)
};

// Built from center and bounds because these ignore the transform: center (50, 40) with bounds 20
// x 10 gives origin (40, 35).
CGRect layoutFrame(const UIView& v) {
    const CGRect b = v.bounds();
    const CGPoint c = v.center();
    return {{c.x - b.size.width / 2, c.y - b.size.height / 2}, b.size};
}

// The view tree under a top view, with the constraints its views hold.
struct Tree {
    std::vector<Node> nodes;
    std::unordered_map<const UIView*, int> index;
    std::vector<std::shared_ptr<NSLayoutConstraint>> constraints;

    // The top's origin is (0, 0), and positions in this tree are measured from it. With topPlaced
    // false the top's size is a fixed input; with true its four values are unknowns too. Nodes are
    // stored depth first, so a parent's index is lower than those of its descendants, which later
    // steps rely on.
    Tree(UIView& top, bool topPlaced) {
        Node n;
        n.view = &top;
        n.placed = topPlaced;
        n.size = top.bounds().size;
        n.frame = {{0, 0}, n.size};
        add(n);
        for (auto& s : top.subviews()) visit(*s, 0);
        nodes[0].end = static_cast<int>(nodes.size());
        collectConstraints();
    }

    void add(const Node& n) {
        index[n.view] = static_cast<int>(nodes.size());
        nodes.push_back(n);
    }

    void visit(UIView& v, int parent) {
        Node n;
        n.view = &v;
        n.parent = parent;
        n.placed = !v.translatesAutoresizingMaskIntoConstraints();
        n.frame = layoutFrame(v);
        // Read before add(), since push_back may move the nodes and leave this reference dangling.
        const Node& p = nodes[static_cast<size_t>(parent)];
        n.anchor = p.placed ? parent : p.anchor;
        // Offsets add up through views that are not placed: a view at x 5 inside an unplaced one
        // at x 10 has offset 15 from their common anchor.
        const CGPoint base = p.placed ? CGPoint{0, 0} : p.offset;
        n.offset = {base.x + n.frame.origin.x, base.y + n.frame.origin.y};
        n.size = n.frame.size;
        const int me = static_cast<int>(nodes.size());
        add(n);
        for (auto& s : v.subviews()) visit(*s, me);
        nodes[static_cast<size_t>(me)].end = static_cast<int>(nodes.size());
    }

    void collectConstraints() {
        for (auto& n : nodes)
            for (auto& c : n.view->constraints()) {
                auto first = c->firstItem();
                auto second = c->secondItem();
                // A constraint counts only if its items are in this tree, as a view outside has
                // neither a variable nor a known offset here. A missing second item is fine: the
                // constraint then has just its constant.
                if (!first || !index.count(first.get())) continue;
                if (second && !index.count(second.get())) continue;
                constraints.push_back(c);
            }
    }

    int of(const std::shared_ptr<UIView>& v) const {
        auto it = index.find(v.get());
        return it == index.end() ? -1 : it->second;
    }
};

// A linear expression over the placed nodes' slots (node * 4 + slot).
struct Expr {
    std::vector<std::pair<int, double>> terms;
    double constant = 0;

    void add(int slot, double c) { terms.emplace_back(slot, c); }
};

// A placed view adds its own variable. Any other adds its anchor's variable plus a constant:
// offset 15 under node 2 gives x = var 8 + 15. Without an anchor the position is a pure constant.
void addPosition(const Tree& t, Expr& e, int node, bool vertical, double scale) {
    const Node& n = t.nodes[static_cast<size_t>(node)];
    if (n.placed) return e.add(node * 4 + (vertical ? kY : kX), scale);
    e.constant += scale * (vertical ? n.offset.y : n.offset.x);
    if (n.anchor >= 0) e.add(n.anchor * 4 + (vertical ? kY : kX), scale);
}

void addSize(const Tree& t, Expr& e, int node, bool vertical, double scale) {
    const Node& n = t.nodes[static_cast<size_t>(node)];
    if (n.placed) return e.add(node * 4 + (vertical ? kH : kW), scale);
    e.constant += scale * (vertical ? n.size.height : n.size.width);
}

// scale * the attribute of `node`, added to `e`.
void addAttribute(const Tree& t, Expr& e, int node, NSLayoutAttribute a, double scale) {
    // Margins are this one fixed inset on each side. It is multiplied by scale like the rest, so
    // the sign also comes out right for a second item, whose scale is negative.
    const double m = kLayoutDefaultMargin;
    switch (a) {
        case NSLayoutAttributeNotAnAttribute: return;
        // Leading means left and trailing means right; the first baseline stands for the top edge
        // and the last baseline for the bottom edge.
        case NSLayoutAttributeLeft:
        case NSLayoutAttributeLeading: return addPosition(t, e, node, false, scale);
        case NSLayoutAttributeTop:
        case NSLayoutAttributeFirstBaseline: return addPosition(t, e, node, true, scale);
        case NSLayoutAttributeLeftMargin:
        case NSLayoutAttributeLeadingMargin: e.constant += scale * m; return addPosition(t, e, node, false, scale);
        case NSLayoutAttributeTopMargin: e.constant += scale * m; return addPosition(t, e, node, true, scale);
        // A far edge has no variable of its own: right is x + width, and a centre is x + width /
        // 2.
        case NSLayoutAttributeRight:
        case NSLayoutAttributeTrailing:
        case NSLayoutAttributeRightMargin:
        case NSLayoutAttributeTrailingMargin:
            if (a == NSLayoutAttributeRightMargin || a == NSLayoutAttributeTrailingMargin) e.constant -= scale * m;
            addPosition(t, e, node, false, scale);
            return addSize(t, e, node, false, scale);
        case NSLayoutAttributeBottom:
        case NSLayoutAttributeLastBaseline:
        case NSLayoutAttributeBottomMargin:
            if (a == NSLayoutAttributeBottomMargin) e.constant -= scale * m;
            addPosition(t, e, node, true, scale);
            return addSize(t, e, node, true, scale);
        case NSLayoutAttributeWidth: return addSize(t, e, node, false, scale);
        case NSLayoutAttributeHeight: return addSize(t, e, node, true, scale);
        case NSLayoutAttributeCenterX:
        // The margins are equal on both sides, so the centre within them is the plain centre.
        case NSLayoutAttributeCenterXWithinMargins:
            addPosition(t, e, node, false, scale);
            return addSize(t, e, node, false, scale / 2);
        case NSLayoutAttributeCenterY:
        case NSLayoutAttributeCenterYWithinMargins:
            addPosition(t, e, node, true, scale);
            return addSize(t, e, node, true, scale / 2);
    }
}

// first.attr - multiplier * second.attr - constant, as (relation) 0.
Expr constraintExpr(const Tree& t, const NSLayoutConstraint& c) {
    Expr e;
    addAttribute(t, e, t.of(c.firstItem()), c.firstAttribute(), 1);
    if (auto second = c.secondItem()) addAttribute(t, e, t.of(second), c.secondAttribute(), -c.multiplier());
    e.constant -= c.constant();
    return e;
}

LayoutSimplex::Relation relationOf(NSLayoutRelation r) {
    return r == NSLayoutRelationEqual             ? LayoutSimplex::Relation::Equal
           : r == NSLayoutRelationLessThanOrEqual ? LayoutSimplex::Relation::LessOrEqual
                                                  : LayoutSimplex::Relation::GreaterOrEqual;
}

// Union-find over node indices.
struct Groups {
    std::vector<int> parent;
    explicit Groups(size_t n) : parent(n) {
        for (size_t i = 0; i < n; ++i) parent[i] = static_cast<int>(i);
    }
    // Each step also points x at its grandparent, which keeps the chains short for later calls.
    int find(int x) {
        while (parent[static_cast<size_t>(x)] != x)
            x = parent[static_cast<size_t>(x)] = parent[static_cast<size_t>(parent[static_cast<size_t>(x)])];
        return x;
    }
    void join(int a, int b) { parent[static_cast<size_t>(find(a))] = find(b); }
};

int placedNodeOfSlot(int slot) { return slot / 4; }

}  // namespace

struct UIConstraintLayoutEngine::Problem {
    struct Row {
        std::vector<LayoutSimplex::Term> terms;
        double constant = 0;
        LayoutSimplex::Relation relation = LayoutSimplex::Relation::Equal;
        float priority = 0;
        // Null for rows made from intrinsic sizes, stays and the fitting target. A cached problem
        // may outlive the constraint, so there the pointer is only compared; it is followed in
        // solveProblem, on a freshly built problem.
        const NSLayoutConstraint* source = nullptr;
        bool stay = false;
        bool operator==(const Row&) const = default;
    };
    std::vector<const UIView*> views;
    std::vector<Row> rows;
    bool operator==(const Problem&) const = default;

    // Equal but for the constants of the "stay" rows.
    bool sameButStays(const Problem& o) const {
        if (views != o.views || rows.size() != o.rows.size()) return false;
        for (size_t i = 0; i < rows.size(); ++i) {
            const Row &a = rows[i], &b = o.rows[i];
            if (a.stay && b.stay && a.terms == b.terms && a.relation == b.relation && a.priority == b.priority)
                continue;
            if (!(a == b)) return false;
        }
        return true;
    }
};

struct UIConstraintLayoutEngine::Solution {
    std::vector<double> values;  // 4 per view: x, y, width, height
};

struct UIConstraintLayoutEngine::Cached {
    Problem problem;
    Solution solution;
    // The group's first view, whose address keys the answer.
    std::weak_ptr<NSObject> owner;
};

namespace {

using Problem = UIConstraintLayoutEngine::Problem;
using Solution = UIConstraintLayoutEngine::Solution;

// Builds problems from a tree: the rows of the placed nodes in `members`.
class ProblemBuilder {
public:
    // Renumbers the members from 0 in the order given, which is also the order of the solution's
    // values. With members {5, 9}, node 9's height goes from slot 39 to variable 1 * 4 + 3 = 7.
    ProblemBuilder(const Tree& t, const std::vector<int>& members) : t_(t) {
        for (int n : members)
            local_[n] = static_cast<int>(problem_.views.size()),
            problem_.views.push_back(t.nodes[static_cast<size_t>(n)].view);
    }

    // Adds `e` (relation) 0 when it touches these members.
    void addRow(const Expr& e, LayoutSimplex::Relation relation, float priority, const NSLayoutConstraint* source,
                bool stay = false) {
        Problem::Row row;
        row.constant = e.constant;
        row.relation = relation;
        row.priority = std::min<float>(priority, UILayoutPriorityRequired);
        row.source = source;
        row.stay = stay;
        // groupsOf puts all nodes of one constraint in one group, so a row belongs here entirely
        // or not at all. A row without terms has nothing to solve for and is dropped as well.
        for (auto& [slot, c] : e.terms) {
            auto it = local_.find(placedNodeOfSlot(slot));
            if (it == local_.end()) return;  // another group's row
            row.terms.push_back({it->second * 4 + slot % 4, c});
        }
        if (row.terms.empty()) return;
        std::sort(row.terms.begin(), row.terms.end(), [](auto& a, auto& b) { return a.var < b.var; });
        problem_.rows.push_back(std::move(row));
    }

    // An intrinsic size becomes two rows: hugging keeps the view from growing past it, compression
    // resistance from shrinking below it. For a width of 80 these are w - 80 <= 0 and w - 80 >= 0,
    // each at its own priority.
    void addIntrinsicAndStays(int node, bool stays) {
        const Node& n = t_.nodes[static_cast<size_t>(node)];
        const CGSize intrinsic = n.view->intrinsicContentSize();
        for (int axis = 0; axis < 2; ++axis) {
            const bool vertical = axis == 1;
            const CGFloat size = vertical ? intrinsic.height : intrinsic.width;
            // A negative value means that the view has no intrinsic size on this axis.
            if (size < 0) continue;
            const auto ax = vertical ? UILayoutConstraintAxisVertical : UILayoutConstraintAxisHorizontal;
            Expr e;
            addSize(t_, e, node, vertical, 1);
            e.constant -= size;
            addRow(e, LayoutSimplex::Relation::LessOrEqual, n.view->contentHuggingPriorityForAxis(ax), nullptr);
            addRow(e, LayoutSimplex::Relation::GreaterOrEqual, n.view->contentCompressionResistancePriorityForAxis(ax),
                   nullptr);
        }
        if (!stays) return;
        for (int axis = 0; axis < 2; ++axis) {
            const bool vertical = axis == 1;
            Expr pos;
            addPosition(t_, pos, node, vertical, 1);
            // The position is held relative to the parent, so a view without constraints of its
            // own moves along when its parent moves.
            if (n.parent >= 0) addPosition(t_, pos, n.parent, vertical, -1);
            pos.constant -= vertical ? n.frame.origin.y : n.frame.origin.x;
            addRow(pos, LayoutSimplex::Relation::Equal, kStayPriority, nullptr, true);
            Expr size;
            addSize(t_, size, node, vertical, 1);
            size.constant -= vertical ? n.frame.size.height : n.frame.size.width;
            addRow(size, LayoutSimplex::Relation::Equal, kStayPriority, nullptr, true);
        }
    }

    Problem& problem() { return problem_; }
    int localOf(int node) const {
        auto it = local_.find(node);
        return it == local_.end() ? -1 : it->second;
    }

private:
    const Tree& t_;
    std::unordered_map<int, int> local_;
    Problem problem_;
};

Solution solveProblem(const Problem& p) {
    // The solver takes levels, not priorities, so the distinct values are ranked from the
    // strongest: 1000, 750, 250 and -1 become levels 0, 1, 2 and 3. The exact float search finds
    // its value because the list is copied from the same rows.
    std::vector<float> priorities;
    for (auto& r : p.rows) priorities.push_back(r.priority);
    std::sort(priorities.begin(), priorities.end(), std::greater<>());
    priorities.erase(std::unique(priorities.begin(), priorities.end()), priorities.end());
    auto levelOf = [&](float pr) {
        return static_cast<int>(std::find(priorities.begin(), priorities.end(), pr) - priorities.begin());
    };
    LayoutSimplex simplex;
    std::vector<int> vars;
    for (size_t i = 0; i < p.views.size() * 4; ++i) vars.push_back(simplex.addVariable());
    std::vector<size_t> ids;
    for (auto& r : p.rows) {
        std::vector<LayoutSimplex::Term> terms;
        for (auto& term : r.terms) terms.push_back({vars[static_cast<size_t>(term.var)], term.coefficient});
        ids.push_back(simplex.addConstraint(terms, r.constant, r.relation, levelOf(r.priority)));
    }
    // The values are used even when the solver stops early; the log is the only sign of it.
    if (!simplex.solve()) LogWrite("Constraint layout: the solver stopped before the best layout");
    std::string broken;
    // Reports required constraints that the answer still violates by more than rounding noise.
    // Intrinsic rows have no source and are left out even at required priority.
    for (size_t i = 0; i < p.rows.size(); ++i)
        if (p.rows[i].priority >= UILayoutPriorityRequired && simplex.error(ids[i]) > 1e-6 && p.rows[i].source)
            broken += "\n    " + p.rows[i].source->description();
    if (!broken.empty()) LogWrite("Unable to simultaneously satisfy constraints." + broken);
    Solution s;
    for (int v : vars) s.values.push_back(simplex.value(v));
    return s;
}

// Rounds to whole device pixels: at scale 2, 10.3 becomes 21 / 2 = 10.5.
double pixelRound(double v) {
    const double scale = std::max<double>(1, GraphicsMainScreenScale());
    return std::round(v * scale) / scale;
}

bool differs(double a, double b) { return std::fabs(a - b) > 1e-9; }

// An unmoved view is left untouched, so a repeated pass with the same answer sets nothing. Under a
// transform the size goes to the bounds, whose origin is kept, and the position to the center, the
// same two values that layoutFrame reads.
void setLayoutFrame(UIView& v, CGRect f) {
    const CGRect current = layoutFrame(v);
    if (!differs(current.origin.x, f.origin.x) && !differs(current.origin.y, f.origin.y) &&
        !differs(current.size.width, f.size.width) && !differs(current.size.height, f.size.height))
        return;
    if (CGAffineTransformIsIdentity(v.transform())) {
        v.setFrame(f);
        return;
    }
    CGRect b = v.bounds();
    b.size = f.size;
    v.setBounds(b);
    v.setCenter({f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2});
}

// The members of each group of placed nodes (by the group's first node).
std::map<int, std::vector<int>> groupsOf(const Tree& t, const std::vector<Expr>& exprs) {
    Groups g(t.nodes.size());
    for (auto& e : exprs) {
        int first = -1;
        for (auto& [slot, c] : e.terms) {
            const int n = placedNodeOfSlot(slot);
            if (first < 0) first = n;
            else g.join(n, first);
        }
    }
    for (size_t i = 0; i < t.nodes.size(); ++i) {
        const Node& n = t.nodes[i];
        if (!n.placed || n.parent < 0) continue;
        const Node& p = t.nodes[static_cast<size_t>(n.parent)];
        const int parentAnchor = p.placed ? n.parent : p.anchor;
        if (parentAnchor >= 0 && t.nodes[static_cast<size_t>(parentAnchor)].placed)
            g.join(static_cast<int>(i), parentAnchor);
    }
    std::map<int, std::vector<int>> groups;
    std::unordered_map<int, int> firstOfRoot;
    for (size_t i = 0; i < t.nodes.size(); ++i) {
        if (!t.nodes[i].placed) continue;
        const int root = g.find(static_cast<int>(i));
        auto [it, inserted] = firstOfRoot.emplace(root, static_cast<int>(i));
        groups[it->second].push_back(static_cast<int>(i));
    }
    return groups;
}

Problem buildGroupProblem(const Tree& t, const std::vector<Expr>& exprs, const std::vector<int>& members) {
    ProblemBuilder b(t, members);
    // Offers every constraint of the tree; addRow keeps those of this group.
    for (size_t i = 0; i < t.constraints.size(); ++i) {
        const auto& c = *t.constraints[i];
        b.addRow(exprs[i], relationOf(c.relation()), c.priority(), &c);
    }
    for (int n : members) b.addIntrinsicAndStays(n, true);
    return std::move(b.problem());
}

std::vector<Expr> constraintExprs(const Tree& t) {
    std::vector<Expr> exprs;
    for (auto& c : t.constraints) exprs.push_back(constraintExpr(t, *c));
    return exprs;
}

// Sets the frames of the group's views from the solution.
void applySolution(const Tree& t, const std::vector<int>& members, const Solution& s) {
    std::unordered_map<int, CGPoint> origin;  // rounded positions of the placed members
    auto positionOf = [&](int node) -> CGPoint {
        const Node& n = t.nodes[static_cast<size_t>(node)];
        if (n.placed) {
            auto it = origin.find(node);
            return it == origin.end() ? CGPoint{} : it->second;
        }
        if (n.anchor < 0) return n.offset;
        auto it = origin.find(n.anchor);
        const CGPoint a = it == origin.end() ? CGPoint{} : it->second;
        return {a.x + n.offset.x, a.y + n.offset.y};
    };
    std::vector<std::pair<UIView*, CGRect>> frames;
    for (size_t i = 0; i < members.size(); ++i) {
        const double* v = &s.values[i * 4];
        // Edges are rounded, not sizes, so views that share an edge still meet. At scale 2, x 10.3
        // and width 20.3 give edges 10.5 and 30.5, a width of 20, where rounding the width by
        // itself would give 20.5.
        const double x0 = pixelRound(v[kX]), x1 = pixelRound(v[kX] + v[kW]);
        const double y0 = pixelRound(v[kY]), y1 = pixelRound(v[kY] + v[kH]);
        origin[members[i]] = {x0, y0};
        const Node& n = t.nodes[static_cast<size_t>(members[i])];
        const CGPoint p = n.parent >= 0 ? positionOf(n.parent) : CGPoint{};
        frames.emplace_back(n.view, CGRect{{x0 - p.x, y0 - p.y}, {std::max(0.0, x1 - x0), std::max(0.0, y1 - y0)}});
    }
    // Parents come first, so a child gets its solved frame after any autoresizing that its
    // parent's new size causes.
    for (auto& [view, frame] : frames) setLayoutFrame(*view, frame);
}

bool hasPlacedSubview(const UIView& v) {
    for (auto& s : v.subviews())
        if (!s->translatesAutoresizingMaskIntoConstraints()) return true;
    return false;
}

// Whether a constraint held above `r` reaches a view inside it.
bool reachedFromAbove(const UIView& r) {
    for (auto a = r.superview(); a; a = a->superview())
        for (auto& c : a->constraints())
            for (auto item : {c->firstItem(), c->secondItem()})
                if (item && item.get() != &r && item->isDescendantOfView(&r)) return true;
    return false;
}

// The view the constraints about `v`'s subviews are solved under: the
// nearest ancestor-or-self placed by its frame that no constraint from above
// reaches into (else the top of the tree). Its frame is an input, so the
// problems found under it are the same whichever of its views asks.
UIView* layoutRoot(UIView& v) {
    // Example: a label placed by constraints sits in a content view, itself in a cell, both placed
    // by frame. The content view is the root, unless the cell or a view above it holds a
    // constraint naming the label; then the search goes on from the cell.
    UIView* r = &v;
    while (true) {
        while (r->superview() && !r->translatesAutoresizingMaskIntoConstraints()) r = r->superview().get();
        if (!r->superview() || !reachedFromAbove(*r)) return r;
        r = r->superview().get();
    }
}

// Marks the parent of each placed view, not the view itself, because a view's layout pass is what
// places its direct subviews.
void markPlacedSubtree(UIView& v) {
    for (auto& s : v.subviews()) {
        if (!s->translatesAutoresizingMaskIntoConstraints()) v.setNeedsLayout();
        markPlacedSubtree(*s);
    }
}

}  // namespace

// An engine that is already set stays in place.
void UIConstraintLayoutEngine::installIfNone() {
    if (!UIView::layoutEngine()) UIView::setLayoutEngine(std::make_shared<UIConstraintLayoutEngine>());
}

void UIConstraintLayoutEngine::addStartupStep(StartupSequence& sequence) {
    sequence.addStep("UIConstraintLayoutEngine", &UIConstraintLayoutEngine::installIfNone);
}

void UIConstraintLayoutEngine::layoutSubviewsOfView(UIView& view) {
    if (!hasPlacedSubview(view)) return;
    // Keeps the view alive while frames are being set. This requires that a shared_ptr already
    // owns it.
    auto keep = view.shared_from_this();
    UIView* root = layoutRoot(view);

    // Solving moves views, which may autoresize inputs of the same groups:
    // go round again until the problems stand still (a few rounds at most).
    for (int round = 0; round < 4; ++round) {
        Tree t(*root, false);
        const int self = t.index.at(&view);
        const auto exprs = constraintExprs(t);
        bool solvedAny = false;
        for (auto& [first, members] : groupsOf(t, exprs)) {
            // Only groups with a direct subview of this view are solved here, but the answer is
            // applied to all their members, deeper ones included.
            const bool mine = std::any_of(members.begin(), members.end(),
                                          [&](int n) { return t.nodes[static_cast<size_t>(n)].parent == self; });
            if (!mine) continue;
            Problem problem = buildGroupProblem(t, exprs, members);
            UIView* firstView = t.nodes[static_cast<size_t>(first)].view;
            auto& cached = cache_[firstView];
            // The answer of a view that is gone, at an address now reused.
            if (cached && cached->owner.expired()) cached.reset();
            // In the first round a changed stay means that something else moved a view. Where
            // constraints leave its position open, the answer depends on that, so it is solved
            // again. In later rounds the stays differ because the previous round set the frames,
            // and the old answer holds.
            if (cached && cached->problem.sameButStays(problem) && (round > 0 || cached->problem == problem)) {
                // Only the stays moved (to where the last answer put the
                // views): the answer holds; keep the problem as it is now.
                cached->problem = std::move(problem);
                applySolution(t, members, cached->solution);
                continue;
            }
            if (!cached) {
                cached = std::make_shared<Cached>();
                cached->owner = firstView->weak_from_this();
            }
            cached->solution = solveProblem(problem);
            cached->problem = std::move(problem);
            ++solves_;
            solvedAny = true;
            applySolution(t, members, cached->solution);
        }
        // After a solve there is another round, up to the limit, which also stores the stays at
        // their final positions. The next pass then finds an equal problem and solves nothing.
        if (!solvedAny) break;
    }
    // Done after the loop, since the loop holds references into the cache that a sweep could
    // invalidate.
    keepAnswersOfLiveViews();
}

// Screens come and go: without this the answers of views gone would pile up.
// A sweep whenever the count has doubled keeps the work per layout constant.
void UIConstraintLayoutEngine::keepAnswersOfLiveViews() {
    constexpr size_t kFewest = 64, kMost = 4096;
    // With 100 live answers the next sweep comes at 200 entries; with 10 it waits for 64. If more
    // than 4096 are live, all are dropped, which costs only new solves.
    if (cache_.size() < std::max(sweepAt_, kFewest)) return;
    std::erase_if(cache_, [](const auto& entry) { return entry.second->owner.expired(); });
    if (cache_.size() > kMost) cache_.clear();
    sweepAt_ = 2 * cache_.size();
}

// Nothing is solved here. The marked views go through layout later, where the tree is read afresh
// and changed rows no longer match the cached problem.
void UIConstraintLayoutEngine::constraintsDidChange(UIView& view) {
    // A constraint gone may have placed any view below the holder.
    view.setNeedsLayout();
    markPlacedSubtree(view);
    for (auto& c : view.constraints()) c->setNeedsLayoutOfItems();
}

// The superview is marked because its layout pass sizes this view; a view without one marks
// itself.
void UIConstraintLayoutEngine::intrinsicContentSizeDidChange(UIView& view) {
    if (auto s = view.superview()) s->setNeedsLayout();
    else view.setNeedsLayout();
}

// Solves for the view's own size, with `target` as a wish at the given priorities. Example: a
// label 80 wide is pinned 8 from each side by required constraints and resists compression at 750.
// A target width of 0 at priority 50 gives 8 + 80 + 8 = 96, as the stronger rows win.
std::optional<CGSize> UIConstraintLayoutEngine::fittingSize(UIView& view, CGSize target, float horizontalPriority,
                                                            float verticalPriority) {
    auto keep = view.shared_from_this();
    Tree t(view, true);
    const CGSize intrinsic = view.intrinsicContentSize();
    // With no constraints and no intrinsic size on either axis there is nothing to measure by,
    // which the caller can tell from a size of zero.
    if (t.constraints.empty() && intrinsic.width < 0 && intrinsic.height < 0) return std::nullopt;
    std::vector<int> members;
    for (size_t i = 0; i < t.nodes.size(); ++i)
        if (t.nodes[i].placed) members.push_back(static_cast<int>(i));
    ProblemBuilder b(t, members);
    for (auto& c : t.constraints) b.addRow(constraintExpr(t, *c), relationOf(c->relation()), c->priority(), c.get());
    // The top gets no stay rows: its origin and size have rows of their own below, and its present
    // size should not count.
    for (int n : members) b.addIntrinsicAndStays(n, n != 0);
    Expr e;
    // The top is node 0 and the first member, so the bare slots kX to kH are its variables, and
    // s.values[kW] and s.values[kH] are its solved size.
    e.add(kX, 1);
    b.addRow(e, LayoutSimplex::Relation::Equal, UILayoutPriorityRequired, nullptr);
    e = {};
    e.add(kY, 1);
    b.addRow(e, LayoutSimplex::Relation::Equal, UILayoutPriorityRequired, nullptr);
    e = {};
    e.add(kW, 1), e.constant = -target.width;
    b.addRow(e, LayoutSimplex::Relation::Equal, horizontalPriority, nullptr);
    e = {};
    e.add(kH, 1), e.constant = -target.height;
    b.addRow(e, LayoutSimplex::Relation::Equal, verticalPriority, nullptr);
    const Solution s = solveProblem(b.problem());
    ++solves_;
    return CGSize{std::max(0.0, pixelRound(s.values[kW])), std::max(0.0, pixelRound(s.values[kH]))};
}
