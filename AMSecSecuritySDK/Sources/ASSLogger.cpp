/*
 * Keeps an error log on disk and sends finished days to the gateway. Callers' threads only queue
 * work; the queue's blocks do the file reading, writing and uploading one at a time, so the file
 * steps need no lock of their own. The mutex guards just the identity text, which is set on a
 * caller's thread and read on the queue. Storage failures drop a line or end an upload quietly,
 * since there is nowhere else to report them.
 */
#include "AMSecSecuritySDK/Sources/ASSLogger.h"

#include <algorithm>

#include "AMSecSecuritySDK/Sources/ASSCommon.h"
#include "AMSecSecuritySDK/Sources/ASSCommonUtils.h"
#include "AMSecSecuritySDK/Sources/ASSJsonWrapper.h"
#include "AMSecSecuritySDK/Sources/ASSRPCUpdater.h"
#include "AMSecSecuritySDK/Sources/ASSStaticInfoCollector.h"
#include "AMSecSecuritySDK/Sources/AmbSecXLocalStorage.h"
#include "AMSecSecuritySDK/Sources/deviceInfoSrc/AmbSecXDeviceInfoMXXTIY.h"
#include "AMSecSecuritySDK/Sources/deviceInfoSrc/AmbSecXReachabilityMXXTIY.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/runtime/SharedInstanceSlot.h"

RT_REGISTER(ASSLogger)
RT_CLASS_DEFINED(ASSLogger)

namespace {

constexpr int kLibraryFolder = 1;
// Used both to name the files and to find them for upload. After a change, files under the old
// prefix would be neither sent nor deleted.
constexpr const char* kPrefix = "ASSErrorLog";

std::string formatDate(double date, const char* pattern) {
    NSDateFormatter formatter;
    formatter.setDateFormat(pattern);
    formatter.setTimeZone(NSTimeZone::localTimeZone());
    return formatter.stringFromDate(date);
}

}  // namespace

ASSLogger::ASSLogger() : queue_(NSOperationQueue::create()) {
    // One operation at a time is what protects the files: appending reads, extends and saves the
    // whole file, and a second writer in between would lose lines.
    queue_->setMaxConcurrentOperationCount(1);
    queue_->setName("ASSLogger");
}

std::shared_ptr<ASSLogger> ASSLogger::sharedInstance() {
    // The lock spans both the check and the creation, so two first callers get the same logger.
    std::lock_guard lock(SharedInstanceSlot<ASSLogger>::mutex());
    if (!SharedInstanceSlot<ASSLogger>::instance()) SharedInstanceSlot<ASSLogger>::instance() = make<ASSLogger>();
    return SharedInstanceSlot<ASSLogger>::instance();
}

void ASSLogger::discardSharedInstance() {
    std::lock_guard lock(SharedInstanceSlot<ASSLogger>::mutex());
    // Drops only the slot's reference. Queued blocks hold their own, so an old logger lives until
    // its work is done.
    SharedInstanceSlot<ASSLogger>::instance().reset();
}

std::string ASSLogger::limitedLengthString(const std::string& text) {
    return NSString::length(text) > 20 ? NSString::substringToIndex(text, 20) : text;
}

// Until this is called the identity is empty and lines read "<time>,<message>,,<device>;". Both
// parts are cut to 20, which bounds what the identity adds to each line.
void ASSLogger::initializeWithArgs(const Value& parameters) {
    std::lock_guard lock(mutex_);
    loggerInfo_ = NSStringWithFormat("%@,%@", limitedLengthString(ASSStaticInfoCollector::parameter(parameters, "tid")),
                                     limitedLengthString(ASSStaticInfoCollector::parameter(parameters, "kdid")));
}

std::string ASSLogger::loggerInfo() const {
    std::lock_guard lock(mutex_);
    return loggerInfo_;
}

// The block holds a strong reference, so the line is still written if the shared instance is
// discarded meanwhile. Time, file name and identity are read when the block runs, not here: a line
// held up by an upload carries the later time, and the identity set by then.
void ASSLogger::addLogWithMessage(const std::string& message) {
    auto self = std::static_pointer_cast<ASSLogger>(shared_from_this());
    queue_->addOperationWithBlock([self, message] { self->internal_addLog(message); });
}

void ASSLogger::internal_addLog(const std::string& message) {
    addLogWithMessageWithFileName(message, getCurrentFileName(NSDate::now()));
}

// The date has a fixed width with the year first, so sorting names also sorts days, which
// uploadLogCertified relies on.
std::string ASSLogger::getCurrentFileName(double date) {
    return std::string(kPrefix) + formatDate(date, "yyyyMMdd") + ".log";
}

