// pathFromProgram: the build hands test programs, contact sheets and benchmarks
// the paths of what they read (assembled bundles, helper programs, source
// folders) relative to the program's own folder. An absolute path compiled in
// would differ in every checkout, and every file of the program would miss the
// compiler cache in each fresh clone.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

// `relative` resolved against the folder of the running program; an absolute
// path comes back as it is.
inline std::string pathFromProgram(const std::string& relative) {
    const std::filesystem::path path(relative);
    if (path.is_absolute()) return relative;
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return relative;
    return (program.parent_path() / path).lexically_normal().string();
}
