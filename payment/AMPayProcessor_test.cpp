// The gateway protocol against the fake gateway: framing and envelope as the
// fake decodes them, the reply forms and faults, key rotation, time-outs,
// refused and misbehaving servers, the tid, the command texts.
#include "payment/AMPayProcessor.h"

#include "payment/NSString+APEX.h"
#include "payment/PaymentTestSupport.h"
#include "payment/UIDevice+APEX.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/net/NSURLError.h"
#include "platform/security/SecRandom.h"
#include "sandbox/RawServer.h"

namespace {

using paytest::PaymentTest;
using paytest::Results;
using sandbox::payment::FakeGateway;
using sandbox::payment::GatewayReply;
using Fault = GatewayReply::Fault;

// Shared fixture of the tests that talk to the fake gateway. GoogleTest builds a new fixture for
// each test, so each one starts with its own processor and no result block is left over from the
// test before.
class Gateway : public PaymentTest {
protected:
    // Sends one order and pumps until its block has been called, because replies and blocks run on
    // the main queue and would never arrive if the test merely slept. A wait that runs out is
    // recorded as a failure, but the test goes on to read the last result.
    Value pay(const Value& order = Value("partner=\"2088\"&out_trade_no=\"T1\"")) {
        Results r;
        processor->processOrderCallback(order, r.block());
        EXPECT_TRUE(runUntil([&] { return r.count() > 0; }, 60));
        return r.last();
    }
    // Checks the code and the domain together, so a transport error is not taken for the busy
    // failure. A result without "error" gives false, not a crash, because isError() is asked
    // first.
    static bool isBusy(const Value& result) {
        Value e = result["error"];
        return e.isError() && e.code() == 1000 && e.domain() == AMPayBusyErrorDomain;
    }
    std::shared_ptr<AMPayProcessor> processor = make<AMPayProcessor>();
};

// Follows one payment from the order text to the parsed command. The fake deciphers what it
// received, so the field checks below cover framing, compression and encipherment at once.
TEST_F(Gateway, APaymentRequestIsFramedEncipheredAndChecked) {
    gateway.setReply("cashier.main", GatewayReply::command("js://wappay('https://cashier.test/pay')"));
    Value result = pay();
    EXPECT_EQ(result["command"].str(), "wappay");
    EXPECT_EQ(result["url"].str(), "https://cashier.test/pay");
    auto requests = gateway.requestsFor("cashier.main");
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    // The fake lists here whatever it could not decode or found inconsistent. It is checked before
    // the fields because a framing mistake would otherwise show up only as a confusing missing
    // field.
    EXPECT_TRUE(r.problems.empty()) << ::testing::PrintToString(r.problems);
    EXPECT_TRUE(r.gzip);
    EXPECT_EQ(r.header("AppId"), "APP");
    // The order holds quotes and ampersands, so an exact match shows that JSON escaping brought it
    // through unchanged.
    EXPECT_EQ(r.fields.at("external_info"), "partner=\"2088\"&out_trade_no=\"T1\"");
    EXPECT_EQ(r.fields.at("app_key"), "9673765574917267");
    EXPECT_EQ(r.fields.at("kdid"), identity->kdidValue);
    EXPECT_EQ(r.fields.at("user_agent").rfind("Msp/15.5.7 (", 0), 0u);
    // No tid has been stored yet, so the field is left out altogether and not sent empty.
    // TheTidOfAReplyIsSentNextTime covers the other case.
    EXPECT_EQ(r.fields.count("tid"), 0u);
    EXPECT_EQ(NSUserDefaults::standardUserDefaults()->stringForKey("mpkdid").str(), identity->kdidValue);
    // The loading view may be dismissed after the result block has run, so the dismissal is waited
    // for and not checked at once.
    EXPECT_TRUE(runUntil([&] { return window->dismissals == 1; }));
    EXPECT_EQ(window->shows, 1);
    EXPECT_FALSE(AMPayLoadView::currentLoadingView());
}

TEST_F(Gateway, TheStoredKdidIsAskedForOnceAndAFailureTextIsNeverKept) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    // The identity source failed: its text goes out but is not kept.
    identity->kdidValue = std::string(24, 'f');
    // Only this flag tells a failure text from a real identifier. The string itself gives kdid()
    // nothing to go by, so dropping the flag would let the text be stored for good.
    identity->kdidIsFailureText = true;
    EXPECT_EQ(AMPayProcessor::kdid(), identity->kdidValue);
    EXPECT_TRUE(defaults->objectForKey("mpkdid").isNil());
    // The next call asks again, keeps a real identifier and then answers from the default.
    identity->kdidValue = "kdidBBBBBBBBBBBBBBBBBBBB";
    identity->kdidIsFailureText = false;
    EXPECT_EQ(AMPayProcessor::kdid(), "kdidBBBBBBBBBBBBBBBBBBBB");
    EXPECT_EQ(defaults->stringForKey("mpkdid").str(), "kdidBBBBBBBBBBBBBBBBBBBB");
    // The source now offers a third value, yet the answer stays the second one. That shows the
    // stored default is consulted first and the source is no longer asked.
    identity->kdidValue = "kdidCCCCCCCCCCCCCCCCCCCC";
    EXPECT_EQ(AMPayProcessor::kdid(), "kdidBBBBBBBBBBBBBBBBBBBB");
}

