// NSCharacterSet: a set of Unicode code points, with the platform's named sets.
//
// A value type: copies are independent, the "mutable" operations change only
// this copy (NSMutableCharacterSet is the same type). Membership is by code
// point. The URL sets hold exactly the ASCII characters the platform allows in
// each URL part; the other named sets cover the Unicode categories they name.
//
// Immutable sets may be shared between threads; mutating one is not
// synchronised.
#pragma once

#include <bitset>
#include <functional>
#include <memory>
#include <string_view>

class NSCharacterSet {
public:
    NSCharacterSet();  // empty

    static NSCharacterSet characterSetWithCharactersInString(std::string_view utf8);
    static NSCharacterSet characterSetWithRange(char32_t first, size_t length);
    static NSCharacterSet whitespaceCharacterSet();            // Zs and tab
    static NSCharacterSet whitespaceAndNewlineCharacterSet();  // plus LF VT FF CR NEL LS PS
    static NSCharacterSet newlineCharacterSet();
    static NSCharacterSet decimalDigitCharacterSet();  // Nd
    static NSCharacterSet letterCharacterSet();        // L*
    static NSCharacterSet alphanumericCharacterSet();  // L*, M*, N*
    static NSCharacterSet uppercaseLetterCharacterSet();
    static NSCharacterSet lowercaseLetterCharacterSet();
    static NSCharacterSet punctuationCharacterSet();
    static NSCharacterSet controlCharacterSet();
    // URL component sets: ASCII letters and digits plus
    //   query, fragment: -._~ !$&'()*+,;= :@ /?
    //   path:            -._~ !$&'()*+,=  :@ /   (no ';')
    //   host:            -._~ !$&'()*+,;= : []
    //   user, password:  -._~ !$&'()*+,;=
    static NSCharacterSet URLQueryAllowedCharacterSet();
    static NSCharacterSet URLFragmentAllowedCharacterSet();
    static NSCharacterSet URLPathAllowedCharacterSet();
    static NSCharacterSet URLHostAllowedCharacterSet();
    static NSCharacterSet URLUserAllowedCharacterSet();
    static NSCharacterSet URLPasswordAllowedCharacterSet();

    bool characterIsMember(char32_t c) const;
    bool longCharacterIsMember(char32_t c) const { return characterIsMember(c); }
    NSCharacterSet invertedSet() const;

    // Mutations (NSMutableCharacterSet).
    void addCharactersInString(std::string_view utf8);
    void removeCharactersInString(std::string_view utf8);
    void addCharactersInRange(char32_t first, size_t length);
    void removeCharactersInRange(char32_t first, size_t length);
    void formUnionWithCharacterSet(const NSCharacterSet& other);
    void formIntersectionWithCharacterSet(const NSCharacterSet& other);
    void invert();

private:
    using Predicate = std::function<bool(char32_t)>;
    explicit NSCharacterSet(Predicate p);
    void setPredicate(Predicate p);

    std::shared_ptr<const Predicate> member_;
    std::bitset<128> ascii_;  // cached answers for ASCII, the hot path of escaping
};

using NSMutableCharacterSet = NSCharacterSet;
