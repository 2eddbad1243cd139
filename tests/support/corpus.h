// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Real-muxer AVI files and what ffprobe says of them.
//
// tests/corpus/make_corpus.py makes the files with ffmpeg and GStreamer's
// avimux (the CTest fixtures corpus_make and corpus_make_big; every test
// program of container, demux, index, api and corpus requires them) and
// writes their facts to corpus.txt beside them. tests/corpus/README.md lists
// the files, the format of corpus.txt and what each muxer writes.
//
// Use:
//
//   #include "support/corpus.h"
//
//   TEST(SeekTable, AgreesWithFfprobeOnRealFiles) {
//       ZV_REQUIRE_CORPUS();            // skips, or fails under CI=true
//       for (const zvtest::CorpusFile& f : zvtest::corpusFiles()) {
//           SCOPED_TRACE(f.name);
//           if (!f.has("idx1") || !f.video()) continue;
//           for (const zvtest::CorpusPacket& p : f.packetsOf(f.video()->index))
//               ...  // p.pos is the chunk data; the header is at p.pos - 8
//       }
//   }
//
// corpusFiles()       every file: the small corpus in ZV_CORPUS_DIR, then the
//                     big OpenDML files in ZV_CORPUS_BIG_DIR when they are
//                     there (tag "big": over 1 GiB each, skip them where a
//                     test would read every byte). Empty when the corpus is
//                     missing. Read once; the references live as long as the
//                     program.
// corpusFile(name)    one file by name ("ff_h264_aac.avi"), or null.
// corpusFilesWith(t)  the files carrying tag t.
// corpusBytes(f, pos, count)  up to count bytes of the file from pos (fewer
//                     at its end; empty when it cannot be read), e.g. one
//                     movi list to push without loading a whole big file.
// corpusFourcc(word)  a FourCC as written in corpus.txt ("00dc", "AVI[32]",
//                     "U[0][0][0]") as the library packs it: first byte in
//                     the least significant bits.
// ZV_REQUIRE_CORPUS()          at the top of a test: returns from it with a
//                              skip when the corpus is missing, or with a
//                              failure under CI=true or when corpus.txt is
//                              malformed.
// ZV_REQUIRE_CORPUS_TAG(tag)   the same, and at least one file with tag
//                              (e.g. "avix", only in the big corpus).
//
// The environment variables ZV_CORPUS_DIR and ZV_CORPUS_BIG_DIR override the
// folders compiled in; CI=true (or 1, yes) makes a missing corpus a failure.
//
// Positions are absolute file offsets. Packet positions are ffprobe's: the
// chunk data, 8 bytes after the chunk id. Chunk, movi, idx1 and ix positions
// are riffdump.py's: the chunk or LIST header (its FourCC).
#ifndef ZVTEST_CORPUS_H
#define ZVTEST_CORPUS_H

#include <gtest/gtest.h>
#include <stdint.h>

#include <map>
#include <string>
#include <vector>

