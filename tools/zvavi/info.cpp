// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
//
// info: the main header, the streams, the movi lists and the indexes.
#include <stdio.h>

#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "common.h"

namespace zvtool {

namespace {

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

}  // namespace

Command addInfoCommand(CLI::App& parent) {
    struct Options {
        std::string path;
        bool json = false;
    };
    auto o = std::make_shared<Options>();
    CLI::App* app = parent.add_subcommand("info", "Main header, streams, timing, movi lists and indexes");
    app->add_option("file", o->path, "AVI file or http:// URL")->required();
    app->add_flag("--json", o->json, "JSON output (schema in docs/TOOL.md)");
    return {app, [o] {
                Demuxer d;
                if (int rc = openDemuxer(o->path, d)) return rc;
                ordered_json j = infoJson(o->path, d);
                if (o->json) {
                    printJson(j);
                } else {
                    printInfoText(j);
                }
                return static_cast<int>(kExitOk);
            }};
}

}  // namespace zvtool
