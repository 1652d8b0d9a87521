// NSOutputStream: a writable byte stream into memory or a file, the sink of
// the older connection class's callers.
//
// A memory stream keeps what was written and gives it back as data under
// NSStreamDataWrittenToMemoryStreamKey. Scheduling on a run loop is recorded
// only: writes never block. One thread at a time (its owner's).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/runtime/Value.h"

inline constexpr const char* NSStreamDataWrittenToMemoryStreamKey = "NSStreamDataWrittenToMemoryStreamKey";

enum NSStreamStatus : int {
    NSStreamStatusNotOpen = 0,
    NSStreamStatusOpen = 2,
    NSStreamStatusClosed = 6,
    NSStreamStatusError = 7,
};

class NSOutputStream {
public:
    static std::shared_ptr<NSOutputStream> outputStreamToMemory();
    static std::shared_ptr<NSOutputStream> outputStreamToFileAtPathAppend(std::string path, bool append);

    void open();
    void close();
    // Bytes written, or -1 when the stream is not open or the write failed.
    long writeMaxLength(const uint8_t* buffer, size_t length);
    bool hasSpaceAvailable() const { return status_ == NSStreamStatusOpen; }
    int streamStatus() const { return status_; }
    // The written data for NSStreamDataWrittenToMemoryStreamKey (memory streams).
    Value propertyForKey(const std::string& key) const;
    void scheduleInRunLoopForMode(const std::string&) {}

    NSOutputStream() = default;
    ~NSOutputStream();
    NSOutputStream(const NSOutputStream&) = delete;
    NSOutputStream& operator=(const NSOutputStream&) = delete;

private:
    bool toMemory_ = true;
    std::string path_;
    bool append_ = false;
    std::FILE* file_ = nullptr;
    Bytes memory_;
    int status_ = NSStreamStatusNotOpen;
};
