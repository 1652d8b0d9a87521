// VeltoSDKConfigFile: reads the aggregator's configuration file
// "veltoChannel.cfg" (main bundle, resource "veltoChannel" of type "cfg"), a
// dictionary stored in one of two forms:
//  - plain: a property-list dictionary;
//  - enciphered: a keyed archive of the dictionary (made on the original
//    platform: a binary property list with "$archiver", "$objects", "$top" and
//    CF$UID references), enciphered whole with DES-ECB-PKCS#7 under the
//    settings' configuration key (NSData(Extend)'s key rule).
//
// The three readers differ only in how they tell the plain form:
//  - startup: a plain dictionary with at least one entry;
//  - lookup: a plain dictionary that has "bundleID" or "version" (anything
//    else, a missing file too, goes the enciphered way);
//  - adapter: as startup, but a missing file is simply empty.
// An empty result after the enciphered way logs "VTLog:参数配置文件读取失败".
//
// Stateless; any thread (the main thread in practice).
#pragma once

#include <optional>
#include <string>

#include "platform/runtime/Value.h"

class VeltoSDKConfigFile {
public:
    // The file's path, or nullopt when the bundle has none.
    static std::optional<std::string> path();
    // nullopt when the file is missing; else the dictionary (empty when unreadable).
    static std::optional<Value> readStartupForm();
    static Value readLookupForm();
    static Value readAdapterForm();

    // The dictionary of a plain form, or nil.
    static Value plainDictionary(const Value& bytes);
    // Deciphers and unarchives; the root dictionary, or nil.
    static Value decipheredDictionary(const Value& bytes, const std::string& keyText);
};