Value ASSLogger::generateMessage(const std::string& message) const {
    std::string line = NSStringWithFormat("%@,%@,%@,%@;", formatDate(NSDate::now(), "yyyyMMdHHmmss"), message,
                                          loggerInfo(), AmbSecXDeviceInfoMXXTIY::machine());
    return Value::data(line.data(), line.size());
}

void ASSLogger::addLogWithMessageWithFileName(const std::string& message, const std::string& fileName) {
    const Value line = generateMessage(message);
    // The file must exist before its size is asked for. If it can't be created, the line is
    // dropped.
    if (!AmbSecXLocalStorage::isFileExistFromFolderWithPath(fileName, kLibraryFolder, kFolder) &&
        !AmbSecXLocalStorage::createFileFromFolderWithPathError(fileName, kLibraryFolder, kFolder))
        return;
    Value error;
    const uint64_t size =
        AmbSecXLocalStorage::getFileSizeFromFolderWithPathError(fileName, kLibraryFolder, kFolder, &error);
    if (!error.isNil()) return;  // the size could not be read: the line is dropped
    // With 51140 bytes on disk a 60-byte line just fits at 51200. With 51150 it does not, and the
    // save replaces the whole file with that one line.
    if (size + line.bytes().size() > kFileLimit) {
        AmbSecXLocalStorage::saveDataToFileValueFromFolderWithPath(fileName, line, kLibraryFolder, kFolder);
        return;
    }
    // Appending rewrites the whole file, at a cost the size limit keeps small. Content that cannot
    // be loaded counts as empty.
    Value existing = AmbSecXLocalStorage::loadDataFromFileFromFolderWithPath(fileName, kLibraryFolder, kFolder);
    Bytes all = existing.isData() ? existing.bytes() : Bytes{};
    all.insert(all.end(), line.bytes().begin(), line.bytes().end());
    AmbSecXLocalStorage::saveDataToFileValueFromFolderWithPath(fileName, Value::data(std::move(all)), kLibraryFolder,
                                                               kFolder);
}

void ASSLogger::uploadLog() {
    auto reachability = AmbSecXReachabilityMXXTIY::reachabilityWithHostName(ASSCommon::getServerHost());
    // Checked on the caller's thread before queuing, so a waiting upload is not checked again when
    // its turn comes. Status 1 is the Wi-Fi case.
    if (!reachability || reachability->currentReachabilityStatus() != 1) return;
    auto self = std::static_pointer_cast<ASSLogger>(shared_from_this());
    queue_->addOperationWithBlock([self] { self->uploadLogCertified(); });
}

void ASSLogger::uploadLogCertified() {
    Value listing = AmbSecXLocalStorage::getDocumentsFolderFileListFromFolderWithPathError(kLibraryFolder, kFolder);
    if (!listing.isArray()) return;
    std::vector<std::string> names;
    // Other files in the folder are left out here, so they are neither sent nor deleted.
    for (const Value& name : listing.items())
        if (name.isString() && NSString::hasPrefix(name.str(), kPrefix)) names.push_back(name.str());
    if (names.empty()) return;
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return NSString::caseInsensitiveCompare(a, b) == NSComparisonResult::OrderedAscending;
    });
    const std::string today = getCurrentFileName(NSDate::now());
    size_t candidate;
    if (names.back() == today) {
        // Returning here also keeps names.size() - 2 from wrapping below zero.
        if (names.size() == 1) return;  // today's file is never sent
        candidate = names.size() - 2;
    } else {
        candidate = names.size() - 1;
    }
    // With files for the 1st, 2nd and 3rd, and today the 3rd, the candidate is the 2nd and the 1st
    // is deleted. This happens before the send and whatever its outcome, so at most one finished
    // day waits on disk.
    for (size_t i = 0; i < candidate; ++i)
        AmbSecXLocalStorage::removeFileFromFolderWithPathError(names[i], kLibraryFolder, kFolder);

    Value data = AmbSecXLocalStorage::loadDataFromFileFromFolderWithPath(names[candidate], kLibraryFolder, kFolder);
    if (!data.isData()) return;
    auto text = NSString::stringWithBytesEncoding(data.bytes(), NSUTF8StringEncoding);
    // Bytes that are not UTF-8 give an empty "error" text, so a payload is still built.
    Value payload = ASSCommonUtils::gzipAndBase64String(generateJsonMessage(text.value_or("")));
    // A refused or failed send leaves the file for the next upload, unless a newer finished day
    // exists by then, in which case it is deleted as an older one.
    if (make<ASSLogUpdater>()->updateLog(payload))
        AmbSecXLocalStorage::removeFileFromFolderWithPathError(names[candidate], kLibraryFolder, kFolder);
}

Value ASSLogger::generateJsonMessage(const std::string& text) {
    return ASSJsonWrapper::convertToJsonStringWithDictionary(D({{"type", ""}, {"error", text}}));
}
