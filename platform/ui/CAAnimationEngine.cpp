/*
 * Keeps a record for each animation added to a layer and works out, when asked, what that layer
 * shows at a given moment. Helpers split boxed values into numbers, blend them and write them back
 * by key path; applyAnimations, shownValue and renderLayer draw on the shared list records_
 * through these. Values are computed on demand, while a display link and one delayed perform per
 * finite animation look after endings. Both endings lead to finish, and early removal or a
 * vanished layer goes straight to stop, which tells the delegate and lets go of the transaction's
 * token. CAAnimationSystemInstall has to run first, because current() finds the engine through
 * CALayer.
 */
#include "platform/ui/CAAnimationEngine.h"
#include "platform/runtime/NeverDestroyed.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/dispatch/NSRunLoop.h"
#include "platform/graphics/CADisplayLink.h"
#include "platform/graphics/CATransform3D.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/CAAnimation.h"
#include "platform/ui/CALayer.h"
#include "platform/ui/CALayerRenderer.h"
#include "platform/ui/CATransaction.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIWindow.h"

// --- values by key path ---------------------------------------------------------------------

namespace {

// None marks a value that cannot be blended; interpolate then switches from one end to the other
// instead.
enum class Kind { None, Number, Point, Size, Rect, Affine, Transform, Color };

// The kind fixes how many numbers c holds and in what order: 1 for Number, 2 for Point and Size, 4
// for Rect and Color, 6 for Affine, 16 for Transform. valueOf indexes c without checking, so the
// two must stay in step.
struct Comps {
    Kind kind = Kind::None;
    std::vector<double> c;
};

Comps compsOf(const Value& v) {
    if (v.isNumber()) return {Kind::Number, {v.doubleValue()}};
    if (v.isBoxed()) {
        const std::string_view code = v.objCType();
        if (code == kCGPointTypeCode) {
            auto p = v.unbox<CGPoint>(kCGPointTypeCode).value_or(CGPoint{});
            return {Kind::Point, {p.x, p.y}};
        }
        if (code == kCGSizeTypeCode) {
            auto s = v.unbox<CGSize>(kCGSizeTypeCode).value_or(CGSize{});
            return {Kind::Size, {s.width, s.height}};
        }
        if (code == kCGRectTypeCode) {
            auto r = v.unbox<CGRect>(kCGRectTypeCode).value_or(CGRect{});
            return {Kind::Rect, {r.origin.x, r.origin.y, r.size.width, r.size.height}};
        }
        if (code == kCGAffineTransformTypeCode) {
            auto t = v.unbox<CGAffineTransform>(kCGAffineTransformTypeCode).value_or(CGAffineTransformIdentity);
            return {Kind::Affine, {t.a, t.b, t.c, t.d, t.tx, t.ty}};
        }
        if (code == kCATransform3DTypeCode) {
            auto t = v.unbox<CATransform3D>(kCATransform3DTypeCode).value_or(CATransform3DIdentity);
            // Reads the matrix as 16 numbers in a row starting at m11, so it relies on the struct
            // holding nothing but its entries in order. valueOf and interpolate copy back the same
            // way.
            const CGFloat* m = &t.m11;
            return {Kind::Transform, std::vector<double>(m, m + 16)};
        }
        return {};
    }
    if (auto color = v.as<UIColor>()) {
        CGFloat r = 0, g = 0, b = 0, a = 0;
        // A colour that gives no RGB parts is read as white and alpha, with the white level used
        // three times: a grey of 0.5 becomes 0.5, 0.5, 0.5. That way grey and RGB colours share
        // one kind and can blend with each other.
        if (!color->getRedGreenBlueAlpha(&r, &g, &b, &a)) {
            CGFloat w = 0;
            color->getWhiteAlpha(&w, &a);
            r = g = b = w;
        }
        return {Kind::Color, {r, g, b, a}};
    }
    return {};
}

// The reverse of compsOf. Kind None gives a nil Value, which callers treat as "no value".
Value valueOf(const Comps& v) {
    const auto& c = v.c;
    switch (v.kind) {
        case Kind::Number: return Value::real(c[0]);
        case Kind::Point: return Value::box(kCGPointTypeCode, CGPoint{c[0], c[1]});
        case Kind::Size: return Value::box(kCGSizeTypeCode, CGSize{c[0], c[1]});
        case Kind::Rect: return Value::box(kCGRectTypeCode, CGRect{{c[0], c[1]}, {c[2], c[3]}});
        case Kind::Affine:
            return Value::box(kCGAffineTransformTypeCode, CGAffineTransform{c[0], c[1], c[2], c[3], c[4], c[5]});
        case Kind::Transform: {
            CATransform3D t;
            std::copy(c.begin(), c.end(), &t.m11);
            return NSValue_CATransform3D::valueWithCATransform3D(t);
        }
        case Kind::Color: {
            // A progress above 1, as an overshooting spring gives, can push a channel outside
            // 0...1. Going from 0.2 to 1 at progress 1.1 gives 1.08, which is cut to 1.
            auto clamp = [](double x) { return std::clamp(x, 0.0, 1.0); };
            return Value(UIColor::colorWithRedGreenBlueAlpha(clamp(c[0]), clamp(c[1]), clamp(c[2]), clamp(c[3])));
        }
        case Kind::None: break;
    }
    return Value();
}

// The affine part of a transform as scale, rotation and translation (a
// shear is dropped), the way layers' transforms interpolate.
struct Decomposed {
    double sx = 1, sy = 1, rotation = 0, tx = 0, ty = 0;
};

// The scales are the lengths of the two matrix rows and the angle is that of the first row. A
// mirrored matrix (negative determinant) gets its sign on sy only: a = -1, d = 1 yields sx = 1, sy
// = -1 and a rotation of pi, which recompose turns back into the same matrix.
Decomposed decompose(double a, double b, double c, double d, double tx, double ty) {
    Decomposed out;
    out.sx = std::hypot(a, b);
    out.sy = std::hypot(c, d);
    if (a * d - b * c < 0) out.sy = -out.sy;
    // With an x scale of zero the first row has no direction, so the angle is taken from the
    // second row. If both rows are zero, the rotation stays 0.
    if (out.sx != 0) out.rotation = std::atan2(b, a);
    else if (out.sy != 0) out.rotation = out.sy > 0 ? std::atan2(-c, d) : std::atan2(c, -d);
    out.tx = tx;
    out.ty = ty;
    return out;
}

// Builds scale followed by rotation, matching how decompose reads the rows. The second row is
// always perpendicular to the first, which is where a shear gets lost.
void recompose(const Decomposed& p, double& a, double& b, double& c, double& d, double& tx, double& ty) {
    const double cs = std::cos(p.rotation), sn = std::sin(p.rotation);
    a = p.sx * cs;
    b = p.sx * sn;
    c = -p.sy * sn;
    d = p.sy * cs;
    tx = p.tx;
    ty = p.ty;
}

Decomposed decompose(const CATransform3D& t) { return decompose(t.m11, t.m12, t.m21, t.m22, t.m41, t.m42); }

// Writes only the six entries of the flat transform. The others, such as m33 and m43, keep what
// the caller put there, and setTransformPart and interpolate depend on that.
void recompose(const Decomposed& p, CATransform3D& t) { recompose(p, t.m11, t.m12, t.m21, t.m22, t.m41, t.m42); }

// Angles blend as plain numbers. Since decompose yields angles between -pi and pi, a full turn
// between two matrices cannot be seen here; animating "transform.rotation" from 0 to 2 pi works
// because its ends are numbers and never pass through this function.
Decomposed lerp(const Decomposed& x, const Decomposed& y, double p) {
    auto mix = [p](double u, double v) { return u + (v - u) * p; };
    return {mix(x.sx, y.sx), mix(x.sy, y.sy), mix(x.rotation, y.rotation), mix(x.tx, y.tx), mix(x.ty, y.ty)};
}

// Indexes of a struct's part ("x", "size.width", ...) in its components.
std::vector<size_t> partIndexes(Kind kind, const std::string& part, Kind& partKind) {
    // Most parts are single numbers, so that is the default; "origin" and "size" change it below.
    // An empty result means the kind has no such part.
    partKind = Kind::Number;
    switch (kind) {
        case Kind::Point:
            if (part == "x") return {0};
            if (part == "y") return {1};
            break;
        case Kind::Size:
            if (part == "width") return {0};
            if (part == "height") return {1};
            break;
        case Kind::Rect:
            if (part == "origin") return partKind = Kind::Point, std::vector<size_t>{0, 1};
            if (part == "size") return partKind = Kind::Size, std::vector<size_t>{2, 3};
            if (part == "origin.x") return {0};
            if (part == "origin.y") return {1};
            if (part == "size.width") return {2};
            if (part == "size.height") return {3};
            break;
        default: break;
    }
    return {};
}

// "scale" reads as the mean of the two flat scales, so 1 and 3 read as 2, while setting it makes
// x, y and z equal. An unknown part gives nil.
Value transformPart(const CATransform3D& t, const std::string& part) {
    const Decomposed d = decompose(t);
    if (part == "scale") return Value::real((d.sx + d.sy) / 2);
    if (part == "scale.x") return Value::real(d.sx);
    if (part == "scale.y") return Value::real(d.sy);
    if (part == "scale.z") return Value::real(t.m33);
    if (part == "rotation" || part == "rotation.z") return Value::real(d.rotation);
    if (part == "rotation.x" || part == "rotation.y") return Value::real(0);
    if (part == "translation.x") return Value::real(d.tx);
    if (part == "translation.y") return Value::real(d.ty);
    if (part == "translation.z") return Value::real(t.m43);
    if (part == "translation") return Value::box(kCGPointTypeCode, CGPoint{d.tx, d.ty});
    return Value();
}

// Takes the matrix apart, replaces one part and puts it together again, so the other parts
// survive. This lets separate animations of scale and rotation work on one transform. On false, t
// is unchanged.
bool setTransformPart(CATransform3D& t, const std::string& part, const Value& v) {
    Decomposed d = decompose(t);
    // Handled before the number check because this part takes a point. A value that is not a boxed
    // point counts as zero translation.
    if (part == "translation") {
        const CGPoint p = v.unbox<CGPoint>(kCGPointTypeCode).value_or(CGPoint{});
        d.tx = p.x;
        d.ty = p.y;
        recompose(d, t);
        return true;
    }
    if (!v.isNumber()) return false;
    const double x = v.doubleValue();
    // m33 and m43 are written straight to the matrix because the decomposed form has no z, and
    // recompose leaves them alone.
    if (part == "scale") d.sx = d.sy = t.m33 = x;
    else if (part == "scale.x") d.sx = x;
    else if (part == "scale.y") d.sy = x;
    else if (part == "scale.z") t.m33 = x;
    else if (part == "rotation" || part == "rotation.z") d.rotation = x;
    else if (part == "translation.x") d.tx = x;
    else if (part == "translation.y") d.ty = x;
    else if (part == "translation.z") t.m43 = x;
    else return false;
    recompose(d, t);
    return true;
}

}  // namespace

