// The visual format language of NSLayoutConstraint (grammar in the header).
#include <cctype>
#include <cstdlib>
#include <optional>

#include "platform/runtime/Log.h"
#include "platform/ui/NSLayoutConstraint.h"

namespace {

// One parsed condition on a size or a spacing. When view is set the constant is not used; the
// defaults describe a required equality with 0.
struct Predicate {
    NSLayoutRelation relation = NSLayoutRelationEqual;
    CGFloat constant = 0;
    std::shared_ptr<UIView> view;  // [a(==b)]: b's width or height
    UILayoutPriority priority = UILayoutPriorityRequired;
};

// A connection between two elements: no predicates = touching (0);
// `standard` = a bare "-".
struct Connection {
    bool standard = false;
    std::vector<Predicate> predicates;
};

// Reads the format from left to right with a single position and collects constraints as it goes.
// The format, metrics and views are kept by reference, so they must outlive the parser. Position
// and output are not reset by parse, so a parser serves one format.
class Parser {
public:
    Parser(const std::string& format, const Value& metrics, const Value& views)
        : s_(format), metrics_(metrics), views_(views) {}

    // Each turn of the loop takes a view or the closing "|", and joins it to the element before
    // through the connection read in between. Nullopt means failure with the reason in error_; a
    // valid format such as "[a]" can succeed with an empty list.
    std::optional<std::vector<std::shared_ptr<NSLayoutConstraint>>> parse(uint64_t options) {
        vertical_ = false;
        // The prefix counts only at the very start; a space before it makes the H or V an
        // unexpected character further on.
        if (s_.compare(0, 2, "H:") == 0) pos_ = 2;
        else if (s_.compare(0, 2, "V:") == 0) pos_ = 2, vertical_ = true;
        const NSLayoutAttribute lead = vertical_ ? NSLayoutAttributeTop : NSLayoutAttributeLeading;
        const NSLayoutAttribute trail = vertical_ ? NSLayoutAttributeBottom : NSLayoutAttributeTrailing;
        const NSLayoutAttribute size = vertical_ ? NSLayoutAttributeHeight : NSLayoutAttributeWidth;

        std::shared_ptr<UIView> previous;
        bool previousIsSuperview = false;
        std::optional<Connection> pending;
        std::vector<std::shared_ptr<UIView>> placed;
        skipSpaces();
        if (peek() == '|') {
            ++pos_;
            previousIsSuperview = true;
            // Even "|[a]" yields a connection, an empty one, which later pins the view to the edge
            // with spacing 0.
            pending = parseConnection();
            if (!pending) return std::nullopt;
        }
        bool sawView = false;
        while (true) {
            skipSpaces();
            if (peek() == '[') {
                auto view = parseView(size);
                if (!view) return std::nullopt;
                // A first view without a "|" before it has nothing to its left, so it gets no
                // connecting constraint.
                if (pending && (previous || previousIsSuperview)) {
                    if (previousIsSuperview) {
                        // The "|" names no view, so the superview is taken from the neighbouring
                        // view and must already exist when the format is parsed.
                        auto super = view->superview();
                        if (!super) return fail("a view next to \"|\" has no superview");
                        connect(view, lead, super, lead, *pending, kLayoutStandardEdgeSpacing);
                    } else {
                        // For "[a]-[b]" this gives b.leading == a.trailing + 8.
                        connect(view, lead, previous, trail, *pending, kLayoutStandardSpacing);
                    }
                }
                placed.push_back(view);
                previous = view;
                previousIsSuperview = false;
                sawView = true;
                pending = parseConnection();
                if (!pending) return std::nullopt;
                continue;
            }
            if (peek() == '|') {
                ++pos_;
                if (!previous) return fail("\"|\" without a view before it");
                auto super = previous->superview();
                if (!super) return fail("a view next to \"|\" has no superview");
                // The superview goes on the later side so that the spacing stays positive: "[a]-|"
                // gives super.trailing == a.trailing + 20, and ">=" still means at least that much
                // room.
                if (pending) connect(super, trail, previous, trail, *pending, kLayoutStandardEdgeSpacing);
                skipSpaces();
                if (pos_ != s_.size()) return fail("text after the closing \"|\"");
                break;
            }
            if (pos_ == s_.size()) {
                // A connection must end at a view or "|".
                if (pending && (pending->standard || !pending->predicates.empty()))
                    return fail("a connection leads nowhere");
                break;
            }
            return fail("expected a view or \"|\"");
        }
        if (!sawView) return fail("no view");
        addAlignment(options, placed);
        return out_;
    }

private:
    // Yields a null character at the end, so callers can compare without a bounds check.
    char peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }
    void skipSpaces() {
        while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    }
    std::nullopt_t fail(const std::string& why) {
        // Keeps the first reason, which is the closest to the cause, if a caller fails again on
        // the way out.
        if (error_.empty()) error_ = why;
        return std::nullopt;
    }

