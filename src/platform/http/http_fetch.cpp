// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// http fetch over libcurl: a random-access byte source for ZVfileStream.
//
// libcurl is not linked: the first fetchOpen loads it with dlopen
// ("libcurl.so.4", or ZV_HTTP_CURL_LIBRARY) and resolves the few functions
// used here. A host that never opens a URL never maps it, nor OpenSSL and the
// rest of its dependencies, which cost several MB of RSS and most of a short
// process's start. Without the library every fetchOpen returns null.
//
// Reads are served from a few cached blocks fetched with Range requests, so
// the index readers' small back-and-forth reads cost one request per block.
// A block that continues (or lands just past) a cached one is twice as long,
// up to kMaxBlock, so sequential reading needs few requests. One easy handle
// per fetched resource keeps one connection alive across requests.
//
// Settings, read from the environment at fetchOpen (milliseconds, decimal;
// anything else keeps the default; README has the details):
//   ZV_HTTP_CONNECT_TIMEOUT_MS  connecting, per request                 (10000)
//   ZV_HTTP_STALL_TIMEOUT_MS    slower than 1 byte/s for this long       (15000)
//   ZV_HTTP_REQUEST_TIMEOUT_MS  one whole request, redirects in; 0 none (120000)
#include <curl/curl.h>
#include <dlfcn.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "zvplatform.h"

namespace {

// The library's own SONAME on Debian and most distributions.
const char* const kCurlLibrary = "libcurl.so.4";

// libcurl's entry points; the headers give their types and the constants.
struct CurlApi {
    decltype(&curl_global_init) globalInit;
    decltype(&curl_easy_init) easyInit;
    decltype(&curl_easy_setopt) easySetopt;
    decltype(&curl_easy_perform) easyPerform;
    decltype(&curl_easy_getinfo) easyGetinfo;
    decltype(&curl_easy_cleanup) easyCleanup;
};

CurlApi curl;  // set once libcurl is loaded, then never changed

template <typename F>
bool resolve(void* lib, const char* name, F* out) {
    void* p = dlsym(lib, name);
    *out = reinterpret_cast<F>(p);
    return p != nullptr;
}

bool loadCurl() {
    // secure_getenv: a set-user-ID host ignores the override, as the dynamic
    // loader ignores LD_LIBRARY_PATH there.
    const char* name = secure_getenv("ZV_HTTP_CURL_LIBRARY");
    if (name == nullptr || *name == '\0') name = kCurlLibrary;
    void* lib = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) return false;
    CurlApi api;
    bool ok = resolve(lib, "curl_global_init", &api.globalInit) &&
              resolve(lib, "curl_easy_init", &api.easyInit) &&
              resolve(lib, "curl_easy_setopt", &api.easySetopt) &&
              resolve(lib, "curl_easy_perform", &api.easyPerform) &&
              resolve(lib, "curl_easy_getinfo", &api.easyGetinfo) &&
              resolve(lib, "curl_easy_cleanup", &api.easyCleanup);
    if (!ok) {
        dlclose(lib);  // not libcurl: none of it ran
        return false;
    }
    // A failed global init may have left handlers behind in its
    // dependencies: the library stays mapped either way. Once it succeeds,
    // libcurl stays loaded and initialised for the life of the process, as
    // a linked one would; its global state is reachable, not leaked.
    if (api.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) return false;
    curl = api;
    return true;
}

// The first call decides, success or failure, for the whole process: a
// function-local static is initialised once, thread-safely, however often
// and from wherever this is called.
bool curlReady() {
    static const bool ready = loadCurl();
    return ready;
}

// Typed setters: curl_easy_setopt takes its value through "...", where an
// int in place of a long would go unnoticed.
CURLcode setLong(CURL* e, CURLoption option, long value) { return curl.easySetopt(e, option, value); }
CURLcode setText(CURL* e, CURLoption option, const char* value) {
    return curl.easySetopt(e, option, value);
}
CURLcode setData(CURL* e, CURLoption option, void* value) { return curl.easySetopt(e, option, value); }
CURLcode setCallback(CURL* e, CURLoption option, curl_write_callback value) {
    return curl.easySetopt(e, option, value);
}