namespace CAKeyPathValues {

// The path is cut at its first dot only: "bounds.size.width" becomes the property "bounds" and the
// part "size.width". Without a dot, substr takes the whole string. An unknown property or part
// gives nil.
Value valueForKeyPath(const CALayer& layer, const std::string& keyPath) {
    const size_t dot = keyPath.find('.');
    const std::string base = keyPath.substr(0, dot);
    if (!layer.getClass()->propertyNamed(base)) return Value();
    Value v = const_cast<CALayer&>(layer).valueForKey(base);
    if (dot == std::string::npos) return v;
    const std::string part = keyPath.substr(dot + 1);
    if (base == "transform") return transformPart(NSValue_CATransform3D::CATransform3DValue(v), part);
    const Comps whole = compsOf(v);
    Kind partKind;
    const auto indexes = partIndexes(whole.kind, part, partKind);
    if (indexes.empty()) return Value();
    Comps out{partKind, {}};
    for (size_t i : indexes) out.c.push_back(whole.c[i]);
    return valueOf(out);
}

// For a part, reads the whole property, changes the part and writes the whole back. On the
// presentation layer this means several animations can each change their own part of one property.
// Returns false with the layer untouched if the property or part is unknown or the value does not
// fit.
bool setValueForKeyPath(CALayer& layer, const std::string& keyPath, const Value& value) {
    const size_t dot = keyPath.find('.');
    const std::string base = keyPath.substr(0, dot);
    if (!layer.getClass()->propertyNamed(base)) return false;
    if (dot == std::string::npos) {
        layer.setValueForKey(value, base);
        return true;
    }
    const std::string part = keyPath.substr(dot + 1);
    Value whole = layer.valueForKey(base);
    if (base == "transform") {
        CATransform3D t = NSValue_CATransform3D::CATransform3DValue(whole);
        if (!setTransformPart(t, part, value)) return false;
        layer.setValueForKey(NSValue_CATransform3D::valueWithCATransform3D(t), base);
        return true;
    }
    Comps comps = compsOf(whole);
    Kind partKind;
    const auto indexes = partIndexes(comps.kind, part, partKind);
    const Comps given = compsOf(value);
    // Only the count of numbers is compared, not the kind, so two numbers fit "origin" whether
    // they came from a point or a size.
    if (indexes.empty() || given.c.size() != indexes.size()) return false;
    for (size_t i = 0; i < indexes.size(); ++i) comps.c[indexes[i]] = given.c[i];
    layer.setValueForKey(valueOf(comps), base);
    return true;
}

Value interpolate(const Value& from, const Value& to, double p) {
    Comps a = compsOf(from), b = compsOf(to);
    // Ends that cannot be blended, or are of different kinds, hold the start value until progress
    // reaches 1 and then jump to the end.
    if (a.kind == Kind::None || a.kind != b.kind || a.c.size() != b.c.size()) return p >= 1 ? to : from;
    Comps out = a;
    // p is not limited to 0...1, so a spring can run past its end: from 0 to 10 at p = 1.2 gives
    // 12.
    for (size_t i = 0; i < a.c.size(); ++i) out.c[i] = a.c[i] + (b.c[i] - a.c[i]) * p;
    // Blending matrix entries directly would squash a turning layer. Halfway from no rotation to
    // half a turn, a would be (1 + -1) / 2 = 0 and so would d, shrinking the layer to nothing;
    // blending the angle gives a quarter turn at full size.
    if (a.kind == Kind::Affine) {
        const Decomposed x = decompose(a.c[0], a.c[1], a.c[2], a.c[3], a.c[4], a.c[5]);
        const Decomposed y = decompose(b.c[0], b.c[1], b.c[2], b.c[3], b.c[4], b.c[5]);
        recompose(lerp(x, y, p), out.c[0], out.c[1], out.c[2], out.c[3], out.c[4], out.c[5]);
    } else if (a.kind == Kind::Transform) {
        CATransform3D t, u, r;
        std::copy(a.c.begin(), a.c.end(), &t.m11);
        std::copy(b.c.begin(), b.c.end(), &u.m11);
        // Starts from the entry-by-entry blend so that the entries outside the flat transform
        // still move; recompose then overwrites the other six.
        std::copy(out.c.begin(), out.c.end(), &r.m11);
        recompose(lerp(decompose(t), decompose(u), p), r);
        const CGFloat* m = &r.m11;
        out.c.assign(m, m + 16);
    }
    return valueOf(out);
}

// sign is 1 to get the far end from a start and -1 to get the start from an end. Values of
// different kinds give nil, which as a `to` means the model value.
Value add(const Value& from, const Value& by, double sign) {
    Comps a = compsOf(from), b = compsOf(by);
    if (a.kind == Kind::None || a.kind != b.kind || a.c.size() != b.c.size()) return Value();
    for (size_t i = 0; i < a.c.size(); ++i) a.c[i] += sign * b.c[i];
    return valueOf(a);
}

// In this file only the default action hook asks this, so the list decides which property changes
// animate by themselves. Animations added explicitly are not checked against it.
bool isAnimatableKey(const std::string& key) {
    static const char* const keys[] = {
        "bounds",      "position",      "zPosition",         "anchorPoint",  "transform",
        "opacity",     "cornerRadius",  "borderWidth",       "borderColor",  "backgroundColor",
        "shadowColor", "shadowOpacity", "shadowOffset",      "shadowRadius", "contentsRect",
        "fillColor",   "strokeColor",   "lineWidth",         "strokeStart",  "strokeEnd",
        "miterLimit",  "lineDashPhase", "instanceTransform", "blurRadius",   "effectTint",
    };
    return std::find(std::begin(keys), std::end(keys), key) != std::end(keys);
}

}  // namespace CAKeyPathValues

