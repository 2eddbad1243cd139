/* SPDX-License-Identifier: MIT */
/* Copyright (c) 2026 The libzvavi developers */
/* A plain C99 player host over libzvavi's packet reader: opens a file (or an
 * http:// URL), sets its decoders up from the stream records, plays one
 * video and one audio stream, seeks to a time and resumes there in sync, and
 * steps through key frames for fast forward. docs/API.md, "Writing a
 * player", walks through it; its code fragments are taken from this file.
 *
 *   reader_host FILE [SECONDS]
 *
 * Build: cc -std=c99 reader_host.c $(pkg-config --cflags --libs zvavi) */
#include <stdio.h>
#include <stdlib.h>

#include <zvavi/zvavi.h>

#define NO_STREAM 0xFFFFFFFFu

/* What a decoder is opened with. Times of a stream count ticks of
 * scale / rate seconds; the packets carry them as microseconds. */
struct track {
    uint32_t stream;    /* the chunk ids' two digits; NO_STREAM when none */
    uint32_t codec;     /* video: biCompression; audio: wFormatTag */
    uint32_t scale, rate, start;
    const uint8_t* extra;
    uint32_t extraSize;
    uint8_t* ownedExtra; /* the audio extra bytes are the host's copy */
};

struct tally {
    unsigned long video, audio, keys, cut, failures;
    unsigned long long bytes;
    uint64_t lastUs;
};

/* A player hands each packet to its decoder here; the data pointer is valid
 * until the next reader call. */
static void play(const ZVAviPacket* p, struct tally* t) {
    if (p->kind == ZVAVI_PACKET_VIDEO) t->video++;
    if (p->kind == ZVAVI_PACKET_AUDIO) t->audio++;
    if (p->flags & ZVAVI_PACKET_KEY) t->keys++;
    if (p->flags & ZVAVI_PACKET_CUT) t->cut++;
    t->bytes += p->size;
    if (p->ptsUs != ZVAVI_NO_TIME) t->lastUs = p->ptsUs;
}

static const char* status_name(ZVStatus st) {
    return st == STATUS_OK ? "ok" : st == STATUS_END ? "end" : "error";
}

static ZVAviDemux* open_file(const char* path) {
    ZVAviDemux* demux = NULL;
    ZVAviOpenFailure why;
    if (ZVAviPushOpenEx(path, NULL, &demux, &why) != STATUS_OK) {
        fprintf(stderr, "%s: %s (detail %d)\n", path, ZVAviReasonText(why.reason), (int)why.detail);
        return NULL;
    }
    return demux;
}

/* The video stream and audio stream n (n < the audio stream count). */
static int set_up_tracks(ZVAviDemux* demux, uint32_t n, struct track* video, struct track* audio) {
    tagStreamHeader h;
    ZVAviVideoFormat vf;
    ZVAviAudioFormat af;

    video->stream = ZVAviPushGetVideoStreamID(demux);
    if (video->stream != NO_STREAM && ZVAviPushGetStreamInfo(demux, 0, &h, &vf) == STATUS_OK) {
        video->codec = vf.biCompression;
        video->scale = h.dwScale;
        video->rate = h.dwRate;
        video->start = h.dwStart;
        video->extra = vf.extraData; /* biSize - 40 bytes, the demuxer's */
        video->extraSize = vf.extraSize;
    }

    audio->stream = NO_STREAM;
    if (ZVaviPushSelectAudioStream(demux, n) == STATUS_OK &&
        ZVAviPushGetStreamInfo(demux, 2, &h, &af) == STATUS_OK) {
        audio->stream = ZVAviPushGetAudioStreamID(demux);
        audio->codec = af.wFormatTag;
        audio->scale = h.dwScale;
        audio->rate = h.dwRate;
        audio->start = h.dwStart;
        audio->extraSize = af.cbSize;
        if (af.cbSize > 0) {
            audio->ownedExtra = malloc(af.cbSize);
            if (audio->ownedExtra == NULL ||
                ZVAviPushGetAudioStreamExtraInfo(demux, 2, audio->ownedExtra, af.cbSize) != STATUS_OK)
                return 0;
            audio->extra = audio->ownedExtra;
        }
    }
    return video->stream != NO_STREAM || audio->stream != NO_STREAM;
}

/* The reader starts with every stream the demuxer kept: leave out all
 * audio streams but the one played. */
