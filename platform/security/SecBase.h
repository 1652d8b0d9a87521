// Status codes shared by the keychain, key and random-number calls.
//
// OSStatus is a plain 32-bit result: 0 for success, a negative code for each
// failure. The codes keep the platform's values because callers compare them
// and show them in error objects. Plain constants: usable from any thread.
#pragma once

#include <cstdint>

using OSStatus = int32_t;

inline constexpr OSStatus errSecSuccess = 0;
inline constexpr OSStatus noErr = 0;
inline constexpr OSStatus errSecUnimplemented = -4;
inline constexpr OSStatus errSecParam = -50;
inline constexpr OSStatus errSecAllocate = -108;
inline constexpr OSStatus errSecNotAvailable = -25291;  // no keychain can be opened
inline constexpr OSStatus errSecAuthFailed = -25293;
inline constexpr OSStatus errSecDuplicateItem = -25299;
inline constexpr OSStatus errSecItemNotFound = -25300;
inline constexpr OSStatus errSecBufferTooSmall = -25301;
inline constexpr OSStatus errSecInteractionNotAllowed = -25308;  // item locked away
inline constexpr OSStatus errSecDecode = -26275;
inline constexpr OSStatus errSecMissingEntitlement = -34018;
