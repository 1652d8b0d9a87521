/*
 * Checks keyed archiving from both ends: archives built node by node with the property-list
 * library go to the unarchiver, archives from the archiver are taken apart again, and round trips
 * compare what went in with what came out. The hand-built ones pass through archiveData, which
 * adds the outer dictionary, so a test mainly fills the object list. Objects refer to one another
 * by position in that list, normally with "$null" at 0 and the root at 1, so the order of the
 * append calls is part of the data. Failures show as a nil result plus an error, mostly checked by
 * code: 4866 when writing, 4864 when reading.
 */
#include "platform/foundation/NSKeyedArchiver.h"

#include <gtest/gtest.h>

#include <plist/plist.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/runtime/Object.h"

// A small codable record, standing in for the system's own archived classes.
class ArchiveTestRecord : public NSObject, public NSCoding {
    // partner can hold another record, which is how the tests build cycles, and tags takes a
    // container. refuse is stored like the other fields but exists to make initWithCoder fail when
    // the record is read back.
    RT_CLASS(ArchiveTestRecord, NSObject)
    RT_PROPERTY_COPY(userId, setUserId, rt::objectTypeCode("NSString"))
    RT_PROPERTY(int64_t, level, setLevel)
    RT_PROPERTY(bool, vip, setVip)
    RT_PROPERTY(double, balance, setBalance)
    RT_PROPERTY(Value, partner, setPartner)
    RT_PROPERTY(Value, tags, setTags)
    RT_PROPERTY(bool, refuse, setRefuse)

public:
    // The keys here must match those in initWithCoder letter for letter, because a key that is not
    // found reads as zero, false or nil instead of stopping the decode.
    void encodeWithCoder(NSCoder& c) override {
        c.encodeObjectForKey(userId(), "_userId");
        c.encodeInt64ForKey(level(), "level");
        c.encodeBoolForKey(vip(), "vip");
        c.encodeDoubleForKey(balance(), "balance");
        c.encodeObjectForKey(partner(), "partner");
        // This key starts with "$", like the layout's own "$class", so a round trip shows that a
        // field named this way is kept apart from the record's bookkeeping.
        c.encodeObjectForKey(tags(), "$tags");
        c.encodeBoolForKey(refuse(), "refuse");
    }
    // Reads the fields by key, so their order in the archive does not matter. The record in
    // handMadeArchive has no "$tags" and no "refuse"; it still decodes, with those two left at nil
    // and false.
    bool initWithCoder(NSCoder& c) override {
        // Asks for a string by class, so another kind of object under this key is an error on the
        // coder, while partner and tags below accept whatever the unarchiver allows.
        setUserId(c.decodeObjectOfClassForKey("NSString", "_userId"));
        setLevel(c.decodeInt64ForKey("level"));
        setVip(c.decodeBoolForKey("vip"));
        setBalance(c.decodeDoubleForKey("balance"));
        setPartner(c.decodeObjectForKey("partner"));
        setTags(c.decodeObjectForKey("$tags"));
        // Returning false rejects the object. An absent "refuse" reads as false and so gives true
        // here, which lets hand-built records omit it.
        return !c.decodeBoolForKey("refuse");
    }
};

// Registered, but not codable.
class ArchiveTestPlain : public NSObject {
    RT_CLASS(ArchiveTestPlain, NSObject)
};

// The unarchiver starts from the class name in the archive, so a class has to be registered before
// that name can lead to an object.
RT_REGISTER(ArchiveTestRecord);
// Registered on purpose: when this name is on the allowed list and is still refused, the cause is
// the lack of NSCoding and not an unknown name.
RT_REGISTER(ArchiveTestPlain);

namespace {

// Allowed list for archives that contain records. The value classes around the records need no
// entry, so this one name is enough even when the root is a dictionary or an array.
const std::vector<std::string> kRecord{"ArchiveTestRecord"};

// --- archives built by hand with the property-list library -------------------------

plist_t uid(uint64_t n) { return plist_new_uid(n); }

// The first name becomes "$classname" and the whole chain, most derived class first, becomes
// "$classes". The chain must not be empty, since its first element is read unconditionally.
plist_t classRecord(std::initializer_list<const char*> chain) {
    plist_t d = plist_new_dict();
    plist_dict_set_item(d, "$classname", plist_new_string(*chain.begin()));
    plist_t classes = plist_new_array();
    for (const char* c : chain) plist_array_append_item(classes, plist_new_string(c));
    plist_dict_set_item(d, "$classes", classes);
    return d;
}

// An empty list gives an empty array node, which is how the tests write a valid container without
// members.
plist_t uidArray(std::initializer_list<uint64_t> uids) {
    plist_t a = plist_new_array();
    for (uint64_t u : uids) plist_array_append_item(a, uid(u));
    return a;
}

// Wraps `objects` (taken) in the archive's outer dictionary and encodes it
// as a binary list. `top` (taken) defaults to {"root": UID 1}.
Value archiveData(plist_t objects, plist_t top = nullptr) {
    // Nodes set into a dictionary belong to it from then on, so root ends up owning both arguments
    // and a caller must not use or free them after this call.
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "$version", plist_new_uint(100000));
    plist_dict_set_item(root, "$archiver", plist_new_string("NSKeyedArchiver"));
    // The default root reference is 1 because index 0 is the place of "$null"; the first object a
    // test appends after that is therefore the root.
    if (!top) {
        top = plist_new_dict();
        plist_dict_set_item(top, "root", uid(1));
    }
    plist_dict_set_item(root, "$top", top);
    plist_dict_set_item(root, "$objects", objects);
    char* bin = nullptr;
    uint32_t len = 0;
    plist_to_bin(root, &bin, &len);
    Value data = Value::data(bin, len);
    plist_to_bin_free(bin);
    // Frees the whole tree, including objects and top. The buffer above came from the library
    // separately and has its own release call.
    plist_free(root);
    return data;
}

