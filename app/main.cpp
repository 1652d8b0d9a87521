// The game application's entry point.
//
//   velto_game --bundle DIR [--device DIR] [--web-engine chromium|headless] [--out DIR] [--stay]
//              [--time-limit SEC] [--player-phone N --player-sms-codes URL [--player-pays] [--player-centre]]
//
// A command line it cannot take (an unknown option, one without its value or
// with a value it cannot use) ends it at once with the usage text (exit 2).
// Sets up the device folder and the main bundle, adds every library's
// class-load steps to the start-up sequence, then runs the application loop
// with the shell's AppDelegate on an application object whose URL router is
// the device's installed apps. A watcher prints each step of the start-up
// road with its time; the run ends once the road is walked (exit 0), or
// after the time allowed without it (exit 1); --stay keeps it running.
// SIGTERM, SIGINT and SIGHUP end it as its own ending does (exit 128 + the signal).
// With --player-pays the player also buys the page's item four times, the
// wallet app being a stand-in over the sandbox's fake wallet (taken off the
// device for the last payment, which goes by the payment's web cashier); with
// --player-centre the player then walks the user centre and logs out.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "app/ApplicationStartup.h"
#include "app/StartupRoad.h"
#include "app/TerminationSignals.h"
#include "app/WalletAppStandIn.h"
#include "channel/core/QuorinSDK.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/DeviceFolder.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/net/SecTrust.h"
#include "platform/runtime/NeverDestroyed.h"
#include "platform/runtime/StartupSequence.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIInstalledAppsRouter.h"
#include "platform/webkit/WebEngine.h"
#include "shell/TQKeychainTool.h"

// The demo's buyer (--player-pays) has the wallet app on the device too.
static bool installDemoWallet = false;
static NeverDestroyed<std::shared_ptr<WalletAppStandIn>> demoWallet;

// The application object of the game: the device's usual apps (browser,
// settings, store) take the URLs the game and its SDKs open, from the moment
// the object exists, so nothing opened during launch meets the recording router.
class VeltoApplication : public UIApplication {
    RT_CLASS(VeltoApplication, UIApplication)
public:
    VeltoApplication() {
        auto router = std::make_shared<UIInstalledAppsRouter>();
        if (installDemoWallet) *demoWallet = WalletAppStandIn::install(router);
        setURLRouter(router);
    }
};
RT_REGISTER(VeltoApplication);

namespace {

// How long the road may take when --time-limit is not given: a run alone, one
// with the scripted player (logging in, and buying with --player-pays), one
// whose player walks the user centre too.
constexpr int kRoadLimit = 90, kPlayerLimit = 180, kCentreLimit = 300;

std::string usage() {
    const std::string limits = "default " + std::to_string(kRoadLimit) + ", " + std::to_string(kPlayerLimit) +
                               " with a player, " + std::to_string(kCentreLimit) + " with --player-centre";
    return "usage: velto_game --bundle DIR [options]\n"
           "  --bundle DIR        the application bundle (Info.plist, configuration files, nibs)\n"
           "  --device DIR        the device folder (keychain, profile, app homes); default: a folder of the user's\n"
           "  --web-engine NAME   chromium or headless; default: chromium when installed\n"
           "  --out DIR           writes screenshots of the window (PNG) and the start-up transcript there\n"
           "  --stay              keeps running after the start-up road\n"
           "  --time-limit SEC    how long the road may take (" +
           limits +
           ")\n"
           "  --player-phone N    a scripted player logs in by SMS code with this phone number on the login card\n"
           "  --player-sms-codes URL  where the player reads the code sent (GET URL?phone=N&type=8)\n"
           "  --player-pays       the player then buys the page's item by platform coins, WeChat H5, Ambrepay\n"
           "                      and Ambrepay without the wallet app (its web cashier)\n"
           "  --player-centre     the player then walks the user centre and logs out from it\n"
           "                      (the wallet app is a stand-in over the sandbox's fake wallet)\n"
           "  --help              this text\n";
}

// The options velto_game takes, and whether each takes a value (as the next
// argument or after '=').
struct OptionForm {
    std::string_view name;
    bool takesValue;
};
constexpr OptionForm kOptions[] = {
    {"--bundle", true},       {"--device", true},         {"--web-engine", true},   {"--out", true},
    {"--stay", false},        {"--time-limit", true},     {"--player-phone", true}, {"--player-sms-codes", true},
    {"--player-pays", false}, {"--player-centre", false}, {"--help", false},        {"-h", false},
};

// What is wrong with the command line, if anything: an argument that is no
// option of the program, an option without its value (the next argument
// starting with "--" is another option, not a value) or with one it takes none.
std::optional<std::string> misuse(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const size_t equals = arg.find('=');
        const std::string_view name = arg.substr(0, equals);
        const OptionForm* known = nullptr;
        for (const auto& option : kOptions)
            if (option.name == name) known = &option;
        if (!known) return "unknown option " + std::string(arg);
        if (!known->takesValue) {
            if (equals != std::string_view::npos) return std::string(name) + " takes no value";
            continue;
        }
        if (equals != std::string_view::npos) {
            if (arg.size() == equals + 1) return std::string(name) + " needs a value";
            continue;
        }
        if (i + 1 >= argc || std::string_view(argv[i + 1]).empty() || std::string_view(argv[i + 1]).rfind("--", 0) == 0)
            return std::string(name) + " needs a value";
        ++i;
    }
    return std::nullopt;
}

