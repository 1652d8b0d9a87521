// Image sources and destinations: decoding and encoding of PNG, JPEG, GIF,
// BMP and ICO, whole or while the bytes are still arriving.
//
// A source takes encoded bytes (at once, or growing with a final flag),
// detects the type by its first bytes, and gives its frame count, each
// frame's image and each frame's properties (pixel size, EXIF orientation,
// GIF delays, JPEG progressive flag, PNG interlace). Partial data decodes
// what has arrived (rows not yet received are transparent); only the first
// frame of partial data is offered. TIFF, ICNS and JPEG 2000 are recognised
// by type but have no frames; WebP is not recognised.
//
// GIF frames come out composed on the full canvas (disposal applied), so
// every frame is a whole picture; their properties carry the canvas size.
// Decoders refuse pictures above kCGImageMaxPixels (64 megapixels) and give
// no image for corrupt data. Where the format tells how many bytes a picture
// needs, a file too small for the picture it declares is refused before its
// pixels are allocated: uncompressed BMP and icon rows must fit in the bytes
// the file declares (all of them once final, so a truncated final BMP gives
// no image), and a whole PNG's compressed data must be able to expand to its
// rows (deflate expands at most about 1032 to 1). While bytes are arriving, a
// partial BMP, icon or PNG is offered only once there is at least one byte
// in hand per 256 pixels. GIF and JPEG are bounded by the cap alone.
//
// A destination collects images and writes PNG, JPEG (with quality), GIF
// (frames with delays and loop count), BMP, ICO (PNG entries, each at most
// 256 x 256) or uncompressed TIFF into mutable data or a file. JPEG 2000 and
// ICNS are not written.
//
// Sources and destinations are not shared between threads while they are
// updated; a source may be read from several threads once its data is final.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/CGImage.h"
#include "platform/runtime/Value.h"

// Type identifiers.
inline constexpr const char* kUTTypePNG = "public.png";
inline constexpr const char* kUTTypeJPEG = "public.jpeg";
inline constexpr const char* kUTTypeGIF = "public.gif";
inline constexpr const char* kUTTypeBMP = "public.bmp";
inline constexpr const char* kUTTypeICO = "public.ico";
inline constexpr const char* kUTTypeTIFF = "public.tiff";
inline constexpr const char* kUTTypeJPEG2000 = "public.jpeg-2000";
inline constexpr const char* kUTTypeICNS = "public.icns";

// Property keys (strings in the property dictionaries).
inline constexpr const char* kCGImagePropertyPixelWidth = "PixelWidth";
inline constexpr const char* kCGImagePropertyPixelHeight = "PixelHeight";
inline constexpr const char* kCGImagePropertyOrientation = "Orientation";
inline constexpr const char* kCGImagePropertyHasAlpha = "HasAlpha";
inline constexpr const char* kCGImagePropertyDepth = "Depth";
inline constexpr const char* kCGImagePropertyColorModel = "ColorModel";
inline constexpr const char* kCGImagePropertyFileSize = "FileSize";
inline constexpr const char* kCGImagePropertyGIFDictionary = "{GIF}";
inline constexpr const char* kCGImagePropertyGIFDelayTime = "DelayTime";
inline constexpr const char* kCGImagePropertyGIFUnclampedDelayTime = "UnclampedDelayTime";
inline constexpr const char* kCGImagePropertyGIFLoopCount = "LoopCount";
inline constexpr const char* kCGImagePropertyGIFHasGlobalColorMap = "HasGlobalColorMap";
inline constexpr const char* kCGImagePropertyJFIFDictionary = "{JFIF}";
inline constexpr const char* kCGImagePropertyJFIFIsProgressive = "IsProgressive";
inline constexpr const char* kCGImagePropertyPNGDictionary = "{PNG}";
inline constexpr const char* kCGImagePropertyPNGInterlaceType = "InterlaceType";
// Options (accepted; decoding is always cached per source).
inline constexpr const char* kCGImageSourceShouldCache = "kCGImageSourceShouldCache";
inline constexpr const char* kCGImageSourceTypeIdentifierHint = "kCGImageSourceTypeIdentifierHint";
inline constexpr const char* kCGImageDestinationLossyCompressionQuality = "kCGImageDestinationLossyCompressionQuality";

