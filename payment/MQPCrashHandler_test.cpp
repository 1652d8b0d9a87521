// Crashes during a payment: the signal path leaves a note that the next
// upload pass turns into a "cs" record for the fake log endpoint; exceptions
// are recorded at once; both end by the handler that was there before; and
// the handlers are put back exactly.
#include "payment/MQPCrashHandler.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <exception>
#include <stdexcept>

#include "payment/AmbrepaySDK.h"
#include "payment/MQPTrackManager.h"
#include "payment/MQPTrackModel.h"
#include "payment/MQPTrackUtil.h"
#include "payment/PaymentTestSupport.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NSFileManager.h"

namespace {

using paytest::PaymentTest;

void previousSignalHandler(int) {
    const char text[] = "previous handler\n";
    (void)!::write(2, text, sizeof text - 1);
    _exit(7);
}

void previousTerminate() {
    const char text[] = "previous terminate\n";
    (void)!::write(2, text, sizeof text - 1);
    _exit(9);
}

// A real segfault: the undefined-behaviour sanitizer would otherwise stop
// at the null store before the signal is raised.
__attribute__((no_sanitize("undefined"))) void crashBySegfault() {
    // A volatile pointer: the compiler cannot see that it is null and drop the store.
    volatile int* volatile nothing = nullptr;
    *nothing = 1;
}

// Recursion until the stack runs out; the count keeps it finite to the compiler.
__attribute__((noinline, no_sanitize("address", "undefined"))) int overflowStack(volatile char* previous, long depth) {
    volatile char frame[4096];
    frame[0] = previous ? previous[0] : 1;
    if (depth > 1000000000L) return frame[0];
    return overflowStack(frame, depth + 1) + frame[1];
}

// The descriptor number `path` is open under, -1 when none.
int descriptorOf(const std::string& path) {
    for (int fd = 0; fd < 1024; ++fd) {
        char link[512];
        ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link - 1);
        if (n > 0 && std::string(link, static_cast<size_t>(n)) == path) return fd;
    }
    return -1;
}

std::string targetOf(int fd) {
    char link[512];
    ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link - 1);
    return n > 0 ? std::string(link, static_cast<size_t>(n)) : "";
}

void thrower() { throw std::runtime_error("boom"); }

// An exception that leaves a function which may not throw ends in terminate.
void throwThrough() noexcept {
    void (*volatile call)() = thrower;
    call();
}

class Crashes : public PaymentTest {
protected:
    void SetUp() override {
        PaymentTest::SetUp();
#if defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "forking death tests are not run under the thread sanitizer";
#endif
        // The child is a new run of this binary: a forked copy of a process with
        // server and queue threads could stop on a lock one of them held.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        shareFoldersWithDeathTestChildren();  // the child writes where the parent looks
        AmbrepaySDK::defaultService();
    }
    std::vector<std::string> logFiles() {
        std::vector<std::string> names;
        const Value listing =
            NSFileManager::defaultManager()->contentsOfDirectoryAtPathError(MQPTrackUtil::trackCachePath());
        for (const Value& n : listing.items()) names.push_back(n.str());
        return names;
    }
    // The next payment's pass turns the note into a record and uploads it.
    std::string uploadedLine() {
        MQPTrackManager::shared()->uploadLogAll();
        EXPECT_TRUE(runUntil([&] { return gateway.requestsFor("log").size() == 1; }, 15));
        auto logs = gateway.requestsFor("log");
        return logs.empty() ? "" : logs[0].fields.at("line");
    }
};

TEST_F(Crashes, ASegfaultEndsByThePreviousHandlerAndItsRecordIsUploadedLater) {
    EXPECT_EXIT(
        {
            signal(SIGSEGV, previousSignalHandler);
            MQPCrashHandler::beginTrack("partner=\"2088\"&sign=\"secret\"");
            crashBySegfault();
        },
        ::testing::ExitedWithCode(7), "previous handler");
    std::string line = uploadedLine();
    EXPECT_NE(line.find("cs,Signal Lost 11,"), std::string::npos) << line;
    EXPECT_NE(line.find("(-,-,-,2088,-,-,-)"), std::string::npos) << line;
    EXPECT_EQ(line.find("secret"), std::string::npos);
    EXPECT_FALSE(NSFileManager::defaultManager()->fileExistsAtPath(MQPCrashHandler::notePath()));
}

