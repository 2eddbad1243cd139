// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// ZVaviCore: the demuxer, one object per open AVI file. The exported C
// functions of zvavi.h forward to these operations; C++ hosts may drive the
// class directly. Fields are public so that hosts and white-box tests can
// read them; hosts treat them as read-only.
#ifndef ZVAVI_ZVAVICORE_H
#define ZVAVI_ZVAVICORE_H

#include <stdint.h>

#include "ZVAviStream.h"
#include "ZVaviINDX.h"
#include "ZVfileStream.h"
#include "ZVobject.h"
#include "zvavi.h"
#include "zvavi_records.h"
#include "zvplatform_ext.h"

// The index recovered by a scan of "movi" (recover/recovery.h).
struct ZVRecoveryState;
// The packet reader's seek rows (index/seek_rows.h).
class ZVSeekRows;
// Every stream of the file (container/stream_list.h).
struct ZVStreamList;

struct ZVMoviList {
    uint64_t dataPos;   // just after the "movi" type code
    uint64_t dataSize;  // list size - 4, formed in 32 bits
};

class ZV_EXPORT ZVaviCore : public ZVobject {
public:
    static const uint32_t kMaxAudioStreams = 8;
    static const uint32_t kMaxMoviLists = 16;
    static const uint32_t kMaxOdmlIndexes = 8;
    static const uint32_t kSeekTableRows = 4096;

    // ---- lifecycle (demuxer.cpp) ----
    explicit ZVaviCore(uint8_t unused);
    ~ZVaviCore() override;
    ZVStatus open(const char* pathOrUrl);
    ZVStatus openExternal(_ZVfile* file);
    ZVStatus close();
    ZVAviStream* getVideoStream();
    ZVAviStream* getAudioStream();

    // ---- RIFF walk (riff_walk.cpp) ----
    ZVStatus init();
    ZVStatus getKeyAndSize(int32_t* key, uint32_t* size, uint8_t withSize, ZVfileStream* stream);
    uint8_t isChar(uint8_t byte);
    ZVStatus parseMainAviHeader(ZVfileStream* stream);
    ZVStatus parseInfoChunk(uint32_t contentSize, ZVfileStream* stream);
    ZVStatus parseSubChunk(ZVfileStream* stream);

    // ---- queries (queries.cpp) ----
    uint8_t isInterleaved();
    uint8_t isIndexPresent();
    uint32_t getNbAudioStreams();
    void selectAudioStream(int32_t n);
    int32_t selectedAudioStream();
    uint32_t getVideoStreamID();
    uint32_t getAudioStreamID();
    uint32_t getMicroSecPerFrame();
    double getVideoFramePerSec();
    uint32_t getTimeScale(int32_t typeStream);
    uint32_t getSampleRate(int32_t typeStream);
    uint32_t getBitsPerSample(int32_t typeStream);
    uint32_t getChannelCount(int32_t typeStream);
    uint8_t IsEof(int32_t typeStream);
    const ZVAviMainHeader* getAviHeader();
    uint32_t getVideoCompression();
    uint8_t isBFrameFriendly();
    ZVStatus getStreamInfo(int32_t typeStream, tagStreamHeader* header, void* format);
    ZVStatus getAudioStreamExtraInfo(int32_t typeStream, void* buffer, uint32_t size);
    ZVStatus getVideoSize(uint32_t* width, uint32_t* height);
    uint32_t getAudioAvgBytesPerSec();
    void getDurationInf(uint32_t* first, uint32_t* second, uint32_t* third);
    ZVStatus getDuration(uint64_t* seconds);
    ZVStatus getVideoTiming(uint32_t* rate, uint32_t* scale);
    ZVStatus getAudioTiming(uint32_t* rate, uint32_t* scale);
    uint8_t isAudioVBR();
    uint32_t getAudioVBRFrameLengthTimeUs();