// An Info.plist may hold its version as an integer: it goes as its decimal text.
class GatewayWithNumericVersion : public Gateway {
protected:
    // Changes a mutable copy of the base dictionary, so the other entries, such as the bundle
    // identifier, stay as the base fixture gives them.
    Value infoDictionary() const override {
        Value info = Gateway::infoDictionary().mutableCopy();
        info.set(Value("CFBundleVersion"), Value::integer(42));
        return info;
    }
};

TEST_F(GatewayWithNumericVersion, TheBundleVersionGoesAsItsDecimalText) {
    gateway.setReply("cashier.main", GatewayReply::command("js://wappay('https://cashier.test/pay')"));
    pay();
    auto requests = gateway.requestsFor("cashier.main");
    ASSERT_EQ(requests.size(), 1u);
    // The field is built as "(identifier;version)", so the integer 42 has to become the text "42"
    // in the second place.
    EXPECT_EQ(requests[0].fields.at("pa"), "(com.test.app;42)");
}

// Keys and ids from a failed generator would be all zeros, the same on every
// such device: nothing is sent or kept, and the block gets an error.
TEST_F(Gateway, AFailingRandomGeneratorIsAnErrorNotAZeroKey) {
    // The switch is static and so reaches beyond this fixture. It stays on for the payment, the
    // three id calls and the log upload, which all need random bytes.
    Crypto::setGeneratorFailsForTesting(true);
    Value result = pay();
    EXPECT_EQ(UIDevice_APEX::udid(), "");
    EXPECT_EQ(UIDevice_APEX::imei(), "");
    EXPECT_EQ(UIDevice_APEX::virtualImei(), "");
    Results log;
    // Four bytes are far below the framing limit, so the false returned here comes from the
    // missing session key and not from the length.
    EXPECT_FALSE(processor->processLogCallback(D({{"param_data", Value::data(Bytes(4, 1))}}), log.block()));
    // Switched back before the first ASSERT, which leaves the test on failure. Done later, a
    // failed assertion would leave the generator broken for the tests that follow.
    Crypto::setGeneratorFailsForTesting(false);
    Value error = result["error"];
    ASSERT_TRUE(error.isError()) << result.description();
    EXPECT_EQ(error.code(), AMPayProcessor::randomFailureError().code());
    EXPECT_EQ(error.domain(), AMPayProcessor::randomFailureError().domain());
    EXPECT_TRUE(gateway.requests().empty());
    // Nothing was kept: the next draw makes real ids.
    std::string udid = UIDevice_APEX::udid();
    EXPECT_EQ(udid.size(), 30u);
    EXPECT_NE(udid, std::string(30, '0'));
    EXPECT_EQ(UIDevice_APEX::udid(), udid);
}

