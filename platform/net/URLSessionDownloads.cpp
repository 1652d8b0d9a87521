// Download tasks: the file a download is written to, resume data and
// resuming, and a data task becoming a download. Steps of SessionTaskState
// (SessionTaskState.h) and the session's download members.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>

#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/net/NSURLError.h"
#include "platform/net/SessionTaskState.h"
#include "platform/runtime/NSURL.h"
#include "platform/runtime/NeverDestroyed.h"

using namespace session_internal;

namespace {

// Resume data: a binary property list with these keys.
constexpr const char* kResumeURL = "URL";
constexpr const char* kResumeBytes = "bytesReceived";
constexpr const char* kResumeETag = "ETag";
constexpr const char* kResumeLastModified = "Last-Modified";
constexpr const char* kResumeFile = "partialFile";
constexpr const char* kDownloadPrefix = DownloadFiles::kPrefix;

// The download files of this process, and the folders swept. Never
// destroyed: the exit handler that removes the files reads it.
struct KnownFiles {
    std::mutex mutex;
    std::set<std::string> files;
    std::set<std::string> swept;
    KnownFiles() { std::atexit(removeAllAtExit); }
    static void removeAllAtExit();
};

KnownFiles& known() {
    static NeverDestroyed<KnownFiles> k;
    return *k;
}

void KnownFiles::removeAllAtExit() {
    std::lock_guard lock(known().mutex);
    // A partial file this process made and kept for resume data is still listed, so a normal exit
    // deletes it and that data then leads to a full download.
    for (const auto& path : known().files) ::unlink(path.c_str());
    known().files.clear();
}

// Resume data may come from anywhere: only a partial file of our own (in the
// download folder, private, as long as claimed) is ever appended to.
bool isOurPartialFile(const std::filesystem::path& folder, const std::string& path, int64_t offset) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path p(path);
    if (path.empty() || p.parent_path() != folder || p.filename().string().rfind(kDownloadPrefix, 0) != 0) return false;
    auto status = fs::symlink_status(p, ec);
    if (ec || !fs::is_regular_file(status)) return false;
    if ((status.permissions() & (fs::perms::group_all | fs::perms::others_all)) != fs::perms::none) return false;
    auto size = fs::file_size(p, ec);
    return !ec && static_cast<int64_t>(size) >= offset;
}

}  // namespace

std::pair<int64_t, int64_t> SessionTaskState::contentRange(const NSHTTPURLResponse& resp) {
    std::string range = headerIn(resp.headerList(), "Content-Range");
    if (range.rfind("bytes ", 0) != 0) return {-1, -1};
    char* end = nullptr;
    long long start = std::strtoll(range.c_str() + 6, &end, 10);
    if (!end || *end != '-' || start < 0) return {-1, -1};
    size_t slash = range.find('/');
    long long total = slash == std::string::npos ? -1 : std::strtoll(range.c_str() + slash + 1, &end, 10);
    return {start, end && *end == 0 && total > start ? total : -1};
}

void SessionTaskState::openDownloadFile(const TaskRef& task, const SessionRef& s, const NSHTTPURLResponse* http) {
    auto& r = *task->run_;
    bool resuming = !r.resumePath.empty();
    bool continued = false;
    int64_t fullLength = -1;
    if (resuming && http && http->statusCode() == 206) {
        auto [start, length] = contentRange(*http);
        // Appending is right only when the server starts at the byte asked for. With an offset of
        // 500, a range from 400 would repeat 100 bytes, so the task fails; an unreadable range
        // gives -1 and fails too.
        if (start != r.resumeOffset) return fail(task, s, NSURLErrorBadServerResponse);
        fullLength = length;
        std::error_code ec;
        // Append mode writes at the end of the file, so its length must equal the offset first: an
        // 800-byte file with offset 500 loses its last 300 bytes, which the server is about to
        // send again.
        std::filesystem::resize_file(r.resumePath, static_cast<uintmax_t>(r.resumeOffset), ec);
        r.downloadFile = ec ? nullptr : std::fopen(r.resumePath.c_str(), "ab");
        DownloadFiles::lock(r.downloadFile);
        if (r.downloadFile) {
            r.downloadPath = r.resumePath;
            continued = true;
        }
    }
    if (!continued) {
        if (resuming) DownloadFiles::remove(r.resumePath);
        r.downloadPath = DownloadFiles::make(s->downloadFolder());
        r.downloadFile = r.downloadPath.empty() ? nullptr : std::fopen(r.downloadPath.c_str(), "wb");
        DownloadFiles::lock(r.downloadFile);
    }
    r.resumePath.clear();
    if (!resuming) return;
    int64_t offset = continued ? r.resumeOffset : 0;
    int64_t rest = task->countOfBytesExpectedToReceive();
    // A 206 announces only the remaining length, so the offset is added: 500 on disk and 700 to
    // come make 1200. When that length is unknown, the total from Content-Range serves instead.
    // After a fresh start the offset is 0.
    int64_t total = rest >= 0                     ? offset + rest
                    : continued && fullLength > 0 ? fullLength
                                                  : NSURLSessionTransferSizeUnknown;
    task->setCountOfBytesReceived(offset);
    task->setCountOfBytesExpectedToReceive(total);
    if (auto dl = s->downloadDelegate(); dl && !r.downloadCompletion)
        dl->URLSessionDownloadTaskDidResumeAtOffsetExpectedTotalBytes(*s, static_cast<NSURLSessionDownloadTask&>(*task),
                                                                      offset, total);
}

