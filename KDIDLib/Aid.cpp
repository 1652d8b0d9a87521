// The server-issued device id: AidStorage, AidRequester and AidManager.
#include <condition_variable>
#include <mutex>

#include "KDIDLib/AidManager.h"
#include "KDIDLib/AidRequester.h"
#include "KDIDLib/AidStorage.h"
#include "KDIDLib/KDIDSettings.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/net/NSURLError.h"
#include "platform/net/NSURLProtocol.h"
#include "platform/net/NSURLSession.h"
#include "platform/runtime/NSURL.h"

RT_REGISTER(AidStorage)
RT_CLASS_DEFINED(AidStorage)
RT_REGISTER(AidRequester)
RT_CLASS_DEFINED(AidRequester)
RT_REGISTER(AidManager)
RT_CLASS_DEFINED(AidManager)

namespace {

// The app name is appended to both keys, so each app name has an id and a time of its own.
constexpr const char* kAidKey = "PbPauhtfYwicIZvn";
constexpr const char* kTimeKey = "yGwYPyjKPoMaGZLj";
// In seconds; the first also bounds how long the synchronous form blocks its caller.
constexpr double kSyncTimeout = 5, kAsyncTimeout = 30;

std::string escaped(const std::string& text) {
    // The last argument lists reserved characters to escape as well, so a "&" inside a token
    // becomes "%26" and cannot start a new parameter. Text that cannot be escaped becomes "".
    return CFURLCreateStringByAddingPercentEscapes(text, "", "!*'();:@&=+$,/?%#[]").value_or("");
}

std::shared_ptr<NSMutableURLRequest> makeRequest(const Value& url, double timeout) {
    auto request = NSMutableURLRequest::requestWithURL(url);
    request->setHTTPMethod("POST");
    // 12 is the body's length in bytes without the terminator; change it together with the text.
    request->setHTTPBody(Value::data("type=focus-c", 12));
    request->setCachePolicy(NSURLRequestUseProtocolCachePolicy);
    request->setTimeoutInterval(timeout);
    request->setTotalTimeoutInterval(timeout);  // the whole call's, not only a quiet spell's
    return request;
}

// The text after `marker` up to the next ",", or nullopt without the marker.
std::optional<std::string> field(const std::string& text, const std::string& marker) {
    size_t at = text.find(marker);
    if (at == std::string::npos) return std::nullopt;
    at += marker.size();
    size_t end = text.find(',', at);
    // In "isError:false,status:200," the marker "status:" gives "200"; without a further comma the
    // rest of the text is taken.
    return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The synchronous form's load: the reply as it comes, given up (the task
// cancelled) once it outgrows the cap; the caller waits for the end.
class CappedLoad : public NSURLSessionDataDelegate {
public:
    void URLSessionDataTaskDidReceiveData(NSURLSession&, NSURLSessionDataTask& task, const Value& data) override {
        std::lock_guard lock(mutex_);
        // Data already under way can still arrive after the cancel; dropping it keeps body_ empty.
        if (tooLarge_) return;
        // Checked before appending, so body_ never outgrows the cap; a reply of exactly that size
        // is kept.
        if (body_.size() + data.bytes().size() > static_cast<size_t>(AidRequester::kMaximumReplyBytes)) {
            tooLarge_ = true;
            body_.clear();
            // mutex_ is held here, so the completion has to arrive through the session's queue and
            // not from inside cancel(): it takes the same mutex.
            task.cancel();
            return;
        }
        body_.insert(body_.end(), data.bytes().begin(), data.bytes().end());
    }
    void URLSessionTaskDidCompleteWithError(NSURLSession&, NSURLSessionTask& task, const Value& error) override {
        std::lock_guard lock(mutex_);
        // A cancelled task completes with a cancellation error; the size error replaces it so that
        // the caller learns the cause.
        error_ = tooLarge_ ? NSURLErrorMake(NSURLErrorDataLengthExceedsMaximum, task.originalRequest()->URL()) : error;
        done_ = true;
        ended_.notify_all();
    }

    // The body, or nil with *error set.
    Value wait(Value* error) {
        std::unique_lock lock(mutex_);
        // The predicate also covers a load that ended before the wait began, and spurious
        // wake-ups.
        ended_.wait(lock, [&] { return done_; });  // the request's time-out ends it
        *error = error_;
        // An empty reply without an error is empty data, not nil.
        return error_.isNil() ? Value::data(body_) : Value();
    }

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    Bytes body_;
    Value error_;
    bool tooLarge_ = false;
    bool done_ = false;
};

Value loadCapped(std::shared_ptr<NSURLRequest> request, Value* error) {
    auto config = NSURLSessionConfiguration::defaultSessionConfiguration();
    config->setProtocolClasses(NSURLProtocol::registeredClasses());
    auto load = std::make_shared<CappedLoad>();
    // With no queue given, the session calls its delegate on a queue of its own, so this thread
    // can block in wait() without holding up the callbacks.
    auto session = NSURLSession::sessionWithConfigurationDelegateDelegateQueue(config, load, nullptr);
    session->dataTaskWithRequest(std::move(request))->resume();
    Value body = load->wait(error);
    // A session holds its delegate strongly until it is invalidated.
    session->finishTasksAndInvalidate();
    return body;
}

}  // namespace

// --- storage ------------------------------------------------------------------------

std::shared_ptr<AidStorage> AidStorage::instance() { return rt::sharedInstance<AidStorage>(staticClass()); }

void AidStorage::setAidAppName(const std::string& aid, const std::string& appName) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->setObjectForKey(Value(aid), kAidKey + appName);
    // The age counts from the last save on this device's clock, so saving an unchanged id again
    // renews it.
    defaults->setDoubleForKey(NSDate::now(), kTimeKey + appName);
    defaults->synchronize();
}

