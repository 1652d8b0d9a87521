/*
 * Chooses and holds the one engine the process uses, and offers helpers for origins, the browser's
 * path and URLs in the log. The name comes from an explicit preference or else the user defaults;
 * the engine is made on the first shared() call and then kept until it is replaced, reset or
 * released at exit. The preference and the engine sit behind one mutex, so threads that ask at the
 * same time get the same engine.
 */
#include "platform/webkit/WebEngine.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <sstream>

#include "platform/foundation/NSUserDefaults.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/NSURL.h"
#include "platform/runtime/NeverDestroyed.h"
#include "platform/webkit/ChromiumWebEngine.h"
#include "platform/webkit/HeadlessWebEngine.h"

namespace {

// The mutex guards both other fields; take it before touching either.
struct EngineChoice {
    std::mutex mutex;
    std::string preferred;
    std::shared_ptr<WebEngine> engine;
};

void releaseEngineAtExit();

// The choice outlives threads still running at exit; the engine it holds is
// let go at exit, at the point where the choice itself used to be destroyed,
// so that a browser still running is closed and its folder removed.
EngineChoice& choice() {
    static NeverDestroyed<EngineChoice> c;
    static const bool registered = std::atexit(releaseEngineAtExit) == 0;
    (void)registered;
    return *c;
}

void releaseEngineAtExit() {
    std::shared_ptr<WebEngine> engine;
    {
        auto& c = choice();
        std::lock_guard<std::mutex> lock(c.mutex);
        // Moved out under the lock but destroyed after it is released, so an engine's shutdown
        // never runs while the mutex is held.
        engine = std::move(c.engine);
    }
}

std::shared_ptr<WebEngine> makeEngine(std::string name) {
    if (name.empty()) {
        // The stored setting counts only when no name was given, and a value that is not a string
        // is ignored.
        Value setting = NSUserDefaults::standardUserDefaults()->objectForKey("WebEngine");
        if (setting.isString()) name = setting.str();
    }
    const bool installed = !WebEngine::chromiumExecutable().empty();
    // An empty name becomes chromium only if it is installed. Every other case, including an
    // unknown name or chromium asked for but not found, ends at the headless engine below.
    if (name.empty() && installed) name = "chromium";
    if (name == "chromium" && installed) return std::make_shared<ChromiumWebEngine>();
    if (name == "chromium" || name.empty()) {
        LogWrite("web engine: chromium is not installed, using headless");
    } else if (name != "headless") {
        LogWrite("web engine: unknown engine \"" + name + "\", using headless");
    }
    return std::make_shared<HeadlessWebEngine>();
}

}  // namespace

WebMessageFrame WebMessageFrame::originOfURL(const std::string& url, bool mainFrame) {
    WebMessageFrame frame;
    frame.mainFrame = mainFrame;
    frame.URL = url;
    std::string inner = url.rfind("blob:", 0) == 0 ? url.substr(5) : url;
    Value parsed = Value::url(inner);
    // A URL that does not parse still gives its text and the main-frame flag, with an empty
    // origin.
    if (!parsed.isURL()) return frame;
    auto lower = [](std::string text) {
        for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    std::string scheme = lower(NSURL::scheme(parsed).value_or(""));
    std::string host = lower(NSURL::host(parsed).value_or(""));
    // Only schemes with a host have an origin of their own; data:, about:
    // and the like are opaque.
    if (scheme.empty() || host.empty()) return frame;
    frame.protocol = scheme;
    frame.host = host;
    frame.port = NSURL::port(parsed).value_or(0);
    if ((scheme == "http" && frame.port == 80) || (scheme == "https" && frame.port == 443)) frame.port = 0;
    return frame;
}

std::shared_ptr<WebEngine> WebEngine::shared() {
    auto& c = choice();
    std::lock_guard<std::mutex> lock(c.mutex);
    // Made while the lock is held, so a second caller waits instead of starting another engine. A
    // preference set afterwards has no effect until the engine is reset.
    if (!c.engine) c.engine = makeEngine(c.preferred);
    return c.engine;
}

void WebEngine::setPreferredEngineName(const std::string& name) {
    auto& c = choice();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.preferred = name;
}

void WebEngine::configureFromArguments(int argc, const char* const* argv) {
    const std::string flag = "--web-engine";
    // Starts after the program name. The last flag wins, "--web-engine=" clears the preference,
    // and a bare flag at the end is ignored.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i] ? argv[i] : "";
        if (arg == flag && i + 1 < argc && argv[i + 1]) {
            setPreferredEngineName(argv[i + 1]);
            ++i;
        } else if (arg.rfind(flag + "=", 0) == 0) {
            setPreferredEngineName(arg.substr(flag.size() + 1));
        }
    }
}

void WebEngine::setShared(std::shared_ptr<WebEngine> engine) {
    auto& c = choice();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.engine = std::move(engine);
}

// The next shared() call chooses again, with the preference as it stands then.
void WebEngine::resetShared() { setShared(nullptr); }

std::string WebEngine::chromiumExecutable() {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // Empty entries of PATH are skipped rather than read as the current directory; the first
        // executable match wins.
        if (dir.empty()) continue;
        std::string candidate = dir + "/chromium";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

std::string WebEngine::loggableURL(std::string_view url) {
    // Cutting the query and fragment first keeps a '/' or '@' inside them from being taken for
    // part of the host.
    url = url.substr(0, url.find_first_of("?#"));
    const size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return std::string(url);
    const size_t hostStart = scheme + 3;
    const size_t pathStart = std::min(url.find('/', hostStart), url.size());
    const size_t at = url.substr(hostStart, pathStart - hostStart).rfind('@');
    if (at == std::string_view::npos) return std::string(url);
    return std::string(url.substr(0, hostStart)) + std::string(url.substr(hostStart + at + 1));
}