// The configuration-file shape: a mutable dictionary of strings holding a
// nested record, an array, a date, data, a number and the null object.
Value handMadeArchive() {
    // The trailing numbers are the UIDs that the references below use. Inserting or moving an
    // append shifts every later index, so the references and the numbers must then change
    // together.
    plist_t o = plist_new_array();
    plist_array_append_item(o, plist_new_string("$null"));  // 0
    plist_t dict = plist_new_dict();                        // 1
    // Keys and values pair up by position in the two lists: the first key, 2 ("product_code"),
    // goes with 10 ("12345"), and the fourth, 5 ("record"), goes with 13, the nested record.
    plist_dict_set_item(dict, "NS.keys", uidArray({2, 3, 4, 5, 6, 7, 8, 9}));
    plist_dict_set_item(dict, "NS.objects", uidArray({10, 11, 12, 13, 14, 15, 16, 17}));
    plist_dict_set_item(dict, "$class", uid(18));
    plist_array_append_item(o, dict);
    for (const char* k : {"product_code", "product_key", "bundleID", "record", "list", "when", "blob", "none"}) {
        plist_array_append_item(o, plist_new_string(k));  // 2..9
    }
    plist_array_append_item(o, plist_new_string("12345"));        // 10
    plist_array_append_item(o, plist_new_string("密钥abc"));      // 11
    plist_array_append_item(o, plist_new_string("com.example"));  // 12
    plist_t rec = plist_new_dict();                               // 13
    plist_dict_set_item(rec, "_userId", uid(19));
    plist_dict_set_item(rec, "level", plist_new_uint(7));
    plist_dict_set_item(rec, "vip", plist_new_bool(1));
    plist_dict_set_item(rec, "balance", plist_new_real(12.5));
    // UID 0 points at "$null", so partner decodes to nil. That differs from entry 17, a real null
    // object that stays in the dictionary as a value.
    plist_dict_set_item(rec, "partner", uid(0));
    plist_dict_set_item(rec, "$class", uid(20));
    plist_array_append_item(o, rec);
    plist_t list = plist_new_dict();  // 14
    // Refers to 10 again, the same text as the value of "product_code", so the decoder has to hand
    // out one object in both places.
    plist_dict_set_item(list, "NS.objects", uidArray({10, 21, 22}));
    plist_dict_set_item(list, "$class", uid(23));
    plist_array_append_item(o, list);
    plist_t date = plist_new_dict();  // 15
    // Seconds since the start of 2001, which is 978307200 in Unix time, so this date is
    // 978307300.5 seconds after 1970.
    plist_dict_set_item(date, "NS.time", plist_new_real(100.5));
    plist_dict_set_item(date, "$class", uid(24));
    plist_array_append_item(o, date);
    plist_array_append_item(o, plist_new_data("\x01\x02\x03", 3));  // 16
    plist_t null = plist_new_dict();                                // 17
    // The null object has no fields; its class reference alone says what it is.
    plist_dict_set_item(null, "$class", uid(25));
    plist_array_append_item(o, null);
    // The mutable class comes first in the chain, and that is why the decoded root is expected to
    // be mutable while the plain NSArray at 14 is not.
    plist_array_append_item(o, classRecord({"NSMutableDictionary", "NSDictionary", "NSObject"}));  // 18
    plist_array_append_item(o, plist_new_string("u-001"));                                         // 19
    plist_array_append_item(o, classRecord({"ArchiveTestRecord", "NSObject"}));                    // 20
    plist_array_append_item(o, plist_new_uint(42));                                                // 21
    plist_array_append_item(o, plist_new_bool(0));                                                 // 22
    plist_array_append_item(o, classRecord({"NSArray", "NSObject"}));                              // 23
    plist_array_append_item(o, classRecord({"NSDate", "NSObject"}));                               // 24
    plist_array_append_item(o, classRecord({"NSNull", "NSObject"}));                               // 25
    return archiveData(o);
}

TEST(KeyedUnarchiver, DecodesAnArchiveInTheOriginalLayout) {
    Value error;
    Value root = NSKeyedUnarchiver::unarchivedObjectOfClassesFromDataError(kRecord, handMadeArchive(), &error);
    ASSERT_TRUE(root.isDictionary()) << error.description();
    EXPECT_TRUE(root.isMutable());
    // Collected in iteration order and compared as a list, so the decoder must keep the order of
    // "NS.keys" as well as the keys themselves.
    std::vector<std::string> keys;
    for (const auto& [k, v] : root.entries()) keys.push_back(k.str());
    EXPECT_EQ(keys, (std::vector<std::string>{"product_code", "product_key", "bundleID", "record", "list", "when",
                                              "blob", "none"}));
    EXPECT_EQ(root["product_code"].str(), "12345");
    EXPECT_EQ(root["product_key"].str(), "密钥abc");
    EXPECT_EQ(root["bundleID"].str(), "com.example");

    auto record = root["record"].as<ArchiveTestRecord>();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->userId().str(), "u-001");
    EXPECT_EQ(record->level(), 7);
    EXPECT_TRUE(record->vip());
    EXPECT_DOUBLE_EQ(record->balance(), 12.5);
    EXPECT_TRUE(record->partner().isNil());

    Value list = root["list"];
    ASSERT_TRUE(list.isArray());
    EXPECT_FALSE(list.isMutable());
    EXPECT_EQ(list.objectAtIndex(0).str(), "12345");
    EXPECT_EQ(list.objectAtIndex(1).integerValue(), 42);
    // A stored boolean has to stay a boolean and not turn into the number 0.
    EXPECT_EQ(list.objectAtIndex(2).kind(), Value::Kind::Bool);
    EXPECT_TRUE(list.objectAtIndex(0).isIdenticalTo(root["product_code"]));  // one object, shared
    EXPECT_DOUBLE_EQ(root["when"].timeIntervalSince1970(), 978307200.0 + 100.5);
    EXPECT_EQ(root["blob"].bytes(), (Bytes{1, 2, 3}));
    EXPECT_TRUE(root["none"].isNull());
}