namespace zvtest {

struct CorpusRational {
    int64_t num = 0;
    int64_t den = 0;  // 0 when ffprobe printed 0/0 or N/A
};

// One "stream" line: ffprobe -show_streams.
struct CorpusStream {
    int index = -1;            // the stream number of the chunk ids
    std::string codecType;     // "video", "audio"
    std::string codecName;     // "mpeg4", "h264", "mjpeg", "rawvideo", "mp3", "aac", "pcm_s16le"
    std::string codecTag;      // codec_tag_string as ffprobe prints it: "FMP4", "U[0][0][0]"
    uint32_t codecTagValue = 0;  // codec_tag: the FourCC (video) or format tag (audio)
    int width = 0;
    int height = 0;
    CorpusRational rFrameRate;
    CorpusRational avgFrameRate;
    CorpusRational timeBase;
    int sampleRate = 0;
    int channels = 0;
    double durationSec = -1;   // -1 when ffprobe has none (N/A)
    int64_t nbFrames = -1;     // -1 when N/A; ffprobe takes it from the stream header
    std::map<std::string, std::string> fields;  // every key=value ffprobe printed
};

// One "p" line: ffprobe -show_packets, in ffprobe's reading order.
struct CorpusPacket {
    static constexpr int64_t kNoTime = INT64_MIN;
    int stream = -1;
    uint64_t pos = 0;          // chunk data
    uint32_t size = 0;         // ffprobe's size: less than the header's for a cut last chunk
    bool key = false;
    int64_t dts = kNoTime;     // in the stream's time base
    int64_t pts = kNoTime;
};

// One "c" line: everything riffdump.py found inside the movi lists, in file
// order, zero-size chunks, "ix##" and "rec " lists included.
struct CorpusChunk {
    uint32_t id = 0;           // as corpusFourcc packs it; for a list, its list type
    std::string idText;        // as written in corpus.txt
    uint64_t pos = 0;          // header
    uint32_t size = 0;         // the header's size field
    bool list = false;         // a LIST inside movi (its children follow)
    bool truncated = false;    // the file ends inside it
};

// A "gap" line: bytes in a movi list that are no chunk (ff_garbage.avi).
struct CorpusGap {
    uint64_t pos = 0;
    uint64_t size = 0;
};

// Any other line of a file's facts: riff, avih, dmlh, strh, strf, indx,
// indx_entry, movi, idx1, ix, format (see README.md for their keys).
struct CorpusRecord {
    std::string kind;
    std::map<std::string, std::string> fields;
    std::vector<std::string> words;  // tokens without '=' ("truncated")
    bool hasField(const std::string& key) const { return fields.count(key) != 0; }
    std::string str(const std::string& key) const;
    // A decimal or 0x-hex field; fails the test (and gives 0) when absent or not a number.
    uint64_t num(const std::string& key) const;
};

struct CorpusMovi {
    uint64_t pos = 0;    // the LIST header; "movi" is at pos + 8, the first chunk at pos + 12
    uint32_t size = 0;   // the LIST size field
    bool truncated = false;
};

struct CorpusFile {
    std::string name;
    std::string path;
    std::string muxer;         // "ffmpeg", "gstreamer"
    std::string purpose;
    std::vector<std::string> tags;
    uint64_t fileSize = 0;
    double durationSec = -1;   // ffprobe's format duration
    std::vector<CorpusStream> streams;
    std::vector<CorpusPacket> packets;
    std::vector<CorpusChunk> chunks;
    std::vector<CorpusGap> gaps;
    std::vector<CorpusRecord> records;
    std::vector<CorpusMovi> movi;
    bool hasIdx1 = false;
    uint64_t idx1Pos = 0;      // header
    uint32_t idx1Size = 0;
    uint32_t idx1Entries = 0;
    bool idx1Absolute = false; // offsets from the file start (GStreamer), else from the "movi" FourCC

    bool has(const std::string& tag) const;
    const CorpusStream* video() const;               // the first video stream, or null
    std::vector<const CorpusStream*> audio() const;  // the audio streams in file order
    std::vector<CorpusPacket> packetsOf(int stream) const;
    std::vector<const CorpusRecord*> recordsOf(const std::string& kind) const;
    // The first record of kind, with stream=N when stream >= 0; null if none.
    const CorpusRecord* record(const std::string& kind, int stream = -1) const;
};

struct CorpusStatus {
    bool available = false;    // the small corpus is there and parsed
    bool required = false;     // a miss is a failure
    bool bigConfigured = false;
    std::string message;       // why it is not available
};

const std::vector<CorpusFile>& corpusFiles();
const CorpusFile* corpusFile(const std::string& name);
std::vector<const CorpusFile*> corpusFilesWith(const std::string& tag);
const CorpusStatus& corpusStatus();
uint32_t corpusFourcc(const std::string& word);
std::vector<uint8_t> corpusBytes(const CorpusFile& f, uint64_t pos = 0, uint64_t count = UINT64_MAX);

// Empty when files with tag are there, else why not; *required says whether
// that is a failure.
std::string corpusTagMissing(const std::string& tag, bool* required);

}  // namespace zvtest

#define ZV_REQUIRE_CORPUS()                                              \
    do {                                                                 \
        const ::zvtest::CorpusStatus& zvCorpusStatus_ = ::zvtest::corpusStatus(); \
        if (!zvCorpusStatus_.available) {                                \
            if (zvCorpusStatus_.required) {                              \
                FAIL() << zvCorpusStatus_.message;                       \
            } else {                                                     \
                GTEST_SKIP() << zvCorpusStatus_.message;                 \
            }                                                            \
        }                                                                \
    } while (0)

#define ZV_REQUIRE_CORPUS_TAG(tag)                                       \
    do {                                                                 \
        ZV_REQUIRE_CORPUS();                                             \
        bool zvCorpusRequired_ = false;                                  \
        const std::string zvCorpusWhy_ = ::zvtest::corpusTagMissing(tag, &zvCorpusRequired_); \
        if (!zvCorpusWhy_.empty()) {                                     \
            if (zvCorpusRequired_) {                                     \
                FAIL() << zvCorpusWhy_;                                  \
            } else {                                                     \
                GTEST_SKIP() << zvCorpusWhy_;                            \
            }                                                            \
        }                                                                \
    } while (0)

#endif
