#include "platform/foundation/NSJSONSerialization.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

Value parse(std::string_view text, uint32_t options = 0, Value* error = nullptr) {
    return NSJSONSerialization::JSONObjectWithBytes(text, options, error);
}

std::string write(const Value& v, uint32_t options = 0) {
    Value error;
    auto text = NSJSONSerialization::stringWithJSONObject(v, options, &error);
    EXPECT_TRUE(text.has_value()) << error.description();
    return text.value_or("<failed>");
}

TEST(JSONReading, KindsAreKeptApart) {
    Value v = parse(R"({"i":7,"neg":-3,"r":1.5,"e":1e2,"t":true,"f":false,"n":null,"s":"x","a":[],"o":{}})");
    ASSERT_TRUE(v.isDictionary());
    struct Case {
        const char* key;
        Value::Kind kind;
    } cases[] = {
        {"i", Value::Kind::Int},        {"neg", Value::Kind::Int},  {"r", Value::Kind::Double},
        {"e", Value::Kind::Double},     {"t", Value::Kind::Bool},   {"f", Value::Kind::Bool},
        {"n", Value::Kind::Null},       {"s", Value::Kind::String}, {"a", Value::Kind::Array},
        {"o", Value::Kind::Dictionary},
    };
    for (const auto& c : cases) EXPECT_EQ(v[c.key].kind(), c.kind) << c.key;
    EXPECT_EQ(v["i"].integerValue(), 7);
    EXPECT_EQ(v["neg"].integerValue(), -3);
    EXPECT_DOUBLE_EQ(v["r"].doubleValue(), 1.5);
    EXPECT_DOUBLE_EQ(v["e"].doubleValue(), 100.0);
    EXPECT_TRUE(v["t"].boolValue());
    EXPECT_FALSE(v["f"].boolValue());
}

TEST(JSONReading, ObjectsKeepDocumentOrderAndLastDuplicateWins) {
    Value v = parse(R"({"zeta":1,"alpha":2,"mid":3,"alpha":9})");
    ASSERT_TRUE(v.isDictionary());
    std::vector<std::string> keys;
    for (const auto& [k, val] : v.entries()) keys.push_back(k.str());
    EXPECT_EQ(keys, (std::vector<std::string>{"zeta", "alpha", "mid"}));
    EXPECT_EQ(v["alpha"].integerValue(), 9);
}