std::string AidStorage::aidValue(const std::string& appName) {
    Value v = NSUserDefaults::standardUserDefaults()->objectForKey(kAidKey + appName);
    return v.isString() ? v.str().str() : "";
}

// A key that was never set reads as 0, which is far more than a day old.
double AidStorage::aidGenTime(const std::string& appName) {
    return NSUserDefaults::standardUserDefaults()->doubleForKey(kTimeKey + appName);
}

void AidStorage::cleanAid(const std::string& appName) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    // Readers take "" as no id, so after this the manager asks the server again.
    defaults->setObjectForKey(Value(""), kAidKey + appName);
    defaults->setDoubleForKey(0.0, kTimeKey + appName);
    defaults->synchronize();
}

// --- one request ------------------------------------------------------------------------

Value AidRequester::postUrlTokenKdidOldAid(const std::string& appName, const std::string& token,
                                           const std::string& kdid, const std::string& oldAid) {
    const std::string base = KDIDSettings::aidServiceBaseURL();
    // rfind from position 0 tests only the start of the text. With any other scheme the callers
    // get nil and send nothing, so the token does not travel over plain HTTP.
    if (base.rfind("https://", 0) != 0) return Value();
    // appName goes into the path unescaped; the manager's isAcceptableAppName has to have passed
    // it first.
    return Value::url(base + appName + "/get_aid/?auth[token]=" + escaped(token) + "&type=kdid&id=" + escaped(kdid) +
                      "&aid=" + escaped(oldAid));
}

bool AidRequester::isContainStrContain(const Value& text, const Value& part) {
    return text.isString() && part.isString() && NSString::containsString(text.str(), part.str());
}

