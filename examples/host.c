/* SPDX-License-Identifier: MIT */
/* Copyright (c) 2026 The libzvavi developers */
/* A plain C99 player host over libzvavi: opens a file, prints its streams,
 * pushes the "movi" data in 32 KiB reads, seeks to a time and resumes pushing
 * from the returned position to the end of the file's "movi" lists, and steps
 * ten key frames forward and back.
 *
 *   host FILE [SECONDS]
 *
 * Build: cc -std=c99 host.c $(pkg-config --cflags --libs zvavi) */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <zvavi/zvavi.h>

#define READ_SIZE (32u * 1024u)

struct counts {
    unsigned long chunks;
    unsigned long long bytes;
};

static void on_piece(const uint8_t* id, const uint8_t* data, uint32_t length, uint32_t flags, void* context) {
    struct counts* c = (struct counts*)context;
    (void)id;
    (void)data;
    c->bytes += length;
    if (flags & ZVAVI_PIECE_LAST) c->chunks++;
}

static void on_progress(uint32_t percent) { fprintf(stderr, "seek table %u%%\n", (unsigned)percent); }

static char* fourcc(uint32_t v, char out[5]) {
    int i;
    for (i = 0; i < 4; ++i) {
        char ch = (char)((v >> (8 * i)) & 0xFF);
        out[i] = (ch >= 0x20 && ch < 0x7F) ? ch : '.';
    }
    out[4] = 0;
    return out;
}

/* Pushes bytes from pos up to end (or the end of the file) in 32 KiB reads. */
static int push_range(ZVAviDemux* demux, _ZVfile* file, uint64_t pos, uint64_t end, struct counts* c) {
    static uint8_t buffer[READ_SIZE];
    if (ZVSeekFile(file, pos, 0) != STATUS_OK) return -1;
    while (pos < end) {
        uint32_t want = end - pos < READ_SIZE ? (uint32_t)(end - pos) : READ_SIZE;
        uint32_t got = 0;
        ZVStatus st = ZVReadFile(file, buffer, want, &got);
        if (st == STATUS_END) break;
        if (st != STATUS_OK) return -1;
        ZVAviPushDemuxMovi(demux, buffer, got, c);
        pos += got;
    }
    return 0;
}

static void print_streams(ZVAviDemux* demux) {
    tagStreamHeader header;
    ZVAviVideoFormat video;
    ZVAviAudioFormat audio;
    uint32_t rate = 0, scale = 0, width = 0, height = 0, i, count;
    uint64_t seconds = 0;
    char cc[5];

    if (ZVAviPushGetStreamInfo(demux, ZVAVI_STREAM_VIDEO, &header, &video) == STATUS_OK) {
        ZVAviPushGetVideoSize(demux, &width, &height);
        printf("video: stream %u, %s, %ux%u", (unsigned)ZVAviPushGetVideoStreamID(demux),
               fourcc(video.biCompression, cc), (unsigned)width, (unsigned)height);
        if (ZVAviPushGetVideoTiming(demux, &rate, &scale) == STATUS_OK)
            printf(", %u/%u fps", (unsigned)rate, (unsigned)scale);
        printf("\n");
    }
    count = ZVaviPushGetAudioStreamCount(demux);
    for (i = 0; i < count; ++i) {
        ZVaviPushSelectAudioStream(demux, i);
        if (ZVAviPushGetStreamInfo(demux, ZVAVI_STREAM_AUDIO, &header, &audio) != STATUS_OK) continue;
        printf("audio %u: stream %u, format 0x%04x, %u Hz, %u channels%s\n", (unsigned)i,
               (unsigned)ZVAviPushGetAudioStreamID(demux), (unsigned)audio.wFormatTag,
               (unsigned)audio.nSamplesPerSec, (unsigned)audio.nChannels,
               ZVAviPushIsAudioVBR(demux) ? ", VBR" : "");
    }
    if (count > 0) ZVaviPushSelectAudioStream(demux, 0);
    if (ZVAviPushGetDuration(demux, &seconds) == STATUS_OK) printf("duration: %llu s\n", (unsigned long long)seconds);
}

