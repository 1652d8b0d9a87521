// MQPTrackModel and MQPErrorTrack: one payment transaction's tracking record
// and its error entries. The record holds facts about the order, the host
// application, the SDK, the device's ids and the device, taken when it is
// made, and a growing list of error entries; its one-line text form is what
// the log upload sends, its keyed archive (seven text keys) what a log file
// holds.
//
// Every value in a group or an entry passes through the safe-string rule
// (MQPTrackUtil::safeString), so the line's separators never occur inside
// one. The error list is capped at kMaxErrorTrackBytes: further entries are
// dropped, except a crash entry, which is always kept.
//
// Thread safety: entries may be added from any thread; the record guards its
// list with its own lock.
#pragma once

#include <mutex>
#include <string>

#include "platform/foundation/NSCoder.h"
#include "platform/runtime/Object.h"

class MQPErrorTrack : public NSObject {
    RT_CLASS_DECLARED(MQPErrorTrack, NSObject)
    RT_PROPERTY_COPY(errorType, setErrorType, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(errorCode, setErrorCode, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(errorDetail, setErrorDetail, rt::objectTypeCode("NSString"))
public:
    // Kinds: 1 "ex" (business), 2 "ne" (network), 3 "cs" (crash), 4 "wr" (warning).
    static std::shared_ptr<MQPErrorTrack> initWithErrorCodeDescription(int kind, const Value& code,
                                                                       const Value& detail);
    // "type,code,detail,-" of the safe strings.
    std::string description() const override;
};

class MQPTrackModel : public NSObject, public NSCoding {
    RT_CLASS_DECLARED(MQPTrackModel, NSObject)
    RT_PROPERTY_COPY(logTime, setLogTime, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(orderInfo, setOrderInfo, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(appInfo, setAppInfo, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(sdkInfo, setSdkInfo, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(tidInfo, setTidInfo, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(devInfo, setDevInfo, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(errorTrack, setErrorTrack, rt::objectTypeCode("NSString"))
public:
    static constexpr size_t kMaxErrorTrackBytes = 32 * 1024;

    // A new record with its time and the five groups filled; empty error list.
    static std::shared_ptr<MQPTrackModel> initWithOrderInfo(const Value& order);

    void addErrorTrack(const std::shared_ptr<MQPErrorTrack>& entry);
    bool shouldUpload();
    // "[(-,time),order,app,sdk,tid,dev,(-),(-),(errors),(-),(now)]"
    std::string description() const override;
    // The line as UTF-8 data; nil when empty.
    Value getTrackLogData() const;
    // Local time "yyyy-MM-dd HH:mm:ss:SSS".
    static std::string date();

    static std::string fetchOrderInfo(const Value& order);
    static std::string fetchAppInfo();
    static std::string fetchSdkInfo();
    static std::string fetchTidInfo();
    static std::string fetchDevInfo();

    void encodeWithCoder(NSCoder& coder) override;
    bool initWithCoder(NSCoder& coder) override;

private:
    mutable std::mutex listMutex_;
};
