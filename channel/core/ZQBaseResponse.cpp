/*
 * Turns server reply dictionaries into typed result objects, one class for each kind of reply.
 * Each responseWithDic() makes an instance of the class that received the call, falls back to its
 * own class if that yields nothing, and copies over the entries it finds; OrderRecords alone
 * ignores the receiver. Entries that are missing mostly leave the property at its initial value.
 * The short keys have no fixed meaning across replies, so each mapping holds for its own class
 * only. The registrations at the end make every parser reachable by the name "responseWithDic:".
 */
#include "channel/core/ZQBaseResponse.h"

#include "platform/foundation/Format.h"

namespace {

// "data.content" reads "content" inside the dictionary under "data".
Value at(const Value& dic, const char* path) {
    std::string_view p(path);
    // Only the first dot splits: "a.b.c" would look for the key "b.c" inside "a", so paths go two
    // levels deep at most.
    size_t dot = p.find('.');
    if (dot == std::string_view::npos) return dic[Value(std::string(p))];
    // The second lookup runs even if the first found nothing, so it relies on indexing a nil Value
    // giving nil.
    return dic[Value(std::string(p.substr(0, dot)))][Value(std::string(p.substr(dot + 1)))];
}

// Formats whatever it is given, so a number such as 1 becomes "1". The result is a text even when
// the entry is absent, which is why callers assign it without testing it first.
Value textForm(const Value& v) { return Value(NSStringWithFormat("%@", v)); }

}  // namespace

// The base reads nothing from the dictionary; it only supplies an empty object of the receiving
// class.
std::shared_ptr<ZQBaseResponse> ZQBaseResponse::responseWithDic(rt::ReceivingClass cls, const Value&) {
    auto r = rt::makeInstance<ZQBaseResponse>(cls);
    // makeInstance() can come back empty, and callers should still get an object. The parsers
    // below repeat this fallback with their own class.
    return r ? r : make<ZQBaseResponse>();
}

// className() gives the actual class, so subclasses print under their own names. Only code and
// mesage are shown, which keeps other properties, such as a password, out of this text.
std::string ZQBaseResponse::description() const {
    return NSStringWithFormat("<%@: code=%@ mesage=%@>", className(), code(), mesage());
}

// The login reply. Its message comes under "x", while "b", "c" and "d" carry the user name,
// password and sign.
std::shared_ptr<LoginResult> LoginResult::responseWithDic(rt::ReceivingClass cls, const Value& dic) {
    auto r = rt::makeInstance<LoginResult>(cls);
    if (!r) r = make<LoginResult>();
    // The guard matters: without it a missing key would overwrite the property with nil. The same
    // form is used throughout the parsers.
    if (Value v = at(dic, "z")) r->setCode(v);
    if (Value v = at(dic, "b")) r->setUserName(v);
    if (Value v = at(dic, "c")) r->setUrserPwd(v);
    if (Value v = at(dic, "d")) r->setSign(v);
    if (Value v = at(dic, "e")) r->setSinceTime(v);
    if (Value v = at(dic, "x")) r->setMesage(v);
    if (Value v = at(dic, "sid")) r->setSid(v);
    if (Value v = at(dic, "rz")) r->setRz(v);
    if (Value v = at(dic, "ic")) r->setIsCancel(v);
    if (Value v = at(dic, "isck")) r->setIsck(v);
    // No guard here, because boolValue() gives an answer in any case and a bool has no absent
    // state to preserve.
    r->setIsMustRZ(at(dic, "frz").boolValue());
    if (Value v = at(dic, "nrz")) r->setRzStatus(v);
    if (Value v = at(dic, "lmit")) r->setLmitTime(v);
    return r;
}

// User name and password sit under the same keys as in LoginResult, but "d" is the message here,
// where the login reply has its sign.
std::shared_ptr<RegisterResult> RegisterResult::responseWithDic(rt::ReceivingClass cls, const Value& dic) {
    auto r = rt::makeInstance<RegisterResult>(cls);
    if (!r) r = make<RegisterResult>();
    if (Value v = at(dic, "z")) r->setCode(v);
    if (Value v = at(dic, "b")) r->setUserName(v);
    if (Value v = at(dic, "c")) r->setUserPwd(v);
    if (Value v = at(dic, "d")) r->setMesage(v);
    return r;
}