// Searches the text instead of parsing JSON, and answers a new id, the old one, or "" when the old
// one is to be dropped. For {"isError":false,"status":200,"data":{"aid":"X1","action":"new"}} head
// is "{isError:false,status:200,", data starts with "aid:X1,action:new", and the answer is "X1".
std::string AidRequester::aidFromJsonOldAid(const Value& reply, const std::string& oldAid) {
    if (!reply.isString()) return oldAid;
    const std::string text = NSString::stringByReplacingOccurrencesOfString(reply.str(), "\"", "");
    const std::string dataMarker = "data:{";
    const size_t dataAt = text.find(dataMarker);
    // Only the part before the data is searched for these two fields, so a field of the same name
    // inside it cannot stand in for them.
    const std::string head = dataAt == std::string::npos ? text : text.substr(0, dataAt);
    const auto isError = field(head, "isError:");
    const auto status = field(head, "status:");
    // A missing status is nullopt, equal to neither text, and so keeps the old id.
    if (isError == "true") return status == "404" || status == "401" ? "" : oldAid;
    if (isError != "false" || dataAt == std::string::npos) return oldAid;
    const std::string data = text.substr(dataAt + dataMarker.size());
    const size_t actionAt = data.find("action");
    if (actionAt == std::string::npos) return oldAid;
    const std::string action = data.substr(actionAt);
    if (action.find("new") == std::string::npos && action.find("changed") == std::string::npos) return oldAid;
    // The id is looked for only in the data's first field, up to the first comma.
    const std::string first = data.substr(0, data.find(','));
    const size_t aidAt = first.find("aid:");
    if (aidAt == std::string::npos) return oldAid;
    std::string aid = first.substr(aidAt + 4);
    return aid.empty() ? oldAid : aid;
}

std::string AidRequester::describeWithoutQuery(const Value& error) {
    Value url = error.userInfo()[NSErrorFailingURLKey];
    std::string where;
    // The query carries the token and kdid, so it is cut off before the address reaches the log.
    // An error without a URL leaves the address empty.
    if (url.isURL()) {
        where = NSURL::absoluteString(url);
        where = where.substr(0, where.find('?'));
    }
    return NSStringWithFormat("Error Domain=%@ Code=%ld URL=%@", error.domain(), static_cast<long>(error.code()),
                              where);
}

std::string AidRequester::postRestTokenKdidOldAid(const std::string& appName, const std::string& token,
                                                  const std::string& kdid, const std::string& oldAid) {
    Value url = postUrlTokenKdidOldAid(appName, token, kdid, oldAid);
    Value reply;
    if (url.isURL()) {
        Value error;
        Value body = loadCapped(makeRequest(url, kSyncTimeout), &error);
        if (body.isData()) {
            auto text = NSString::stringWithBytesEncoding(body.bytes(), NSUTF8StringEncoding);
            if (text) reply = Value(*text);
        } else if (!error.isNil()) {
            NSLog("didFailWithError: %@", describeWithoutQuery(error));
        }
    }
    // With no URL, a failed load or a body that is not UTF-8, reply is still nil and the old id
    // comes back.
    std::string aid = aidFromJsonOldAid(reply, oldAid);
    // Stored whatever the outcome: an old id gets a new time and is answered without a request for
    // the next day, while "" makes the next call ask again.
    AidStorage::instance()->setAidAppName(aid, appName);
    return aid;
}

void AidRequester::postRestAsyncTokenKdidOldAidAidDelegate(const std::string& appName, const std::string& token,
                                                           const std::string& kdid, const std::string& oldAid,
                                                           std::shared_ptr<AidDelegate> delegate) {
    // These fields are set before the connection starts, because its callbacks read them.
    delegate_ = std::move(delegate);
    oldAid_ = oldAid;
    appName_ = appName;
    Value url = postUrlTokenKdidOldAid(appName, token, kdid, oldAid);
    // Needs an object owned by a shared_ptr, as make gives. The connection holds its delegate and
    // this object holds the connection; resetting connection_ at the end breaks that circle.
    auto self = std::static_pointer_cast<AidRequester>(shared_from_this());
    std::shared_ptr<NSURLConnectionDelegate> asDelegate = self;
    connection_ = url.isURL()
                      ? NSURLConnection::connectionWithRequestDelegate(makeRequest(url, kAsyncTimeout), asDelegate)
                      : nullptr;
    // Without a connection this is the only event the delegate gets.
    if (delegate_)
        delegate_->onAidEventChangedAid(connection_ ? AidEventRequestStarted : AidEventRequestNotStarted, oldAid_);
}