// Hands a data task's transfer to a download task. The delegate learns of the new task before its
// file is opened, and finished is looked at only afterwards, so a transfer that ended during that
// callback opens no file.
SessionTaskState::TaskRef SessionTaskState::becomeDownload(const TaskRef& dataTask, const SessionRef& s) {
    auto& r = *dataTask->run_;
    auto download = s->downloadTaskTakingOver(*dataTask);
    r.kind = TaskKind::Download;
    r.became = download;
    auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(download->response());
    download->setCountOfBytesExpectedToReceive(dataTask->countOfBytesExpectedToReceive());
    if (auto dd = s->dataDelegate())
        dd->URLSessionDataTaskDidBecomeDownloadTask(*s, static_cast<NSURLSessionDataTask&>(*dataTask), download);
    if (!r.finished) openDownloadFile(download, s, http.get());
    return download;
}

// Builds resume data if it can, then cancels in every case; nil means there is nothing to resume
// from. An ETag or Last-Modified is required because a later If-Range request has to name the
// version the partial bytes came from.
Value SessionTaskState::cancelForResume(const TaskRef& task, const SessionRef& s) {
    auto& r = *task->run_;
    Value data;
    auto http = r.attemptResponse;
    if (!r.finished && r.downloadFile && http && (http->statusCode() == 200 || http->statusCode() == 206)) {
        std::string etag = headerIn(http->headerList(), "ETag");
        std::string modified = headerIn(http->headerList(), "Last-Modified");
        if (!etag.empty() || !modified.empty()) {
            // stdio may still hold written bytes in its buffer. isOurPartialFile later compares
            // the size on disk with the count stored here, and a file that is too short would cost
            // the whole resume.
            std::fflush(r.downloadFile);
            Value plist = Value::dictionary({
                {Value::string(kResumeURL), Value::string(task->currentRequest()->URL().absoluteString())},
                {Value::string(kResumeBytes), Value::integer(task->countOfBytesReceived())},
                {Value::string(kResumeETag), Value::string(etag)},
                {Value::string(kResumeLastModified), Value::string(modified)},
                {Value::string(kResumeFile), Value::string(r.downloadPath)},
            });
            data = NSPropertyListSerialization::dataWithPropertyListFormatOptionsError(plist,
                                                                                       NSPropertyListBinaryFormat_v1_0);
            // Set before cancelOnQueue ends the task, and only when there is data, since that data
            // refers to the file by its path.
            r.keepDownloadFile = data.isData();
        }
    }
    cancelOnQueue(task, s);
    return data;
}

void SessionTaskState::finishDownload(const TaskRef& task, const SessionRef& s) {
    auto& r = *task->run_;
    // Closing writes out the buffered bytes and drops the lock, so it comes before anyone is given
    // the location.
    if (r.downloadFile) std::fclose(r.downloadFile);
    r.downloadFile = nullptr;
    if (r.downloadPath.empty()) return fail(task, s, NSURLErrorCannotCreateFile);
    Value location = NSURL::fileURLWithPath(r.downloadPath);
    if (r.downloadCompletion) {
        finish(task, s, Value(), location);
    } else {
        if (auto dl = s->downloadDelegate())
            dl->URLSessionDownloadTaskDidFinishDownloadingToURL(*s, static_cast<NSURLSessionDownloadTask&>(*task),
                                                                location);
        finish(task, s, Value());
    }
}

// Asks for the rest of the file: offset 500 sends bytes=500-. If-Range makes a server send that
// part only while its copy still matches the validator and the whole body otherwise, which is the
// 206 or 200 that openDownloadFile tells apart.
void SessionTaskState::addResumeRange(const SessionTaskState& r, HTTPHeaderList& headers) {
    if (r.kind != TaskKind::Download || r.resumeOffset <= 0) return;
    headers.emplace_back("Range", "bytes=" + std::to_string(r.resumeOffset) + "-");
    headers.emplace_back("If-Range", r.resumeValidator);
}

void SessionTaskState::writeDownloadChunk(const TaskRef& task, const SessionRef& s, const Bytes& bytes, int64_t total) {
    auto& r = *task->run_;
    if (r.downloadFile && std::fwrite(bytes.data(), 1, bytes.size(), r.downloadFile) != bytes.size()) {
        if (r.engineId) URLEngine::shared().cancel(r.engineId);
        r.engineId = 0;
        return fail(task, s, NSURLErrorCannotWriteToFile);
    }
    if (auto dl = s->downloadDelegate(); dl && !r.downloadCompletion)
        dl->URLSessionDownloadTaskDidWriteDataTotalBytesWrittenTotalBytesExpectedToWrite(
            *s, static_cast<NSURLSessionDownloadTask&>(*task), static_cast<int64_t>(bytes.size()), total,
            task->countOfBytesExpectedToReceive());
}

