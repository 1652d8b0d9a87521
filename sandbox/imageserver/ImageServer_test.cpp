// The fake image host checks itself: its files read back (with the codec
// libraries) as the pixels it claims, its APNGs carry the chunks it meant to
// write, and its replies and gates behave.
#include "sandbox/imageserver/ImageServer.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <thread>

using namespace sandbox;

namespace {

// Decodes with libpng's simplified API to 8-bit RGBA, whatever colour type or interlacing the file
// uses, so the result can be compared byte for byte with a fixture. If either step fails, the
// caller gets a default Pixels.
Pixels readPNG(const std::string& bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Pixels out;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return out;
    image.format = PNG_FORMAT_RGBA;
    out = Pixels(image.width, image.height);
    // The null background means no compositing colour, and row stride 0 means tightly packed rows.
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) return Pixels();
    return out;
}

// libcurl treats any return value other than size * n as a write error and aborts the transfer.
size_t collect(char* p, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(p, size * n);
    return size * n;
}

// The transfer's result code is not passed on: a failure shows as a short or empty body, and as
// status 0 when no response came.
std::string fetch(const std::string& url, long* status = nullptr) {
    CURL* c = curl_easy_init();
    std::string body;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    curl_easy_perform(c);
    if (status) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, status);
    curl_easy_cleanup(c);
    return body;
}

}  // namespace

TEST(ImageFixtures, PNGsReadBackAsTheirSourcePixels) {
    for (const char* name : {"rgba.png", "opaque.png", "interlaced.png", "apng-count.png", "apng-gap.png"}) {
        SCOPED_TRACE(name);
        const auto& f = images::named(name);
        Pixels back = readPNG(f.bytes);
        ASSERT_EQ(back.width, f.frames[0].width);
        EXPECT_EQ(back.rgba, f.frames[0].rgba);
    }
}

TEST(ImageFixtures, AnimatedPNGsCarryTheirChunks) {
    const auto& f = images::named("apng.png");
    EXPECT_NE(f.bytes.find("acTL"), std::string::npos);
    EXPECT_EQ(f.frames.size(), 5u);
    EXPECT_DOUBLE_EQ(f.delays[0], 0.01);
    // Dispose previous: the frame after the blue one shows the canvas as before it.
    const Pixels& afterBlue = f.frames[3];
    EXPECT_EQ(std::memcmp(afterBlue.at(21, 16), f.frames[1].at(21, 16), 4), 0);
    // Byte 2 of an RGBA pixel is its blue channel.
    EXPECT_EQ(f.frames[2].at(21, 16)[2], 255);
}

TEST(ImageServer, RepliesAndGates) {
    ImageServer server;
    ASSERT_TRUE(server.start());
    long status = 0;
    EXPECT_EQ(fetch(server.imageURL("rgba.png"), &status), images::named("rgba.png").bytes);
    EXPECT_EQ(status, 200);
    fetch(server.url("/basic/rgba.png"), &status);
    EXPECT_EQ(status, 401);
    fetch(server.url("/status/500"), &status);
    EXPECT_EQ(status, 500);

    StreamServer::Plan plan;
    plan.body = "0123456789";
    // The last size repeats and is cut to what is left, so the 10 bytes go out as 4, 4 and 2,
    // which takes three releases.
    plan.pieceSizes = {4};
    plan.withLength = false;
    server.stream().plan("/gated", plan);
    std::string body;
    std::thread client([&] { body = fetch(server.stream().url("/gated")); });
    // The request is recorded before its first piece reaches the gate, so with nothing released
    // yet the count below is still 0.
    ASSERT_TRUE(server.stream().waitForRequests(1, std::chrono::seconds(5)));
    EXPECT_EQ(server.stream().piecesSent(), 0u);
    server.stream().release(2);
    EXPECT_TRUE(server.stream().waitForPiecesSent(2, std::chrono::seconds(5)));
    server.stream().release(1);
    // The third release lets out the last 2 bytes and, after them, the ending chunk; without it
    // this join would block. The client thread writes body, so it is read only after the join.
    client.join();
    EXPECT_EQ(body, "0123456789");
}
