#include "payment/MQPCrashHandler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cxxabi.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <typeinfo>
#include <vector>

#include "payment/MQPTrackManager.h"
#include "payment/MQPTrackModel.h"
#include "payment/MQPTrackUtil.h"
#include "platform/dispatch/SignalStack.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPathUtilities.h"

namespace {

constexpr int kSignals[] = {SIGABRT, SIGILL, SIGSEGV, SIGFPE, SIGBUS};
constexpr int kSignalCount = 5;

// Never destroyed: a crash may come while the process exits.
std::mutex& gTrackMutex = *new std::mutex;  // beginTrack / stopTrack; never taken in a handler
bool gTracking = false;
struct sigaction gSaved[kSignalCount];
std::terminate_handler gPreviousTerminate = nullptr;
std::string& gNotePath = *new std::string;

// Read by the signal handler: set before the handler is installed.
std::atomic<int> gNoteFd{-1};
// The note's descriptor number, kept for the life of the process once taken
// (under gTrackMutex): stopTrack points it at /dev/null instead of closing it, so
// a handler that read it just before can never write into a file that was
// given the number afterwards.
int gKeptFd = -1;
std::atomic<int> gCrashCount{0};
char gSignalLines[kSignalCount][24];
size_t gSignalLineLengths[kSignalCount];

int indexOfSignal(int sig) {
    for (int i = 0; i < kSignalCount; ++i)
        if (kSignals[i] == sig) return i;
    return -1;
}

void writeAll(int fd, const char* bytes, size_t length) {
    while (length > 0) {
        ssize_t n = ::write(fd, bytes, length);
        if (n <= 0) return;
        bytes += n;
        length -= static_cast<size_t>(n);
    }
}

// Async-signal context: only write, backtrace (warmed), sigaction and raise.
void onSignal(int sig) {
    const int index = indexOfSignal(sig);
    const int count = ++gCrashCount;
    const int fd = gNoteFd.load();
    if (count <= MQPCrashHandler::kMaxRecordedCrashes && fd >= 0 && index >= 0) {
        writeAll(fd, gSignalLines[index], gSignalLineLengths[index]);
        void* frames[128];
        int n = backtrace(frames, 128);
        backtrace_symbols_fd(frames, n < MQPCrashHandler::kMaxFrames ? n : MQPCrashHandler::kMaxFrames, fd);
        writeAll(fd, "END\n", 4);
    }
    if (index >= 0) sigaction(sig, &gSaved[index], nullptr);
    else signal(sig, SIG_DFL);
    raise(sig);
}

std::string demangled(const char* name) {
    int status = 0;
    char* text = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string out = status == 0 && text ? text : name;
    std::free(text);
    return out;
}

Value currentFrames() {
    void* frames[128];
    int n = backtrace(frames, 128);
    Value list = Value::mutableArray();
    if (char** symbols = backtrace_symbols(frames, n)) {
        for (int i = 0; i < n && i < MQPCrashHandler::kMaxFrames; ++i) list.add(Value(symbols[i]));
        std::free(symbols);
    }
    return list;
}

void onTerminate() {
    std::terminate_handler previous;
    {
        std::lock_guard lock(gTrackMutex);
        previous = gPreviousTerminate;
    }
    if (++gCrashCount <= MQPCrashHandler::kMaxRecordedCrashes) {
        std::string name = "std::terminate", reason;
        if (std::exception_ptr current = std::current_exception()) {
            try {
                std::rethrow_exception(current);
            } catch (const std::exception& e) {
                name = demangled(typeid(e).name());
                reason = e.what();
            } catch (...) {
                name = "unknown exception";
            }
        }
        std::string detail = NSStringWithFormat("%@ %@", reason, currentFrames());
        MQPTrackManager::shared()->onTrackCraErrorError(Value(name), Value(detail));
    }
    MQPCrashHandler::stopTrack();
    if (previous) previous();
    std::abort();
}

// Moves `fd` onto the kept number (taking the number first if there is none)
// and gives the kept number; -1 when `fd` is -1 or cannot be moved. Called
// with gTrackMutex held.
int keep(int fd) {
    if (fd < 0) return -1;
    if (gKeptFd < 0) {
        gKeptFd = fd;
        return fd;
    }
    const int moved = ::dup3(fd, gKeptFd, O_CLOEXEC);
    ::close(fd);
    return moved < 0 ? -1 : gKeptFd;
}

std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

}  // namespace