// With an empty list the outer dictionary is still an allowed value class, but the record nested
// in it is not. One refused member fails the whole decode; no partly filled dictionary comes back.
TEST(KeyedUnarchiver, RefusesClassesOutsideTheAllowedList) {
    Value error;
    Value root = NSKeyedUnarchiver::unarchivedObjectOfClassesFromDataError({}, handMadeArchive(), &error);
    EXPECT_TRUE(root.isNil());
    ASSERT_TRUE(error.isError());
    EXPECT_EQ(error.domain(), "NSFoundationErrorDomain");
    EXPECT_EQ(error.code(), 4864);
    // The description has to name the refused class, so that a caller can tell which entry its
    // allowed list lacks.
    EXPECT_NE(error.userInfo()["NSDebugDescription"].str().find("ArchiveTestRecord"), std::string::npos);

    // Allowed by name but not codable, or not registered at all: still refused.
    for (const char* name : {"ArchiveTestPlain", "NoSuchArchivedClass"}) {
        // The smallest object that names a class: entry 1 holds just a reference to the class
        // record at 2, so the class is the sole thing that can be refused.
        plist_t o = plist_new_array();
        plist_array_append_item(o, plist_new_string("$null"));
        plist_t obj = plist_new_dict();
        plist_dict_set_item(obj, "$class", uid(2));
        plist_array_append_item(o, obj);
        plist_array_append_item(o, classRecord({name, "NSObject"}));
        Value err;
        EXPECT_TRUE(NSKeyedUnarchiver::unarchivedObjectOfClassesFromDataError({name}, archiveData(o), &err).isNil())
            << name;
        EXPECT_EQ(err.code(), 4864) << name;
    }
}

// Reads the result with the property-list library and not with the unarchiver, because an error
// shared by both halves of the coder would cancel out in a round trip.
TEST(KeyedArchiver, WritesThePlatformLayout) {
    Value data = NSKeyedArchiver::archivedDataWithRootObject(D({{"k", "v"}}));
    ASSERT_TRUE(data.isData());
    // The first eight bytes of a binary property list are this marker plus its version digits.
    EXPECT_EQ(std::string(data.bytes().begin(), data.bytes().begin() + 8), "bplist00");

    plist_t root = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(data.bytes().data()), static_cast<uint32_t>(data.bytes().size()),
                   &root);
    ASSERT_NE(root, nullptr);
    uint64_t version = 0;
    plist_get_uint_val(plist_dict_get_item(root, "$version"), &version);
    EXPECT_EQ(version, 100000u);
    // The library returns a newly allocated copy of the string, hence the free after the
    // comparison. Nodes fetched from a dictionary or array stay owned by root and are not freed
    // one by one.
    char* archiver = nullptr;
    plist_get_string_val(plist_dict_get_item(root, "$archiver"), &archiver);
    EXPECT_STREQ(archiver, "NSKeyedArchiver");
    std::free(archiver);
    plist_t topRoot = plist_dict_get_item(plist_dict_get_item(root, "$top"), "root");
    ASSERT_EQ(plist_get_node_type(topRoot), PLIST_UID);
    uint64_t rootUID = 0;
    plist_get_uid_val(topRoot, &rootUID);
    plist_t objects = plist_dict_get_item(root, "$objects");
    char* first = nullptr;
    plist_get_string_val(plist_array_get_item(objects, 0), &first);
    EXPECT_STREQ(first, "$null");
    std::free(first);
    // Follows the UID found under "$top" instead of assuming index 1, so the check does not depend
    // on how the archiver numbers its objects.
    plist_t dict = plist_array_get_item(objects, static_cast<uint32_t>(rootUID));
    ASSERT_EQ(plist_get_node_type(plist_dict_get_item(dict, "NS.keys")), PLIST_ARRAY);
    ASSERT_EQ(plist_get_node_type(plist_dict_get_item(dict, "NS.objects")), PLIST_ARRAY);
    uint64_t classUID = 0;
    plist_get_uid_val(plist_dict_get_item(dict, "$class"), &classUID);
    char* className = nullptr;
    plist_get_string_val(
        plist_dict_get_item(plist_array_get_item(objects, static_cast<uint32_t>(classUID)), "$classname"), &className);
    EXPECT_STREQ(className, "NSDictionary");
    std::free(className);
    plist_free(root);
}