TEST(JSONReading, RepeatedKeysAcrossNestingAndSizes) {
    // Nested objects reuse the outer keys between the outer repeats.
    Value v = parse(R"({"id":1,"s":{"id":2,"s":{"id":4,"id":5}},"id":3,"t":[{"id":6}],"s":0})");
    ASSERT_TRUE(v.isDictionary());
    ASSERT_EQ(v.count(), 3u);
    EXPECT_EQ(v.entries()[0].first.str(), "id");
    EXPECT_EQ(v["id"].integerValue(), 3);
    EXPECT_EQ(v["s"].integerValue(), 0);
    EXPECT_EQ(v.entries()[2].first.str(), "t");
    Value inner = parse(R"({"s":{"id":2,"s":{"id":4,"id":5}}})")["s"];
    EXPECT_EQ(inner["id"].integerValue(), 2);
    EXPECT_EQ(inner["s"].count(), 1u);
    EXPECT_EQ(inner["s"]["id"].integerValue(), 5);

    // Objects past the plain-scan size, and keys past the shared-key table.
    for (int keys : {20, 5000}) {
        std::string text = "{";
        for (int i = 0; i < keys; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
        text += "\"k7\":-7,\"k" + std::to_string(keys - 1) + "\":-1}";
        Value big = parse(text);
        ASSERT_TRUE(big.isDictionary()) << keys;
        ASSERT_EQ(big.count(), static_cast<size_t>(keys)) << keys;
        EXPECT_EQ(big["k7"].integerValue(), -7) << keys;
        EXPECT_EQ(big.entries()[7].first.str(), "k7") << keys;
        EXPECT_EQ(big[Value("k" + std::to_string(keys - 1))].integerValue(), -1) << keys;
        EXPECT_EQ(big["k8"].integerValue(), 8) << keys;
        EXPECT_TRUE(big["k-missing"].isNil()) << keys;
    }
}

// Records of one shape skip the repeated-key check once a record of that
// shape was checked; a record that differs (order, more keys, a repeat at a
// position the shape had) must still be checked.
TEST(JSONReading, RepeatedKeysAfterRecordsOfOneShape) {
    struct Case {
        const char* in;
        const char* out;  // as written back, compact, in read order
    } cases[] = {
        {R"([{"a":1,"b":2},{"a":3,"b":4},{"a":5,"a":6}])", R"([{"a":1,"b":2},{"a":3,"b":4},{"a":6}])"},
        {R"([{"a":1,"b":2},{"a":3,"b":4,"a":5}])", R"([{"a":1,"b":2},{"a":5,"b":4}])"},
        {R"([{"a":1,"b":2,"c":3},{"a":4,"b":5},{"b":6,"b":7}])", R"([{"a":1,"b":2,"c":3},{"a":4,"b":5},{"b":7}])"},
        {R"([{"a":1,"b":2},{"b":3,"a":4},{"a":5,"b":6,"b":7}])", R"([{"a":1,"b":2},{"b":3,"a":4},{"a":5,"b":7}])"},
        {R"([{"x":{"a":1,"b":2}},{"y":{"a":3,"b":4}},{"x":{"b":5,"b":6}}])",
         R"([{"x":{"a":1,"b":2}},{"y":{"a":3,"b":4}},{"x":{"b":6}}])"},
        {R"([{"a":{"a":1,"b":2},"b":{"a":3,"a":4}},{"a":0,"b":0,"a":9}])",
         R"([{"a":{"a":1,"b":2},"b":{"a":4}},{"a":9,"b":0}])"},
        {R"([{},{"a":1},{"a":2,"a":3}])", R"([{},{"a":1},{"a":3}])"},
        // Keys that a shape's key matches in every byte but their length.
        {R"([{"a":1},{"a\u0000":2},{"a":3,"a\u0000":4}])", R"([{"a":1},{"a\u0000":2},{"a":3,"a\u0000":4}])"},
        {R"([{"abcdefghijkl":1},{"abcdefghijkl\u0000":2}])", R"([{"abcdefghijkl":1},{"abcdefghijkl\u0000":2}])"},
    };
    for (const auto& c : cases) {
        for (uint32_t options : {0u, uint32_t(NSJSONReadingMutableContainers)}) {
            Value error;
            Value v = parse(c.in, options, &error);
            ASSERT_TRUE(v.isArray()) << c.in << " " << error.description();
            EXPECT_EQ(write(v), c.out) << c.in << " options " << options;
        }
    }
}

// Equal short texts may share storage; texts that differ only inside, or
// only in an embedded NUL, must not be taken for one another.
TEST(JSONReading, NearlyEqualTextsStayApart) {
    std::vector<std::string> texts = {
        "",
        "a",
        "b",
        "ab",
        "aXb",
        "aYb",
        "abcd",
        "abXd",
        "abcdefgh",
        "abcdXfgh",
        "abcdefghijkl",  // texts up to 12 bytes are told by their first 16 bytes in the parser's buffer
        "abcdefghijkm",
        "abcdefghijklm",
        "abcdefghijkln",
        "0123456789abcdefX",
        "0123456789abcdefY",
        "prefix-shared-A-suffix-shared",
        "prefix-shared-B-suffix-shared",
        std::string(64, 'q'),
        std::string(63, 'q') + "r",
        std::string(65, 'q'),
        "a\\u0000b",
        "a\\u0000c",  // JSON escapes of an embedded NUL
    };
    std::string doc = "[";
    for (int round = 0; round < 2; ++round)
        for (const auto& t : texts) doc += "\"" + t + "\",";
    doc.back() = ']';
    Value v = parse(doc);
    ASSERT_TRUE(v.isArray());
    ASSERT_EQ(v.count(), 2 * texts.size());
    for (size_t i = 0; i < v.count(); ++i) {
        std::string expected = texts[i % texts.size()];
        if (expected.find("\\u0000") != std::string::npos)
            expected.replace(expected.find("\\u0000"), 6, std::string(1, '\0'));
        EXPECT_EQ(v[i].str(), expected) << i;
        EXPECT_EQ(v[i].str().c_str()[expected.size()], '\0') << i;
    }
    // A shared text is still a value of its own document.
    Value again = parse(doc);
    doc.clear();
    v = Value();
    EXPECT_EQ(again[1].str(), "a");

    // The same texts as keys: records of one shape, then records whose keys
    // differ from the shape's at one position each by a nearly equal text.
    std::vector<std::string> keys(texts.begin(), texts.end() - 2);  // the NUL escapes are values above
    std::string records = "[";
    auto record = [&](size_t changed, const std::string& with) {
        records += "{";
        for (size_t i = 0; i < keys.size(); ++i)
            records += "\"" + (i == changed ? with : keys[i]) + "\":" + std::to_string(i) + ",";
        records.back() = '}';
        records += ",";
    };
    record(keys.size(), "");
    record(keys.size(), "");
    for (size_t i = 0; i + 1 < keys.size(); ++i) record(i, keys[i + 1]);  // a repeat of the next key
    records.back() = ']';
    Value read = parse(records);
    ASSERT_TRUE(read.isArray());
    ASSERT_EQ(read.count(), keys.size() + 1);
    for (size_t r = 0; r < read.count(); ++r) {
        const Value& rec = read[r];
        bool repeats = r >= 2;
        size_t changed = r - 2;
        ASSERT_EQ(rec.count(), keys.size() - (repeats ? 1 : 0)) << r;
        for (size_t i = 0; i < keys.size(); ++i) {
            if (repeats && i == changed) continue;
            // Every key keeps its value; a repeated one (keys[changed + 1]) takes
            // its last, which is its own.
            EXPECT_EQ(rec[Value(keys[i])].integerValue(), static_cast<int64_t>(i)) << r << " " << keys[i];
        }
        if (repeats) {
            EXPECT_EQ(rec.entries()[changed].first.str(), keys[changed + 1]) << r;
            EXPECT_EQ(rec.entries()[changed].second.integerValue(), static_cast<int64_t>(changed + 1)) << r;
        }
    }
}

// A thread's reader keeps its parser and tables from one document to the
// next: nothing of an earlier document (its shapes of checked keys, its
// keys, its recent texts, in either container form) may leak into a later
// one, and a kept text must not be one freed with its document.
TEST(JSONReading, NothingCarriesOverBetweenDocuments) {
    struct Case {
        const char* in;
        const char* out;
    } sequence[] = {
        {R"([{"a":1,"b":2},{"a":3,"b":4}])", R"([{"a":1,"b":2},{"a":3,"b":4}])"},
        {R"([{"a":5,"a":6}])", R"([{"a":6}])"},  // the shape [a,b] was checked in the last document only
        {R"([{"a":"same text","b":"other"}])", R"([{"a":"same text","b":"other"}])"},
        {R"([{"b":"same text","a":"other","b":"again"}])", R"([{"b":"again","a":"other"}])"},
        {R"(["same text","other","same text"])", R"(["same text","other","same text"])"},
        {R"({"x":{"a":1},"y":{"a":2,"a":3}})", R"({"x":{"a":1},"y":{"a":3}})"},
    };
    for (uint32_t first : {0u, uint32_t(NSJSONReadingMutableContainers)}) {
        for (int round = 0; round < 3; ++round) {
            for (size_t i = 0; i < std::size(sequence); ++i) {
                // Alternate the container forms so that each follows the other.
                uint32_t options = (i + round) % 2 ? first : (first ^ NSJSONReadingMutableContainers);
                Value v = parse(sequence[i].in, options);
                ASSERT_FALSE(v.isNil()) << sequence[i].in;
                EXPECT_EQ(write(v), sequence[i].out) << sequence[i].in << " options " << options;
            }
        }
    }

    // Documents past what a thread keeps, between small ones: each is read
    // whole, and members of an earlier large one outlive the next.
    auto records = [](size_t bytes, const std::string& tag) {
        std::string s = "[";
        for (int i = 0; s.size() < bytes; ++i)
            s += "{\"id\":" + std::to_string(i) + ",\"tag\":\"" + tag + "\",\"n\":\"" + tag + std::to_string(i % 7) +
                 "\"},";
        s.back() = ']';
        return s;
    };
    Value kept;
    std::string keptTag;
    for (size_t bytes : {size_t(3) << 20, size_t(200), size_t(5) << 20, size_t(100), size_t(3) << 20}) {
        std::string tag = "t" + std::to_string(bytes);
        std::string text = records(bytes, tag);
        Value v = parse(text);
        ASSERT_TRUE(v.isArray()) << bytes;
        Value last = v[v.count() - 1];
        EXPECT_EQ(last["tag"].str(), tag) << bytes;
        EXPECT_EQ(last["id"].integerValue(), static_cast<int64_t>(v.count() - 1)) << bytes;
        if (kept.isDictionary()) {
            EXPECT_EQ(kept["tag"].str(), keptTag);
        }
        kept = v[0];
        keptTag = tag;
    }
}

// Threads that read large documents at once: each keeps what the shared
// allowance lets it, the others give their capacity back after each one.
TEST(JSONReading, LargeDocumentsOnManyThreads) {
    std::string doc = "[";
    for (int i = 0; doc.size() < (size_t(6) << 20); ++i) doc += "{\"k\":" + std::to_string(i) + ",\"v\":\"x\"},";
    doc.back() = ']';
    std::vector<std::thread> threads;
    std::vector<size_t> counts(6);
    for (size_t t = 0; t < counts.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 2; ++round) {
                Value v = parse(doc);
                counts[t] += v.count();
                Value small = parse(R"({"k":1})");
                if (small["k"].integerValue() != 1) counts[t] = 0;
            }
        });
    }
    for (auto& th : threads) th.join();
    Value once = parse(doc);
    ASSERT_TRUE(once.isArray());
    for (size_t c : counts) EXPECT_EQ(c, 2 * once.count());
}

