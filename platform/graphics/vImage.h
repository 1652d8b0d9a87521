// The image-processing subset: box convolution, colour matrix multiply,
// reflections, affine warp and unpremultiply on 8-bit, 4-channel buffers,
// and conversion between buffers and bitmap images.
//
// The routines treat the four channels alike (ARGB8888 names the usual
// order; the maths does not depend on it). They are pure functions over
// caller memory and may run on any thread; source and destination may be
// the same buffer where noted. Errors are negative vImage_Error values.
//
// Coordinates of the affine warp have their origin at the bottom-left of the
// picture (row 0 of the buffer is the top row), as in the drawing system, and
// sample pixel centres bilinearly.
#pragma once

#include <sys/types.h>
#include <cstddef>
#include <cstdint>

#include "platform/graphics/CGImage.h"

using vImagePixelCount = unsigned long;
using vImage_Error = ssize_t;
using vImage_Flags = uint32_t;
using Pixel_8888 = uint8_t[4];

struct vImage_Buffer {
    void* data = nullptr;
    vImagePixelCount height = 0;
    vImagePixelCount width = 0;
    size_t rowBytes = 0;
};

struct vImage_AffineTransform {
    float a, b, c, d;
    float tx, ty;
};

struct vImage_CGImageFormat {
    uint32_t bitsPerComponent = 8;
    uint32_t bitsPerPixel = 32;
    CGColorSpaceRef colorSpace;  // null means device RGB
    CGBitmapInfo bitmapInfo = 0;
    uint32_t version = 0;
    const CGFloat* decode = nullptr;
    CGColorRenderingIntent renderingIntent = kCGRenderingIntentDefault;
};

inline constexpr vImage_Flags kvImageNoFlags = 0;
inline constexpr vImage_Flags kvImageLeaveAlphaUnchanged = 1;
inline constexpr vImage_Flags kvImageCopyInPlace = 2;
inline constexpr vImage_Flags kvImageBackgroundColorFill = 4;
inline constexpr vImage_Flags kvImageEdgeExtend = 8;
inline constexpr vImage_Flags kvImageDoNotTile = 16;
inline constexpr vImage_Flags kvImageHighQualityResampling = 32;
inline constexpr vImage_Flags kvImageTruncateKernel = 64;
inline constexpr vImage_Flags kvImageGetTempBufferSize = 128;
inline constexpr vImage_Flags kvImagePrintDiagnosticsToConsole = 256;
inline constexpr vImage_Flags kvImageNoAllocate = 512;

enum : vImage_Error {
    kvImageNoError = 0,
    kvImageRoiLargerThanInputBuffer = -21766,
    kvImageInvalidKernelSize = -21767,
    kvImageInvalidEdgeStyle = -21768,
    kvImageInvalidOffset_X = -21769,
    kvImageInvalidOffset_Y = -21770,
    kvImageMemoryAllocationError = -21771,
    kvImageNullPointerArgument = -21772,
    kvImageInvalidParameter = -21773,
    kvImageBufferSizeMismatch = -21774,
    kvImageUnknownFlagsBit = -21775,
    kvImageInvalidImageFormat = -21778,
};

// Mean over a kernel_width x kernel_height box (both odd) around each pixel
// of the region of interest at (srcOffsetToROI_X, Y), rounded to nearest.
// Exactly one edge style: kvImageEdgeExtend or kvImageBackgroundColorFill.
// With kvImageGetTempBufferSize nothing is computed and the result is the
// temporary size in bytes. tempBuffer may be null (allocated internally).
// src and dest must not overlap.
vImage_Error vImageBoxConvolve_ARGB8888(const vImage_Buffer* src, const vImage_Buffer* dest, void* tempBuffer,
                                        vImagePixelCount srcOffsetToROI_X, vImagePixelCount srcOffsetToROI_Y,
                                        uint32_t kernel_height, uint32_t kernel_width, const Pixel_8888 backgroundColor,
                                        vImage_Flags flags);

// dest[j] = (sum_i (src[i] + pre_bias[i]) * matrix[i * 4 + j] + post_bias[j]) / divisor,
// rounded to nearest and clamped to 0..255 (channels in memory order).
// pre_bias and post_bias may be null. src may equal dest.
vImage_Error vImageMatrixMultiply_ARGB8888(const vImage_Buffer* src, const vImage_Buffer* dest,
                                           const int16_t matrix[16], int32_t divisor, const int16_t* pre_bias,
                                           const int32_t* post_bias, vImage_Flags flags);

// Mirror left-right / top-bottom. src may equal dest (in place).
vImage_Error vImageHorizontalReflect_ARGB8888(const vImage_Buffer* src, const vImage_Buffer* dest, vImage_Flags flags);
vImage_Error vImageVerticalReflect_ARGB8888(const vImage_Buffer* src, const vImage_Buffer* dest, vImage_Flags flags);

// dest(p) = src(inverse(transform)(p)); points outside src take backColor
// (kvImageBackgroundColorFill) or the nearest edge pixel (kvImageEdgeExtend).
vImage_Error vImageAffineWarp_ARGB8888(const vImage_Buffer* src, const vImage_Buffer* dest, void* tempBuffer,
                                       const vImage_AffineTransform* transform, const Pixel_8888 backColor,
                                       vImage_Flags flags);

// Divide the colour channels by alpha (alpha last / alpha first); a pixel
// with alpha 0 becomes all zero. src may equal dest.
vImage_Error vImageUnpremultiplyData_RGBA8888(const vImage_Buffer* src, const vImage_Buffer* dest, vImage_Flags flags);
vImage_Error vImageUnpremultiplyData_ARGB8888(const vImage_Buffer* src, const vImage_Buffer* dest, vImage_Flags flags);
vImage_Error vImagePremultiplyData_RGBA8888(const vImage_Buffer* src, const vImage_Buffer* dest, vImage_Flags flags);
vImage_Error vImagePremultiplyData_ARGB8888(const vImage_Buffer* src, const vImage_Buffer* dest, vImage_Flags flags);

// Allocates (malloc; the caller frees data with free()) a buffer with rows
// aligned to 64 bytes; with kvImageNoAllocate only fills in rowBytes.
vImage_Error vImageBuffer_Init(vImage_Buffer* buffer, vImagePixelCount height, vImagePixelCount width,
                               uint32_t bitsPerPixel, vImage_Flags flags);
// Allocates buffer->data and fills it with the image in the given format
// (8 bits per component, 32 bits per pixel, RGB).
vImage_Error vImageBuffer_InitWithCGImage(vImage_Buffer* buffer, vImage_CGImageFormat* format,
                                          const CGFloat* backgroundColor, const CGImageRef& image, vImage_Flags flags);
using vImageCGImageReleaseCallback = void (*)(void* userData, void* buffer);
// An image of the buffer in the given format. With kvImageNoAllocate the
// image takes the buffer's memory and releases it with callback (or free()
// when callback is null); otherwise the bytes are copied.
CGImageRef vImageCreateCGImageFromBuffer(const vImage_Buffer* buffer, const vImage_CGImageFormat* format,
                                         vImageCGImageReleaseCallback callback, void* userData, vImage_Flags flags,
                                         vImage_Error* error);
