#include "shell/TQNetworkRequst.h"

#include <atomic>
#include <cmath>
#include <filesystem>
#include <mutex>

#include "http/HTTPResponseSerializer.h"
#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSUUID.h"
#include "platform/net/NSURLError.h"
#include "platform/net/NSURLResponse.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/NeverDestroyed.h"
#include "shell/NSString+WIT.h"
#include "shell/TQAssetCachePaths.h"
#include "shell/TQDatasManager.h"
#include "shell/TQKeychainTool.h"

namespace {
std::shared_ptr<TQNetworkRequst> requestManagerByName(rt::ReceivingClass) { return TQNetworkRequst::requestManager(); }
}  // namespace

RT_REGISTER(TQNetworkRequst, RT_CLASS_OP("requestManager", &requestManagerByName));
RT_CLASS_DEFINED(TQNetworkRequst)

namespace {

std::string configuredBase(const char* key, const char* fallback) {
    auto setting = NSBundle::mainBundle()->stringSettingForKey(key);
    if (!setting) return fallback;
    std::string text = *setting;
    if (!NSString::hasPrefix(NSString::lowercaseString(text), "https://") || !NSString::hasSuffix(text, "/")) {
        LogWrite(std::string(key) + " is not an https base ending in \"/\"; the built-in one is used");
        return fallback;
    }
    return text;
}

// An id for this process when the keychain keeps none: the server still sees one device.
std::string fallbackDeviceId() {
    static std::once_flag once;
    static NeverDestroyed<std::string> id;
    std::call_once(once, [] { *id = NSUUID::UUID().UUIDString(); });
    return *id;
}

// Closes a manager's session once its tasks are done.
void finish(const std::shared_ptr<CRURLSessionManager>& manager) {
    if (manager) manager->invalidateSessionCancelingTasksResetSession(false, false);
}

std::string errorDescription(const Value& error) {
    Value text = error.userInfo()[NSLocalizedDescriptionKey];
    return text.isString() ? std::string(text.str()) : error.description();
}

// What kind of failure an API call met, for the log: never the reply, the
// request or the URL's query (which may carry tokens).
std::string failureKind(const Value& error) {
    if (!error.isError()) return "no usable reply";
    auto response = error.userInfo()[kHTTPNetworkingOperationFailingURLResponseErrorKey].as<NSHTTPURLResponse>();
    if (response && (response->statusCode() < 200 || response->statusCode() > 299))
        return "status " + std::to_string(response->statusCode());
    const std::string domain = error.domain();
    const int64_t code = error.code();
    if (domain == kHTTPResponseSerializationErrorDomain && code == NSURLErrorCannotDecodeContentData)
        return "the reply's content type is not accepted";
    if (domain == NSURLErrorDomain) {
        if (code == NSURLErrorTimedOut) return "timed out";
        if (code == NSURLErrorCancelled) return "cancelled";
        if (code <= NSURLErrorSecureConnectionFailed && code >= -1206)  // the TLS range
            return "the server's certificate was refused (" + std::to_string(code) + ")";
        return "transport error " + std::to_string(code);
    }
    if (domain == NSFoundationErrorDomain) return "the reply is not JSON (" + std::to_string(code) + ")";
    return domain + " " + std::to_string(code);
}

void logFailure(const std::string& path, const Value& error) {
    LogWrite("shell API " + path.substr(0, path.find('?')) + " failed: " + failureKind(error));
}

}  // namespace

std::shared_ptr<TQNetworkRequst> TQNetworkRequst::requestManager() {
    static std::once_flag once;
    static NeverDestroyed<std::shared_ptr<TQNetworkRequst>> shared;
    std::call_once(once, [] { *shared = make<TQNetworkRequst>(); });
    return *shared;
}

std::string TQNetworkRequst::gameServiceBase() {
    return configuredBase("ShellGameServiceBaseURL", kDefaultGameServiceBase);
}

std::string TQNetworkRequst::dataBase() { return configuredBase("ShellDataBaseURL", kDefaultDataBase); }

std::string TQNetworkRequst::URLForPath(const std::string& path) {
    bool gameService = path.find("login/verify") != std::string::npos || path == "GetGameDetailsById";
    return (gameService ? gameServiceBase() : dataBase()) + path;
}

