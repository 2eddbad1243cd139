/* SPDX-License-Identifier: MIT */
/* Copyright (c) 2026 The libzvavi developers */
/* A plain C99 host: builds a tiny AVI in memory, opens it through the
 * exported C header over a memory handle and over a file, and closes it. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zvavi.h"

/* Writes the low byte first, as RIFF needs on any host, and returns the offset after it so that
   calls chain through p. Neither this nor put4 checks bounds: the buffer must have room. */
static size_t put32(unsigned char* b, size_t at, uint32_t v) {
    b[at] = (unsigned char)v;
    b[at + 1] = (unsigned char)(v >> 8);
    b[at + 2] = (unsigned char)(v >> 16);
    b[at + 3] = (unsigned char)(v >> 24);
    return at + 4;
}

static size_t put4(unsigned char* b, size_t at, const char* four) {
    memcpy(b + at, four, 4);
    return at + 4;
}

/* RIFF AVI: hdrl(avih, strl(strh vids, strf 40)), movi(00dc 4 bytes). */
static size_t build(unsigned char* b) {
    /* The whole file comes to 236 bytes, well within the 512 that main provides. */
    size_t p = 0, i;
    p = put4(b, p, "RIFF");
    p = put32(b, p, 0); /* patched below */
    p = put4(b, p, "AVI ");
    p = put4(b, p, "LIST");
    /* A list size counts the four-character type and each chunk with its 8-byte header, but not
       the list's own first 8 bytes: 4 + 64 + 124 = 192. */
    p = put32(b, p, 4 + (8 + 56) + (12 + (8 + 56) + (8 + 40)));
    p = put4(b, p, "hdrl");
    p = put4(b, p, "avih");
    p = put32(b, p, 56);
    for (i = 0; i < 14; ++i) p = put32(b, p, i == 0 ? 40000u : (i == 4 ? 1u : 0u));
    p = put4(b, p, "LIST");
    p = put32(b, p, 4 + (8 + 56) + (8 + 40));
    p = put4(b, p, "strl");
    p = put4(b, p, "strh");
    p = put32(b, p, 56);
    p = put4(b, p, "vids");
    p = put4(b, p, "MJPG");
    for (i = 0; i < 12; ++i) p = put32(b, p, i == 1 ? 1u : (i == 2 ? 25u : (i == 4 ? 1u : 0u)));
    p = put4(b, p, "strf");
    p = put32(b, p, 40);
    /* The format structure begins with its own size, also 40; nine zero words complete it. */
    p = put32(b, p, 40);
    for (i = 0; i < 9; ++i) p = put32(b, p, 0);
    p = put4(b, p, "LIST");
    p = put32(b, p, 4 + 8 + 4);
    p = put4(b, p, "movi");
    p = put4(b, p, "00dc");
    p = put32(b, p, 4);
    p = put32(b, p, 0x01020304u);
    /* The RIFF size leaves out the first 8 bytes: 236 - 8 = 228. The returned offset is dropped so
       that p stays the file length. */
    put32(b, 4, (uint32_t)(p - 8));
    return p;
}

static int check(const char* what, ZVStatus st, ZVAviDemux* h) {
    if (st != STATUS_OK || h == NULL) {
        fprintf(stderr, "%s: open failed (%u)\n", what, (unsigned)st);
        return 1;
    }
    /* No chunk has been pushed yet, so -1 is expected as the frame type. */
    if (ZVAviPushGetFrameType(h) != -1 || ZVAviPushClose(h) != STATUS_OK) {
        fprintf(stderr, "%s: unexpected result\n", what);
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    unsigned char bytes[512];
    size_t n = build(bytes);
    _ZVfile* file = NULL;
    ZVAviDemux* h = NULL;
    int failures = 0;
    ZVStatus st;
    const char* path = argc > 1 ? argv[1] : "c_host_sample.avi";
    FILE* out;

    if (ZVOpenMemoryFile(bytes, n, &file) != STATUS_OK) return 1;
    st = ZVAviPushOpenExternal(file, &h);
    failures += check("memory handle", st, h);
    /* The host still owns this handle and closes it after the demuxer that reads through it. */
    ZVCloseFile(file);

    out = fopen(path, "wb");
    if (out == NULL || fwrite(bytes, 1, n, out) != n) return 1;
    fclose(out);
    /* Cleared so that the pointer from the first open cannot pass the null check. */
    h = NULL;
    st = ZVAviPushOpen(path, &h);
    failures += check("path", st, h);
    remove(path);

    /* A non-null filler proves that the failed open itself stores null. */
    h = (ZVAviDemux*)&h;
    if (ZVAviPushOpen("/nonexistent.avi", &h) != STATUS_ERROR || h != NULL) {
        fprintf(stderr, "missing file: not refused\n");
        ++failures;
    }
    if (ZVAviPushClose(NULL) != STATUS_OK) ++failures;
    /* The loaded library is the one these headers describe. */
    if (ZVAviGetVersion() != ZVAVI_VERSION || strcmp(ZVAviGetVersionString(), ZVAVI_VERSION_STRING) != 0) {
        fprintf(stderr, "library %s (0x%06x), headers %s\n", ZVAviGetVersionString(),
                (unsigned)ZVAviGetVersion(), ZVAVI_VERSION_STRING);
        ++failures;
    }
    if (failures == 0) printf("c host: ok\n");
    return failures == 0 ? 0 : 1;
}
