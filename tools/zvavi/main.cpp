// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// zvavi: inspector and demo host. It drives the library through its exported
// interface exactly as a player would: the C functions of zvavi.h, and the
// exported ZVaviCore class only for facts the C functions do not report (the
// main header, the "idx1" entry count, the OpenDML readers).
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ZVaviCore.h"
#include "zvavi.h"

using nlohmann::ordered_json;

namespace {

// Exit statuses, documented in docs/TOOL.md.
enum Exit {
    kExitOk = 0,
    kExitUsage = 2,
    kExitNoFile = 3,
    kExitNotAvi = 4,
    kExitNoUrl = 5,
    kExitFailed = 6,
};

const char* statusName(ZVStatus s) {
    if (s == STATUS_OK) return "ok";
    if (s == STATUS_END) return "end";
    if (s == STATUS_ERROR) return "error";
    return "platform-error";
}

std::string fourccText(uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) {
        char c = static_cast<char>((v >> (8 * i)) & 0xFF);
        s += (c >= 0x20 && c < 0x7F) ? c : '.';
    }
    return s;
}

bool isUrl(const std::string& path) {
    return ZVNCompareAsciiCaseInsensitively(path.c_str(), "http://", 7) != 0;
}

// The name to print for a file or URL: a URL's user information (a
// password, say) is never shown.
std::string shown(const std::string& path) {
    if (!isUrl(path)) return path;
    const size_t hostStart = 7;
    const size_t hostEnd = path.find_first_of("/?#", hostStart);
    const size_t at = path.rfind('@', hostEnd == std::string::npos ? path.size() : hostEnd);
    if (at == std::string::npos || at < hostStart) return path;
    return path.substr(0, hostStart) + "***@" + path.substr(at + 1);
}

class Demuxer {
public:
    ~Demuxer() { ZVAviPushClose(handle); }
    ZVAviDemux* handle = nullptr;
    ZVaviCore* core() const { return ZVaviCoreFromHandle(handle); }
};

// Opens the file or URL; on failure prints one line naming it and the reason
// and returns the exit status.
int openDemuxer(const std::string& path, Demuxer& d) {
    if (isUrl(path)) {
        void* probe = fetchOpen(path.c_str(), 32);
        if (probe == nullptr) {
            fprintf(stderr, "zvavi: %s: cannot fetch the URL (unreachable, refused, an http error, or http unavailable: not built or libcurl missing)\n",
                    shown(path).c_str());
            return kExitNoUrl;
        }
        if (httpFileOps.close != nullptr) httpFileOps.close(probe);
    } else {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) {
            fprintf(stderr, "zvavi: %s: %s\n", path.c_str(), strerror(errno));
            return kExitNoFile;
        }
        if (S_ISDIR(st.st_mode)) {
            fprintf(stderr, "zvavi: %s: is a directory\n", path.c_str());
            return kExitNoFile;
        }
        if (::access(path.c_str(), R_OK) != 0) {
            fprintf(stderr, "zvavi: %s: %s\n", path.c_str(), strerror(errno));
            return kExitNoFile;
        }
    }
    if (ZVAviPushOpen(path.c_str(), &d.handle) != STATUS_OK) {
        fprintf(stderr, "zvavi: %s: not an AVI file (no RIFF \"AVI \" form with playable streams)\n",
                shown(path).c_str());
        return kExitNotAvi;
    }
    return kExitOk;
}

// ---- info ----

