/* SPDX-License-Identifier: MIT */
/* Copyright (c) 2026 The libzvavi developers */
/* A plain C99 player host over libzvavi's packet reader: opens a file (or an
 * http:// URL), plays its packets with their stream, time and key flag,
 * seeks to a time and resumes there, with audio from the seek time and
 * video from the key frame before it.
 *
 *   reader_host FILE [SECONDS]
 *
 * Build: cc -std=c99 reader_host.c $(pkg-config --cflags --libs zvavi) */
#include <stdio.h>
#include <stdlib.h>

#include <zvavi/zvavi.h>

struct tally {
    unsigned long video, audio, keys, cut;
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

/* Plays up to max packets (0: all); returns the status that ended it. */
static ZVStatus play_packets(ZVAviReader* reader, unsigned long max, struct tally* t, int show) {
    ZVAviPacket p;
    ZVStatus st = STATUS_OK;
    unsigned long n = 0;
    while ((max == 0 || n < max) && (st = ZVAviReaderRead(reader, &p)) == STATUS_OK) {
        if (show)
            printf("  stream %u %-5s %10.6f s %s%7u bytes at %llu\n", (unsigned)p.stream,
                   p.kind == ZVAVI_PACKET_VIDEO ? "video" : p.kind == ZVAVI_PACKET_AUDIO ? "audio" : "pal",
                   p.ptsUs == ZVAVI_NO_TIME ? -1.0 : (double)p.ptsUs / 1e6,
                   (p.flags & ZVAVI_PACKET_KEY) ? "key " : "    ", (unsigned)p.size,
                   (unsigned long long)p.chunkPos);
        play(&p, t);
        n++;
    }
    return st;
}

int main(int argc, char** argv) {
    ZVAviDemux* demux = NULL;
    ZVAviReader* reader = NULL;
    struct tally all = {0, 0, 0, 0, 0, 0}, resumed = {0, 0, 0, 0, 0, 0};
    double seconds = argc > 2 ? atof(argv[2]) : 1.0;
    ZVStatus st;
    if (argc < 2) {
        fprintf(stderr, "usage: %s FILE [SECONDS]\n", argv[0]);
        return 2;
    }
    if (ZVAviPushOpen(argv[1], &demux) != STATUS_OK) {
        fprintf(stderr, "%s: cannot open\n", argv[1]);
        return 1;
    }
    if (ZVAviReaderCreate(demux, &reader) != STATUS_OK) {
        fprintf(stderr, "%s: no packet reader\n", argv[1]);
        ZVAviPushClose(demux);
        return 1;
    }

    st = play_packets(reader, 0, &all, 0);
    printf("played: %lu video, %lu audio packets (%lu key, %lu cut), %llu bytes, last at %.3f s (%s)\n",
           all.video, all.audio, all.keys, all.cut, all.bytes, (double)all.lastUs / 1e6,
           status_name(st));

    if (ZVAviReaderSeek(reader, (uint64_t)(seconds * 1e6)) == STATUS_OK) {
        printf("seek %.3f s: the first packets\n", seconds);
        play_packets(reader, 8, &resumed, 1);
        st = play_packets(reader, 0, &resumed, 0);
        printf("resumed: %lu video, %lu audio packets to %.3f s (%s)\n", resumed.video, resumed.audio,
               (double)resumed.lastUs / 1e6, status_name(st));
    } else {
        printf("seek %.3f s: not possible (no index)\n", seconds);
    }

    ZVAviReaderDestroy(reader);
    ZVAviPushClose(demux);
    return 0;
}
