#include "aggregator/AlertTool.h"

#include "aggregator/AlertPresenter.h"

void AlertTool::showAlertArrayWithTitleMessageActionButtonTitleArray(const Value& controller, const Value& title,
                                                                     const Value& message,
                                                                     std::function<void(int64_t)> action,
                                                                     const std::vector<std::string>& buttonTitles) {
    if (!AlertPresenter::systemSupportsAlertControllers()) return;
    VeltoSDKAlert alert;
    alert.window = VeltoSDKAlert::Window::FirstWindow;
    alert.presentingController = controller;
    alert.title = title;
    alert.message = message;
    alert.buttonTitles = buttonTitles;
    alert.action = std::move(action);
    AlertPresenter::present(alert);
}

Value AlertTool::showAlertStringWihtCode(const Value& dictionary) {
    switch (dictionary["code"].integerValue()) {
        case -1: return Value("密码错误");
        case -2: return Value("用户不存在");
        case -10: return Value("需要登录或登录已超时");
        case -11: return Value("短信验证码超时");
        case -12: return Value("短信验证码不正确");
        case -13: return Value("该手机已注册");
        case -14: return Value("服务器注册异常");
        case -100: return Value("不支持该操作");
        case -1002: return Value("版本不匹配");
        case -1101: return Value("昵称已存在");
        case -1102: return Value("该信息(手机号、微信、微博、QQ)已绑定其他账号");
        case -1300: return Value("查询数据为空");
        case -1104: return Value("您已成功参与该活动");
        default: return dictionary["message"];
    }
}

RT_REGISTER(AlertTool, RT_CLASS_OP("showAlertStringWihtCode:", &AlertTool::showAlertStringWihtCode));
RT_CLASS_DEFINED(AlertTool)