// --- the engine -------------------------------------------------------------------------------

struct CAAnimationEngine::Record {
    std::weak_ptr<CALayer> layer;
    // Used to match records to a layer by address. Never dereference it: the layer may be gone,
    // which is what liveLayer checks.
    const CALayer* raw = nullptr;
    std::string key;
    std::shared_ptr<CAAnimation> animation;
    double begin = 0;
    double end = 0;
    // Set once the animation has run out or been stopped. A record can stay in records_ after
    // that, when its animation is not removed on completion, so that its fill mode still takes
    // effect.
    bool ended = false;
    // Resolved ends of each basic animation in it (a nil `to` is the model value).
    struct Ends {
        // Identifies the animation by address. `animation` above keeps it alive, directly or
        // through its group, as long as the group's children are not changed.
        const CAAnimation* animation;
        Value from, to;
    };
    std::vector<Ends> ends;
    // Holding this keeps the transaction's completion waiting; stop gives it up.
    std::shared_ptr<void> token;
    // 0 when no end perform is scheduled, as for an animation that repeats forever.
    NSRunLoop::Token endPerform = 0;
    CGImageRef before;  // a transition's picture of the layer when it was added
    CGFloat beforeScale = 1;

    std::shared_ptr<CALayer> liveLayer() const {
        auto l = layer.lock();
        return l.get() == raw ? l : nullptr;
    }
    const Ends* endsOf(const CAAnimation* a) const {
        for (auto& e : ends)
            if (e.animation == a) return &e;
        return nullptr;
    }
};

