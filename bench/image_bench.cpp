// Decoding a generated 2-megapixel PNG, JPEG and GIF through our image source
// against the bare codec libraries in the same run. Ratios are our
// throughput over the library's (higher is better; 1 means as fast).
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <png.h>
#include "bench/BenchSupport.h"

#include <cstdio>
// The JPEG library header needs FILE first.
#include <jpeglib.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/graphics/ImageIO.h"

namespace {

// Every benchmark in the run decodes a picture of this size, and the item counts below multiply
// the two, so a change here moves both sides of each ratio together.
constexpr size_t kWidth = 1600, kHeight = 1250;  // 2 megapixels

// The seed is fixed and the arithmetic is unsigned, which wraps at 32 bits, so the same picture
// comes out on every run.
CGImageRef makePicture() {
    // Smooth gradients with a little texture: compresses like a photo-ish UI asset.
    std::vector<uint8_t> bytes(kWidth * kHeight * 4);
    uint32_t seed = 12345;
    for (size_t y = 0; y < kHeight; ++y)
        for (size_t x = 0; x < kWidth; ++x) {
            seed = seed * 1103515245u + 12345u;
            // Bits 16 to 18 of the seed give a value from 0 to 7.
            uint8_t noise = uint8_t((seed >> 16) & 7);
            // Rows are packed with no padding: x = 2, y = 1 lands at (1 * 1600 + 2) * 4 = 6408.
            uint8_t* p = &bytes[(y * kWidth + x) * 4];
            p[0] = uint8_t(x * 255 / kWidth) + noise;
            p[1] = uint8_t(y * 255 / kHeight);
            // The sine keeps this channel between 28 and 228, so it fits a byte without wrapping.
            p[2] = uint8_t(128 + 100 * std::sin(double(x + y) / 60.0));
            p[3] = 255;
        }
    // 8 bits per channel, 32 per pixel and 6400 bytes per row must agree with the layout filled
    // above; the fourth byte is skipped, not read as alpha.
    return CGImageCreate(kWidth, kHeight, 8, 32, kWidth * 4, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaNoneSkipLast,
                         CGDataProviderCreateWithCFData(std::move(bytes)), nullptr, false, kCGRenderingIntentDefault);
}

// Encodes on the first request for a type and serves the stored bytes afterwards. The returned
// reference stays good when other types are added, because a std::map does not move its elements.
const std::vector<uint8_t>& encoded(const char* type) {
    static std::map<std::string, std::vector<uint8_t>> cache;
    auto it = cache.find(type);
    if (it != cache.end()) return it->second;
    static CGImageRef picture = makePicture();
    return cache[type] = CGImageEncode(picture, type, 0.85);
}

void ours(benchmark::State& state, const char* type) {
    // Fetched before the loop, so encoding is not part of the measured time.
    const auto& bytes = encoded(type);
    for (auto _ : state) {
        auto source = CGImageSourceCreateWithBytes(bytes);
        auto image = CGImageSourceCreateImageAtIndex(source, 0, {});
        if (!image) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image);
    }
    // An item is a pixel, 2,000,000 per iteration, counted the same way by the anchors.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kWidth * kHeight));
}

// --- the libraries alone -----------------------------------------------------

struct PngReader {
    // Borrowed bytes; the cached vector has to outlive the reader.
    const uint8_t* data;
    // pos counts the bytes already handed out, so each iteration starts a new reader at 0.
    size_t size, pos;
};

void anchorPNG(benchmark::State& state) {
    const auto& bytes = encoded(kUTTypePNG);
    for (auto _ : state) {
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        PngReader r{bytes.data(), bytes.size(), 0};
        // The lambda captures nothing, so it converts to the C callback type; its state arrives
        // through the io pointer.
        png_set_read_fn(png, &r, [](png_structp p, png_bytep out, png_size_t n) {
            auto* rr = static_cast<PngReader*>(png_get_io_ptr(p));
            std::memcpy(out, rr->data + rr->pos, n);
            rr->pos += n;
        });
        // The header has to be read before the transformations below are chosen.
        png_read_info(png, info);
        // Together these turn the input into 8-bit blue, green, red and a 0xFF filler, four bytes
        // per pixel.
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_gray_to_rgb(png);
        png_set_bgr(png);
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        // Applies the requested transformations to info; it must follow them and precede reading
        // rows.
        png_read_update_info(png, info);
        size_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
        std::vector<uint8_t> pixels(w * h * 4);
        std::vector<png_bytep> rows(h);
        // libpng writes through these pointers: row 2 starts at 2 * 1600 * 4 = 12800.
        for (size_t y = 0; y < h; ++y) rows[y] = pixels.data() + y * w * 4;
        png_read_image(png, rows.data());
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kWidth * kHeight));
}

