/*
 * Joins the groups' lists into one and writes the images in that order through ImageDrawing.
 * Writing stops at the first repeated name or failed file, and the images written before it stay
 * in the folder.
 */
#include "channel/screens/resources/ScreenImages.h"

#include <cstdio>
#include <filesystem>
#include <set>

namespace ScreenImages {

std::vector<ScreenImage> all() {
    std::vector<ScreenImage> images;
    for (auto group : {&baseImages, &accountImages}) {
        auto list = group();
        images.insert(images.end(), list.begin(), list.end());
    }
    auto login = loginImages();
    images.insert(images.end(), login.begin(), login.end());
    auto pay = payImages();
    images.insert(images.end(), pay.begin(), pay.end());
    return images;
}

bool writeAll(const std::string& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::set<std::string> names;
    for (const auto& image : all()) {
        std::string stem = image.name;
        if (stem.size() > 4 && stem.compare(stem.size() - 4, 4, ".png") == 0) stem.resize(stem.size() - 4);
        if (!names.insert(stem).second) {
            std::fprintf(stderr, "the image %s is listed twice\n", stem.c_str());
            return false;
        }
        if (!ImageDrawing::writePNG(folder, stem, image.points, image.draw)) return false;
    }
    return true;
}

}  // namespace ScreenImages