    // ---- push demultiplexer (movi_demux.cpp) ----
    ZVStatus initdemuxMovi(ZVAviDataCallback dataCallback, ZVAviProgressCallback progressCallback);
    ZVStatus demuxMovi(const uint8_t* data, uint32_t length, void* context);
    ZVStatus CheckChunkId();

    // ---- "idx1" access and geometry (idx1_access.cpp) ----
    ZVStatus getIndexEntry(ZVfileStream* stream, uint32_t position, uint32_t* offset,
                           uint32_t* flags, uint32_t* size, uint32_t moviBase,
                           uint16_t* streamNumber, uint32_t* chunkType);
    ZVStatus getChunkInfo(ZVfileStream* stream, uint32_t start, uint16_t* streamNumber,
                          uint32_t* size, uint32_t* dataPos);
    ZVStatus getData(ZVfileStream* stream, uint32_t position, uint32_t count, uint8_t* buffer);
    ZVStatus GetIdx1Offset(uint32_t* value);
    ZVStatus GetMoviOffset(uint32_t* value);
    ZVStatus GetMoviSize(uint32_t* value);
    ZVStatus GetMoviOffsetByIndex(uint32_t list, uint64_t* position);
    ZVStatus GetMoviSizeByIndex(uint32_t list, uint32_t* size);
    ZVStatus GetMoviChunkIndexFromPosition(uint64_t position, uint32_t* list);

    // ---- seek table (seek_table.cpp) ----
    ZVStatus constructSeekIndex(uint32_t payloadSize, uint32_t firstEntryPos, uint32_t moviBase,
                                ZVfileStream* stream);
    uint8_t indexBuilt();
    void progress(uint32_t percent);

    // ---- seek by time (seek_time.cpp) ----
    ZVStatus seekMovi(uint64_t timeUs, uint64_t* position, uint64_t* audioTimeUs,
                      uint64_t* audioFrames, uint64_t* videoFrame);
    ZVStatus indxCountAudioFrames(uint64_t position, uint64_t* audioFrames, uint64_t* audioTimeUs);

    // ---- OpenDML hand-over (odml_index.cpp) ----
    ZVStatus parseINDX(ZVfileStream* stream, uint32_t chunkSize);

    // ---- key-frame navigation (keyframes.cpp) ----
    ZVStatus InitIFrame(uint64_t position);
    ZVStatus GetNextIFrame(uint64_t* position, uint32_t* size, uint32_t* frameNumber);
    ZVStatus GetPrevIFrame(uint64_t* position, uint32_t* size, uint32_t* frameNumber);
    ZVStatus TrickModeSupport(uint8_t* supported);

