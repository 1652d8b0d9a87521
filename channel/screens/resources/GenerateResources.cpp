// Draws the channel screens' images into the folder named on the command
// line (the screens' part of ZQSDK.bundle): every image that
// ScreenImages::all lists, at 2x.
#include <cstdio>

#include "channel/screens/resources/ScreenImages.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    return ScreenImages::writeAll(argv[1]) ? 0 : 1;
}
