/*
 * Checks how JSON replies become model objects, mostly through a table that pairs a class name and
 * a reply with the expected fields. The table cases create each model by name through the runtime
 * and read it back by key, so class registration and property names are covered along with the key
 * maps. Later tests call the typed factories directly for nested lists, the choice of class and
 * the printed form. The last one covers the coupon and sub-account rows, whose rule for absent
 * values differs from the "(null)" of text form fields.
 */
#include "channel/core/ZQBaseResponse.h"

#include <gtest/gtest.h>

#include "channel/core/NSObject+ZQKeyValue.h"
#include "channel/core/ZQCouponsModel.h"
#include "channel/core/ZQSubViewModel.h"
#include "platform/foundation/NSJSONSerialization.h"

namespace ZQBaseResponse_test {

namespace {

// Parsing real JSON, not building values by hand, keeps the difference between 1 and "1" that many
// cases depend on.
Value json(const char* text) { return NSJSONSerialization::JSONObjectWithBytes(text); }

// A model made by name through "responseWithDic:", as the screens' code would.
std::shared_ptr<NSObject> response(const char* className, const Value& reply) {
    Class cls = NSClassFromString(className);
    // EXPECT does not stop the function, so the return below is needed to avoid a call through a
    // null class; the caller's ASSERT_NE then ends the test.
    EXPECT_NE(cls, nullptr) << className;
    if (!cls) return nullptr;
    return cls->performClassSelector("responseWithDic:", {reply}).obj();
}

// name is looked up by key at run time, so a misspelt name is not caught by the compiler.
struct Field {
    const char* name;
    Value expected;  // nil: left unset
};

// Only the listed fields are checked; to pin that a key is ignored, a case must list the field
// with an empty Value.
struct ModelCase {
    const char* className;
    const char* reply;
    std::vector<Field> fields;
};

// Uses EXPECT throughout, so one wrong field does not hide the others; the label carries the class
// and reply, since all cases share these lines.
void expectFields(NSObject& model, const std::vector<Field>& fields, const std::string& label) {
    for (const Field& f : fields) {
        Value got = model.valueForKey(f.name);
        if (!f.expected) {
            EXPECT_FALSE(got) << label << " ." << f.name << " = " << got.description();
        } else {
            EXPECT_TRUE(got.isEqual(f.expected))
                << label << " ." << f.name << " = " << got.description() << ", want " << f.expected.description();
            // Pins text against other kinds separately from equality: code from {"z":1} must not
            // be text, while GetNotice's status from a number 1 must be the text "1".
            EXPECT_EQ(got.kind() == Value::Kind::String, f.expected.isString()) << label << " ." << f.name;
        }
    }
}

TEST(ResponseModels, EachClassReadsItsOwnKeyMap) {
    // Several replies carry keys the class must ignore, such as the outer "z":9 of HelpQQAndTel or
    // "d" and "e" of RegisterResult, which would fill other fields under LoginResult's map. PayWay
    // and OrderRecords have their own test, because their fields hold nested models.
    const ModelCase cases[] = {
        {"LoginResult",
         R"({"z":1,"b":"u","c":"p","d":"s","e":"17","x":"m","sid":"S","rz":"0","ic":"1","isck":"2",
             "frz":"1","nrz":"3","lmit":"60"})",
         {{"code", Value(1)},
          {"userName", Value("u")},
          {"urserPwd", Value("p")},
          {"sign", Value("s")},
          {"sinceTime", Value("17")},
          {"mesage", Value("m")},
          {"sid", Value("S")},
          {"rz", Value("0")},
          {"isCancel", Value("1")},
          {"isck", Value("2")},
          {"isMustRZ", Value(true)},
          {"rzStatus", Value("3")},
          {"lmitTime", Value("60")}}},
        {"LoginResult", R"({"z":"0"})", {{"code", Value("0")}, {"isMustRZ", Value(false)}, {"userName", Value()}}},
        {"LoginResult", R"({"frz":0})", {{"isMustRZ", Value(false)}}},
        {"RegisterResult",
         R"({"z":1,"b":"u","c":"p","d":"taken","e":"x"})",
         {{"code", Value(1)},
          {"userName", Value("u")},
          {"userPwd", Value("p")},
          {"mesage", Value("taken")},
          {"sign", Value()},
          {"sinceTime", Value()}}},
        {"rzResult",
         R"({"z":1,"b":"ok","frz":true,"nrz":"1","lmit":"5"})",
         {{"code", Value(1)},
          {"mesage", Value("ok")},
          {"isMustRZ", Value(true)},
          {"rzStatus", Value("1")},
          {"lmitTime", Value("5")}}},
        {"GetMyPtbResult",
         R"({"z":1,"b":"9.5","c":"m"})",
         {{"code", Value(1)}, {"ptb", Value("9.5")}, {"mesage", Value("m")}}},
        {"GetNotice",
         R"({"code":1,"msg":"m","data":{"content":"c","status":1,"id":"n"}})",
         {{"code", Value(1)},
          {"content", Value("c")},
          {"status", Value("1")},
          {"mesage", Value("m")},
          {"noticeId", Value("n")}}},
        {"GetNotice", R"({"code":1,"data":{"content":"c"}})", {{"status", Value("(null)")}, {"noticeId", Value()}}},
        {"GetNotice", R"({"code":1,"data":"not a dictionary"})", {{"content", Value()}, {"status", Value("(null)")}}},
        {"GetNotice", R"({"data":null})", {{"status", Value("(null)")}}},
        {"LoginOut", R"({"z":1,"b":"bye"})", {{"code", Value(1)}, {"mesage", Value("bye")}}},
        {"PtbPay",
         R"({"z":1,"c":"m","b":"ord1"})",
         {{"code", Value(1)}, {"mesage", Value("m")}, {"orderID", Value("ord1")}}},
        {"HelpQQAndTel",
         R"({"z":9,"data":{"b":"qq","z":"tel","d":"m","c":"0.1","e":"1"}})",
         {{"QQ", Value("qq")},
          {"TEL", Value("tel")},
          {"mesage", Value("m")},
          {"ttbRate", Value("0.1")},
          {"libaoShow", Value("1")},
          {"code", Value()}}},
        {"QuickPay",
         R"({"z":1,"b":"http://u","c":"m","d":"o"})",
         {{"code", Value(1)}, {"url", Value("http://u")}, {"mesage", Value("m")}, {"orderID", Value("o")}}},
        {"GameDetail",
         R"({"data":{"z":"i","b":"d","e":"dl","f":"g"}})",
         {{"iconURL", Value("i")}, {"desc", Value("d")}, {"downLoadURL", Value("dl")}, {"gameName", Value("g")}}},
        {"NotifyServer",
         R"({"b":"m","z":1,"c":"u"})",
         {{"messge", Value("m")}, {"code", Value(1)}, {"url", Value("u")}, {"mesage", Value()}}},
        {"WeiXinInfo",
         R"({"data":{"appid":"a","noncestr":"n","package":"p","partnerid":"pa","prepayid":"pr","sign":"s",
             "timestamp":1700000000}})",
         {{"appid", Value("a")},
          {"noncestr", Value("n")},
          {"package", Value("p")},
          {"partnerid", Value("pa")},
          {"prepayid", Value("pr")},
          {"sign", Value("s")},
          {"timestamp", Value("1700000000")}}},
        {"WeiXinInfo", R"({})", {{"timestamp", Value("(null)")}, {"appid", Value()}}},
        {"DiscountPayWay",
         R"({"z":1,"c":"m","b":"o"})",
         {{"code", Value(1)}, {"mesage", Value("m")}, {"orderID", Value("o")}}},
        {"GetMyDiscountResult",
         R"({"z":1,"b":"0.9","c":"m"})",
         {{"code", Value(1)}, {"discountNum", Value("0.9")}, {"mesage", Value("m")}}},
        {"AmbrepayInfo",
         R"({"z":1,"b":"m","c":"signed"})",
         {{"signStr", Value("signed")}, {"code", Value()}, {"mesage", Value()}}},
        {"ZQBaseResponse", R"({"z":1,"code":1,"msg":"m"})", {{"code", Value()}, {"mesage", Value()}}},
    };
    for (const ModelCase& c : cases) {
        Value reply = json(c.reply);
        // Guards the table itself: a mistyped literal would otherwise give an empty model, and
        // cases that expect unset fields could pass for the wrong reason.
        ASSERT_TRUE(reply.isDictionary()) << c.reply;
        auto model = response(c.className, reply);
        ASSERT_NE(model, nullptr) << c.className;
        // The lookup by name must also produce that class; an inherited factory bound to the base
        // would fail here.
        EXPECT_EQ(model->className(), c.className);
        expectFields(*model, c.fields, std::string(c.className) + " " + c.reply);
    }
}