ordered_json videoInfo(ZVAviDemux* h) {
    tagStreamHeader sh;
    ZVAviVideoFormat vf;
    if (ZVAviPushGetStreamInfo(h, ZVAVI_STREAM_VIDEO, &sh, &vf) != STATUS_OK) return nullptr;
    ordered_json v;
    v["streamId"] = ZVAviPushGetVideoStreamID(h);
    v["handler"] = fourccText(sh.fccHandler);
    v["codec"] = fourccText(vf.biCompression);
    v["width"] = vf.biWidth;
    v["height"] = vf.biHeight;
    v["bitCount"] = vf.biBitCount;
    v["rate"] = sh.dwRate;
    v["scale"] = sh.dwScale;
    v["frameRate"] = sh.dwScale != 0 ? static_cast<double>(sh.dwRate) / sh.dwScale : 0.0;
    uint32_t rate = 0, scale = 0;
    if (ZVAviPushGetVideoTiming(h, &rate, &scale) == STATUS_OK) {
        v["timing"] = {{"rate", rate}, {"scale", scale}};
    } else {
        v["timing"] = nullptr;
    }
    v["frames"] = sh.dwLength;
    v["extraBytes"] = vf.extraSize;
    v["bFrameFriendly"] = ZVaviCoreFromHandle(h)->isBFrameFriendly() != 0;
    return v;
}

ordered_json audioInfo(ZVAviDemux* h) {
    ordered_json list = ordered_json::array();
    const uint32_t count = ZVaviPushGetAudioStreamCount(h);
    ZVaviCore* core = ZVaviCoreFromHandle(h);
    const int32_t selected = core->selectedAudioStream();
    for (uint32_t i = 0; i < count; ++i) {
        if (ZVaviPushSelectAudioStream(h, i) != STATUS_OK) continue;
        tagStreamHeader sh;
        ZVAviAudioFormat af;
        if (ZVAviPushGetStreamInfo(h, ZVAVI_STREAM_AUDIO, &sh, &af) != STATUS_OK) continue;
        ordered_json a;
        a["index"] = i;
        a["streamId"] = ZVAviPushGetAudioStreamID(h);
        a["formatTag"] = af.wFormatTag;
        a["channels"] = af.nChannels;
        a["sampleRate"] = ZVAviPushGetSampleRate(h, ZVAVI_STREAM_AUDIO);
        a["avgBytesPerSec"] = af.nAvgBytesPerSec;
        a["blockAlign"] = af.nBlockAlign;
        a["bitsPerSample"] = af.wBitsPerSample;
        a["rate"] = sh.dwRate;
        a["scale"] = sh.dwScale;
        const bool vbr = ZVAviPushIsAudioVBR(h) != 0;
        a["vbr"] = vbr;
        a["frameLengthUs"] = vbr ? ordered_json(core->getAudioVBRFrameLengthTimeUs()) : ordered_json(nullptr);
        a["extraBytes"] = af.cbSize;
        a["selected"] = static_cast<int32_t>(i) == selected;
        list.push_back(a);
    }
    if (selected >= 0) ZVaviPushSelectAudioStream(h, static_cast<uint32_t>(selected));
    return list;
}

