// The files download tasks write to: those of ended runs are swept when a
// session first uses their folder (but for one a live download holds), and
// those of this process go when it exits, its downloads unfinished.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/DeviceFolder.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/net/NSURLSession.h"
#include "platform/runtime/NSURL.h"
#include "sandbox/RawServer.h"

namespace url_session_download_files_test {

namespace fs = std::filesystem;

constexpr const char* kDeviceVariable = "URL_DOWNLOAD_FILES_TEST_DEVICE";
constexpr int kNoDownloadFile = 3;

std::string newDeviceFolder() {
    std::string pattern = (fs::temp_directory_path() / "net-downloads-XXXXXX").string();
    return ::mkdtemp(pattern.data()) ? pattern : "";
}

// The app's temporary folder on the device.
fs::path tmpOf(const std::string& device) {
    DeviceFolder::setPath(device);
    fs::path tmp = NSTemporaryDirectory();
    fs::create_directories(tmp);
    return tmp;
}

std::vector<std::string> downloadFiles(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().filename().string().rfind("URLDownload-", 0) == 0) names.push_back(entry.path().filename());
    return names;
}

void writePrivate(const fs::path& path) {
    std::ofstream(path) << "partial";
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(URLSessionDownloadFilesTest, FilesOfEndedRunsAreSweptButNotOneALiveDownloadHolds) {
    const std::string device = newDeviceFolder();
    const fs::path tmp = tmpOf(device);
    writePrivate(tmp / "URLDownload-ended");
    writePrivate(tmp / "URLDownload-live");
    std::ofstream(tmp / "other.txt") << "not a download";
    const int held = ::open((tmp / "URLDownload-live").c_str(), O_RDONLY);  // another process's download
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    auto session = NSURLSession::sessionWithConfiguration(NSURLSessionConfiguration::defaultSessionConfiguration());
    EXPECT_EQ(downloadFiles(tmp), std::vector<std::string>{"URLDownload-live"});
    EXPECT_TRUE(fs::exists(tmp / "other.txt"));
    session->invalidateAndCancel();
    ::close(held);
    DeviceFolder::setPath("");
    fs::remove_all(device);
}

// In a child: a download streams into its file, then the process exits.
void exitWhileDownloading(const std::string& device) {
    const fs::path tmp = tmpOf(device);
    // Never destroyed: it serves until the process is gone.
    auto* server = new sandbox::RawServer(sandbox::RawOptions::endless(
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n", std::string(4096, 'd')));
    if (!server->start()) _exit(2);
    static auto session =
        NSURLSession::sessionWithConfiguration(NSURLSessionConfiguration::defaultSessionConfiguration());
    session->downloadTaskWithRequest(NSURLRequest::requestWithURL(Value::url(server->baseURL() + "/file")))->resume();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        auto files = downloadFiles(tmp);
        std::error_code ec;
        if (files.size() == 1 && fs::file_size(tmp / files[0], ec) > 0) break;
        if (std::chrono::steady_clock::now() > end) _exit(kNoDownloadFile);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::exit(0);
}

TEST(URLSessionDownloadFilesDeathTest, ADownloadsFileGoesWhenTheProcessExits) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs this test again: it takes the parent's device folder.
    const char* given = std::getenv(kDeviceVariable);
    const std::string device = given ? given : newDeviceFolder();
    ::setenv(kDeviceVariable, device.c_str(), 1);
    // The child leaves its fake server serving as it exits: under the thread sanitizer a
    // connection thread that has ended unjoined would turn the exit status into a leak report.
    const char* sanitizer = std::getenv("TSAN_OPTIONS");
    const std::string parentOptions = sanitizer ? sanitizer : "";
    ::setenv("TSAN_OPTIONS", (parentOptions + ":report_thread_leaks=0").c_str(), 1);
    EXPECT_EXIT(exitWhileDownloading(device), testing::ExitedWithCode(0), "");
    if (sanitizer) {
        ::setenv("TSAN_OPTIONS", parentOptions.c_str(), 1);
    } else {
        ::unsetenv("TSAN_OPTIONS");
    }
    ::unsetenv(kDeviceVariable);
    EXPECT_TRUE(downloadFiles(tmpOf(device)).empty());
    DeviceFolder::setPath("");
    fs::remove_all(device);
}

}  // namespace url_session_download_files_test