enum CGImageSourceStatus {
    kCGImageStatusUnexpectedEOF = -5,
    kCGImageStatusInvalidData = -4,
    kCGImageStatusUnknownType = -3,
    kCGImageStatusReadingHeader = -2,
    kCGImageStatusIncomplete = -1,
    kCGImageStatusComplete = 0,
};

class CGImageSource;
using CGImageSourceRef = std::shared_ptr<CGImageSource>;

// nullptr for absent or empty data.
CGImageSourceRef CGImageSourceCreateWithData(const Value& data, const Value& options);
CGImageSourceRef CGImageSourceCreateWithBytes(std::vector<uint8_t> bytes);
CGImageSourceRef CGImageSourceCreateIncremental(const Value& options);
// data is the whole data so far (it only grows); final marks the last update.
void CGImageSourceUpdateData(const CGImageSourceRef& source, const Value& data, bool final);
void CGImageSourceUpdateBytes(const CGImageSourceRef& source, const std::vector<uint8_t>& bytes, bool final);
// The type identifier, "" while unknown.
std::string CGImageSourceGetType(const CGImageSourceRef& source);
size_t CGImageSourceGetCount(const CGImageSourceRef& source);
CGImageSourceStatus CGImageSourceGetStatus(const CGImageSourceRef& source);
CGImageRef CGImageSourceCreateImageAtIndex(const CGImageSourceRef& source, size_t index, const Value& options);
// Dictionary of the frame's properties; nil for a bad index.
Value CGImageSourceCopyPropertiesAtIndex(const CGImageSourceRef& source, size_t index, const Value& options);
// Dictionary of the container's properties (file size, GIF loop count); nil without a type.
Value CGImageSourceCopyProperties(const CGImageSourceRef& source, const Value& options);
std::vector<std::string> CGImageSourceCopyTypeIdentifiers();

class CGImageDestination;
using CGImageDestinationRef = std::shared_ptr<CGImageDestination>;

// data must be mutable data (its bytes are replaced when finalising).
// nullptr for a type that cannot be written, or a count of 0.
CGImageDestinationRef CGImageDestinationCreateWithData(const Value& data, const std::string& type, size_t count,
                                                       const Value& options);
// url: a file URL (or a plain path string).
CGImageDestinationRef CGImageDestinationCreateWithURL(const Value& url, const std::string& type, size_t count,
                                                      const Value& options);
// Container properties: the GIF dictionary's loop count.
void CGImageDestinationSetProperties(const CGImageDestinationRef& dest, const Value& properties);
// Frame properties: lossy compression quality (0..1), GIF dictionary delay time.
void CGImageDestinationAddImage(const CGImageDestinationRef& dest, const CGImageRef& image, const Value& properties);
void CGImageDestinationAddImageFromSource(const CGImageDestinationRef& dest, const CGImageSourceRef& source,
                                          size_t index, const Value& properties);
// Writes everything; false when nothing was added, on encoder failure, or
// when already finalised.
bool CGImageDestinationFinalize(const CGImageDestinationRef& dest);
std::vector<std::string> CGImageDestinationCopyTypeIdentifiers();

// Helpers for code that has bytes at hand rather than data values.
// Encodes one image; empty on failure. quality is used by JPEG only.
// A PNG or a JPEG straight from a data provider, without the type detection
// of an image source; nullptr when the bytes are not a whole picture of that
// type. The decode array is not supported (must be null).
CGImageRef CGImageCreateWithPNGDataProvider(const CGDataProviderRef& source, const CGFloat* decode,
                                            bool shouldInterpolate, CGColorRenderingIntent intent);
CGImageRef CGImageCreateWithJPEGDataProvider(const CGDataProviderRef& source, const CGFloat* decode,
                                             bool shouldInterpolate, CGColorRenderingIntent intent);

std::vector<uint8_t> CGImageEncode(const CGImageRef& image, const std::string& type, double quality = 1.0);
bool CGImageWritePNGFile(const CGImageRef& image, const std::string& path);
