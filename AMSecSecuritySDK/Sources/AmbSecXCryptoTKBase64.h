// AmbSecXCryptoTKBase64: the keychain kit's copy of the Base64 codec (see
// KDIDLib/TKBase64.h), without the internal length assertions. Nothing in
// the system calls it. Stateless; any thread.
#pragma once

#include "KDIDLib/TKBase64.h"

struct AmbSecXCryptoTKBase64Flavour {
    static constexpr bool kChecksLengths = false;
};

class AmbSecXCryptoTKBase64 : public TKBase64T<AmbSecXCryptoTKBase64Flavour> {};
