/*
 * Cleans values for the tracking line and keeps archived records as files in a cache folder.
 * writeTrackIntoFile archives a record, writes it and then trims the folder; readTrackFromFile
 * goes the other way, from a file name back to an object. Both find the folder through
 * trackCachePath, which looks it up anew on each call, so no state is held in memory. Failures
 * come back as an empty string or nil.
 */
#include "payment/MQPTrackUtil.h"

#include <algorithm>

#include "payment/MQPTrackModel.h"
#include "payment/NSString+APEX.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSPathUtilities.h"

namespace {

// The search resumes behind the inserted text, so a replacement is not scanned again. With an
// empty replacement it resumes at the same place and catches a neighbour that moved up, as in
// "^^". The searched text must not be empty, or the loop would never end.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::vector<std::string> logFiles(const std::string& folder) {
    std::vector<std::string> names;
    const Value listing = NSFileManager::defaultManager()->contentsOfDirectoryAtPathError(folder);
    // Names without the prefix are skipped, so pruning leaves other files in the folder alone.
    for (const Value& name : listing.items())
        if (name.str().starts_with(MQPTrackUtil::kLogPrefix)) names.push_back(name.str());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

std::string MQPTrackUtil::safeString(const Value& text) {
    std::string s = NSString_APEX::plainText(text);
    if (s.empty()) return "-";
    replaceAll(s, ",", "，");
    replaceAll(s, "^", "");
    replaceAll(s, "#", "");
    replaceAll(s, "[", "【");
    replaceAll(s, "]", "】");
    replaceAll(s, "(", "（");
    replaceAll(s, ")", "）");
    // Text made only of removed characters, such as "^#", is empty by now and needs the dash as
    // well.
    return s.empty() ? "-" : s;
}

std::string MQPTrackUtil::trackCachePath() {
    auto dirs = NSSearchPathForDirectoriesInDomains(NSCachesDirectory, NSUserDomainMask, true);
    if (dirs.empty()) return "";
    std::string path = dirs.front() + "/MQP_DIR";
    auto fm = NSFileManager::defaultManager();
    bool isDir = false;
    if (fm->fileExistsAtPathIsDirectory(path, &isDir) && isDir) return path;
    if (!fm->createDirectoryAtPathWithIntermediateDirectoriesAttributesError(path, true)) return "";
    return path;
}

std::string MQPTrackUtil::pathWithFileName(const std::string& name) {
    std::string folder = trackCachePath();
    return folder.empty() ? "" : folder + "/" + name;
}

Value MQPTrackUtil::writeTrackIntoFile(const Value& record) {
    auto model = record.as<MQPTrackModel>();
    if (!model) return {};
    std::string folder = trackCachePath();
    if (folder.empty()) return {};
    Value archive = NSKeyedArchiver::archivedDataWithRootObject(record);
    if (!archive.isData()) return {};
    // The name depends on logTime alone, so writing the same record again after more errors goes
    // to the same file.
    std::string name = std::string(kLogPrefix) + std::string(model->logTime().str()) + ".log";
    if (!NSData_File::writePrivateFileAtomically(archive.bytes(), folder + "/" + name)) return {};
    std::vector<std::string> names = logFiles(folder);
    // Adding to i avoids the unsigned wrap that names.size() - kMaxLogFiles would give for a short
    // list. With 66 files, indexes 0 and 1 are deleted. Pruning comes after the write, so a failed
    // write costs no older log.
    for (size_t i = 0; i + kMaxLogFiles < names.size(); ++i)
        NSFileManager::defaultManager()->removeItemAtPathIfPresent(folder + "/" + names[i]);
    return Value(name);
}

Value MQPTrackUtil::readTrackFromFile(const Value& name) {
    if (!name.isString() || name.str().empty()) return {};
    std::string path = pathWithFileName(name.str());
    if (path.empty()) return {};
    Value data = NSData_File::dataWithContentsOfFile(path);
    if (!data) return {};
    Value error;
    Value object = NSKeyedUnarchiver::unarchivedObjectOfClassesFromDataError({"MQPTrackModel"}, data, &error);
    if (!object) NSFileManager::defaultManager()->removeItemAtPathIfPresent(path);
    return object;
}