// A nil order must not drop the field: at() would throw if "external_info" were absent, so this
// separates an empty value from a missing one.
TEST_F(Gateway, AMissingOrderIsSentAsAnEmptyExternalInfo) {
    pay(Value());
    ASSERT_EQ(gateway.requestsFor("cashier.main").size(), 1u);
    EXPECT_EQ(gateway.requestsFor("cashier.main")[0].fields.at("external_info"), "");
}

// Runs the same command through four reply forms. The copies differ from the framed reply only in
// their form, so a failing case points at the code that takes that form apart.
TEST_F(Gateway, ReplyFormsAllCarryTheCommand) {
    const std::string wappay = "js://wappay('https://cashier.test/a','p=1')";
    GatewayReply framed = GatewayReply::command(wappay);
    GatewayReply uncompressed = framed;
    uncompressed.form = GatewayReply::Form::FramedUncompressed;
    GatewayReply protoOnly;
    protoOnly.form = GatewayReply::Form::ProtoOnly;
    // This form has no param part, so the command has to sit in the proto JSON itself, at the same
    // "form"."onload"."name" path that the processor reads otherwise.
    protoOnly.protoJSON = "{\"data\":{\"params\":{}},\"form\":{\"onload\":{\"name\":\"" + wappay + "\"}}}";
    GatewayReply plain = framed;
    plain.form = GatewayReply::Form::PlainJSON;
    struct Case {
        const char* what;
        GatewayReply reply;
    } cases[] = {{"framed", framed}, {"uncompressed", uncompressed}, {"proto only", protoOnly}, {"plain", plain}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gateway.enqueueReply("cashier.main", c.reply);
        Value result = pay();
        EXPECT_EQ(result["command"].str(), "wappay");
        EXPECT_EQ(result["params"].str(), "p=1");
    }
}

// Separates two groups of faults. A bad status or content type is refused by the network layer and
// keeps that layer's own error, while a body that arrives but cannot be taken apart ends in code
// 1000.
TEST_F(Gateway, FaultsEndInTheRightFailure) {
    struct Case {
        const char* what;
        Fault fault;
        int64_t code;  // 1000: the busy failure
    } cases[] = {
        {"503 page", Fault::Status503, -1011},    {"image/png", Fault::ImagePNG, -1016},
        {"garbage", Fault::Garbage, 1000},        {"00000", Fault::Zeros, 1000},
        {"misaligned", Fault::Misaligned, 1000},  {"bad padding", Fault::BadPadding, 1000},
        {"broken gzip", Fault::BrokenGzip, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gateway.enqueueReply("cashier.main", GatewayReply::failing(c.fault));
        Value result = pay();
        Value error = result["error"];
        ASSERT_TRUE(error.isError());
        EXPECT_EQ(error.code(), c.code);
        if (c.code != 1000) {
            EXPECT_EQ(error.domain(), "APNetKitErrorDomain");
        }
    }
    // Each failed payment must also take its loading view down again, and the last dismissal may
    // still be queued when the loop ends.
    EXPECT_TRUE(runUntil([&] { return window->shows == window->dismissals; }));
    // Without this check the comparison above would also hold at 0 == 0, when no loading view was
    // ever shown.
    EXPECT_GT(window->shows, 0);
}

TEST_F(Gateway, AReplyWithoutACommandIsTheBusyFailure) {
    // Split at the quotes, the fourth piece "T9" is the tid and the sixth, "abcdefghijk", the
    // client key. An update is no paying command, so nothing is left to hand to the caller.
    gateway.setReply("cashier.main", GatewayReply::command("js://update'x'tid'T9'ck'abcdefghijk'"));
    EXPECT_TRUE(isBusy(pay()));
    // The update command was still carried out.
    EXPECT_EQ(UIDevice_APEX::tid().str(), "T9");
}

// The first reply names a new key, the processor stores it and sends the same order again. The
// caller sees only the second reply.
TEST_F(Gateway, OneKeyRotationIsFollowedAndTheNewKeyKept) {
    gateway.setReply("cashier.main", GatewayReply::command("js://wappay('https://cashier.test/b')"));
    gateway.setKeyRotation(FakeGateway::Rotation::Once);
    Results r;
    processor->processOrderCallback(Value("o=1"), r.block());
    ASSERT_TRUE(runUntil([&] { return r.count() > 0; }, 15));
    // Lets time pass and pumps once more, so that a second call of the block, for instance from
    // the first request, would be counted below.
    advance(1);
    runUntil([] { return false; }, 0.2);
    EXPECT_EQ(r.count(), 1u);
    EXPECT_EQ(r.last()["url"].str(), "https://cashier.test/b");
    auto requests = gateway.requestsFor("cashier.main");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].sessionKey, requests[1].sessionKey);
    // publicKeyBase64() is the key in use before the rotation, as the next test confirms by
    // comparing for equality. A difference here means the new key was stored.
    EXPECT_NE(AMPaySecurity::sharedSecurity()->publicKey(), gateway.publicKeyBase64());
}