    // ---- fields, in declaration order ----
    uint32_t lastProgress;
    ZVfileStream* fileStream;
    ZVfileStream* auxStream;
    ZVfileStream* parseStream;
    ZVAviMainHeader aviHeader;
    ZVAviStream* audioStreams[kMaxAudioStreams];
    ZVAviStream* videoStream;
    uint64_t fileSize;
    uint32_t streamCount;
    uint32_t audioStreamCount;
    int32_t selectedAudio;
    uint32_t audioStreamIds[kMaxAudioStreams];
    uint32_t videoStreamId;
    uint32_t audioReadPosition;
    uint32_t videoReadPosition;
    uint32_t durationInf1;
    uint32_t durationInf3;
    uint8_t idx1Relative;
    uint32_t moviOffset;
    uint32_t moviSize;
    uint8_t hasIndex;
    uint8_t seekTableBuilt;
    uint32_t audioAvgBytesPerSec[kMaxAudioStreams];
    uint32_t totalFrames;
    uint32_t idx1Offset;
    uint8_t idx1BaseKnown;
    uint8_t interleaved;
    uint32_t durationInf2;
    uint8_t demuxState;
    uint8_t demuxChunkId[4];
    uint32_t demuxChunkSize;
    uint32_t demuxDelivered;
    uint32_t demuxFlags;
    uint32_t idx1Size;
    uint32_t seekCount;
    uint32_t* seekChunkPos;
    uint32_t* seekFrame;
    uint32_t* seekAudioBytes[kMaxAudioStreams];
    uint32_t* seekAudioChunks[kMaxAudioStreams];
    ZVAviDataCallback demuxCallback;
    ZVAviProgressCallback progressCallback;
    void* demuxContext;
    uint32_t badKeyCount;
    ZVMoviList moviLists[kMaxMoviLists];
    uint32_t moviCount;
    uint32_t odmlIndexCount;
    uint8_t useIdx1;
    ZVaviINDX* odmlIndex[kMaxOdmlIndexes];
    IFrameEntry* iframeTable;
    int32_t iframeCount;
    int32_t iframeCursor;
    // Beyond the described fields: the URL fetches' settings (timeouts, the
    // current call's deadline, the host's abort flag; both fetches of the URL
    // share their cache through it), the whole-call limit, and why the last
    // fetch or read over http failed. The types are libzvavi's
    // (zvplatform_ext.h): a platform without the extensions never sees them.
    ZVFetchSettings netSettings;
    uint32_t callTimeoutMs;
    ZVFetchFailure netFailure;
    // Opened by URL through the platform's fetchOpenWith: calls stamp their
    // deadline in netSettings. Never set for a path or a host handle, whose
    // calls consult no clock.
    uint8_t netSettingsInUse;

    // ---- open settings and reports (demuxer.cpp, riff_walk.cpp) ----
    // The first failure recorded wins: later ones are often its consequence.
    ZVStatus openFailed(int32_t reason, int32_t detail);
    // A walk failure: a failed source read or allocation on the way is the
    // cause when there was one, else `reason`.
    ZVStatus walkFailed(int32_t reason);

    ZVAviOpenOptions openOptions;     // zero fields: the defaults
    ZVAviOpenFailure openFailure;     // why open or openExternal failed
    ZVAviWalkReport walkReport;       // what the walk stepped over
    uint32_t failedAllocationsAtOpen; // ZVFailedAllocationCount when the open began
    void* walkFetch;                  // parseStream's fetched handle (owned by it), or null

    // Bytes the key-frame table may take (ZVAviPushSetKeyFrameTableLimit).
    uint32_t keyFrameTableLimit;
    // The index recovered by a scan of "movi" (ZVAviPushRecoverIndex), null
    // until a host asks for one. Once it is set, seeks (from the seek-table
    // columns), the key-frame table and TrickModeSupport use what the scan
    // has found so far, whatever index the file has. The recovered key frames
    // are iframeTable's records: in file order, so a host may look a chunk's
    // position up in them.
    ZVRecoveryState* recovery;
    // Whether the "idx1" marks video key frames, decided when first needed:
    // an index that marks none (avilib-based writers) takes its key frames
    // from the chunk data by the video codec, as a recovered one does.
    static const uint8_t kIdx1KeyFlagsUnknown = 0;
    static const uint8_t kIdx1KeyFlagsSome = 1;
    static const uint8_t kIdx1KeyFlagsNone = 2;
    uint8_t idx1KeyFlags;
    // The packet reader's rows of the seek index, null until a reader asks
    // for them: each stream's places to resume at, filled with the seek
    // table by the same pass over "idx1", by the reader from OpenDML
    // indexes, or by the index recovery.
    ZVSeekRows* seekRows;
    // Every "strl" list, the streams the push functions leave out among
    // them (ZVAviGetStreamCount); null when the file declares none.
    ZVStreamList* streamList;
};

// The C handle is the demuxer itself.
inline ZVaviCore* ZVaviCoreFromHandle(ZVAviDemux* demux) {
    return reinterpret_cast<ZVaviCore*>(demux);
}
inline ZVAviDemux* ZVaviCoreToHandle(ZVaviCore* core) {
    return reinterpret_cast<ZVAviDemux*>(core);
}

#endif
