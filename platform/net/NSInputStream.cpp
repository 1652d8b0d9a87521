/*
 * Reads bytes from memory, a file or a caller's function through one interface. What to read sits
 * in a Source that copies share, while the position, file handle and end and failure flags belong
 * to each stream. Opening happens by itself on the first read, and a failure to open is kept and
 * reported by the reads that follow. Closing is final: the stream then counts as being at its end.
 */
#include "platform/net/NSInputStream.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

// `kind` decides which of the other fields is used. Copies share this object, so reading must not
// change it.
struct NSInputStream::Source {
    enum class Kind { Data, File, Reader } kind;
    Value data;
    std::string path;
    ReadFunction read;
    std::function<std::shared_ptr<NSInputStream>()> copier;
};

// A value that is not data gives an empty stream, not a null one.
std::shared_ptr<NSInputStream> NSInputStream::inputStreamWithData(Value data) {
    auto s = std::make_shared<NSInputStream>();
    s->source_ =
        std::make_shared<Source>(Source{Source::Kind::Data, data.isData() ? data.copy() : Value::data({}), {}, {}, {}});
    return s;
}

std::shared_ptr<NSInputStream> NSInputStream::inputStreamWithFileAtPath(std::string path) {
    auto s = std::make_shared<NSInputStream>();
    s->source_ = std::make_shared<Source>(Source{Source::Kind::File, {}, std::move(path), {}, {}});
    return s;
}

std::shared_ptr<NSInputStream> NSInputStream::inputStreamWithReader(
    ReadFunction read, std::function<std::shared_ptr<NSInputStream>()> copier) {
    auto s = std::make_shared<NSInputStream>();
    s->source_ = std::make_shared<Source>(Source{Source::Kind::Reader, {}, {}, std::move(read), std::move(copier)});
    return s;
}

// Inside a destructor the call reaches this class's close(), not a subclass's override.
NSInputStream::~NSInputStream() { close(); }

void NSInputStream::open() {
    if (open_ || !source_) return;
    open_ = true;
    if (source_->kind == Source::Kind::File) {
        file_ = std::fopen(source_->path.c_str(), "rb");
        // open() returns nothing, so the failure is remembered for readMaxLength() to report as
        // -1.
        if (!file_) failed_ = true;
    }
}

void NSInputStream::close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    // `open_` stays set, so a later open() does not start the stream again.
    atEnd_ = true;
}

long NSInputStream::readMaxLength(uint8_t* buffer, size_t max) {
    if (!open_) open();
    // Tested before the end flag, so a file that failed to open still gives -1 after close().
    if (!source_ || failed_) return -1;
    if (atEnd_ || max == 0) return 0;
    switch (source_->kind) {
        case Source::Kind::Data: {
            const Bytes& bytes = source_->data.bytes();
            // `offset_` never passes the size, so the subtraction cannot wrap.
            size_t n = std::min(max, bytes.size() - offset_);
            if (n) std::memcpy(buffer, bytes.data() + offset_, n);
            offset_ += n;
            // Only an empty read marks the end: 9 bytes read 3 at a time give 3, 3, 3, and the
            // fourth call returns 0 and sets the flag.
            if (offset_ >= bytes.size()) atEnd_ = n == 0;
            return static_cast<long>(n);
        }
        case Source::Kind::File: {
            size_t n = std::fread(buffer, 1, max, file_);
            if (n == 0) atEnd_ = true;
            // fread gives 0 both at the end and on an error, and ferror tells them apart.
            return std::ferror(file_) ? -1 : static_cast<long>(n);
        }
        case Source::Kind::Reader: {
            long n = source_->read ? source_->read(buffer, max) : -1;
            // After an end or a failure the function is not called again, and later reads return
            // 0.
            if (n <= 0) atEnd_ = true;
            return n;
        }
    }
    return -1;
}

// Can be true with nothing left, because the end is noticed only by a read that returns 0.
bool NSInputStream::hasBytesAvailable() const { return source_ && !atEnd_ && !failed_; }

int64_t NSInputStream::knownLength() const {
    if (!source_) return -1;
    if (source_->kind == Source::Kind::Data) return static_cast<int64_t>(source_->data.bytes().size());
    if (source_->kind == Source::Kind::File) {
        std::error_code ec;
        // Asks the file system on each call, so the stream need not be open.
        auto size = std::filesystem::file_size(source_->path, ec);
        return ec ? -1 : static_cast<int64_t>(size);
    }
    return -1;
}

std::shared_ptr<NSInputStream> NSInputStream::copy() const {
    if (!source_) return nullptr;
    // A reader's function may hold its own position, so it cannot be shared like data or a path.
    if (source_->kind == Source::Kind::Reader) return source_->copier ? source_->copier() : nullptr;
    auto s = std::make_shared<NSInputStream>();
    s->source_ = source_;
    return s;
}