const uint32_t kMinBlock = 64 * 1024;
const uint32_t kMaxBlock = 1024 * 1024;
const int kSlots = 4;
const long kMaxRedirects = 5;
// An error body is read to keep the connection only up to this much.
const uint32_t kMaxDiscard = 64 * 1024;
const uint32_t kMaxSettingMs = 3600 * 1000;

struct Block {
    uint8_t* data;
    uint64_t start;
    uint32_t length;    // valid bytes; 0 = empty slot
    uint32_t capacity;
    uint64_t lastUse;
};

// What one response told us, gathered by the header and write callbacks.
struct Response {
    bool rangeSeen;         // a Content-Range header of the final response
    uint64_t rangeStart;    // its first byte ("bytes */T" leaves rangeSeen false)
    bool totalSeen;
    uint64_t total;         // the size after the "/"
    long code;              // 0 until the first body byte or the end
    bool bodyStartKnown;
    uint64_t bodyPos;       // resource offset of the next body byte
    uint32_t discarded;     // bytes of an error body read so far
    bool stopped;           // the write callback ended the transfer on purpose
    bool failed;            // ... because the response cannot be used
};

struct Transfer {
    Response r;
    uint8_t* dst;
    uint64_t wantStart;     // resource offset of dst[0]
    uint32_t want;
    uint32_t filled;
};

struct HttpHandle {
    CURL* easy;
    char* url;
    bool sizeKnown;
    uint64_t size;
    bool rangeIgnored;  // the server answered a Range request with 200
    uint64_t useClock;
    Block blocks[kSlots];
    Transfer* current;
};

// zeroMeansNone: 0 turns the limit off; elsewhere 0 keeps the default.
uint32_t settingMs(const char* name, uint32_t fallback, bool zeroMeansNone) {
    const char* v = getenv(name);
    if (v == nullptr || *v == '\0') return fallback;
    uint32_t n = 0;
    for (const char* p = v; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return fallback;
        n = n * 10 + static_cast<uint32_t>(*p - '0');
        if (n > kMaxSettingMs) return fallback;
    }
    return n == 0 && !zeroMeansNone ? fallback : n;
}

// Decimal digits at *p into *out; false when there are none or they overflow.
bool parseU64(const char** p, uint64_t* out) {
    const char* s = *p;
    uint64_t v = 0;
    if (*s < '0' || *s > '9') return false;
    while (*s >= '0' && *s <= '9') {
        uint64_t d = static_cast<uint64_t>(*s - '0');
        if (v > (UINT64_MAX - d) / 10) return false;
        v = v * 10 + d;
        ++s;
    }
    *p = s;
    *out = v;
    return true;
}

bool startsWithNoCase(const char* s, size_t n, const char* prefix) {
    size_t k = strlen(prefix);
    return n >= k && ZVNCompareAsciiCaseInsensitively(s, prefix, k) != 0;
}

// "Content-Range: bytes S-E/T", "bytes S-E/*" or "bytes */T".
void parseContentRange(const char* line, size_t n, Response* r) {
    char value[128];
    const size_t nameLen = strlen("Content-Range:");
    size_t len = n - nameLen;
    if (len >= sizeof(value)) return;
    memcpy(value, line + nameLen, len);
    value[len] = '\0';
    const char* p = value;
    while (*p == ' ' || *p == '\t') ++p;
    if (!startsWithNoCase(p, strlen(p), "bytes")) return;
    p += 5;
    while (*p == ' ' || *p == '=') ++p;
    uint64_t start = 0, end = 0, total = 0;
    bool haveRange = false;
    if (*p == '*') {
        ++p;
    } else {
        if (!parseU64(&p, &start) || *p != '-') return;
        ++p;
        if (!parseU64(&p, &end) || end < start) return;
        haveRange = true;
    }
    if (*p != '/') return;
    ++p;
    bool haveTotal = false;
    if (*p != '*') {
        if (!parseU64(&p, &total)) return;
        haveTotal = true;
    }
    r->rangeSeen = haveRange;
    r->rangeStart = start;
    r->totalSeen = haveTotal;
    r->total = total;
}