void anchorJPEG(benchmark::State& state) {
    const auto& bytes = encoded(kUTTypeJPEG);
    for (auto _ : state) {
        jpeg_decompress_struct c;
        jpeg_error_mgr err;
        // The error manager is set first because creating the decompressor may already report
        // through it.
        c.err = jpeg_std_error(&err);
        jpeg_create_decompress(&c);
        jpeg_mem_src(&c, bytes.data(), static_cast<unsigned long>(bytes.size()));
        jpeg_read_header(&c, TRUE);
        // Reading the header picks a default output format, so this override comes after it and
        // before decompression starts.
        c.out_color_space = JCS_EXT_BGRX;
        jpeg_start_decompress(&c);
        // output_width and output_height are settled by jpeg_start_decompress.
        std::vector<uint8_t> pixels(size_t(c.output_width) * c.output_height * 4);
        while (c.output_scanline < c.output_height) {
            // The library advances output_scanline, so the target is recomputed for each row:
            // scanline 3 goes to byte 19200.
            JSAMPROW row = pixels.data() + size_t(c.output_scanline) * c.output_width * 4;
            jpeg_read_scanlines(&c, &row, 1);
        }
        jpeg_finish_decompress(&c);
        jpeg_destroy_decompress(&c);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kWidth * kHeight));
}

void anchorGIF(benchmark::State& state) {
    const auto& bytes = encoded(kUTTypeGIF);
    for (auto _ : state) {
        PngReader r{bytes.data(), bytes.size(), 0};
        int error = 0;
        GifFileType* gif = DGifOpen(
            &r,
            [](GifFileType* g, GifByteType* out, int n) {
                auto* rr = static_cast<PngReader*>(g->UserData);
                // Hands out no more than what is left: with 10 bytes remaining, a request for 256
                // returns 10, and at the end it returns 0.
                size_t take = std::min(size_t(n), rr->size - rr->pos);
                std::memcpy(out, rr->data + rr->pos, take);
                rr->pos += take;
                return int(take);
            },
            &error);
        DGifSlurp(gif);
        const SavedImage& frame = gif->SavedImages[0];
        // A frame's own colour table takes precedence over the file's global one.
        const ColorMapObject* map = frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
        size_t n = size_t(frame.ImageDesc.Width) * size_t(frame.ImageDesc.Height);
        std::vector<uint32_t> pixels(n);
        for (size_t i = 0; i < n; ++i) {
            const GifColorType& col = map->Colors[frame.RasterBits[i]];
            // Packs an opaque pixel: red 0x12, green 0x34, blue 0x56 become 0xFF123456.
            pixels[i] = 0xFF000000u | uint32_t(col.Red) << 16 | uint32_t(col.Green) << 8 | col.Blue;
        }
        // frame and map point into gif, so it is closed only after the pixels are converted.
        DGifCloseFile(gif, &error);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kWidth * kHeight));
}

}  // namespace

// The capture name becomes part of the benchmark's name, here ours/png, which main uses to find
// it.
BENCHMARK_CAPTURE(ours, png, kUTTypePNG)->Unit(benchmark::kMillisecond);
BENCHMARK(anchorPNG)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours, jpeg, kUTTypeJPEG)->Unit(benchmark::kMillisecond);
BENCHMARK(anchorJPEG)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours, gif, kUTTypeGIF)->Unit(benchmark::kMillisecond);
BENCHMARK(anchorGIF)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Each entry holds the reported name, our benchmark and its anchor; the last two must match
    // the registrations above exactly.
    return bench::runAndReport(argc, argv,
                               {{"image_decode_png", "ours/png", "anchorPNG"},
                                {"image_decode_jpeg", "ours/jpeg", "anchorJPEG"},
                                {"image_decode_gif", "ours/gif", "anchorGIF"}});
}