namespace {

// In seconds. Used both when scheduling the end and when tick looks for due records, so the two
// agree on when an animation is over.
constexpr double kEndSlack = 1e-9;

// One total shared by all TimeShift objects, so nested ones add up. Drawing and shownValue
// subtract it from the clock and so see an earlier moment; begin times and endings ignore it.
double& timeShift() {
    static double shift = 0;
    return shift;
}

using ModelValue = std::function<Value(const std::string& keyPath)>;
using Sink = std::function<void(const std::string& keyPath, const Value& value)>;

// Feeds the values `animation` shows at `local` seconds from its begin.
void evaluate(const CAAnimationEngine::Record& record, const CAAnimation& animation, double local, double inherited,
              const ModelValue& model, const Sink& sink) {
    const auto u = animation.unitTimeAt(local, inherited);
    if (!u) return;
    if (auto group = dynamic_cast<const CAAnimationGroup*>(&animation)) {
        const double d = group->effectiveDuration(inherited);
        // The group's curve bends its time, and the children run on the result. With a duration of
        // 2 s and linear progress 0.5 the group is at 1 s, so a child whose beginTime is 0.25 is
        // evaluated at 0.75 s.
        const double groupTime = group->curveProgress(*u, inherited) * d;
        for (auto& child : group->animationList())
            evaluate(record, *child, groupTime - child->beginTime(), d, model, sink);
        return;
    }
    auto basic = dynamic_cast<const CABasicAnimation*>(&animation);
    if (!basic) return;
    const auto* ends = record.endsOf(basic);
    if (!ends) return;
    // A nil end is looked up at each evaluation, so the animation follows the model value if that
    // changes during the run.
    const Value to = ends->to.isNil() ? model(basic->keyPath()) : ends->to;
    sink(basic->keyPath(), CAKeyPathValues::interpolate(ends->from, to, basic->curveProgress(*u, inherited)));
}

// Fills in the ends of every basic animation in `animation` as the platform
// does, from what `layer` shows now.
void resolveEnds(CAAnimationEngine::Record& record, const CAAnimation& animation, const CALayer& layer,
                 const CAAnimationEngine& engine) {
    if (auto group = dynamic_cast<const CAAnimationGroup*>(&animation)) {
        for (auto& child : group->animationList()) resolveEnds(record, *child, layer, engine);
        return;
    }
    auto basic = dynamic_cast<const CABasicAnimation*>(&animation);
    if (!basic) return;
    const std::string& path = basic->keyPath();
    const Value model = CAKeyPathValues::valueForKeyPath(layer, path);
    Value from = basic->fromValue(), to = basic->toValue();
    const Value by = basic->byValue();
    // Includes animations already running on the same path, so a new one picks up where they are
    // instead of jumping to the model value.
    auto current = [&] { return engine.shownValue(layer, path, model); };
    // With both ends given, byValue plays no part. Otherwise it fills the missing one: from 10 by
    // 5 ends at 15, and to 10 by 5 starts at 5.
    if (!from.isNilOrNull() && !to.isNilOrNull()) {
    } else if (!from.isNilOrNull() && !by.isNilOrNull()) {
        to = CAKeyPathValues::add(from, by);
    } else if (!to.isNilOrNull() && !by.isNilOrNull()) {
        from = CAKeyPathValues::add(to, by, -1);
    } else if (!from.isNilOrNull()) {
        to = Value();  // the model value, as it is then
    } else if (!to.isNilOrNull()) {
        from = current();
    } else if (!by.isNilOrNull()) {
        from = current();
        to = CAKeyPathValues::add(from, by);
    } else {
        from = current();
        to = Value();
    }
    record.ends.push_back({basic, from, to});
}

// Climbs to the topmost layer and asks whether its delegate is a visible window. A layer without a
// superlayer gets false, even a window's own.
bool inShownWindow(const CALayer& layer) {
    const CALayer* root = &layer;
    if (!root->superlayer()) return false;
    // superlayer() hands out a shared pointer that ends with each loop pass; keep holds the
    // current one so that root stays valid.
    std::shared_ptr<CALayer> keep;
    while (auto s = root->superlayer()) {
        keep = s;
        root = s.get();
    }
    auto window = std::dynamic_pointer_cast<UIWindow>(root->delegate());
    return window && !window->hidden();
}

// The action of an implicit change: animates from what was shown to the new
// model value over the transaction's duration.
class CAImplicitAction : public NSObject, public CAAction {
    RT_CLASS(CAImplicitAction, NSObject)

public:
    // Runs when the model already has its new value, which is why the old one comes in through the
    // arguments. If an animation is under way, shownValue returns its present position instead, so
    // changing a property midway continues from there.
    void runActionForKeyObjectArguments(const std::string& key, CALayer& layer, const Value& arguments) override {
        auto engine = CAAnimationEngine::current();
        if (!engine) return;
        auto animation = CABasicAnimation::withKeyPath(key);
        animation->setFromValue(engine->shownValue(layer, key, arguments["previousValue"]));
        animation->setToValue(CAKeyPathValues::valueForKeyPath(layer, key));
        animation->setDuration(CATransaction::animationDuration());
        animation->setTimingFunction(CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionDefault));
        layer.addAnimationForKey(animation, key);
    }
};

}  // namespace