ordered_json infoJson(const std::string& path, const Demuxer& d) {
    ZVAviDemux* h = d.handle;
    ZVaviCore* core = d.core();
    const ZVAviMainHeader* mh = core->getAviHeader();
    ordered_json j;
    j["file"] = shown(path);
    j["fileSize"] = core->fileSize;
    j["mainHeader"] = {{"microSecPerFrame", mh->microSecPerFrame},
                       {"maxBytesPerSec", mh->maxBytesPerSec},
                       {"flags", mh->flags},
                       {"hasIndex", (mh->flags & 0x10) != 0},
                       {"interleaved", ZVAviPushIsInterleaved(h) != 0},
                       {"totalFrames", mh->totalFrames},
                       {"streams", mh->streams},
                       {"suggestedBufferSize", mh->suggestedBufferSize},
                       {"width", mh->width},
                       {"height", mh->height}};
    j["video"] = videoInfo(h);
    j["audio"] = audioInfo(h);
    uint64_t seconds = 0;
    j["durationSeconds"] = ZVAviPushGetDuration(h, &seconds) == STATUS_OK ? ordered_json(seconds) : ordered_json(nullptr);
    ordered_json movi = ordered_json::array();
    for (uint32_t i = 0;; ++i) {
        uint64_t pos = 0;
        uint32_t size = 0;
        if (ZVAviPushGetMoviOffsetByIndex(h, i, &pos) != STATUS_OK) break;
        ZVAviPushGetMoviSizeByIndex(h, i, &size);
        movi.push_back({{"dataPos", pos}, {"dataSize", size}});
    }
    j["movi"] = movi;
    uint32_t idx1 = 0;
    if (ZVAviPushGetIdx1Offset(h, &idx1) == STATUS_OK) {
        j["idx1"] = {{"dataPos", idx1}, {"entries", core->idx1Size / 16}};
    } else {
        j["idx1"] = nullptr;
    }
    ordered_json odml = ordered_json::array();
    for (uint32_t i = 0; i < core->odmlIndexCount; ++i) {
        ZVaviINDX* r = core->odmlIndex[i];
        uint32_t kind = 0, type = 0, entries = 0;
        r->IndexType(&kind);
        r->IndexedDataType(&type);
        r->TotalEntries(&entries);
        static const char* const kinds[] = {"none", "super", "standard", "field"};
        odml.push_back({{"kind", kinds[kind < 4 ? kind : 0]},
                        {"data", type == 1 ? "audio" : (type == 2 ? "other" : "unknown")},
                        {"entries", entries},
                        {"chunkPos", r->chunkPos}});
    }
    j["openDml"] = odml;
    j["seekMode"] = core->useIdx1 != 0 ? "idx1" : "opendml";
    uint8_t trick = 0;
    ZVAviPushTrickModeSupport(h, &trick);
    j["trickModeSupport"] = trick != 0;
    return j;
}

void printInfoText(const ordered_json& j) {
    printf("%s: %s bytes\n", j["file"].get<std::string>().c_str(), j["fileSize"].dump().c_str());
    const ordered_json& mh = j["mainHeader"];
    printf("main header: %ux%u, %u us/frame, %u frames, %u streams, flags 0x%x%s%s\n",
           mh["width"].get<unsigned>(), mh["height"].get<unsigned>(), mh["microSecPerFrame"].get<unsigned>(),
           mh["totalFrames"].get<unsigned>(), mh["streams"].get<unsigned>(), mh["flags"].get<unsigned>(),
           mh["hasIndex"].get<bool>() ? " (index)" : "", mh["interleaved"].get<bool>() ? " (interleaved)" : "");
    const ordered_json& v = j["video"];
    if (v.is_null()) {
        printf("video: none\n");
    } else {
        printf("video: stream %u, %s (handler %s), %dx%d, %.3f fps (%u/%u)", v["streamId"].get<unsigned>(),
               v["codec"].get<std::string>().c_str(), v["handler"].get<std::string>().c_str(),
               v["width"].get<int>(), v["height"].get<int>(), v["frameRate"].get<double>(),
               v["rate"].get<unsigned>(), v["scale"].get<unsigned>());
        if (!v["timing"].is_null()) {
            printf(", timing %u/%u", v["timing"]["rate"].get<unsigned>(), v["timing"]["scale"].get<unsigned>());
        }
        printf(", %u frames, %u extra bytes\n", v["frames"].get<unsigned>(), v["extraBytes"].get<unsigned>());
    }
    for (const ordered_json& a : j["audio"]) {
        printf("audio %u%s: stream %u, format 0x%04x, %u Hz, %u ch, %u bytes/s, block %u, %u bits, %s",
               a["index"].get<unsigned>(), a["selected"].get<bool>() ? " (selected)" : "",
               a["streamId"].get<unsigned>(), a["formatTag"].get<unsigned>(), a["sampleRate"].get<unsigned>(),
               a["channels"].get<unsigned>(), a["avgBytesPerSec"].get<unsigned>(), a["blockAlign"].get<unsigned>(),
               a["bitsPerSample"].get<unsigned>(), a["vbr"].get<bool>() ? "VBR" : "CBR");
        if (!a["frameLengthUs"].is_null()) printf(" (%u us/frame)", a["frameLengthUs"].get<unsigned>());
        printf(", %u extra bytes\n", a["extraBytes"].get<unsigned>());
    }
    if (j["audio"].empty()) printf("audio: none\n");
    if (j["durationSeconds"].is_null()) {
        printf("duration: unknown\n");
    } else {
        printf("duration: %s s\n", j["durationSeconds"].dump().c_str());
    }
    size_t n = 0;
    for (const ordered_json& m : j["movi"]) {
        printf("movi %zu: data at %s, %s bytes\n", n++, m["dataPos"].dump().c_str(), m["dataSize"].dump().c_str());
    }
    if (j["idx1"].is_null()) {
        printf("idx1: none\n");
    } else {
        printf("idx1: entries at %s, %s entries\n", j["idx1"]["dataPos"].dump().c_str(),
               j["idx1"]["entries"].dump().c_str());
    }
    for (const ordered_json& r : j["openDml"]) {
        printf("OpenDML %s index of %s data: %s entries\n", r["kind"].get<std::string>().c_str(),
               r["data"].get<std::string>().c_str(), r["entries"].dump().c_str());
    }
    printf("seek: %s; trick modes: %s\n", j["seekMode"].get<std::string>().c_str(),
           j["trickModeSupport"].get<bool>() ? "supported" : "not supported");
}

