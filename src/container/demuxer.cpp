// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// The demuxer object: construction, the two ways of opening, closing and
// destruction.
#include "ZVaviCore.h"
#include "container/audio_selection.h"
#include "container/net_settings.h"
#include "container/platform_ext.h"
#include "container/stream_list.h"
#include "index/seek_rows.h"
#include "recover/recovery.h"

// Pointers start null and counts at zero, so destroying an object that was never opened finds no
// streams or tables to free. The failed-allocation count is taken here and not in open():
// walkFailed() compares against it, so what it notices is an allocation that failed at some time
// since construction.
ZVaviCore::ZVaviCore(uint8_t unused)
    : lastProgress(0), fileStream(nullptr), auxStream(nullptr), parseStream(nullptr), aviHeader(),
      videoStream(nullptr), fileSize(0), streamCount(0), audioStreamCount(0), selectedAudio(-1),
      videoStreamId(0xFFFFFFFFu), audioReadPosition(0xFFFFFFFFu), videoReadPosition(0xFFFFFFFFu),
      durationInf1(0), durationInf3(0), idx1Relative(1), moviOffset(0), moviSize(0), hasIndex(0),
      seekTableBuilt(0), totalFrames(0), idx1Offset(0), idx1BaseKnown(0), interleaved(0),
      durationInf2(0), demuxState(0), demuxChunkId(), demuxChunkSize(0), demuxDelivered(0),
      demuxFlags(0), idx1Size(0), seekCount(0), seekChunkPos(nullptr), seekFrame(nullptr),
      demuxCallback(nullptr), progressCallback(nullptr), demuxContext(nullptr), badKeyCount(0),
      moviLists(), moviCount(0), odmlIndexCount(0), useIdx1(1), iframeTable(nullptr),
      iframeCount(0), iframeCursor(0), netSettings(), callTimeoutMs(0), netFailure(), netSettingsInUse(0),
      openOptions(),
      openFailure(), walkReport(), failedAllocationsAtOpen(zv::failedAllocationCount()), walkFetch(nullptr),
      keyFrameTableLimit(ZVAVI_KEYFRAME_TABLE_DEFAULT_LIMIT), recovery(nullptr),
      idx1KeyFlags(kIdx1KeyFlagsUnknown), seekRows(nullptr), streamList(nullptr) {
    (void)unused;
    walkReport.structSize = sizeof(walkReport);
    // The per-slot arrays are not in the initializer list. The destructor visits every audio slot,
    // used or not, so each one must hold null by then.
    for (uint32_t i = 0; i < kMaxAudioStreams; ++i) {
        audioStreams[i] = nullptr;
        audioStreamIds[i] = 0xFFFFFFFFu;
        audioAvgBytesPerSec[i] = 0;
        seekAudioBytes[i] = nullptr;
        seekAudioChunks[i] = nullptr;
    }
    for (uint32_t i = 0; i < kMaxOdmlIndexes; ++i) odmlIndex[i] = nullptr;
}

// close() gives up only fileStream and auxStream. The stream objects, index tables and parseStream
// belong to the demuxer for its whole life and are freed here.
ZVaviCore::~ZVaviCore() {
    close();
    zv::destroyRecovery(this);
    zv::destroySeekRows(this);
    zv::destroyStreamList(this);
    for (uint32_t i = 0; i < kMaxAudioStreams; ++i) {
        if (audioStreams[i] != nullptr) {
            delete audioStreams[i];
            audioStreams[i] = nullptr;
        }
    }
    if (videoStream != nullptr) {
        delete videoStream;
        videoStream = nullptr;
    }
    // Both bounds are needed: odmlIndexCount says how many were recorded, and kMaxOdmlIndexes
    // keeps the loop inside the array whatever the count holds.
    for (uint32_t i = 0; i < odmlIndexCount && i < kMaxOdmlIndexes; ++i) {
        if (odmlIndex[i] != nullptr) odmlIndex[i]->Release();
        odmlIndex[i] = nullptr;
    }
    if (iframeTable != nullptr) {
        ZVFree(iframeTable);
        iframeTable = nullptr;
    }
    ZVFree(seekChunkPos);
    seekChunkPos = nullptr;
    ZVFree(seekFrame);
    seekFrame = nullptr;
    for (uint32_t i = 0; i < kMaxAudioStreams; ++i) {
        ZVFree(seekAudioBytes[i]);
        seekAudioBytes[i] = nullptr;
        ZVFree(seekAudioChunks[i]);
        seekAudioChunks[i] = nullptr;
    }
    if (parseStream != nullptr) {
        delete parseStream;
        parseStream = nullptr;
    }
}