// The handler runs on an alternate stack on whichever thread overflows its own.
TEST_F(Crashes, AStackOverflowOnAWorkerThreadIsRecorded) {
    EXPECT_EXIT(
        {
            // The previous action cannot run on the exhausted stack either: the default ends the process.
            signal(SIGSEGV, SIG_DFL);
            MQPCrashHandler::beginTrack("partner=\"2088\"");
            dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                           [] { overflowStack(nullptr, 0); });
            for (;;) pause();
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    std::string line = uploadedLine();
    EXPECT_NE(line.find("cs,Signal Lost 11,"), std::string::npos) << line;
}

// A signal that read the note's descriptor just before stopTrack must not write
// into a file opened afterwards: the number is kept, pointing at /dev/null.
TEST_F(Crashes, TheNotesDescriptorIsNeverGivenToAnotherFile) {
    for (int round = 0; round < 2; ++round) {
        MQPCrashHandler::beginTrack("partner=\"1\"");
        int note = descriptorOf(MQPCrashHandler::notePath());
        ASSERT_GE(note, 0);
        MQPCrashHandler::stopTrack();
        EXPECT_EQ(targetOf(note), "/dev/null");
        int other = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
        EXPECT_NE(other, note);
        ::close(other);
    }
}

TEST_F(Crashes, AnAbortWithTheDefaultActionStillEndsTheProcess) {
    EXPECT_EXIT(
        {
            signal(SIGABRT, SIG_DFL);
            MQPCrashHandler::beginTrack("partner=\"1\"");
            std::abort();
        },
        ::testing::KilledBySignal(SIGABRT), "");
    std::string line = uploadedLine();
    EXPECT_NE(line.find("cs,Signal Lost 6,"), std::string::npos) << line;
}

TEST_F(Crashes, AnUncaughtExceptionIsRecordedAtOnceAndReachesThePreviousHandler) {
    EXPECT_EXIT(
        {
            std::set_terminate(previousTerminate);
            MQPTrackManager::shared()->transactionWillStart(Value("partner=\"2088\""));
            throwThrough();
        },
        ::testing::ExitedWithCode(9), "previous terminate");
    auto files = logFiles();
    ASSERT_EQ(files.size(), 1u);
    auto record = MQPTrackUtil::readTrackFromFile(Value(files[0])).as<MQPTrackModel>();
    ASSERT_TRUE(record);
    std::string list = record->errorTrack().str();
    EXPECT_EQ(list.rfind("cs,std::runtime_error,boom ", 0), 0u) << list;
}

TEST_F(Crashes, StopPutsBackExactlyWhatBeginFound) {
    struct sigaction mine {};
    mine.sa_handler = previousSignalHandler;
    mine.sa_flags = SA_RESTART;
    sigemptyset(&mine.sa_mask);
    sigaddset(&mine.sa_mask, SIGUSR1);
    for (int sig : {SIGABRT, SIGILL, SIGSEGV, SIGFPE, SIGBUS}) sigaction(sig, &mine, nullptr);
    std::terminate_handler before = std::set_terminate(previousTerminate);

    MQPCrashHandler::stopTrack();  // nothing saved yet: nothing changes
    MQPCrashHandler::beginTrack();
    struct sigaction during {};
    sigaction(SIGSEGV, nullptr, &during);
    EXPECT_NE(during.sa_handler, previousSignalHandler);
    EXPECT_NE(std::get_terminate(), previousTerminate);
    MQPCrashHandler::stopTrack();
    for (int sig : {SIGABRT, SIGILL, SIGSEGV, SIGFPE, SIGBUS}) {
        struct sigaction now {};
        sigaction(sig, nullptr, &now);
        EXPECT_EQ(now.sa_handler, previousSignalHandler) << sig;
        EXPECT_EQ(now.sa_flags & SA_RESTART, SA_RESTART);
        EXPECT_TRUE(sigismember(&now.sa_mask, SIGUSR1));
    }
    EXPECT_EQ(std::get_terminate(), previousTerminate);
    EXPECT_FALSE(NSFileManager::defaultManager()->fileExistsAtPath(MQPCrashHandler::notePath()));
    std::set_terminate(before);
    for (int sig : {SIGABRT, SIGILL, SIGSEGV, SIGFPE, SIGBUS}) signal(sig, SIG_DFL);
}

}  // namespace