// A key text the encryption would refuse is refused at rotation: the old key stays in use.
TEST_F(Gateway, AnOverlongRotatedKeyIsRefusedAndTheOldOneKept) {
    gateway.setReply("cashier.main", GatewayReply::command("js://wappay('https://cashier.test/b')"));
    gateway.setKeyRotation(FakeGateway::Rotation::OnceOverlong);
    EXPECT_TRUE(isBusy(pay()));
    EXPECT_EQ(AMPaySecurity::sharedSecurity()->publicKey(), gateway.publicKeyBase64());
    Value next = pay();
    EXPECT_EQ(next["url"].str(), "https://cashier.test/b");
    // One request for each pay(): the refused key caused no retry. A retry in the first call would
    // make this three.
    EXPECT_EQ(gateway.requestsFor("cashier.main").size(), 2u);
}

// The original request and its single retry make two. A third would mean that a gateway which
// keeps naming keys could hold the processor in a loop.
TEST_F(Gateway, ASecondRotationInARowIsTheBusyFailure) {
    gateway.setKeyRotation(FakeGateway::Rotation::Always);
    EXPECT_TRUE(isBusy(pay()));
    EXPECT_EQ(gateway.requestsFor("cashier.main").size(), 2u);
}

TEST_F(Gateway, AReplyPastThirtySecondsTimesOut) {
    gateway.setReply("cashier.main", GatewayReply::failing(Fault::Slow));
    Results r;
    processor->processOrderCallback(Value("o=1"), r.block());
    // The request must have reached the gateway before the clock is moved, so that the 29 seconds
    // count against a request already under way.
    ASSERT_TRUE(runUntil([&] { return !gateway.requests().empty(); }, 10));
    advance(29);
    runUntil([] { return false; }, 0.1);
    EXPECT_EQ(r.count(), 0u);
    // 29 + 2 = 31 seconds, just past the limit of 30. The check before this step shows that the
    // time-out does not come early.
    advance(2);
    ASSERT_TRUE(runUntil([&] { return r.count() > 0; }, 10));
    EXPECT_EQ(r.last()["error"].code(), NSURLErrorTimedOut);
}