TEST(JSONReading, MembersOutliveTheDocument) {
    Value name, record, tags, entries0, keyOfFirst;
    std::vector<std::pair<Value, Value>> copiedEntries;
    {
        Value doc = parse(R"({"list":[{"name":"a long name that is not stored inline","tags":["x","y"]}],)"
                          R"("n":1})");
        ASSERT_TRUE(doc.isDictionary());
        record = doc["list"][0];
        name = record["name"];
        tags = record["tags"];
        keyOfFirst = doc.allKeys()[0];
        copiedEntries = record.entries();
    }
    EXPECT_EQ(name.str(), "a long name that is not stored inline");
    EXPECT_EQ(record.count(), 2u);
    EXPECT_EQ(tags.count(), 2u);
    EXPECT_EQ(tags[1].str(), "y");
    EXPECT_EQ(keyOfFirst.str(), "list");
    ASSERT_EQ(copiedEntries.size(), 2u);
    EXPECT_EQ(copiedEntries[1].first.str(), "tags");
    record = Value();
    tags = Value();
    copiedEntries.clear();
    EXPECT_EQ(name.str(), "a long name that is not stored inline");  // the last holder keeps it

    // A member handed to another thread, the document dropped here.
    Value doc = parse(R"({"a":{"b":["c","d"]}})");
    Value member = doc["a"];
    std::string seen;
    std::thread reader([member, &seen]() mutable {
        seen = member["b"][1].str();
        member = Value();
    });
    doc = Value();
    reader.join();
    EXPECT_EQ(seen, "d");

    // A small reply's tree shares its first block with the tree's own
    // bookkeeping; long distinct texts outgrow that block, and the texts in
    // both the first block and the later ones live as long as any member.
    std::string texts = "[";
    for (int i = 0; i < 40; ++i) texts += "\"" + std::string(100, char('a' + i % 26)) + std::to_string(i) + "\",";
    texts.back() = ']';
    Value first, last;
    {
        Value list = parse(texts);
        ASSERT_EQ(list.count(), 40u);
        first = list[0];
        last = list[39];
    }
    texts.clear();
    EXPECT_EQ(first.str(), std::string(100, 'a') + "0");
    EXPECT_EQ(last.str(), std::string(100, 'n') + "39");
    first = Value();
    EXPECT_EQ(last.str(), std::string(100, 'n') + "39");
}