bool flag(int argc, char** argv, const char* name) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return true;
    return false;
}

std::string argument(int argc, char** argv, const char* name) {
    const size_t n = std::strlen(name);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0 && i + 1 < argc) return argv[i + 1];
        if (std::strncmp(argv[i], name, n) == 0 && argv[i][n] == '=') return argv[i] + n + 1;
    }
    return "";
}

// A number of seconds above 0, written whole ("90", "2.5"); nothing else.
std::optional<double> seconds(const std::string& text) {
    if (text.empty()) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(value) || value <= 0) return std::nullopt;
    return value;
}

// Ends the run for a command line it cannot take: what is wrong, then the usage.
int refused(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::fputs(usage().c_str(), stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (flag(argc, argv, "--help") || flag(argc, argv, "-h")) {
        std::fputs(usage().c_str(), stdout);
        return 0;
    }
    if (auto wrong = misuse(argc, argv)) return refused(*wrong);
    const std::string limit = argument(argc, argv, "--time-limit");
    const std::optional<double> timeLimit = seconds(limit);
    if (!limit.empty() && !timeLimit) return refused("--time-limit takes seconds above 0, not " + limit);
    const std::string bundle = argument(argc, argv, "--bundle");
    if (bundle.empty() || !NSBundle::bundleWithPath(bundle)) {
        std::fputs(usage().c_str(), stderr);
        return 2;
    }
    const std::string engine = argument(argc, argv, "--web-engine");
    if (!engine.empty() && engine != "chromium" && engine != "headless") {
        std::fprintf(stderr, "unknown web engine %s (chromium or headless)\n", engine.c_str());
        return 2;
    }
    // From the start: the browser starts early, and a signal must end it too.
    TerminationSignals::install();
    DeviceFolder::configureFromArguments(argc, argv);
    NSBundle::setMainBundlePath(bundle);
    WebEngine::configureFromArguments(argc, argv);
    // The browser starts while the shell asks for the game's details.
    WebEngine::shared()->prewarm();
    // The shell's first API call goes out as the app launches: its headers'
    // device id is read meanwhile.
    TQKeychainTool::loadDeviceIDInBackground();
    DeviceProfile::shared();  // early, so that strings tables follow its languages

    // A bundle pointed at local servers names the certificate authority they use.
    const auto anchors = NSBundle::mainBundle()->stringSettingForKey("TrustAnchorsPEMFile");
    if (anchors && !SecTrustSetExtraAnchorsFromPEMFile(*anchors))
        std::fprintf(stderr, "cannot read the trust anchors in %s\n", anchors->c_str());
    // The first TLS handshake (the shell's first call) then finds them read.
    SecTrustLoadAnchorsInBackground();

    const std::string out = argument(argc, argv, "--out");
    if (!out.empty() &&
        !NSFileManager::defaultManager()->createDirectoryAtPathWithIntermediateDirectoriesAttributesError(
            out, true, Value(), nullptr)) {
        std::fprintf(stderr, "cannot make %s\n", out.c_str());
        return 2;
    }

    // Class-load steps of the libraries, in a fixed order; the application
    // loop runs them before it launches.
    ApplicationStartup::addSteps(StartupSequence::shared());

    auto info = NSBundle::mainBundle()->infoDictionary();
    NSLog("bundle %@ (%@) at %@", NSBundle::mainBundle()->bundleIdentifier(), info["CFBundleShortVersionString"],
          NSBundle::mainBundle()->bundlePath());
    NSLog("device folder %@", DeviceFolder::path());

    StartupRoad::Options options;
    options.outDir = out;
    options.stay = flag(argc, argv, "--stay");
    options.player.phone = argument(argc, argv, "--player-phone");
    options.player.smsCodesURL = argument(argc, argv, "--player-sms-codes");
    if (!options.player.phone.empty() && options.player.smsCodesURL.empty()) {
        std::fputs("--player-phone needs --player-sms-codes\n", stderr);
        return 2;
    }
    options.pays = flag(argc, argv, "--player-pays");
    if (options.pays && options.player.phone.empty()) {
        std::fputs("--player-pays needs --player-phone\n", stderr);
        return 2;
    }
    options.centre = flag(argc, argv, "--player-centre");
    if (options.centre && options.player.phone.empty()) {
        std::fputs("--player-centre needs --player-phone\n", stderr);
        return 2;
    }
    if (options.pays) {
        installDemoWallet = true;
        options.walletLaunches = [] { return *demoWallet ? (*demoWallet)->wallet().launches().size() : size_t(0); };
        options.removeWallet = [] {
            if (*demoWallet) (*demoWallet)->uninstall();
        };
    }
    if (timeLimit) options.timeLimit = *timeLimit;
    else if (options.centre) options.timeLimit = kCentreLimit;
    else if (!options.player.phone.empty()) options.timeLimit = kPlayerLimit;
    else options.timeLimit = kRoadLimit;
    StartupRoad road(options);
    road.start();

    const int status = UIApplicationMain(argc, argv, Value("VeltoApplication"), Value("AppDelegate"));
    if (const int signal = TerminationSignals::received()) return 128 + signal;
    if (status != 0) return status;
    if (!road.walked()) {
        std::printf("start-up road not walked\n");
        return 1;
    }
    std::printf("start-up road walked\n");
    return 0;
}
