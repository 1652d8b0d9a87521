/*
 * Stores styled text as one string plus an ordered list of runs, where a run ties a range to a
 * dictionary of attributes. Lookups walk the runs in order. Edits to part of the text clamp the
 * range, split runs at both of its ends, change or swap whole runs and then call normalize(). That
 * last step restores what the lookups and comparisons rely on: runs start at 0, leave no gaps, are
 * never empty, cover the full length and differ from their neighbours.
 */
#include "platform/graphics/NSAttributedString.h"

#include <algorithm>

#include "platform/runtime/NeverDestroyed.h"

RT_REGISTER(NSParagraphStyle)
RT_CLASS_DEFINED(NSParagraphStyle)
RT_REGISTER(NSMutableParagraphStyle)
RT_CLASS_DEFINED(NSMutableParagraphStyle)
RT_REGISTER(NSAttributedString)
RT_CLASS_DEFINED(NSAttributedString)
RT_REGISTER(NSMutableAttributedString)
RT_CLASS_DEFINED(NSMutableAttributedString)

namespace {
Value emptyAttributes() { return Value::dictionary(); }
// A value that is not a dictionary, nil included, becomes an empty dictionary, so a run can be
// searched by key without a type check.
Value immutableAttributes(const Value& v) { return v.isDictionary() ? v.copy() : emptyAttributes(); }
}  // namespace

std::shared_ptr<NSParagraphStyle> NSParagraphStyle::defaultParagraphStyle() {
    static const NeverDestroyed<std::shared_ptr<NSParagraphStyle>> style(make<NSParagraphStyle>());
    return *style;
}

// The result is a mutable style behind a base class pointer. Fields are carried over one by one,
// so a new field must be added here or copies will lose it.
std::shared_ptr<NSParagraphStyle> NSParagraphStyle::mutableCopy() const {
    auto m = make<NSMutableParagraphStyle>();
    m->setLineSpacing(lineSpacing_);
    m->setAlignment(alignment_);
    m->setLineBreakMode(lineBreakMode_);
    m->setParagraphSpacing(paragraphSpacing_);
    m->setFirstLineHeadIndent(firstLineHeadIndent_);
    m->setMinimumLineHeight(minimumLineHeight_);
    m->setMaximumLineHeight(maximumLineHeight_);
    return m;
}

// The length is measured on the sanitized text, so text_ has to be initialized before length_.
// Empty text gets no run, and its attributes are dropped.
NSAttributedString::NSAttributedString(std::string text, const Value& attributes)
    : text_(NSString::sanitized(text)), length_(NSString::length(text_)) {
    if (length_) runs_.push_back({{0, length_}, immutableAttributes(attributes)});
}

// The location is clamped first, so length_ - loc cannot wrap and no sum can overflow. With length
// 10, {8, 5} becomes {8, 2} and {20, 3} becomes {10, 0}.
NSRange NSAttributedString::clampRange(NSRange r) const {
    size_t loc = std::min(r.location, length_);
    size_t len = std::min(r.length, length_ - loc);
    return {loc, len};
}

// An index equal to the length lies in no run, so it yields an empty dictionary and {NSNotFound,
// 0}.
Value NSAttributedString::attributesAtIndexEffectiveRange(size_t index, NSRange* effective) const {
    for (const auto& run : runs_) {
        if (index >= run.range.location && index < run.range.max()) {
            if (effective) *effective = run.range;
            return run.attributes;
        }
    }
    if (effective) *effective = {NSNotFound, 0};
    return emptyAttributes();
}

// A run can end because some other attribute changes, so its range may be too narrow for this one.
// With font A on {0, 3} and {3, 2} and font B on {5, 4}, asking for the font at 4 finds {3, 2} and
// widens it to {0, 5}.
Value NSAttributedString::attributeAtIndexEffectiveRange(const std::string& name, size_t index,
                                                         NSRange* effective) const {
    NSRange r;
    Value attrs = attributesAtIndexEffectiveRange(index, &r);
    Value v = attrs[Value(name)];
    if (effective && r.location != NSNotFound) {
        // Widen over neighbours with the same value.
        size_t start = r.location, end = r.max();
        for (size_t i = 0; i < runs_.size(); ++i) {
            if (runs_[i].range.location != r.location) continue;
            // The test happens before the decrement, so j runs from i - 1 down to 0 and the
            // unsigned index is not used after it wraps.
            for (size_t j = i; j-- > 0 && runs_[j].attributes[Value(name)].isEqual(v);) start = runs_[j].range.location;
            for (size_t j = i + 1; j < runs_.size() && runs_[j].attributes[Value(name)].isEqual(v); ++j)
                end = runs_[j].range.max();
            break;
        }
        *effective = {start, end - start};
    } else if (effective) {
        *effective = r;
    }
    return v;
}

