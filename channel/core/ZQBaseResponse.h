// ZQBaseResponse and its subclasses: the channel API's decoded replies as
// value objects for the screens. Each subclass fills itself from the reply
// with its own map of the server's short keys (`responseWithDic`); a key the
// reply lacks leaves its field unset, "text form" fields hold the "%@" text
// of the value (absent: "(null)"), Boolean fields the value's truth (absent:
// false). Field names are the server contract's, misspellings included
// (`mesage`, `messge`, `urserPwd`).
//
// Plain objects; used on the main thread.
#pragma once

#include <memory>

#include "platform/runtime/Object.h"

// code keeps the kind the reply sent although it is declared as text: {"z":1} gives the number 1
// and {"z":"0"} the text "0", so a caller that compares it must expect both. The base reads no
// keys, so even {"z":1,"code":1,"msg":"m"} leaves code and mesage unset; it is up to each subclass
// which keys fill them, if any.
class ZQBaseResponse : public NSObject {
    RT_CLASS_DECLARED(ZQBaseResponse, NSObject)
    RT_PROPERTY_COPY(code, setCode, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(mesage, setMesage, rt::objectTypeCode("NSString"))

    // The base answers a fresh, empty response of the receiving class.
    static std::shared_ptr<ZQBaseResponse> responseWithDic(rt::ReceivingClass cls, const Value& dic);
    // Statics are not virtual, so staticClass() here is the base's own. A subclass that declares
    // its own two-argument form hides this overload, which is why each one repeats the pair; a
    // subclass that merely inherited it would answer a bare ZQBaseResponse.
    static std::shared_ptr<ZQBaseResponse> responseWithDic(const Value& dic) {
        return responseWithDic(staticClass(), dic);
    }
    // Prints the receiving object's class name with the two base fields, as in <LoginResult:
    // code=1 mesage=m>; an unset field shows as (null), and the fields of subclasses are not
    // listed.
    std::string description() const override;
};

// The message comes from "x" here, because "b" to "e" carry userName, urserPwd, sign and
// sinceTime. isMustRZ is the truth of "frz": the text "1" gives true, while 0 and a missing key
// both give false, so false alone does not show that the server sent the key. "nrz" fills
// rzStatus, "lmit" lmitTime and "ic" isCancel.
class LoginResult : public ZQBaseResponse {
    RT_CLASS_DECLARED(LoginResult, ZQBaseResponse)
    RT_PROPERTY_COPY(userName, setUserName, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(urserPwd, setUrserPwd, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(sign, setSign, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(sinceTime, setSinceTime, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(rz, setRz, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(isCancel, setIsCancel, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(sid, setSid, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(isck, setIsck, rt::objectTypeCode("NSString"))
    RT_PROPERTY(bool, isMustRZ, setIsMustRZ)
    RT_PROPERTY_COPY(rzStatus, setRzStatus, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(lmitTime, setLmitTime, rt::objectTypeCode("NSString"))
    static std::shared_ptr<LoginResult> responseWithDic(rt::ReceivingClass cls, const Value& dic);
    static std::shared_ptr<LoginResult> responseWithDic(const Value& dic) {
        return responseWithDic(staticClass(), dic);
    }
};

// Shares "z", "b" and "c" with LoginResult, but "d" is the message here and not the sign. With
// {"d":"taken","e":"x"} mesage is "taken", while sign and sinceTime stay unset, so code that
// handles both results must not rely on those two after a registration.
class RegisterResult : public ZQBaseResponse {
    RT_CLASS_DECLARED(RegisterResult, ZQBaseResponse)
    RT_PROPERTY_COPY(userName, setUserName, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(userPwd, setUserPwd, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(sign, setSign, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(sinceTime, setSinceTime, rt::objectTypeCode("NSString"))
    static std::shared_ptr<RegisterResult> responseWithDic(rt::ReceivingClass cls, const Value& dic);
    static std::shared_ptr<RegisterResult> responseWithDic(const Value& dic) {
        return responseWithDic(staticClass(), dic);
    }
};

// Reads "frz", "nrz" and "lmit" as LoginResult does, but takes its message from "b", the key that
// holds the user name in a login reply.
class rzResult : public ZQBaseResponse {
    RT_CLASS_DECLARED(rzResult, ZQBaseResponse)
    RT_PROPERTY(bool, isMustRZ, setIsMustRZ)
    RT_PROPERTY_COPY(rzStatus, setRzStatus, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(lmitTime, setLmitTime, rt::objectTypeCode("NSString"))
    static std::shared_ptr<rzResult> responseWithDic(rt::ReceivingClass cls, const Value& dic);
    static std::shared_ptr<rzResult> responseWithDic(const Value& dic) { return responseWithDic(staticClass(), dic); }
};

// "b" is the amount and "c" the message: {"z":1,"b":"9.5","c":"m"} gives ptb "9.5", kept as text.
class GetMyPtbResult : public ZQBaseResponse {
    RT_CLASS_DECLARED(GetMyPtbResult, ZQBaseResponse)
    RT_PROPERTY_COPY(ptb, setPtb, rt::objectTypeCode("NSString"))
    static std::shared_ptr<GetMyPtbResult> responseWithDic(rt::ReceivingClass cls, const Value& dic);
    static std::shared_ptr<GetMyPtbResult> responseWithDic(const Value& dic) {
        return responseWithDic(staticClass(), dic);
    }
};

// code and mesage come from "code" and "msg" at the top level, the rest from the dictionary under
// "data". status is in text form, so a number 1 becomes "1", and when "data" is missing, null or
// no dictionary it is "(null)" while content and noticeId are unset. Test content or noticeId, not
// status, to learn whether a notice came.
class GetNotice : public ZQBaseResponse {
    RT_CLASS_DECLARED(GetNotice, ZQBaseResponse)
    RT_PROPERTY_COPY(content, setContent, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(status, setStatus, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(noticeId, setNoticeId, rt::objectTypeCode("NSString"))
    static std::shared_ptr<GetNotice> responseWithDic(rt::ReceivingClass cls, const Value& dic);
    static std::shared_ptr<GetNotice> responseWithDic(const Value& dic) { return responseWithDic(staticClass(), dic); }
};

// Adds no fields; the subclass exists for its key map, "z" to code and "b" to mesage, which the
// base would not read.
class LoginOut : public ZQBaseResponse {
    RT_CLASS_DECLARED(LoginOut, ZQBaseResponse)
    static std::shared_ptr<LoginOut> responseWithDic(rt::ReceivingClass cls, const Value& dic);
    static std::shared_ptr<LoginOut> responseWithDic(const Value& dic) { return responseWithDic(staticClass(), dic); }
};

// "b" is the order's id and "c" the message, the reverse of what a reader of LoginOut or rzResult
// might expect of "b".
class PtbPay : public ZQBaseResponse {
    RT_CLASS_DECLARED(PtbPay, ZQBaseResponse)
    RT_PROPERTY_COPY(orderID, setOrderID, rt::objectTypeCode("NSString"))
    static std::shared_ptr<PtbPay> responseWithDic(rt::ReceivingClass cls, const Value& dic);
    static std::shared_ptr<PtbPay> responseWithDic(const Value& dic) { return responseWithDic(staticClass(), dic); }
};

// Serves both as the whole reply and as one entry of its list. The outer object reads "code",
// "msg" and "data"; each element of "data" becomes another PayWay that reads "z" into code and "b"
// into mesage. An element that is no dictionary still yields an empty PayWay, so positions and
// count match the reply.
class PayWay : public ZQBaseResponse {
    RT_CLASS_DECLARED(PayWay, ZQBaseResponse)
    RT_PROPERTY(Value, data, setData, rt::objectTypeCode("NSArray"))
    static std::shared_ptr<PayWay> responseWithDic(rt::ReceivingClass cls, const Value& dic);
    static std::shared_ptr<PayWay> responseWithDic(const Value& dic) { return responseWithDic(staticClass(), dic); }
};

// Every field is read inside "data", mesage from its "d" included. A top-level "z" is ignored and
// the inner "z" is TEL, so code stays unset and cannot be used to tell success.
class HelpQQAndTel : public ZQBaseResponse {
    RT_CLASS_DECLARED(HelpQQAndTel, ZQBaseResponse)
    RT_PROPERTY_COPY(QQ, setQQ, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(TEL, setTEL, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(ttbRate, setTtbRate, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(libaoShow, setLibaoShow, rt::objectTypeCode("NSString"))
    static std::shared_ptr<HelpQQAndTel> responseWithDic(rt::ReceivingClass cls, const Value& dic);
    static std::shared_ptr<HelpQQAndTel> responseWithDic(const Value& dic) {
        return responseWithDic(staticClass(), dic);
    }
};

// "b" is the url, "c" the message and "d" the order id, so orderID has a different key here than
// in PtbPay.
class QuickPay : public ZQBaseResponse {
    RT_CLASS_DECLARED(QuickPay, ZQBaseResponse)
    RT_PROPERTY_COPY(url, setUrl, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(orderID, setOrderID, rt::objectTypeCode("NSString"))
    static std::shared_ptr<QuickPay> responseWithDic(rt::ReceivingClass cls, const Value& dic);
    static std::shared_ptr<QuickPay> responseWithDic(const Value& dic) { return responseWithDic(staticClass(), dic); }
};

// Like PayWay, one class for the list and its rows: the outer object holds dataArray and leaves
// orderID unset, each row holds the order's own fields. The two times are easy to swap:
// "create_time" (such as "17") fills creatSinceTime, and "d" (such as "2023-11-14") fills
// creatTime.
class OrderRecords : public ZQBaseResponse {
    RT_CLASS_DECLARED(OrderRecords, ZQBaseResponse)
    RT_PROPERTY(Value, dataArray, setDataArray, rt::objectTypeCode("NSArray"))
    RT_PROPERTY_COPY(orderID, setOrderID, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(amount, setAmount, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(Paytype, setPaytype, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(creatTime, setCreatTime, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(creatSinceTime, setCreatSinceTime, rt::objectTypeCode("NSString"))
    static std::shared_ptr<OrderRecords> responseWithDic(rt::ReceivingClass cls, const Value& dic);
    // Unlike the base, the two-argument form answers OrderRecords even when handed another class,
    // so the declared return type holds for either overload. An empty "data" array gives an empty
    // list, a dictionary there gives none.
    static std::shared_ptr<OrderRecords> responseWithDic(const Value& dic) {
        return responseWithDic(staticClass(), dic);
    }
};

// Read from inside "data": "z" iconURL, "b" desc, "e" downLoadURL, "f" gameName.
class GameDetail : public ZQBaseResponse {
    RT_CLASS_DECLARED(GameDetail, ZQBaseResponse)
    RT_PROPERTY_COPY(iconURL, setIconURL, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(desc, setDesc, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(downLoadURL, setDownLoadURL, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(gameName, setGameName, rt::objectTypeCode("NSString"))
    static std::shared_ptr<GameDetail> responseWithDic(rt::ReceivingClass cls, const Value& dic);
    static std::shared_ptr<GameDetail> responseWithDic(const Value& dic) { return responseWithDic(staticClass(), dic); }
};

// The text under "b" goes to this class's own messge, and the inherited mesage stays unset; the
// two names differ by one letter, so reading the wrong one compiles and yields nothing.
class NotifyServer : public ZQBaseResponse {
    RT_CLASS_DECLARED(NotifyServer, ZQBaseResponse)
    RT_PROPERTY_COPY(messge, setMessge, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(url, setUrl, rt::objectTypeCode("NSString"))
    static std::shared_ptr<NotifyServer> responseWithDic(rt::ReceivingClass cls, const Value& dic);
    static std::shared_ptr<NotifyServer> responseWithDic(const Value& dic) {
        return responseWithDic(staticClass(), dic);
    }
};

// Fields carry the same names as their keys inside "data". timestamp is in text form, so the
// number 1700000000 becomes "1700000000" and a missing one is "(null)", which looks like a value;
// the other fields are simply unset.
class WeiXinInfo : public ZQBaseResponse {
    RT_CLASS_DECLARED(WeiXinInfo, ZQBaseResponse)
    RT_PROPERTY_COPY(appid, setAppid, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(noncestr, setNoncestr, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(package, setPackage, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(partnerid, setPartnerid, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(prepayid, setPrepayid, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(sign, setSign, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(timestamp, setTimestamp, rt::objectTypeCode("NSString"))
    static std::shared_ptr<WeiXinInfo> responseWithDic(rt::ReceivingClass cls, const Value& dic);
    static std::shared_ptr<WeiXinInfo> responseWithDic(const Value& dic) { return responseWithDic(staticClass(), dic); }
};

// Uses the same map as PtbPay: "z" code, "b" orderID, "c" mesage.
class DiscountPayWay : public ZQBaseResponse {
    RT_CLASS_DECLARED(DiscountPayWay, ZQBaseResponse)
    RT_PROPERTY_COPY(orderID, setOrderID, rt::objectTypeCode("NSString"))
    static std::shared_ptr<DiscountPayWay> responseWithDic(rt::ReceivingClass cls, const Value& dic);
    static std::shared_ptr<DiscountPayWay> responseWithDic(const Value& dic) {
        return responseWithDic(staticClass(), dic);
    }
};

// "b" is the discount, kept as text such as "0.9", and "c" the message.
class GetMyDiscountResult : public ZQBaseResponse {
    RT_CLASS_DECLARED(GetMyDiscountResult, ZQBaseResponse)
    RT_PROPERTY_COPY(discountNum, setDiscountNum, rt::objectTypeCode("NSString"))
    static std::shared_ptr<GetMyDiscountResult> responseWithDic(rt::ReceivingClass cls, const Value& dic);
    static std::shared_ptr<GetMyDiscountResult> responseWithDic(const Value& dic) {
        return responseWithDic(staticClass(), dic);
    }
};

// Only "c" is read, into signStr. code and mesage stay unset even when the reply has "z" and "b",
// so signStr is the one field to test.
class AmbrepayInfo : public ZQBaseResponse {
    RT_CLASS_DECLARED(AmbrepayInfo, ZQBaseResponse)
    RT_PROPERTY_COPY(signStr, setSignStr, rt::objectTypeCode("NSString"))
    static std::shared_ptr<AmbrepayInfo> responseWithDic(rt::ReceivingClass cls, const Value& dic);
    static std::shared_ptr<AmbrepayInfo> responseWithDic(const Value& dic) {
        return responseWithDic(staticClass(), dic);
    }
};
