// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// AVI test-file builder: writes synthetic files byte by byte, little-endian,
// so a test behaves the same on big-endian MIPS as on x86. Each helper is
// small enough that a test shows exactly which bytes it is about.
//
//   Bytes f = riff("AVI ", {list("hdrl", {avih(MainHeader{}), ...}),
//                           list("movi", {chunk("00dc", frame)}), idx1({...})});
//   AviLayout l = build(videoAudio(10, 5));   // whole file with positions
//   MemoryStream s(l.bytes);                  // ZVfileStream over memory
#ifndef ZVAVI_TESTS_AVI_BUILDER_H
#define ZVAVI_TESTS_AVI_BUILDER_H

#include <stddef.h>
#include <stdint.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "ZVfileStream.h"
#include "zvavi.h"
#include "zvplatform.h"

namespace zvtest {

using Bytes = std::vector<uint8_t>;

// ---- byte writers (little-endian) ----
void putU8(Bytes& b, uint8_t v);
void putU16(Bytes& b, uint16_t v);
void putU32(Bytes& b, uint32_t v);
void putU64(Bytes& b, uint64_t v);
// Exactly four bytes: the characters of `four`, zero-filled if it is shorter.
void putFourcc(Bytes& b, const char* four);
void putBytes(Bytes& b, const Bytes& more);

Bytes u16le(uint16_t v);
Bytes u32le(uint32_t v);
Bytes u64le(uint64_t v);
Bytes fourccBytes(const char* four);
Bytes cat(std::initializer_list<Bytes> parts);
Bytes cat(const std::vector<Bytes>& parts);
// n bytes: seed, seed+1, ... (mod 256), so a test can tell chunks apart.
Bytes pattern(size_t n, uint8_t seed = 0);

// ---- readers, for checking what was built (independent of the library) ----
uint16_t getU16(const Bytes& b, size_t pos);
uint32_t getU32(const Bytes& b, size_t pos);
uint64_t getU64(const Bytes& b, size_t pos);
std::string fourccAt(const Bytes& b, size_t pos);
// The FourCC as the library holds it: first character in the low byte.
uint32_t fourccValue(const char* four);

// ---- RIFF framing ----
// Header, payload and a zero pad byte when the payload size is odd.
Bytes chunk(const char* id, const Bytes& payload);
// Header with a forced size, then the payload as given; no pad byte.
Bytes chunkWithSize(const char* id, uint32_t declaredSize, const Bytes& payload);
// "LIST", size (4 + children), type, children.
Bytes list(const char* type, std::initializer_list<Bytes> children);
Bytes list(const char* type, const std::vector<Bytes>& children);
Bytes listWithSize(const char* type, uint32_t declaredSize, const std::vector<Bytes>& children);
// "RIFF", size, form type, children.
Bytes riff(const char* form, std::initializer_list<Bytes> children);
Bytes riff(const char* form, const std::vector<Bytes>& children);
Bytes riffWithSize(const char* form, uint32_t declaredSize, const std::vector<Bytes>& children);
// A "JUNK" chunk of n zero bytes.
Bytes junk(size_t n);

// ---- header records ----
constexpr uint32_t kAvifHasIndex = 0x10;
constexpr uint32_t kAvifMustUseIndex = 0x20;
constexpr uint32_t kAvifIsInterleaved = 0x100;
constexpr uint32_t kIdx1KeyFrame = 0x10;

// The 14 u32 of "avih", in file order.
struct MainHeader {
    uint32_t microSecPerFrame = 40000;
    uint32_t maxBytesPerSec = 0;
    uint32_t paddingGranularity = 0;
    uint32_t flags = kAvifHasIndex | kAvifIsInterleaved;
    uint32_t totalFrames = 0;
    uint32_t initialFrames = 0;
    uint32_t streams = 1;
    uint32_t suggestedBufferSize = 0;
    uint32_t width = 320;
    uint32_t height = 240;
    uint32_t reserved[4] = {0, 0, 0, 0};
};
Bytes avihPayload(const MainHeader& h);
Bytes avih(const MainHeader& h);

// "strh", in file order; the frame rectangle is left, top, right, bottom.
struct StreamHeader {
    std::string fccType = "vids";
    std::string fccHandler = "MJPG";
    uint32_t flags = 0;
    uint16_t priority = 0;
    uint16_t language = 0;
    uint32_t initialFrames = 0;
    uint32_t scale = 1;
    uint32_t rate = 25;
    uint32_t start = 0;
    uint32_t length = 0;
    uint32_t suggestedBufferSize = 0;
    uint32_t quality = 0xFFFFFFFFu;
    uint32_t sampleSize = 0;
    int16_t rcLeft = 0;
    int16_t rcTop = 0;
    int16_t rcRight = 320;
    int16_t rcBottom = 240;
};
StreamHeader videoHeader(uint32_t frames, uint32_t rate = 25, uint32_t scale = 1);
// PCM-like audio header: scale = block align, rate = bytes per second.
StreamHeader audioHeader(uint32_t lengthBlocks, uint32_t bytesPerSec = 176400, uint32_t blockAlign = 4);
// The first `truncateTo` of the 56 payload bytes (fewer models old writers
// that stop before the frame rectangle).
Bytes strhPayload(const StreamHeader& h, size_t truncateTo = 56);
Bytes strh(const StreamHeader& h, size_t truncateTo = 56);

// Bitmap information header (40 bytes) and its extra bytes.
struct VideoFormat {
    uint32_t size = 0;           // biSize; 0 = 40 + extra.size()
    bool sizeGiven = false;      // true: write `size` even when it is 0
    int32_t width = 320;
    int32_t height = 240;
    uint16_t planes = 1;
    uint16_t bitCount = 24;
    std::string compression = "MJPG";
    uint32_t sizeImage = 320 * 240 * 3;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t clrUsed = 0;
    uint32_t clrImportant = 0;
    Bytes extra;
};
Bytes strfVideoPayload(const VideoFormat& f);
Bytes strfVideo(const VideoFormat& f);

// Wave format header (18 bytes with cbSize, 16 without) and extra bytes.
struct AudioFormat {
    uint16_t formatTag = 1;      // PCM
    uint16_t channels = 2;
    uint32_t samplesPerSec = 44100;
    uint32_t avgBytesPerSec = 176400;
    uint16_t blockAlign = 4;
    uint16_t bitsPerSample = 16;
    bool withCbSize = true;      // false: the 16-byte form, extra not written
    int32_t cbSize = -1;         // -1 = extra.size()
    Bytes extra;
};
Bytes strfAudioPayload(const AudioFormat& f);
Bytes strfAudio(const AudioFormat& f);

// LIST "strl": strh, strf, then the extra children ("strd", "strn", "indx").
Bytes strl(const Bytes& strhChunk, const Bytes& strfChunk, std::initializer_list<Bytes> extra = {});
Bytes strl(const Bytes& strhChunk, const Bytes& strfChunk, const std::vector<Bytes>& extra);

// ---- indexes ----
struct Idx1Entry {
    std::string id;
    uint32_t flags;
    uint32_t offset;
    uint32_t size;
};
Bytes idx1Payload(const std::vector<Idx1Entry>& entries);
Bytes idx1(const std::vector<Idx1Entry>& entries);

// Header fields a bad case may force; negative = the natural value.
struct IndexOverrides {
    int32_t longsPerEntry = -1;
    int32_t indexSubType = -1;
    int32_t indexType = -1;
    int64_t entriesInUse = -1;
};

struct SuperEntry {
    uint64_t offset;   // file position of the ix## chunk header
    uint32_t size;     // its size
    uint32_t duration;
};
// "indx" super index (bIndexType 0). slots > entries.size() pads with zeroed
// entries, as muxers reserve room for later ones.
Bytes indxSuper(const char* dataChunkId, const std::vector<SuperEntry>& entries,
                const IndexOverrides& o = {}, size_t slots = 0);

struct StdEntry {
    uint32_t offset;   // position of the chunk data relative to the base
    uint32_t size;
    bool keyFrame;
};
// Standard index chunk ("ix00"...; bIndexType 1, sub type 0, 8-byte entries).
Bytes ixStandard(const char* ixId, const char* dataChunkId, uint64_t baseOffset,
                 const std::vector<StdEntry>& entries, const IndexOverrides& o = {});

struct FieldEntry {
    uint32_t offset;
    uint32_t size;
    bool keyFrame;
    uint32_t offsetField2;
};
// Field index (sub type 1, 12-byte entries). bIndexType defaults to 1; the
// chunk id is the caller's ("indx" or "ix##").
Bytes ixField(const char* chunkId, const char* dataChunkId, uint64_t baseOffset,
              const std::vector<FieldEntry>& entries, const IndexOverrides& o = {});

// ---- whole files ----
struct MoviChunk {
    std::string id;          // "00dc", "01wb", ...
    Bytes payload;
    uint32_t idx1Flags = 0;  // kIdx1KeyFrame for key frames
    bool indexed = true;     // false: left out of every index
};

struct StreamRecipe {
    Bytes strhChunk;
    Bytes strfChunk;
    std::vector<Bytes> extra;   // after strf (and after the indx for OpenDML)
    Bytes raw = {};             // not empty: written as the whole strl list instead
};

enum class Idx1Mode {
    None,
    Relative,   // offsets from the "movi" type code, as ffmpeg writes
    Absolute,   // offsets from the start of the file
};

struct AviRecipe {
    MainHeader mainHeader;
    std::vector<StreamRecipe> streams;
    std::vector<MoviChunk> chunks;                  // the first "movi" list
    std::vector<std::vector<MoviChunk>> avixChunks; // one RIFF "AVIX" form each
    Idx1Mode idx1 = Idx1Mode::Relative;             // over the first movi list
    // OpenDML: a super index in each stream's strl, an "odml" list in hdrl
    // and ix## chunks at the end of every movi list.
    bool openDml = false;
    size_t superIndexSlots = 0;      // 0 = as many as used
    size_t junkAfterHdrl = 0;        // JUNK payload bytes before the movi list; 0 = none
    size_t recEvery = 0;             // group this many chunks into "rec " lists; 0 = none
    std::vector<Bytes> hdrlExtra;    // after the strl lists (e.g. LIST INFO)
    std::vector<Bytes> beforeMovi;   // top-level chunks before the movi list
    std::vector<Bytes> trailer;      // top-level chunks after idx1
};

struct AviLayout {
    Bytes bytes;
    uint64_t moviDataPos = 0;       // first movi list: just after "movi"
    uint32_t moviListSize = 0;      // its LIST size (data size = this - 4)
    std::vector<uint64_t> moviDataPositions;  // every movi list, in file order
    std::vector<uint32_t> moviListSizes;
    uint64_t idx1DataPos = 0;       // just after the "idx1" header; 0 = none
    uint32_t idx1Size = 0;
    uint64_t avihDataPos = 0;
    std::vector<uint64_t> strhDataPos;      // per stream; 0 for a raw strl
    std::vector<uint64_t> strfDataPos;      // per stream
    std::vector<uint64_t> indxHeaderPos;    // per stream (OpenDML)
    std::vector<uint64_t> ixHeaderPos;      // every ix## chunk, in file order
    // Header position of every movi chunk: recipe.chunks, then each avix form's.
    std::vector<uint64_t> chunkHeaderPos;
};

// Everything before recipe.trailer keeps its position when only the trailer
// changes: build once, derive a custom index from chunkHeaderPos, put it in
// the trailer (with idx1 = None) and build again.
AviLayout build(const AviRecipe& recipe);

// One video stream of `frames` chunks "00dc", a key frame every `keyEvery`.
// Chunk n's payload is pattern(frameBytes, n).
AviRecipe videoOnly(int frames, int keyEvery, uint32_t frameBytes = 100);
// Video "00dc" and PCM audio "01wb" interleaved: frame n, then its audio.
AviRecipe videoAudio(int frames, int keyEvery, uint32_t frameBytes = 100, uint32_t audioBytes = 64);
// OpenDML: videoAudio spread over `riffs` forms (the first "AVI ", the rest
// "AVIX") of `framesPerRiff` frames each, with idx1 over the first one.
AviRecipe openDmlFile(int framesPerRiff, int riffs, int keyEvery, uint32_t frameBytes = 100,
                    uint32_t audioBytes = 64);

// ---- damage ----
void truncate(Bytes& b, size_t size);
void overwrite(Bytes& b, size_t pos, const Bytes& with);
void insert(Bytes& b, size_t pos, const Bytes& with);
// Position of the first `four` at or after `from`, or npos.
constexpr size_t npos = static_cast<size_t>(-1);
size_t find(const Bytes& b, const char* four, size_t from = 0);

// ---- files ----
// A _ZVfile over a private copy of the bytes; closed on destruction.
class MemoryFile {
public:
    explicit MemoryFile(const Bytes& bytes);
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    _ZVfile* get() const { return file; }
    const Bytes& bytes() const { return data; }

private:
    Bytes data;
    _ZVfile* file;
};

// A demuxer over a memory copy of the bytes, closed with it; a null handle
// when they do not open.
class OpenedDemux {
public:
    explicit OpenedDemux(const Bytes& bytes);
    ~OpenedDemux();
    OpenedDemux(const OpenedDemux&) = delete;
    OpenedDemux& operator=(const OpenedDemux&) = delete;
    ZVAviDemux* get() const { return handle; }

private:
    MemoryFile file;
    ZVAviDemux* handle = nullptr;
};

// A ZVfileStream opened over a MemoryFile; destroyed with it.
class MemoryStream {
public:
    explicit MemoryStream(const Bytes& bytes, uint32_t bufferSize = 4096);
    ~MemoryStream();
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;
    ZVfileStream* get() const { return stream; }
    ZVfileStream* operator->() const { return stream; }
    _ZVfile* file() const { return mem.get(); }

private:
    MemoryFile mem;
    ZVfileStream* stream;
};

// Writes the bytes to a new file in a temporary directory ($TMPDIR or /tmp)
// that is removed, with every file in it, when the test program ends.
std::string writeTempFile(const Bytes& bytes, const char* suffix = ".avi");

}  // namespace zvtest

#endif
