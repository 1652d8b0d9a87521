/*
 * Exercises the device folder against real directories: layout, modes, deletion, name cleaning and
 * the choice of folder at start-up. Tests that touch the disk first create a TemporaryDevice,
 * which puts the process-wide folder at a temporary place, and it must stay alive until the test
 * ends. The name and argument tests are pure string checks and need none. The last test changes
 * the environment and puts it back itself.
 */
#include "platform/foundation/DeviceFolder.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/TemporaryDevice.h"

namespace {

TEST(DeviceFolder, LayoutLivesInTheChosenFolder) {
    TemporaryDevice device;
    EXPECT_EQ(DeviceFolder::path(), device.device);
    EXPECT_EQ(DeviceFolder::keychainPath(), device.device + "/keychain.db");
    EXPECT_EQ(DeviceFolder::profilePath(), device.device + "/device-profile.plist");
    EXPECT_EQ(DeviceFolder::pasteboardsPath(), device.device + "/pasteboards");
    EXPECT_EQ(DeviceFolder::photosPath(), device.device + "/photos");
    EXPECT_EQ(DeviceFolder::currentBundleIdentifier(), "com.test.app");
    EXPECT_EQ(DeviceFolder::currentAppHome(), device.device + "/apps/com.test.app");
}

// The device folder holds private state: 0700 whether it is new or was
// already there with a looser mode.
TEST(DeviceFolder, TheFolderAndAppHomesAreOwnerOnly) {
    TemporaryDevice device;
    // Gives only the permission bits. The failure value 07777 has bits outside the 0777 mask, so
    // it cannot equal a real mode and a failed stat shows up as a mismatch.
    auto modeOf = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 07777u;
    };
    EXPECT_EQ(modeOf(DeviceFolder::path()), 0700u);
    EXPECT_EQ(modeOf(DeviceFolder::currentAppHome()), 0700u);

    const std::string existing = device.root + "/existing";
    // mkdir's mode is narrowed by the process umask, so the chmod after it is what guarantees a
    // start at exactly 0755.
    ASSERT_EQ(::mkdir(existing.c_str(), 0755), 0);
    ::chmod(existing.c_str(), 0755);
    // The folder exists but is empty, so it may be tightened.
    DeviceFolder::setPath(existing);
    EXPECT_EQ(modeOf(existing), 0700u);
    // Also creates "apps" inside, the mark by which the folder is recognised when it is loosened
    // and set again below.
    EXPECT_EQ(modeOf(DeviceFolder::appHomePath("com.other.app")), 0700u);
    ::chmod(existing.c_str(), 0755);
    DeviceFolder::setPath(existing);  // now a device folder: tightened again
    EXPECT_EQ(modeOf(existing), 0700u);

    // A shared folder named by mistake is used but not taken over.
    const std::string shared = device.root + "/shared";
    ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
    ::chmod(shared.c_str(), 0755);
    // One file with an unknown name is enough to make the folder count as someone else's. The
    // temporary stream closes at the end of the statement, so the file is there before setPath()
    // looks.
    std::ofstream(shared + "/someone-elses.txt") << "x";
    DeviceFolder::setPath(shared);
    EXPECT_EQ(modeOf(shared), 0755u);
    // This creates "apps", after which the contents alone would pass as a device folder. The mode
    // stays 0755 only because the first judgement is remembered.
    DeviceFolder::currentAppHome();  // now it holds an app home too
    DeviceFolder::setPath(shared);
    EXPECT_EQ(modeOf(shared), 0755u);
    // Puts the fixture's folder back in use before the fixture goes away.
    DeviceFolder::setPath(device.device);
}