RT_REGISTER(CAImplicitAction);

// Called once, when the first layer is made.
void CAAnimationSystemInstall() {
    CALayer::setAnimationEngine(std::make_shared<CAAnimationEngine>());
    CALayer::defaultActionHook().install([](CALayer& layer, const std::string& key, const auto& original) -> Value {
        // An answer from the original action lookup wins. The implicit action is only the
        // fallback, and only for layers in a visible window.
        if (Value earlier = original(layer, key); !earlier.isNil()) return earlier;
        if (!CAKeyPathValues::isAnimatableKey(key) || !inShownWindow(layer)) return Value();
        // The action keeps no state of its own, so one instance serves all layers and keys.
        static const NeverDestroyed<std::shared_ptr<CAImplicitAction>> action(make<CAImplicitAction>());
        return Value(*action);
    });
}

CAAnimationEngine::CAAnimationEngine() = default;

CAAnimationEngine::~CAAnimationEngine() {
    if (link_) link_->invalidate();
}

std::shared_ptr<CAAnimationEngine> CAAnimationEngine::current() {
    return std::dynamic_pointer_cast<CAAnimationEngine>(CALayer::animationEngine());
}

CAAnimationEngine::TimeShift::TimeShift(double seconds) : seconds_(seconds) { timeShift() += seconds; }