// ---- demux ----

struct StreamStats {
    uint64_t chunks = 0;
    uint64_t bytes = 0;
    FILE* out = nullptr;
};

struct DemuxRun {
    int filter = -1;  // stream number to list and write, -1 = all
    bool list = true;
    std::string outDir;
    std::map<std::string, StreamStats> streams;  // by stream number ("00") or chunk id
    uint64_t chunkBytes = 0;
    bool failed = false;
};

std::string streamKey(const uint8_t* id) {
    if (id[0] >= '0' && id[0] <= '9' && id[1] >= '0' && id[1] <= '9') return std::string(reinterpret_cast<const char*>(id), 2);
    return std::string(reinterpret_cast<const char*>(id), 4);
}

void onPiece(const uint8_t* chunkId, const uint8_t* data, uint32_t length, uint32_t flags, void* context) {
    DemuxRun& run = *static_cast<DemuxRun*>(context);
    const std::string key = streamKey(chunkId);
    const bool numbered = key.size() == 2;
    if (run.filter >= 0 && (!numbered || std::stoi(key) != run.filter)) return;
    if ((flags & ZVAVI_PIECE_FIRST) != 0) run.chunkBytes = 0;
    run.chunkBytes += length;
    StreamStats& st = run.streams[key];
    if (!run.outDir.empty() && numbered && length != 0) {
        if (st.out == nullptr) {
            std::string path = run.outDir + "/stream" + key + ".bin";
            st.out = fopen(path.c_str(), "wb");
            if (st.out == nullptr) {
                fprintf(stderr, "zvavi: %s: %s\n", path.c_str(), strerror(errno));
                run.failed = true;
                run.outDir.clear();
            }
        }
        if (st.out != nullptr && fwrite(data, 1, length, st.out) != length) run.failed = true;
    }
    if ((flags & ZVAVI_PIECE_LAST) != 0) {
        ++st.chunks;
        st.bytes += run.chunkBytes;
        if (run.list) {
            printf("%.4s %10llu%s\n", reinterpret_cast<const char*>(chunkId),
                   static_cast<unsigned long long>(run.chunkBytes), data == nullptr ? " (empty)" : "");
        }
    }
}