// Here "b" is the message, not a user name. The "frz", "nrz" and "lmit" entries are read just as
// in LoginResult.
std::shared_ptr<rzResult> rzResult::responseWithDic(rt::ReceivingClass cls, const Value& dic) {
    auto r = rt::makeInstance<rzResult>(cls);
    if (!r) r = make<rzResult>();
    if (Value v = at(dic, "z")) r->setCode(v);
    if (Value v = at(dic, "b")) r->setMesage(v);
    r->setIsMustRZ(at(dic, "frz").boolValue());
    if (Value v = at(dic, "nrz")) r->setRzStatus(v);
    if (Value v = at(dic, "lmit")) r->setLmitTime(v);
    return r;
}

// The balance value is under "b" and the message under "c", the same layout as
// GetMyDiscountResult.
std::shared_ptr<GetMyPtbResult> GetMyPtbResult::responseWithDic(rt::ReceivingClass cls, const Value& dic) {
    auto r = rt::makeInstance<GetMyPtbResult>(cls);
    if (!r) r = make<GetMyPtbResult>();
    if (Value v = at(dic, "z")) r->setCode(v);
    if (Value v = at(dic, "b")) r->setPtb(v);
    if (Value v = at(dic, "c")) r->setMesage(v);
    return r;
}

// This reply uses full key names: code and message at the top level, the notice itself inside
// "data".
std::shared_ptr<GetNotice> GetNotice::responseWithDic(rt::ReceivingClass cls, const Value& dic) {
    auto r = rt::makeInstance<GetNotice>(cls);
    if (!r) r = make<GetNotice>();
    if (Value v = at(dic, "code")) r->setCode(v);
    if (Value v = at(dic, "data.content")) r->setContent(v);
    // Set without a guard, so status is always a text. A status sent as the number 1 can be
    // compared with "1" just like one sent as a text.
    r->setStatus(textForm(at(dic, "data.status")));
    if (Value v = at(dic, "msg")) r->setMesage(v);
    if (Value v = at(dic, "data.id")) r->setNoticeId(v);
    return r;
}

// Only a code and a message; the message is under "b", as in rzResult.
std::shared_ptr<LoginOut> LoginOut::responseWithDic(rt::ReceivingClass cls, const Value& dic) {
    auto r = rt::makeInstance<LoginOut>(cls);
    if (!r) r = make<LoginOut>();
    if (Value v = at(dic, "z")) r->setCode(v);
    if (Value v = at(dic, "b")) r->setMesage(v);
    return r;
}

// The order id is under "b" and the message under "c"; DiscountPayWay reads the same three keys.
std::shared_ptr<PtbPay> PtbPay::responseWithDic(rt::ReceivingClass cls, const Value& dic) {
    auto r = rt::makeInstance<PtbPay>(cls);
    if (!r) r = make<PtbPay>();
    if (Value v = at(dic, "z")) r->setCode(v);
    if (Value v = at(dic, "c")) r->setMesage(v);
    if (Value v = at(dic, "b")) r->setOrderID(v);
    return r;
}

// Everything is read from inside "data", the message included. No code is taken from the reply, so
// callers cannot judge success by code().
std::shared_ptr<HelpQQAndTel> HelpQQAndTel::responseWithDic(rt::ReceivingClass cls, const Value& dic) {
    auto r = rt::makeInstance<HelpQQAndTel>(cls);
    if (!r) r = make<HelpQQAndTel>();
    if (Value v = at(dic, "data.b")) r->setQQ(v);
    if (Value v = at(dic, "data.z")) r->setTEL(v);
    if (Value v = at(dic, "data.d")) r->setMesage(v);
    if (Value v = at(dic, "data.c")) r->setTtbRate(v);
    if (Value v = at(dic, "data.e")) r->setLibaoShow(v);
    return r;
}

// Here "b" is the URL to open and the order id moves to "d", unlike PtbPay, where "b" is the order
// id.
std::shared_ptr<QuickPay> QuickPay::responseWithDic(rt::ReceivingClass cls, const Value& dic) {
    auto r = rt::makeInstance<QuickPay>(cls);
    if (!r) r = make<QuickPay>();
    if (Value v = at(dic, "z")) r->setCode(v);
    if (Value v = at(dic, "b")) r->setUrl(v);
    if (Value v = at(dic, "c")) r->setMesage(v);
    if (Value v = at(dic, "d")) r->setOrderID(v);
    return r;
}

