/*
 * Plays a wallet app for tests: it takes a launch URL, records what it finds in it and builds the
 * return URL the app would get back. open() does this in one pass under the mutex: scheme check,
 * unpacking, recording in launches_, then the answer, which waits in pending_ until
 * takeReturnURL() collects it. The setters change the state that open() reads, so call them before
 * the launch they should affect. Faults in a payload are listed in the launch record and do not
 * keep the wallet from answering.
 */
#include "sandbox/payment/FakeWallet.h"

#include <cstdio>

#include "sandbox/kit/Json.h"
#include "sandbox/payment/FakeGateway.h"

namespace sandbox::payment {

namespace {

std::string schemeOf(const std::string& url) {
    size_t at = url.find("://");
    return at == std::string::npos ? "" : url.substr(0, at);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The value of "out_trade_no" in an order's pairs (quoted or not), or "".
std::string tradeNumberIn(const std::string& order) {
    const std::string key = "out_trade_no=";
    // Accepts the key only at the start of a pair, so "xout_trade_no=" is passed over and the
    // search moves on. In partner="1"&out_trade_no="A7"&subject="x" the value is cut at the next
    // "&" and loses its quotes, which leaves A7.
    for (size_t at = order.find(key); at != std::string::npos; at = order.find(key, at + 1)) {
        if (at != 0 && order[at - 1] != '&') continue;
        std::string value = order.substr(at + key.size());
        value = value.substr(0, value.find('&'));
        std::string out;
        for (char c : value)
            if (c != '"') out += c;
        return out;
    }
    return "";
}

}  // namespace

std::string FakeWallet::percentDecode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Two hex digits must follow the "%": "%41" becomes "A", while "%4" or "%zz" is copied as
        // it stands, so decoding has no failure result.
        if (text[i] == '%' && i + 2 < text.size() + 0 && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::string FakeWallet::percentEncode(const std::string& text) {
    std::string out;
    // The unsigned type matters: isalnum is undefined for negative values, and "%02X" needs a byte
    // from 0 to 255. A space becomes "%20".
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            char esc[4];
            std::snprintf(esc, sizeof esc, "%%%02X", c);
            out += esc;
        }
    }
    return out;
}

FakeWallet::FakeWallet(std::set<std::string> installedSchemes) : schemes_(std::move(installedSchemes)) {}

void FakeWallet::setInstalledSchemes(std::set<std::string> schemes) {
    std::lock_guard lock(mutex_);
    schemes_ = std::move(schemes);
}

void FakeWallet::setAnswer(Form form, std::string status, std::string result, std::string memo) {
    std::lock_guard lock(mutex_);
    form_ = form;
    status_ = std::move(status);
    result_ = std::move(result);
    memo_ = std::move(memo);
}

void FakeWallet::setMisbehaviour(Misbehaviour m) {
    std::lock_guard lock(mutex_);
    misbehaviour_ = m;
}

bool FakeWallet::canOpen(const std::string& url) const {
    std::lock_guard lock(mutex_);
    return schemes_.count(schemeOf(url)) > 0;
}

bool FakeWallet::open(const std::string& url) {
    std::lock_guard lock(mutex_);
    WalletLaunch launch;
    launch.url = url;
    launch.walletScheme = schemeOf(url);
    // A launch under a scheme that is not installed is refused and leaves no record.
    if (!schemes_.count(launch.walletScheme)) return false;
    const std::string prefix = launch.walletScheme + "://ambrepayclient/?";
    if (url.compare(0, prefix.size(), prefix) != 0) {
        launch.problems.push_back("not a launch URL");
        launches_.push_back(launch);
        return true;
    }
    const std::string encoded = url.substr(prefix.size());
    // Checked on the text before decoding, because afterwards an escaped "&" and a raw one look
    // the same.
    if (encoded.find_first_of("!*'();:@&=+$,/?#[]{}\" \n") != std::string::npos)
        launch.problems.push_back("payload not fully escaped");
    std::string payload = percentDecode(encoded);
    auto doc = kit::parseJson(payload);
    if (!doc) {
        launch.problems.push_back("payload not JSON");
    } else {
        launch.dataString = doc->stringAt("dataString");
        launch.fromAppUrlScheme = doc->stringAt("fromAppUrlScheme");
        launch.requestType = doc->stringAt("requestType");
        if (launch.requestType != "SafePay") launch.problems.push_back("requestType");
        if (launch.dataString.empty()) launch.problems.push_back("dataString");
        if (launch.fromAppUrlScheme.empty()) launch.problems.push_back("fromAppUrlScheme");
    }
    launches_.push_back(launch);

    std::string result = result_;
    // When the launch carries no order number, the placeholder is replaced by nothing.
    for (size_t at = result.find(kPaidOrder); at != std::string::npos; at = result.find(kPaidOrder))
        result.replace(at, std::string(kPaidOrder).size(), tradeNumberIn(launch.dataString));
    std::string answer;
    if (form_ == Form::JSON) {
        // The outcome sits one level down, as in
        // {"memo":{"ResultStatus":"9000","memo":"","result":""}}; MemoNotObject puts a plain
        // string in place of the inner object and has no effect on the pairs form.
        std::string memo = misbehaviour_ == Misbehaviour::MemoNotObject
                               ? jsonQuote("not an object")
                               : "{\"ResultStatus\":" + jsonQuote(status_) + ",\"memo\":" + jsonQuote(memo_) +
                                     ",\"result\":" + jsonQuote(result) + "}";
        answer = percentEncode("{\"memo\":" + memo + "}");
    } else {
        answer = percentEncode("resultStatus={" + status_ + "};memo={" + memo_ + "};result={" + result + "}");
    }
    std::string scheme = launch.fromAppUrlScheme, host = "safepay";
    switch (misbehaviour_) {
        case Misbehaviour::WrongHost: host = "elsewhere"; break;
        case Misbehaviour::WrongScheme: scheme = "someotherapp"; break;
        // Drops a return left uncollected by an earlier launch, so that takeReturnURL() finds
        // none.
        case Misbehaviour::NoReturn: pending_.reset(); return true;
        case Misbehaviour::Replay:
            // The first launch has nothing to replay and gets a normal return; later ones get the
            // stored URL again, with the order number it was built with.
            if (!lastReturn_.empty()) {
                pending_ = lastReturn_;
                return true;
            }
            break;
        default: break;
    }
    pending_ = scheme + "://" + host + "?" + answer;
    lastReturn_ = *pending_;
    return true;
}

std::vector<WalletLaunch> FakeWallet::launches() const {
    std::lock_guard lock(mutex_);
    return launches_;
}

std::optional<std::string> FakeWallet::takeReturnURL() {
    std::lock_guard lock(mutex_);
    auto out = pending_;
    pending_.reset();
    return out;
}

}  // namespace sandbox::payment
