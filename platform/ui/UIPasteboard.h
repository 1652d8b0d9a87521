// UIPasteboard: the general pasteboard and named pasteboards.
//
// The general pasteboard holds the device's copied text, shared by every app.
// A named pasteboard is a small store that apps share by name: it holds one
// item at a time, as data of a type (a text such as "com.KDID"). It is made
// on request, found again by name and removed by name. A pasteboard marked
// persistent lives in the device folder (DeviceFolder::pasteboardsPath()),
// seen by every app of the device and surviving the process; one that is not
// lives in the memory of the process that made it and goes with it. A
// pasteboard belongs to the device folder in use when it was first opened.
//
// On disk each persistent pasteboard is a folder holding one file for its
// item's type. Folder and file names are escaped forms of the name and the
// type: ASCII letters, digits, "-", "_" and "." (not leading) stay, every
// other byte becomes %XX, and a form longer than kMaxFileNameLength is cut
// and ends in "~" and a digest of the whole text, so that names stay distinct
// and no text can climb out of the folder. Folders are 0700, files 0600 and
// written atomically; a write by another process is seen at the next read.
//
// Thread safety: every member may be called from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/runtime/Object.h"

inline constexpr const char* UIPasteboardTypeUTF8PlainText = "public.utf8-plain-text";

class UIPasteboard : public NSObject {
    RT_CLASS_DECLARED(UIPasteboard, NSObject)

    static constexpr size_t kMaxFileNameLength = 120;

    // The device's general pasteboard (always persistent).
    static std::shared_ptr<UIPasteboard> generalPasteboard();
    // The pasteboard of that name. When it does not exist: made (not
    // persistent) when `create`, else nullptr. nullptr for an empty name.
    static std::shared_ptr<UIPasteboard> pasteboardWithNameCreate(const std::string& name, bool create);
    // Removes the pasteboard and its item; objects still held for it become
    // empty and ignore writes. Nothing happens when it does not exist.
    static void removePasteboardWithName(const std::string& name);

    const std::string& name() const { return name_; }
    bool isPersistent() const;
    // Persistent: the item moves to the device folder; not persistent: back
    // into this process's memory (and off the disk).
    void setPersistent(bool persistent);

    // The item's data when it has this type; nil otherwise.
    Value dataForPasteboardType(const std::string& type) const;
    // Replaces the pasteboard's item by `data` of this type (nil, or a value
    // that is not data, clears it).
    void setDataForPasteboardType(const Value& data, const std::string& type);
    // The plain-text item as a text; nil when there is none.
    Value string() const;
    // nil clears.
    void setString(const Value& text);

    // A new process (tests): the pasteboards opened so far are forgotten, so
    // those that are not persistent are gone and the others are read again.
    static void discardOpenPasteboards();

    // The escaped file name of a pasteboard name or type (see above).
    static std::string fileNameForText(std::string_view text);

    UIPasteboard() = default;

private:
    struct Item {
        std::string type;
        Value data;
    };
    // Callers hold mutex_.
    std::string folderLocked() const;
    bool onDiskLocked() const;
    Item readLocked() const;
    void writeLocked(const Item& item);

    std::string name_;
    std::string devicePath_;  // the device folder it belongs to
    std::string folderName_;  // escaped name
    mutable std::mutex mutex_;
    bool persistent_ = false;
    bool removed_ = false;
    Item memory_;  // the item of a pasteboard that is not persistent
};
