/* SPDX-License-Identifier: MIT */
/* Copyright (c) 2026 The libzvavi developers */
/* Timing shared by the two side-by-side hosts (avf_bench over libavformat,
 * zv_host over libzvavi), so that both measure and print the same way and
 * bench/compare.sh can set their lines next to each other. C99, POSIX.
 *
 * A measurement runs the work once to warm the page cache and the code, then
 * repeats it until both a minimum time and a minimum count are reached, and
 * prints the median and the fastest run in milliseconds:
 *
 *   result op=open median_ms=0.0123 min_ms=0.0110 reps=4000 file=x.avi
 */
#ifndef ZVAVI_BENCH_PEER_TIMING_H
#define ZVAVI_BENCH_PEER_TIMING_H

#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

/* The block size of the plain reads: the figure dd bs=1M gives. */
#define ZVB_READ_BLOCK (1u << 20)
#define ZVB_MAX_REPS 100000

static double zvb_now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static int zvb_cmp_double(const void* a, const void* b) {
    const double x = *(const double*)a, y = *(const double*)b;
    return x < y ? -1 : x > y ? 1 : 0;
}

/* One run of the work: its own time in ms (so a run may leave set-up out of
 * the figure), or a negative value on failure. */
typedef double (*zvb_work)(void* ctx);

/* Settings from the environment: ZVB_MIN_SECONDS (default 1) and
 * ZVB_MIN_REPS (default 5). */
static double zvb_min_seconds(void) {
    const char* s = getenv("ZVB_MIN_SECONDS");
    return s != NULL ? atof(s) : 1.0;
}

static int zvb_min_reps(void) {
    const char* s = getenv("ZVB_MIN_REPS");
    return s != NULL && atoi(s) > 0 ? atoi(s) : 5;
}

/* Prints the result line; returns 0, or 1 when a run failed. */
static int zvb_measure(const char* op, const char* file, zvb_work work, void* ctx) {
    static double times[ZVB_MAX_REPS];
    const double minMs = zvb_min_seconds() * 1e3;
    const int minReps = zvb_min_reps();
    double spent = 0;
    int n = 0;
    if (work(ctx) < 0) {
        fprintf(stderr, "%s: %s failed\n", op, file);
        return 1;
    }
    while (n < ZVB_MAX_REPS && (n < minReps || spent < minMs)) {
        const double t0 = zvb_now_ms();
        const double t = work(ctx);
        const double wall = zvb_now_ms() - t0;
        if (t < 0) {
            fprintf(stderr, "%s: %s failed\n", op, file);
            return 1;
        }
        times[n++] = t;
        spent += wall;
    }
    qsort(times, (size_t)n, sizeof times[0], zvb_cmp_double);
    printf("result op=%s median_ms=%.4f min_ms=%.4f reps=%d file=%s\n", op,
           n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2, times[0], n, file);
    fflush(stdout);
    return 0;
}

/* The read buffer, page-aligned as dd's: copying a page-cache page to an
 * unaligned destination runs several times slower. */
static uint8_t* zvb_alloc_block(void) {
    void* p = NULL;
    if (posix_memalign(&p, 4096, ZVB_READ_BLOCK) != 0) return NULL;
    memset(p, 0, ZVB_READ_BLOCK);
    return (uint8_t*)p;
}

/* Reads the file from `from` to its end in 1 MiB blocks, as a host reading
 * the data before it demultiplexes: the floor of any whole-file work. The
 * buffer is the caller's (ZVB_READ_BLOCK bytes). Returns the bytes read, or
 * -1. */
static int64_t zvb_read_file(const char* path, uint64_t from, uint8_t* buffer,
                             void (*each)(const uint8_t* data, uint32_t n, void* ctx), void* ctx) {
    int64_t total = 0;
    const int fd = open(path, O_RDONLY);
    if (fd < 0) return -1;
    if (from != 0 && lseek(fd, (off_t)from, SEEK_SET) < 0) {
        close(fd);
        return -1;
    }
    for (;;) {
        const ssize_t got = read(fd, buffer, ZVB_READ_BLOCK);
        if (got < 0) {
            close(fd);
            return -1;
        }
        if (got == 0) break;
        if (each != NULL) each(buffer, (uint32_t)got, ctx);
        total += got;
    }
    close(fd);
    return total;
}

struct zvb_readfile_ctx {
    const char* path;
    uint8_t* buffer;
    uint64_t checksum; /* one byte per block, so the reads cannot be dropped */
};

static void zvb_touch(const uint8_t* data, uint32_t n, void* ctx) {
    ((struct zvb_readfile_ctx*)ctx)->checksum += data[n - 1];
}

static double zvb_readfile_work(void* vctx) {
    struct zvb_readfile_ctx* c = (struct zvb_readfile_ctx*)vctx;
    const double t0 = zvb_now_ms();
    if (zvb_read_file(c->path, 0, c->buffer, zvb_touch, c) < 0) return -1;
    return zvb_now_ms() - t0;
}

/* op "readfile": the plain read of the whole file. */
static int zvb_measure_readfile(const char* path) {
    struct zvb_readfile_ctx c;
    int rc;
    c.path = path;
    c.buffer = zvb_alloc_block();
    c.checksum = 0;
    if (c.buffer == NULL) return 1;
    rc = zvb_measure("readfile", path, zvb_readfile_work, &c);
    free(c.buffer);
    return rc;
}

#endif
