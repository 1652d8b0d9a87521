// The GIF decoder through the image-source API, whole and incremental.
#include "platform/graphics/ImageSourceExercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return gfxfuzz::exerciseBytes(data, size, {'G', 'I', 'F', '8'});
}