    // Stops at the first character that is not a letter, digit or underscore, so in "-pad-" the
    // closing dash stays unread. The result may be empty, which callers must handle.
    std::string parseName() {
        size_t start = pos_;
        while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_')) ++pos_;
        return s_.substr(start, pos_ - start);
    }

    std::optional<CGFloat> parseNumberOrMetric() {
        skipSpaces();
        const char c = peek();
        // A leading dash here is a minus sign, since the caller has already taken the connection's
        // own dash: "--8-" is a spacing of -8.
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.') {
            const char* begin = s_.c_str() + pos_;
            char* end = nullptr;
            const double v = std::strtod(begin, &end);
            if (end == begin) return fail("bad number");
            // Advances by exactly what strtod took, leaving a following "@", "," or "-" for the
            // caller.
            pos_ += static_cast<size_t>(end - begin);
            return v;
        }
        const std::string name = parseName();
        if (name.empty()) return fail("expected a number or a metric");
        const Value m = metrics_[Value(name)];
        if (!m.isNumber()) return fail("unknown metric \"" + name + "\"");
        return m.doubleValue();
    }

    // Reads an optional relation, a value and an optional priority: ">=8@750" becomes at least 8
    // at priority 750. Without an operator the relation stays equal. Views are allowed only for
    // sizes, as a spacing cannot refer to another view's width.
    std::optional<Predicate> parsePredicate(bool allowViews) {
        Predicate p;
        skipSpaces();
        if (s_.compare(pos_, 2, "==") == 0) pos_ += 2;
        else if (s_.compare(pos_, 2, "<=") == 0) pos_ += 2, p.relation = NSLayoutRelationLessThanOrEqual;
        else if (s_.compare(pos_, 2, ">=") == 0) pos_ += 2, p.relation = NSLayoutRelationGreaterThanOrEqual;
        skipSpaces();
        const char c = peek();
        if (allowViews && std::isalpha(static_cast<unsigned char>(c))) {
            const size_t save = pos_;
            const std::string name = parseName();
            // A metric wins over a view of the same name. In that case the position goes back so
            // that parseNumberOrMetric can read the name again and fetch the number.
            if (!metrics_[Value(name)].isNumber()) {
                auto view = views_[Value(name)].as<UIView>();
                if (!view) return fail("unknown view or metric \"" + name + "\"");
                p.view = view;
            } else {
                pos_ = save;
            }
        }
        if (!p.view) {
            auto v = parseNumberOrMetric();
            if (!v) return std::nullopt;
            p.constant = *v;
        }
        skipSpaces();
        if (peek() == '@') {
            ++pos_;
            auto prio = parseNumberOrMetric();
            if (!prio) return std::nullopt;
            // The priority may be a metric too, since it is read by the same method as the
            // constant.
            p.priority = static_cast<UILayoutPriority>(*prio);
        }
        return p;
    }

    // "(p, p, ...)" after the opening parenthesis was taken.
    std::optional<std::vector<Predicate>> parsePredicateList(bool allowViews) {
        std::vector<Predicate> list;
        while (true) {
            auto p = parsePredicate(allowViews);
            if (!p) return std::nullopt;
            // Conditions add up: "(>=50,<=100)" returns two predicates, and each becomes a
            // constraint of its own.
            list.push_back(*p);
            skipSpaces();
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            if (peek() == ')') {
                ++pos_;
                return list;
            }
            return fail("expected \",\" or \")\"");
        }
    }

    // After a view or "|": nothing (touching), "-", "-x-" or "-(...)-".
    std::optional<Connection> parseConnection() {
        Connection c;
        skipSpaces();
        if (peek() != '-') return c;
        ++pos_;
        skipSpaces();
        // What follows the dash decides: a view, "|" or the end makes it a bare "-". The end is
        // accepted here and rejected by parse, which reports that the connection leads nowhere.
        if (peek() == '[' || peek() == '|' || pos_ == s_.size()) {
            c.standard = true;
            return c;
        }
        if (peek() == '(') {
            ++pos_;
            auto list = parsePredicateList(false);
            if (!list) return std::nullopt;
            c.predicates = *list;
        } else {
            auto p = parsePredicate(false);
            if (!p) return std::nullopt;
            c.predicates.push_back(*p);
        }
        skipSpaces();
        // The second dash is required, so "[a]-8[b]" fails.
        if (peek() != '-') return fail("expected \"-\" after a spacing");
        ++pos_;
        return c;
    }

    // Expects the position on "[". Size constraints are put in the output at once, ahead of the
    // one connecting this view to its neighbour; if parsing fails later, parse returns nullopt and
    // they are not handed out.
    std::shared_ptr<UIView> parseView(NSLayoutAttribute size) {
        ++pos_;  // '['
        skipSpaces();
        const std::string name = parseName();
        auto view = views_[Value(name)].as<UIView>();
        if (!view) {
            fail(name.empty() ? std::string("a view without a name") : "unknown view \"" + name + "\"");
            return nullptr;
        }
        skipSpaces();
        if (peek() == '(') {
            ++pos_;
            auto list = parsePredicateList(true);
            if (!list) return nullptr;
            for (const Predicate& p : *list) {
                // "[a(==b)]" relates a's size to b's with constant 0, while "[a(100)]" has no
                // second view and compares with 100.
                auto c = NSLayoutConstraint::constraintWithItemAttributeRelatedByToItemAttributeMultiplierConstant(
                    view, size, p.relation, p.view, p.view ? size : NSLayoutAttributeNotAnAttribute, 1,
                    p.view ? 0 : p.constant);
                c->setPriority(p.priority);
                out_.push_back(c);
            }
        }
        skipSpaces();
        if (peek() != ']') {
            fail("expected \"]\"");
            return nullptr;
        }
        ++pos_;
        return view;
    }

    // later.leadAttr (relation) earlier.trailAttr + spacing, per predicate.
    void connect(const std::shared_ptr<UIView>& later, NSLayoutAttribute laterAttr,
                 const std::shared_ptr<UIView>& earlier, NSLayoutAttribute earlierAttr, const Connection& c,
                 CGFloat standard) {
        std::vector<Predicate> list = c.predicates;
        if (list.empty()) {
            Predicate p;
            // An empty list still needs one constraint: a required equality at the standard
            // spacing for a bare "-", or at 0 for touching views.
            p.constant = c.standard ? standard : 0;
            list.push_back(p);
        }
        for (const Predicate& p : list) {
            auto made = NSLayoutConstraint::constraintWithItemAttributeRelatedByToItemAttributeMultiplierConstant(
                later, laterAttr, p.relation, earlier, earlierAttr, 1, p.constant);
            made->setPriority(p.priority);
            out_.push_back(made);
        }
    }

    void addAlignment(uint64_t options, const std::vector<std::shared_ptr<UIView>>& placed) {
        // Drops the direction flags, which start at bit 16.
        const uint64_t mask = options & NSLayoutFormatAlignmentMask;
        for (int64_t attr = NSLayoutAttributeLeft; attr <= NSLayoutAttributeFirstBaseline; ++attr) {
            // Each alignment flag is 1 shifted by its attribute's number, so top, 3, is bit 3.
            // Several flags may be set together, each adding its own equalities.
            if (!(mask & (uint64_t{1} << attr))) continue;
            // Neighbours are paired, so three views give two constraints per flag and a single
            // view gives none.
            for (size_t i = 1; i < placed.size(); ++i)
                out_.push_back(
                    NSLayoutConstraint::constraintWithItemAttributeRelatedByToItemAttributeMultiplierConstant(
                        placed[i - 1], static_cast<NSLayoutAttribute>(attr), NSLayoutRelationEqual, placed[i],
                        static_cast<NSLayoutAttribute>(attr), 1, 0));
        }
    }

public:
    std::string error_;

private:
    const std::string& s_;
    const Value& metrics_;
    const Value& views_;
    size_t pos_ = 0;
    bool vertical_ = false;
    std::vector<std::shared_ptr<NSLayoutConstraint>> out_;
};

}  // namespace

std::vector<std::shared_ptr<NSLayoutConstraint>> NSLayoutConstraint::constraintsWithVisualFormatOptionsMetricsViews(
    const std::string& format, uint64_t options, const Value& metrics, const Value& views) {
    // The parser lives only for this call, which keeps its references to the arguments valid.
    Parser parser(format, metrics, views);
    auto result = parser.parse(options);
    if (!result) {
        // The whole format follows the reason on its own line, since the reason holds no position.
        LogWrite("Unable to parse constraint format: " + parser.error_ + "\n" + format);
        return {};
    }
    // The constraints are returned without being activated; the caller does that, for instance
    // with activateConstraints.
    return *result;
}