// --- the download files ---------------------------------------------------------

// Readable and writable by the owner only (mkstemp makes it 0600).
std::string DownloadFiles::make(const std::string& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    auto pattern = (std::filesystem::path(folder) / (std::string(kDownloadPrefix) + "XXXXXX")).string();
    // Held from creation to listing: the new file has no lock on it yet, so a sweep in this
    // process running in between would take it for a leftover and delete it.
    std::lock_guard lock(known().mutex);
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) return "";
    ::close(fd);
    known().files.insert(pattern);
    return pattern;
}

// The lock marks the file as in use to sweepOnce in other processes and lasts until the file is
// closed. Null is accepted, so callers pass the result of fopen unchecked.
void DownloadFiles::lock(std::FILE* file) {
    if (file) (void)::flock(::fileno(file), LOCK_EX | LOCK_NB);
}

void DownloadFiles::remove(const std::string& path) {
    if (path.empty()) return;
    std::lock_guard lock(known().mutex);
    ::unlink(path.c_str());
    known().files.erase(path);
}

// Deletes files left by processes that ended without running their exit handler. A folder is
// handled once per process, and counts as done even if it could not be read.
void DownloadFiles::sweepOnce(const std::string& folder) {
    namespace fs = std::filesystem;
    std::lock_guard lock(known().mutex);
    if (!known().swept.insert(folder).second) return;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path path = it->path();
        // A finished download of this process is closed and so no longer locked; only the list
        // keeps it from being swept.
        if (path.filename().string().rfind(kDownloadPrefix, 0) != 0 || known().files.count(path.string())) continue;
        // O_NOFOLLOW refuses a link, and O_NONBLOCK keeps the open from hanging on a named pipe.
        // The checks below then ask the opened file itself.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        // Ours (the owner's), a plain file, and held by no live download.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.c_str());
        ::close(fd);
    }
}

// --- the session's download members -------------------------------------------

std::shared_ptr<NSURLSessionDownloadTask> NSURLSession::downloadTaskWithResumeData(const Value& resumeData) {
    if (!resumeData.isData()) return nullptr;
    Value plist = NSPropertyListSerialization::propertyListWithDataOptionsFormatError(resumeData);
    auto text = [&](const char* key) {
        Value v = plist.isDictionary() ? plist[key] : Value();
        return v.isString() ? v.str() : std::string();
    };
    Value url = Value::url(text(kResumeURL));
    std::string scheme = url.isURL() ? lowercase(NSURL::scheme(url).value_or("")) : "";
    if (scheme != "http" && scheme != "https") {
        auto task = downloadTaskWithRequest(make<NSURLRequest>());
        if (task) task->run_->failAtStart = NSURLErrorCannotDecodeContentData;
        return task;
    }
    auto task = downloadTaskWithRequest(NSURLRequest::requestWithURL(url));
    if (!task) return nullptr;
    Value bytes = plist[kResumeBytes];
    int64_t offset = bytes.isNumber() ? bytes.integerValue() : 0;
    std::string validator = !text(kResumeETag).empty() ? text(kResumeETag) : text(kResumeLastModified);
    std::string path = text(kResumeFile);
    auto& r = *task->run_;
    // Anything doubtful means a full download; a partial file of ours is
    // taken over (and removed when the server starts afresh).
    if (isOurPartialFile(downloadFolder_, path, 0)) r.resumePath = path;
    // Offset and validator are set together or not at all. If the data claims 500 bytes but the
    // file has 300, only resumePath is set: no Range is sent, and openDownloadFile deletes the old
    // file on a 200. A line break in the validator is refused because the text goes into the
    // If-Range header.
    if (offset > 0 && !validator.empty() && validator.find_first_of("\r\n") == std::string::npos &&
        isOurPartialFile(downloadFolder_, path, offset)) {
        r.resumeOffset = offset;
        r.resumeValidator = validator;
    }
    return task;
}

void NSURLSessionDownloadTask::cancelByProducingResumeData(std::function<void(const Value&)> completion) {
    auto session = run_->session.lock();
    if (!session) return;
    if (state_.load() != NSURLSessionTaskStateCompleted && state_.load() != NSURLSessionTaskStateCanceling) {
        willChangeValueForKey("state");
        state_ = NSURLSessionTaskStateCanceling;
        didChangeValueForKey("state");
    }
    auto self = std::static_pointer_cast<NSURLSessionTask>(shared_from_this());
    // The lambda holds the task and the session until it has run. A task already completed or
    // canceling still gets its completion called; cancelForResume gives nil once finished is set.
    session->deliver([self, session, completion] {
        Value data = SessionTaskState::cancelForResume(self, session);
        if (completion) completion(data);
    });
}
