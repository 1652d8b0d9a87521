// TQNetworkRequst: the shell's client for the shell HTTP API.
//
// Each API call builds a new session manager (form request serializer, raw
// reply bytes, 30 s for the whole call, JSON/text/HTML content types, 2xx only), picks
// its base from the path (the game-service base for "GetGameDetailsById" and
// any "login/verify" path, the data base for the rest), adds the four
// headers ("deviceId", "platform", "providerId", "romType" "2") and posts the
// parameters form-encoded. The reply envelope's "code" decides: 300 reaches
// nobody (logged), -2 posts "reLogin" and fails with nil, any other code goes
// to success with the parsed reply. The session is closed once its task ends.
// A reply body past kMaximumReplyBytes (the API's replies are a few kilobytes)
// fails the call with -1103 (NSURLErrorDataLengthExceedsMaximum), its bytes
// dropped as they come.
//
// The two bases come from the bundle's Info.plist ("ShellGameServiceBaseURL",
// "ShellDataBaseURL": https, ending in "/"), else the built-in hosts.
//
// Threads: call the API operations on the main thread; success and failure
// run on the main queue, so a caller that blocks the main queue waiting for
// them is never answered. downloadFile may be called from any thread except
// the main one when the caller waits for it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "http/HTTPSessionManager.h"
#include "platform/runtime/Object.h"

class TQNetworkRequst : public NSObject {
    RT_CLASS_DECLARED(TQNetworkRequst, NSObject)

    using Success = std::function<void(const Value& reply)>;
    using Failure = std::function<void(const Value& errorOrNil)>;
    using TextBlock = std::function<void(const std::string& text)>;

    static constexpr const char* kDefaultGameServiceBase = "https://game.tqshell.example/api/";
    static constexpr const char* kDefaultDataBase = "https://data.tqshell.example/api/";
    static constexpr double kTimeout = 30;          // an API call, whole
    static constexpr double kDownloadTimeout = 60;  // a download, whole
    static constexpr int64_t kMaximumReplyBytes = 4 * 1024 * 1024;
    // The largest file a download keeps (the game's assets: images, sounds, fonts).
    static constexpr int64_t kMaximumDownloadBytes = 32 * 1024 * 1024;

    static std::shared_ptr<TQNetworkRequst> requestManager();

    // A new configured manager, kept as manager(); the argument is not used.
    std::shared_ptr<CRHTTPSessionManager> crManagerWithURL(const std::string& url);
    std::shared_ptr<CRHTTPSessionManager> manager() const { return manager_; }

    // The shell API call (main thread).
    void POSTParametersSuccessFailure(const std::string& path, const Value& parameters, Success success,
                                      Failure failure);
    // Plain calls to a full URL: no headers, no envelope; a body that is not JSON fails.
    void GETParametersSuccessFailure(const std::string& url, const Value& parameters, Success success, Failure failure);
    void POST_WEBParametersSuccessFailure(const std::string& url, const Value& parameters, Success success,
                                          Failure failure);
    // Downloads `url` into `directory`. Only a 2xx reply is kept: it is written
    // to a temporary file there and renamed to the server's suggested name,
    // reduced to one plain component. A reply announced longer than
    // kMaximumDownloadBytes, or growing past it, is cancelled as it comes and
    // fails. Progress gets whole percents ("0".."100") on the session's queue;
    // success gets the file's path, failure the error's description, both on
    // the main queue.
    void downloadFileDirectoryProgressSuccessFailure(const std::string& url, const std::string& directory,
                                                     TextBlock progress, TextBlock success, TextBlock failure);

    static void addRequstHeader(const std::shared_ptr<CRHTTPSessionManager>& manager);
    static std::string handleError(const Value& error);
    // Cancels the latest manager's unfinished tasks (logged), if any.
    void cancelRequest();

    // The URL an API path is posted to.
    static std::string URLForPath(const std::string& path);
    static std::string gameServiceBase();
    static std::string dataBase();
    // The four headers of an API call, as sent now.
    static Value standardHeaders();
    // The envelope's code: a number or numeric text, else 0.
    static int64_t replyCode(const Value& reply);

private:
    std::shared_ptr<CRHTTPSessionManager> manager_;
};