Value TQNetworkRequst::standardHeaders() {
    std::string deviceId = TQKeychainTool::getDeviceIDInKeychain();
    if (deviceId.empty()) deviceId = fallbackDeviceId();
    const std::string platform = NSBundle::mainBundle()->stringSettingForKey("platform").value_or("iOS");
    Value providerId = TQDatasManager::manager()->providerId();
    return Value::dictionary({{Value("deviceId"), Value(deviceId)},
                              {Value("platform"), Value(platform)},
                              {Value("providerId"), Value(NSString_TQNString::isBlank(providerId))},
                              {Value("romType"), Value("2")}});
}

int64_t TQNetworkRequst::replyCode(const Value& reply) {
    Value code = reply.isDictionary() ? reply["code"] : Value();
    if (code.isNumber()) return code.integerValue();
    if (code.isString()) return NSString::integerValue(code.str());
    return 0;
}

std::shared_ptr<CRHTTPSessionManager> TQNetworkRequst::crManagerWithURL(const std::string&) {
    // 30 s is the whole call's: a server that drips its reply does not hold it longer.
    auto configuration = NSURLSessionConfiguration::defaultSessionConfiguration();
    configuration->setTimeoutIntervalForResource(kTimeout);
    auto manager = CRHTTPSessionManager::create(Value(), configuration);
    manager->setResponseSerializer(CRJSONResponseSerializer::serializer());
    manager->setRequestSerializer(CRHTTPRequestSerializer::serializer());
    auto raw = CRHTTPResponseSerializer::serializer();
    raw->setAcceptableContentTypes(
        Value::set({Value("application/json"), Value("text/json"), Value("text/plain"), Value("text/html")}));
    manager->setResponseSerializer(raw);
    manager->requestSerializer()->setTimeoutInterval(kTimeout);
    manager->setMaximumResponseBytes(kMaximumReplyBytes);
    manager_ = manager;
    return manager;
}

void TQNetworkRequst::POSTParametersSuccessFailure(const std::string& path, const Value& parameters, Success success,
                                                   Failure failure) {
    auto manager = crManagerWithURL(path);
    std::string url = URLForPath(path);
    manager->POSTParametersHeadersProgressSuccessFailure(
        url, parameters, standardHeaders(), nullptr,
        [manager, path, success, failure](const auto&, const Value& body) {
            finish(manager);
            Value error;
            Value reply = NSJSONSerialization::JSONObjectWithDataOptionsError(body, 0, &error);
            if (reply.isNil()) {
                logFailure(path, error);
                if (failure) failure(error);
                return;
            }
            int64_t code = replyCode(reply);
            if (code == 300) {
                LogWrite("shell API " + path + ": code 300, no handler runs");
                return;
            }
            if (code == -2) {
                Value msg = reply.isDictionary() ? reply["msg"] : Value();
                LogWrite("shell API " + path + ": code -2, reLogin");
                Value object = Value::dictionary({{Value("message"), msg.isString() ? msg : Value("")}});
                NSNotificationCenter::defaultCenter()->postNotification(
                    NSNotification::notificationWithNameObjectUserInfo("reLogin", object));
                if (failure) failure(Value());
                return;
            }
            if (success) success(reply);
        },
        [manager, path, failure](const auto&, const Value& error) {
            finish(manager);
            logFailure(path, error);
            if (failure) failure(error);
        });
}

namespace {

void plainCall(const std::shared_ptr<CRHTTPSessionManager>& manager, bool post, const std::string& url,
               const Value& parameters, TQNetworkRequst::Success success, TQNetworkRequst::Failure failure) {
    auto onBody = [manager, success, failure](const auto&, const Value& body) {
        finish(manager);
        Value error;
        Value reply = NSJSONSerialization::JSONObjectWithDataOptionsError(body, 0, &error);
        if (reply.isNil()) {
            if (failure) failure(error);
        } else if (success) {
            success(reply);
        }
    };
    auto onError = [manager, failure](const auto&, const Value& error) {
        finish(manager);
        if (failure) failure(error);
    };
    if (post) manager->POSTParametersHeadersProgressSuccessFailure(url, parameters, Value(), nullptr, onBody, onError);
    else manager->GETParametersHeadersProgressSuccessFailure(url, parameters, Value(), nullptr, onBody, onError);
}

}  // namespace

void TQNetworkRequst::GETParametersSuccessFailure(const std::string& url, const Value& parameters, Success success,
                                                  Failure failure) {
    plainCall(crManagerWithURL(url), false, url, parameters, std::move(success), std::move(failure));
}

void TQNetworkRequst::POST_WEBParametersSuccessFailure(const std::string& url, const Value& parameters, Success success,
                                                       Failure failure) {
    plainCall(crManagerWithURL(url), true, url, parameters, std::move(success), std::move(failure));
}

