// The refresh kit's bundle, drawn and written by the resource generator:
// "ZQRefresh.bundle" with the arrow (pointing down, 15 x 40 points at
// scale 2, opaque where drawn: it is shown as a template) and the strings
// tables of the three languages the kit reads, all thirteen keys each.
#pragma once

#include <filesystem>

namespace RefreshResources {
// False when a file could not be written.
bool writeRefreshBundle(const std::filesystem::path& bundle);
}  // namespace RefreshResources