CAAnimationEngine::TimeShift::~TimeShift() { timeShift() -= seconds_; }

// The order matters: the ends are resolved and the transition's picture is taken before the record
// enters records_, so neither is influenced by the new animation itself.
void CAAnimationEngine::layerDidAddAnimation(CALayer& layer, const std::string& key,
                                             const std::shared_ptr<NSObject>& object) {
    auto animation = std::dynamic_pointer_cast<CAAnimation>(object);
    if (!animation) return;
    dropDeadLayers();  // kept animations of gone layers would otherwise wait for a tick
    const double now = CACurrentMediaTime();
    auto record = std::make_shared<Record>();
    record->layer = std::static_pointer_cast<CALayer>(layer.shared_from_this());
    record->raw = &layer;
    record->key = key;
    record->animation = animation;
    record->begin = animation->beginTime() > 0 ? animation->beginTime() : now;
    // Infinite for an animation that repeats forever; such a record gets no end perform and never
    // becomes due in tick.
    record->end = record->begin + animation->activeDuration();
    record->token = CATransaction::completionToken();
    resolveEnds(*record, *animation, layer, *this);
    // Keeps the layer's look from before the change for renderLayer to fade out. An empty layer
    // gets no picture and is later drawn without a fade.
    if (dynamic_cast<CATransition*>(animation.get())) {
        const CGSize size = layer.bounds().size;
        const CGFloat scale = UIScreen::mainScreen()->scale() > 0 ? UIScreen::mainScreen()->scale() : 1;
        if (size.width > 0 && size.height > 0)
            if (auto context = CGContext::createImageContext(size, false, scale)) {
                CALayerRenderer::renderLayer(layer, context);
                record->before = context->makeImage();
                record->beforeScale = scale;
            }
    }
    records_.push_back(record);

    auto loop = NSRunLoop::mainRunLoop();
    // Held weakly so that a pending end perform does not keep a removed animation and its delegate
    // alive.
    std::weak_ptr<Record> weak = record;
    // The delegate hears of the start from the run loop, not from inside the call that adds the
    // animation. With a begin time in the future, the message waits until then.
    if (animation->delegate()) {
        auto start = [animation] { animation->notifyStart(); };
        if (record->begin > now) loop->performAfterDelay(record->begin - now, start, {NSRunLoopCommonModes});
        else loop->performBlock(start);
    }
    if (std::isfinite(record->end)) {
        // A hair early: clock steps that add up to the duration may fall a
        // rounding error short of it.
        record->endPerform = loop->performAfterDelay(std::max(0.0, record->end - now - kEndSlack),
                                                     [weak] {
                                                         auto engine = CAAnimationEngine::current();
                                                         if (auto r = weak.lock(); r && engine) engine->finish(r);
                                                     },
                                                     {NSRunLoopCommonModes});
    }
    startTicking();
}

