// ImageFixtures: the fake image server's pictures, made at start-up with the
// codec libraries directly (libpng, libjpeg-turbo, giflib) and, for animated
// PNGs, by writing the acTL, fcTL and fdAT chunks here. Each fixture carries
// the pixels it was made from, so a client's decoded pixels are compared with
// the source rather than with the client's own encoder.
//
// Pixels are straight (not premultiplied) RGBA, top row first. An animated
// fixture lists, for each frame, the whole canvas a viewer shows after that
// frame (composed here by the APNG dispose and blend rules), and its delay.
// JPEG fixtures are lossy: compare within a tolerance.
//
// Made once per process; immutable; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sandbox {

struct Pixels {
    size_t width = 0, height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4

    Pixels() = default;
    Pixels(size_t w, size_t h) : width(w), height(h), rgba(w * h * 4, 0) {}
    uint8_t* at(size_t x, size_t y) { return &rgba[(y * width + x) * 4]; }
    const uint8_t* at(size_t x, size_t y) const { return &rgba[(y * width + x) * 4]; }
    // The picture turned upright for an EXIF orientation (1..8).
    Pixels oriented(int exifOrientation) const;
};

struct ImageFixture {
    std::string name;
    std::string contentType;
    std::string bytes;           // the encoded file
    std::vector<Pixels> frames;  // one picture for a still image; the shown canvas per frame otherwise
    std::vector<double> delays;  // seconds, per frame (animated only)
    int loopCount = 0;           // 0 = for ever (animated only)
    bool lossy = false;          // JPEG
    int exifOrientation = 1;     // as written in the file
    bool interlaced = false;     // PNG Adam7
    bool progressive = false;    // JPEG
};

namespace images {

// Every fixture by name:
//   still       "rgba.png" (with alpha), "opaque.png", "interlaced.png" (Adam7 noise, 256 x 256),
//               "baseline.jpg", "progressive.jpg" (512 x 384), "orient6.jpg" (EXIF orientation 6),
//               "single.gif"
//   animated    "anim.gif" (4 frames, delays 0, 0.01, 0.04, 0.08 s, loop 2),
//               "apng.png" (frames at offsets; dispose none, previous and background; blend
//               source and over; a delay of 1/0), "apng-hidden.png" (the IDAT is a default image
//               outside the animation), "apng-mixed.png" (frames of different sizes, each
//               drawn at 0, 0 with dispose background)
//   broken      APNGs whose animation must be refused, each still a valid PNG of its first
//               picture: "apng-count.png" (acTL count != fcTL count), "apng-gap.png" (a
//               sequence gap), "apng-outside.png" (a frame outside the canvas); and
//               "apng-past-end.png" (a chunk length past the end), "huge-canvas.png"
//               (100000 x 100000)
const std::map<std::string, ImageFixture>& all();
const ImageFixture& named(const std::string& name);

// Encoders, for the benchmark and the tests' own ad-hoc pictures.
std::string encodePNG(const Pixels& p, bool interlaced = false, bool alpha = true);
std::string encodeJPEG(const Pixels& p, int quality, bool progressive, int exifOrientation = 0);
// Frames of at most 8 colours in all, with delays in 1/100 s; loops < 0: no loop extension.
std::string encodeGIF(const std::vector<std::pair<Pixels, int>>& frames, int loops);

// An APNG frame as the server writes it.
struct APNGFrame {
    Pixels pixels;
    uint32_t x = 0, y = 0;
    uint16_t delayNum = 1, delayDen = 10;
    uint8_t dispose = 0, blend = 0;
};
struct APNGOptions {
    bool hiddenDefault = false;  // an extra IDAT picture before the animation
    Pixels defaultImage;         // used when hiddenDefault
    int announcedFrames = -1;    // acTL count; -1: the real count
    uint32_t plays = 0;
    bool sequenceGap = false;
    bool opaque = false;  // colour type 2 (RGB): the frames' alpha is dropped
};
std::string encodeAPNG(uint32_t canvasW, uint32_t canvasH, const std::vector<APNGFrame>& frames,
                       const APNGOptions& options = {});
// The canvas a viewer shows after each frame, by the APNG rules.
std::vector<Pixels> composeAPNG(uint32_t canvasW, uint32_t canvasH, const std::vector<APNGFrame>& frames);

}  // namespace images
}  // namespace sandbox