int demuxCommand(const std::string& path, uint32_t pushSize, int stream, const std::string& outDir, bool quiet) {
    Demuxer d;
    if (int rc = openDemuxer(path, d)) return rc;
    if (isUrl(path)) {
        fprintf(stderr, "zvavi: %s: demux reads local files only\n", shown(path).c_str());
        return kExitUsage;
    }
    _ZVfile* file = nullptr;
    if (ZVOpenFile(path.c_str(), &file) != STATUS_OK) {
        fprintf(stderr, "zvavi: %s: cannot open\n", path.c_str());
        return kExitNoFile;
    }
    DemuxRun run;
    run.filter = stream;
    run.list = !quiet;
    run.outDir = outDir;
    // Page-aligned, and filled from page-aligned file offsets: the kernel's
    // copy from the page cache runs several times slower on some machines
    // when the buffer and the file offset are aligned differently.
    std::unique_ptr<uint8_t, decltype(&free)> buffer(
        static_cast<uint8_t*>(aligned_alloc(4096, (static_cast<size_t>(pushSize) + 2 * 4096u - 1) / 4096u * 4096u)), &free);
    if (!buffer) {
        ZVCloseFile(file);
        fprintf(stderr, "zvavi: out of memory for a %u-byte push buffer\n", pushSize);
        return kExitFailed;
    }
    ZVAviPushInitDemuxMovi(d.handle, onPiece, nullptr);
    int rc = kExitOk;
    for (uint32_t i = 0;; ++i) {
        uint64_t pos = 0;
        uint32_t size = 0;
        if (ZVAviPushGetMoviOffsetByIndex(d.handle, i, &pos) != STATUS_OK) break;
        ZVAviPushGetMoviSizeByIndex(d.handle, i, &size);
        // Every list starts at a chunk boundary.
        ZVAviPushInitDemuxMovi(d.handle, onPiece, nullptr);
        // Reads start on a page boundary of the file, into the page-aligned
        // buffer; the bytes before the list are not pushed.
        uint64_t readPos = pos & ~static_cast<uint64_t>(4095);
        uint32_t skip = static_cast<uint32_t>(pos - readPos);
        if (ZVSeekFile(file, readPos, 0) != STATUS_OK) {
            rc = kExitFailed;
            break;
        }
        uint64_t left = size;
        while (left > 0) {
            const uint64_t span = left + skip;
            const uint32_t most = skip + pushSize;  // each push is at most pushSize
            uint32_t want = span < most ? static_cast<uint32_t>(span) : most;
            uint32_t got = 0;
            ZVStatus st = ZVReadFile(file, buffer.get(), want, &got);
            if (st != STATUS_OK || got <= skip) break;  // a cut file ends early
            ZVAviPushDemuxMovi(d.handle, buffer.get() + skip, got - skip, &run);
            left -= got - skip;
            skip = 0;
        }
    }
    ZVCloseFile(file);
    for (auto& [key, st] : run.streams) {
        printf("%s %s: %llu chunks, %llu bytes\n", key.size() == 2 ? "stream" : "chunks", key.c_str(),
               static_cast<unsigned long long>(st.chunks), static_cast<unsigned long long>(st.bytes));
        if (st.out != nullptr && fclose(st.out) != 0) run.failed = true;
    }
    return run.failed ? kExitFailed : rc;
}

// ---- seek ----

bool gProgressBar = false;

void onProgress(uint32_t percent) {
    if (!gProgressBar) return;
    const int width = 40;
    const int filled = static_cast<int>(percent > 100 ? 100 : percent) * width / 100;
    fprintf(stderr, "\rbuilding seek table [%.*s%*s] %3u%%", filled, "########################################",
            width - filled, "", percent);
    if (percent >= 100) fputc('\n', stderr);
    fflush(stderr);
}

// "12.5" or "12.5s" seconds, "1500ms", "40000us".
bool parseTime(const std::string& text, uint64_t* us) {
    size_t used = 0;
    double v = 0;
    try {
        v = std::stod(text, &used);
    } catch (...) {
        return false;
    }
    const std::string unit = text.substr(used);
    double factor = 1e6;
    if (unit == "ms") {
        factor = 1e3;
    } else if (unit == "us") {
        factor = 1;
    } else if (!unit.empty() && unit != "s") {
        return false;
    }
    if (!(v >= 0) || v * factor > 1.8e19) return false;
    *us = static_cast<uint64_t>(std::llround(v * factor));
    return true;
}