// Covers the value kinds that are easy to blur together: integer, unsigned, double, float and
// boolean numbers, and data in fixed and mutable form.
TEST(KeyedArchiver, RoundTripsValuesAndCodableObjects) {
    auto rec = make<ArchiveTestRecord>();
    rec->setUserId("u-9");
    rec->setLevel(-3);
    rec->setVip(true);
    rec->setBalance(0.1);
    // Mutable, and with a text that starts with "$", so both the container's kind and a string
    // resembling the layout's own markers must survive.
    rec->setTags(Value::mutableArray({"a", "$b"}));
    Value root = D({
        {"record", rec},
        {"numbers", A({1, Value::unsignedInteger(7), 2.5, Value::realFloat(1.5f), true})},
        {"date", Value::date(1700000000.5)},
        {"data", Value::data(Bytes{9, 8})},
        {"mdata", Value::data(Bytes{7}, true)},
        {"set", Value::set({"x", "y"})},
        {"mdict", Value::mutableDictionary({{"n", Value::null()}})},
        {"url", Value::url("https://example.invalid/path?q=1")},
        {"empty", ""},
    });
    Value error;
    Value data = NSKeyedArchiver::archivedDataWithRootObject(root, &error);
    ASSERT_TRUE(data.isData()) << error.description();
    Value back = NSKeyedUnarchiver::unarchivedObjectOfClassesFromDataError(kRecord, data, &error);
    ASSERT_TRUE(back.isDictionary()) << error.description();

    auto r = back["record"].as<ArchiveTestRecord>();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->userId().str(), "u-9");
    EXPECT_EQ(r->level(), -3);
    EXPECT_TRUE(r->vip());
    EXPECT_DOUBLE_EQ(r->balance(), 0.1);
    EXPECT_TRUE(r->tags().isEqual(A({"a", "$b"})));
    EXPECT_TRUE(r->tags().isMutable());

    // The record is not in this list because its fields were compared one at a time above.
    for (const char* key : {"numbers", "date", "data", "set", "mdict", "url", "empty", "mdata"}) {
        EXPECT_TRUE(back[key].isEqual(root[key])) << key << ": " << back[key].description();
        EXPECT_EQ(back[key].kind(), root[key].kind()) << key;
        // Equality does not look at mutability: the mutable tags above compare equal to a fixed
        // array. A mutable value that came back fixed would therefore pass without this line.
        EXPECT_EQ(back[key].isMutable(), root[key].isMutable()) << key;
    }
    // The array holds both 1 and true. Storing repeated values once must not merge these two, or
    // one of them would come back as the wrong kind.
    EXPECT_EQ(back["numbers"].objectAtIndex(4).kind(), Value::Kind::Bool);
    EXPECT_EQ(back["numbers"].objectAtIndex(0).kind(), Value::Kind::Int);
}

// Records point at each other and share one array. Archiving ends only because an object met again
// is written as a reference to its existing entry.
TEST(KeyedArchiver, SharedAndCyclicReferencesArchiveOnce) {
    Value shared = A({"s1", "s2"});
    auto a = make<ArchiveTestRecord>();
    auto b = make<ArchiveTestRecord>();
    a->setPartner(b);
    b->setPartner(a);  // a cycle through codable objects
    a->setTags(shared);
    b->setTags(shared);
    // The shared array is reached three times here: directly as the second member, and through the
    // tags of both records.
    Value data = NSKeyedArchiver::archivedDataWithRootObject(A({a, shared}));
    ASSERT_TRUE(data.isData());

    Value plist = NSPropertyListSerialization::propertyListWithDataOptionsFormatError(data);
    size_t arrays = 0;
    for (const Value& o : plist["$objects"].items()) {
        // Counts array records with two members. Dictionaries also have "NS.objects", so the
        // absence of "NS.keys" is what tells the two apart. Separate copies of the shared array
        // would bring the count to 4.
        if (o.isDictionary() && o["NS.objects"].isArray() && o["NS.objects"].count() == 2 && !o["NS.keys"]) {
            ++arrays;
        }
    }
    EXPECT_EQ(arrays, 2u);  // the root array and the shared one, each once

    // The null object and equal texts are stored once too: "$null", the array,
    // the null object and its class, the text, the array's class.
    Value nulls = NSPropertyListSerialization::propertyListWithDataOptionsFormatError(
        NSKeyedArchiver::archivedDataWithRootObject(A({Value::null(), "t", Value::null(), "t"})));
    EXPECT_EQ(nulls["$objects"].count(), 6u) << nulls.description();

    Value back = NSKeyedUnarchiver::unarchivedObjectOfClassesFromDataError(kRecord, data);
    ASSERT_TRUE(back.isArray());
    auto a2 = back.objectAtIndex(0).as<ArchiveTestRecord>();
    ASSERT_NE(a2, nullptr);
    auto b2 = a2->partner().as<ArchiveTestRecord>();
    ASSERT_NE(b2, nullptr);
    // The decoded cycle has to close on the same object, not on a second copy of the first record.
    EXPECT_EQ(b2->partner().as<ArchiveTestRecord>(), a2);
    EXPECT_TRUE(a2->tags().isIdenticalTo(back.objectAtIndex(1)));
    EXPECT_TRUE(b2->tags().isIdenticalTo(back.objectAtIndex(1)));
    // Break the cycles so the objects go away.
    a->setPartner({});
    // Clearing one link per pair is enough: the original b still points at a, and the decoded a2
    // still points at b2, but neither pair forms a ring any longer.
    b2->setPartner({});
}