// Stretches without the attribute are reported too.
void NSAttributedString::enumerateAttributeInRange(const std::string& name, NSRange range,
                                                   const std::function<void(const Value&, NSRange, bool&)>& fn) const {
    range = clampRange(range);
    size_t pos = range.location;
    while (pos < range.max()) {
        NSRange eff;
        Value v = attributeAtIndexEffectiveRange(name, pos, &eff);
        // The effective range may reach beyond the requested one on both sides, so it is cut to
        // it. For range {2, 5} and a value on {0, 4}, the callback gets {2, 2} and the walk goes
        // on at 4.
        size_t end = std::min(eff.max(), range.max());
        bool stop = false;
        fn(v, {pos, end - pos}, stop);
        if (stop || end <= pos) return;
        pos = end;
    }
}

std::shared_ptr<NSAttributedString> NSAttributedString::attributedSubstringFromRange(NSRange range) const {
    range = clampRange(range);
    auto out = make<NSAttributedString>(NSString::substringWithRange(text_, range));
    // The constructor may have put one run over the whole text; it must go before the source runs
    // are added.
    out->runs_.clear();
    for (const auto& run : runs_) {
        // Overlap of the run with the range, then shifted to the substring's own origin: range {4,
        // 6} and run {2, 5} give a = 4, b = 7 and the new run {0, 3}.
        size_t a = std::max(run.range.location, range.location), b = std::min(run.range.max(), range.max());
        if (a < b) out->runs_.push_back({{a - range.location, b - a}, run.attributes});
    }
    out->normalize();
    return out;
}

// Comparing run by run works because normalize() has merged equal neighbours; otherwise the same
// styling cut at different places would count as unequal.
bool NSAttributedString::isEqualToAttributedString(const NSAttributedString& o) const {
    if (text_ != o.text_ || runs_.size() != o.runs_.size()) return false;
    for (size_t i = 0; i < runs_.size(); ++i)
        if (runs_[i].range != o.runs_[i].range || !runs_[i].attributes.isEqual(o.runs_[i].attributes)) return false;
    return true;
}

bool NSAttributedString::isEqual(const NSObject* other) const {
    auto* o = dynamic_cast<const NSAttributedString*>(other);
    return o && isEqualToAttributedString(*o);
}

std::string NSAttributedString::description() const {
    std::string out;
    for (const auto& run : runs_)
        out += NSString::substringWithRange(text_, run.range) + run.attributes.description() + "\n";
    return out;
}

// Does nothing when the index is already a run border or outside the text. Splitting {0, 10} at 4
// gives {0, 4} and {4, 6} with the same attributes.
void NSAttributedString::splitAt(size_t index) {
    for (size_t i = 0; i < runs_.size(); ++i) {
        Run& r = runs_[i];
        if (index > r.range.location && index < r.range.max()) {
            // The tail is built before r is shortened, since max() depends on the length. The
            // insert may move the vector's storage, so r must not be used after it.
            Run tail{{index, r.range.max() - index}, r.attributes};
            r.range.length = index - r.range.location;
            runs_.insert(runs_.begin() + long(i) + 1, tail);
            return;
        }
    }
}

// Trusts the text over the runs. For length 10 with equal attributes on {0, 3} and {5, 4}, the
// second run moves to {3, 4}, both merge into {0, 7}, and the last run is stretched to {0, 10}.
void NSAttributedString::normalize() {
    length_ = NSString::length(text_);
    std::vector<Run> out;
    size_t pos = 0;
    for (auto& r : runs_) {
        if (r.range.location != pos) r.range.location = pos;  // keep runs contiguous
        // pos never exceeds length_, so the subtraction cannot wrap.
        if (pos + r.range.length > length_) r.range.length = length_ - pos;
        if (r.range.length == 0) continue;
        if (!out.empty() && out.back().attributes.isEqual(r.attributes)) out.back().range.length += r.range.length;
        else out.push_back(r);
        pos += r.range.length;
    }
    if (pos < length_) {
        if (out.empty()) out.push_back({{0, length_}, emptyAttributes()});
        else out.back().range.length += length_ - pos;
    }
    runs_ = std::move(out);
}

// --- mutable --------------------------------------------------------------------

std::shared_ptr<NSMutableAttributedString> NSMutableAttributedString::copyOf(const NSAttributedString& other) {
    auto m = make<NSMutableAttributedString>();
    m->setAttributedString(other);
    return m;
}