TEST(ResponseModels, RepliesOfTheWrongShapeGiveEmptyModels) {
    // Lists every subclass in the header; a new one has to be added by hand to be covered.
    const char* classes[] = {"LoginResult",  "RegisterResult", "rzResult",       "GetMyPtbResult",
                             "GetNotice",    "LoginOut",       "PtbPay",         "PayWay",
                             "HelpQQAndTel", "QuickPay",       "OrderRecords",   "GameDetail",
                             "NotifyServer", "WeiXinInfo",     "DiscountPayWay", "GetMyDiscountResult",
                             "AmbrepayInfo"};
    for (const char* name : classes) {
        // Absent, JSON null, a text, a number, and an array around a dictionary. The last shows
        // that a reader must not look inside an array for the keys. Only code and mesage are
        // checked, because text form fields hold "(null)" even for such replies.
        for (const Value& reply : {Value(), Value::null(), Value("text"), Value(1), json(R"([{"z":1}])")}) {
            auto model = response(name, reply);
            ASSERT_NE(model, nullptr) << name << " " << reply.description();
            EXPECT_FALSE(model->valueForKey("code")) << name;
            EXPECT_FALSE(model->valueForKey("mesage")) << name;
        }
    }
}

TEST(ResponseModels, ListsOfPayWaysAndOrderRecords) {
    // The outer reply uses "code" and "msg" while its entries use "z" and "b"; the entries are one
    // full, one without a message and one that is no dictionary.
    auto ways = PayWay::responseWithDic(json(R"({"code":"1","msg":"ok","data":[{"z":5,"b":"A"},{"z":2},7]})"));
    EXPECT_EQ(ways->code().str(), "1");
    // ASSERT, since the lines below index the list and a short one would make them meaningless.
    ASSERT_EQ(ways->data().count(), 3u);
    auto first = ways->data()[0].as<PayWay>();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->code().isEqual(Value(5)));
    EXPECT_EQ(first->mesage().str(), "A");
    EXPECT_FALSE(ways->data()[1].as<PayWay>()->mesage());
    EXPECT_FALSE(ways->data()[2].as<PayWay>()->code());  // not a dictionary: an empty way
    // An empty list must stay an array with no elements, distinct from a reply that has no list.
    auto none = PayWay::responseWithDic(json(R"({"data":[]})"));
    EXPECT_TRUE(none->data().isArray());
    EXPECT_EQ(none->data().count(), 0u);

    auto records = OrderRecords::responseWithDic(
        json(R"({"data":[{"z":"o1","b":"6","paytype":"amb","create_time":"17","d":"2023-11-14"},{"z":"o2"}]})"));
    ASSERT_EQ(records->dataArray().count(), 2u);
    auto r0 = records->dataArray()[0].as<OrderRecords>();
    EXPECT_EQ(r0->orderID().str(), "o1");
    EXPECT_EQ(r0->amount().str(), "6");
    EXPECT_EQ(r0->Paytype().str(), "amb");
    EXPECT_EQ(r0->creatSinceTime().str(), "17");
    EXPECT_EQ(r0->creatTime().str(), "2023-11-14");
    // The outer object holds only the list; the first row's id must not leak into it.
    EXPECT_FALSE(records->orderID());
    // "data" a dictionary: no list at all.
    EXPECT_FALSE(OrderRecords::responseWithDic(json(R"({"data":{"z":"o1"}})"))->dataArray());
    // Whatever class receives the call, the records are OrderRecords.
    auto viaBase = OrderRecords::responseWithDic(ZQBaseResponse::staticClass(), json(R"({"data":[]})"));
    EXPECT_EQ(viaBase->className(), "OrderRecords");
}

