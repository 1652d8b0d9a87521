/*
 * Checks the error logger end to end, from the text of one line to the file it lands in and the
 * upload that later removes that file. Each test pins the virtual clock to a day in November 2023,
 * because file names, line times and the choice of file to upload all follow from the date. The
 * logger works on its own queue, so a test calls it, flushes, and then looks at the folder or at
 * what the gateway received. Files of earlier days are written by hand instead of through the
 * logger.
 */
#include "AMSecSecuritySDK/Sources/ASSLogger.h"

#include <filesystem>
#include <fstream>

#include "AMSecSecuritySDK/Sources/AMSecTestSupport.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/NSDate.h"

namespace {

// Noon UTC of a day, so that the device's zone keeps the date.
double noonOf(int year, int month, int day) {
    NSDateComponents c;
    c.year = year;
    c.month = month;
    c.day = day;
    c.hour = 12;
    return NSCalendar::dateFromComponents(c, NSTimeZone::UTC());
}

class ASSLoggerTest : public AMSecTest {
protected:
    std::string folder() const { return appHome() + "/Library/errorlog"; }
    // A file that is missing reads as an empty string, so an expectation on the text fails instead
    // of the read raising.
    std::string read(const std::string& name) const {
        std::ifstream in(folder() + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The folder is created first because an output stream creates no directories. An existing
    // file of that name is replaced, and the temporary stream closes at the end of the statement,
    // so the text is on disk before the logger runs.
    void writeLog(const std::string& name, const std::string& text) {
        std::filesystem::create_directories(folder());
        std::ofstream(folder() + "/" + name, std::ios::binary) << text;
    }
    // Without this wait the expectations would race with the logger's queue.
    void flush() { ASSLogger::sharedInstance()->queue()->waitUntilAllOperationsAreFinished(); }
};

TEST_F(ASSLoggerTest, LinesCarryTimeMessageIdentityAndDevice) {
    auto logger = ASSLogger::sharedInstance();
    // The tid has 25 characters so that the cut to 20 shows in the identity.
    logger->initializeWithArgs(D({{"tid", std::string(25, 't')}, {"kdid", "KDID"}}));
    EXPECT_EQ(logger->loggerInfo(), std::string(20, 't') + ",KDID");
    struct Day {
        int day;
        // Position of the first comma, which is the length of the time in front of it. The 5th
        // gives one digit fewer than the 15th: a line does not pad the day, while the file name
        // does.
        size_t digits;
    } days[] = {{5, 13}, {15, 14}};
    for (auto& d : days) {
        PlatformClock::useVirtualTime(noonOf(2023, 11, d.day));
        logger->addLogWithMessage("boom");
        flush();
        const std::string name = ASSLogger::getCurrentFileName(NSDate::now());
        // Adding 100 and dropping the first digit pads the day: 5 becomes 105 and then "05", 15
        // becomes 115 and then "15".
        EXPECT_EQ(name, "ASSErrorLog202311" + std::to_string(100 + d.day).substr(1) + ".log");
        const std::string line = read(name);
        EXPECT_EQ(line.find(','), d.digits) << line;
        EXPECT_EQ(line.substr(d.digits),
                  ",boom," + std::string(20, 't') + ",KDID," + DeviceProfile::shared()->machine() + ";");
    }
}

TEST_F(ASSLoggerTest, AFileThatWouldPassItsLimitStartsAnew) {
    PlatformClock::useVirtualTime(noonOf(2023, 11, 14));
    const std::string name = ASSLogger::getCurrentFileName(NSDate::now());
    auto logger = ASSLogger::sharedInstance();
    // Generated under the same virtual time as the lines logged below, so it has their exact
    // length and text.
    const Value message = logger->generateMessage("m");
    const std::string line(message.bytes().begin(), message.bytes().end());
    writeLog(name, std::string(ASSLogger::kFileLimit - line.size(), 'x'));  // exactly fits
    logger->addLogWithMessage("m");
    flush();
    EXPECT_EQ(read(name).size(), ASSLogger::kFileLimit);
    logger->addLogWithMessage("m");  // one more does not
    flush();
    // The file now holds the new line alone: the old content is dropped as a whole, not trimmed
    // from the front.
    EXPECT_TRUE(read(name) == line);  // (a failure would print 50 KiB)
}

TEST_F(ASSLoggerTest, TheNewestFinishedDayIsUploadedAndOlderOnesDeleted) {
    PlatformClock::useVirtualTime(noonOf(2023, 11, 14));
    writeLog("ASSErrorLog20231111.log", "20231111120000,old,t,k,d;");
    writeLog("ASSErrorLog20231112.log", "20231112120000,older,t,k,d;");
    writeLog("ASSErrorLog20231113.log", "20231113120000,newest,t,k,d;");
    writeLog("unrelated.txt", "stays");
    ASSCommon::setupEnvironmentMode(0);
    ASSLogger::sharedInstance()->uploadLog();
    flush();
    // One upload carries the text of the 13th; the 11th and 12th are deleted without being sent.
    EXPECT_EQ(gateway.uploadedLogs(), std::vector<std::string>{"20231113120000,newest,t,k,d;"});
    std::vector<std::string> left;
    for (auto& e : std::filesystem::directory_iterator(folder())) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"unrelated.txt"});
    EXPECT_FALSE(gateway.calls().back().compressed);  // the log operation goes uncompressed
}

TEST_F(ASSLoggerTest, TodaysFileIsNeverSentAndAFailedUploadKeepsTheFile) {
    PlatformClock::useVirtualTime(noonOf(2023, 11, 14));
    writeLog("ASSErrorLog20231114.log", "20231114120000,today,t,k,d;");
    // With today's file alone in the folder there is no finished day, so the gateway is not called
    // at all.
    ASSLogger::sharedInstance()->uploadLog();
    flush();
    EXPECT_EQ(gateway.callCount(), 0u);

    writeLog("ASSErrorLog20231113.log", "20231113120000,yesterday,t,k,d;");
    // The call itself succeeds, but its text is not the one updateLog accepts, so the upload
    // counts as failed.
    gateway.queueReply(sandbox::RpcGateway::resultReply(1000, "\"nope\""));
    ASSLogger::sharedInstance()->uploadLog();
    flush();
    EXPECT_EQ(gateway.callCount(), 1u);
    EXPECT_TRUE(std::filesystem::exists(folder() + "/ASSErrorLog20231113.log"));
    // A gateway answering the object form is understood too.
    gateway.queueReply(sandbox::RpcGateway::resultReply(1000, R"({"success":true})"));
    ASSLogger::sharedInstance()->uploadLog();
    flush();
    EXPECT_FALSE(std::filesystem::exists(folder() + "/ASSErrorLog20231113.log"));
}

TEST_F(ASSLoggerTest, NothingIsSentUnlessTheGatewayIsReachedOverWiFi) {
    PlatformClock::useVirtualTime(noonOf(2023, 11, 14));
    writeLog("ASSErrorLog20231113.log", "20231113120000,x,t,k,d;");
    // One case has no connection, the other is reachable but over the mobile network.
    for (auto flags :
         {SCNetworkReachabilityFlags(0), kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsWWAN}) {
        SCNetworkReachabilityInjectFlags(flags);
        ASSLogger::sharedInstance()->uploadLog();
        flush();
    }
    EXPECT_EQ(gateway.callCount(), 0u);
    SCNetworkReachabilityInjectFlags(std::nullopt);
}

TEST_F(ASSLoggerTest, ALargeLogGoesOutWhole) {
    PlatformClock::useVirtualTime(noonOf(2023, 11, 14));
    // Whole lines of 73 bytes are added until 50000 is reached: 685 lines, 50005 bytes.
    std::string text;
    while (text.size() < 50000) text += "20231113120000,a message of some length with details,tid,kdid,iPhone14,2;";
    writeLog("ASSErrorLog20231113.log", text);
    ASSLogger::sharedInstance()->uploadLog();
    flush();
    // This has to be an ASSERT: the next line reads element 0, which must exist.
    ASSERT_EQ(gateway.uploadedLogs().size(), 1u);
    EXPECT_TRUE(gateway.uploadedLogs()[0] == text);
}

}  // namespace