// Takes only the game's details from "data"; neither code nor message is set, so a failed reply
// gives an object with none of these fields filled.
std::shared_ptr<GameDetail> GameDetail::responseWithDic(rt::ReceivingClass cls, const Value& dic) {
    auto r = rt::makeInstance<GameDetail>(cls);
    if (!r) r = make<GameDetail>();
    if (Value v = at(dic, "data.z")) r->setIconURL(v);
    if (Value v = at(dic, "data.b")) r->setDesc(v);
    if (Value v = at(dic, "data.e")) r->setDownLoadURL(v);
    if (Value v = at(dic, "data.f")) r->setGameName(v);
    return r;
}

std::shared_ptr<NotifyServer> NotifyServer::responseWithDic(rt::ReceivingClass cls, const Value& dic) {
    auto r = rt::makeInstance<NotifyServer>(cls);
    if (!r) r = make<NotifyServer>();
    // Stored through setMessge, a different setter from the setMesage that the other parsers use.
    if (Value v = at(dic, "b")) r->setMessge(v);
    if (Value v = at(dic, "z")) r->setCode(v);
    if (Value v = at(dic, "c")) r->setUrl(v);
    return r;
}

// The values for starting a WeChat payment, all taken from inside "data" under their full names.
// No code or message is read.
std::shared_ptr<WeiXinInfo> WeiXinInfo::responseWithDic(rt::ReceivingClass cls, const Value& dic) {
    auto r = rt::makeInstance<WeiXinInfo>(cls);
    if (!r) r = make<WeiXinInfo>();
    if (Value v = at(dic, "data.appid")) r->setAppid(v);
    if (Value v = at(dic, "data.noncestr")) r->setNoncestr(v);
    if (Value v = at(dic, "data.package")) r->setPackage(v);
    if (Value v = at(dic, "data.partnerid")) r->setPartnerid(v);
    if (Value v = at(dic, "data.prepayid")) r->setPrepayid(v);
    if (Value v = at(dic, "data.sign")) r->setSign(v);
    // Converted because the server may send the time as a number: 1500000000 becomes "1500000000".
    // It is set even when the entry is missing, so a non-nil timestamp does not prove that the
    // reply carried one.
    r->setTimestamp(textForm(at(dic, "data.timestamp")));
    return r;
}

// Same keys as PtbPay, kept as a class of its own.
std::shared_ptr<DiscountPayWay> DiscountPayWay::responseWithDic(rt::ReceivingClass cls, const Value& dic) {
    auto r = rt::makeInstance<DiscountPayWay>(cls);
    if (!r) r = make<DiscountPayWay>();
    if (Value v = at(dic, "z")) r->setCode(v);
    if (Value v = at(dic, "c")) r->setMesage(v);
    if (Value v = at(dic, "b")) r->setOrderID(v);
    return r;
}

std::shared_ptr<GetMyDiscountResult> GetMyDiscountResult::responseWithDic(rt::ReceivingClass cls, const Value& dic) {
    auto r = rt::makeInstance<GetMyDiscountResult>(cls);
    if (!r) r = make<GetMyDiscountResult>();
    if (Value v = at(dic, "z")) r->setCode(v);
    // The discount value takes the place that the balance has in GetMyPtbResult.
    if (Value v = at(dic, "b")) r->setDiscountNum(v);
    if (Value v = at(dic, "c")) r->setMesage(v);
    return r;
}

// Only the signed text under "c" is read; a reply without it leaves signStr at its initial value,
// and that is the one sign of failure this object can give.
std::shared_ptr<AmbrepayInfo> AmbrepayInfo::responseWithDic(rt::ReceivingClass cls, const Value& dic) {
    auto r = rt::makeInstance<AmbrepayInfo>(cls);
    if (!r) r = make<AmbrepayInfo>();
    if (Value v = at(dic, "c")) r->setSignStr(v);
    return r;
}

