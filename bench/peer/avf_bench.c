/* SPDX-License-Identifier: MIT */
/* Copyright (c) 2026 The libzvavi developers */
/* The peer: libavformat doing, in process, the work that zv_host does with
 * libzvavi, timed by the same harness. Built only by bench/compare.sh
 * against Debian's libavformat-dev; never part of the library or its build.
 *
 *   avf_bench open FILE          avformat_open_input + avformat_close_input
 *   avf_bench openseek FILE [F]  open, one av_seek_frame to F of the
 *                                duration (default 0.5), close
 *   avf_bench read FILE          open, av_read_frame until the end, close
 *   avf_bench readfile FILE      plain read of the file in 1 MiB blocks
 *   avf_bench seekread FILE      open (not timed), then 100 av_seek_frame to
 *                                random times (zv_host seekread's sequence),
 *                                each followed by 10 av_read_frame, close
 *
 * ZVB_MIN_SECONDS and ZVB_MIN_REPS set the length of a measurement. */
#include <libavformat/avformat.h>

#include "peer_timing.h"

struct avf_ctx {
    const char* path;
    double fraction;
    uint64_t packets;
    uint64_t bytes;
};

static AVFormatContext* avf_open(const char* path) {
    AVFormatContext* fmt = NULL;
    if (avformat_open_input(&fmt, path, NULL, NULL) < 0) return NULL;
    return fmt;
}

static double avf_open_work(void* vctx) {
    struct avf_ctx* c = (struct avf_ctx*)vctx;
    const double t0 = zvb_now_ms();
    AVFormatContext* fmt = avf_open(c->path);
    if (fmt == NULL) return -1;
    avformat_close_input(&fmt);
    return zvb_now_ms() - t0;
}

static double avf_openseek_work(void* vctx) {
    struct avf_ctx* c = (struct avf_ctx*)vctx;
    const double t0 = zvb_now_ms();
    AVFormatContext* fmt = avf_open(c->path);
    const AVStream* st;
    int64_t ts;
    if (fmt == NULL) return -1;
    /* Without avformat_find_stream_info only the streams carry a duration,
     * from the index the demuxer read at open. */
    st = fmt->nb_streams > 0 ? fmt->streams[0] : NULL;
    ts = st != NULL ? (int64_t)((double)st->duration * c->fraction) : -1;
    if (ts < 0 || av_seek_frame(fmt, 0, ts, AVSEEK_FLAG_BACKWARD) < 0) {
        avformat_close_input(&fmt);
        return -1;
    }
    avformat_close_input(&fmt);
    return zvb_now_ms() - t0;
}

static double avf_read_work(void* vctx) {
    struct avf_ctx* c = (struct avf_ctx*)vctx;
    const double t0 = zvb_now_ms();
    AVFormatContext* fmt = avf_open(c->path);
    AVPacket* pkt;
    int rc;
    if (fmt == NULL) return -1;
    pkt = av_packet_alloc();
    if (pkt == NULL) {
        avformat_close_input(&fmt);
        return -1;
    }
    c->packets = 0;
    c->bytes = 0;
    while ((rc = av_read_frame(fmt, pkt)) >= 0) {
        c->packets++;
        c->bytes += (uint64_t)pkt->size;
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    if (rc != AVERROR_EOF) return -1;
    return zvb_now_ms() - t0;
}

static double next_fraction(uint32_t* x) {
    *x = *x * 1103515245u + 12345u;
    return (double)((*x >> 8) % 1000000u) / 1000000.0;
}

static double avf_seekread_work(void* vctx) {
    struct avf_ctx* c = (struct avf_ctx*)vctx;
    AVFormatContext* fmt = avf_open(c->path);
    const AVStream* st;
    AVPacket* pkt;
    uint32_t x = 1;
    double t0, t;
    int i, k, ok = 1;
    if (fmt == NULL) return -1;
    st = fmt->nb_streams > 0 ? fmt->streams[0] : NULL;
    pkt = av_packet_alloc();
    if (st == NULL || st->duration <= 0 || pkt == NULL) {
        av_packet_free(&pkt);
        avformat_close_input(&fmt);
        return -1;
    }
    /* zv_host's first seek, which builds its index, is timed apart. */
    next_fraction(&x);
    t0 = zvb_now_ms();
    for (i = 0; ok && i < 100; ++i) {
        const int64_t ts = (int64_t)((double)st->duration * next_fraction(&x));
        ok = av_seek_frame(fmt, 0, ts, AVSEEK_FLAG_BACKWARD) >= 0;
        for (k = 0; ok && k < 10; ++k) {
            const int rc = av_read_frame(fmt, pkt);
            if (rc >= 0) {
                c->bytes += (uint64_t)pkt->size;
                av_packet_unref(pkt);
            }
            ok = rc >= 0 || rc == AVERROR_EOF;
        }
    }
    t = zvb_now_ms() - t0;
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    return ok ? t : -1;
}

int main(int argc, char** argv) {
    struct avf_ctx c;
    const char* op;
    int rc;
    if (argc < 3) {
        fprintf(stderr, "usage: avf_bench open|openseek|read|readfile|seekread FILE [FRACTION]\n");
        return 2;
    }
    op = argv[1];
    c.path = argv[2];
    c.fraction = argc > 3 ? atof(argv[3]) : 0.5;
    c.packets = 0;
    c.bytes = 0;
    av_log_set_level(AV_LOG_ERROR);
    if (strcmp(op, "open") == 0) return zvb_measure("open", c.path, avf_open_work, &c);
    if (strcmp(op, "openseek") == 0) return zvb_measure("openseek", c.path, avf_openseek_work, &c);
    if (strcmp(op, "readfile") == 0) return zvb_measure_readfile(c.path);
    if (strcmp(op, "seekread") == 0) return zvb_measure("seekread", c.path, avf_seekread_work, &c);
    if (strcmp(op, "read") == 0) {
        rc = zvb_measure("read", c.path, avf_read_work, &c);
        if (rc == 0) printf("info op=read packets=%llu bytes=%llu\n", (unsigned long long)c.packets,
                            (unsigned long long)c.bytes);
        return rc;
    }
    fprintf(stderr, "avf_bench: unknown op %s\n", op);
    return 2;
}