namespace {

bool isHttpUrl(const char* path) { return ZVNCompareAsciiCaseInsensitively(path, "http://", 7) != 0; }

// Why the stream's open failed, as the platform tells it.
ZVStatus streamOpenFailed(ZVaviCore& core, const ZVfileStream* stream) {
    // This starting value is what gets recorded when the platform has nothing to tell.
    // walkFailed() starts from ZVAVI_REASON_NONE instead, because it has further sources to ask.
    int32_t reason = ZVAVI_REASON_NOT_KNOWN;
    int32_t detail = 0;
    zv::streamFailure(stream, &reason, &detail);
    return core.openFailed(reason, detail);
}

// Opens a new stream on the path or URL. A URL is fetched anew each time,
// with the demuxer's settings where the platform takes them: the second
// fetch joins the first one's cache and connection, so it costs no request.
// *fetched is the fetched handle.
ZVStatus openStream(ZVaviCore& core, const char* path, bool url, ZVfileStream** out, void** fetched) {
    // The stream is stored in the caller's member before anything can fail, so after a failed open
    // it is still owned there and is deleted by close() or the destructor.
    ZVfileStream* stream = new ZVfileStream();
    *out = stream;
    if (stream == nullptr) return core.openFailed(ZVAVI_REASON_NO_MEMORY, 0);
    if (!url) return stream->Open(path, 4096, 2) == STATUS_OK ? STATUS_OK : streamOpenFailed(core, stream);
    const ZVPlatformExtensionTable* ext = ZV_PLATFORM_EXT(fetchOpenWith);
    // With the extension, the fetch also gets netFailure to report into. The plain fetchOpen takes
    // neither the settings nor a place for a failure.
    void* handle = ext != nullptr ? ext->fetchOpenWith(path, 32, &core.netSettings, &core.netFailure)
                                  : fetchOpen(path, 32);
    if (handle == nullptr) {
        const ZVFetchFailure& f = core.netFailure;
        // The fetch's own reason comes first. Without one, a null handle counts as a network
        // failure only where the extension was used; plain fetchOpen leaves the cause unknown.
        if (f.reason != ZVAVI_REASON_NONE) return core.openFailed(f.reason, f.detail);
        return core.openFailed(ext != nullptr ? ZVAVI_REASON_NETWORK : ZVAVI_REASON_NOT_KNOWN, 0);
    }
    if (stream->OpenWithOps(handle, 4096, 2, httpFileOps) != STATUS_OK) {
        // This platform's OpenWithOps leaves the handle with the caller when
        // it fails; another platform's contract is its own.
        if (const ZVPlatformExtensionTable* t = ZV_PLATFORM_EXT(fetchClose)) t->fetchClose(handle);
        return streamOpenFailed(core, stream);
    }
    *fetched = handle;
    return STATUS_OK;
}

}  // namespace

// Records why an open failed and returns STATUS_ERROR, so callers can return the call itself. The
// first reason stays: once streamOpenFailed() has stored one, a later call changes nothing.
// ZVAVI_REASON_NONE is stored as a read error, since NONE marks the field as still free.
ZVStatus ZVaviCore::openFailed(int32_t reason, int32_t detail) {
    if (openFailure.reason == ZVAVI_REASON_NONE) {
        openFailure.reason = reason != ZVAVI_REASON_NONE ? reason : ZVAVI_REASON_READ_ERROR;
        openFailure.detail = detail;
    }
    return STATUS_ERROR;
}

