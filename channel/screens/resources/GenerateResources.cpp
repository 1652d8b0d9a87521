// Draws the channel screens' images into the folder named on the command
// line (the screens' part of ZQSDK.bundle): every image that
// ScreenImages::all lists, at 2x.
#include "channel/screens/resources/ImageDrawing.h"
#include "channel/screens/resources/ScreenImages.h"

int main(int argc, char** argv) { return ImageDrawing::generate(argc, argv, ScreenImages::writeAll); }