// Two of the bad values sit inside containers, so a failure deep in the graph must reach the
// caller as nil plus an error, not as an archive with a gap.
TEST(KeyedArchiver, UnarchivableValuesGiveErrors) {
    Value selfHolding = Value::mutableArray();
    selfHolding.add(selfHolding);
    struct Case {
        const char* name;
        Value value;
    } cases[] = {
        {"object without coding", Value(make<ArchiveTestPlain>())},
        {"index set", A({Value::indexSet()})},
        {"error value", D({{"e", Value::error("d", 1)}})},
    };
    for (const auto& c : cases) {
        Value error;
        EXPECT_TRUE(NSKeyedArchiver::archivedDataWithRootObject(c.value, &error).isNil()) << c.name;
        EXPECT_EQ(error.code(), 4866) << c.name;
    }
    // A container that holds itself is written once and refers to itself.
    Value data = NSKeyedArchiver::archivedDataWithRootObject(selfHolding);
    ASSERT_TRUE(data.isData());
    // The archive already exists as bytes, so emptying the array changes nothing in it; this just
    // ends the array's hold on itself.
    selfHolding.removeAll();
    Value error;
    // Writing and reading differ here: a container inside itself can be written, but reading
    // refuses it, whereas a cycle through codable records is restored.
    EXPECT_TRUE(NSKeyedUnarchiver::unarchivedObjectOfClassesFromDataError({}, data, &error).isNil());
    EXPECT_EQ(error.code(), 4864);
}

TEST(KeyedUnarchiver, CorruptedArchivesGiveErrors) {
    using Build = std::function<Value()>;
    // Puts "$null" at 0 before calling fill, so what fill appends first is entry 1, the root, and
    // what it appends second is entry 2.
    auto withRoot = [](std::function<void(plist_t objects)> fill) {
        plist_t o = plist_new_array();
        plist_array_append_item(o, plist_new_string("$null"));
        fill(o);
        return archiveData(o);
    };
    // The class reference is fixed at 2, so whoever uses this must place the class record there.
    // The members node is taken over by the record.
    auto arrayOf = [](plist_t members) {  // an NSArray record with class at index 2
        plist_t a = plist_new_dict();
        plist_dict_set_item(a, "NS.objects", members);
        plist_dict_set_item(a, "$class", uid(2));
        return a;
    };
    struct Case {
        const char* name;
        Build build;
    } cases[] = {
        {"root UID beyond the objects", [&] { return withRoot([](plist_t) {}); }},
        {"member UID beyond the objects",
         [&] {
             return withRoot([&](plist_t o) {
                 plist_array_append_item(o, arrayOf(uidArray({99})));
                 plist_array_append_item(o, classRecord({"NSArray", "NSObject"}));
             });
         }},
        {"objects not an array",
         [&] {
             plist_t notArray = plist_new_dict();
             return archiveData(notArray);
         }},
        {"top not a dictionary",
         [&] {
             plist_t o = plist_new_array();
             plist_array_append_item(o, plist_new_string("$null"));
             return archiveData(o, plist_new_string("root"));
         }},
        {"class reference not a UID",
         [&] {
             return withRoot([](plist_t o) {
                 plist_t a = plist_new_dict();
                 // The number 2 is the right index, but it is a plain integer where a reference is
                 // required, so the node type alone must cause the failure.
                 plist_dict_set_item(a, "$class", plist_new_uint(2));
                 plist_array_append_item(o, a);
                 plist_array_append_item(o, classRecord({"NSArray", "NSObject"}));
             });
         }},
        {"class record without a name",
         [&] {
             return withRoot([&](plist_t o) {
                 plist_array_append_item(o, arrayOf(uidArray({})));
                 // The root array is well formed and empty; its class reference leads to a
                 // dictionary without "$classname", so no class can be chosen.
                 plist_array_append_item(o, plist_new_dict());
             });
         }},
        {"members not a list",
         [&] {
             return withRoot([&](plist_t o) {
                 plist_array_append_item(o, arrayOf(plist_new_string("x")));
                 plist_array_append_item(o, classRecord({"NSArray", "NSObject"}));
             });
         }},
        {"member not a UID",
         [&] {
             return withRoot([&](plist_t o) {
                 plist_t m = plist_new_array();
                 plist_array_append_item(m, plist_new_uint(3));
                 plist_array_append_item(o, arrayOf(m));
                 plist_array_append_item(o, classRecord({"NSArray", "NSObject"}));
             });
         }},
        {"array holding itself",
         [&] {
             return withRoot([&](plist_t o) {
                 // Entry 1 lists itself as its member, so following references without tracking
                 // the containers still being built would never end.
                 plist_array_append_item(o, arrayOf(uidArray({1})));
                 plist_array_append_item(o, classRecord({"NSArray", "NSObject"}));
             });
         }},
        {"dictionary keys and values of different lengths",
         [&] {
             return withRoot([](plist_t o) {
                 plist_t d = plist_new_dict();
                 // Two keys but one value. Both keys refer to the valid text at 3, which leaves
                 // the difference in length as the fault.
                 plist_dict_set_item(d, "NS.keys", uidArray({3, 3}));
                 plist_dict_set_item(d, "NS.objects", uidArray({3}));
                 plist_dict_set_item(d, "$class", uid(2));
                 plist_array_append_item(o, d);
                 plist_array_append_item(o, classRecord({"NSDictionary", "NSObject"}));
                 plist_array_append_item(o, plist_new_string("k"));
             });
         }},
        {"date without time",
         [&] {
             return withRoot([](plist_t o) {
                 plist_t d = plist_new_dict();
                 plist_dict_set_item(d, "NS.time", plist_new_string("soon"));
                 plist_dict_set_item(d, "$class", uid(2));
                 plist_array_append_item(o, d);
                 plist_array_append_item(o, classRecord({"NSDate", "NSObject"}));
             });
         }},
        {"bare array in the objects",
         [&] { return withRoot([](plist_t o) { plist_array_append_item(o, plist_new_array()); }); }},
        {"record field of the wrong type",
         [&] {
             return withRoot([](plist_t o) {
                 plist_t r = plist_new_dict();
                 // The text stands inline where a reference belongs. initWithCoder itself returns
                 // true here, since "refuse" is absent, so the error noted by the coder must be
                 // enough to fail the decode.
                 plist_dict_set_item(r, "partner", plist_new_string("not a reference"));
                 plist_dict_set_item(r, "$class", uid(2));
                 plist_array_append_item(o, r);
                 plist_array_append_item(o, classRecord({"ArchiveTestRecord", "NSObject"}));
             });
         }},
        {"record that refuses itself",
         [&] {
             return withRoot([](plist_t o) {
                 plist_t r = plist_new_dict();
                 // Nothing is malformed in this record; the false returned by initWithCoder has to
                 // become a decoding error by itself.
                 plist_dict_set_item(r, "refuse", plist_new_bool(1));
                 plist_dict_set_item(r, "$class", uid(2));
                 plist_array_append_item(o, r);
                 plist_array_append_item(o, classRecord({"ArchiveTestRecord", "NSObject"}));
             });
         }},
        {"nesting beyond the limit",
         [&] {
             plist_t o = plist_new_array();
             plist_array_append_item(o, plist_new_string("$null"));
             // Fills index 1 so that the class record lands on 2, where arrayOf expects it. The
             // chain then starts at 3 and needs its own top.
             plist_array_append_item(o, plist_new_string("unused"));
             plist_array_append_item(o, classRecord({"NSArray", "NSObject"}));
             // Entries 3 to 602 each hold the next one and the empty array at 603 ends the chain.
             // That makes 601 nested arrays, past the limit of 512, without any cycle.
             for (uint64_t i = 3; i < 603; ++i) plist_array_append_item(o, arrayOf(uidArray({i + 1})));
             plist_array_append_item(o, arrayOf(uidArray({})));
             plist_t top = plist_new_dict();
             plist_dict_set_item(top, "root", uid(3));
             return archiveData(o, top);
         }},
        {"not a property list",
         [] {
             return Value::data(Bytes{'n', 'o', 'p', 'e'});
         }},
        {"not data", [] { return Value::string("archive"); }},
    };
    // The archives are built here, one per turn, and the record class is allowed, so a case cannot
    // fail merely because its class was not listed.
    for (const auto& c : cases) {
        Value error;
        Value root = NSKeyedUnarchiver::unarchivedObjectOfClassesFromDataError(kRecord, c.build(), &error);
        EXPECT_TRUE(root.isNil()) << c.name << ": " << root.description();
        EXPECT_EQ(error.code(), 4864) << c.name;
        EXPECT_EQ(error.domain(), "NSFoundationErrorDomain") << c.name;
    }
}

