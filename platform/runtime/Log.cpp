/*
 * Builds a stamped line from each text, writes it to stderr and hands the bare text to the
 * captures alive at that moment. A capture enters the shared list in its constructor and leaves it
 * in its destructor. One mutex guards the output, that list and the recorded lines, so a capture
 * can be read while other threads log.
 */
#include "platform/runtime/Log.h"
#include "platform/runtime/NeverDestroyed.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace {

// Both never destroyed: threads may log while the process exits.
std::mutex& logMutex() {
    static NeverDestroyed<std::mutex> m;
    return *m;
}

std::vector<LogCapture*>& captures() {
    static NeverDestroyed<std::vector<LogCapture*>> list;
    return *list;
}

std::string timeStamp() {
    using namespace std::chrono;
    auto now = system_clock::now();
    auto secs = system_clock::to_time_t(now);
    auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&secs, &local);
    char buf[40];
    size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
    // strftime returns the length without the terminator, so the milliseconds are written over it:
    // "12:00:05" becomes "12:00:05.042".
    std::snprintf(buf + n, sizeof buf - n, ".%03d", static_cast<int>(millis));
    return buf;
}

}  // namespace

void LogWrite(std::string_view text) {
    std::string line = timeStamp();
    line += ' ';
    line.append(text);
    line += '\n';
    // The line is built before the lock to keep the locked part short. Stamps of different threads
    // may therefore appear slightly out of order.
    std::lock_guard lock(logMutex());
    std::fwrite(line.data(), 1, line.size(), stderr);
    for (LogCapture* c : captures()) c->record(text);
}

LogCapture::LogCapture() {
    std::lock_guard lock(logMutex());
    captures().push_back(this);
}

LogCapture::~LogCapture() {
    std::lock_guard lock(logMutex());
    auto& list = captures();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

// Runs with the mutex already held by LogWrite and must not lock it again, as std::mutex is not
// recursive.
void LogCapture::record(std::string_view text) { lines_.emplace_back(text); }

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(logMutex());
    return lines_;
}

bool LogCapture::contains(std::string_view part) const {
    std::lock_guard lock(logMutex());
    return std::any_of(lines_.begin(), lines_.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

void LogCapture::clear() {
    std::lock_guard lock(logMutex());
    lines_.clear();
}

std::string LogRedact(std::string_view secret) {
    if (secret.size() <= 4) return "***";
    return std::string(secret.substr(0, 2)) + "***";
}