int seekCommand(const std::string& path, const std::vector<std::string>& times, bool json) {
    std::vector<uint64_t> us;
    for (const std::string& t : times) {
        uint64_t v = 0;
        if (!parseTime(t, &v)) {
            fprintf(stderr, "zvavi: %s: not a time (seconds, or a number with ms or us)\n", t.c_str());
            return kExitUsage;
        }
        us.push_back(v);
    }
    Demuxer d;
    if (int rc = openDemuxer(path, d)) return rc;
    gProgressBar = !json && isatty(2) != 0;
    ZVAviPushInitDemuxMovi(d.handle, nullptr, onProgress);
    ordered_json results = ordered_json::array();
    int rc = kExitOk;
    for (size_t i = 0; i < us.size(); ++i) {
        uint64_t pos = 0, audioUs = 0, audioFrames = 0, videoFrame = 0;
        ZVStatus st = ZVAviPushSeekMovi(d.handle, us[i], &pos, &audioUs, &audioFrames, &videoFrame);
        if (st != STATUS_OK) rc = kExitFailed;
        if (json) {
            ordered_json r = {{"timeUs", us[i]}, {"status", statusName(st)}};
            if (st == STATUS_OK) {
                r["position"] = pos;
                r["videoFrame"] = videoFrame;
                r["audioTimeUs"] = audioUs;
                r["audioFrames"] = audioFrames;
            }
            results.push_back(r);
        } else if (st == STATUS_OK) {
            printf("%s: position %llu%s, video frame %llu, audio %llu us, %llu audio frames\n", times[i].c_str(),
                   static_cast<unsigned long long>(pos), pos == 0 ? " (the start of the movi data)" : "",
                   static_cast<unsigned long long>(videoFrame),
                   static_cast<unsigned long long>(audioUs), static_cast<unsigned long long>(audioFrames));
        } else {
            printf("%s: seek failed (%s)\n", times[i].c_str(), statusName(st));
        }
    }
    if (json) printf("%s\n", results.dump(2).c_str());
    return rc;
}

// ---- key frames ----

int iframesCommand(const std::string& path, uint64_t from, bool reverse, bool json) {
    Demuxer d;
    if (int rc = openDemuxer(path, d)) return rc;
    ZVStatus st = ZVAviPushInitIFrame(d.handle, from);
    ordered_json list = ordered_json::array();
    if (st != STATUS_OK) {
        fprintf(stderr, "zvavi: %s: no key-frame table from position %llu (%s)\n", shown(path).c_str(),
                static_cast<unsigned long long>(from), statusName(st));
        return kExitFailed;
    }
    if (!json) {
        printf("cursor on the first key frame at or after position %llu; stepping %s from it:\n",
               static_cast<unsigned long long>(from), reverse ? "backward" : "forward");
    }
    for (;;) {
        uint64_t pos = 0;
        uint32_t size = 0, frame = 0;
        st = reverse ? ZVAviPushPrevIFrame(d.handle, &pos, &size, &frame)
                     : ZVAviPushNextIFrame(d.handle, &pos, &size, &frame);
        if (st != STATUS_OK) break;
        if (json) {
            list.push_back({{"position", pos}, {"size", size}, {"frame", frame}});
        } else {
            printf("frame %8u  position %12llu  size %8u\n", frame, static_cast<unsigned long long>(pos), size);
        }
    }
    if (json) printf("%s\n", list.dump(2).c_str());
    return st == STATUS_END ? kExitOk : kExitFailed;
}