void CAAnimationEngine::layerDidRemoveAnimation(CALayer& layer, const std::string&,
                                                const std::shared_ptr<NSObject>& object) {
    // Matches the animation object rather than the key. When finish removes an animation, its
    // record is already out of the list, so this finds nothing and the stop is not reported twice.
    auto it = std::find_if(records_.begin(), records_.end(),
                           [&](const auto& r) { return r->raw == &layer && r->animation == object; });
    if (it == records_.end()) return;
    auto record = *it;
    records_.erase(it);
    if (!record->ended) stop(record, false, true);
    stopTickingIfIdle();
}

void CAAnimationEngine::finish(const std::shared_ptr<Record>& record) {
    // Both the end perform and tick can get here for one record; whichever comes second does
    // nothing. Callers must pass their own shared pointer, not a reference into records_, because
    // the erase below would change it.
    if (record->ended || std::find(records_.begin(), records_.end(), record) == records_.end()) return;
    record->ended = true;
    record->endPerform = 0;
    if (record->animation->isRemovedOnCompletion()) {
        // The record goes first, because removing the animation from the layer may come back
        // through layerDidRemoveAnimation. An animation that is kept leaves its record here but no
        // longer counts as running.
        std::erase(records_, record);
        if (auto layer = record->liveLayer()) layer->removeAnimation(record->animation);
    }
    stop(record, true, false);
    stopTickingIfIdle();
}

// With `later` the delegate is told from the run loop, so that its code does not run in the middle
// of a caller's removal or of adding another animation.
void CAAnimationEngine::stop(const std::shared_ptr<Record>& record, bool finished, bool later) {
    record->ended = true;
    if (record->endPerform) NSRunLoop::mainRunLoop()->cancelPerform(record->endPerform);
    record->endPerform = 0;
    auto animation = record->animation;
    // The token moves into notify, so the transaction's completion cannot come before the delegate
    // has been told.
    auto token = std::move(record->token);
    record->token.reset();
    auto notify = [animation, token, finished]() mutable {
        animation->notifyStop(finished);
        token.reset();  // the transaction's completion waits for this
    };
    if (later) NSRunLoop::mainRunLoop()->performBlock(std::move(notify));
    else notify();
}

void CAAnimationEngine::dropDeadLayers() {
    // Collected first because records cannot be erased while the loop walks over them. Animations
    // of vanished layers are reported as not finished.
    std::vector<std::shared_ptr<Record>> dead;
    for (auto& r : records_)
        if (!r->liveLayer()) dead.push_back(r);
    for (auto& r : dead) {
        std::erase(records_, r);
        if (!r->ended) stop(r, false, true);
    }
}

void CAAnimationEngine::applyAnimations(const CALayer& model, CALayer& presentation, double time) {
    time -= timeShift();
    // Reads from the model layer, not the presentation being filled in, so one animation's result
    // does not become another's end value.
    auto modelValue = [&](const std::string& path) { return CAKeyPathValues::valueForKeyPath(model, path); };
    auto sink = [&](const std::string& path, const Value& v) {
        CAKeyPathValues::setValueForKeyPath(presentation, path, v);
    };
    // Works on a copy, so the loop stays valid even if setting a value leads to a change in
    // records_. Records apply in the order they were added; for the same key path the last one
    // wins.
    auto records = records_;
    for (auto& r : records)
        if (r->raw == &model && r->liveLayer()) evaluate(*r, *r->animation, time - r->begin, 0, modelValue, sink);
}

