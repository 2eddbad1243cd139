// Temporary: the walk's "indx" hand-over until the OpenDML reader lands.
// Weak, so the reader's definition replaces it.
#include "ZVaviCore.h"

__attribute__((weak)) ZVStatus ZVaviCore::parseINDX(ZVfileStream* stream, uint32_t chunkSize) {
    (void)stream;
    (void)chunkSize;
    return STATUS_ERROR;
}