// Uses the coder objects directly, with several top-level keys and no "root", which the static
// helpers do not cover.
TEST(KeyedUnarchiver, TopLevelKeysAndClassChecks) {
    NSKeyedArchiver archiver;
    archiver.encodeObjectForKey("text", "name");
    archiver.encodeInt64ForKey(5, "count");
    archiver.encodeBoolForKey(true, "$flag");
    // Has to come after the last encode call and before encodedData, because this step turns the
    // keys written so far into "$top".
    archiver.finishEncoding();
    Value data = archiver.encodedData();
    ASSERT_TRUE(data.isData());

    Value error;
    auto u = NSKeyedUnarchiver::initForReadingFromDataError(data, {}, &error);
    ASSERT_NE(u, nullptr) << error.description();
    EXPECT_TRUE(u->containsValueForKey("name"));
    EXPECT_FALSE(u->containsValueForKey("missing"));
    EXPECT_EQ(u->decodeInt64ForKey("count"), 5);
    // An absent number reads as 0, the same as a stored 0; containsValueForKey is the way to tell
    // them apart.
    EXPECT_EQ(u->decodeInt64ForKey("missing"), 0);
    EXPECT_TRUE(u->decodeBoolForKey("$flag"));
    EXPECT_EQ(u->decodeObjectOfClassForKey("NSString", "name").str(), "text");
    // Shows that the absent key above left no error behind, so the error checked next comes from
    // the class mismatch.
    EXPECT_TRUE(u->error().isNil());
    EXPECT_TRUE(u->decodeObjectOfClassForKey("NSArray", "name").isNil());
    EXPECT_EQ(u->error().code(), 4864);

    Value rootError;
    // The requested class applies to the root too. A string is a value class and needs no
    // permission, yet it is refused when an array was asked for.
    EXPECT_TRUE(NSKeyedUnarchiver::unarchivedObjectOfClassFromDataError(
                    "NSArray", NSKeyedArchiver::archivedDataWithRootObject("x"), &rootError)
                    .isNil());
    EXPECT_TRUE(rootError.isError());
    EXPECT_EQ(NSKeyedUnarchiver::unarchivedObjectOfClassFromDataError("NSString",
                                                                      NSKeyedArchiver::archivedDataWithRootObject("x"))
                  .str(),
              "x");
}

