// Log: the one log call of the system, and helpers for tests and secrets.
//
// LogWrite prints "<yyyy-MM-dd HH:mm:ss.SSS> <text>" (local time) to stderr.
// It may be called from any thread; lines never interleave. While a LogCapture
// is alive every line is also recorded (without the time stamp) for tests.
// Secrets are never logged in the clear: pass them through LogRedact first.
#pragma once

#include <string>
#include <string_view>
#include <vector>

void LogWrite(std::string_view text);

// Records every logged line while alive (captures nest; each sees all lines).
// Thread-safe.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;
    bool contains(std::string_view part) const;  // any line contains `part`
    void clear();

private:
    friend void LogWrite(std::string_view text);
    void record(std::string_view text);
    std::vector<std::string> lines_;
};

// A loggable stand-in for a secret: at most its first 2 characters, then
// "***". Secrets of 4 characters or fewer keep no characters at all.
std::string LogRedact(std::string_view secret);