size_t onHeader(char* line, size_t size, size_t count, void* user) {
    size_t n = size * count;
    Response* r = &static_cast<HttpHandle*>(user)->current->r;
    // Each response (redirects too) starts with its status line: what an
    // earlier one said does not count.
    if (startsWithNoCase(line, n, "HTTP/")) {
        r->rangeSeen = false;
        r->totalSeen = false;
        r->code = 0;
        r->discarded = 0;
        r->bodyStartKnown = false;
    } else if (startsWithNoCase(line, n, "Content-Range:")) {
        parseContentRange(line, n, r);
    }
    return n;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    size_t n = size * count;
    HttpHandle* h = static_cast<HttpHandle*>(user);
    Transfer* t = h->current;
    Response* r = &t->r;
    if (r->code == 0) curl.easyGetinfo(h->easy, CURLINFO_RESPONSE_CODE, &r->code);
    if (r->code != 200 && r->code != 206) {
        // Read a short error body so the connection can be kept.
        if (n > kMaxDiscard - r->discarded) {
            r->stopped = true;
            return 0;
        }
        r->discarded += static_cast<uint32_t>(n);
        return n;
    }
    if (!r->bodyStartKnown) {
        if (r->code == 206) {
            if (!r->rangeSeen) {
                r->failed = r->stopped = true;
                return 0;
            }
            r->bodyPos = r->rangeStart;
        } else {
            r->bodyPos = 0;  // a 200 body is the whole resource
        }
        r->bodyStartKnown = true;
        // A range that begins past what we need leaves a hole.
        if (r->bodyPos > t->wantStart + t->filled) {
            r->failed = r->stopped = true;
            return 0;
        }
    }
    size_t used = 0;
    uint64_t need = t->wantStart + t->filled;
    if (r->bodyPos < need) {
        uint64_t skip = need - r->bodyPos;
        if (skip >= n) {
            r->bodyPos += n;
            return n;
        }
        used = static_cast<size_t>(skip);
        r->bodyPos += skip;
    }
    uint32_t room = t->want - t->filled;
    size_t take = n - used;
    if (take > room) take = room;
    memcpy(t->dst + t->filled, data + used, take);
    t->filled += static_cast<uint32_t>(take);
    r->bodyPos += take;
    used += take;
    if (used < n) {
        // More than the block: a server ignoring Range. Stop here; this
        // closes the connection, the next request opens another.
        r->stopped = true;
        return 0;
    }
    return n;
}

bool droppedMidBody(CURLcode rc) {
    return rc == CURLE_PARTIAL_FILE || rc == CURLE_RECV_ERROR || rc == CURLE_SEND_ERROR ||
           rc == CURLE_GOT_NOTHING;
}

