// NSLayoutConstraint: one linear relation between two views' attributes,
//     first.attribute (relation) second.attribute * multiplier + constant
// at a priority (1000 required; lower ones give way, higher first). A
// constraint is active while a view holds it (UIView::addConstraint, or
// setActive which adds it to the closest common ancestor of its items);
// the constraint layout engine (UIConstraintLayoutEngine) reads what views
// hold. Items are held weakly: a constraint never keeps a view alive.
//
// Changing the constant or the priority marks the items' superviews for
// layout, so the next layout pass moves the views (the outlets of nibs and
// screens change constants this way).
//
// The visual format language (constraintsWithVisualFormat...):
//     [H:|V:] [| connection] [view] (connection [view])* [connection |]
//     connection:  "" (touching), "-" (standard: 8 between views, 20 to the
//                  superview's edge), "-predicate-" or "-(predicate,...)-"
//     view:        [name] or [name(predicate,...)] (width or height)
//     predicate:   [==|<=|>=] (number | metric | view name) [@ (number | metric)]
// Horizontal formats use leading and trailing; alignment options add an
// equality of that attribute between each pair of neighbouring views. A
// format that cannot be parsed is logged and gives no constraints.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NSCoder.h"
#include "platform/runtime/Object.h"
#include "platform/ui/UIView.h"

enum NSLayoutAttribute : int64_t {
    NSLayoutAttributeNotAnAttribute = 0,
    NSLayoutAttributeLeft = 1,
    NSLayoutAttributeRight = 2,
    NSLayoutAttributeTop = 3,
    NSLayoutAttributeBottom = 4,
    NSLayoutAttributeLeading = 5,
    NSLayoutAttributeTrailing = 6,
    NSLayoutAttributeWidth = 7,
    NSLayoutAttributeHeight = 8,
    NSLayoutAttributeCenterX = 9,
    NSLayoutAttributeCenterY = 10,
    NSLayoutAttributeLastBaseline = 11,
    NSLayoutAttributeBaseline = 11,
    NSLayoutAttributeFirstBaseline = 12,
    NSLayoutAttributeLeftMargin = 13,
    NSLayoutAttributeRightMargin = 14,
    NSLayoutAttributeTopMargin = 15,
    NSLayoutAttributeBottomMargin = 16,
    NSLayoutAttributeLeadingMargin = 17,
    NSLayoutAttributeTrailingMargin = 18,
    NSLayoutAttributeCenterXWithinMargins = 19,
    NSLayoutAttributeCenterYWithinMargins = 20,
};

enum NSLayoutRelation : int64_t {
    NSLayoutRelationLessThanOrEqual = -1,
    NSLayoutRelationEqual = 0,
    NSLayoutRelationGreaterThanOrEqual = 1,
};

enum NSLayoutFormatOptions : uint64_t {
    NSLayoutFormatAlignAllLeft = 1u << NSLayoutAttributeLeft,
    NSLayoutFormatAlignAllRight = 1u << NSLayoutAttributeRight,
    NSLayoutFormatAlignAllTop = 1u << NSLayoutAttributeTop,
    NSLayoutFormatAlignAllBottom = 1u << NSLayoutAttributeBottom,
    NSLayoutFormatAlignAllLeading = 1u << NSLayoutAttributeLeading,
    NSLayoutFormatAlignAllTrailing = 1u << NSLayoutAttributeTrailing,
    NSLayoutFormatAlignAllCenterX = 1u << NSLayoutAttributeCenterX,
    NSLayoutFormatAlignAllCenterY = 1u << NSLayoutAttributeCenterY,
    NSLayoutFormatAlignAllLastBaseline = 1u << NSLayoutAttributeLastBaseline,
    NSLayoutFormatAlignAllFirstBaseline = 1u << NSLayoutAttributeFirstBaseline,
    NSLayoutFormatAlignmentMask = 0xFFFF,
    NSLayoutFormatDirectionLeadingToTrailing = 0u << 16,
    NSLayoutFormatDirectionLeftToRight = 1u << 16,
    NSLayoutFormatDirectionRightToLeft = 2u << 16,
};

// The spacing "-" stands for: between two views, and between a view and its
// superview's edge.
inline constexpr CGFloat kLayoutStandardSpacing = 8;
inline constexpr CGFloat kLayoutStandardEdgeSpacing = 20;
// The margin the "...Margin" attributes keep inside a view.
inline constexpr CGFloat kLayoutDefaultMargin = 8;

class NSLayoutConstraint : public NSObject, public NSCoding {
    RT_CLASS_DECLARED(NSLayoutConstraint, NSObject)
    RT_PROPERTY_READONLY(NSLayoutAttribute, firstAttribute, setFirstAttribute)
    RT_PROPERTY_READONLY(NSLayoutRelation, relation, setRelation)
    RT_PROPERTY_READONLY(NSLayoutAttribute, secondAttribute, setSecondAttribute)
    RT_PROPERTY_READONLY(CGFloat, multiplier, setMultiplier)
    RT_PROPERTY_DIDSET(CGFloat, constant, setConstant, valuesDidChange)
    RT_PROPERTY_DIDSET(UILayoutPriority, priority, setPriority, valuesDidChange)
    RT_PROPERTY_COPY(identifier, setIdentifier, rt::objectTypeCode("NSString"))
    bool isActive() const;
    void setActive(bool active);
    RT_PROPERTY_ACCESSORS(active, isActive, setActive)

public:
    NSLayoutConstraint();

    static std::shared_ptr<NSLayoutConstraint> constraintWithItemAttributeRelatedByToItemAttributeMultiplierConstant(
        const std::shared_ptr<UIView>& view1, NSLayoutAttribute attribute1, NSLayoutRelation relation,
        const std::shared_ptr<UIView>& view2, NSLayoutAttribute attribute2, CGFloat multiplier, CGFloat constant);
    // `metrics`: a dictionary of names to numbers (or nil); `views`: names
    // to views. Empty (and a log line) when the format is malformed or names
    // a view or metric it was not given.
    static std::vector<std::shared_ptr<NSLayoutConstraint>> constraintsWithVisualFormatOptionsMetricsViews(
        const std::string& format, uint64_t options, const Value& metrics, const Value& views);
    static void activateConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints);
    static void deactivateConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints);

    std::shared_ptr<UIView> firstItem() const { return firstItem_.lock(); }
    std::shared_ptr<UIView> secondItem() const { return secondItem_.lock(); }
    // The view holding this constraint (an ancestor-or-self of the first
    // item that has it in its constraints), or null.
    std::shared_ptr<UIView> container() const;
    // The common ancestor setActive adds the constraint to (null when the
    // items share none).
    std::shared_ptr<UIView> closestCommonAncestor() const;
    // Asks for the layout that applies this constraint's change.
    void setNeedsLayoutOfItems() const;

    // Nibs: "firstItem"/"secondItem" are views; the attributes and the
    // relation are numbers or names ("leading", "==", ...).
    bool initWithCoder(NSCoder& coder) override;
    void encodeWithCoder(NSCoder& coder) override;

    // "<NSLayoutConstraint: 0x...; UILabel:0x....width == 100 @750>".
    std::string description() const override;

    // For the parser and the decoder: names of attributes and relations.
    static NSLayoutAttribute attributeNamed(const std::string& name, bool* ok = nullptr);
    static std::string nameOfAttribute(NSLayoutAttribute attribute);

private:
    void valuesDidChange();

    std::weak_ptr<UIView> firstItem_, secondItem_;
};
using NSLayoutConstraintRef = std::shared_ptr<NSLayoutConstraint>;
