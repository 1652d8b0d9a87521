// Tracking records, their files and their upload to the fake log endpoint.
#include "payment/MQPTrackManager.h"

#include <thread>

#include "payment/AmbrepaySDK.h"
#include "payment/MQPCrashHandler.h"
#include "payment/MQPTrackModel.h"
#include "payment/MQPTrackUtil.h"
#include "payment/PaymentTestSupport.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSKeyedArchiver.h"

namespace {

using paytest::PaymentTest;

// Lists every file in the tracking folder, not just log files, so tests also see strays.
std::vector<std::string> logFiles() {
    std::vector<std::string> names;
    const Value listing =
        NSFileManager::defaultManager()->contentsOfDirectoryAtPathError(MQPTrackUtil::trackCachePath());
    for (const Value& n : listing.items()) names.push_back(n.str());
    return names;
}

// The given time becomes part of the file name, so tests can predict it: "2024-01-01 00:00:00"
// gives "mqpsdklog_2024-01-01 00:00:00.log". The error entry makes it a record worth uploading.
Value writeRecord(const std::string& time, const std::string& error = "e") {
    auto record = MQPTrackModel::initWithOrderInfo(Value("partner=\"2088\""));
    record->setLogTime(Value(time));
    record->addErrorTrack(MQPErrorTrack::initWithErrorCodeDescription(1, Value(error), Value("")));
    return MQPTrackUtil::writeTrackIntoFile(Value(record));
}

class Tracking : public PaymentTest {
protected:
    void SetUp() override {
        PaymentTest::SetUp();
        manager = MQPTrackManager::shared();
        AmbrepaySDK::defaultService();  // the processor the uploads go through
    }
    void TearDown() override {
        // A start installs process-wide handlers, and a test that ends with a crash report never
        // reaches transactionDidFinish. Without this they would stay installed for the next test.
        MQPCrashHandler::stopTrack();
        PaymentTest::TearDown();
    }
    std::shared_ptr<MQPTrackManager> manager;
};

// Characters that separate entries, fields and groups in a log line must not survive inside a
// value: commas, parentheses and brackets become full-width forms, while "^" and "#" are dropped.
// Whatever ends up empty is written as "-", so each field keeps its position.
TEST(TrackRecords, SafeStringsAndGroups) {
    struct Case {
        Value in;
        const char* out;
    } cases[] = {
        {Value("a,b(c)^d#e"), "a，b（c）de"},
        {Value("^#^"), "-"},
        {Value(""), "-"},
        {Value(), "-"},
        {Value("[x]"), "【x】"},
        {Value("plain"), "plain"},
        {Value::integer(42), "42"},  // an Info.plist version given as an integer
        {Value::array({}), "-"},
    };
    for (const auto& c : cases) EXPECT_EQ(MQPTrackUtil::safeString(c.in), c.out) << c.in.description();
    EXPECT_EQ(MQPTrackModel::fetchOrderInfo(Value("partner=\"2088\"&biz_type=\"trade\"")), "(-,-,-,2088,-,trade,-)");
    // The value ends at the second "=", so "a=b" yields just "a".
    EXPECT_EQ(MQPTrackModel::fetchOrderInfo(Value("trade_no=a=b")), "(a,-,-,-,-,-,-)");
    EXPECT_EQ(MQPErrorTrack::initWithErrorCodeDescription(4, Value("calledH5pay"), Value(""))->description(),
              "wr,calledH5pay,-,-");
}

TEST_F(Tracking, TheRecordLineAndItsArchive) {
    // Made without initWithOrderInfo, so the groups checked here hold only placeholders.
    auto empty = make<MQPTrackModel>();
    std::string line = empty->description();
    EXPECT_EQ(line.rfind("[(-,-),(-),(-),(-),(-),(-),(-),(-),(-),(-),(", 0), 0u) << line;
    EXPECT_FALSE(empty->shouldUpload());

    auto record = MQPTrackModel::initWithOrderInfo(Value("partner=\"2088\""));
    record->addErrorTrack(MQPErrorTrack::initWithErrorCodeDescription(1, Value("deCryptGzip(decrypt err)"), Value("")));
    record->addErrorTrack(MQPErrorTrack::initWithErrorCodeDescription(2, Value("net(http err)"), Value("")));
    // Entries are joined by "^", and the kind number becomes a tag: 1 gives "ex" and 2 gives "ne".
    // The parentheses in the codes come out full-width.
    EXPECT_EQ(record->errorTrack().str(), "ex,deCryptGzip（decrypt err）,-,-^ne,net（http err）,-,-");
    EXPECT_EQ(record->sdkInfo().str(), "(iphone,3,15.5.7,-,com.ambrepay.mcpay,5.0.0,-,-,-)");
    EXPECT_EQ(record->appInfo().str(), "(com.test.app,1,-,-,-)");
    EXPECT_EQ(record->tidInfo().str(), "(-," + identity->kdidValue + ",-,-,-)");
    EXPECT_TRUE(record->shouldUpload());

    Value name = MQPTrackUtil::writeTrackIntoFile(Value(record));
    ASSERT_TRUE(name.isString());
    EXPECT_EQ(name.str(), "mqpsdklog_" + std::string(record->logTime().str()) + ".log");
    auto back = MQPTrackUtil::readTrackFromFile(name).as<MQPTrackModel>();
    ASSERT_TRUE(back);
    // Compares the archive field by field, so a key left out of the encoding or the decoding is
    // named in the failure.
    for (const char* key : {"logTime", "orderInfo", "appInfo", "sdkInfo", "tidInfo", "devInfo", "errorTrack"})
        EXPECT_TRUE(back->valueForKey(key).isEqual(record->valueForKey(key))) << key;
}

// Three bytes that are no valid archive. The read must give nil and also remove the file, or each
// later pass would meet it again.
TEST_F(Tracking, ACorruptFileIsDeletedWhenRead) {
    std::string path = MQPTrackUtil::pathWithFileName("mqpsdklog_broken.log");
    ASSERT_TRUE(NSData_File::writeToFileAtomically(Bytes{1, 2, 3}, path, true));
    EXPECT_FALSE(MQPTrackUtil::readTrackFromFile(Value("mqpsdklog_broken.log")));
    EXPECT_FALSE(NSFileManager::defaultManager()->fileExistsAtPath(path));
}

TEST_F(Tracking, ThirtyFilesSendTheTwentyOneNewestAndDeleteTheRest) {
    // The seconds are padded to two digits so that name order equals time order; unpadded, "9"
    // would sort after "29".
    for (int i = 0; i < 30; ++i) writeRecord("2024-01-01 00:00:" + std::string(i < 10 ? "0" : "") + std::to_string(i));
    NSData_File::writeToFileAtomically(Bytes{1}, MQPTrackUtil::pathWithFileName("stray.txt"), true);
    manager->uploadLogAll();  // on the main thread: no upload completes during the pass
    auto inFlight = manager->uploadTasks();
    // Of seconds 00 to 29 the pass goes from 29 down to 09, which fills the 21 places. The nine
    // files 08 to 00 find the list full and are deleted unsent.
    EXPECT_EQ(inFlight.size(), 21u);
    auto left = logFiles();
    EXPECT_EQ(left.size(), 21u);
    EXPECT_EQ(std::count(left.begin(), left.end(), "stray.txt"), 0);
    EXPECT_EQ(std::count(left.begin(), left.end(), "mqpsdklog_2024-01-01 00:00:08.log"), 0);  // among the oldest
    EXPECT_EQ(std::count(left.begin(), left.end(), "mqpsdklog_2024-01-01 00:00:09.log"), 1);
    // A generous real-time cap: 21 envelopes under the thread checker on a busy machine.
    ASSERT_TRUE(runUntil([&] { return manager->uploadTasks().empty(); }, 120));
    EXPECT_EQ(gateway.requestsFor("log").size(), 21u);
    // Each confirmed upload removes its own file, so nothing is left once the list is empty.
    EXPECT_TRUE(logFiles().empty());
}

TEST_F(Tracking, AFailedUploadKeepsItsFileForTheNextPass) {
    // The endpoint still answers but reports failure, which clears the name from the list and
    // leaves the file in place.
    gateway.setLogResult(false);
    writeRecord("2024-01-01 00:00:00");
    manager->uploadLogFile(Value("mqpsdklog_2024-01-01 00:00:00.log"));
    manager->uploadLogFile(Value("mqpsdklog_2024-01-01 00:00:00.log"));  // in flight: sent once
    ASSERT_TRUE(runUntil([&] { return manager->uploadTasks().empty(); }, 15));
    EXPECT_EQ(gateway.requestsFor("log").size(), 1u);
    EXPECT_EQ(logFiles().size(), 1u);
    gateway.setLogResult(true);
    // The name left the list with the failed reply, so this pass may send the same file again.
    manager->uploadLogAll();
    ASSERT_TRUE(runUntil([&] { return logFiles().empty(); }, 15));
}

TEST_F(Tracking, AtMostSixtyFourLogFilesAreKept) {
    // The number runs from 10 to 79, two digits throughout, so names sort in the order written.
    // With 64 kept, six of the 70 must go, the first one among them.
    for (int i = 0; i < 70; ++i) writeRecord("2024-01-01 00:" + std::to_string(10 + i));
    auto left = logFiles();
    EXPECT_EQ(left.size(), 64u);
    EXPECT_EQ(std::count(left.begin(), left.end(), "mqpsdklog_2024-01-01 00:10.log"), 0);
}

TEST_F(Tracking, TransactionsWriteOnlyRecordsWithErrors) {
    manager->transactionWillStart(Value("partner=\"1\""));
    auto first = manager->currentLog();
    // Ignored because a record is open, so the pointer must be the same one as before.
    manager->transactionWillStart(Value("partner=\"2\""));  // the first record stays open
    EXPECT_EQ(manager->currentLog(), first);
    manager->transactionDidFinish();
    // The record is closed in a block on a global queue, so the test has to wait for it.
    ASSERT_TRUE(runUntil([&] { return !manager->currentLog(); }, 10));
    EXPECT_TRUE(logFiles().empty());

    // Reported between two payments, so the entry must not turn up in the next payment's line.
    manager->onTrackBizErrorError(Value("dropped"), Value());  // no record open
    manager->transactionWillStart(Value("partner=\"3\""));
    // A warning alone is enough to have the record written and sent. The nil detail is stored as
    // an empty string and shows as "-".
    manager->onTrackWarnError(Value("calledH5pay"), Value());
    manager->transactionDidFinish();
    ASSERT_TRUE(runUntil([&] { return gateway.requestsFor("log").size() == 1; }, 15));
    const std::string line = gateway.requestsFor("log")[0].fields.at("line");
    EXPECT_NE(line.find("(wr,calledH5pay,-,-)"), std::string::npos) << line;
    EXPECT_EQ(line.find("dropped"), std::string::npos);
}

TEST_F(Tracking, TheErrorListIsCappedButKeepsTheCrash) {
    manager->transactionWillStart(Value("partner=\"1\""));
    auto record = manager->currentLog();
    // The details alone come to 2000 times 40, or 80,000 bytes, before codes and separators.
    for (int i = 0; i < 2000; ++i) manager->onTrackNetErrorError(Value("net(http err)"), Value(std::string(40, 'x')));
    EXPECT_LE(record->errorTrack().str().size(), MQPTrackModel::kMaxErrorTrackBytes);
    manager->onTrackCraErrorError(Value("std::runtime_error"), Value("boom"));
    // A crash report writes and closes the record at once, without transactionDidFinish. The local
    // pointer keeps the record readable for the checks below.
    EXPECT_FALSE(manager->currentLog());
    std::string list = record->errorTrack().str();
    // The text after the last "^" is the newest entry, so the crash must have been added although
    // the list had been filled before it.
    EXPECT_EQ(list.substr(list.rfind('^') + 1), "cs,std::runtime_error,boom,-");
    EXPECT_EQ(logFiles().size(), 1u);
}

TEST_F(Tracking, ReportsFromManyThreadsAllLand) {
    manager->transactionWillStart(Value("partner=\"1\""));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < 50; ++i)
                manager->onTrackBizErrorError(Value("t" + std::to_string(t) + "-" + std::to_string(i)), Value());
        });
    // All reports must be in before the finish, as entries that arrive after the record is closed
    // are dropped.
    for (auto& th : threads) th.join();
    manager->transactionDidFinish();
    ASSERT_TRUE(runUntil([&] { return gateway.requestsFor("log").size() == 1; }, 15));
    const std::string line = gateway.requestsFor("log")[0].fields.at("line");
    // Eight threads with 50 reports each make 400 entries, and 400 joined entries have 399
    // separators. A lost entry would lower the count.
    EXPECT_EQ(std::count(line.begin(), line.end(), '^'), 399);
}

}  // namespace
