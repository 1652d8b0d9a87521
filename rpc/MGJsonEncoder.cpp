/*
 * Writes JSON by appending to the one string json_ while walking a value recursively. Each member
 * is written with a comma after it, and closeWith removes the last comma when it closes the
 * bracket; code that adds a member must keep to this. encodeObject picks the writer for a
 * container or model, and writeMember handles the members and calls encodeObject again for nested
 * ones. The text is never cleared, so a second encodeObject call continues after the first.
 */
#include "rpc/MGJsonEncoder.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "platform/runtime/NSException.h"
#include "rpc/MGNumber.h"

RT_REGISTER(MGJsonEncoder)
RT_CLASS_DEFINED(MGJsonEncoder)

namespace {

// The parameter must be unsigned: as signed char, UTF-8 bytes from 0x80 up would be negative and
// be taken for control characters.
bool needsEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

void appendEscaped(std::string& out, std::string_view text) {
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
}

// A number's text; what JSON cannot carry (infinity, NaN, no number) is written null.
std::string numberText(const Value& number) {
    if (!number.isNumber()) return "null";  // an MGNumber made without a number
    if (number.kind() == Value::Kind::Double || number.kind() == Value::Kind::Float) {
        if (!std::isfinite(number.doubleValue())) return "null";
    }
    if (const auto* parts = number.decimalParts(); parts && parts->isNaN) return "null";
    return number.description();
}

std::string dateText(const Value& date) {
    double ms = date.timeIntervalSince1970() * 1000.0;
    // int64_t ends near 9.22e18 and rounding a larger value into it has no defined result, so such
    // dates are written null.
    if (!std::isfinite(ms) || std::fabs(ms) >= 9.2e18) return "null";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%" PRId64, static_cast<int64_t>(std::llround(ms)));
    return buf;
}

}  // namespace

std::string MGJsonEncoder::jsonValueFrom(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 3);
    out.push_back('"');
    bool plain = true;
    for (unsigned char c : text)
        if (needsEscape(c)) {
            plain = false;
            break;
        }
    if (plain) out.append(text);
    else appendEscaped(out, text);
    out += "\",";
    return out;
}

std::string MGJsonEncoder::normalizePropertyName(std::string_view name) {
    // An ASCII capital must follow "is", so "island" stays whole; that one letter is lowered and
    // the rest kept, so "isURL" gives "uRL".
    if (name.size() >= 3 && name[0] == 'i' && name[1] == 's' && name[2] >= 'A' && name[2] <= 'Z') {
        std::string out(1, static_cast<char>(name[2] - 'A' + 'a'));
        out.append(name.substr(3));
        return out;
    }
    return std::string(name);
}

const std::string& MGJsonEncoder::encodeObject(const Value& object) {
    if (object.isNil() || object.isDate()) return json_;
    if (object.isArray()) encodeArray(object);
    else if (object.isDictionary()) encodeDictionary(object);
    else encodeObjectOfClassRecursive(object, object.classOf(), false);
    // The reference is to json_ itself: later calls change the text, and it ends with the encoder.
    return json_;
}

void MGJsonEncoder::closeWith(char bracket) {
    // An empty container has no comma to drop and closes as []. A comma inside a text is followed
    // by its closing quote, so a comma in last place is a separator.
    if (!json_.empty() && json_.back() == ',') json_.pop_back();
    json_.push_back(bracket);
}

void MGJsonEncoder::encodeArray(const Value& array) {
    json_.push_back('[');
    for (const Value& item : array.items()) writeMember(item, Place::Array);
    closeWith(']');
}

void MGJsonEncoder::encodeDictionary(const Value& dictionary) {
    json_.push_back('{');
    for (const auto& [key, value] : dictionary.entries()) {
        json_.push_back('"');
        // A key that is no text is written as its description; the view is used within this one
        // expression, while a temporary description still exists.
        appendEscaped(json_, key.isString() ? std::string_view(key.str()) : std::string_view(key.description()));
        json_ += "\":";
        writeMember(value, Place::Dictionary);
    }
    closeWith('}');
}

void MGJsonEncoder::encodeObjectOfClassRecursive(const Value& object, Class cls, bool nested) {
    // The outermost call alone writes braces; the calls for superclasses add their properties to
    // the object already open.
    if (!nested) json_.push_back('{');
    if (cls) {
        Class super = cls->superclass;
        if (super && super != NSObject::staticClass() && super != NSClassFromString("NSDate"))
            encodeObjectOfClassRecursive(object, super, true);
        // A value that is no object has no instance to read, so it comes out as {}.
        const NSObject* instance = object.isObject() ? object.obj().get() : nullptr;
        for (const PropertyInfo& property : cls->properties()) {
            if (!instance || !property.get) continue;
            Value value;
            try {
                value = property.get(*instance);
            } catch (const NSException&) {
                value = Value();  // a read that raises counts as absent
            }
            // Tested before the key goes out, so that no key is left without a value.
            if (value.isNilOrNull()) continue;
            json_.push_back('"');
            appendEscaped(json_, property.name);
            json_ += "\":";
            writeMember(value, Place::Property);
        }
    }
    if (!nested) closeWith('}');
}

void MGJsonEncoder::writeMember(const Value& value, Place place) {
    if (value.isString()) {
        json_ += jsonValueFrom(value.str());
    } else if (value.isNumber()) {
        json_ += numberText(value) + ",";
    } else if (auto number = value.as<MGNumber>(); number && place != Place::Dictionary) {
        json_ += numberText(number->number()) + ",";
    } else if (value.isDate()) {
        json_ += dateText(value) + ",";
    } else if (value.isNull() && place == Place::Array) {
        json_ += "null,";
    } else {
        encodeObject(value);
        json_.push_back(',');
    }
}
