/*
 * Checks how deployment settings reach ZQRouteTable and what is logged when they cannot be used.
 * Each test writes a file into the test bundle, clears the log, forces a reading with
 * reloadDeployment, and then compares the accessors' answers and the number of matching log lines.
 */
#include "channel/core/ZQRouteTable.h"

#include <gtest/gtest.h>

#include "platform/testing/PlatformTest.h"

namespace {

class DeploymentTest : public PlatformTest {
protected:
    // Counts lines, not occurrences: a line holding the text twice adds one.
    size_t linesWith(const std::string& text) {
        size_t n = 0;
        for (const auto& line : log().lines()) n += line.find(text) != std::string::npos;
        return n;
    }
    std::string logText() {
        std::string out;
        for (const auto& line : log().lines()) out += line + "\n";
        return out;
    }
};

// The file has no codingKey, yet the log stays silent, because that key is reported only by
// codingKey(), which is not called here.
TEST_F(DeploymentTest, AGoodFileIsTakenWithoutAWord) {
    writeBundlePlist("ZQDeploy.plist", Value::dictionary({{"apiBase", "https://api.example/sdk/"},
                                                          {"refererHost", "pay.example"},
                                                          {"boxPage", "https://box.example/page"},
                                                          {"webSignKey", "other"}}));
    // Cleared after the file is written, so only lines from the forced reading and the accessors
    // are counted.
    log().clear();
    ZQRouteTable::reloadDeployment();
    EXPECT_EQ(ZQRouteTable::apiBase(), "https://api.example/sdk/");
    EXPECT_EQ(ZQRouteTable::entry(ZQRouteTable::kReferer), "pay.example://");
    EXPECT_EQ(ZQRouteTable::entry(ZQRouteTable::kBoxPage), "https://box.example/page");
    EXPECT_EQ(ZQRouteTable::webSignKey(), "other");
    // Every message of the table contains "ZQDeploy", so zero matches means that no complaint of
    // any kind was logged.
    EXPECT_EQ(linesWith("ZQDeploy"), 0u) << logText();
}

// A file that cannot be used, or a setting in it of the wrong kind, leaves
// the built-in value (or none) in place and says so once, naming the file or
// the key; nothing of the rest of the file is lost.
TEST_F(DeploymentTest, WhatCannotBeUsedIsSaidOnce) {
    const std::string good = "<key>apiBase</key><string>https://api.example/sdk/</string>";
    auto plist = [](const std::string& body) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>" + body + "</dict></plist>";
    };
    struct Case {
        const char* what;
        std::string file;  // "" writes none
        const char* said;
        // True where the file parses and only another setting is bad: the good apiBase must
        // survive its neighbour's failure.
        bool apiBaseKept;
    };
    // "missing" must stay first, since the loop never deletes a file and a later place would find
    // the previous case's. The "cut" text keeps 60 characters: 38 of XML declaration, 21 of plist
    // tag and the "<" that opens the dict.
    const Case cases[] = {
        {"missing", "", "ZQDeploy.plist is taken as empty: it is missing", false},
        {"garbage", "not a list at all", "ZQDeploy.plist is taken as empty: it is not a property list", false},
        {"cut", plist(good).substr(0, 60), "ZQDeploy.plist is taken as empty: it is not a property list", false},
        {"an array", "<plist version=\"1.0\"><array><string>x</string></array></plist>",
         "ZQDeploy.plist is taken as empty: it holds no dictionary", false},
        {"a referer that is no text", plist(good + "<key>refererHost</key><array/>"),
         "ZQDeploy: refererHost is not text", true},
        {"a box page that is no web address", plist(good + "<key>boxPage</key><string>file:///etc/passwd</string>"),
         "ZQDeploy: boxPage is not an http(s) URL", true},
        {"an empty sign key", plist(good + "<key>webSignKey</key><string></string>"),
         "ZQDeploy: webSignKey is not text or empty; the built-in key is used", true},
        {"a sign key that is a dictionary", plist(good + "<key>webSignKey</key><dict/>"),
         "ZQDeploy: webSignKey is not text or empty; the built-in key is used", true},
    };
    for (const auto& c : cases) {
        if (!c.file.empty()) writeBundleFile("ZQDeploy.plist", c.file);
        log().clear();
        // Needed in each round because the bundle path stays the same while its file changes, and
        // without it the cached settings would be served.
        ZQRouteTable::reloadDeployment();
        EXPECT_EQ(ZQRouteTable::webSignKey(), "pkwd@!fne") << c.what;
        EXPECT_EQ(ZQRouteTable::entry(ZQRouteTable::kBoxPage), "") << c.what;
        EXPECT_EQ(ZQRouteTable::entry(ZQRouteTable::kReferer), "") << c.what;
        EXPECT_EQ(ZQRouteTable::apiBase(), c.apiBaseKept ? "https://api.example/sdk/" : "") << c.what;
        // The four accessor calls above each passed through the loading check, so exactly one line
        // also shows that they did not read the file again.
        EXPECT_EQ(linesWith(c.said), 1u) << c.what << "\n" << logText();
        // Read once, said once.
        ZQRouteTable::apiBase();
        EXPECT_EQ(linesWith(c.said), 1u) << c.what;
    }
}

}  // namespace
