// NSInputStream: a readable byte stream used as a request body, over data in
// memory, a file, or a caller's read function.
//
// A stream is read from one thread at a time (the URL-loading engine reads a
// body stream on its own thread). `copy()` gives a fresh, unopened stream over
// the same source when the source can be re-read (data, files, readers made
// with a copier), or nullptr: the session asks its delegate for a new body
// stream when it has to send a body again and the stream cannot be copied.
// Subclasses (a multipart body, say) override the virtual members.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/runtime/Value.h"

class NSInputStream {
public:
    // Reads up to `max` bytes; 0 at the end, -1 on failure.
    using ReadFunction = std::function<long(uint8_t* buffer, size_t max)>;

    static std::shared_ptr<NSInputStream> inputStreamWithData(Value data);
    static std::shared_ptr<NSInputStream> inputStreamWithFileAtPath(std::string path);
    // `copier`, when given, makes the stream copyable: it returns a fresh
    // stream that reads the same bytes from the start.
    static std::shared_ptr<NSInputStream> inputStreamWithReader(
        ReadFunction read, std::function<std::shared_ptr<NSInputStream>()> copier = nullptr);

    virtual void open();
    virtual void close();
    // Same contract as ReadFunction; opens the stream when needed.
    virtual long readMaxLength(uint8_t* buffer, size_t max);
    virtual bool hasBytesAvailable() const;
    // Total length when known (data, files), -1 otherwise.
    virtual int64_t knownLength() const;
    virtual std::shared_ptr<NSInputStream> copy() const;

private:
    struct Source;
    std::shared_ptr<Source> source_;
    bool open_ = false;
    bool atEnd_ = false;
    bool failed_ = false;
    size_t offset_ = 0;
    std::FILE* file_ = nullptr;

public:
    NSInputStream() = default;
    virtual ~NSInputStream();
    NSInputStream(const NSInputStream&) = delete;
    NSInputStream& operator=(const NSInputStream&) = delete;
};
