// Attributed text: UTF-8 text with attribute dictionaries over UTF-16 ranges,
// the attribute names of the drawing layer, and paragraph styles.
//
// Attribute dictionaries are Values keyed by name; fonts (UIFont), colours
// (UIColor) and paragraph styles are objects inside them, numbers (kern) are
// numbers, and any custom name is kept as it is. Runs never overlap and cover
// the whole text. Owned by one thread at a time.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NSString.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/runtime/Object.h"

inline constexpr const char* NSFontAttributeName = "NSFont";
inline constexpr const char* NSForegroundColorAttributeName = "NSColor";
inline constexpr const char* NSBackgroundColorAttributeName = "NSBackgroundColor";
inline constexpr const char* NSParagraphStyleAttributeName = "NSParagraphStyle";
inline constexpr const char* NSKernAttributeName = "NSKern";
inline constexpr const char* NSUnderlineStyleAttributeName = "NSUnderline";
inline constexpr const char* NSStrikethroughStyleAttributeName = "NSStrikethrough";
inline constexpr const char* NSBaselineOffsetAttributeName = "NSBaselineOffset";
inline constexpr const char* NSLinkAttributeName = "NSLink";

enum NSTextAlignment {
    NSTextAlignmentLeft = 0,
    NSTextAlignmentCenter = 1,
    NSTextAlignmentRight = 2,
    NSTextAlignmentJustified = 3,
    NSTextAlignmentNatural = 4
};
enum NSLineBreakMode {
    NSLineBreakByWordWrapping = 0,
    NSLineBreakByCharWrapping = 1,
    NSLineBreakByClipping = 2,
    NSLineBreakByTruncatingHead = 3,
    NSLineBreakByTruncatingTail = 4,
    NSLineBreakByTruncatingMiddle = 5,
};

class NSParagraphStyle : public NSObject {
    RT_CLASS_DECLARED(NSParagraphStyle, NSObject)
public:
    static std::shared_ptr<NSParagraphStyle> defaultParagraphStyle();
    CGFloat lineSpacing() const { return lineSpacing_; }
    NSTextAlignment alignment() const { return alignment_; }
    NSLineBreakMode lineBreakMode() const { return lineBreakMode_; }
    CGFloat paragraphSpacing() const { return paragraphSpacing_; }
    CGFloat firstLineHeadIndent() const { return firstLineHeadIndent_; }
    CGFloat minimumLineHeight() const { return minimumLineHeight_; }
    CGFloat maximumLineHeight() const { return maximumLineHeight_; }
    std::shared_ptr<NSParagraphStyle> mutableCopy() const;
    RT_PROPERTY_COMPUTED(lineSpacing)

protected:
    CGFloat lineSpacing_ = 0, paragraphSpacing_ = 0, firstLineHeadIndent_ = 0;
    CGFloat minimumLineHeight_ = 0, maximumLineHeight_ = 0;
    NSTextAlignment alignment_ = NSTextAlignmentNatural;
    NSLineBreakMode lineBreakMode_ = NSLineBreakByWordWrapping;
};

class NSMutableParagraphStyle : public NSParagraphStyle {
    RT_CLASS_DECLARED(NSMutableParagraphStyle, NSParagraphStyle)
public:
    void setLineSpacing(CGFloat v) { lineSpacing_ = std::max(0.0, v); }
    void setAlignment(NSTextAlignment v) { alignment_ = v; }
    void setLineBreakMode(NSLineBreakMode v) { lineBreakMode_ = v; }
    void setParagraphSpacing(CGFloat v) { paragraphSpacing_ = std::max(0.0, v); }
    void setFirstLineHeadIndent(CGFloat v) { firstLineHeadIndent_ = v; }
    void setMinimumLineHeight(CGFloat v) { minimumLineHeight_ = std::max(0.0, v); }
    void setMaximumLineHeight(CGFloat v) { maximumLineHeight_ = std::max(0.0, v); }
};

class NSAttributedString : public NSObject {
    RT_CLASS_DECLARED(NSAttributedString, NSObject)
public:
    struct Run {
        NSRange range;
        Value attributes;  // immutable dictionary (never nil)
    };

    NSAttributedString() : NSAttributedString("", Value()) {}
    explicit NSAttributedString(std::string text, const Value& attributes = Value());

    const std::string& string() const { return text_; }
    size_t length() const { return length_; }  // UTF-16 units
    RT_PROPERTY_COMPUTED(length)
    const std::vector<Run>& runs() const { return runs_; }
    // The attributes at a UTF-16 index (an empty dictionary past the end) and
    // the range of the run holding it.
    Value attributesAtIndexEffectiveRange(size_t index, NSRange* effective = nullptr) const;
    Value attributeAtIndexEffectiveRange(const std::string& name, size_t index, NSRange* effective = nullptr) const;
    // Calls back for each stretch with the same value of the attribute (nil
    // where it is absent); setting stop ends the walk.
    void enumerateAttributeInRange(const std::string& name, NSRange range,
                                   const std::function<void(const Value&, NSRange, bool& stop)>& fn) const;
    std::shared_ptr<NSAttributedString> attributedSubstringFromRange(NSRange range) const;
    bool isEqualToAttributedString(const NSAttributedString& other) const;
    bool isEqual(const NSObject* other) const override;
    std::string description() const override;

protected:
    void normalize();  // merge neighbouring runs with equal attributes, drop empty ones
    NSRange clampRange(NSRange r) const;
    void splitAt(size_t index);
    std::string text_;
    size_t length_ = 0;
    std::vector<Run> runs_;
};

class NSMutableAttributedString : public NSAttributedString {
    RT_CLASS_DECLARED(NSMutableAttributedString, NSAttributedString)
public:
    using NSAttributedString::NSAttributedString;
    static std::shared_ptr<NSMutableAttributedString> copyOf(const NSAttributedString& other);

    void appendAttributedString(const NSAttributedString& other);
    void insertAttributedStringAtIndex(const NSAttributedString& other, size_t index);
    void addAttributeValueRange(const std::string& name, const Value& value, NSRange range);
    void addAttributesRange(const Value& attributes, NSRange range);
    void setAttributesRange(const Value& attributes, NSRange range);
    void removeAttributeRange(const std::string& name, NSRange range);
    // The new text takes the attributes of the first replaced character (or
    // of the one before the range when nothing is replaced).
    void replaceCharactersInRangeWithString(NSRange range, const std::string& text);
    void replaceCharactersInRangeWithAttributedString(NSRange range, const NSAttributedString& text);
    void deleteCharactersInRange(NSRange range);
    void setAttributedString(const NSAttributedString& other);
};
