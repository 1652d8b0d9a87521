/*
 * Reads the bundled configuration file whole and turns it into a dictionary. Each reader first
 * tries the bytes as a property list; when its own test for the plain form fails, it passes the
 * same bytes on to be deciphered and unarchived. That second way ends in an empty mutable
 * dictionary instead of nil, so of the three readers only the startup one reports a missing file,
 * by nullopt.
 */
#include "aggregator/VeltoSDKConfigFile.h"

#include <fstream>
#include <sstream>

#include "aggregator/NSData+Extend.h"
#include "aggregator/VeltoSDKSettings.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSPropertyListSerialization.h"

namespace {

Value readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives nil, which plainDictionary turns away, and not empty
    // data.
    if (!in) return Value();
    std::ostringstream s;
    s << in.rdbuf();
    std::string bytes = s.str();
    return Value::data(bytes.data(), bytes.size());
}

Value mutableOrEmpty(const Value& dictionary) {
    return dictionary.isDictionary() ? dictionary.mutableCopy() : Value::mutableDictionary();
}

Value enciphered(const Value& bytes) {
    Value d = VeltoSDKConfigFile::decipheredDictionary(bytes, VeltoSDKSettings::current().configKey);
    // An archive that opens but holds no entries counts as a failure too and is logged like one.
    if (!d.isDictionary() || d.count() == 0) {
        NSLog("VTLog:参数配置文件读取失败");
        return Value::mutableDictionary();
    }
    return d.mutableCopy();
}

}  // namespace

std::optional<std::string> VeltoSDKConfigFile::path() {
    Value p = NSBundle::mainBundle()->pathForResourceOfType("veltoChannel", "cfg");
    if (!p.isString()) return std::nullopt;
    return std::string(p.str());
}

Value VeltoSDKConfigFile::plainDictionary(const Value& bytes) {
    if (!bytes.isData()) return Value();
    Value plist = NSPropertyListSerialization::propertyListWithDataOptionsFormatError(bytes);
    return plist.isDictionary() ? plist : Value();
}

Value VeltoSDKConfigFile::decipheredDictionary(const Value& bytes, const std::string& keyText) {
    Value plain = NSData_Extend::des128Decryptt(bytes, keyText);
    if (!plain.isData()) return Value();
    Value error;
    Value root = NSKeyedUnarchiver::unarchivedObjectOfClassesFromDataError({}, plain, &error);
    if (!root.isDictionary()) {
        if (!error.isNil()) NSLog("VTLog:veltoChannel.cfg is no readable archive: %@", error);
        return Value();
    }
    return root;
}

std::optional<Value> VeltoSDKConfigFile::readStartupForm() {
    auto p = path();
    if (!p) return std::nullopt;
    Value bytes = readBytes(*p);
    Value plain = plainDictionary(bytes);
    if (plain.isDictionary() && plain.count() > 0) return plain.mutableCopy();
    return enciphered(bytes);
}

Value VeltoSDKConfigFile::readLookupForm() {
    auto p = path();
    Value bytes = p ? readBytes(*p) : Value();
    Value plain = plainDictionary(bytes);
    // A plain {"product_code": "x"} has neither key, so it goes the enciphered way and comes back
    // empty here, though the other two readers return its one entry.
    if (plain.isDictionary() && (!plain["bundleID"].isNil() || !plain["version"].isNil())) return plain.mutableCopy();
    return enciphered(bytes);
}

Value VeltoSDKConfigFile::readAdapterForm() {
    auto p = path();
    if (!p) return Value::mutableDictionary();
    Value bytes = readBytes(*p);
    Value plain = plainDictionary(bytes);
    if (plain.isDictionary() && plain.count() > 0) return mutableOrEmpty(plain);
    return enciphered(bytes);
}