void learnSize(HttpHandle* h, const Transfer& t, CURLcode rc) {
    if (h->sizeKnown) return;
    if (t.r.totalSeen) {
        h->size = t.r.total;
        h->sizeKnown = true;
        return;
    }
    if (t.r.code == 200) {
        curl_off_t length = -1;
        if (curl.easyGetinfo(h->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
            length >= 0) {
            h->size = static_cast<uint64_t>(length);
            h->sizeKnown = true;
        } else if (rc == CURLE_OK) {
            // A body without a length that ended by itself: the whole resource.
            h->size = t.r.bodyPos;
            h->sizeKnown = true;
        }
    }
}

// One request for the bytes [start + t->filled, start + t->want).
// STATUS_OK: the transfer ended cleanly (t->filled may stay short at the end
// of the resource); STATUS_END: nothing there; else a failure, with
// *retryable set when the connection dropped mid-body.
ZVStatus requestOnce(HttpHandle* h, Transfer* t, bool* retryable) {
    *retryable = false;
    ZVMemset(&t->r, 0, sizeof(t->r));
    char range[48];
    uint64_t first = t->wantStart + t->filled;
    uint64_t last = t->wantStart + t->want - 1;
    // Decimal by hand: the platform has no formatted output.
    char a[24], b[24];
    int na = 0, nb = 0;
    do { a[na++] = static_cast<char>('0' + first % 10); first /= 10; } while (first != 0);
    do { b[nb++] = static_cast<char>('0' + last % 10); last /= 10; } while (last != 0);
    int k = 0;
    while (na > 0) range[k++] = a[--na];
    range[k++] = '-';
    while (nb > 0) range[k++] = b[--nb];
    range[k] = '\0';

    setText(h->easy, CURLOPT_RANGE, range);
    h->current = t;
    CURLcode rc = curl.easyPerform(h->easy);
    h->current = nullptr;
    long code = t->r.code;
    if (code == 0) curl.easyGetinfo(h->easy, CURLINFO_RESPONSE_CODE, &code);
    t->r.code = code;

    if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && t->r.stopped && !t->r.failed)) {
        if (code == 206 || code == 200) {
            if (code == 200) h->rangeIgnored = true;
            learnSize(h, *t, rc);
            return t->filled == 0 ? STATUS_END : STATUS_OK;
        }
        if (code == 416) {
            learnSize(h, *t, rc);
            return STATUS_END;
        }
        return STATUS_ERROR;
    }
    if ((code == 200 || code == 206) && droppedMidBody(rc)) *retryable = true;
    return STATUS_ERROR;
}

// Fetches [start, start + want) into dst; *got is what arrived.
ZVStatus fetchRange(HttpHandle* h, uint8_t* dst, uint64_t start, uint32_t want, uint32_t* got) {
    Transfer t;
    ZVMemset(&t, 0, sizeof(t));
    t.dst = dst;
    t.wantStart = start;
    t.want = want;
    bool retryable = false;
    ZVStatus st = requestOnce(h, &t, &retryable);
    if (st != STATUS_OK && st != STATUS_END && retryable) {
        // Once more from where the dropped body stopped.
        st = requestOnce(h, &t, &retryable);
        if (st == STATUS_END && t.filled != 0) st = STATUS_OK;
    }
    *got = t.filled;
    return st;
}

Block* findBlock(HttpHandle* h, uint64_t pos) {
    for (Block& b : h->blocks) {
        if (b.length != 0 && pos >= b.start && pos - b.start < b.length) return &b;
    }
    return nullptr;
}

// Where and how long the block holding pos should be.
void planBlock(const HttpHandle* h, uint64_t pos, uint64_t* start, uint32_t* length) {
    if (h->rangeIgnored) {
        // Every request streams from the start: few, large blocks.
        *start = pos - pos % kMaxBlock;
        *length = kMaxBlock;
    } else {
        *start = pos - pos % kMinBlock;
        *length = kMinBlock;
        for (const Block& b : h->blocks) {
            if (b.length == 0) continue;
            uint64_t end = b.start + b.length;
            // Reading on past a block: continue it, longer.
            if (pos >= end && pos - end < b.length) {
                uint32_t grown = b.length >= kMaxBlock / 2 ? kMaxBlock : b.length * 2;
                if (grown < kMinBlock) grown = kMinBlock;
                *start = end;
                *length = grown;
                if (pos - end >= grown) {
                    *start = pos - pos % kMinBlock;
                    *length = kMinBlock;
                }
                break;
            }
        }
    }
    if (h->sizeKnown && h->size - *start < *length) {
        *length = static_cast<uint32_t>(h->size - *start);
    }
}

