/*
 * Checks input streams over each kind of source and then output streams into memory and files.
 * Each input stream is read to its end in small steps, then copied, and the copy must give the
 * same bytes from the start. The output test follows one memory stream through its states and then
 * opens a file that cannot be made.
 */
#include "platform/net/NSInputStream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/net/NSOutputStream.h"

namespace {

// The small default step forces several reads per stream. A failure ends the loop just as the end
// does, so it shows up as missing text.
std::string drain(NSInputStream& s, size_t step = 3) {
    std::string out;
    uint8_t buffer[16];
    for (long n; (n = s.readMaxLength(buffer, std::min(step, sizeof buffer))) > 0;)
        out.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(n));
    return out;
}

}  // namespace

TEST(NSInputStream, SourcesReadTheirBytesAndCopiesStartOver) {
    // The process id keeps test runs at the same time from sharing a file.
    auto file = std::filesystem::temp_directory_path() / ("net-stream-" + std::to_string(::getpid()));
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is read.
    std::ofstream(file) << "file bytes";
    std::function<std::shared_ptr<NSInputStream>()> makeReader;
    // Passes itself as the copier, so each copy gets a fresh `left` holding the whole text.
    makeReader = [&makeReader] {
        auto left = std::make_shared<std::string>("reader");
        return NSInputStream::inputStreamWithReader(
            [left](uint8_t* b, size_t max) -> long {
                // With a step of 3 the calls give "rea", "der" and then 0.
                size_t n = std::min(max, left->size());
                std::copy_n(left->begin(), n, b);
                left->erase(0, n);
                return static_cast<long>(n);
            },
            makeReader);
    };
    struct Case {
        const char* name;
        std::shared_ptr<NSInputStream> stream;
        std::string expected;
        int64_t length;
    } cases[] = {
        {"data", NSInputStream::inputStreamWithData(Value::data("in memory", 9)), "in memory", 9},
        {"file", NSInputStream::inputStreamWithFileAtPath(file.string()), "file bytes", 10},
        {"reader", makeReader(), "reader", -1},
    };
    for (auto& c : cases) {
        EXPECT_EQ(c.stream->knownLength(), c.length) << c.name;
        EXPECT_EQ(drain(*c.stream), c.expected) << c.name;
        // False only because drain() went on until a read returned 0.
        EXPECT_FALSE(c.stream->hasBytesAvailable()) << c.name;
        auto again = c.stream->copy();
        ASSERT_TRUE(again) << c.name;
        EXPECT_EQ(drain(*again, 16), c.expected) << c.name;
    }
    // A reader made without a copier cannot be read again, so there is no copy.
    EXPECT_EQ(NSInputStream::inputStreamWithReader([](uint8_t*, size_t) { return 0L; })->copy(), nullptr);
    std::filesystem::remove(file);
    uint8_t b[4];
    // The missing file is noticed by the open inside the first read.
    EXPECT_EQ(NSInputStream::inputStreamWithFileAtPath("/no/such/file")->readMaxLength(b, 4), -1);
}

TEST(NSOutputStream, MemoryStreamsKeepWhatWasWritten) {
    auto s = NSOutputStream::outputStreamToMemory();
    EXPECT_EQ(s->writeMaxLength(reinterpret_cast<const uint8_t*>("x"), 1), -1);  // not open yet
    s->open();
    EXPECT_TRUE(s->hasSpaceAvailable());
    EXPECT_EQ(s->writeMaxLength(reinterpret_cast<const uint8_t*>("abc"), 3), 3);
    EXPECT_EQ(s->writeMaxLength(reinterpret_cast<const uint8_t*>("de"), 2), 2);
    s->close();
    // The written bytes can still be fetched after the stream is closed.
    Value data = s->propertyForKey(NSStreamDataWrittenToMemoryStreamKey);
    EXPECT_EQ(std::string(data.bytes().begin(), data.bytes().end()), "abcde");
    EXPECT_EQ(s->streamStatus(), NSStreamStatusClosed);
    // Opening does not create missing folders, so this ends in the error state.
    auto bad = NSOutputStream::outputStreamToFileAtPathAppend("/no/such/dir/file", false);
    bad->open();
    EXPECT_EQ(bad->streamStatus(), NSStreamStatusError);
}