int main(int argc, char** argv) {
    ZVAviDemux* demux = NULL;
    _ZVfile* file = NULL;
    struct counts played = {0, 0};
    uint64_t movi, pos = 0, audio_us = 0, audio_frames = 0, video_frame = 0;
    uint32_t list, size = 0, frame = 0, moviSize = 0;
    uint8_t trick = 0;
    double seconds = argc > 2 ? atof(argv[2]) : 1.0;
    int i, rc = 0;

    if (argc < 2) {
        fprintf(stderr, "usage: host FILE [SECONDS]\n");
        return 2;
    }
    if (ZVAviPushOpen(argv[1], &demux) != STATUS_OK) {
        fprintf(stderr, "host: %s: not an AVI file or not readable\n", argv[1]);
        return 1;
    }
    if (ZVOpenFile(argv[1], &file) != STATUS_OK) {
        ZVAviPushClose(demux);
        return 1;
    }
    print_streams(demux);

    /* Play: every movi list from its start, each one from a chunk boundary. */
    ZVAviPushInitDemuxMovi(demux, on_piece, on_progress);
    for (list = 0; ZVAviPushGetMoviOffsetByIndex(demux, list, &movi) == STATUS_OK; ++list) {
        ZVAviPushGetMoviSizeByIndex(demux, list, &moviSize);
        ZVAviPushInitDemuxMovi(demux, on_piece, on_progress);
        if (push_range(demux, file, movi, movi + moviSize, &played) != 0) rc = 1;
    }
    printf("played: %lu chunks, %llu bytes\n", played.chunks, played.bytes);

    /* Seek, then resume pushing from the returned key frame to the end of
     * its movi list and on through every later one (an OpenDML file has one
     * per RIFF form). Position 0 stands for the start of the movi data. */
    if (ZVAviPushSeekMovi(demux, (uint64_t)(seconds * 1e6), &pos, &audio_us, &audio_frames, &video_frame) ==
        STATUS_OK) {
        struct counts resumed = {0, 0};
        uint32_t from = 0;
        uint64_t listPos = 0;
        printf("seek %.3f s: position %llu, video frame %llu, audio %llu us (%llu frames)\n", seconds,
               (unsigned long long)pos, (unsigned long long)video_frame, (unsigned long long)audio_us,
               (unsigned long long)audio_frames);
        if (pos == 0 && ZVAviPushGetMoviOffsetByIndex(demux, 0, &pos) != STATUS_OK) rc = 1;
        if (ZVAviPushGetMoviIndexFromPosition(demux, pos, &from) != STATUS_OK) rc = 1;
        for (list = from; rc == 0 && ZVAviPushGetMoviOffsetByIndex(demux, list, &listPos) == STATUS_OK; ++list) {
            ZVAviPushGetMoviSizeByIndex(demux, list, &moviSize);
            /* Each later list from its first chunk, the demultiplexer in chunk search. */
            if (list != from) {
                ZVAviPushInitDemuxMovi(demux, on_piece, on_progress);
                pos = listPos;
            }
            if (push_range(demux, file, pos, listPos + moviSize, &resumed) != 0) rc = 1;
        }
        printf("resumed: %lu chunks, %llu bytes\n", resumed.chunks, resumed.bytes);
    } else {
        printf("seek %.3f s: not possible in this file\n", seconds);
    }

    /* Trick play: ten key frames forward, then ten back. */
    ZVAviPushTrickModeSupport(demux, &trick);
    if (trick && ZVAviPushInitIFrame(demux, 0) == STATUS_OK) {
        for (i = 0; i < 10 && ZVAviPushNextIFrame(demux, &pos, &size, &frame) == STATUS_OK; ++i)
            printf("ff: frame %u at %llu (%u bytes)\n", (unsigned)frame, (unsigned long long)pos, (unsigned)size);
        for (i = 0; i < 10 && ZVAviPushPrevIFrame(demux, &pos, &size, &frame) == STATUS_OK; ++i)
            printf("rew: frame %u at %llu (%u bytes)\n", (unsigned)frame, (unsigned long long)pos, (unsigned)size);
    } else {
        printf("trick modes: not supported\n");
    }

    ZVCloseFile(file);
    ZVAviPushClose(demux);
    return rc;
}
