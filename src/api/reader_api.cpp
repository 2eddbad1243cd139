// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Exported packet reader functions. Unlike the push forwards these check
// their handles: a reader is a new object the host creates and destroys.
#include "ZVaviCore.h"
#include "reader/packet_reader.h"
#include "zvavi_reader.h"

namespace {

// The handle is the PacketReader's own address under another type, with nothing in it to verify,
// so only pointers from ZVAviReaderCreate may come here.
zv::PacketReader* fromHandle(ZVAviReader* r) { return reinterpret_cast<zv::PacketReader*>(r); }

}  // namespace

// Writes *out only on success, after init() has passed; a reader that fails init() is deleted here
// and never reaches the host.
ZVStatus ZVAviReaderCreate(ZVAviDemux* demux, ZVAviReader** out) {
    if (demux == nullptr || out == nullptr) return STATUS_ERROR;
    zv::PacketReader* reader = new zv::PacketReader(ZVaviCoreFromHandle(demux));
    if (reader == nullptr) return STATUS_ERROR;
    if (reader->init() != STATUS_OK) {
        delete reader;
        return STATUS_ERROR;
    }
    *out = reinterpret_cast<ZVAviReader*>(reader);
    return STATUS_OK;
}

// Null counts as already destroyed and gives STATUS_OK, whereas the other reader calls refuse it.
ZVStatus ZVAviReaderDestroy(ZVAviReader* reader) {
    if (reader != nullptr) delete fromHandle(reader);
    return STATUS_OK;
}

// Any nonzero value of on selects the stream; zero deselects it.
ZVStatus ZVAviReaderSelectStream(ZVAviReader* reader, uint32_t stream, uint8_t on) {
    if (reader == nullptr) return STATUS_ERROR;
    return fromHandle(reader)->select(stream, on != 0);
}

ZVStatus ZVAviReaderSetChunkLimit(ZVAviReader* reader, uint32_t bytes) {
    if (reader == nullptr) return STATUS_ERROR;
    return fromHandle(reader)->setChunkLimit(bytes);
}

// The status of read() goes back unchanged, so the host sees exactly what the reader reports.
ZVStatus ZVAviReaderRead(ZVAviReader* reader, ZVAviPacket* packet) {
    if (reader == nullptr) return STATUS_ERROR;
    return fromHandle(reader)->read(packet);
}

ZVStatus ZVAviReaderSeek(ZVAviReader* reader, uint64_t timeUs) {
    if (reader == nullptr) return STATUS_ERROR;
    return fromHandle(reader)->seek(timeUs);
}

ZVStatus ZVAviReaderGetStats(ZVAviReader* reader, ZVAviReaderStats* stats) {
    if (reader == nullptr || stats == nullptr) return STATUS_ERROR;
    // getStats() yields no status here, so the call succeeds once both pointers are non-null.
    fromHandle(reader)->getStats(stats);
    return STATUS_OK;
}