void TQNetworkRequst::downloadFileDirectoryProgressSuccessFailure(const std::string& url, const std::string& directory,
                                                                  TextBlock progress, TextBlock success,
                                                                  TextBlock failure) {
    auto manager = CRURLSessionManager::create(NSURLSessionConfiguration::defaultSessionConfiguration());
    Value requestURL = Value::url(TQAssetCachePaths::downloadURLText(url));
    auto deliverFailure = [failure](const std::string& text) {
        if (failure) failure(text);
    };
    if (requestURL.isNil()) {
        dispatch_async(dispatch_get_main_queue(), [deliverFailure] { deliverFailure("unsupported URL"); });
        return;
    }
    auto request = NSMutableURLRequest::requestWithURL(requestURL);
    request->setCachePolicy(NSURLRequestUseProtocolCachePolicy);
    request->setTimeoutInterval(kDownloadTimeout);
    request->setTotalTimeoutInterval(kDownloadTimeout);
    // The body lands in a temporary file beside its final place; only a 2xx
    // reply is renamed into place, so a broken transfer never looks cached.
    std::string temporary = directory + "/.download-" + NSUUID::UUID().UUIDString() + ".part";
    auto finalPath = std::make_shared<std::string>();
    // Counted as it is written (the announced length first): past the cap
    // the transfer is cancelled and fails as too long.
    auto tooLong = std::make_shared<std::atomic<bool>>(false);
    manager->setDownloadTaskDidWriteDataBlock(
        [tooLong](NSURLSession&, NSURLSessionDownloadTask& task, int64_t, int64_t written, int64_t expected) {
            if (written <= kMaximumDownloadBytes && expected <= kMaximumDownloadBytes) return;
            if (!tooLong->exchange(true)) task.cancel();
        });
    auto task = manager->downloadTaskWithRequestProgressDestinationCompletionHandler(
        request,
        [progress](NSProgress& p) {
            if (!progress || p.totalUnitCount() <= 0) return;
            double percent = std::floor(static_cast<double>(p.completedUnitCount()) / p.totalUnitCount() * 100);
            progress(std::to_string(static_cast<int>(percent)));
        },
        [temporary, directory, finalPath](const Value&, const std::shared_ptr<NSURLResponse>& response) {
            std::string fallback = "download";
            std::string name =
                TQAssetCachePaths::plainFileName(response ? response->suggestedFilename() : "", fallback);
            *finalPath = directory + "/" + name;
            return Value::fileURL(temporary);
        },
        [manager, temporary, finalPath, tooLong, success, deliverFailure](std::shared_ptr<NSURLResponse> response,
                                                                          const Value&, const Value& error) {
            finish(manager);
            auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response);
            std::error_code ec;
            if (tooLong->load()) {
                std::filesystem::remove(temporary, ec);
                deliverFailure("the file is longer than " + std::to_string(kMaximumDownloadBytes) +
                               " bytes, more than an asset may be");
                return;
            }
            if (!error.isNil() || !http || http->statusCode() < 200 || http->statusCode() > 299) {
                std::filesystem::remove(temporary, ec);
                deliverFailure(!error.isNil()
                                   ? errorDescription(error)
                                   : "download failed with status " + std::to_string(http ? http->statusCode() : 0));
                return;
            }
            std::filesystem::rename(temporary, *finalPath, ec);
            if (ec) {
                std::filesystem::remove(temporary, ec);
                deliverFailure("the downloaded file could not be kept");
                return;
            }
            if (success) success(*finalPath);
        });
    task->resume();
}

void TQNetworkRequst::addRequstHeader(const std::shared_ptr<CRHTTPSessionManager>& manager) {
    manager->requestSerializer()->setValueForHTTPHeaderField(Value("iOS"), "Platform");
}

std::string TQNetworkRequst::handleError(const Value& error) {
    switch (error.code()) {
        case 403: return "哎哟 ~ 你的网络有问题,\n请查看网络设置";
        case NSURLErrorCannotConnectToHost: return "不能连接到服务器,\n请查看网络设置";
        case NSURLErrorTimedOut: return "请求超时";
        default: return "错误:\n" + errorDescription(error);
    }
}

void TQNetworkRequst::cancelRequest() {
    if (!manager_) return;
    auto tasks = manager_->tasks();
    if (tasks.empty()) return;
    LogWrite("返回时取消网络请求");
    for (auto& task : tasks) task->cancel();
}