// One class serves two levels: the outer object holds the reply's code and message, and its data
// lists further PayWay objects, one for each way to pay. With data [{"z": "1", "b": "A"}] the
// outer object gets a list of one, whose code is "1" and mesage "A".
std::shared_ptr<PayWay> PayWay::responseWithDic(rt::ReceivingClass cls, const Value& dic) {
    auto r = rt::makeInstance<PayWay>(cls);
    if (!r) r = make<PayWay>();
    if (Value v = dic["code"]) r->setCode(v);
    if (Value v = dic["msg"]) r->setMesage(v);
    Value data = dic["data"];
    // If "data" is missing or of another kind, the list is left unset; an empty array gives an
    // empty list instead.
    if (data.isArray()) {
        Value list = Value::mutableArray();
        for (const Value& element : data.items()) {
            // Elements are plain PayWay objects even when a subclass received the call.
            auto way = make<PayWay>();
            // In an element, code and mesage come from the short keys "z" and "b", not from "code"
            // and "msg" as in the outer object.
            if (Value v = element["z"]) way->setCode(v);
            if (Value v = element["b"]) way->setMesage(v);
            list.add(Value(way));
        }
        r->setData(list);
    }
    return r;
}

// Always OrderRecords objects, whatever class received the call.
std::shared_ptr<OrderRecords> OrderRecords::responseWithDic(rt::ReceivingClass, const Value& dic) {
    // The outer object only carries the list; the order fields are filled in on the records inside
    // it. The reply's code and message are not read.
    auto r = make<OrderRecords>();
    Value data = dic["data"];
    // Returns an object whose dataArray was never set, so callers can tell a reply without a list
    // from one with no orders.
    if (!data.isArray()) return r;
    Value list = Value::mutableArray();
    for (const Value& element : data.items()) {
        auto record = make<OrderRecords>();
        if (Value v = element["z"]) record->setOrderID(v);
        if (Value v = element["b"]) record->setAmount(v);
        if (Value v = element["paytype"]) record->setPaytype(v);
        // Two times are kept apart: "create_time" goes to creatSinceTime, and "d" to creatTime
        // below.
        if (Value v = element["create_time"]) record->setCreatSinceTime(v);
        if (Value v = element["d"]) record->setCreatTime(v);
        // Added even if none of the keys were found, so the list has as many records as the reply,
        // in the same order.
        list.add(Value(record));
    }
    r->setDataArray(list);
    return r;
}

// Static functions are not virtual, so each class registers its own parser under the same name; a
// call by name can then reach the parser of the class it was sent to. The cast spells out the
// exact signature, which picks one function should the name be overloaded.
RT_REGISTER(ZQBaseResponse,
            RT_CLASS_OP("responseWithDic:",
                        static_cast<std::shared_ptr<ZQBaseResponse> (*)(rt::ReceivingClass, const Value&)>(
                            &ZQBaseResponse::responseWithDic)));
// Every class here has this pair, a registration and a definition; a new reply class needs both.
RT_CLASS_DEFINED(ZQBaseResponse)
RT_REGISTER(LoginResult, RT_CLASS_OP("responseWithDic:",
                                     static_cast<std::shared_ptr<LoginResult> (*)(rt::ReceivingClass, const Value&)>(
                                         &LoginResult::responseWithDic)));
RT_CLASS_DEFINED(LoginResult)
RT_REGISTER(RegisterResult,
            RT_CLASS_OP("responseWithDic:",
                        static_cast<std::shared_ptr<RegisterResult> (*)(rt::ReceivingClass, const Value&)>(
                            &RegisterResult::responseWithDic)));
RT_CLASS_DEFINED(RegisterResult)
RT_REGISTER(rzResult, RT_CLASS_OP("responseWithDic:",
                                  static_cast<std::shared_ptr<rzResult> (*)(rt::ReceivingClass, const Value&)>(
                                      &rzResult::responseWithDic)));
RT_CLASS_DEFINED(rzResult)
RT_REGISTER(GetMyPtbResult,
            RT_CLASS_OP("responseWithDic:",
                        static_cast<std::shared_ptr<GetMyPtbResult> (*)(rt::ReceivingClass, const Value&)>(
                            &GetMyPtbResult::responseWithDic)));
