/*
 * Turns the facts of one payment into a single bracketed text line and collects its error entries.
 * initWithOrderInfo fills the time and the five group strings once, through the fetch functions;
 * addErrorTrack then appends entries to one joined string. description puts groups and errors
 * together, and getTrackLogData hands that line on as bytes. encodeWithCoder and initWithCoder
 * carry the same seven strings through an archive. Only the error list is guarded by listMutex_,
 * so the other strings should be set before the record is shared.
 */
#include "payment/MQPTrackModel.h"

#include "payment/AMPayServices.h"
#include "payment/MQPTrackUtil.h"
#include "payment/NSString+APEX.h"
#include "payment/UIDevice+APEX.h"
#include "platform/device/NSLocale.h"
#include "platform/device/UIDevice.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSDate.h"

namespace {
Value text(std::string s) { return Value(std::move(s)); }
}  // namespace

// The kind indexes kTypes directly, with a null filling slot 0. A kind outside 1 to 4 leaves the
// type unset, and description then prints "-" for it.
std::shared_ptr<MQPErrorTrack> MQPErrorTrack::initWithErrorCodeDescription(int kind, const Value& code,
                                                                           const Value& detail) {
    auto entry = make<MQPErrorTrack>();
    static const char* const kTypes[] = {nullptr, "ex", "ne", "cs", "wr"};
    if (kind >= 1 && kind <= 4) entry->setErrorType(kTypes[kind]);
    entry->setErrorCode(code);
    entry->setErrorDetail(detail);
    return entry;
}

// Cleaning happens here and not in the setters, so the properties keep the raw values. Kind 2 with
// code "1001" and detail "a,b" gives "ne,1001,a，b,-": the comma inside the detail turns
// full-width, so the entry still splits into four fields.
std::string MQPErrorTrack::description() const {
    return NSStringWithFormat("%@,%@,%@,-", MQPTrackUtil::safeString(errorType()),
                              MQPTrackUtil::safeString(errorCode()), MQPTrackUtil::safeString(errorDetail()));
}

std::string MQPTrackModel::date() {
    NSDateFormatter formatter;
    // writeTrackIntoFile builds the file name from this text. The fixed-width fields, largest unit
    // first, are what make the names sort by time, so a change of pattern also changes which logs
    // are pruned.
    formatter.setDateFormat("yyyy-MM-dd HH:mm:ss:SSS");
    formatter.setTimeZone(NSTimeZone::localTimeZone());
    return formatter.stringFromDate(NSDate::now());
}

std::shared_ptr<MQPTrackModel> MQPTrackModel::initWithOrderInfo(const Value& order) {
    auto record = make<MQPTrackModel>();
    record->setLogTime(text(date()));
    record->setOrderInfo(text(fetchOrderInfo(order)));
    record->setAppInfo(text(fetchAppInfo()));
    record->setSdkInfo(text(fetchSdkInfo()));
    record->setTidInfo(text(fetchTidInfo()));
    record->setDevInfo(text(fetchDevInfo()));
    // An empty text marks "no errors yet": shouldUpload stays false and the first entry is stored
    // without a leading "^".
    record->setErrorTrack(text(""));
    return record;
}

std::string MQPTrackModel::fetchOrderInfo(const Value& order) {
    Value pairs = NSString_APEX::parseOrder(order);
    // A key the order lacks becomes "-", so the fields after it keep their positions.
    auto safe = [&](const char* key) { return MQPTrackUtil::safeString(pairs[key]); };
    return NSStringWithFormat("(%@,%@,%@,%@,-,%@,-)", safe("trade_no"), safe("out_trade_no"), safe("user_id"),
                              safe("partner"), safe("biz_type"));
}

std::string MQPTrackModel::fetchAppInfo() {
    auto bundle = NSBundle::mainBundle();
    Value info = bundle ? bundle->infoDictionary() : Value();
    return NSStringWithFormat("(%@,%@,-,-,-)", MQPTrackUtil::safeString(info["CFBundleIdentifier"]),
                              MQPTrackUtil::safeString(info["CFBundleVersion"]));
}

std::string MQPTrackModel::fetchSdkInfo() {
    // Any idiom other than the pad is reported as "iphone".
    const char* idiom = UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPad ? "ipad" : "iphone";
    return NSStringWithFormat("(%@,%d,%@,-,%@,%@,-,-,-)", idiom, 3, UIDevice_APEX::currentVersion(),
                              "com.ambrepay.mcpay", "5.0.0");
}

std::string MQPTrackModel::fetchTidInfo() {
    return NSStringWithFormat("(%@,%@,-,-,-)", MQPTrackUtil::safeString(UIDevice_APEX::tid()),
                              MQPTrackUtil::safeString(Value(AMPayServices::deviceIdentity()->kdid())));
}