static void select_streams(ZVAviDemux* demux, ZVAviReader* reader, uint32_t played) {
    uint32_t i, count = ZVaviPushGetAudioStreamCount(demux);
    for (i = 0; i < count; i++) {
        ZVaviPushSelectAudioStream(demux, i);
        if (ZVAviPushGetAudioStreamID(demux) != played)
            ZVAviReaderSelectStream(reader, ZVAviPushGetAudioStreamID(demux), 0);
    }
}

static void show_packet(const ZVAviPacket* p) {
    printf("  stream %u %-5s %10.6f s %s%7u bytes at %llu\n", (unsigned)p->stream,
           p->kind == ZVAVI_PACKET_VIDEO ? "video" : p->kind == ZVAVI_PACKET_AUDIO ? "audio" : "pal",
           p->ptsUs == ZVAVI_NO_TIME ? -1.0 : (double)p->ptsUs / 1e6,
           (p->flags & ZVAVI_PACKET_KEY) ? "key " : "    ", (unsigned)p->size,
           (unsigned long long)p->chunkPos);
}

/* Plays up to max packets (0: all); returns the status that ended it. */
static ZVStatus play_packets(ZVAviReader* reader, unsigned long max, struct tally* t, int show) {
    ZVAviPacket p;
    ZVStatus st;
    unsigned long n = 0;
    while (max == 0 || n < max) {
        st = ZVAviReaderRead(reader, &p);
        if (st == STATUS_END) return st;
        if (st == STATUS_ERROR) {
            /* A failed read fails this call only: the next goes on where it
             * stopped. Give up after a few in a row. */
            if (++t->failures > 3) return st;
            continue;
        }
        t->failures = 0;
        if (show) show_packet(&p);
        play(&p, t);
        n++;
    }
    return STATUS_OK;
}

/* After a seek to T, audio starts at its chunk that covers T, video at the
 * key frame at or before T. Decode video from the key frame but show no
 * frame before T; cut the first audio packet's samples before T. */
static void resume_in_sync(ZVAviReader* reader, uint64_t target) {
    ZVAviPacket p;
    unsigned long hidden = 0, n = 0;
    uint64_t firstVideoUs = ZVAVI_NO_TIME, firstAudioUs = ZVAVI_NO_TIME;
    while (n++ < 64 && ZVAviReaderRead(reader, &p) == STATUS_OK) {
        if (p.ptsUs == ZVAVI_NO_TIME) continue;
        if (p.kind == ZVAVI_PACKET_VIDEO) {
            if (firstVideoUs == ZVAVI_NO_TIME) firstVideoUs = p.ptsUs;
            if (p.ptsUs < target) hidden++;      /* decode, do not show */
        }
        if (p.kind == ZVAVI_PACKET_AUDIO && firstAudioUs == ZVAVI_NO_TIME) {
            firstAudioUs = p.ptsUs;              /* drop target - ptsUs of its samples */
        }
    }
    printf("sync: video from %.3f s (%lu frames before the target not shown), audio from %.3f s\n",
           firstVideoUs == ZVAVI_NO_TIME ? -1.0 : (double)firstVideoUs / 1e6, hidden,
           firstAudioUs == ZVAVI_NO_TIME ? -1.0 : (double)firstAudioUs / 1e6);
}

/* The next video packet, stepping over the others. */
static ZVStatus next_video(ZVAviReader* reader, ZVAviPacket* p) {
    ZVStatus st;
    while ((st = ZVAviReaderRead(reader, p)) == STATUS_OK && p->kind != ZVAVI_PACKET_VIDEO) continue;
    return st;
}

/* A key-frame record's time, rounded up so that the reader's seek lands on
 * that key frame and not the one before. */
static uint64_t frame_time_us(const struct track* video, uint32_t frame) {
    /* In double: ticks x scale x 10^6 passes 64 bits on extreme headers.
     * One microsecond late at most, so the seek lands inside the frame. */
    double us = ((double)video->start + frame) * video->scale * 1e6 / video->rate;
    return us < 1.8e19 ? (uint64_t)us + 1 : UINT64_MAX;
}

