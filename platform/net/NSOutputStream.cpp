/*
 * Writes bytes to a growing memory buffer or to a file. The status drives everything: open() works
 * once, from the not-open state, writes need the open state, and a failure leaves the error state
 * for good.
 */
#include "platform/net/NSOutputStream.h"

std::shared_ptr<NSOutputStream> NSOutputStream::outputStreamToMemory() { return std::make_shared<NSOutputStream>(); }

// Touches nothing on disk; the file is made or emptied in open().
std::shared_ptr<NSOutputStream> NSOutputStream::outputStreamToFileAtPathAppend(std::string path, bool append) {
    auto s = std::make_shared<NSOutputStream>();
    s->toMemory_ = false;
    s->path_ = std::move(path);
    s->append_ = append;
    return s;
}

NSOutputStream::~NSOutputStream() { close(); }

void NSOutputStream::open() {
    if (status_ != NSStreamStatusNotOpen) return;
    if (!toMemory_) {
        file_ = std::fopen(path_.c_str(), append_ ? "ab" : "wb");
        if (!file_) {
            status_ = NSStreamStatusError;
            return;
        }
    }
    status_ = NSStreamStatusOpen;
}

void NSOutputStream::close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    // An error stays visible after closing, and a stream that was never opened can still be
    // opened.
    if (status_ == NSStreamStatusOpen) status_ = NSStreamStatusClosed;
}

long NSOutputStream::writeMaxLength(const uint8_t* buffer, size_t length) {
    // A null buffer is accepted when the length is 0, and the write then returns 0.
    if (status_ != NSStreamStatusOpen || (!buffer && length)) return -1;
    if (toMemory_) {
        memory_.insert(memory_.end(), buffer, buffer + length);
        return static_cast<long>(length);
    }
    size_t n = std::fwrite(buffer, 1, length, file_);
    // A partial write counts as a failure, and later writes return -1.
    if (n != length) {
        status_ = NSStreamStatusError;
        return -1;
    }
    return static_cast<long>(n);
}

Value NSOutputStream::propertyForKey(const std::string& key) const {
    if (key == NSStreamDataWrittenToMemoryStreamKey && toMemory_) return Value::data(memory_);
    return Value();
}