// A reply that never ends is dropped as it comes once past the cap: the
// payment fails with the transport's error instead of growing without bound.
TEST_F(Gateway, AnEndlessReplyFailsPastTheCap) {
    // The reply has no Content-Length, so its size cannot be judged from the headers. The cap has
    // to be applied to the bytes as they arrive, in chunks of 64 KiB.
    sandbox::RawServer endless(sandbox::RawOptions::endless(
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n", std::string(64 * 1024, '0')));
    ASSERT_TRUE(endless.start());
    AMPaySettings::override(D({{"GatewayURL", Value(endless.baseURL() + "/mgw.htm")}}));
    Value result = pay();
    EXPECT_EQ(result["error"].code(), NSURLErrorDataLengthExceedsMaximum) << result.description();
}

TEST_F(Gateway, AClosedPortAndAGarbageServerFail) {
    AMPaySettings::override(
        D({{"GatewayURL", Value("https://127.0.0.1:" + std::to_string(sandbox::closedPort()) + "/mgw.htm")}}));
    Value refused = pay();
    EXPECT_EQ(refused["error"].domain(), NSURLErrorDomain);

    // The status is good and the length of 7 matches the body, so the transport is content.
    // Without a "Msp-Gzip" header the body is read as plain JSON, which "notjson" is not.
    sandbox::RawServer raw(sandbox::RawOptions::reply("HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nnotjson"));
    ASSERT_TRUE(raw.start());
    AMPaySettings::override(D({{"GatewayURL", Value(raw.baseURL() + "/mgw.htm")}}));
    EXPECT_TRUE(isBusy(pay()));
}

TEST_F(Gateway, TheTidOfAReplyIsSentNextTime) {
    GatewayReply tid;
    tid.form = GatewayReply::Form::PlainJSON;
    // The tid and client key stand at the top level of the reply, beside the form, and are stored
    // from there and not from a command text.
    tid.paramJSON = "{\"tid\":\"TID-1\",\"client_key\":\"0123456789\",\"form\":{\"onload\":{\"name\":\"js://exit\"}}}";
    gateway.enqueueReply("cashier.gentid", tid);
    Results r;
    processor->processGenTid(r.block());
    ASSERT_TRUE(runUntil([&] { return r.count() > 0; }, 15));
    EXPECT_EQ(UIDevice_APEX::tid().str(), "TID-1");
    pay();
    auto requests = gateway.requestsFor("cashier.main");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].fields.at("tid"), "TID-1");
}

TEST_F(Gateway, APartTooLongForItsLengthFieldIsNotSent) {
    // Random characters compress far less than repeated ones, so 300000 of them still exceed the
    // 100000 bytes a length field can express after gzip. A repeated character would shrink below
    // the limit and be sent.
    Value order(NSString_APEX::randomNumWithCount(300000));
    EXPECT_TRUE(isBusy(pay(order)));
    EXPECT_TRUE(gateway.requests().empty());
}

TEST_F(Gateway, TheConfigurationCallGivesTheSdkConfig) {
    GatewayReply config;
    config.paramJSON = "{\"st_sdk_config\":{\"configQueryInterval\":30}}";
    gateway.setReply("sdkConfig.obtain", config);
    Results r;
    processor->processGetConfigInfo(r.block());
    ASSERT_TRUE(runUntil([&] { return r.count() > 0; }, 15));
    // The block receives the inner "st_sdk_config" dictionary itself, so the interval is read
    // directly from the result.
    EXPECT_EQ(r.last()["configQueryInterval"].integerValue(), 30);
    runUntil([] { return false; }, 0.1);  // whatever was queued on main has run
    EXPECT_EQ(window->shows, 0);
    auto requests = gateway.requestsFor("sdkConfig.obtain");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].problems.empty());
}

TEST_F(Gateway, ALogUploadCarriesItsLineAndReadsTheResult) {
    Results r;
    std::string line = "[(-,2024),(-)]";
    std::string proto = "{\"data\":{\"api_name\":\"/sdk/log\"}}";
    // The return value is asserted because false means the block is never called, and the wait
    // below would only run out.
    ASSERT_TRUE(processor->processLogCallback(D({{"proto_data", Value::data(proto.data(), proto.size())},
                                                 {"param_data", Value::data(line.data(), line.size())}}),
                                              r.block()));
    ASSERT_TRUE(runUntil([&] { return r.count() > 0; }, 15));
    EXPECT_TRUE(r.last()["result"].boolValue());
    auto logs = gateway.requestsFor("log");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_TRUE(logs[0].problems.empty()) << ::testing::PrintToString(logs[0].problems);
    EXPECT_EQ(logs[0].fields.at("line"), line);
    // Unlike a payment, which carries "APP" here, a log upload is sent without an application id.
    EXPECT_EQ(logs[0].header("AppId"), "");
}

