// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// The OpenDML index reader on a fuzzed index chunk, loaded and unloaded; the
// stream position must survive every call. The source's size may be missing
// or wrong, as over http.
#include <stddef.h>
#include <stdint.h>

#include "ZVaviINDX.h"
#include "ZVfileStream.h"
#include "platform/testhooks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    _ZVfile* file = nullptr;
    if (ZVOpenMemoryFile(data, size, &file) != STATUS_OK) return 0;
    // The top bits of the last byte choose the source as fuzz_open_all's
    // do: the right size, none, or a wrong one.
    const uint8_t source = size == 0 ? 0 : data[size - 1] >> 5;
    if (source == 4 || source == 5) ZVTestHideFileSize(file, 1);
    if (source >= 6) ZVTestLieAboutFileSize(file, 1, source == 6 ? size / 2 : uint64_t{size} * 2 + 4096);
    ZVfileStream* stream = new ZVfileStream();
    if (stream != nullptr && stream->OpenHandle(file, 4096, 2) == STATUS_OK) {
        for (uint8_t load = 0; load < 2; ++load) {
            ZVaviINDX* reader = new ZVaviINDX();
            if (reader == nullptr) break;
            stream->Seek(3);
            reader->Init(stream, 0, load);
            if (stream->GetPosition() != 3) __builtin_trap();
            uint32_t total = 0, kind = 0, type = 0;
            reader->TotalEntries(&total);
            reader->IndexType(&kind);
            reader->IndexedDataType(&type);
            uint64_t offset, offset2;
            uint32_t entrySize, duration;
            uint8_t key;
            const uint32_t limit = total < 4096 ? total + 1 : 4096;
            for (uint32_t n = 0; n < limit; ++n) {
                reader->GetEntry(n, &offset, &offset2, &entrySize, &key, &duration);
                if (stream->GetPosition() != 3) __builtin_trap();
            }
            reader->GetNextEntry(&offset, &offset2, &entrySize, &key, &duration);
            reader->GetEntry(0xFFFFFFFFu, &offset, &offset2, &entrySize, &key, &duration);
            reader->Release();
        }
    }
    if (stream != nullptr) delete stream;
    ZVCloseFile(file);
    return 0;
}