TEST(JSONReading, CopiesOfReadTreesCanChange) {
    Value doc = parse(R"({"a":[1,{"b":"x"}],"c":"text"})");
    Value copy = doc.mutableCopy();
    EXPECT_TRUE(copy.set("d", doc["a"]));
    EXPECT_TRUE(copy.set("c", Value()));
    EXPECT_EQ(copy.count(), 2u);
    EXPECT_EQ(doc.count(), 2u);
    EXPECT_EQ(doc["c"].str(), "text");
    Value deep = doc.deepMutableCopy();
    EXPECT_TRUE(deep["a"].add(Value("more")));
    EXPECT_TRUE(deep["a"][1].set("b", Value("y")));
    EXPECT_EQ(doc["a"].count(), 2u);
    EXPECT_EQ(doc["a"][1]["b"].str(), "x");
    doc = Value();
    EXPECT_EQ(copy["d"][1]["b"].str(), "x");
    EXPECT_TRUE(copy.isEqual(D({{"a", A({1, D({{"b", "x"}})})}, {"d", A({1, D({{"b", "x"}})})}})));
}

TEST(JSONReading, IntegerRangesAndBigNumbers) {
    struct Case {
        const char* text;
        Value::Kind kind;
        const char* description;
    } cases[] = {
        {"[9223372036854775807]", Value::Kind::Int, "9223372036854775807"},
        {"[-9223372036854775808]", Value::Kind::Int, "-9223372036854775808"},
        {"[9223372036854775808]", Value::Kind::UInt, "9223372036854775808"},
        {"[18446744073709551615]", Value::Kind::UInt, "18446744073709551615"},
        {"[18446744073709551616]", Value::Kind::Double, nullptr},
        {"[-9223372036854775809]", Value::Kind::Double, nullptr},
        {"[123456789012345678901234567890]", Value::Kind::Double, nullptr},
        {"[0.1]", Value::Kind::Double, "0.1"},
    };
    for (const auto& c : cases) {
        Value error;
        Value v = parse(c.text, 0, &error);
        ASSERT_TRUE(v.isArray()) << c.text << " " << error.description();
        EXPECT_EQ(v.objectAtIndex(0).kind(), c.kind) << c.text;
        if (c.description) {
            EXPECT_EQ(v.objectAtIndex(0).description(), c.description) << c.text;
        }
    }
    EXPECT_DOUBLE_EQ(parse("[123456789012345678901234567890]").objectAtIndex(0).doubleValue(), 1.2345678901234568e29);
    // A huge integer inside a string is left alone by the widening retry.
    Value s = parse(R"(["123456789012345678901234567890", 123456789012345678901234567890])");
    ASSERT_TRUE(s.isArray());
    EXPECT_EQ(s.objectAtIndex(0).str(), "123456789012345678901234567890");
}