RT_CLASS_DEFINED(GetMyPtbResult)
RT_REGISTER(GetNotice, RT_CLASS_OP("responseWithDic:",
                                   static_cast<std::shared_ptr<GetNotice> (*)(rt::ReceivingClass, const Value&)>(
                                       &GetNotice::responseWithDic)));
RT_CLASS_DEFINED(GetNotice)
RT_REGISTER(LoginOut, RT_CLASS_OP("responseWithDic:",
                                  static_cast<std::shared_ptr<LoginOut> (*)(rt::ReceivingClass, const Value&)>(
                                      &LoginOut::responseWithDic)));
RT_CLASS_DEFINED(LoginOut)
RT_REGISTER(PtbPay,
            RT_CLASS_OP("responseWithDic:", static_cast<std::shared_ptr<PtbPay> (*)(rt::ReceivingClass, const Value&)>(
                                                &PtbPay::responseWithDic)));
RT_CLASS_DEFINED(PtbPay)
RT_REGISTER(PayWay,
            RT_CLASS_OP("responseWithDic:", static_cast<std::shared_ptr<PayWay> (*)(rt::ReceivingClass, const Value&)>(
                                                &PayWay::responseWithDic)));
RT_CLASS_DEFINED(PayWay)
RT_REGISTER(HelpQQAndTel, RT_CLASS_OP("responseWithDic:",
                                      static_cast<std::shared_ptr<HelpQQAndTel> (*)(rt::ReceivingClass, const Value&)>(
                                          &HelpQQAndTel::responseWithDic)));
RT_CLASS_DEFINED(HelpQQAndTel)
RT_REGISTER(QuickPay, RT_CLASS_OP("responseWithDic:",
                                  static_cast<std::shared_ptr<QuickPay> (*)(rt::ReceivingClass, const Value&)>(
                                      &QuickPay::responseWithDic)));
RT_CLASS_DEFINED(QuickPay)
RT_REGISTER(OrderRecords, RT_CLASS_OP("responseWithDic:",
                                      static_cast<std::shared_ptr<OrderRecords> (*)(rt::ReceivingClass, const Value&)>(
                                          &OrderRecords::responseWithDic)));
RT_CLASS_DEFINED(OrderRecords)
RT_REGISTER(GameDetail, RT_CLASS_OP("responseWithDic:",
                                    static_cast<std::shared_ptr<GameDetail> (*)(rt::ReceivingClass, const Value&)>(
                                        &GameDetail::responseWithDic)));
RT_CLASS_DEFINED(GameDetail)
RT_REGISTER(NotifyServer, RT_CLASS_OP("responseWithDic:",
                                      static_cast<std::shared_ptr<NotifyServer> (*)(rt::ReceivingClass, const Value&)>(
                                          &NotifyServer::responseWithDic)));
RT_CLASS_DEFINED(NotifyServer)
RT_REGISTER(WeiXinInfo, RT_CLASS_OP("responseWithDic:",
                                    static_cast<std::shared_ptr<WeiXinInfo> (*)(rt::ReceivingClass, const Value&)>(
                                        &WeiXinInfo::responseWithDic)));
RT_CLASS_DEFINED(WeiXinInfo)
RT_REGISTER(DiscountPayWay,
            RT_CLASS_OP("responseWithDic:",
                        static_cast<std::shared_ptr<DiscountPayWay> (*)(rt::ReceivingClass, const Value&)>(
                            &DiscountPayWay::responseWithDic)));
RT_CLASS_DEFINED(DiscountPayWay)
RT_REGISTER(GetMyDiscountResult,
            RT_CLASS_OP("responseWithDic:",
                        static_cast<std::shared_ptr<GetMyDiscountResult> (*)(rt::ReceivingClass, const Value&)>(
                            &GetMyDiscountResult::responseWithDic)));
RT_CLASS_DEFINED(GetMyDiscountResult)
RT_REGISTER(AmbrepayInfo, RT_CLASS_OP("responseWithDic:",
                                      static_cast<std::shared_ptr<AmbrepayInfo> (*)(rt::ReceivingClass, const Value&)>(
                                          &AmbrepayInfo::responseWithDic)));
RT_CLASS_DEFINED(AmbrepayInfo)