/* Fast forward: from the key frame on screen, show the next few. */
static void fast_forward(ZVAviDemux* demux, ZVAviReader* reader, const struct track* video,
                         const struct track* audio, uint64_t shownPos) {
    uint8_t supported = 0;
    uint64_t pos;
    uint32_t size, frame;
    int i;
    ZVAviPacket p;
    if (ZVAviPushTrickModeSupport(demux, &supported) != STATUS_OK || !supported || video->rate == 0 ||
        ZVAviPushInitIFrame(demux, shownPos) != STATUS_OK) {
        printf("ff: not possible (no index)\n");
        return;
    }
    if (audio->stream != NO_STREAM) ZVAviReaderSelectStream(reader, audio->stream, 0);
    for (i = 0; i < 4 && ZVAviPushNextIFrame(demux, &pos, &size, &frame) == STATUS_OK; i++) {
        if (ZVAviReaderSeek(reader, frame_time_us(video, frame)) != STATUS_OK ||
            next_video(reader, &p) != STATUS_OK)
            break;
        printf("ff: frame %u at %llu, %u bytes (%s)\n", (unsigned)frame, (unsigned long long)pos,
               (unsigned)size, p.chunkPos == pos ? "shown" : "another key frame");
    }
    if (audio->stream != NO_STREAM) ZVAviReaderSelectStream(reader, audio->stream, 1);
}

int main(int argc, char** argv) {
    ZVAviDemux* demux = NULL;
    ZVAviReader* reader = NULL;
    struct track video = {NO_STREAM, 0, 0, 0, 0, NULL, 0, NULL};
    struct track audio = {NO_STREAM, 0, 0, 0, 0, NULL, 0, NULL};
    struct tally all = {0, 0, 0, 0, 0, 0, 0}, resumed = {0, 0, 0, 0, 0, 0, 0};
    double seconds = argc > 2 ? atof(argv[2]) : 1.0;
    uint64_t target = (uint64_t)(seconds * 1e6);
    ZVAviPacket p;
    ZVStatus st;
    if (argc < 2) {
        fprintf(stderr, "usage: %s FILE [SECONDS]\n", argv[0]);
        return 2;
    }
    demux = open_file(argv[1]);
    if (demux == NULL) return 1;
    if (!set_up_tracks(demux, 0, &video, &audio)) {
        /* A type-1 DV file ("iavs": audio and video in one stream) opens
         * with no stream this library delivers. */
        fprintf(stderr, "%s: no video or audio stream\n", argv[1]);
        free(audio.ownedExtra);
        ZVAviPushClose(demux);
        return 1;
    }
    printf("video: stream %d, %u/%u s a tick, %u extra bytes; audio: stream %d, format 0x%x, %u extra bytes\n",
           (int)video.stream, (unsigned)video.scale, (unsigned)video.rate, (unsigned)video.extraSize,
           (int)audio.stream, (unsigned)audio.codec, (unsigned)audio.extraSize);
    if (ZVAviReaderCreate(demux, &reader) != STATUS_OK) {
        fprintf(stderr, "%s: no packet reader\n", argv[1]);
        free(audio.ownedExtra);
        ZVAviPushClose(demux);
        return 1;
    }
    select_streams(demux, reader, audio.stream);

    st = play_packets(reader, 0, &all, 0);
    printf("played: %lu video, %lu audio packets (%lu key, %lu cut), %llu bytes, last at %.3f s (%s)\n",
           all.video, all.audio, all.keys, all.cut, all.bytes, (double)all.lastUs / 1e6,
           status_name(st));

    if (ZVAviReaderSeek(reader, target) == STATUS_OK) {
        printf("seek %.3f s: the first packets\n", seconds);
        play_packets(reader, 8, &resumed, 1);
        st = play_packets(reader, 0, &resumed, 0);
        printf("resumed: %lu video, %lu audio packets to %.3f s (%s)\n", resumed.video, resumed.audio,
               (double)resumed.lastUs / 1e6, status_name(st));
        ZVAviReaderSeek(reader, target);
        resume_in_sync(reader, target);
    } else {
        printf("seek %.3f s: not possible (no index)\n", seconds);
    }

    /* Trick play from the key frame a seek to the target shows. */
    if (ZVAviReaderSeek(reader, target) == STATUS_OK && next_video(reader, &p) == STATUS_OK)
        fast_forward(demux, reader, &video, &audio, p.chunkPos);

    ZVAviReaderDestroy(reader);
    ZVAviPushClose(demux);
    free(audio.ownedExtra);
    return 0;
}