TEST(JSONReading, FragmentsOnlyWhenAsked) {
    struct Case {
        const char* text;
        Value::Kind kind;
    } cases[] = {
        {"\"text\"", Value::Kind::String}, {"42", Value::Kind::Int},     {"true", Value::Kind::Bool},
        {"null", Value::Kind::Null},       {"2.5", Value::Kind::Double},
    };
    for (const auto& c : cases) {
        Value error;
        EXPECT_TRUE(parse(c.text, 0, &error).isNil()) << c.text;
        EXPECT_EQ(error.code(), 3840) << c.text;
        Value v = parse(c.text, NSJSONReadingFragmentsAllowed);
        EXPECT_EQ(v.kind(), c.kind) << c.text;
    }
}

TEST(JSONReading, MutableContainersOption) {
    Value plain = parse(R"({"a":[1,{"b":2}]})");
    EXPECT_FALSE(plain.isMutable());
    EXPECT_FALSE(plain["a"].isMutable());
    EXPECT_FALSE(plain.set("c", 1));

    Value mut = parse(R"({"a":[1,{"b":2}]})", NSJSONReadingMutableContainers);
    EXPECT_TRUE(mut.isMutable());
    EXPECT_TRUE(mut["a"].isMutable());
    EXPECT_TRUE(mut["a"].objectAtIndex(1).isMutable());
    EXPECT_TRUE(mut.set("c", 1));
    EXPECT_TRUE(mut["a"].add(3));
    EXPECT_EQ(mut["a"].count(), 3u);
}

// A tree read with mutable containers is changed where it is: every handle
// on a container sees its change, while copies taken before it, other
// containers of the tree and other reads of the same text do not.
TEST(JSONReading, MutableTreeChangesInPlace) {
    const char* text = R"({"list":[1,{"b":"x"},3],"data":{"k":"v","n":null},"s":"text"})";
    Value root = parse(text, NSJSONReadingMutableContainers);
    Value other = parse(text, NSJSONReadingMutableContainers);
    Value frozen = parse(text);
    ASSERT_TRUE(root.isDictionary());
    Value list = root["list"];
    Value record = list[1];
    Value snapshot = list.copy();
    Value listCopy = list.mutableCopy();

    struct Change {
        const char* what;
        bool (*apply)(Value& root);
    } changes[] = {
        {"add", [](Value& r) { return r["list"].add(Value("four")); }},
        {"insert", [](Value& r) { return r["list"].insert(0, Value(0)); }},
        {"replace", [](Value& r) { return r["list"].replaceAt(3, Value("three")); }},
        {"remove at", [](Value& r) { return r["list"].removeAt(1); }},  // the 1 goes
        {"set in a member", [](Value& r) { return r["list"][1].set("c", Value(2)); }},
        {"remove a key", [](Value& r) { return r["data"].removeKey("n"); }},
        {"set at the top", [](Value& r) { return r.set("s", Value("changed")); }},
    };
    for (const Change& c : changes) EXPECT_TRUE(c.apply(root)) << c.what;

    const char* changed = R"({"list":[0,{"b":"x","c":2},"three","four"],"data":{"k":"v"},"s":"changed"})";
    EXPECT_EQ(write(root), changed);
    EXPECT_TRUE(list.isIdenticalTo(root["list"]));
    EXPECT_EQ(list.count(), 4u);
    EXPECT_EQ(record["c"].integerValue(), 2);                // the handle taken before the change
    EXPECT_EQ(write(snapshot), R"([1,{"b":"x","c":2},3])");  // a shallow copy shares the record
    EXPECT_EQ(write(listCopy), R"([1,{"b":"x","c":2},3])");
    EXPECT_FALSE(snapshot.isMutable());
    EXPECT_EQ(write(other), R"({"list":[1,{"b":"x"},3],"data":{"k":"v","n":null},"s":"text"})");
    EXPECT_EQ(write(frozen), write(other));
    EXPECT_FALSE(frozen["list"].add(Value(1)));

    // Members moved about inside their own tree, and the tree dropped with
    // them in place (the sanitizers' leak check sees a tree that keeps itself).
    EXPECT_TRUE(root["data"].set("alias", root["list"]));
    EXPECT_TRUE(root["list"].add(root["data"]));
    EXPECT_TRUE(root.set(root["list"][1]["b"], root["s"]));
    EXPECT_EQ(root["x"].str(), "changed");
    Value kept = root["list"][1];
    root = Value();
    list = Value();
    record = Value();
    EXPECT_EQ(write(kept), R"({"b":"x","c":2})");
    EXPECT_TRUE(kept.set("b", Value("y")));
    EXPECT_TRUE(kept.removeAll());
    EXPECT_EQ(kept.count(), 0u);

    // Changed containers copy and compare like any others.
    Value a = parse(R"({"a":[1]})", NSJSONReadingMutableContainers);
    EXPECT_TRUE(a["a"].add(Value(2)));
    EXPECT_TRUE(a.isEqual(D({{"a", A({1, 2})}})));
    EXPECT_TRUE(a.deepMutableCopy().isEqual(a));
    EXPECT_EQ(a.description(), D({{"a", A({1, 2})}}).description());
}

