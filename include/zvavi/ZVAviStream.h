// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// ZVAviStream: one stream of the file, as its "strl" list describes it.
#ifndef ZVAVI_ZVAVISTREAM_H
#define ZVAVI_ZVAVISTREAM_H

#include <stdint.h>

#include "ZVfileStream.h"
#include "ZVobject.h"
#include "zvdefs.h"
#include "zvavi_records.h"

class ZV_EXPORT ZVAviStream : public ZVobject {
public:
    ZVAviStream();
    ~ZVAviStream() override;

    // Reads the 56-byte "strh" record. consumed: bytes read, also on failure.
    ZVStatus parseStreamHeader(ZVfileStream* stream, uint32_t* consumed);
    // The same within a chunk of chunkSize bytes, as the RIFF walk reads it:
    // nothing past the chunk is read. A chunk of at least 48 bytes (some
    // writers leave out the frame rectangle) gives STATUS_OK, the rectangle
    // values it does not hold whole 0; a shorter one STATUS_ERROR after the
    // fields it holds, consumed counting them.
    ZVStatus parseStreamHeader(ZVfileStream* stream, uint32_t chunkSize, uint32_t* consumed);
    // Reads the "strf" record chosen by fccType and the extra bytes the
    // record announces. consumed: bytes read; the caller puts the stream at
    // the chunk end.
    ZVStatus parseStreamFormat(ZVfileStream* stream, uint32_t* consumed);
    // The same within a chunk of chunkSize bytes, as the RIFF walk reads it:
    // nothing past the chunk is read. A fixed field the chunk does not hold
    // whole is 0 (an audio format of 16 or 17 bytes has cbSize 0, a 14-byte
    // one wBitsPerSample 0 too), and so are the fields after it. Extra bytes
    // are those the chunk holds after the fixed part: a cbSize beyond them
    // is cut to what the chunk holds after 18 bytes, a biSize to 40 plus
    // what it holds after 40 (extraSize = biSize - 40 as before).
    ZVStatus parseStreamFormat(ZVfileStream* stream, uint32_t chunkSize, uint32_t* consumed);

    uint32_t getType() const;
    const tagStreamHeader* getStreamHeader() const;
    // ZVAviAudioFormat for "auds", ZVAviVideoFormat for "vids", else null.
    const void* getStreamFormat() const;
    // The cbSize extra bytes of an audio format, or null.
    const uint8_t* getAudioStreamExtraInfo() const;
    uint32_t getSampleRate() const;
    uint32_t getChannelCount() const;
    uint32_t getNbBitsPerSample() const;
    uint32_t getAvgBytesPerSec() const;
    uint32_t getTimeScale() const;
    uint32_t getInitialFrame() const;
    // dwLength * dwScale / dwRate in whole seconds; 0 when any is 0.
    uint64_t getDuration() const;
    ZVStatus read(void* buffer, uint32_t size, uint32_t* count);
    ZVStatus seek(double time);

    // Fields in declaration order. Owned blocks are freed with the stream.
    tagStreamHeader streamHeader;
    ZVAviVideoFormat* videoFormat;
    ZVAviAudioFormat* audioFormat;
    uint8_t* audioExtra;
};

#endif