TEST(ResponseModels, TheReceivingClassIsAllocated) {
    Value reply = json(R"({"z":1,"b":"u"})");
    // The call names the base's function, so the base's body runs and LoginResult only decides
    // what is allocated. Through the runtime the receiving class's own version is used instead, as
    // the table test shows.
    auto base = ZQBaseResponse::responseWithDic(LoginResult::staticClass(), reply);
    EXPECT_EQ(base->className(), "LoginResult");
    EXPECT_FALSE(base->code());  // the base version ignores the reply
    // The same reply through the subclass's function does get read: "b" becomes userName.
    EXPECT_EQ(LoginResult::responseWithDic(reply)->userName().str(), "u");
}

TEST(ResponseModels, TextFormIsThePlatformsPercentAt) {
    // The non-ASCII message checks that the text is printed as the character itself and not as an
    // escape.
    auto r = LoginResult::responseWithDic(json(R"({"z":1,"x":"好"})"));
    EXPECT_EQ(r->description(), "<LoginResult: code=1 mesage=好>");
    auto empty = ZQBaseResponse::responseWithDic(Value());
    EXPECT_EQ(empty->description(), "<ZQBaseResponse: code=(null) mesage=(null)>");
}

TEST(RowModels, CouponsAndSubAccounts) {
    // A null cid or payMoney means the member must be absent. gid is a Value so that it can be
    // compared by isEqual, which also pins that the number 3 arrives as the text "3".
    struct CouponCase {
        const char* row;
        const char* cid;
        const char* payMoney;
        Value gid;
    } coupons[] = {
        {R"({"cid":12,"pay_money":6.5,"coupon_money":"1","gid":"g","gamename":"n","coupon_name":"c",
             "av_time":"t","av":"1"})",
         "12", "6.5", Value("g")},
        {R"({})", nullptr, nullptr, Value()},
        {R"({"cid":"x7","gid":3,"pay_money":null})", "x7", nullptr, Value("3")},
    };
    // What the row leaves out (or sends as null) stays absent, never "(null)".
    auto same = [](const Value& got, const char* want) { return want ? got.isString() && got.str() == want : !got; };
    // The rows cover numbers turned to text (12 to "12", 6.5 to "6.5"), a row with nothing in it,
    // and an explicit null, which must behave like a missing key.
    for (const auto& c : coupons) {
        auto m = ZQCouponsModel::initWithDictionary(json(c.row));
        EXPECT_TRUE(same(m->cid(), c.cid)) << c.row << " cid " << m->cid().description();
        EXPECT_TRUE(same(m->pay_money(), c.payMoney)) << c.row << " pay_money " << m->pay_money().description();
        // The second half accepts the case where both sides are absent, so the check does not
        // depend on how isEqual treats two empty values.
        EXPECT_TRUE(m->gid().isEqual(c.gid) || (!c.gid && !m->gid())) << c.row;
        // Only the empty row has no cid, so this runs for that row alone and checks two more
        // members for a stray "(null)".
        if (!c.cid) {
            EXPECT_FALSE(m->coupon_name() || m->av_time()) << c.row;
        }
    }

    // The third row sends "xiaohao_id", the property's own name, to show that the mapping from
    // "id" replaces that name and does not merely add to it.
    Value rows = json(R"([{"id":5,"nickname":"a"},{"id":6,"nickname":"b","username":"u6","sign":"s",
                           "login_time":1700000000,"lasttime":"1"},{"xiaohao_id":9}])");
    Value models = NSObject_ZQKeyValue::kv_objectArrayWithKeyValuesArray(ZQSubViewModel::staticClass(), rows);
    ASSERT_EQ(models.count(), 3u);
    auto a = models[0].as<ZQSubViewModel>();
    // The id stays the number 5, unlike login_time below, whose number is converted to text.
    EXPECT_TRUE(a->xiaohao_id().isEqual(Value(5)));
    EXPECT_EQ(a->nickname().str(), "a");
    auto b = models[1].as<ZQSubViewModel>();
    EXPECT_EQ(b->login_time().str(), "1700000000");  // a number into a text
    EXPECT_EQ(b->username().str(), "u6");
    EXPECT_FALSE(models[2].as<ZQSubViewModel>()->xiaohao_id()) << "the id comes only from \"id\"";
}

}  // namespace

}  // namespace ZQBaseResponse_test