Block* takeSlot(HttpHandle* h, uint32_t capacity) {
    Block* victim = &h->blocks[0];
    for (Block& b : h->blocks) {
        if (b.length == 0) {
            victim = &b;
            break;
        }
        if (b.lastUse < victim->lastUse) victim = &b;
    }
    victim->length = 0;
    if (victim->capacity < capacity) {
        ZVFree(victim->data);
        victim->capacity = 0;
        victim->data = static_cast<uint8_t*>(ZVMalloc(capacity));
        if (victim->data == nullptr) return nullptr;
        victim->capacity = capacity;
    }
    return victim;
}

ZVStatus loadBlock(HttpHandle* h, uint64_t pos, Block** out) {
    uint64_t start = 0;
    uint32_t length = 0;
    planBlock(h, pos, &start, &length);
    if (length == 0) return STATUS_END;
    Block* b = takeSlot(h, length);
    if (b == nullptr) return STATUS_ERROR;
    uint32_t got = 0;
    ZVStatus st = fetchRange(h, b->data, start, length, &got);
    if (st != STATUS_OK) return st;
    b->start = start;
    b->length = got;
    b->lastUse = ++h->useClock;
    if (pos - start >= got) return STATUS_END;  // the resource ended before pos
    *out = b;
    return STATUS_OK;
}

void closeHandle(HttpHandle* h) {
    if (h == nullptr) return;
    if (h->easy != nullptr) curl.easyCleanup(h->easy);
    for (Block& b : h->blocks) ZVFree(b.data);
    ZVFree(h->url);
    ZVFree(h);
}