int indexCommand(const std::string& path, uint32_t from, bool reverse, bool json) {
    uint32_t idx1 = 0;
    {
        Demuxer d;
        if (int rc = openDemuxer(path, d)) return rc;
        if (ZVAviPushGetIdx1Offset(d.handle, &idx1) != STATUS_OK) {
            fprintf(stderr, "zvavi: %s: no idx1 index\n", shown(path).c_str());
            return kExitFailed;
        }
    }
    _ZVfile* file = nullptr;
    if (isUrl(path) || ZVOpenFile(path.c_str(), &file) != STATUS_OK) {
        fprintf(stderr, "zvavi: %s: the raw-file cursor reads local files only\n", shown(path).c_str());
        return kExitUsage;
    }
    AviIndexCursor* cursor = nullptr;
    ZVStatus st = ZVAviIndexOpen(file, idx1, &cursor);
    if (st == STATUS_OK) st = ZVAviIndexSeek(cursor, from);
    ordered_json list = ordered_json::array();
    uint32_t frame = 0;
    while (st == STATUS_OK) {
        uint32_t offset = 0, end = 0;
        st = reverse ? ZVAviIndexPrevIFrame(cursor, &offset, &end, &frame)
                     : ZVAviIndexNextIFrame(cursor, &offset, &end, &frame);
        if (st != STATUS_OK) break;
        if (json) {
            list.push_back({{"offset", offset}, {"endOffset", end}, {"frame", frame}});
        } else {
            printf("frame %8u  offset %10u  end %10u\n", frame, offset, end);
        }
    }
    if (cursor != nullptr) ZVAviIndexClose(cursor);
    ZVCloseFile(file);
    if (json) printf("%s\n", list.dump(2).c_str());
    return st == STATUS_END ? kExitOk : kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"zvavi: inspect AVI files with libzvavi, as a player host would"};
    app.require_subcommand(1);
    bool json = false;
    std::string path;

    CLI::App* info = app.add_subcommand("info", "Main header, streams, timing, movi lists and indexes");
    info->add_option("file", path, "AVI file or http:// URL")->required();
    info->add_flag("--json", json, "JSON output (schema in docs/TOOL.md)");

    uint32_t pushSize = 65536;
    int stream = -1;
    std::string outDir;
    bool quiet = false;
    CLI::App* demux = app.add_subcommand("demux", "Push every movi list through the demultiplexer");
    demux->add_option("file", path, "AVI file")->required();
    demux->add_option("--push-size", pushSize, "bytes per push")->check(CLI::Range(1u, 1u << 30));
    demux->add_option("--stream", stream, "only this stream number")->check(CLI::Range(0, 99));
    demux->add_option("--out", outDir, "write each stream's payload to DIR/streamNN.bin")->check(CLI::ExistingDirectory);
    demux->add_flag("--quiet", quiet, "summary only, no chunk list");

    std::vector<std::string> times;
    CLI::App* seek = app.add_subcommand("seek", "Seek by time (seconds, or with ms / us)");
    seek->add_option("file", path, "AVI file or http:// URL")->required();
    seek->add_option("time", times, "times to seek to")->required();
    seek->add_flag("--json", json, "JSON output");

    uint64_t from = 0;
    bool reverse = false;
    CLI::App* iframes = app.add_subcommand("iframes", "Walk the key-frame table");
    iframes->add_option("file", path, "AVI file or http:// URL")->required();
    iframes->add_option("--from", from, "file position to start from");
    iframes->add_flag("--reverse", reverse, "step backward");
    iframes->add_flag("--json", json, "JSON output");

    uint32_t fromOffset = 0;
    CLI::App* index = app.add_subcommand("index", "Walk the idx1 key frames with the raw-file cursor");
    index->add_option("file", path, "AVI file")->required();
    index->add_option("--from", fromOffset, "idx1 offset to seek to first");
    index->add_flag("--reverse", reverse, "step backward");
    index->add_flag("--json", json, "JSON output");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int rc = app.exit(e);
        return rc == 0 ? kExitOk : kExitUsage;
    }

    if (info->parsed()) {
        Demuxer d;
        if (int rc = openDemuxer(path, d)) return rc;
        ordered_json j = infoJson(path, d);
        if (json) {
            printf("%s\n", j.dump(2).c_str());
        } else {
            printInfoText(j);
        }
        return kExitOk;
    }
    if (demux->parsed()) return demuxCommand(path, pushSize, stream, outDir, quiet);
    if (seek->parsed()) return seekCommand(path, times, json);
    if (iframes->parsed()) return iframesCommand(path, from, reverse, json);
    if (index->parsed()) return indexCommand(path, fromOffset, reverse, json);
    return kExitUsage;
}