// Keys are made once for the whole process, up to a bound; past it, and for
// long keys, each document makes its own, and reading stays the same.
TEST(JSONReading, SharedKeysAreBounded) {
    // (Other tests of this program may have filled the table already.)
    bool room = NSJSONSerialization::sharedKeyCount() + 2 <= NSJSONSerialization::kMaxSharedKeys;
    Value first = parse(R"({"sharedKeyOne":1,"sharedKeyTwo":{"sharedKeyOne":2}})");
    Value second = parse(R"([{"sharedKeyTwo":3,"sharedKeyOne":4}])", NSJSONReadingMutableContainers);
    EXPECT_EQ(first.allKeys()[0].isIdenticalTo(second[0].allKeys()[1]), room);
    EXPECT_TRUE(first.allKeys()[0].isIdenticalTo(first["sharedKeyTwo"].allKeys()[0]));
    std::string longKey(NSJSONSerialization::kMaxSharedKeyBytes + 1, 'k');
    size_t before = NSJSONSerialization::sharedKeyCount();
    Value withLong = parse("{\"" + longKey + "\":1}");
    EXPECT_EQ(withLong[Value(longKey)].integerValue(), 1);
    EXPECT_EQ(NSJSONSerialization::sharedKeyCount(), before);

    // More distinct keys than the table holds, on several documents.
    auto keysDocument = [](int from, int count) {
        std::string text = "{";
        for (int i = from; i < from + count; ++i)
            text += "\"filler" + std::to_string(i) + "\":" + std::to_string(i) + ",";
        text.back() = '}';
        return text;
    };
    int total = static_cast<int>(NSJSONSerialization::kMaxSharedKeys) + 1000;
    for (int from = 0; from < total; from += 1500) {
        Value v = parse(keysDocument(from, 1500));
        ASSERT_EQ(v.count(), 1500u);
        EXPECT_EQ(v[Value("filler" + std::to_string(from + 1499))].integerValue(), from + 1499);
    }
    EXPECT_EQ(NSJSONSerialization::sharedKeyCount(), NSJSONSerialization::kMaxSharedKeys);

    // With the table full, new keys are the document's own: repeats are
    // still merged, records of one shape still read, and nothing of one
    // document's keys is left for the next.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {R"([{"fresh1":1,"fresh2":2},{"fresh1":3,"fresh2":4}])",
         R"([{"fresh1":1,"fresh2":2},{"fresh1":3,"fresh2":4}])"},
        {R"([{"fresh1":5,"fresh1":6}])", R"([{"fresh1":6}])"},
        {R"([{"fresh3":1,"sharedKeyOne":2},{"fresh3":3,"sharedKeyOne":4,"fresh3":5}])",
         R"([{"fresh3":1,"sharedKeyOne":2},{"fresh3":5,"sharedKeyOne":4}])"},
    };
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : cases) {
            Value v = parse(c.in, round ? uint32_t(NSJSONReadingMutableContainers) : 0u);
            ASSERT_TRUE(v.isArray()) << c.in;
            EXPECT_EQ(write(v), c.out) << c.in;
        }
    }
    EXPECT_EQ(NSJSONSerialization::sharedKeyCount(), NSJSONSerialization::kMaxSharedKeys);
}

// Threads meet new keys at once (the shared table fills from all of them)
// and change their own mutable trees, members of which another thread holds.
TEST(JSONReading, SharedKeysAcrossThreads) {
    constexpr int kThreads = 6;
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads);
    Value common = parse(R"({"crossThreadKey":{"list":[1,2]}})", NSJSONReadingMutableContainers);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                std::string text = "[";
                for (int i = 0; i < 20; ++i)
                    text += "{\"threadKey" + std::to_string((i + round + t) % 40) + "\":" + std::to_string(i) +
                            ",\"crossThreadKey\":\"t" + std::to_string(t) + "\"},";
                text.back() = ']';
                Value v = parse(text, round % 2 ? uint32_t(NSJSONReadingMutableContainers) : 0u);
                if (v.count() != 20 || v[19]["crossThreadKey"].str() != "t" + std::to_string(t)) ++failures[t];
                if (round % 2 && !v[0].set("mine", Value(t))) ++failures[t];
                Value list = common["crossThreadKey"]["list"];  // read by all, changed by none
                if (list.count() != 2 || list[1].integerValue() != 2) ++failures[t];
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << t;
}