bool setUp(HttpHandle* h) {
    CURL* e = h->easy;
    uint32_t connectMs = settingMs("ZV_HTTP_CONNECT_TIMEOUT_MS", 10000, false);
    uint32_t stallMs = settingMs("ZV_HTTP_STALL_TIMEOUT_MS", 15000, false);
    uint32_t requestMs = settingMs("ZV_HTTP_REQUEST_TIMEOUT_MS", 120000, true);
    // The stall check counts whole seconds.
    long stallSeconds = static_cast<long>((stallMs + 999) / 1000);
    if (stallSeconds < 1) stallSeconds = 1;
    bool ok = true;
    ok = ok && setText(e, CURLOPT_URL, h->url) == CURLE_OK;
    // http only, redirects included: a Location cannot reach file:// or others.
    ok = ok && setText(e, CURLOPT_PROTOCOLS_STR, "http") == CURLE_OK;
    ok = ok && setText(e, CURLOPT_REDIR_PROTOCOLS_STR, "http") == CURLE_OK;
    ok = ok && setLong(e, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
    ok = ok && setLong(e, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK;
    ok = ok && setLong(e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    ok = ok && setLong(e, CURLOPT_NOPROGRESS, 1L) == CURLE_OK;
    ok = ok && setLong(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectMs)) == CURLE_OK;
    ok = ok && setLong(e, CURLOPT_TIMEOUT_MS, static_cast<long>(requestMs)) == CURLE_OK;
    ok = ok && setLong(e, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK;
    ok = ok && setLong(e, CURLOPT_LOW_SPEED_TIME, stallSeconds) == CURLE_OK;
    ok = ok && setCallback(e, CURLOPT_HEADERFUNCTION, onHeader) == CURLE_OK;
    ok = ok && setData(e, CURLOPT_HEADERDATA, h) == CURLE_OK;
    ok = ok && setCallback(e, CURLOPT_WRITEFUNCTION, onBody) == CURLE_OK;
    ok = ok && setData(e, CURLOPT_WRITEDATA, h) == CURLE_OK;
    ok = ok && setText(e, CURLOPT_USERAGENT, "libzvavi") == CURLE_OK;
    return ok;
}

// After redirects, later requests go straight to where they led.
void keepEffectiveUrl(HttpHandle* h) {
    char* effective = nullptr;
    if (curl.easyGetinfo(h->easy, CURLINFO_EFFECTIVE_URL, &effective) != CURLE_OK ||
        effective == nullptr || strcmp(effective, h->url) == 0) {
        return;
    }
    size_t n = strlen(effective);
    char* copy = static_cast<char*>(ZVMalloc(n + 1));
    if (copy == nullptr) return;  // keep asking through the redirects
    memcpy(copy, effective, n + 1);
    if (setText(h->easy, CURLOPT_URL, copy) != CURLE_OK) {
        ZVFree(copy);
        return;
    }
    ZVFree(h->url);
    h->url = copy;
}

ZVStatus httpRead(void* handle, uint64_t pos, void* buffer, uint32_t size, uint32_t* got) {
    HttpHandle* h = static_cast<HttpHandle*>(handle);
    *got = 0;
    if (h == nullptr || (buffer == nullptr && size != 0)) return STATUS_ERROR;
    if (size == 0) return STATUS_OK;
    if (h->sizeKnown && pos >= h->size) return STATUS_END;
    uint8_t* dst = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < size) {
        uint64_t p = pos + done;
        if (h->sizeKnown && p >= h->size) break;
        Block* b = findBlock(h, p);
        if (b == nullptr) {
            ZVStatus st = loadBlock(h, p, &b);
            // At the end, hand over what was read; a failure fails the call,
            // so the next one does not ask the server again at once.
            if (st == STATUS_END && done != 0) break;
            if (st != STATUS_OK) return st;
        }
        b->lastUse = ++h->useClock;
        uint32_t offset = static_cast<uint32_t>(p - b->start);
        uint32_t n = b->length - offset;
        if (n > size - done) n = size - done;
        ZVMemcpy(dst + done, b->data + offset, n);
        done += n;
    }
    *got = done;
    return STATUS_OK;
}

ZVStatus httpSize(void* handle, uint64_t* size) {
    HttpHandle* h = static_cast<HttpHandle*>(handle);
    if (h == nullptr || size == nullptr || !h->sizeKnown) return STATUS_ERROR;
    *size = h->size;
    return STATUS_OK;
}

void httpClose(void* handle) { closeHandle(static_cast<HttpHandle*>(handle)); }

}  // namespace

extern "C" {

ZVFileOps httpFileOps = {httpRead, httpSize, httpClose};

void* fetchOpen(const char* url, uint32_t flags) {
    (void)flags;
    if (url == nullptr || ZVNCompareAsciiCaseInsensitively(url, "http://", 7) == 0) return nullptr;
    // Spaces and control bytes have no place in a URL; refusing them keeps
    // a CR LF from ever reaching a request line.
    for (const char* p = url; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c <= 0x20 || c == 0x7F) return nullptr;
    }
    if (!curlReady()) return nullptr;
    HttpHandle* h = static_cast<HttpHandle*>(ZVCalloc(1, sizeof(HttpHandle)));
    if (h == nullptr) return nullptr;
    size_t n = strlen(url);
    h->url = static_cast<char*>(ZVMalloc(n + 1));
    if (h->url == nullptr) {
        closeHandle(h);
        return nullptr;
    }
    memcpy(h->url, url, n + 1);
    h->easy = curl.easyInit();
    if (h->easy == nullptr || !setUp(h)) {
        closeHandle(h);
        return nullptr;
    }
    // The first block: proves the resource is there, gives its size and
    // serves the walk's first reads.
    Block* first = nullptr;
    ZVStatus st = loadBlock(h, 0, &first);
    if (st != STATUS_OK && !(st == STATUS_END && h->sizeKnown)) {
        closeHandle(h);
        return nullptr;
    }
    keepEffectiveUrl(h);
    return h;
}

}  // extern "C"