// Returns modelValue when nothing running touches the path. Paths must match exactly: an animation
// of "position.x" does not affect the answer for "position".
Value CAAnimationEngine::shownValue(const CALayer& layer, const std::string& keyPath, const Value& modelValue) const {
    const double time = CACurrentMediaTime() - timeShift();
    Value shown = modelValue;
    auto model = [&](const std::string& path) {
        // Uses the caller's model value for the asked path, since the implicit action passes the
        // old value while the layer already holds the new one.
        return path == keyPath ? modelValue : CAKeyPathValues::valueForKeyPath(layer, path);
    };
    auto sink = [&](const std::string& path, const Value& v) {
        if (path == keyPath) shown = v;
    };
    for (auto& r : records_)
        if (r->raw == &layer && r->liveLayer()) evaluate(*r, *r->animation, time - r->begin, 0, model, sink);
    return shown;
}

void CAAnimationEngine::renderLayer(CALayer& model, const CALayer& shown, const CGContextRef& c,
                                    const std::function<void()>& drawLayer) {
    // The loop does not stop at the first match, so the transition added last is the one drawn.
    const Record* transition = nullptr;
    for (auto& r : records_)
        if (r->raw == &model && r->before && dynamic_cast<CATransition*>(r->animation.get())) transition = r.get();
    if (!transition) return drawLayer();
    const auto* animation = static_cast<const CATransition*>(transition->animation.get());
    const double local = CACurrentMediaTime() - timeShift() - transition->begin;
    const auto u = animation->unitTimeAt(local);
    if (!u) return drawLayer();
    const double p = animation->transitionProgress(*u);
    const CGRect bounds = shown.bounds();
    CGContextSaveGState(c);
    // The old picture fades out as the new look fades in: at p = 0.25 they are drawn with alpha
    // 0.75 and 0.25. The picture is fitted to the bounds shown now, even if the layer has changed
    // size.
    CGContextSetAlpha(c, 1 - p);
    UIImage::imageWithCGImage(transition->before, transition->beforeScale)->drawInContext(c, bounds);
    CGContextRestoreGState(c);
    CGContextSaveGState(c);
    CGContextSetAlpha(c, p);
    // Groups the layer's drawing so that the alpha applies to it as one image; otherwise
    // overlapping content would show through itself during the fade.
    CGContextBeginTransparencyLayer(c);
    drawLayer();
    CGContextEndTransparencyLayer(c);
    CGContextRestoreGState(c);
}

// Ended records kept for their fill mode are left out, so they do not keep the display link going.
size_t CAAnimationEngine::runningCount() const {
    return static_cast<size_t>(
        std::count_if(records_.begin(), records_.end(), [](const auto& r) { return !r->ended; }));
}

bool CAAnimationEngine::isTicking() const { return link_ != nullptr; }

void CAAnimationEngine::startTicking() {
    if (link_ || runningCount() == 0) return;
    // Looks the engine up at each tick instead of capturing it, so the link holds no pointer to
    // it.
    link_ = CADisplayLink::displayLinkWithBlock([](const std::shared_ptr<CADisplayLink>&) {
        if (auto engine = CAAnimationEngine::current()) engine->tick();
    });
    link_->addToRunLoopForMode(NSRunLoop::mainRunLoop(), NSRunLoopCommonModes);
}

void CAAnimationEngine::stopTickingIfIdle() {
    if (!link_ || runningCount() > 0) return;
    link_->invalidate();
    link_.reset();
}

void CAAnimationEngine::tick() {
    // Comes before the search for due records, so an animation whose layer has gone is reported as
    // not finished even if its time is up.
    dropDeadLayers();
    // An end perform runs at the end's time; a frame past it (a clock that
    // jumped) finishes what is due, in order of ends.
    const double now = CACurrentMediaTime();
    // finish changes records_, and delegates may add or remove animations meanwhile. The separate
    // list keeps the loop valid, and finish checks each record again.
    std::vector<std::shared_ptr<Record>> due;
    for (auto& r : records_)
        if (!r->ended && r->end <= now + kEndSlack) due.push_back(r);
    std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a->end < b->end; });
    for (auto& r : due) finish(r);
    // Needed although finish does the same, because dropDeadLayers may have taken the last running
    // record with nothing due.
    stopTickingIfIdle();
}
