// AidRequester: one request to the device id service for an app name:
// POST "<service base><app>/get_aid/?auth[token]=..&type=kdid&id=..&aid=.."
// with the body "type=focus-c" (query values percent-encoded; the service
// base is KDIDSettings' and must be https). The reply's id replaces the
// stored one; a reply that withdraws it (error 401 or 404) stores ""; any
// other reply, and a failed request, keeps the old id.
//
// The synchronous form blocks its caller (5 s at most); the asynchronous one
// runs on the calling thread's run loop (30 s at most) and tells the
// delegate there. A reply longer than kMaximumReplyBytes is given up as it
// comes, as a failed request. A log line never carries the request's query.
#pragma once

#include <memory>
#include <string>

#include "platform/net/NSURLConnection.h"

enum AidEvent : int {
    AidEventRequestStarted = 1000,
    AidEventAidAvailable = 1001,
    AidEventRequestFailed = 1002,
    AidEventRequestNotStarted = 1003,
};

class AidDelegate {
public:
    virtual ~AidDelegate() = default;
    // 1000 started (the previous id), 1001 an id (from the store or a reply),
    // 1002 failed (the previous id), 1003 not started (the previous id).
    virtual void onAidEventChangedAid(int event, const std::string& aid) = 0;
};

class AidRequester : public NSObject, public NSURLConnectionDataDelegate {
    RT_CLASS_DECLARED(AidRequester, NSObject)
public:
    static constexpr int64_t kMaximumReplyBytes = 64 * 1024;

    // The request address; nil when the service base is not https.
    static Value postUrlTokenKdidOldAid(const std::string& appName, const std::string& token, const std::string& kdid,
                                        const std::string& oldAid);
    static bool isContainStrContain(const Value& text, const Value& part);
    static std::string aidFromJsonOldAid(const Value& reply, const std::string& oldAid);

    std::string postRestTokenKdidOldAid(const std::string& appName, const std::string& token, const std::string& kdid,
                                        const std::string& oldAid);
    void postRestAsyncTokenKdidOldAidAidDelegate(const std::string& appName, const std::string& token,
                                                 const std::string& kdid, const std::string& oldAid,
                                                 std::shared_ptr<AidDelegate> delegate);

    void connectionDidReceiveData(NSURLConnection& connection, const Value& data) override;
    void connectionDidFinishLoading(NSURLConnection& connection) override;
    void connectionDidFailWithError(NSURLConnection& connection, const Value& error) override;

    // An error's text without the query of its URL.
    static std::string describeWithoutQuery(const Value& error);

private:
    std::shared_ptr<AidDelegate> delegate_;
    std::string oldAid_;
    std::string appName_;
    Bytes received_;
    std::shared_ptr<NSURLConnection> connection_;
};