std::string MQPTrackModel::fetchDevInfo() {
    return NSStringWithFormat("(%@,ios,%@,%@,false,-,%@,-,-,-)",
                              MQPTrackUtil::safeString(Value(NSLocale::currentLocale()->countryCode())),
                              MQPTrackUtil::safeString(Value(UIDevice::currentDevice()->systemVersion())),
                              MQPTrackUtil::safeString(Value(UIDevice_APEX::getPlatform())),
                              MQPTrackUtil::safeString(Value(UIDevice_APEX::networkType())));
}

// An entry that would push the list past the cap is dropped unless it is a crash. With 32760 bytes
// stored, a 10-byte line needs 32760 + 1 + 10 = 32771, above 32768, so it is left out; a shorter
// one may still fit later. The first entry is taken whatever its length.
void MQPTrackModel::addErrorTrack(const std::shared_ptr<MQPErrorTrack>& entry) {
    if (!entry) return;
    std::string line = entry->description();
    const bool crash = entry->errorType().str() == "cs";
    // Reading the list, checking its size and storing it must happen under one lock, or two
    // threads could each append to the same old list and one entry would be lost.
    std::lock_guard lock(listMutex_);
    std::string list = errorTrack().str();
    if (!list.empty() && list.size() + 1 + line.size() > kMaxErrorTrackBytes && !crash) return;
    // "^" can join entries because safeString removes it from the values inside them.
    list = list.empty() ? line : list + "^" + line;
    setErrorTrack(Value(list));
}

bool MQPTrackModel::shouldUpload() {
    std::lock_guard lock(listMutex_);
    return !errorTrack().str().empty();
}

std::string MQPTrackModel::description() const {
    // The defaults differ because the stored groups bring their own parentheses, while the format
    // string supplies those around the time and the errors.
    auto orDefault = [](const Value& v, const char* dflt) {
        return v.isString() && !v.str().empty() ? std::string(v.str()) : std::string(dflt);
    };
    Value errors;
    {
        // The list is copied under the lock and formatted after it is released. std::mutex is not
        // recursive, so this method must not be called with listMutex_ held.
        std::lock_guard lock(listMutex_);
        errors = errorTrack();
    }
    // The closing field is the time of this call, so two calls on an unchanged record can give
    // different lines.
    return NSStringWithFormat("[(-,%@),%@,%@,%@,%@,%@,(-),(-),(%@),(-),(%@)]", orDefault(logTime(), "-"),
                              orDefault(orderInfo(), "(-)"), orDefault(appInfo(), "(-)"), orDefault(sdkInfo(), "(-)"),
                              orDefault(tidInfo(), "(-)"), orDefault(devInfo(), "(-)"), orDefault(errors, "-"), date());
}

Value MQPTrackModel::getTrackLogData() const {
    std::string line = description();
    if (line.empty()) return {};
    return Value::data(Bytes(line.begin(), line.end()));
}

void MQPTrackModel::encodeWithCoder(NSCoder& coder) {
    coder.encodeObjectForKey(logTime(), "logTime");
    coder.encodeObjectForKey(orderInfo(), "orderInfo");
    coder.encodeObjectForKey(appInfo(), "appInfo");
    coder.encodeObjectForKey(sdkInfo(), "sdkInfo");
    coder.encodeObjectForKey(tidInfo(), "tidInfo");
    coder.encodeObjectForKey(devInfo(), "devInfo");
    // The keys here must match those in initWithCoder; a renamed key would leave its value behind
    // in archives already written.
    std::lock_guard lock(listMutex_);
    coder.encodeObjectForKey(errorTrack(), "errorTrack");
}

bool MQPTrackModel::initWithCoder(NSCoder& coder) {
    setLogTime(coder.decodeObjectOfClassForKey("NSString", "logTime"));
    setOrderInfo(coder.decodeObjectOfClassForKey("NSString", "orderInfo"));
    setAppInfo(coder.decodeObjectOfClassForKey("NSString", "appInfo"));
    setSdkInfo(coder.decodeObjectOfClassForKey("NSString", "sdkInfo"));
    setTidInfo(coder.decodeObjectOfClassForKey("NSString", "tidInfo"));
    setDevInfo(coder.decodeObjectOfClassForKey("NSString", "devInfo"));
    setErrorTrack(coder.decodeObjectOfClassForKey("NSString", "errorTrack"));
    // Decoding succeeds even when a key yields no text; description then prints the placeholder
    // for that part.
    return true;
}

RT_REGISTER(MQPErrorTrack);
RT_CLASS_DEFINED(MQPErrorTrack)
RT_REGISTER(MQPTrackModel);
RT_CLASS_DEFINED(MQPTrackModel)
