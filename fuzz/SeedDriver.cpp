// Runs a fuzz target's entry on its seeds, without the fuzzing engine: linked
// with one target into a program of the address-sanitizer build, so that the
// seeds are checked there and the engine's own build is needed only to fuzz.
//   <target>_seeds [seed folder or file...]
// As the engine does, the empty input goes first, and a target without seeds
// gets a single newline. A crash, a sanitizer report or a leak ends the
// program with the report; the seed being run is named before it runs.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Only some targets prepare their process.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

// A target's custom mutator calls back into the engine; the seeds are never mutated here.
extern "C" size_t LLVMFuzzerMutate(uint8_t*, size_t size, size_t) { return size; }

namespace {

// The bytes in a buffer of exactly their size, so that a read past the end is caught.
void run(const std::string& name, const std::string& bytes) {
    std::fprintf(stderr, "seed %s (%zu bytes)\n", name.c_str(), bytes.size());
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), copy.get());
    LLVMFuzzerTestOneInput(copy.get(), bytes.size());
}

bool read(const std::filesystem::path& file, std::string& bytes) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::filesystem::path> seeds;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path path = argv[i];
        std::error_code error;
        if (std::filesystem::is_directory(path, error)) {
            std::vector<std::filesystem::path> found;
            for (const auto& entry : std::filesystem::directory_iterator(path, error))
                if (entry.is_regular_file()) found.push_back(entry.path());
            // In name order: a failure repeats in the same order.
            std::sort(found.begin(), found.end());
            seeds.insert(seeds.end(), found.begin(), found.end());
        } else if (std::filesystem::is_regular_file(path, error)) {
            seeds.push_back(path);
        } else {
            // A seed folder that moved would otherwise pass with nothing run.
            std::fprintf(stderr, "no seeds at %s\n", argv[i]);
            return 2;
        }
    }
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);

    run("(empty)", "");
    if (seeds.empty()) run("(newline)", "\n");
    for (const auto& seed : seeds) {
        std::string bytes;
        if (!read(seed, bytes)) {
            std::fprintf(stderr, "cannot read %s\n", seed.c_str());
            return 2;
        }
        run(seed.string(), bytes);
    }
    std::fprintf(stderr, "%zu seeds ran\n", seeds.size());
    return 0;
}