TEST(KeyedArchiver, FileHelpers) {
    // mkdtemp replaces the X characters in place, so the template must be a writable array, and
    // the path is put together after the call.
    char tmpl[] = "/tmp/archive-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string path = std::string(tmpl) + "/record.archive";
    auto rec = make<ArchiveTestRecord>();
    rec->setUserId("file-user");
    ASSERT_TRUE(NSKeyedArchiver::archiveRootObjectToFile(rec, path));
    Value back = NSKeyedUnarchiver::unarchivedObjectOfClassesFromFile(kRecord, path);
    ASSERT_NE(back.as<ArchiveTestRecord>(), nullptr);
    EXPECT_EQ(back.as<ArchiveTestRecord>()->userId().str(), "file-user");
    Value error;
    // A file that does not exist must give an error as well as nil, so the caller can tell it from
    // an archive whose root is nil.
    EXPECT_TRUE(NSKeyedUnarchiver::unarchivedObjectOfClassesFromFile(kRecord, path + ".missing", &error).isNil());
    EXPECT_TRUE(error.isError());
    std::filesystem::remove_all(tmpl);
}

}  // namespace

// --- geometry boxes ---------------------------------------------------------------

namespace {

// Stand-ins with the layouts and type codes that the geometry layer boxes.
struct TestPoint {
    // Two doubles with no padding, 16 bytes. The size box below uses it as well, because both type
    // codes describe two doubles and the code alone tells them apart.
    double x, y;
};
struct TestRect {
    // Four doubles in a row have the same 32 bytes as a point followed by a size, so the flat form
    // fits the nested type code.
    double x, y, w, h;
};
struct TestInsets {
    double top, left, bottom, right;
};
struct TestAffine {
    double a, b, c, d, tx, ty;
};
struct TestTransform3D {
    double m[16];
};
struct TestRange {
    // Unsigned, as the "Q" codes say, so a range can hold values that a signed 64-bit integer
    // cannot.
    uint64_t location, length;
};

// Gives nil when either half fails, with the reason in the same error value. The allowed list is
// empty, so geometry boxes have to decode without being named by the caller.
Value archivedAndBack(const Value& v, Value* error = nullptr) {
    Value data = NSKeyedArchiver::archivedDataWithRootObject(v, error);
    if (!data.isData()) return {};
    return NSKeyedUnarchiver::unarchivedObjectOfClassesFromDataError({}, data, error);
}

// The object record of the archive's root (UID 1 is the root's record).
Value rootRecord(const Value& data) {
    Value archive = NSPropertyListSerialization::propertyListWithDataOptionsFormatError(data, NSPropertyListImmutable,
                                                                                        nullptr, nullptr);
    // Relies on the archiver numbering the root's record 1, right after "$null".
    return archive["$objects"].objectAtIndex(1);
}

}  // namespace

TEST(KeyedArchiver, GeometryBoxesRoundTripBitForBit) {
    const double awkward = 0.1 + 0.2;             // not a short decimal
    // The smallest positive double; a conversion that rounds or flushes such values would turn it
    // into 0.
    const double tiny = 4.9406564584124654e-324;  // denormal
    TestTransform3D t3{};
    // The elements run from -3 upwards in equal steps, so no two are alike and a pair of swapped
    // matrix fields would be noticed.
    for (int i = 0; i < 16; ++i) t3.m[i] = i * awkward - 3;
    // The range starts at the largest signed 64-bit value, the last one that can still be
    // archived. The entry order matters, since the rect and the range are picked by index further
    // down.
    struct Case {
        const char* name;
        Value box;
    } cases[] = {
        {"point", Value::box("{CGPoint=dd}", TestPoint{awkward, -0.0})},
        {"size", Value::box("{CGSize=dd}", TestPoint{1e308, tiny})},
        {"rect", Value::box("{CGRect={CGPoint=dd}{CGSize=dd}}", TestRect{-12.25, awkward, 320, 568.5})},
        {"range", Value::box("{_NSRange=QQ}", TestRange{9223372036854775807ull, 3})},
        {"edge insets", Value::box("{UIEdgeInsets=dddd}", TestInsets{1, 2.5, awkward, -4})},
        {"affine transform", Value::box("{CGAffineTransform=dddddd}", TestAffine{0.5, awkward, -1, 2, 1e-9, 44})},
        {"3D transform", Value::box("{CATransform3D=dddddddddddddddd}", t3)},
    };
    for (const auto& c : cases) {
        Value error;
        Value back = archivedAndBack(c.box, &error);
        ASSERT_TRUE(back.isBoxed()) << c.name << ": " << error.description();
        EXPECT_EQ(back.objCType(), c.box.objCType()) << c.name;
        // Compares bytes and not numbers, because -0.0 == 0.0 holds and a lost sign would
        // otherwise go unseen.
        EXPECT_EQ(back.boxedBytes(), c.box.boxedBytes()) << c.name;  // -0.0 and the denormal included
        EXPECT_TRUE(back.isKindOfClass("NSValue")) << c.name;
    }
    // Inside containers and codable objects, and one box shared by two places.
    Value rect = cases[2].box;
    // The same rect appears under "frame" and inside the list, so boxes are also tried as nested
    // and repeated members.
    Value back = archivedAndBack(D({{"frame", rect}, {"list", A({rect, cases[3].box})}}));
    ASSERT_TRUE(back.isDictionary());
    EXPECT_TRUE(back["frame"].isEqual(rect));
    EXPECT_TRUE(back["list"].objectAtIndex(1).isEqual(cases[3].box));
}

// A round trip would not notice wrong field names used on both sides, so this reads the stored
// record itself. The four different numbers show which field went where.
TEST(KeyedArchiver, GeometryBoxLayout) {
    Value data = NSKeyedArchiver::archivedDataWithRootObject(
        Value::box("{CGRect={CGPoint=dd}{CGSize=dd}}", TestRect{1, 2, 3, 4}));
    ASSERT_TRUE(data.isData());
    Value record = rootRecord(data);
    EXPECT_EQ(record["NS.special"].integerValue(), 3);
    EXPECT_EQ(record["NS.x"].doubleValue(), 1);
    EXPECT_EQ(record["NS.height"].doubleValue(), 4);
    Value archive = NSPropertyListSerialization::propertyListWithDataOptionsFormatError(data, NSPropertyListImmutable,
                                                                                        nullptr, nullptr);
    // Once parsed into a Value, a reference appears as a dictionary with the single number
    // "CF$UID", which is then used as an index into the object list.
    int64_t classUID = record["$class"]["CF$UID"].integerValue();
    EXPECT_EQ(archive["$objects"].objectAtIndex(classUID)["$classname"].str(), "NSValue");
}

