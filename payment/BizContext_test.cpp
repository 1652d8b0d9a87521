// The business context written into orders, the stored configuration, and
// what the SDK's bundle provides (settings, the cashier's bridge script).
#include "payment/BizContext.h"

#include "payment/AMPayProcessor.h"
#include "payment/AMPaySettings.h"
#include "payment/APConfig.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/testing/PlatformTest.h"

namespace {

// Fixture for all the tests below; the identifier and version it supplies are the ones expected
// back as "an" and "av".
class Context : public PlatformTest {
protected:
    Value infoDictionary() const override {
        return D({{"CFBundleIdentifier", "com.test.app"}, {"CFBundleVersion", "77"}});
    }
    // Reads the context back from an order that ends with it, since everything after the 12
    // characters of "&bizcontext=" is parsed. `quoted` drops the enclosing double quotes first.
    // Percent-escaped contexts are not decoded, so the escaped case below compares text instead.
    static Value contextOf(const std::string& order, bool quoted) {
        size_t at = order.rfind("&bizcontext=");
        std::string text = order.substr(at + 12);
        if (quoted) text = text.substr(1, text.size() - 2);
        return NSJSONSerialization::JSONObjectWithBytes(text);
    }
};

TEST_F(Context, TheSDKsContextNamesTheSDKAndTheApp) {
    Value c = make<BizContext>()->getBizContextDict();
    EXPECT_EQ(c["appkey"].str(), "9673765574917267");
    EXPECT_EQ(c["ty"].str(), "ios_lite");
    EXPECT_EQ(c["sv"].str(), "h.a.3.5.7");
    EXPECT_EQ(c["an"].str(), "com.test.app");
    EXPECT_EQ(c["av"].str(), "77");
    // Must come before "amb_type" is set: the member exists only while that default reads
    // "urlpay".
    EXPECT_FALSE(c["sc"]);
    NSUserDefaults::standardUserDefaults()->setObjectForKey("urlpay", "amb_type");
    EXPECT_EQ(make<BizContext>()->getBizContextDict()["sc"].str(), "h5tonative");
}

TEST_F(Context, OrdersGetTheContextInTheirOwnForm) {
    std::string plain = BizContext::appendBizContextIntoOrderStr("a=1&b=2");
    // rfind with position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(plain.rfind("a=1&b=2&bizcontext={", 0), 0u);
    EXPECT_EQ(contextOf(plain, false)["ty"].str(), "ios_lite");

    std::string quoted = BizContext::appendBizContextIntoOrderStr("a=\"1\"&b=\"2\"");
    EXPECT_EQ(quoted.rfind("a=\"1\"&b=\"2\"&bizcontext=\"{", 0), 0u);
    EXPECT_EQ(contextOf(quoted, true)["appkey"].str(), "9673765574917267");

    // The context sits between two fields here and must come out last, with "ty" taken from the
    // merchant, "x" kept and "sv" filled in by the SDK.
    std::string merged =
        BizContext::appendBizContextIntoOrderStr("a=\"1\"&bizcontext=\"{\"ty\":\"merchant\",\"x\":\"y\"}\"&b=\"2\"");
    EXPECT_EQ(merged.rfind("a=\"1\"&b=\"2\"&bizcontext=\"{", 0), 0u) << merged;
    Value m = contextOf(merged, true);
    EXPECT_EQ(m["ty"].str(), "merchant");
    EXPECT_EQ(m["x"].str(), "y");
    EXPECT_EQ(m["sv"].str(), "h.a.3.5.7");

    // The value decodes to {"ty":"m"}, is merged and then escaped again. The colon arrives as %3A
    // but leaves as a plain ":", because the escaping leaves that character alone, hence the mixed
    // text looked for below.
    std::string escaped = BizContext::appendBizContextIntoOrderStr("a=1&bizcontext=%7B%22ty%22%3A%22m%22%7D&b=2");
    EXPECT_EQ(escaped.find('{'), std::string::npos) << escaped;
    EXPECT_NE(escaped.find("%22ty%22:%22m%22"), std::string::npos) << escaped;

    // A nested object cannot be merged: the order goes on without any context.
    EXPECT_EQ(BizContext::appendBizContextIntoOrderStr("a=1&bizcontext={\"n\":{\"k\":1}}&b=2"), "a=1&b=2");
}

TEST_F(Context, TheConfigurationKeepsItsThreeValues) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    // The interval goes in as a number and is read back as text. From the launch list only the
    // "scheme" of each dictionary is stored, in order, and the stray string is passed over.
    APConfig::updateConfig(D({{"tbreturl", "https://ret.test/$OrderId$"},
                              {"configQueryInterval", 30},
                              {"launchAppSwitch", A({D({{"scheme", "w1"}}), "stray", D({{"scheme", "w2"}})})}}));
    EXPECT_EQ(defaults->stringForKey("amb_tbreturl").str(), "https://ret.test/$OrderId$");
    EXPECT_EQ(defaults->stringForKey("amb_stop_fetch_config_time").str(), "30");
    EXPECT_EQ(defaults->arrayForKey("amb_launch_scheme").description(), A({"w1", "w2"}).description());

