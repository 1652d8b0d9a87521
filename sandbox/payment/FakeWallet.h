// FakeWallet: the wallet app's stand-in on the application's URL router. It
// "is installed" under the schemes it is given; a launch URL
// "<scheme>://ambrepayclient/?<payload>" is decoded with the fake's own code
// (percent-decoding, the fakes' JSON kit) and checked ("dataString",
// "fromAppUrlScheme", "requestType" "SafePay"); the wallet then answers with
// the return URL
// "<fromAppUrlScheme>://safepay?..." in the JSON form or the pairs form with a
// chosen status, or misbehaves as scripted. The return is kept for the test
// to deliver (the application's URL handler), as a real app switch would.
//
// Thread safety: every member may be called from any thread.
#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sandbox::payment {

struct WalletLaunch {
    std::string url;
    std::string walletScheme;
    std::string dataString;
    std::string fromAppUrlScheme;
    std::string requestType;
    std::vector<std::string> problems;
};

class FakeWallet {
public:
    enum class Form { JSON, Pairs };
    enum class Misbehaviour { None, WrongHost, WrongScheme, MemoNotObject, Replay, NoReturn };

    explicit FakeWallet(std::set<std::string> installedSchemes = {});

    void setInstalledSchemes(std::set<std::string> schemes);
    // In the answer's result text, kPaidOrder stands for the order number
    // ("out_trade_no") of the order the launch carried, as a wallet names
    // the order it paid.
    static constexpr const char* kPaidOrder = "$PAID_ORDER";
    void setAnswer(Form form, std::string status, std::string result = "", std::string memo = "");
    void setMisbehaviour(Misbehaviour m);

    // The router's questions: can a URL of this scheme open, and open it.
    bool canOpen(const std::string& url) const;
    // True when the wallet took the launch; its return is then kept.
    bool open(const std::string& url);

    std::vector<WalletLaunch> launches() const;
    // The return URL of the last launch (none when the wallet gave none).
    std::optional<std::string> takeReturnURL();

    static std::string percentDecode(const std::string& text);
    static std::string percentEncode(const std::string& text);

private:
    mutable std::mutex mutex_;
    std::set<std::string> schemes_;
    Form form_ = Form::JSON;
    std::string status_ = "9000", result_, memo_;
    Misbehaviour misbehaviour_ = Misbehaviour::None;
    std::vector<WalletLaunch> launches_;
    std::optional<std::string> pending_;
    std::string lastReturn_;
};

}  // namespace sandbox::payment