TEST(DeviceFolder, DeletingAnAppHomeKeepsEverythingElse) {
    TemporaryDevice device;
    auto fm = NSFileManager::defaultManager();
    const std::string home = DeviceFolder::currentAppHome();
    // appHomePath() also creates Documents, which the writes below rely on.
    const std::string otherHome = DeviceFolder::appHomePath("com.other.app");
    const Bytes bytes = {1, 2, 3};
    ASSERT_TRUE(NSData_File::writeToFileAtomically(bytes, home + "/Documents/save.dat", true));
    ASSERT_TRUE(NSData_File::writeToFileAtomically(bytes, DeviceFolder::keychainPath(), true));
    ASSERT_TRUE(NSData_File::writeToFileAtomically(bytes, DeviceFolder::pasteboardsPath() + "/general", true));
    ASSERT_TRUE(NSData_File::writeToFileAtomically(bytes, otherHome + "/Documents/other.dat", true));

    // Removes com.test.app while it is the running app.
    EXPECT_TRUE(DeviceFolder::deleteAppHome("com.test.app"));

    EXPECT_FALSE(fm->fileExistsAtPath(home));
    for (const std::string& kept : {DeviceFolder::keychainPath(), DeviceFolder::pasteboardsPath() + "/general",
                                    otherHome + "/Documents/other.dat"})
        EXPECT_TRUE(fm->fileExistsAtPath(kept)) << kept;
    // Next use makes a fresh, empty home.
    EXPECT_EQ(NSHomeDirectory(), home);
    // The home path is the same as before, so the missing file shows that the old contents went,
    // and the Preferences folder shows that the standard folders were built again.
    EXPECT_FALSE(fm->fileExistsAtPath(home + "/Documents/save.dat"));
    EXPECT_TRUE(fm->fileExistsAtPath(home + "/Library/Preferences"));
}

TEST(DeviceFolder, IdentifiersCannotEscapeTheAppsFolder) {
    struct Case {
        const char* id;
        const char* folder;
    } cases[] = {
        {"com.test.app", "com.test.app"}, {"../../etc", ".._.._etc"}, {"a/b", "a_b"},
        {"..", "app.unidentified"},       {"", "app.unidentified"},   {"com.例子", "com.______"},
    };
    // In "../../etc" only the slashes change, which leaves one harmless name, ".._.._etc". The
    // last case has two characters of three UTF-8 bytes each, hence six underscores.
    for (const auto& c : cases) EXPECT_EQ(DeviceFolder::safeFolderName(c.id), c.folder) << c.id;
}

TEST(DeviceFolder, ReadsTheDeviceArgument) {
    struct Case {
        std::vector<const char*> argv;
        const char* expected;
    } cases[] = {
        {{"app", "--device", "/d"}, "/d"},
        {{"app", "--other", "--device=/e"}, "/e"},
        {{"app", "--device"}, ""},
        {{"app"}, ""},
    };
    // The arrays have no null at the end, so the count alone stops the scan. For "--device" in
    // last place, that count is what prevents a read past the end.
    for (const auto& c : cases)
        EXPECT_EQ(DeviceFolder::deviceArgument(static_cast<int>(c.argv.size()), c.argv.data()), c.expected);
}

TEST(DeviceFolder, StartUpUsesTheNamedFolder) {
    TemporaryDevice device;
    // Not created beforehand, so the test also shows that start-up makes the folder. The name has
    // no trailing slash or dots, so it comes back unchanged.
    const std::string named = device.root + "/named";
    const char* argv[] = {"app", "--device", named.c_str()};
    EXPECT_EQ(DeviceFolder::configureFromArguments(3, argv), named);
    EXPECT_EQ(DeviceFolder::currentAppHome(), named + "/apps/com.test.app");
    EXPECT_TRUE(std::filesystem::is_directory(named + "/apps/com.test.app/Library/Caches"));
}

TEST(DeviceFolder, DefaultFollowsXdgDataHome) {
    const char* saved = std::getenv("XDG_DATA_HOME");
    // Copied at once, because setenv may invalidate the pointer that getenv returned. Afterwards
    // saved is only tested for null.
    std::string keep = saved ? saved : "";
    ::setenv("XDG_DATA_HOME", "/x/data", 1);
    EXPECT_EQ(DeviceFolder::defaultPath(), "/x/data/velto-device");
    ::unsetenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // Without HOME the default would lie under /tmp, so this expectation is skipped.
    if (home) {
        EXPECT_EQ(DeviceFolder::defaultPath(), std::string(home) + "/.local/share/velto-device");
    }
    // If the variable was not set at the start, the unsetenv above has already restored that
    // state.
    if (saved) ::setenv("XDG_DATA_HOME", keep.c_str(), 1);
}

}  // namespace