TEST(KeyedArchiver, BoxesOfOtherTypesRefuse) {
    struct Odd {
        int32_t a, b;
    };
    // The second box has a known type code but just 8 bytes where two doubles need 16, so the code
    // alone must not be trusted. The third has a length of 2^64 - 1, which would read back as -1.
    for (Value box : {Value::box("{Odd=ii}", Odd{1, 2}), Value::box("{CGPoint=dd}", Odd{1, 2}),
                      Value::box("{_NSRange=QQ}", TestRange{0, 18446744073709551615ull})}) {
        Value error;
        EXPECT_TRUE(NSKeyedArchiver::archivedDataWithRootObject(box, &error).isNil()) << box.objCType();
        EXPECT_EQ(error.code(), 4866);
    }
}

TEST(KeyedUnarchiver, BrokenGeometryBoxesGiveErrors) {
    // A box record with the given fields (taken) under UID 1, its class at 2.
    auto boxArchive = [](std::function<void(plist_t record)> fill) {
        plist_t o = plist_new_array();
        plist_array_append_item(o, plist_new_string("$null"));
        plist_t rec = plist_new_dict();
        fill(rec);
        plist_dict_set_item(rec, "$class", uid(2));
        plist_array_append_item(o, rec);
        plist_array_append_item(o, classRecord({"NSValue", "NSObject"}));
        return archiveData(o);
    };
    // A null argument leaves its field out. The returned function hands its nodes over to the
    // record, so it may run just once.
    auto point = [](plist_t special, plist_t x, plist_t y) {
        return [=](plist_t r) {
            if (special) plist_dict_set_item(r, "NS.special", special);
            if (x) plist_dict_set_item(r, "NS.x", x);
            if (y) plist_dict_set_item(r, "NS.y", y);
        };
    };
    // The well-formed one first, so that the table's failures are the fields'.
    Value good = NSKeyedUnarchiver::unarchivedObjectOfClassesFromDataError(
        {}, boxArchive(point(plist_new_uint(1), plist_new_real(1.5), plist_new_uint(2))));
    // Also shows that a whole number is accepted for a real field: NS.y was stored as the integer
    // 2.
    ASSERT_TRUE(good.isBoxed());
    EXPECT_EQ(good.objCType(), "{CGPoint=dd}");
    // Signed integers are written through our own list writer.
    auto uidRef = [](int64_t n) { return D({{"CF$UID", Value::integer(n)}}); };
    // Kind 4 is the range. Its location of -1 has no unsigned meaning and must not come back as
    // 2^64 - 1.
    Value negativeRange = NSPropertyListSerialization::dataWithPropertyListFormatOptionsError(
        D({{"$version", Value::integer(100000)},
           {"$archiver", "NSKeyedArchiver"},
           {"$top", D({{"root", uidRef(1)}})},
           {"$objects", A({"$null",
                           D({{"NS.special", Value::integer(4)},
                              {"NS.location", Value::integer(-1)},
                              {"NS.length", Value::integer(1)},
                              {"$class", uidRef(2)}}),
                           D({{"$classname", "NSValue"}, {"$classes", A({"NSValue", "NSObject"})}})})}}),
        NSPropertyListBinaryFormat_v1_0, 0, nullptr);
    // Needed because input that is not data fails with the same code 4864; without this check the
    // negative range case could pass for the wrong reason.
    ASSERT_TRUE(negativeRange.isData());
    // Apart from the two ranges, these cases vary the well-formed point above by one field, so
    // each failure can be traced to that field.
    struct Case {
        const char* name;
        Value data;
    } cases[] = {
        {"no kind", boxArchive(point(nullptr, plist_new_real(1), plist_new_real(2)))},
        {"unknown kind", boxArchive(point(plist_new_uint(99), plist_new_real(1), plist_new_real(2)))},
        {"kind as text", boxArchive(point(plist_new_string("1"), plist_new_real(1), plist_new_real(2)))},
        {"missing field", boxArchive(point(plist_new_uint(1), plist_new_real(1), nullptr))},
        {"field as text", boxArchive(point(plist_new_uint(1), plist_new_real(1), plist_new_string("2")))},
        {"field as bool", boxArchive(point(plist_new_uint(1), plist_new_real(1), plist_new_bool(1)))},
        {"negative range", negativeRange},
        {"range as real", boxArchive([](plist_t r) {
             plist_dict_set_item(r, "NS.special", plist_new_uint(4));
             // The value 1 is whole, but range fields must be stored as integers, so the node type
             // decides. The reverse, an integer in a real field, is accepted.
             plist_dict_set_item(r, "NS.location", plist_new_real(1));
             plist_dict_set_item(r, "NS.length", plist_new_uint(1));
         })},
    };
    for (const auto& c : cases) {
        Value error;
        EXPECT_TRUE(NSKeyedUnarchiver::unarchivedObjectOfClassesFromDataError({}, c.data, &error).isNil()) << c.name;
        EXPECT_EQ(error.code(), 4864) << c.name;
    }
}
