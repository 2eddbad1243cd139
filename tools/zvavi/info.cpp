// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
//
// info: the main header, the streams, the movi lists and the indexes.
#include <stdio.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common.h"
#include "escape.h"
#include "view.h"
#include "names.h"

namespace zvtool {

namespace {

// Raised when a key changes meaning or goes; new keys keep the version.
const int kInfoSchemaVersion = 1;

// What the library's description adds to the stream records: stream
// names, display aspect, INFO tags, and each stream's payload bytes from
// its index.
struct FileFacts {
    Structure layout;
    // A stream the index never names has no key here, which sends addTimingFacts to the header's
    // byte rate.
    std::map<uint32_t, uint64_t> streamBytes;  // by stream number
    const char* bytesFrom = "none";            // "idx1", "opendml" or "none"
};

// Takes the first index in the order of preference that yields an entry and ignores the rest. When
// none does, streamBytes stays empty and bytesFrom stays "none".
void readFacts(ZVAviDemux* h, FileFacts* f) {
    readStructure(h, &f->layout);
    // An OpenDML file's idx1 names the first RIFF form's chunks only: its
    // OpenDML indexes count them all.
    const uint32_t order[3] = {ZVAVI_INDEX_WALK_OPENDML, ZVAVI_INDEX_WALK_IDX1, ZVAVI_INDEX_WALK_OPENDML};
    // With two or more RIFF forms the walk starts at 0 and tries OpenDML first. With one form it
    // starts at 1, so idx1 comes first and OpenDML is the fallback.
    for (uint32_t i = f->layout.forms.size() > 1 ? 0 : 1; i < 3; ++i) {
        // Summed as the entries go by: nothing is kept per entry.
        ZVAviIndexSummary summary;
        uint64_t entries = 0;
        // A fresh map for each attempt, moved into the facts once the index is accepted, so sums
        // of two indexes never mix.
        std::map<uint32_t, uint64_t> bytes;
        streamIndex(h, order[i], &summary, [&](const ZVAviIndexEntry& e) {
            ++entries;
            // An entry without a stream number still counts as an entry, so it can make this index
            // the chosen one, but its size goes to no stream.
            if (e.stream != ZVAVI_CHUNK_NO_STREAM) bytes[e.stream] += e.size;
        });
        if (entries == 0) continue;
        f->bytesFrom = order[i] == ZVAVI_INDEX_WALK_IDX1 ? "idx1" : "opendml";
        f->streamBytes = std::move(bytes);
        return;
    }
}

// Rounds to three decimals; the result is still in seconds. 1.23456 becomes 1234.56, rounds to
// 1235 and returns 1.235.
double millis(double seconds) { return std::round(seconds * 1000) / 1000; }

const char* measuredFromText(uint32_t from) {
    switch (from) {
        case ZVAVI_MEASURED_IDX1: return "idx1";
        case ZVAVI_MEASURED_OPENDML: return "opendml";
        case ZVAVI_MEASURED_RECOVERY: return "recovery";
        default: return "none";
    }
}

// The duration the stream's chunks give, beside its header's: what the
// index (or a recovery) counted, through the reader's clock.
void addMeasuredFacts(ZVAviDemux* h, ordered_json& s, uint32_t streamNumber) {
    ZVAviStreamDuration d = {};
    d.structSize = sizeof d;
    const bool ok = ZVAviPushMeasureStream(h, streamNumber, &d) == STATUS_OK;
    // The call can succeed with the duration unknown. The seconds are then null, while
    // measuredFrom and measuredChunks still report what was counted.
    const bool known = ok && d.measuredUs != ZVAVI_DURATION_UNKNOWN;
    s["measuredDurationSeconds"] = known ? ordered_json(millis(d.measuredUs / 1e6)) : ordered_json(nullptr);
    s["measuredFrom"] = measuredFromText(ok ? d.measuredFrom : ZVAVI_MEASURED_NONE);
    s["measuredChunks"] = ok && d.measuredFrom != ZVAVI_MEASURED_NONE ? ordered_json(d.frames) : ordered_json(nullptr);
}

// Duration and start delay from the stream's own header, its bytes and
// average bit rate from the index (else from the header's byte rate when
// it gives one).
void addTimingFacts(ZVAviDemux* h, ordered_json& s, const tagStreamHeader& sh, uint32_t streamNumber,
                    const FileFacts& f, uint32_t headerBytesPerSec) {
    // A rate of 0 would divide by zero below, so the start and the duration in seconds become null
    // instead.
    const bool timed = sh.dwRate != 0;
    // A length of all ones is a placeholder its writer never filled in.
    const bool lengthWritten = sh.dwLength != UINT32_MAX;
    // Length times scale over rate: 75 frames at scale 1 and rate 25 last 3 s. The cast comes
    // first so that the product is formed in double and cannot wrap at 32 bits.
    const double duration = timed && lengthWritten ? static_cast<double>(sh.dwLength) * sh.dwScale / sh.dwRate : 0;
    s["start"] = sh.dwStart;
    s["startSeconds"] = timed ? ordered_json(millis(static_cast<double>(sh.dwStart) * sh.dwScale / sh.dwRate))
                              : ordered_json(nullptr);
    s["durationSeconds"] = timed && lengthWritten ? ordered_json(millis(duration)) : ordered_json(nullptr);
    s["lengthWritten"] = lengthWritten;
    addMeasuredFacts(h, s, streamNumber);
    auto it = f.streamBytes.find(streamNumber);
    if (it != f.streamBytes.end()) {
        s["bytes"] = it->second;
        // Uses the unrounded header duration, not the measured one: 48000 bytes over 3 s give
        // 384000 / 3 = 128000 bits per second. Without a header duration the rate is null although
        // the bytes are known.
        s["bitRate"] = duration > 0 ? ordered_json(std::llround(it->second * 8 / duration)) : ordered_json(nullptr);
        s["bitRateFrom"] = f.bytesFrom;
    } else {
        s["bytes"] = nullptr;
        // Widened before the multiplication: 600000000 bytes per second times 8 is 4800000000,
        // more than 32 bits hold.
        s["bitRate"] = headerBytesPerSec != 0 ? ordered_json(uint64_t{headerBytesPerSec} * 8) : ordered_json(nullptr);
        s["bitRateFrom"] = headerBytesPerSec != 0 ? "header" : "none";
    }
    const std::vector<StreamList>& lists = f.layout.streams;
    // The layout's stream lists are looked up by stream number and may be fewer than the streams,
    // hence the range check. No list and an empty name both end as null.
    const std::string name = streamNumber < lists.size() ? chunkText(h, lists[streamNumber].strnPos) : "";
    s["name"] = !name.empty() ? ordered_json(name) : ordered_json(nullptr);
}

// Null when the library gives no video stream information. infoJson and printInfoText test for
// that null before they read any key, since none of the keys exist then.
ordered_json videoInfo(ZVAviDemux* h, const FileFacts& f) {
    tagStreamHeader sh;
    ZVAviVideoFormat vf;
    if (ZVAviPushGetStreamInfo(h, ZVAVI_STREAM_VIDEO, &sh, &vf) != STATUS_OK) return nullptr;
    ordered_json v;
    v["streamId"] = ZVAviPushGetVideoStreamID(h);
    v["handler"] = fourccText(sh.fccHandler);
    v["codec"] = fourccText(vf.biCompression);
    ZVAviStreamCodec codec;
    streamCodec(h, ZVAviPushGetVideoStreamID(h), &codec);
    const std::string name = videoCodecName(codec, vf.biClrUsed);
    v["codecName"] = name.empty() ? ordered_json(nullptr) : ordered_json(name);
    v["width"] = vf.biWidth;
    v["height"] = vf.biHeight;
    // A negative height is an uncompressed bitmap stored top row first.
    v["topDown"] = vf.biHeight < 0;
    v["bitCount"] = vf.biBitCount;
    const uint32_t id = ZVAviPushGetVideoStreamID(h);
    const std::vector<StreamList>& lists = f.layout.streams;
    uint32_t ax = 0, ay = 0;
    // The aspect is read only when the stream's list has a vprp position, and a zero on either
    // side is refused because it makes no ratio. All other cases give null.
    if (id < lists.size() && lists[id].vprpPos != 0 &&
        ZVAviPushReadFrameAspect(h, lists[id].vprpPos, &ax, &ay) == STATUS_OK && ax != 0 && ay != 0) {
        v["displayAspect"] = {{"x", ax}, {"y", ay}};
    } else {
        v["displayAspect"] = nullptr;
    }
    v["rate"] = sh.dwRate;
    v["scale"] = sh.dwScale;
    // A scale of 0 gives 0.0 here, not null, so printInfoText can format the frame rate without a
    // test.
    v["frameRate"] = sh.dwScale != 0 ? static_cast<double>(sh.dwRate) / sh.dwScale : 0.0;
    // The timing the library works with, kept apart from the rate and scale of the stream header
    // above so that a difference between the two shows.
    uint32_t rate = 0, scale = 0;
    if (ZVAviPushGetVideoTiming(h, &rate, &scale) == STATUS_OK) {
        v["timing"] = {{"rate", rate}, {"scale", scale}};
    } else {
        v["timing"] = nullptr;
    }
    // The raw header field: a length never written appears as 4294967295, which printInfoText puts
    // into words and lengthWritten marks.
    v["frames"] = sh.dwLength;
    v["extraBytes"] = vf.extraSize;
    v["bFrameFriendly"] = describe(h).bFrameFriendly != 0;
    // The 0 says that there is no header byte rate to fall back on, so video without index entries
    // gets a null bit rate from "none".
    addTimingFacts(h, v, sh, id, f, 0);
    return v;
}

// The getters answer for the selected audio stream, so each stream is selected in turn before it
// is read. This changes the demuxer's state for the length of the loop.
ordered_json audioInfo(ZVAviDemux* h, const FileFacts& f) {
    ordered_json list = ordered_json::array();
    const uint32_t count = ZVaviPushGetAudioStreamCount(h);
    // Remembered before the loop changes the selection. It marks the stream reported as selected
    // and is what the end of the function goes back to.
    const int32_t selected = describe(h).selectedAudio;
    for (uint32_t i = 0; i < count; ++i) {
        if (ZVaviPushSelectAudioStream(h, i) != STATUS_OK) continue;
        tagStreamHeader sh;
        ZVAviAudioFormat af;
        if (ZVAviPushGetStreamInfo(h, ZVAVI_STREAM_AUDIO, &sh, &af) != STATUS_OK) continue;
        ordered_json a;
        // The index counts audio streams alone and is what the select call takes; streamId is the
        // number among all streams of the file. With video as stream 0, audio index 0 would
        // typically be stream 1.
        a["index"] = i;
        a["streamId"] = ZVAviPushGetAudioStreamID(h);
        a["formatTag"] = af.wFormatTag;
        ZVAviStreamCodec codec;
        streamCodec(h, ZVAviPushGetAudioStreamID(h), &codec);
        const std::string name = audioCodecName(codec);
        a["codecName"] = name.empty() ? ordered_json(nullptr) : ordered_json(name);
        a["channels"] = af.nChannels;
        a["sampleRate"] = ZVAviPushGetSampleRate(h, ZVAVI_STREAM_AUDIO);
        a["avgBytesPerSec"] = af.nAvgBytesPerSec;
        a["blockAlign"] = af.nBlockAlign;
        a["bitsPerSample"] = af.wBitsPerSample;
        a["rate"] = sh.dwRate;
        a["scale"] = sh.dwScale;
        const bool vbr = ZVAviPushIsAudioVBR(h) != 0;
        a["vbr"] = vbr;
        // Read afresh through describe because the frame length belongs to the stream selected at
        // this moment; for constant bit rate it is null.
        a["frameLengthUs"] = vbr ? ordered_json(describe(h).audioFrameLengthUs) : ordered_json(nullptr);
        a["extraBytes"] = af.cbSize;
        a["selected"] = static_cast<int32_t>(i) == selected;
        addTimingFacts(h, a, sh, ZVAviPushGetAudioStreamID(h), f, af.nAvgBytesPerSec);
        list.push_back(a);
    }
    // Puts the caller's selection back. Later calls on the handle, such as the one for the
    // whole-second duration, can depend on which audio stream is selected.
    if (selected >= 0) ZVaviPushSelectAudioStream(h, static_cast<uint32_t>(selected));
    return list;
}

// The table is indexed by the library's kind number, so its order must follow those numbers. A
// number past its end reads as "other".
const char* kindName(uint32_t kind) {
    static const char* const kNames[] = {"video", "audio", "other", "dv", "text", "midi", "other"};
    return kind < 7 ? kNames[kind] : "other";
}

// The tag as the format record holds it: a FourCC for video and DV, a
// format tag for audio.
std::string tagText(const ZVAviStreamCodec& c) {
    // Everything that is not audio takes the FourCC form. An audio tag is padded to at least four
    // hex digits: 85 becomes "0x0055".
    if (c.kind != ZVAVI_KIND_AUDIO) return fourccText(c.tag);
    char buf[16];
    snprintf(buf, sizeof buf, "0x%04x", c.tag);
    return buf;
}

// Every stream of the file, the library's codec description of each.
ordered_json streamsInfo(ZVAviDemux* h) {
    // Unlike videoInfo and audioInfo this asks by stream number, so it covers streams of other
    // kinds and leaves the audio selection alone. A stream whose description fails is left out, so
    // a position in the list need not equal its streamId.
    ordered_json list = ordered_json::array();
    const uint32_t count = ZVAviGetStreamCount(h);
    for (uint32_t i = 0; i < count; ++i) {
        ZVAviStreamCodec c = {};
        c.structSize = sizeof c;
        if (ZVAviGetStreamCodec(h, i, &c) != STATUS_OK) continue;
        ordered_json s;
        s["streamId"] = c.stream;
        s["kind"] = kindName(c.kind);
        s["codec"] = c.codec;
        s["codecName"] = c.codec != ZVAVI_CODEC_UNKNOWN ? ordered_json(c.name) : ordered_json(nullptr);
        s["tag"] = tagText(c);
        s["handler"] = fourccText(c.handler);
        s["pushed"] = c.pushed != 0;
        s["readable"] = c.readable != 0;
        s["timeBase"] = c.timeBaseDen != 0 ? ordered_json({{"num", c.timeBaseNum}, {"den", c.timeBaseDen}})
                                           : ordered_json(nullptr);
        // These keys exist for picture streams only. printInfoText decides by their presence, not
        // by the kind, whether to print dimensions, so they must not be added as nulls to other
        // kinds.
        if (c.kind == ZVAVI_KIND_VIDEO || c.kind == ZVAVI_KIND_DV) {
            s["width"] = c.width;
            s["height"] = c.height;
            s["bitCount"] = c.bitCount;
            s["pixelFormat"] = c.pixelFormat;
            s["bottomUp"] = c.bottomUp != 0;
            s["aspect"] = {{"x", c.aspectNum}, {"y", c.aspectDen}};
            s["paletteCount"] = c.paletteCount;
        }
        // The presence of sampleRate plays the same part for audio. The pcm object is null for
        // every codec but PCM, where the flags would mean nothing.
        if (c.kind == ZVAVI_KIND_AUDIO) {
            s["sampleRate"] = c.sampleRate;
            s["channels"] = c.channels;
            s["bitsPerSample"] = c.bitsPerSample;
            s["validBits"] = c.validBits;
            s["blockAlign"] = c.blockAlign;
            s["avgBytesPerSec"] = c.avgBytesPerSec;
            s["pcm"] = c.codec == ZVAVI_CODEC_PCM
                           ? ordered_json({{"signed", (c.pcmFlags & ZVAVI_PCM_SIGNED) != 0},
                                           {"bigEndian", (c.pcmFlags & ZVAVI_PCM_BIG_ENDIAN) != 0},
                                           {"float", (c.pcmFlags & ZVAVI_PCM_FLOAT) != 0}})
                           : ordered_json(nullptr);
            s["extensible"] = c.extensible != 0;
            s["channelMask"] = c.channelMask;
        }
        s["extraBytes"] = c.extraSize;
        list.push_back(s);
    }
    return list;
}

// What the open succeeded despite, as the walk report gives it.
ordered_json steppedOver(ZVAviDemux* h) {
    ZVAviWalkReport r = {};
    r.structSize = sizeof(r);
    if (ZVAviPushGetWalkReport(h, &r) != STATUS_OK) return nullptr;
    static const struct {
        uint32_t flag;
        const char* name;
    } kFlags[] = {
        {ZVAVI_WALK_RESYNC, "resync"},           {ZVAVI_WALK_CUT, "cut"},
        {ZVAVI_WALK_INDEX_CUT, "indexCut"},      {ZVAVI_WALK_SHORT_FORMAT, "shortFormat"},
        {ZVAVI_WALK_EXTRA_AUDIO, "extraAudio"},  {ZVAVI_WALK_EXTRA_VIDEO, "extraVideo"},
    };
    ordered_json flags = ordered_json::array();
    // A flag bit that is not in the table is dropped without a word, so a new library flag needs a
    // row here to be shown.
    for (const auto& f : kFlags) {
        if ((r.flags & f.flag) != 0) flags.push_back(f.name);
    }
    return {{"flags", flags},
            {"resyncBytes", r.resyncBytes},
            {"badKeys", r.badKeys},
            {"shortFormats", r.shortFormats},
            {"audioStreamsIgnored", r.audioStreamsIgnored},
            {"videoStreamsIgnored", r.videoStreamsIgnored}};
}

// Builds the whole report once for both outputs: --json hands it on and printInfoText formats the
// same value. Renaming a key or changing its type here therefore also means changing the text
// printer.
ordered_json infoJson(const std::string& path, const Demuxer& d) {
    ZVAviDemux* h = d.handle;
    const ZVAviDescription desc = describe(h);
    const ZVAviMainHeader* mh = &desc.mainHeader;
    FileFacts facts;
    readFacts(h, &facts);
    ordered_json j;
    j["schemaVersion"] = kInfoSchemaVersion;
    j["file"] = shown(path);
    j["fileSize"] = desc.fileSize;
    // hasIndex repeats the claim of the header's flag bit. Whether an index was really found is
    // told by the idx1, openDml and seekMode keys further down.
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
    j["video"] = videoInfo(h, facts);
    j["audio"] = audioInfo(h, facts);
    j["streams"] = streamsInfo(h);
    uint64_t seconds = 0;
    // The library's whole seconds come from the video stream's header (else
    // the selected audio stream's): none from a length never written.
    const ordered_json* wholeFrom = !j["video"].is_null() ? &j["video"] : nullptr;
    // The loop matters only without video: the pointer is set once, to the selected audio stream,
    // and then left alone.
    for (const ordered_json& a : j["audio"])
        if (wholeFrom == nullptr && a["selected"].get<bool>()) wholeFrom = &a;
    // wholeFrom points into j, and adding a key to an ordered_json can move its elements. The
    // pointer must therefore be read here, before the assignment below adds one. With no stream to
    // ask, the library's answer is taken as it comes.
    const bool wholeWritten = wholeFrom == nullptr || (*wholeFrom)["lengthWritten"].get<bool>();
    j["durationSeconds"] = wholeWritten && ZVAviPushGetDuration(h, &seconds) == STATUS_OK ? ordered_json(seconds)
                                                                                         : ordered_json(nullptr);
    // The longest stream, and the file's bytes over it (as ffprobe counts).
    // Each stream lasts what its header says, unless its chunks were
    // counted: then what they hold, the headers' claim beside it.
    double longest = 0;
    double longestHeader = 0;
    bool measured = false;
    // Keeps two maxima at once. A stream with 10 s in its header and 8 s of counted chunks offers
    // 8 to longest and 10 to longestHeader. Both keys must exist in the stream's object, as
    // addTimingFacts sees to, because a const lookup of a missing key is undefined.
    auto consider = [&](const ordered_json& s) {
        const bool counted = s["measuredDurationSeconds"].is_number();
        const ordered_json& d = counted ? s["measuredDurationSeconds"] : s["durationSeconds"];
        // Strictly greater, so on a tie the earlier stream decides whether the source is chunks or
        // header; video is considered first. Starting from 0 also keeps out streams of no length.
        if (d.is_number() && d.get<double>() > longest) {
            longest = d.get<double>();
            measured = counted;
        }
        if (s["durationSeconds"].is_number() && s["durationSeconds"].get<double>() > longestHeader)
            longestHeader = s["durationSeconds"].get<double>();
    };
    if (!j["video"].is_null()) consider(j["video"]);
    for (const ordered_json& a : j["audio"]) consider(a);
    j["duration"] = longest > 0 ? ordered_json(longest) : ordered_json(nullptr);
    j["durationFrom"] = longest > 0 ? (measured ? "chunks" : "header") : "none";
    j["headerDuration"] = longestHeader > 0 ? ordered_json(longestHeader) : ordered_json(nullptr);
    // The rate covers the whole file, headers and indexes included: 1500000 bytes over 60 s are
    // 12000000 / 60 = 200000 bits per second.
    j["bitRate"] = longest > 0 ? ordered_json(std::llround(static_cast<double>(desc.fileSize) * 8 / longest))
                               : ordered_json(nullptr);
    // A "movi" list whose size was never written (0) has no size to show:
    // the library's data size of it is 0 - 4 wrapped.
    std::vector<uint64_t> unwritten;
    {
        ZVAviLayoutCursor cursor = {};
        ZVAviLayoutChunk c;
        // The 12 bytes are the FourCC "LIST", the size and the FourCC "movi", four each. A list at
        // 2048 is thus noted as 2060, the data position it is compared with below.
        while (ZVAviPushLayoutNext(h, &cursor, &c) == STATUS_OK)
            if (c.listType == fourcc("movi") && (c.flags & ZVAVI_LAYOUT_UNWRITTEN) != 0) unwritten.push_back(c.position + 12);
    }
    ordered_json movi = ordered_json::array();
    for (uint32_t i = 0;; ++i) {
        uint64_t pos = 0;
        uint32_t size = 0;
        if (ZVAviPushGetMoviOffsetByIndex(h, i, &pos) != STATUS_OK) break;
        ZVAviPushGetMoviSizeByIndex(h, i, &size);
        bool never = false;
        // Matched by position and not by number, so the two walks need not list the same set of
        // "movi" lists in step.
        for (uint64_t u : unwritten) never = never || u == pos;
        movi.push_back({{"dataPos", pos}, {"dataSize", never ? ordered_json(nullptr) : ordered_json(size)},
                        {"sizeWritten", !never}});
    }
    j["movi"] = movi;
    uint32_t idx1 = 0;
    if (ZVAviPushGetIdx1Offset(h, &idx1) == STATUS_OK) {
        // An idx1 entry is 16 bytes, so 4800 bytes make 300 entries; the division drops an
        // incomplete entry at the end.
        j["idx1"] = {{"dataPos", idx1}, {"entries", desc.idx1Bytes / 16}};
    } else {
        j["idx1"] = nullptr;
    }
    ordered_json odml = ordered_json::array();
    ZVAviOdmlIndexInfo r;
    for (uint32_t i = 0; ZVAviPushGetOdmlIndex(h, i, &r) == STATUS_OK; ++i) {
        static const char* const kinds[] = {"none", "super", "standard", "field"};
        // A kind beyond the table is shown as "none" rather than read past its end.
        odml.push_back({{"kind", kinds[r.kind < 4 ? r.kind : 0]},
                        {"data", r.kind == 0 ? "unknown" : (r.audio != 0 ? "audio" : "other")},
                        {"entries", r.entries},
                        {"chunkPos", r.position}});
    }
    j["openDml"] = odml;
    // What a seek will use: a seek needs the index of the file's mode, the
    // one the key-frame table is built from too.
    uint8_t trick = 0;
    ZVAviPushTrickModeSupport(h, &trick);
    // Without trick mode support the seekIndex field is not consulted at all. With it, anything
    // but idx1 is reported as OpenDML.
    j["seekMode"] = trick == 0 ? "none" : (desc.seekIndex == ZVAVI_SEEK_INDEX_IDX1 ? "idx1" : "opendml");
    j["trickModeSupport"] = trick != 0;
    j["index"] = indexStatusJson(h);
    j["steppedOver"] = steppedOver(h);
    ordered_json tags = ordered_json::object();
    ordered_json infoTags = ordered_json::array();
    ZVAviInfoCursor cursor = {};
    ZVAviInfoTag tag;
    while (ZVAviPushInfoTagNext(h, &cursor, &tag) == STATUS_OK) {
        const std::string text(tag.text, tag.length);
        // A repeated key keeps its first text in tags, since an object holds one value per key.
        // infoTags lists every occurrence, in the order the cursor gives them, and whether its
        // text was cut.
        if (!tags.contains(fourccText(tag.id))) tags[fourccText(tag.id)] = text;
        infoTags.push_back({{"key", fourccText(tag.id)}, {"text", text}, {"cut", tag.cut != 0}});
    }
    j["tags"] = tags;
    j["infoTags"] = infoTags;
    return j;
}

// ", 3.000 s (0:00:03.000) (starts 0.040 s in), 128.0 kb/s (idx1), "name""
std::string streamFactsText(const ordered_json& s) {
    // Builds the part of the line that video and audio share. Each piece brings its own leading
    // separator, so a missing fact leaves no gap and a stream without any gives an empty string.
    std::string t;
    char buf[96];
    if (s["durationSeconds"].is_number()) {
        snprintf(buf, sizeof buf, ", %.3f s (%s)", s["durationSeconds"].get<double>(),
                 clockText(s["durationSeconds"].get<double>()).c_str());
        t += buf;
    } else if (!s["lengthWritten"].get<bool>()) {
        // A null duration has two causes. A length never written is named here; a rate of 0 prints
        // nothing.
        t += ", length never written";
    }
    if (s["measuredDurationSeconds"].is_number()) {
        snprintf(buf, sizeof buf, " (%s: %.3f s)", s["measuredFrom"].get<std::string>().c_str(),
                 s["measuredDurationSeconds"].get<double>());
        t += buf;
    }
    // The raw start is tested first so that a start of 0 stays silent. A start of 1 at scale 1 and
    // rate 25 prints as 0.040 s.
    if (s["start"].get<unsigned>() != 0 && s["startSeconds"].is_number()) {
        snprintf(buf, sizeof buf, " (starts %.3f s in)", s["startSeconds"].get<double>());
        t += buf;
    }
    if (s["bitRate"].is_number()) {
        snprintf(buf, sizeof buf, ", %.1f kb/s (%s)", s["bitRate"].get<double>() / 1000,
                 s["bitRateFrom"].get<std::string>().c_str());
        t += buf;
    }
    // The name comes from the file, so it goes through terminalText before it reaches the
    // terminal; the JSON keeps it as read.
    if (s["name"].is_string()) t += ", \"" + terminalText(s["name"].get<std::string>()) + "\"";
    return t;
}

std::string codecText(const ordered_json& s, const std::string& tag) {
    return s["codecName"].is_string() ? tag + " (" + s["codecName"].get<std::string>() + ")" : tag;
}

// Works from the JSON alone and never touches the demuxer. Reading a null as a number or string
// throws, so each value that can be null is tested before its get.
void printInfoText(const ordered_json& j) {
    const uint64_t size = j["fileSize"].get<uint64_t>();
    printf("%s: %llu bytes (%s)", terminalText(j["file"].get<std::string>()).c_str(), static_cast<unsigned long long>(size),
           humanSize(size).c_str());
    if (j["bitRate"].is_number()) printf(", %.1f kb/s", j["bitRate"].get<double>() / 1000);
    printf("\n");
    const ordered_json& mh = j["mainHeader"];
    const unsigned total = mh["totalFrames"].get<unsigned>();
    const std::string frames = total == UINT32_MAX ? "frames never written" : std::to_string(total) + " frames";
    printf("main header: %ux%u, %u us/frame, %s, %u streams, flags 0x%x%s%s\n",
           mh["width"].get<unsigned>(), mh["height"].get<unsigned>(), mh["microSecPerFrame"].get<unsigned>(),
           frames.c_str(), mh["streams"].get<unsigned>(), mh["flags"].get<unsigned>(),
           mh["hasIndex"].get<bool>() ? " (index)" : "", mh["interleaved"].get<bool>() ? " (interleaved)" : "");
    const ordered_json& v = j["video"];
    if (v.is_null()) {
        printf("video: none\n");
    } else {
        const int height = v["height"].get<int>();
        // The height is printed without its sign, which " top-down" replaces: -480 appears as 480
        // with that word after it.
        printf("video: stream %u, %s, handler %s, %dx%d%s", v["streamId"].get<unsigned>(),
               codecText(v, v["codec"].get<std::string>()).c_str(), v["handler"].get<std::string>().c_str(),
               v["width"].get<int>(), height < 0 ? -height : height, v["topDown"].get<bool>() ? " top-down" : "");
        if (!v["displayAspect"].is_null()) {
            printf(" (display %u:%u)", v["displayAspect"]["x"].get<unsigned>(), v["displayAspect"]["y"].get<unsigned>());
        }
        printf(", %.3f fps (%u/%u)", v["frameRate"].get<double>(), v["rate"].get<unsigned>(), v["scale"].get<unsigned>());
        if (!v["timing"].is_null()) {
            printf(", timing %u/%u", v["timing"]["rate"].get<unsigned>(), v["timing"]["scale"].get<unsigned>());
        }
        const unsigned frames = v["frames"].get<unsigned>();
        // The strings built inside the call live until the whole statement ends, so their c_str
        // pointers stay valid while printf reads them.
        printf(", %s%s, %u extra bytes\n",
               frames == UINT32_MAX ? "frames never written" : (std::to_string(frames) + " frames").c_str(),
               streamFactsText(v).c_str(), v["extraBytes"].get<unsigned>());
    }
    for (const ordered_json& a : j["audio"]) {
        char tag[16];
        snprintf(tag, sizeof tag, "0x%04x", a["formatTag"].get<unsigned>());
        printf("audio %u%s: stream %u, format %s, %u Hz, %u ch, %u bytes/s, block %u, %u bits, %s",
               a["index"].get<unsigned>(), a["selected"].get<bool>() ? " (selected)" : "",
               a["streamId"].get<unsigned>(), codecText(a, tag).c_str(), a["sampleRate"].get<unsigned>(),
               a["channels"].get<unsigned>(), a["avgBytesPerSec"].get<unsigned>(), a["blockAlign"].get<unsigned>(),
               a["bitsPerSample"].get<unsigned>(), a["vbr"].get<bool>() ? "VBR" : "CBR");
        if (!a["frameLengthUs"].is_null()) printf(" (%u us/frame)", a["frameLengthUs"].get<unsigned>());
        printf("%s, %u extra bytes\n", streamFactsText(a).c_str(), a["extraBytes"].get<unsigned>());
    }
    if (j["audio"].empty()) printf("audio: none\n");
    for (const ordered_json& s : j["streams"]) {
        const std::string name = s["codecName"].is_string() ? s["codecName"].get<std::string>() : "unknown codec";
        printf("stream %u: %s, %s (%s)", s["streamId"].get<unsigned>(), s["kind"].get<std::string>().c_str(),
               terminalText(s["tag"].get<std::string>()).c_str(), name.c_str());
        if (s.contains("width")) printf(", %ux%u", s["width"].get<unsigned>(), s["height"].get<unsigned>());
        if (s.contains("sampleRate"))
            printf(", %u Hz, %u ch", s["sampleRate"].get<unsigned>(), s["channels"].get<unsigned>());
        const bool pushed = s["pushed"].get<bool>(), readable = s["readable"].get<bool>();
        // The order of the tests matters: a pushed stream is reported as such whatever its
        // readable value, and readable is looked at only for the rest.
        printf(", %s\n", pushed ? "pushed and read" : readable ? "read by the packet reader only" : "not read");
    }
    if (j["duration"].is_number()) {
        const double longest = j["duration"].get<double>();
        // The headers' claim beside the chunks' when the two disagree.
        std::string headers;
        // The headers' claim is worth adding only when the duration came from chunks; otherwise it
        // already is the duration printed. Both values are rounded to milliseconds, so the limit
        // of 0.0005 lets 3.000 against 3.001 through as a difference but not the tiny errors of
        // floating point. When they agree the addition is empty.
        if (j["durationFrom"] == "chunks") {
            char buf[96];
            if (!j["headerDuration"].is_number())
                snprintf(buf, sizeof buf, ", by its chunks; the headers give none");
            else if (std::fabs(j["headerDuration"].get<double>() - longest) >= 0.0005)
                snprintf(buf, sizeof buf, ", by its chunks; the headers say %.3f s", j["headerDuration"].get<double>());
            else
                buf[0] = '\0';
            headers = buf;
        }
        printf("duration: %s (%.3f s, the longest stream%s)\n", clockText(longest).c_str(), longest, headers.c_str());
    } else if (j["durationSeconds"].is_number()) {
        // Reached when no stream gave a duration above zero but the library still answered with
        // whole seconds.
        const double whole = j["durationSeconds"].get<double>();
        printf("duration: %s (%.0f s, whole seconds)\n", clockText(whole).c_str(), whole);
    } else {
        printf("duration: unknown\n");
    }
    size_t n = 0;
    for (const ordered_json& m : j["movi"]) {
        if (m["dataSize"].is_null()) {
            // The number advances in this branch too, so the lists after one of unwritten size
            // keep their place in the count.
            printf("movi %zu: data at %s, size never written\n", n++, m["dataPos"].dump().c_str());
            continue;
        }
        const uint64_t bytes = m["dataSize"].get<uint64_t>();
        printf("movi %zu: data at %s, %llu bytes (%s)\n", n++, m["dataPos"].dump().c_str(),
               static_cast<unsigned long long>(bytes), humanSize(bytes).c_str());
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
    const std::string mode = j["seekMode"].get<std::string>();
    printf("seek: %s; trick modes: %s\n",
           mode == "opendml" ? "OpenDML index" : (mode == "idx1" ? "idx1 index" : "none (no index)"),
           j["trickModeSupport"].get<bool>() ? "supported" : "not supported");
    if (!j["infoTags"].empty()) {
        std::string t;
        for (const ordered_json& tag : j["infoTags"]) {
            // The separator depends on whether t is still empty, so it stands between tags only.
            // Three dots before the closing quote mark a text that was cut.
            t += (t.empty() ? "" : ", ") + tag["key"].get<std::string>() + " \"" +
                 terminalText(tag["text"].get<std::string>()) + (tag["cut"].get<bool>() ? "...\"" : "\"");
        }
        printf("tags: %s\n", t.c_str());
    }
    const std::string indexNote = indexStatusText(j["index"]);
    if (!indexNote.empty()) printf("index: %s\n", indexNote.c_str());
    const ordered_json& w = j["steppedOver"];
    // The counts below are printed only when at least one flag was named; without a report or
    // without flags the line is left out.
    if (!w.is_null() && !w["flags"].empty()) {
        std::string names;
        for (const ordered_json& f : w["flags"]) names += (names.empty() ? "" : ", ") + f.get<std::string>();
        printf("opened despite: %s; %s bytes resynced over, %s places without a chunk key, %s short formats, "
               "%s audio and %s video streams ignored\n",
               names.c_str(), w["resyncBytes"].dump().c_str(), w["badKeys"].dump().c_str(),
               w["shortFormats"].dump().c_str(), w["audioStreamsIgnored"].dump().c_str(),
               w["videoStreamsIgnored"].dump().c_str());
    }
}

}  // namespace

Command addInfoCommand(CLI::App& parent) {
    struct Options {
        std::vector<std::string> paths;
        bool json = false;
    };
    auto o = std::make_shared<Options>();
    CLI::App* app = parent.add_subcommand("info", "Main header, streams, timing, movi lists and indexes");
    app->add_option("file", o->paths, "AVI files or http:// URLs")->required();
    app->add_flag("--json", o->json, "JSON output (schema in docs/TOOL.md)");
    // The lambda holds the shared options by value: it runs after this function has returned and
    // after parsing has filled them in.
    return {app, [o] {
                return eachFile(o->paths, o->json, [&](const std::string& path, ordered_json* out) {
                    Demuxer d;
                    // A file that fails to open returns its status before *out is written, so no
                    // partial report results.
                    if (int rc = openDemuxer(path, d)) return rc;
                    *out = infoJson(path, d);
                    // With --json nothing is printed here; the report goes back to eachFile
                    // through out.
                    if (!o->json) printInfoText(*out);
                    return static_cast<int>(kExitOk);
                });
            }};
}

}  // namespace zvtool