void NSMutableAttributedString::setAttributedString(const NSAttributedString& other) {
    // length_ still holds the old value until normalize() measures the new text.
    text_ = other.string();
    runs_ = other.runs();
    normalize();
}

void NSMutableAttributedString::appendAttributedString(const NSAttributedString& other) {
    replaceCharactersInRangeWithAttributedString({length_, 0}, other);
}

void NSMutableAttributedString::insertAttributedStringAtIndex(const NSAttributedString& other, size_t index) {
    replaceCharactersInRangeWithAttributedString({std::min(index, length_), 0}, other);
}

// Replaces the whole dictionary, where addAttributesRange keeps the keys it is not given.
void NSMutableAttributedString::setAttributesRange(const Value& attributes, NSRange range) {
    range = clampRange(range);
    if (!range.length) return;
    splitAt(range.location);
    splitAt(range.max());
    for (auto& r : runs_)
        if (r.range.location >= range.location && r.range.max() <= range.max())
            r.attributes = immutableAttributes(attributes);
    normalize();
}

// Callers must split at both ends of the range first, because a run that crosses an end is skipped
// entirely. The edit works on a mutable copy, as splitAt() gives both halves the same attributes
// value.
static void editAttributes(std::vector<NSAttributedString::Run>& runs, NSRange range,
                           const std::function<void(Value&)>& edit) {
    for (auto& r : runs) {
        if (r.range.location >= range.location && r.range.max() <= range.max()) {
            Value m = r.attributes.mutableCopy();
            edit(m);
            r.attributes = m.copy();
        }
    }
}

// A nil value leaves the string unchanged; it does not remove the attribute.
void NSMutableAttributedString::addAttributeValueRange(const std::string& name, const Value& value, NSRange range) {
    range = clampRange(range);
    if (!range.length || value.isNil()) return;
    splitAt(range.location);
    splitAt(range.max());
    editAttributes(runs_, range, [&](Value& m) { m.set(Value(name), value); });
    normalize();
}

void NSMutableAttributedString::addAttributesRange(const Value& attributes, NSRange range) {
    range = clampRange(range);
    if (!range.length || !attributes.isDictionary()) return;
    splitAt(range.location);
    splitAt(range.max());
    editAttributes(runs_, range, [&](Value& m) {
        for (const auto& [k, v] : attributes.entries()) m.set(k, v);
    });
    normalize();
}

// Runs that differed only in this attribute become equal here, and normalize() joins them.
void NSMutableAttributedString::removeAttributeRange(const std::string& name, NSRange range) {
    range = clampRange(range);
    if (!range.length) return;
    splitAt(range.location);
    splitAt(range.max());
    editAttributes(runs_, range, [&](Value& m) { m.removeKey(Value(name)); });
    normalize();
}

// Builds the new list from the runs before the range, the inserted runs and the runs after it. The
// other string is read before text_ and runs_ are assigned, so it may be this same object.
void NSMutableAttributedString::replaceCharactersInRangeWithAttributedString(NSRange range,
                                                                             const NSAttributedString& other) {
    range = clampRange(range);
    splitAt(range.location);
    splitAt(range.max());
    std::vector<Run> out;
    for (const auto& r : runs_)
        if (r.range.max() <= range.location) out.push_back(r);
    for (const auto& r : other.runs())
        out.push_back({{range.location + r.range.location, r.range.length}, r.attributes});
    size_t delta = other.length();
    // Later runs move by the change in length. Replacing {2, 3} with 5 units moves a run at 5 to 5
    // - 3 + 5 = 7. Subtracting first is fine because the location is at least range.max().
    for (const auto& r : runs_)
        if (r.range.location >= range.max())
            out.push_back({{r.range.location - range.length + delta, r.range.length}, r.attributes});
    text_ = NSString::stringByReplacingCharactersInRange(text_, range, other.string());
    runs_ = std::move(out);
    normalize();
}

// Plain text takes the attributes of the first replaced character, else of the character before
// the insertion point, else of the first character. In an empty string attrs stays nil and the new
// run gets an empty dictionary.
void NSMutableAttributedString::replaceCharactersInRangeWithString(NSRange range, const std::string& text) {
    range = clampRange(range);
    Value attrs;
    if (range.length > 0) attrs = attributesAtIndexEffectiveRange(range.location);
    else if (range.location > 0) attrs = attributesAtIndexEffectiveRange(range.location - 1);
    else if (length_ > 0) attrs = attributesAtIndexEffectiveRange(0);
    replaceCharactersInRangeWithAttributedString(range, NSAttributedString(text, attrs));
}

void NSMutableAttributedString::deleteCharactersInRange(NSRange range) {
    replaceCharactersInRangeWithAttributedString(range, NSAttributedString());
}
