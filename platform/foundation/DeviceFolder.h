// DeviceFolder: the one folder that stands for the device.
//
// Layout:
//   keychain.db                 the keychain (owned by platform/security)
//   pasteboards/                named pasteboards
//   photos/                     the photo album
//   device-profile.plist        device facts (platform/device)
//   apps/<bundle id>/           each app's home: Documents, Library,
//                               Library/Caches, Library/Preferences, tmp
//
// The folder holds private state: it is made with mode 0700 and set back to
// it when it already existed as a device folder (or empty; any other existing
// folder named by mistake keeps its mode), and so is each app's home; the
// system's own files in it are 0600 (see NSFileManager.h for the rule).
//
// The app picks it with "--device DIR"; the default is
// $XDG_DATA_HOME/velto-device (or ~/.local/share/velto-device). Tests get a
// fresh temporary one from the fixture (platform/testing).
//
// The current app is the main bundle's "CFBundleIdentifier"; without a main
// bundle or an identifier it is "app.unidentified". Identifiers are made safe
// as folder names ("/" and ".." cannot escape the apps folder).
//
// Thread safety: every member may be called from any thread. Changing the
// folder while other threads use paths under the old one is the caller's
// business (tests change it between cases only).
#pragma once

#include <string>

class DeviceFolder {
public:
    // $XDG_DATA_HOME/velto-device, else $HOME/.local/share/velto-device.
    static std::string defaultPath();
    // Uses `dir` (created if missing) from now on; "" goes back to the default.
    static void setPath(const std::string& dir);
    // The folder in use (the default until setPath), created on first use.
    static std::string path();
    // Reads "--device DIR" or "--device=DIR" from a command line; "" if absent.
    static std::string deviceArgument(int argc, const char* const* argv);
    // Start-up: the folder named by "--device", else the default. Returns it.
    static std::string configureFromArguments(int argc, const char* const* argv);

    static std::string keychainPath();
    static std::string pasteboardsPath();  // created on use
    static std::string photosPath();       // created on use
    static std::string profilePath();
    static std::string appsPath();

    // The home of the app with this bundle identifier, its standard folders
    // created when missing.
    static std::string appHomePath(const std::string& bundleIdentifier);
    // "Reinstalling" an app: removes its home and nothing else (keychain,
    // pasteboards, photos and other apps stay). True when nothing is left of it.
    static bool deleteAppHome(const std::string& bundleIdentifier);

    // The running app's bundle identifier and home.
    static std::string currentBundleIdentifier();
    static std::string currentAppHome();

    // The folder name an identifier is kept under.
    static std::string safeFolderName(const std::string& bundleIdentifier);
};
