// AmbSecXFileOp: the file steps of the security SDK's storage kit, on the
// app's Documents and Library folders. Failures answer false, nil or 0 (and
// the platform's error where a place is given). Any thread.
#pragma once

#include <string>

#include "platform/runtime/Value.h"

class AmbSecXFileOp {
public:
    static std::string getDocumentsPath();
    // "" when the platform gives no Library folder.
    static std::string getLibraryPath();
    // folder/sub-path/name as path components; a missing part counts as empty.
    static std::string getFullPathWithFolderPathSubPathName(const std::string& folder, const std::string& subPath,
                                                            const std::string& name);
    static bool isFileExist(const std::string& name);
    static bool isFileExistAtPath(const std::string& path);
    static bool createFile(const std::string& name);
    // Makes the folder (with intermediates), then an empty file in it.
    static bool createFileAtPathNameError(const std::string& folder, const std::string& name, Value* error = nullptr);
    static Value readFileAtPath(const std::string& path);
    // Atomic replace.
    static bool writeToFileAtPathWithContent(const std::string& path, const Value& data);
    static Value getDocumentsFileListAtPathError(const std::string& folder, Value* error = nullptr);
    static uint64_t getFileSizeError(const std::string& name, Value* error = nullptr);
    static uint64_t getFileSizeAtPathError(const std::string& path, Value* error = nullptr);
    // A missing file counts as removed.
    static bool removeFileError(const std::string& name, Value* error = nullptr);
    static bool removeFileAtPathError(const std::string& path, Value* error = nullptr);
};