std::string MQPCrashHandler::notePath() {
    auto dirs = NSSearchPathForDirectoriesInDomains(NSCachesDirectory, NSUserDomainMask, true);
    return dirs.empty() ? "" : dirs.front() + "/MQPCrash.note";
}

bool MQPCrashHandler::isTracking() {
    std::lock_guard lock(gTrackMutex);
    return gTracking;
}

void MQPCrashHandler::beginTrack(const std::string& order) {
    recordPendingCrash();
    std::lock_guard lock(gTrackMutex);
    if (gTracking) return;
    gNotePath = notePath();
    int fd = gNotePath.empty() ? -1 : ::open(gNotePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    fd = keep(fd);
    if (fd >= 0) {
        // Only the record's order group, never the order (it carries the sign).
        std::string header = "ORDERINFO " + oneLine(MQPTrackModel::fetchOrderInfo(Value(order))) + "\n";
        writeAll(fd, header.data(), header.size());
    }
    void* warm[4];
    backtrace(warm, 4);
    for (int i = 0; i < kSignalCount; ++i) {
        int n = std::snprintf(gSignalLines[i], sizeof gSignalLines[i], "SIGNAL %d\n", kSignals[i]);
        gSignalLineLengths[i] = static_cast<size_t>(n);
    }
    gNoteFd = fd;
    // The handler runs on an alternate stack, so that a stack overflow is recorded too: the
    // platform's threads have one, this thread (the main thread, or one made elsewhere) gets one.
    SignalStack::ensureForThisThread();

    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], nullptr, &gSaved[i]);
    struct sigaction ours {};
    ours.sa_handler = onSignal;
    ours.sa_flags = SA_ONSTACK;
    sigemptyset(&ours.sa_mask);
    for (int sig : kSignals) sigaction(sig, &ours, nullptr);
    gPreviousTerminate = std::set_terminate(onTerminate);
    gTracking = true;
}

void MQPCrashHandler::stopTrack() {
    std::lock_guard lock(gTrackMutex);
    if (!gTracking) return;
    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &gSaved[i], nullptr);
    std::set_terminate(gPreviousTerminate);
    if (gNoteFd.exchange(-1) >= 0) keep(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    // No signal was recorded in this process, or it would not be here.
    if (!gNotePath.empty()) ::unlink(gNotePath.c_str());
    gTracking = false;
}

Value MQPCrashHandler::recordPendingCrash() {
    {
        std::lock_guard lock(gTrackMutex);
        if (gTracking) return {};  // the note is this process's own
    }
    std::string path = notePath();
    if (path.empty()) return {};
    Value data = NSData_File::dataWithContentsOfFile(path);
    if (!data) return {};
    ::unlink(path.c_str());
    std::string text(data.bytes().begin(), data.bytes().end());
    std::string orderInfo;
    int signalNumber = 0;
    Value frames = Value::mutableArray();
    size_t start = 0;
    bool inFrames = false;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        if (line.starts_with("ORDERINFO ") && !signalNumber) {
            orderInfo = line.substr(10);
        } else if (line.starts_with("SIGNAL ") && !signalNumber) {
            signalNumber = std::atoi(line.c_str() + 7);
            inFrames = true;
        } else if (line == "END") {
            break;
        } else if (inFrames && frames.count() < static_cast<size_t>(kMaxFrames)) {
            frames.add(Value(line));
        }
    }
    if (!signalNumber) return {};
    auto record = MQPTrackModel::initWithOrderInfo(Value());
    if (!orderInfo.empty()) record->setOrderInfo(Value(orderInfo));
    record->addErrorTrack(MQPErrorTrack::initWithErrorCodeDescription(
        3, Value(NSStringWithFormat("Signal Lost %d", signalNumber)), Value(frames.copy().description())));
    return MQPTrackUtil::writeTrackIntoFile(Value(record));
}