TEST(GatewayCommands, CommandTextsGiveTheirDictionaries) {
    const std::string options = Base64::encode(std::string_view("{\"method\":\"POST\",\"hosts\":[\"a.test\"]}"));
    // Valid JSON but an array. The matching case below expects the options to be dropped while the
    // address and title are kept.
    const std::string notADict = Base64::encode(std::string_view("[1,2]"));
    struct Case {
        std::string text;
        std::string expected;  // the dictionary's description, "" for none
    } cases[] = {
        {"js://wappay('u')", D({{"command", "wappay"}, {"url", "u"}}).description()},
        {"js://wappay('u','p')", D({{"command", "wappay"}, {"url", "u"}, {"params", "p"}}).description()},
        {"js://wappay('u','p','q')", ""},
        {"js://update'a'b'T'c'K'", D({{"command", "update_tid"}, {"tid", "T"}, {"client_key", "K"}}).description()},
        {"js://update'a'b'T'", ""},
        {"js://exit", D({{"command", "exit"}}).description()},
        {"js://download(https://store.test/x)",
         D({{"command", "download"}, {"url", "https://store.test/x"}}).description()},
        {"loc:openweb('u')", D({{"command", "h5pay"}, {"url", "u"}}).description()},
        {"loc:openweb('u','T')",
         D({{"command", "h5pay"}, {"url", "u"}, {"params", D({{"title", "T"}})}}).description()},
        {"loc:openweb('u','T','" + options + "')",
         D({{"command", "h5pay"},
            {"url", "u"},
            {"params", D({{"title", "T"}, {"ap_h5_options", D({{"method", "POST"}, {"hosts", A({"a.test"})}})}})}})
             .description()},
        {"loc:openweb('u','T','" + notADict + "')",
         D({{"command", "h5pay"}, {"url", "u"}, {"params", D({{"title", "T"}})}}).description()},
        {"loc:openweb", ""},
        {"js://unknown('x')", ""},
    };
    // A nil result is written as "", so commands that must be refused, such as a wappay with three
    // arguments, fit the same table.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Value got = AMPayProcessor::processJSCommand(c.text);
        EXPECT_EQ(got ? got.description() : "", c.expected);
    }
    // Without an address in parentheses the download command falls back on the default page.
    Value download = AMPayProcessor::processJSCommand("js://download");
    EXPECT_EQ(download["url"].str(), AMPayProcessor::defaultDownloadURL());
}

TEST(GatewayCommands, TheLastPayingCommandWinsAndConfirmActionsAreParsed) {
    // The texts are separated by semicolons. "a" is replaced by "b", and the exit that follows
    // does not displace it, since exit alone yields nothing, as the last check shows.
    Value last = AMPayProcessor::analyseJSCommand(Value("js://wappay('a');loc:openweb('b');js://exit"));
    EXPECT_EQ(last["url"].str(), "b");
    Value confirm = AMPayProcessor::analyseJSCommand(
        Value("js://confirm('T','M','OK','NO','js://download(https://s.test/w)','js://exit')"));
    EXPECT_EQ(confirm["command"].str(), "confirm");
    EXPECT_EQ(confirm["confirm_param"]["ok_action"]["url"].str(), "https://s.test/w");
    EXPECT_EQ(confirm["confirm_param"]["cancel_action"]["command"].str(), "exit");
    EXPECT_FALSE(AMPayProcessor::analyseJSCommand(Value("js://exit")));
}

// The header name matches in any case. A missing header gives 0, distinct from 1 for a stated
// false, because only a present header marks the body as framed. The value " +01" counts as true
// despite its space, sign and leading zero.
TEST(GatewayCommands, ZipTypesComeFromTheHeader) {
    EXPECT_EQ(AMPayProcessor::getZipTypeFromHeader(D({{"Content-Type", "x"}})), 0);
    EXPECT_EQ(AMPayProcessor::getZipTypeFromHeader(D({{"MSP-GZIP", "true"}})), 2);
    EXPECT_EQ(AMPayProcessor::getZipTypeFromHeader(D({{"msp-gzip", "false"}})), 1);
    EXPECT_EQ(AMPayProcessor::getZipTypeFromHeader(D({{"Msp-Gzip", " +01"}})), 2);
}

}  // namespace
