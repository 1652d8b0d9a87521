/*
 * Parsing makes two passes over the chunks. The first walks the raw bytes, records each chunk and
 * counts what the animation needs; the second runs only after counts, sequence and order have been
 * checked, and assigns chunks to frames or to the shared list. The second pass indexes without
 * bounds checks of its own, so those checks must stay ahead of it. The table holds offsets, not
 * data, so copying a frame needs the same bytes that were parsed.
 */
#include "imagekit/codec/ZQAPNGInfo.h"

#include <zlib.h>

#include <cstring>

namespace {

constexpr uint32_t kIHDR = ZQFourCC('I', 'H', 'D', 'R');
constexpr uint32_t kIDAT = ZQFourCC('I', 'D', 'A', 'T');
constexpr uint32_t kIEND = ZQFourCC('I', 'E', 'N', 'D');
constexpr uint32_t kacTL = ZQFourCC('a', 'c', 'T', 'L');
constexpr uint32_t kfcTL = ZQFourCC('f', 'c', 'T', 'L');
constexpr uint32_t kfdAT = ZQFourCC('f', 'd', 'A', 'T');
constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Each byte is widened before the shift, because 0x80 or more shifted by 24 would not fit a signed
// int. Reading bytewise also works at unaligned offsets.
uint32_t read32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t read16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
void write32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// IHDR first and once, one acTL, each fcTL followed by its data, fdAT only
// after fcTL or fdAT, one unbroken IDAT run, at least one fcTL and one IDAT.
bool validChunkOrder(const std::vector<ZQAPNGChunk>& chunks, uint32_t* firstIDAT, bool* firstFrameIsCover) {
    uint32_t prev = 0, ihdr = 0, idat = 0, actl = 0, fctl = 0;
    for (size_t i = 0; i < chunks.size(); ++i) {
        uint32_t fourcc = chunks[i].fourcc;
        switch (fourcc) {
            case kIHDR:
                if (i != 0 || ihdr > 0) return false;
                ++ihdr;
                break;
            case kIDAT:
                // A new run starts when the previous chunk was something else. IDAT, IDAT, tEXt,
                // IDAT fails at the last one, since idat is already 2.
                if (prev != kIDAT) {
                    if (idat != 0) return false;
                    *firstIDAT = uint32_t(i);
                }
                ++idat;
                break;
            case kacTL:
                if (actl > 0) return false;
                ++actl;
                break;
            case kfcTL: {
                // The next chunk is looked at below, so an fcTL may not be the last one.
                if (i + 1 == chunks.size()) return false;
                uint32_t next = chunks[i + 1].fourcc;
                if (next != kfdAT && next != kIDAT) return false;
                // Only the first fcTL can turn the IDAT data into frame 0. If IDAT comes before
                // it, the still picture is not part of the animation.
                if (fctl == 0 && next == kIDAT) *firstFrameIsCover = true;
                ++fctl;
                break;
            }
            case kfdAT:
                if (prev != kfdAT && prev != kfcTL) return false;
                break;
            default: break;
        }
        // Unknown types are remembered too, so a text chunk between two data chunks breaks the
        // run.
        prev = fourcc;
    }
    return ihdr == 1 && idat > 0 && actl == 1 && fctl >= 1;
}

// Every frame has pixels and lies inside the canvas (64-bit sums: no wrap).
bool framesInsideCanvas(const ZQAPNGInfo& info) {
    for (const auto& f : info.frames) {
        if (f.width == 0 || f.height == 0) return false;
        // A frame of width 3 at x = 2 reaches column 5 and is refused on a canvas 4 wide.
        if (uint64_t(f.xOffset) + f.width > info.width || uint64_t(f.yOffset) + f.height > info.height) return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<ZQAPNGInfo> ZQAPNGParse(const uint8_t* data, uint64_t length) {
    // Offsets and sizes are kept in 32 bits, hence the upper limit on the length. It also means
    // that sums of chunk sizes cannot overflow.
    if (!data || length < 32 || length > UINT32_MAX || std::memcmp(data, kSignature, 8) != 0) return nullptr;
    auto info = std::make_unique<ZQAPNGInfo>();
    auto& chunks = info->chunks;
    chunks.reserve(16);
    int64_t actlFrames = -1;  // no acTL
    uint32_t playCount = 0, fctlCount = 0;
    uint32_t nextSequence = 0;
    bool broken = false;
    uint64_t offset = 8;
    // Length, type and CRC take 12 bytes, the smallest possible chunk. A shorter remainder ends
    // the walk.
    while (offset + 12 <= length) {
        const uint8_t* p = data + offset;
        ZQAPNGChunk c;
        c.offset = uint32_t(offset);
        c.length = read32(p);
        if (offset + 12 + uint64_t(c.length) > length) return nullptr;
        c.fourcc = read32(p + 4);
        c.crc32 = read32(p + 8 + c.length);
        chunks.push_back(c);
        offset += 12 + uint64_t(c.length);
        if (c.fourcc == kacTL) {
            if (c.length == 8) {
                // Held in 64 bits, a stored count of 0xFFFFFFFF stays positive and cannot be
                // mistaken for the -1 that means no acTL.
                actlFrames = read32(p + 8);
                playCount = read32(p + 12);
            } else {
                broken = true;
            }
        } else if (c.fourcc == kfcTL || c.fourcc == kfdAT) {
            if (c.fourcc == kfcTL) {
                // The exact length matters later: the second pass reads up to byte 25 of this
                // data.
                if (c.length == 26) ++fctlCount;
                else broken = true;
            }
            // fcTL and fdAT share one counter that starts at 0. The minimum of 5 bytes leaves an
            // fdAT at least one byte of image data after its 4-byte sequence number, so length - 4
            // cannot wrap when a frame is copied.
            if (c.length < 5 || read32(p + 8) != nextSequence) broken = true;
            else ++nextSequence;
        } else if (c.fourcc == kIEND) {
            // Bytes after IEND are ignored, so IEND is the last entry of the table whenever it was
            // found.
            break;
        }
    }
    if (chunks.size() < 3 || chunks[0].fourcc != kIHDR || chunks[0].length != 13) return nullptr;
    const uint8_t* ihdr = data + chunks[0].offset + 8;
    info->width = read32(ihdr);
    info->height = read32(ihdr + 4);
    info->bitDepth = ihdr[8];
    info->colorType = ihdr[9];
    info->compression = ihdr[10];
    info->filter = ihdr[11];
    info->interlace = ihdr[12];

    // From here on a failed check still returns the header and chunk table, with the frames left
    // empty.
    if (broken || actlFrames != int64_t(fctlCount) || actlFrames < 1 || chunks.back().fourcc != kIEND) return info;
    uint32_t firstIDAT = 0;
    bool cover = false;
    if (!validChunkOrder(chunks, &firstIDAT, &cover)) return info;

    info->playCount = playCount;
    info->firstFrameIsCover = cover;
    info->firstIDATIndex = firstIDAT;
    // With no broken chunk, fctlCount equals the number of fcTL chunks, so the frame index below
    // stays within this vector.
    info->frames.resize(fctlCount);
    int64_t frame = -1;
    for (uint32_t i = 0; i < chunks.size(); ++i) {
        const ZQAPNGChunk& c = chunks[i];
        switch (c.fourcc) {
            case kIDAT:
                // Without a cover the IDAT chunks go to neither a frame nor the shared list, and
                // so are left out of copied frames.
                if (cover && frame >= 0) {
                    info->frames[size_t(frame)].chunkNum++;
                    info->frames[size_t(frame)].chunkSize += c.length + 12;
                }
                break;
            // acTL is dropped as well, so that a copied frame is a plain PNG.
            case kacTL: break;
            case kfcTL: {
                auto& f = info->frames[size_t(++frame)];
                const uint8_t* d = data + c.offset + 8;
                // The order check guarantees that data starts right after the fcTL and runs
                // without a gap, so a first index and a count are enough.
                f.chunkIndex = i + 1;
                f.sequence = read32(d);
                f.width = read32(d + 4);
                f.height = read32(d + 8);
                f.xOffset = read32(d + 12);
                f.yOffset = read32(d + 16);
                f.delayNum = read16(d + 20);
                f.delayDen = read16(d + 22);
                f.disposeOp = d[24];
                f.blendOp = d[25];
                break;
            }
            case kfdAT:
                // The order check lets fdAT follow only fcTL or fdAT, so frame is at least 0 here.
                info->frames[size_t(frame)].chunkNum++;
                info->frames[size_t(frame)].chunkSize += c.length + 12;
                break;
            default:
                info->sharedChunkIndexes.push_back(i);
                info->sharedChunkSize += c.length + 12;
                break;
        }
    }
    if (!framesInsideCanvas(*info)) {
        info->frames.clear();
        info->sharedChunkIndexes.clear();
        info->sharedChunkSize = 0;
        info->playCount = 0;
        info->firstFrameIsCover = false;
    }
    return info;
}

std::vector<uint8_t> ZQAPNGCopyFrameData(const uint8_t* data, const ZQAPNGInfo& info, uint32_t index) {
    if (index >= info.frames.size()) return {};
    const ZQAPNGFrameInfo& frame = info.frames[index];
    bool coverFrame = info.firstFrameIsCover && index == 0;
    uint64_t size = 8 + uint64_t(info.sharedChunkSize) + frame.chunkSize;
    // Each fdAT loses its 4-byte sequence number: one with 8 bytes of data takes 20 bytes in the
    // file and 16 in the copy. Cover data stays as it is.
    if (!coverFrame) size -= uint64_t(frame.chunkNum) * 4;
    std::vector<uint8_t> out;
    out.reserve(size_t(size));
    out.insert(out.end(), kSignature, kSignature + 8);
    bool inserted = false;
    for (uint32_t shared : info.sharedChunkIndexes) {
        const ZQAPNGChunk& sc = info.chunks[shared];
        // The data goes in before the first shared chunk behind the IDAT position, which keeps
        // chunks such as a palette ahead of it. IEND is shared and comes last, so this point is
        // reached for any parsed frame.
        if (shared >= info.firstIDATIndex && !inserted) {
            inserted = true;
            for (uint32_t c = 0; c < frame.chunkNum; ++c) {
                const ZQAPNGChunk& dc = info.chunks[frame.chunkIndex + c];
                const uint8_t* src = data + dc.offset;
                if (dc.fourcc == kfdAT) {
                    // fdAT -> IDAT: the sequence number goes, the CRC is new.
                    size_t at = out.size();
                    out.resize(at + 8 + dc.length - 4 + 4);
                    write32(&out[at], dc.length - 4);
                    write32(&out[at + 4], kIDAT);
                    std::memcpy(&out[at + 8], src + 12, dc.length - 4);
                    // The CRC covers type and data, 4 + (length - 4) bytes, which is the old
                    // length again.
                    write32(&out[at + 8 + dc.length - 4], uint32_t(crc32(0, &out[at + 4], dc.length)));
                } else {
                    out.insert(out.end(), src, src + dc.length + 12);
                }
            }
        }
        const uint8_t* src = data + sc.offset;
        // IHDR takes 25 bytes: length, type, 13 of data and the CRC. Width sits at 8, height at 12
        // and the CRC at 21; it is computed over the 17 bytes of type and data, after both sizes
        // are written.
        if (sc.fourcc == kIHDR) {
            uint8_t ihdr[25];
            std::memcpy(ihdr, src, 25);
            write32(ihdr + 8, frame.width);
            write32(ihdr + 12, frame.height);
            write32(ihdr + 21, uint32_t(crc32(0, ihdr + 4, 17)));
            out.insert(out.end(), ihdr, ihdr + 25);
        } else {
            out.insert(out.end(), src, src + sc.length + 12);
        }
    }
    return out;
}
