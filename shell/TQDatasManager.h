// TQDatasManager: the game shell's state (game id, provider id, start URL,
// launch image, the web-mode and interception switches, the latest role
// report) and its seven calls to the shell HTTP API.
//
// One shared instance for the process. Fields are read and written on the
// main thread only; every success and failure block runs on the main queue.
// A request value that is absent (a field the page left out, no user id yet,
// no role report before the play-time report) is sent as "", so every call
// carries all of its keys.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "shell/TQPayResult.h"
#include "shell/TQRoleResult.h"
#include "shell/TQUserInfo.h"

class TQDatasManager : public NSObject {
    RT_CLASS_DECLARED(TQDatasManager, NSObject)
    RT_PROPERTY(bool, isFrist, setIsFrist)
    RT_PROPERTY(bool, webIsOn, setWebIsOn)
    RT_PROPERTY(bool, httpIsOn, setHttpIsOn)
    RT_PROPERTY(Value, txtArray, setTxtArray)
    RT_PROPERTY(Value, providerId, setProviderId, rt::objectTypeCode("NSString"))
    RT_PROPERTY(Value, gameId, setGameId, rt::objectTypeCode("NSString"))
    RT_PROPERTY(Value, gameUrl, setGameUrl, rt::objectTypeCode("NSString"))
    RT_PROPERTY(Value, launch_image, setLaunch_image, rt::objectTypeCode("NSString"))
    RT_PROPERTY(std::shared_ptr<TQRoleResult>, roleRes, setRoleRes)

public:
    static constexpr const char* kDetailsFailure = "获取游戏信息失败！";
    static constexpr const char* kOrderFailure = "生成订单失败了";
    static constexpr const char* kOrderFailureButton = "我知道了";
    static constexpr const char* kPlayTimeSeconds = "180";

    TQDatasManager();
    static std::shared_ptr<TQDatasManager> manager();
    // Tests only: a fresh shared instance.
    static void resetForTesting();

    using Done = std::function<void()>;
    using TextBlock = std::function<void(const Value& text)>;

    void getGameUrlsuccessFailure(Done success, TextBlock failure);
    // Start-up: empties txtArray and reports game start.
    void getTXTDatas();
    void uploadStartGame();
    // Success gets the shell's user id; failures are silent.
    void verifyLoginSuccessFailure(const Value& parameters, TextBlock success, TextBlock failure);
    void login(const Value& userId);
    // Success gets the order number; a refused order shows an alert and calls
    // neither; a transport failure calls failure with the error's description
    // (nil for code -2).
    void paySuccessFailure(const std::shared_ptr<TQPayResult>& order, TextBlock success, TextBlock failure);
    void uploadRole(const std::shared_ptr<TQRoleResult>& role);
    void uploadTimer();

    // A reply with code 1 and a dictionary under "data".
    static bool isSuccessWithData(const Value& reply);
    // The start URL with "indexapp.html" appended when it holds none.
    static std::string startURL(const std::string& url);
};
