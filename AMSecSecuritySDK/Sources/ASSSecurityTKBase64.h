// ASSSecurityTKBase64: the security SDK's copy of the identifier parts'
// Base64 codec (see KDIDLib/TKBase64.h for its rules). Stateless; any thread.
#pragma once

#include "KDIDLib/TKBase64.h"

struct ASSSecurityTKBase64Flavour {
    static constexpr bool kChecksLengths = true;
};

class ASSSecurityTKBase64 : public TKBase64T<ASSSecurityTKBase64Flavour> {};