TEST(JSONReading, TextEncodingsAndEscapes) {
    Value v = parse("\xEF\xBB\xBF{\"k\":\"\\u4e2d\\u6587 \\ud83d\\ude00 \\/ \\n\"}");
    ASSERT_TRUE(v.isDictionary());
    EXPECT_EQ(v["k"].str(), "中文 😀 / \n");

    auto utf16 = [](const std::u16string& s, bool bigEndian, bool bom) {
        std::string out;
        if (bom) out += bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (char16_t c : s) {
            char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
            out += bigEndian ? hi : lo;
            out += bigEndian ? lo : hi;
        }
        return out;
    };
    std::u16string text = u"{\"名\":\"😀\"}";
    for (bool be : {false, true}) {
        for (bool bom : {false, true}) {
            Value w = parse(utf16(text, be, bom));
            ASSERT_TRUE(w.isDictionary()) << be << bom;
            EXPECT_EQ(w["名"].str(), "😀");
        }
    }
    std::string utf32le;
    for (char c : std::string("[1]")) utf32le += std::string(1, c) + std::string(3, '\0');
    EXPECT_EQ(parse(utf32le).objectAtIndex(0).integerValue(), 1);
}

TEST(JSONReading, MalformedInputGivesErrorValues) {
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    const char* cases[] = {
        "",
        " ",
        "{",
        "[1,]",
        "{\"a\":1,}",
        "{\"a\" 1}",
        "[1 2]",
        "[1] x",
        "[01]",
        "[tru]",
        "[\"\\ud800\"]",
        "[\"a\nb\"]",
        "[1e400]",
        "{'a':1}",
        "[\"\xff\"]",
        "[-]",
        "[.5]",
        "{\"a\":}",
        "[nul]",
        "\"unterminated",
        "\xFE\xFF\xD8\x00",  // UTF-16 with a lone surrogate
    };
    for (const char* text : cases) {
        Value error;
        Value v = parse(text, NSJSONReadingFragmentsAllowed, &error);
        EXPECT_TRUE(v.isNil()) << text;
        ASSERT_TRUE(error.isError()) << text;
        EXPECT_EQ(error.domain(), "NSFoundationErrorDomain");
        EXPECT_EQ(error.code(), 3840);
        EXPECT_TRUE(error.userInfo()["NSDebugDescription"].isString()) << text;
    }
    Value error;
    EXPECT_TRUE(parse(deep, 0, &error).isNil());
    EXPECT_EQ(error.code(), 3840);
    EXPECT_TRUE(NSJSONSerialization::JSONObjectWithDataOptionsError(Value(), 0, &error).isNil());
    EXPECT_TRUE(NSJSONSerialization::JSONObjectWithDataOptionsError("[1]", 0, &error).isNil());
}

TEST(JSONReading, ByteOrderMarkAloneIsAnEmptyDocument) {
    const std::string cases[] = {
        "\xEF\xBB\xBF",
        std::string("\xFE\xFF", 2),
        std::string("\xFF\xFE", 2),
        std::string("\x00\x00\xFE\xFF", 4),
        std::string("\xFF\xFE\x00\x00", 4),
        "\xEF\xBB\xBF \r\n",
        std::string("\xFF\xFE \x00\n\x00", 6),
    };
    for (const std::string& text : cases) {
        // On a thread of its own: its reader has read nothing yet, as in a
        // reply's first read.
        Value error, v;
        std::thread([&] { v = parse(text, NSJSONReadingFragmentsAllowed, &error); }).join();
        EXPECT_TRUE(v.isNil()) << text.size();
        ASSERT_TRUE(error.isError()) << text.size();
        EXPECT_EQ(error.code(), 3840);
        EXPECT_EQ(error.userInfo()["NSDebugDescription"].str(), "Unable to parse empty data.") << text.size();
    }
}

TEST(JSONReading, ReadsFromDataValues) {
    Value data = Value::data(std::string_view("[1,\"a\"]").data(), 7);
    Value v = NSJSONSerialization::JSONObjectWithDataOptionsError(data);
    ASSERT_TRUE(v.isArray());
    EXPECT_EQ(v.objectAtIndex(1).str(), "a");
}

