// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// INFO tags (zvavi_describe.h): the chunks of "INFO" lists as the layout
// walk finds them, their text as ZVAviPushReadChunkText reads it.
#include "ZVaviCore.h"
#include "zvavi.h"
#include "zvavi_describe.h"

namespace {

const uint32_t kInfo = 0x4F464E49u;  // "INFO", first character least significant

}  // namespace

ZVStatus ZVAviPushInfoTagNext(ZVAviDemux* demux, ZVAviInfoCursor* cursor, ZVAviInfoTag* tag) {
    if (demux == nullptr || cursor == nullptr || tag == nullptr) return STATUS_ERROR;
    if (cursor->given >= ZVAVI_INFO_MAX_TAGS) return STATUS_END;
    // Work on a copy: a read that fails over http leaves the cursor as it was.
    ZVAviInfoCursor c = *cursor;
    for (;;) {
        ZVAviLayoutChunk chunk;
        const ZVStatus st = ZVAviPushLayoutNext(demux, &c.layout, &chunk);
        if (st != STATUS_OK) {
            if (st == STATUS_END) *cursor = c;
            return st;
        }
        if (c.infoDepth != 0 && chunk.depth < c.infoDepth) c.infoDepth = 0;
        if (chunk.listType == kInfo) {
            c.infoDepth = chunk.depth + 1u;
            continue;
        }
        if (c.infoDepth == 0 || chunk.depth != c.infoDepth || chunk.listType != 0) continue;
        // One byte more than the tag keeps tells a text that goes on.
        char text[ZVAVI_INFO_TEXT_BYTES + 1];
        uint32_t length = 0;
        if (ZVAviPushReadChunkText(demux, chunk.position, text, sizeof text, &length) != STATUS_OK) {
            // A header the layout walk read and the text read did not: over
            // http a failed fetch, else a chunk without text.
            if (ZVaviCoreFromHandle(demux)->fileSize == 0) return STATUS_ERROR;
            length = 0;
            text[0] = '\0';
        }
        const bool cut = length > ZVAVI_INFO_TEXT_BYTES - 1;
        if (cut) length = ZVAVI_INFO_TEXT_BYTES - 1;
        ZVMemcpy(tag->text, text, length);
        tag->text[length] = '\0';
        tag->position = chunk.position;
        tag->id = chunk.id;
        tag->size = static_cast<uint32_t>(chunk.size);
        tag->length = length;
        for (int i = 0; i < 4; ++i) tag->key[i] = static_cast<char>(chunk.id >> (8 * i));
        tag->key[4] = '\0';
        tag->cut = cut ? 1 : 0;
        tag->reserved[0] = tag->reserved[1] = 0;
        ++c.given;
        *cursor = c;
        return STATUS_OK;
    }
}
