// The chunk table of PNG bytes and, for a valid animated PNG (APNG), its
// frame layout: which chunks belong to which frame, which every frame shares,
// the canvas and the play count. The decoder cuts frames out as standalone
// PNGs with it; the encoder takes single-frame PNGs apart with it.
//
// Never decompresses image data and never checks CRCs; numbers in the file are
// big-endian. Anything doubtful (a broken acTL or fcTL, a sequence gap, chunks
// out of order, a frame outside the canvas or without pixels) makes the result
// a plain PNG: frame count 0, chunk table and header still filled. A chunk
// whose length runs past the end, a missing signature or a first chunk that is
// not a 13-byte IHDR gives no result at all.
//
// Pure functions over the caller's bytes; any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// Chunk types as their four bytes read big-endian ("IHDR" = 0x49484452).
constexpr uint32_t ZQFourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 | uint32_t(uint8_t(d));
}

struct ZQAPNGChunk {
    uint32_t offset = 0;  // of its length field in the data
    uint32_t fourcc = 0;
    uint32_t length = 0;  // of its data
    uint32_t crc32 = 0;   // as stored
};

struct ZQAPNGFrameInfo {
    uint32_t chunkIndex = 0;  // first data chunk
    uint32_t chunkNum = 0;    // number of data chunks
    uint32_t chunkSize = 0;   // their lengths + 12 each
    uint32_t sequence = 0;
    uint32_t width = 0, height = 0, xOffset = 0, yOffset = 0;
    uint16_t delayNum = 0, delayDen = 0;
    uint8_t disposeOp = 0, blendOp = 0;
};

struct ZQAPNGInfo {
    uint32_t width = 0, height = 0;  // the canvas (IHDR)
    uint8_t bitDepth = 0, colorType = 0, compression = 0, filter = 0, interlace = 0;
    std::vector<ZQAPNGChunk> chunks;
    std::vector<ZQAPNGFrameInfo> frames;  // empty for a plain PNG
    uint32_t playCount = 0;               // 0 = forever
    std::vector<uint32_t> sharedChunkIndexes;
    uint32_t sharedChunkSize = 0;    // their lengths + 12 each
    uint32_t firstIDATIndex = 0;     // where a frame's data goes among the shared chunks
    bool firstFrameIsCover = false;  // the IDAT data is frame 0
};

// nullptr for fewer than 32 bytes, no PNG signature, a chunk running past the
// end, fewer than 3 chunks or a first chunk that is not a 13-byte IHDR.
std::unique_ptr<ZQAPNGInfo> ZQAPNGParse(const uint8_t* data, uint64_t length);

// One frame of an APNG as standalone PNG bytes: the shared chunks with the
// IHDR rewritten to the frame's size and the frame's data chunks in place of
// the IDAT run (each fdAT becomes an IDAT, its CRC computed again). Empty for
// a bad index.
std::vector<uint8_t> ZQAPNGCopyFrameData(const uint8_t* data, const ZQAPNGInfo& info, uint32_t index);