    // The second update builds on the first: the interval given as text ends up as "10" instead of
    // "30", the absent launch list clears the stored one, and the absent return address leaves the
    // earlier one standing.
    APConfig::updateConfig(D({{"error", Value::error("x", 1)}, {"configQueryInterval", "30"}}));
    EXPECT_EQ(defaults->stringForKey("amb_stop_fetch_config_time").str(), "10");
    EXPECT_FALSE(defaults->objectForKey("amb_launch_scheme"));
    EXPECT_EQ(defaults->stringForKey("amb_tbreturl").str(), "https://ret.test/$OrderId$");
    // Something other than a dictionary is accepted without failing, and the interval still reads
    // "10".
    APConfig::updateConfig(Value("not a dictionary"));
    EXPECT_EQ(defaults->stringForKey("amb_stop_fetch_config_time").str(), "10");
}

}  // namespace

namespace {

// The order of steps matters. The script is asked for before its file exists, to show that an
// empty result is not remembered; once read, the text stays for the whole process, so the first
// expectation also needs that no earlier test has loaded a script.
TEST_F(Context, SettingsAndTheBridgeScriptComeFromTheSDKBundle) {
    EXPECT_EQ(bridgeScriptContent("AmbrepaySDK.bundle"), "");  // nothing to read, nothing cached
    writeBundlePlist("AmbrepaySDK.bundle/AmbrepaySettings.plist",
                     D({{"AppKey", "1234567890123456"}, {"GatewayURL", "https://gw.test/mgw.htm"}}));
    writeBundleFile("AmbrepaySDK.bundle/bridge.js", "window.AmbrepayJSBridge = {};");
    // Reset after the plist is written, so that current() takes its values from it and not from
    // settings loaded earlier.
    AMPaySettings::reset();
    EXPECT_EQ(AMPaySettings::current().appKey, "1234567890123456");
    EXPECT_EQ(AMPaySettings::current().gatewayURL, "https://gw.test/mgw.htm");
    // The plist names neither a log address nor a public key, so these two show what absent
    // entries fall back to.
    EXPECT_EQ(AMPaySettings::current().logURL, "https://mdap.ambrepay.test/sdklog.do");
    EXPECT_EQ(AMPaySettings::current().gatewayPublicKey, "");
    EXPECT_EQ(make<BizContext>()->getBizContextDict()["appkey"].str(), "1234567890123456");
    EXPECT_EQ(bridgeScriptContent("AmbrepaySDK.bundle"), "window.AmbrepayJSBridge = {};");
    writeBundleFile("AmbrepaySDK.bundle/bridge.js", "changed");
    // Neither the changed file nor the different bundle name has an effect once the text is held.
    EXPECT_EQ(bridgeScriptContent("other"), "window.AmbrepayJSBridge = {};");  // kept for the process
    // Drops the settings read from this test's plist, so that later tests do not see its app key.
    AMPaySettings::reset();
}

}  // namespace
