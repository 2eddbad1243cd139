// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Writes seed files for the fuzz targets: files made with the test-file
// builder, and pieces of real-muxer files given on the command line.
//   fuzz_make_seeds DIR [FILE.avi...]
// writes DIR/open_all (whole files), DIR/demux (each "movi" list's data
// behind the target's three control bytes) and DIR/odml_index (each "indx"
// and "ix##" chunk).
#include <stdio.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "support/avi_builder.h"

using namespace zvtest;

namespace {

bool write(const std::string& path, const Bytes& b) {
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = fwrite(b.data(), 1, b.size(), f) == b.size();
    return fclose(f) == 0 && ok;
}

bool readAll(const char* path, Bytes* out) {
    FILE* f = fopen(path, "rb");
    if (f == nullptr) return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
    fclose(f);
    return true;
}

Bytes slice(const Bytes& b, uint64_t pos, uint64_t count) {
    if (pos >= b.size()) return {};
    const uint64_t end = b.size() - pos < count ? b.size() : pos + count;
    return Bytes(b.begin() + static_cast<long>(pos), b.begin() + static_cast<long>(end));
}

// The demux target's control bytes: no file size, then a split seed.
void writeDemuxSeed(const std::string& path, const Bytes& movi, uint8_t split, bool* ok) {
    *ok = write(path, cat({Bytes{0, 0, split}, movi})) && *ok;
}

// Every "movi" list and every index chunk found by scanning a real file.
void scanRealFile(const std::string& dir, const std::string& name, const Bytes& b, bool* ok) {
    int lists = 0;
    for (size_t at = find(b, "movi"); at != npos && lists < 4; at = find(b, "movi", at + 4)) {
        if (at < 8 || fourccAt(b, at - 8) != "LIST") continue;
        const uint32_t size = getU32(b, at - 4);
        if (size < 4) continue;
        // A real movi list is large: its start is enough to seed the splits.
        writeDemuxSeed(dir + "/demux/" + name + "-movi" + std::to_string(lists++),
                       slice(b, at + 4, size - 4 < 16384 ? size - 4 : 16384), 13, ok);
    }
    for (const char* id : {"indx", "ix00", "ix01", "ix02"}) {
        int n = 0;
        for (size_t at = find(b, id); at != npos && n < 4; at = find(b, id, at + 4)) {
            if (at + 8 > b.size()) break;
            const uint32_t size = getU32(b, at + 4);
            *ok = write(dir + "/odml_index/" + name + "-" + id + "-" + std::to_string(n++),
                        slice(b, at, uint64_t{size} + 8)) && *ok;
        }
    }
}

// The robustness review's findings, each as the builder file of its
// findings-test row (scaled to the fuzzers' 256 KiB inputs), so the fuzzers
// start from the inputs that were once slow or large.
std::vector<std::pair<std::string, Bytes>> findingSeeds() {
    std::vector<std::pair<std::string, Bytes>> seeds;
    const size_t kEntriesInUse = 12;
    // OpenDML counts of 0xFFFFFFFF in a file padded with zeros.
    const AviLayout odml = build(openDmlFile(4, 2, 2, 20, 8));
    for (const auto& at : {std::make_pair("indx", odml.indxHeaderPos[0]), std::make_pair("ix00", odml.ixHeaderPos[0])}) {
        Bytes b = odml.bytes;
        overwrite(b, at.second + kEntriesInUse, u32le(0xFFFFFFFFu));
        b.resize(b.size() + 65536, 0);
        seeds.push_back({std::string("finding-count-") + at.first, b});
    }
    // Zeros and garbage where the walk resyncs before the first movi list.
    const Bytes form = cat({fourccBytes("RIFF"), u32le(4 + 65536), fourccBytes("AVI ")});
    seeds.push_back({"finding-zeros-after-form", cat({form, Bytes(65536, 0)})});
    seeds.push_back({"finding-garbage-after-form", cat({form, Bytes(8192, 0xFF)})});
    AviRecipe padded = videoAudio(4, 2);
    padded.beforeMovi = {Bytes(65536, 0)};
    seeds.push_back({"finding-zeros-before-movi", build(padded).bytes});
    // Many JUNK chunks before movi: one read each over http.
    AviRecipe junky = videoAudio(4, 2);
    for (int i = 0; i < 64; ++i) junky.beforeMovi.push_back(junk(2048));
    seeds.push_back({"finding-junk-before-movi", build(junky).bytes});
    // A key frame in every entry of a long idx1: the key-frame table's size.
    seeds.push_back({"finding-all-key-frames", build(videoOnly(8000, 1, 1)).bytes});
    return seeds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string dir = argv[1];
    for (const char* sub : {"open_all", "demux", "odml_index"}) mkdir((dir + "/" + sub).c_str(), 0755);
    bool ok = true;
    AviRecipe absolute = videoAudio(30, 10);
    absolute.idx1 = Idx1Mode::Absolute;
    AviRecipe rec = videoAudio(12, 4);
    rec.recEvery = 2;
    rec.junkAfterHdrl = 20;
    AviRecipe noIndex = videoAudio(8, 4, 40, 16);
    noIndex.idx1 = Idx1Mode::None;
    AviRecipe twoAudio = videoAudio(10, 5, 30, 16);
    twoAudio.streams.push_back(twoAudio.streams.back());
    const AviLayout files[] = {build(videoOnly(20, 5)),        build(videoAudio(40, 10)),
                               build(absolute),                build(rec),
                               build(noIndex),                 build(twoAudio),
                               build(videoOnly(3, 1, 8)),      build(openDmlFile(10, 3, 5)),
                               build(openDmlFile(4, 2, 2, 20, 8)),
                               // More than one 2048-entry block of the raw
                               // cursor, and more frames than seek-table rows.
                               build(videoOnly(2100, 7, 1)),     build(videoAudio(4200, 9, 1, 1))};
    int n = 0;
    for (const AviLayout& l : files) {
        const std::string name = "builder" + std::to_string(n++);
        ok = write(dir + "/open_all/" + name, l.bytes) && ok;
        for (size_t i = 0; i < l.moviDataPositions.size(); ++i) {
            if (l.moviListSizes[i] < 4) continue;
            const Bytes movi = slice(l.bytes, l.moviDataPositions[i], l.moviListSizes[i] - 4);
            writeDemuxSeed(dir + "/demux/" + name + "-" + std::to_string(i), movi,
                           static_cast<uint8_t>(7 + i), &ok);
        }
        for (uint64_t pos : l.ixHeaderPos) {
            ok = write(dir + "/odml_index/" + name + "-ix" + std::to_string(pos),
                       slice(l.bytes, pos, uint64_t{getU32(l.bytes, pos + 4)} + 8)) && ok;
        }
        for (uint64_t pos : l.indxHeaderPos) {
            ok = write(dir + "/odml_index/" + name + "-indx" + std::to_string(pos),
                       slice(l.bytes, pos, uint64_t{getU32(l.bytes, pos + 4)} + 8)) && ok;
        }
    }
    for (const auto& seed : findingSeeds()) {
        ok = write(dir + "/open_all/" + seed.first, seed.second) && ok;
        scanRealFile(dir, seed.first, seed.second, &ok);
    }
    for (int i = 2; i < argc; ++i) {
        Bytes b;
        if (!readAll(argv[i], &b)) {
            ok = false;
            continue;
        }
        std::string name = argv[i];
        const size_t slash = name.rfind('/');
        if (slash != std::string::npos) name = name.substr(slash + 1);
        ok = write(dir + "/open_all/" + name, b) && ok;
        scanRealFile(dir, name, b, &ok);
    }
    return ok ? 0 : 1;
}