void AidRequester::connectionDidReceiveData(NSURLConnection& connection, const Value& data) {
    if (received_.size() + data.bytes().size() > static_cast<size_t>(kMaximumReplyBytes)) {
        // No id is that long: the reply is given up as a failed request.
        connection.cancel();
        received_.clear();
        auto request = connection.originalRequest();
        // Called by hand, because a cancelled connection sends its delegate nothing more.
        connectionDidFailWithError(
            connection, NSURLErrorMake(NSURLErrorDataLengthExceedsMaximum, request ? request->URL() : Value()));
        return;
    }
    received_.insert(received_.end(), data.bytes().begin(), data.bytes().end());
}

void AidRequester::connectionDidFinishLoading(NSURLConnection&) {
    // The reply is read whole, once it is complete.
    auto text = NSString::stringWithBytesEncoding(received_, NSUTF8StringEncoding);
    std::string aid = aidFromJsonOldAid(text ? Value(*text) : Value(), oldAid_);
    // Stored before the delegate is told, so a delegate that reads the storage finds this id.
    AidStorage::instance()->setAidAppName(aid, appName_);
    connection_.reset();
    if (delegate_) delegate_->onAidEventChangedAid(AidEventAidAvailable, aid);
}

// Unlike the synchronous form, a failure stores nothing: the old time stays, and the next request
// goes to the server again.
void AidRequester::connectionDidFailWithError(NSURLConnection&, const Value& error) {
    NSLog("didFailWithError: %@", describeWithoutQuery(error));
    connection_.reset();
    if (delegate_) delegate_->onAidEventChangedAid(AidEventRequestFailed, oldAid_);
}

// --- the manager ----------------------------------------------------------------------------

std::shared_ptr<AidManager> AidManager::instance() { return rt::sharedInstance<AidManager>(staticClass()); }

bool AidManager::isUpToDateDiffDay(double days, double storedTime) {
    // An id stored 12 hours ago gives 0.5, which is below 1; at exactly 24 hours it is out of
    // date. A stored time in the future gives a negative age and counts as up to date.
    return (NSDate::now() - storedTime) / 86400.0 < days;
}

bool AidManager::isAcceptableAppName(const std::string& appName) {
    // The name becomes part of the request's path, so characters that would end or split it are
    // refused; "a.b" passes, "a..b" does not.
    return !appName.empty() && appName.find_first_of("/?#") == std::string::npos &&
           appName.find("..") == std::string::npos;
}

// Blocks the caller when a request is needed. A refused argument answers "", the same as having no
// id.
std::string AidManager::valueTokenKdid(const std::string& appName, const std::string& token, const std::string& kdid) {
    if (!isAcceptableAppName(appName) || token.empty() || kdid.empty()) return "";
    auto storage = AidStorage::instance();
    const std::string stored = storage->aidValue(appName);
    if (!stored.empty() && isUpToDateDiffDay(1, storage->aidGenTime(appName))) return stored;
    return make<AidRequester>()->postRestTokenKdidOldAid(appName, token, kdid, stored);
}

void AidManager::requestAidTokenKdidAidDelegate(const std::string& appName, const std::string& token,
                                                const std::string& kdid, std::shared_ptr<AidDelegate> delegate) {
    // A refused call ends without any event, so the delegate hears nothing.
    if (!isAcceptableAppName(appName) || token.empty() || kdid.empty() || !delegate) return;
    auto storage = AidStorage::instance();
    const std::string stored = storage->aidValue(appName);
    if (!stored.empty() && isUpToDateDiffDay(1, storage->aidGenTime(appName))) {
        // Called on the caller's thread before this method returns, so the delegate must be ready
        // by then.
        delegate->onAidEventChangedAid(AidEventAidAvailable, stored);
        return;
    }
    // Nothing here keeps the requester; once the request has started, its connection does.
    make<AidRequester>()->postRestAsyncTokenKdidOldAidAidDelegate(appName, token, kdid, stored, delegate);
}
