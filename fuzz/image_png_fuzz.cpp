// The PNG decoder through the image-source API, whole and incremental.
#include "platform/graphics/ImageSourceExercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return gfxfuzz::exerciseBytes(data, size, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
}
