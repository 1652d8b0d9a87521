// AmbSecXLocalStorage: the security SDK's keychain-record and file facade.
// Records are texts kept under the SDK's own keychain service with the
// record name as account (the callers encipher them first); files live in
// the Library folder (folder kind 1) or the Documents folder (any other
// kind) under a sub-path. Any thread; no locks of its own.
#pragma once

#include <cstdint>
#include <string>

#include "platform/runtime/Value.h"

class AmbSecXLocalStorage {
public:
    static constexpr const char* kService = "ljf.yukcvs.cqdxahw.ejvtnrvekgev.E4appf-njruqimmt";

    static Value loadStringFromKeychain(const std::string& key, Value* error = nullptr);
    // The text's length in UTF-16 units when stored; 0 for an empty text or a failure.
    static int64_t saveStringToKeychainValue(const std::string& key, const Value& text);
    static bool saveStringToKeychainValueError(const std::string& key, const Value& text, Value* error);
    static bool deleteItemFromKeychain(const std::string& key, Value* error = nullptr);
    static Value loadStringFromKeychainService(const std::string& key, const std::string& service);
    static bool deleteItemFromKeychainService(const std::string& key, const std::string& service);
    static Value loadDataFromKeychain(const std::string& key);
    static int64_t saveDataToKeychainValue(const std::string& key, const Value& data);

    static std::string getFirstLevelFolderPath(int folderKind);
    // nil when the file does not exist.
    static Value loadDataFromFileFromFolderWithPath(const std::string& name, int folderKind,
                                                    const std::string& subPath);
    // False for empty data; the folder and file are made when missing.
    static bool saveDataToFileValueFromFolderWithPath(const std::string& name, const Value& data, int folderKind,
                                                      const std::string& subPath);
    static bool isFileExistFromFolderWithPath(const std::string& name, int folderKind, const std::string& subPath);
    static bool createFileFromFolderWithPathError(const std::string& name, int folderKind, const std::string& subPath,
                                                  Value* error = nullptr);
    static Value getDocumentsFolderFileListFromFolderWithPathError(int folderKind, const std::string& subPath,
                                                                   Value* error = nullptr);
    static uint64_t getFileSizeFromFolderWithPathError(const std::string& name, int folderKind,
                                                       const std::string& subPath, Value* error = nullptr);
    static bool removeFileFromFolderWithPathError(const std::string& name, int folderKind, const std::string& subPath,
                                                  Value* error = nullptr);
    // Directly under Documents.
    static bool isFileExist(const std::string& name);
    static bool createFile(const std::string& name);
    static uint64_t getFileSizeError(const std::string& name, Value* error = nullptr);
    static bool removeFileError(const std::string& name, Value* error = nullptr);
};