TEST(JSONWriting, CompactAndPrettyForms) {
    Value v = D({{"a", 1}, {"b", A({true, Value::null(), "x"})}, {"c", D({})}, {"d", A({})}});
    EXPECT_EQ(write(v), R"({"a":1,"b":[true,null,"x"],"c":{},"d":[]})");
    EXPECT_EQ(write(v, NSJSONWritingPrettyPrinted),
              "{\n"
              "  \"a\" : 1,\n"
              "  \"b\" : [\n"
              "    true,\n"
              "    null,\n"
              "    \"x\"\n"
              "  ],\n"
              "  \"c\" : {\n\n  },\n"
              "  \"d\" : [\n\n  ]\n"
              "}");
}

TEST(JSONWriting, KeyOrderInsertionOrSorted) {
    Value v = D({{"zeta", 1}, {"alpha", 2}, {"Mid", 3}});
    EXPECT_EQ(write(v), R"({"zeta":1,"alpha":2,"Mid":3})");
    EXPECT_EQ(write(v, NSJSONWritingSortedKeys), R"({"Mid":3,"alpha":2,"zeta":1})");
}

TEST(JSONWriting, ScalarForms) {
    struct Case {
        Value value;
        const char* text;
    } cases[] = {
        {Value::boolean(true), "true"},
        {Value::integer(1), "1"},
        {Value::integer(INT64_MIN), "-9223372036854775808"},
        {Value::unsignedInteger(UINT64_MAX), "18446744073709551615"},
        {Value::real(0.1), "0.1"},
        {Value::real(100.0), "100"},
        {Value::real(-2.5e-8), "-2.5e-08"},
        {Value::realFloat(0.1f), "0.10000000149011612"},
        {Value::realFloat(2.0f), "2"},
        {Value::null(), "null"},
        {Value::string("a/b \"q\" \\ \t\n\x01 中文 😀"), "\"a\\/b \\\"q\\\" \\\\ \\t\\n\\u0001 中文 😀\""},
        {Value::string("bad \xff byte"), "\"bad \xEF\xBF\xBD byte\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(write(A({c.value})), std::string("[") + c.text + "]") << c.text;
        EXPECT_EQ(write(c.value, NSJSONWritingFragmentsAllowed), c.text);
    }
    EXPECT_EQ(write(A({"a/b"}), NSJSONWritingWithoutEscapingSlashes), R"(["a/b"])");
}

TEST(JSONWriting, RoundTripKeepsKindsAndValues) {
    Value v = D({{"i", -42},
                 {"u", Value::unsignedInteger(UINT64_MAX)},
                 {"d", 3.141592653589793},
                 {"b", false},
                 {"s", "中/文"},
                 {"n", Value::null()},
                 {"nested", A({D({{"x", 1}}), A({})})}});
    Value back = parse(write(v));
    EXPECT_TRUE(back.isEqual(v)) << back.description();
    EXPECT_EQ(back["b"].kind(), Value::Kind::Bool);
    EXPECT_EQ(back["u"].kind(), Value::Kind::UInt);
}

TEST(JSONWriting, InvalidObjectsAreRefused) {
    Value selfHolding = Value::mutableArray();
    selfHolding.add(selfHolding);
    struct Case {
        const char* name;
        Value value;
    } cases[] = {
        {"NaN", A({std::nan("")})},
        {"infinity", D({{"x", std::numeric_limits<double>::infinity()}})},
        {"number key", Value::dictionary({{Value::integer(1), "x"}})},
        {"date", A({Value::date(0)})},
        {"data", A({Value::data(Bytes{1, 2})})},
        {"set", A({Value::set({1})})},
        {"top-level string", Value::string("x")},
        {"top-level nil", Value()},
        {"container holding itself", selfHolding},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(NSJSONSerialization::isValidJSONObject(c.value)) << c.name;
        Value error;
        EXPECT_TRUE(NSJSONSerialization::dataWithJSONObjectOptionsError(c.value, 0, &error).isNil()) << c.name;
        EXPECT_EQ(error.domain(), "NSFoundationErrorDomain") << c.name;
        EXPECT_EQ(error.code(), 3851) << c.name;
    }
    selfHolding.removeAll();  // break the cycle
    EXPECT_TRUE(NSJSONSerialization::isValidJSONObject(D({{"a", A({1, "x", Value::null()})}})));
    EXPECT_TRUE(NSJSONSerialization::isValidJSONFragment(Value::string("x")));
}

TEST(JSONWriting, DataFormIsUTF8Bytes) {
    Value data = NSJSONSerialization::dataWithJSONObjectOptionsError(D({{"k", "é"}}));
    ASSERT_TRUE(data.isData());
    EXPECT_EQ(std::string(data.bytes().begin(), data.bytes().end()), "{\"k\":\"é\"}");
}

}  // namespace