// Picks the most telling cause of a failed walk: the fetch's reason, then the stream's, then a
// failed allocation, and last the reason the caller passed.
ZVStatus ZVaviCore::walkFailed(int32_t reason) {
    // A platform that cannot tell of failed reads or allocations leaves the
    // walk's own reason: a failed read then looks like the end of the data.
    int32_t sourceReason = ZVAVI_REASON_NONE;
    int32_t detail = 0;
    zv::streamFailure(parseStream, &sourceReason, &detail);
    const ZVPlatformExtensionTable* ext = ZV_PLATFORM_EXT(fetchLastFailure);
    // walkFetch is the handle behind parseStream and is set only when a URL was opened, so local
    // files and external handles go straight to the stream's reason.
    if (sourceReason == ZVAVI_REASON_READ_ERROR && walkFetch != nullptr && ext != nullptr) {
        // A read over http failed: the fetch knows why.
        ZVFetchFailure f = {ZVAVI_REASON_NONE, 0};
        ext->fetchLastFailure(walkFetch, &f);
        if (f.reason != ZVAVI_REASON_NONE) return openFailed(f.reason, f.detail);
    }
    if (sourceReason != ZVAVI_REASON_NONE) return openFailed(sourceReason, detail);
    if (zv::failedAllocationCount() != failedAllocationsAtOpen) return openFailed(ZVAVI_REASON_NO_MEMORY, 0);
    return openFailed(reason, 0);
}

ZVStatus ZVaviCore::open(const char* path) {
    if (path == nullptr) return openFailed(ZVAVI_REASON_INVALID_ARGUMENT, 0);
    const bool url = isHttpUrl(path);
    netSettingsInUse = url && ZV_PLATFORM_EXT(fetchOpenWith) != nullptr;
    NetCall call(this);
    void* fetched = nullptr;
    // openStream() has already recorded the reason, so only the status is passed on.
    if (openStream(*this, path, url, &fileStream, &fetched) != STATUS_OK) return STATUS_ERROR;
    auxStream = fileStream->Clone();
    if (auxStream == nullptr) return openFailed(ZVAVI_REASON_NO_MEMORY, 0);
    // The walk gets a second opening of its own here, where openExternal() has to clone the one
    // handle it was given. Its fetch handle is kept for walkFailed().
    if (openStream(*this, path, url, &parseStream, &walkFetch) != STATUS_OK) return STATUS_ERROR;
    // If the seek fails, fileSize keeps its 0, which the movi walk takes as an unknown size and
    // not as an empty file.
    if (auxStream->SeekToEnd() == STATUS_OK) fileSize = auxStream->GetPosition();
    const ZVStatus st = init();
    // Checked whatever init() returned: an interrupted call may have cut reads short, so even
    // STATUS_OK becomes an error here. netFailure is copied first because openFailed() takes its
    // values from it.
    if (call.interrupted()) {
        netFailure = netSettings.failure;
        return openFailed(netFailure.reason, netFailure.detail);
    }
    return st;
}

ZVStatus ZVaviCore::openExternal(_ZVfile* file) {
    if (file == nullptr) return openFailed(ZVAVI_REASON_INVALID_ARGUMENT, 0);
    fileStream = new ZVfileStream();
    if (fileStream == nullptr) return openFailed(ZVAVI_REASON_NO_MEMORY, 0);
    if (fileStream->OpenHandle(file, 4096, 2) != STATUS_OK) return streamOpenFailed(*this, fileStream);
    auxStream = fileStream->Clone();
    if (auxStream == nullptr) return openFailed(ZVAVI_REASON_NO_MEMORY, 0);
    parseStream = fileStream->Clone();
    if (parseStream == nullptr) return openFailed(ZVAVI_REASON_NO_MEMORY, 0);
    if (auxStream->SeekToEnd() == STATUS_OK) fileSize = auxStream->GetPosition();
    return init();
}

// Can be called again, as the destructor does, because each pointer is cleared after its delete.
// parseStream, the stream objects and the seek tables stay until destruction.
ZVStatus ZVaviCore::close() {
    if (fileStream != nullptr) {
        delete fileStream;
        fileStream = nullptr;
    }
    fileSize = 0;
    if (auxStream != nullptr) {
        delete auxStream;
        auxStream = nullptr;
    }
    return STATUS_OK;
}

// The demuxer keeps ownership and deletes the stream in its destructor, so the pointer must not be
// used after that. It is null until a video stream has been set.
ZVAviStream* ZVaviCore::getVideoStream() { return videoStream; }

ZVAviStream* ZVaviCore::getAudioStream() {
    const int32_t slot = zv::selectedAudioSlot(*this);
    return slot >= 0 ? audioStreams[slot] : nullptr;
}
