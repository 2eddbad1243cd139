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
// Reads are served from a few cached blocks (windows) fetched with Range
// requests, so the index readers' small back-and-forth reads cost one
// request per block. A block that continues a cached one (or lands less
// than twice its length past it) is four times as long, up to the settings' request bound (8 MiB by
// default), so a sequential run needs few requests; runs far apart (a
// badly interleaved file's streams, an index and the data) each grow a
// window of their own. The windows together hold at most twice the bound
// and 256 KiB. A run continued at the bound is streamed: one request to the
// end, written into its window and paused while the reader has not made
// room, so a long sequential read costs a few requests, not one per bound.
// A block never asks again for bytes a window holds. One easy handle per
// fetched resource, run by a multi handle of its own, keeps one connection
// alive across requests.
//
// Defaults, read from the environment at fetchOpen (milliseconds, decimal;
// anything else keeps the built-in value; README has the details), which a
// caller's ZVFetchSettings override field by field:
//   ZV_HTTP_CONNECT_TIMEOUT_MS  connecting, per request                 (10000)
//   ZV_HTTP_STALL_TIMEOUT_MS    slower than 1 byte/s for this long       (15000)
//   ZV_HTTP_REQUEST_TIMEOUT_MS  one whole request, redirects in; 0 none (120000)
//                               (a stream: each call's wait on it)
//
// Handles opened with one settings record on one URL share a Resource: its
// blocks, its size, its validator and its easy handle (so one connection).
// The demuxer's two fetches of a URL then cost one set of requests.
#include <curl/curl.h>
#include <dlfcn.h>
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "../stream_source.h"
#include "../testhooks.h"
#include "zvavi_open.h"
#include "zvplatform.h"

namespace {

// The library's own SONAME on Debian and most distributions.
const char* const kCurlLibrary = "libcurl.so.4";

// libcurl's entry points; the headers give their types and the constants.
struct CurlApi {
    decltype(&curl_global_init) globalInit;
    decltype(&curl_easy_init) easyInit;
    decltype(&curl_easy_setopt) easySetopt;
    decltype(&curl_multi_init) multiInit;
    decltype(&curl_multi_add_handle) multiAdd;
    decltype(&curl_multi_remove_handle) multiRemove;
    decltype(&curl_multi_perform) multiPerform;
    decltype(&curl_multi_wait) multiWait;
    decltype(&curl_multi_poll) multiPoll;  // from 7.66; may be null
    decltype(&curl_multi_info_read) multiInfoRead;
    decltype(&curl_multi_cleanup) multiCleanup;
    decltype(&curl_easy_getinfo) easyGetinfo;
    decltype(&curl_easy_cleanup) easyCleanup;
    decltype(&curl_easy_pause) easyPause;
    decltype(&curl_slist_append) slistAppend;
    decltype(&curl_slist_free_all) slistFreeAll;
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
              resolve(lib, "curl_multi_init", &api.multiInit) &&
              resolve(lib, "curl_multi_add_handle", &api.multiAdd) &&
              resolve(lib, "curl_multi_remove_handle", &api.multiRemove) &&
              resolve(lib, "curl_multi_perform", &api.multiPerform) &&
              resolve(lib, "curl_multi_wait", &api.multiWait) &&
              resolve(lib, "curl_multi_info_read", &api.multiInfoRead) &&
              resolve(lib, "curl_multi_cleanup", &api.multiCleanup) &&
              resolve(lib, "curl_easy_getinfo", &api.easyGetinfo) &&
              resolve(lib, "curl_easy_cleanup", &api.easyCleanup) &&
              resolve(lib, "curl_easy_pause", &api.easyPause) &&
              resolve(lib, "curl_slist_append", &api.slistAppend) &&
              resolve(lib, "curl_slist_free_all", &api.slistFreeAll);
    // Waits even when libcurl has no socket to offer (a name being
    // resolved); without it the wait may return at once then.
    resolve(lib, "curl_multi_poll", &api.multiPoll);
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
// and from wherever this is called. It is the once-guard that puts
// curl_global_init, which is not thread-safe, before every easy handle:
// several threads making their first URL open at once wait here.
bool curlReady() {
    static const bool ready = loadCurl();
    return ready;
}

#if defined(ZV_TEST_HOOKS)
uint32_t gFetchesWithoutDeadline = 0;
#endif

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
CURLcode setProgress(CURL* e, curl_xferinfo_callback value) {
    return curl.easySetopt(e, CURLOPT_XFERINFOFUNCTION, value);
}
CURLcode setList(CURL* e, CURLoption option, curl_slist* value) {
    return curl.easySetopt(e, option, value);
}

const uint32_t kMinBlock = 64 * 1024;
const uint32_t kBlockLead = kMinBlock / 2;
// The request bound without a setting, and the largest a setting may give.
const uint32_t kDefaultMaxBlock = 8 * 1024 * 1024;
const uint32_t kLargestMaxBlock = 64 * 1024 * 1024;
// A server that ignores Range streams from the start at every request: its
// blocks are few and of this size.
const uint32_t kWholeBodyBlock = 1024 * 1024;
const int kSlots = 4;
const uint32_t kIndexRoom = 256 * 1024;
// The longest skip fetched outside a hinted run: further on is another
// stream's window (a badly interleaved file), not the same run.
const uint32_t kMaxBridge = 1024 * 1024;
// A block this long is a sequential run's: its continuation takes its slot.
const uint32_t kLongRun = 1024 * 1024;
const long kMaxRedirects = 5;
// An error body is read to keep the connection only up to this much.
const uint32_t kMaxDiscard = 64 * 1024;
const uint32_t kMaxSettingMs = 3600 * 1000;
// The longest wait for the network between two looks at the abort flag and
// the deadline.
const int kWaitSliceMs = 50;
const uint32_t kDefaultConnectMs = 10000;
const uint32_t kDefaultStallMs = 15000;
const uint32_t kDefaultRequestMs = 120000;
// Validators longer than this are not kept: the resource then goes unchecked.
const size_t kMaxValidator = 200;

struct Block {
    uint8_t* data;
    uint64_t start;
    uint32_t length;    // valid bytes; 0 = empty slot
    uint32_t capacity;
    uint64_t lastUse;
    uint64_t loaded;    // the use clock when it was fetched
    bool run;           // it continued another block
};

// What one response told us, gathered by the header and write callbacks.
struct Response {
    bool rangeSeen;         // a Content-Range header of the final response
    uint64_t rangeStart;    // its first byte ("bytes */T" leaves rangeSeen false)
    uint64_t rangeEnd;      // its last byte
    bool totalSeen;
    uint64_t total;         // the size after the "/"
    long code;              // 0 until the first body byte or the end
    long statusLine;        // the code of the latest status line (redirects too)
    bool headersEnded;      // ... and its headers are all in
    bool bodyStartKnown;
    uint64_t bodyPos;       // resource offset of the next body byte
    uint32_t discarded;     // bytes of an error body read so far
    bool stopped;           // the write callback ended the transfer on purpose
    bool failed;            // ... because the response cannot be used
    int32_t failReason;     // ... and why (a ZVAVI_REASON_*)
    int32_t abortReason;    // the progress callback ended it: ABORTED or TIMED_OUT
    char etag[kMaxValidator + 1];
    char lastModified[kMaxValidator + 1];
};

struct Transfer {
    Response r;
    uint8_t* dst;
    uint64_t wantStart;     // resource offset of dst[0]
    uint32_t want;
    uint32_t filled;
    bool stream;            // an open-ended run: a full buffer pauses it
    bool paused;
};

struct Resource {
    int refs;
    CURL* easy;
    CURLM* multi;           // runs the easy handle's requests; holds its connection
    char* openedUrl;        // as given, to match a second open
    char* url;              // where requests go (after redirects)
    ZVFetchSettings own;    // the settings of a handle opened without any
    ZVFetchSettings* settings;
    bool shared;            // settings->shared points here
    uint32_t envConnectMs, envStallMs, envRequestMs;
    bool sizeKnown;
    uint64_t size;
    uint64_t endBound;      // nothing at or past this (416, a short range); UINT64_MAX unknown
    bool rangeIgnored;      // the server answered a Range request with 200
    bool validated;         // the first usable response was seen
    char etag[kMaxValidator + 1];  // its ETag, weak or strong, or ""
    curl_slist* ifRange;    // the If-Range header sent with every later request
    bool changed;           // the resource changed: every later read fails
    uint64_t runFrom, runTo;  // a hinted forward run (httpPlanRun); empty when equal
    uint64_t useClock;
    Block blocks[kSlots];
    Transfer* current;
    // A long run streamed into one window: its request stays open across
    // calls, paused while the window is full, on a handle and connection of
    // its own, so the reads elsewhere meanwhile (index chunks) leave it be.
    CURL* streamEasy;
    CURLM* streamMulti;
    bool streaming;
    Block* streamBlock;
    Transfer stream;
    uint32_t streamFailures;  // past kMaxStreamFailures, runs use bounded requests
    ZVFetchFailure failure; // of the last failed request
};

struct HttpHandle {
    Resource* res;
    ZVFetchFailure lastFailure;
};

bool abortRaised(const ZVFetchSettings* s) {
    return s->abortFlag != nullptr && __atomic_load_n(s->abortFlag, __ATOMIC_ACQUIRE) != 0;
}

bool deadlinePassed(const ZVFetchSettings* s, uint64_t now) {
    return s->deadlineMs != 0 && now >= s->deadlineMs;
}

void fail(Resource* res, int32_t reason, int32_t detail) {
    res->failure.reason = reason;
    res->failure.detail = detail;
    res->settings->failure = res->failure;
}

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

// A header's value without the name, the blanks around it and the CR LF;
// empty when it does not fit.
void headerValue(const char* line, size_t n, size_t nameLen, char* out, size_t room) {
    const char* v = line + nameLen;
    const char* end = line + n;
    while (v < end && (*v == ' ' || *v == '\t')) ++v;
    while (end > v && (end[-1] == '\r' || end[-1] == '\n' || end[-1] == ' ' || end[-1] == '\t')) --end;
    size_t len = static_cast<size_t>(end - v);
    if (len >= room) len = 0;
    memcpy(out, v, len);
    out[len] = '\0';
}

// "Content-Range: bytes S-E/T", "bytes S-E/*" or "bytes */T".
void parseContentRange(const char* line, size_t n, Response* r) {
    char value[128];
    headerValue(line, n, strlen("Content-Range:"), value, sizeof(value));
    const char* p = value;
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
    r->rangeEnd = end;
    r->totalSeen = haveTotal;
    r->total = total;
}

// An ETag without its weakness mark "W/".
const char* opaqueTag(const char* etag) { return strncmp(etag, "W/", 2) == 0 ? etag + 2 : etag; }

// A response that says the resource is not the one first fetched: another
// ETag, another size, or a whole body where If-Range asked for a part. A
// weak ETag is never sent as If-Range, so the server cannot tell: it is
// compared here, weakly (the tags without "W/"), as a strong one is.
bool responseShowsChange(const Resource* res, const Response* r) {
    if (!res->validated) return false;
    if (res->etag[0] != '\0' && r->etag[0] != '\0' && strcmp(opaqueTag(res->etag), opaqueTag(r->etag)) != 0)
        return true;
    if (res->sizeKnown && r->totalSeen && r->total != res->size) return true;
    return r->code == 200 && res->ifRange != nullptr && !res->rangeIgnored;
}

// A Location that names user information ("http://u:p@host/" or
// "//u:p@host/"): followed, libcurl would send it as Basic authentication,
// in clear text, to wherever the server pointed.
bool locationHasUserInfo(const char* line, size_t n) {
    const char* p = line + strlen("Location:");
    const char* end = line + n;
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    size_t len = static_cast<size_t>(end - p);
    if (startsWithNoCase(p, len, "http://")) {
        p += 7;
    } else if (len >= 2 && p[0] == '/' && p[1] == '/') {
        p += 2;
    } else {
        return false;  // a path on the same host, or a scheme libcurl refuses
    }
    for (; p < end && *p != '/' && *p != '?' && *p != '#' && *p != '\r' && *p != '\n'; ++p) {
        if (*p == '@') return true;
    }
    return false;
}

// The status code of "HTTP/x[.y] NNN ...", 0 when there is none.
long statusOf(const char* line, size_t n) {
    size_t i = 5;
    while (i < n && line[i] != ' ') ++i;
    long code = 0;
    for (size_t k = i + 1; k < n && k < i + 4; ++k) {
        if (line[k] < '0' || line[k] > '9') return 0;
        code = code * 10 + (line[k] - '0');
    }
    return code;
}

size_t onHeader(char* line, size_t size, size_t count, void* user) {
    size_t n = size * count;
    Response* r = &static_cast<Resource*>(user)->current->r;
    // Each response (redirects too) starts with its status line: what an
    // earlier one said does not count.
    if (startsWithNoCase(line, n, "HTTP/")) {
        r->statusLine = statusOf(line, n);
        r->headersEnded = false;
        r->rangeSeen = false;
        r->totalSeen = false;
        r->code = 0;
        r->discarded = 0;
        r->bodyStartKnown = false;
        r->etag[0] = '\0';
        r->lastModified[0] = '\0';
    } else if (startsWithNoCase(line, n, "Content-Range:")) {
        parseContentRange(line, n, r);
    } else if (startsWithNoCase(line, n, "ETag:")) {
        headerValue(line, n, strlen("ETag:"), r->etag, sizeof(r->etag));
    } else if (startsWithNoCase(line, n, "Last-Modified:")) {
        headerValue(line, n, strlen("Last-Modified:"), r->lastModified, sizeof(r->lastModified));
    } else if (r->statusLine >= 300 && r->statusLine < 400 && startsWithNoCase(line, n, "Location:") &&
               locationHasUserInfo(line, n)) {
        r->failed = r->stopped = true;
        r->failReason = ZVAVI_REASON_REDIRECT_REFUSED;
        return 0;
    } else if (n <= 2 && (n == 0 || line[0] == '\r' || line[0] == '\n')) {
        r->headersEnded = true;
        // The headers tell a changed resource: a body that never comes, or
        // is cut, must not turn that into a network failure.
        if (r->statusLine == 200 || r->statusLine == 206) {
            r->code = r->statusLine;
            if (responseShowsChange(static_cast<Resource*>(user), r)) {
                r->failed = r->stopped = true;
                r->failReason = ZVAVI_REASON_RESOURCE_CHANGED;
                return 0;
            }
            r->code = 0;
        }
    }
    return n;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    size_t n = size * count;
    Resource* res = static_cast<Resource*>(user);
    Transfer* t = res->current;
    Response* r = &t->r;
    if (r->code == 0) curl.easyGetinfo(t->stream ? res->streamEasy : res->easy, CURLINFO_RESPONSE_CODE, &r->code);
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
        if (responseShowsChange(res, r)) {
            r->failed = r->stopped = true;
            r->failReason = ZVAVI_REASON_RESOURCE_CHANGED;
            return 0;
        }
        if (r->code == 206) {
            if (!r->rangeSeen) {
                r->failed = r->stopped = true;
                r->failReason = ZVAVI_REASON_NO_RANGE;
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
            r->failReason = ZVAVI_REASON_NO_RANGE;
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
    if (take > room) {
        // A stream's window is full: libcurl keeps this piece until the
        // reader has made room and resumes the transfer.
        if (t->stream && used == 0) {
            t->paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        take = room;
    }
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

// An abort or the call's deadline ends the request: called by libcurl as
// data moves, and by perform between its waits.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    Resource* res = static_cast<Resource*>(user);
    Response* r = &res->current->r;
    if (abortRaised(res->settings)) {
        r->abortReason = ZVAVI_REASON_ABORTED;
        return 1;
    }
    if (deadlinePassed(res->settings, fetchClockMs())) {
        r->abortReason = ZVAVI_REASON_TIMED_OUT;
        return 1;
    }
    return 0;
}

bool droppedMidBody(CURLcode rc) {
    return rc == CURLE_PARTIAL_FILE || rc == CURLE_RECV_ERROR || rc == CURLE_SEND_ERROR ||
           rc == CURLE_GOT_NOTHING;
}

void learnSize(Resource* res, const Transfer& t, CURLcode rc) {
    if (res->sizeKnown) return;
    if (t.r.totalSeen) {
        res->size = t.r.total;
        res->sizeKnown = true;
        return;
    }
    if (t.r.code == 200) {
        curl_off_t length = -1;
        if (curl.easyGetinfo(res->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
            length >= 0) {
            res->size = static_cast<uint64_t>(length);
            res->sizeKnown = true;
        } else if (rc == CURLE_OK) {
            // A body without a length that ended by itself: the whole resource.
            res->size = t.r.bodyPos;
            res->sizeKnown = true;
        }
    }
}

// The first usable response fixes what later ones must match: its ETag,
// weak or strong, and as If-Range its strong ETag or else its
// Last-Modified date (a weak ETag cannot be one).
void keepValidator(Resource* res, const Response& r) {
    if (res->validated) return;
    res->validated = true;
    memcpy(res->etag, r.etag, sizeof(res->etag));
    const char* v = nullptr;
    if (r.etag[0] != '\0' && strncmp(r.etag, "W/", 2) != 0) {
        v = r.etag;
    } else if (r.lastModified[0] != '\0') {
        v = r.lastModified;
    }
    if (v == nullptr || res->rangeIgnored) return;
    char line[kMaxValidator + 16];
    memcpy(line, "If-Range: ", 10);
    memcpy(line + 10, v, strlen(v) + 1);
    curl_slist* list = curl.slistAppend(nullptr, line);
    if (list == nullptr) return;  // unchecked, as without a validator
    if (setList(res->easy, CURLOPT_HTTPHEADER, list) != CURLE_OK ||
        (res->streamEasy != nullptr && setList(res->streamEasy, CURLOPT_HTTPHEADER, list) != CURLE_OK)) {
        curl.slistFreeAll(list);
        return;
    }
    res->ifRange = list;
}

uint32_t effective(uint32_t setting, uint32_t fallback) { return setting != 0 ? setting : fallback; }

// Per request: the settings may have changed since the last one (a new
// call's deadline), and the request timeout never runs past the deadline.
// A stream outlives calls and pauses: its time is bounded per call, by the
// pump (requestMs) and the deadline, never as one whole request.
bool applyTimeouts(Resource* res, uint64_t now, bool stream) {
    const ZVFetchSettings* s = res->settings;
    uint32_t connectMs = effective(s->connectTimeoutMs, res->envConnectMs);
    uint32_t stallMs = effective(s->stallTimeoutMs, res->envStallMs);
    uint64_t requestMs = stream ? 0 : effective(s->requestTimeoutMs, res->envRequestMs);
    if (s->deadlineMs != 0 && !stream) {
        uint64_t left = s->deadlineMs - now;  // > 0: checked before
        if (requestMs == 0 || left < requestMs) requestMs = left;
    }
    if (s->deadlineMs != 0) {
        uint64_t left = s->deadlineMs - now;
        if (left < connectMs) connectMs = static_cast<uint32_t>(left);
    }
    if (requestMs > kMaxSettingMs) requestMs = kMaxSettingMs;
    // The stall check counts whole seconds.
    long stallSeconds = static_cast<long>((stallMs + 999) / 1000);
    if (stallSeconds < 1) stallSeconds = 1;
    CURL* e = stream ? res->streamEasy : res->easy;
    return setLong(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectMs)) == CURLE_OK &&
           setLong(e, CURLOPT_TIMEOUT_MS, static_cast<long>(requestMs)) == CURLE_OK &&
           setLong(e, CURLOPT_LOW_SPEED_TIME, stallSeconds) == CURLE_OK;
}

// Why a request failed, from libcurl's result and what the response said.
void classify(Resource* res, const Transfer& t, CURLcode rc, long code) {
    const Response& r = t.r;
    if (r.failed) {
        fail(res, r.failReason, 0);
        return;
    }
    if (rc == CURLE_ABORTED_BY_CALLBACK && r.abortReason != 0) {
        fail(res, r.abortReason, 0);
        return;
    }
    if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && r.stopped)) {
        fail(res, ZVAVI_REASON_HTTP_STATUS, static_cast<int32_t>(code));
        return;
    }
    switch (rc) {
    case CURLE_OPERATION_TIMEDOUT:
        // Still skipping the start of a whole body to reach the block: the
        // server's refusal of ranges is what made it too slow.
        if (code == 200 && res->rangeIgnored && t.filled == 0 && r.bodyPos < t.wantStart) {
            fail(res, ZVAVI_REASON_NO_RANGE, 0);
        } else {
            fail(res, ZVAVI_REASON_TIMED_OUT, 0);
        }
        return;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        fail(res, ZVAVI_REASON_HOST_NOT_RESOLVED, 0);
        return;
    case CURLE_COULDNT_CONNECT: {
        long osErrno = 0;
        curl.easyGetinfo(t.stream ? res->streamEasy : res->easy, CURLINFO_OS_ERRNO, &osErrno);
        fail(res, ZVAVI_REASON_CONNECTION_REFUSED, static_cast<int32_t>(osErrno));
        return;
    }
    case CURLE_TOO_MANY_REDIRECTS:
        fail(res, ZVAVI_REASON_REDIRECT_REFUSED, static_cast<int32_t>(rc));
        return;
    case CURLE_UNSUPPORTED_PROTOCOL:
        // The URL itself was checked: after a redirect's headers a Location
        // led off http; else the reply had no status line (libcurl takes it
        // for HTTP/0.9, which it refuses).
        if (r.statusLine >= 300 && r.statusLine < 400 && r.headersEnded) {
            fail(res, ZVAVI_REASON_REDIRECT_REFUSED, static_cast<int32_t>(rc));
        } else {
            fail(res, ZVAVI_REASON_BAD_REPLY, static_cast<int32_t>(rc));
        }
        return;
    case CURLE_WEIRD_SERVER_REPLY:
        fail(res, ZVAVI_REASON_BAD_REPLY, static_cast<int32_t>(rc));
        return;
    case CURLE_OUT_OF_MEMORY:
        // While a reply's headers come in, this is libcurl refusing a header
        // line past its limit (100 KiB), not memory running out here.
        if (r.statusLine != 0 && !r.headersEnded) {
            fail(res, ZVAVI_REASON_BAD_REPLY, static_cast<int32_t>(rc));
        } else {
            fail(res, ZVAVI_REASON_NO_MEMORY, 0);
        }
        return;
    default:
        fail(res, ZVAVI_REASON_NETWORK, static_cast<int32_t>(rc));
        return;
    }
}

// Runs the request prepared on the easy handle to its end, looking at the
// abort flag and the deadline at least every kWaitSliceMs, also while the
// server is silent (libcurl's progress callback comes only once a second
// then).
CURLcode perform(Resource* res) {
    if (curl.multiAdd(res->multi, res->easy) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
    CURLcode rc = CURLE_OK;
    for (;;) {
        int running = 0;
        CURLMcode mc = curl.multiPerform(res->multi, &running);
        if (mc != CURLM_OK) {
            rc = mc == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
            break;
        }
        if (running == 0) {
            int left = 0;
            while (CURLMsg* msg = curl.multiInfoRead(res->multi, &left)) {
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == res->easy) rc = msg->data.result;
            }
            break;
        }
        if (onProgress(res, 0, 0, 0, 0) != 0) {
            rc = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        mc = curl.multiPoll != nullptr ? curl.multiPoll(res->multi, nullptr, 0, kWaitSliceMs, nullptr)
                                       : curl.multiWait(res->multi, nullptr, 0, kWaitSliceMs, nullptr);
        if (mc != CURLM_OK) {
            rc = CURLE_RECV_ERROR;
            break;
        }
    }
    curl.multiRemove(res->multi, res->easy);
    return rc;
}

// One request for the bytes [start + t->filled, start + t->want).
// STATUS_OK: the transfer ended cleanly (t->filled may stay short at the end
// of the resource); STATUS_END: nothing there; else a failure, with
// *retryable set when the connection dropped mid-body.
// The checks and settings before a request for [first, last]: the abort
// flag, the deadline and the timeouts.
bool prepareRequest(Resource* res, uint64_t first, uint64_t last, bool stream) {
    uint64_t now = fetchClockMs();
    if (abortRaised(res->settings)) {
        fail(res, ZVAVI_REASON_ABORTED, 0);
        return false;
    }
    if (deadlinePassed(res->settings, now)) {
        fail(res, ZVAVI_REASON_TIMED_OUT, 0);
        return false;
    }
#if defined(ZV_TEST_HOOKS)
    if (res->settings != &res->own && res->settings->deadlineMs == 0)
        __atomic_add_fetch(&gFetchesWithoutDeadline, 1, __ATOMIC_RELAXED);
#endif
    if (!applyTimeouts(res, now, stream)) {
        fail(res, ZVAVI_REASON_NETWORK, 0);
        return false;
    }
    char range[48];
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
    setText(stream ? res->streamEasy : res->easy, CURLOPT_RANGE, range);
    return true;
}

ZVStatus requestOnce(Resource* res, Transfer* t, bool* retryable) {
    *retryable = false;
    ZVMemset(&t->r, 0, sizeof(t->r));
    const uint64_t firstAsked = t->wantStart + t->filled;
    if (!prepareRequest(res, firstAsked, t->wantStart + t->want - 1, false)) return STATUS_ERROR;
    res->current = t;
    CURLcode rc = perform(res);
    res->current = nullptr;
    long code = t->r.code;
    if (code == 0) curl.easyGetinfo(res->easy, CURLINFO_RESPONSE_CODE, &code);
    t->r.code = code;

    if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && t->r.stopped && !t->r.failed)) {
        if (code == 206 || code == 200) {
            // A body too short to reach onBody is checked here.
            if (responseShowsChange(res, &t->r)) {
                t->r.failed = true;
                t->r.failReason = ZVAVI_REASON_RESOURCE_CHANGED;
                res->changed = true;
                classify(res, *t, rc, code);
                return STATUS_ERROR;
            }
            if (code == 200) res->rangeIgnored = true;
            learnSize(res, *t, rc);
            keepValidator(res, t->r);
            // Without a size, a range cut short by the server ends where the
            // resource does; inside a known size it is only a short answer.
            if (code == 206 && !res->sizeKnown && t->r.rangeSeen &&
                t->r.rangeEnd < t->wantStart + t->want - 1 && t->r.rangeEnd + 1 < res->endBound) {
                res->endBound = t->r.rangeEnd + 1;
            }
            return t->filled == 0 ? STATUS_END : STATUS_OK;
        }
        if (code == 416) {
            if (res->validated && res->sizeKnown && t->r.totalSeen && t->r.total != res->size) {
                t->r.failed = true;
                t->r.failReason = ZVAVI_REASON_RESOURCE_CHANGED;
                res->changed = true;
                classify(res, *t, rc, code);
                return STATUS_ERROR;
            }
            learnSize(res, *t, rc);
            // A range refused inside the size the server told is a failed
            // read, worth asking again; remembering it as the end would
            // cut every later read short for good.
            if (!res->sizeKnown || firstAsked >= res->size) {
                if (firstAsked < res->endBound) res->endBound = firstAsked;
                return STATUS_END;
            }
        }
    }
    if (t->r.failed && t->r.failReason == ZVAVI_REASON_RESOURCE_CHANGED) res->changed = true;
    classify(res, *t, rc, code);
    if ((code == 200 || code == 206) && droppedMidBody(rc)) *retryable = true;
    return STATUS_ERROR;
}

// Fetches [start, start + want) into dst; *got is what arrived.
ZVStatus fetchRange(Resource* res, uint8_t* dst, uint64_t start, uint32_t want, uint32_t* got) {
    Transfer t;
    ZVMemset(&t, 0, sizeof(t));
    t.dst = dst;
    t.wantStart = start;
    t.want = want;
    bool retryable = false;
    ZVStatus st = requestOnce(res, &t, &retryable);
    if (st != STATUS_OK && st != STATUS_END && retryable) {
        // Once more from where the dropped body stopped.
        st = requestOnce(res, &t, &retryable);
        if (st == STATUS_END && t.filled != 0) st = STATUS_OK;
    }
    *got = t.filled;
    return st;
}

// Leaves the stream: its window keeps what arrived, as any block. A
// transfer left mid-body closes its connection; a finished one keeps it.
void endStream(Resource* res) {
    if (!res->streaming) return;
    res->current = &res->stream;
    curl.multiRemove(res->streamMulti, res->streamEasy);
    res->current = nullptr;
    res->streaming = false;
}

// Runs the stream until its window holds the bytes before `until`, or it
// pauses (the window full), ends or fails, looking at the abort flag and the
// deadline as perform does. STATUS_OK also when the stream ended early on a
// fault worth one more ordinary request (a dropped connection, one idle for
// long while paused); STATUS_ERROR for the faults that fail the call.
ZVStatus pumpStream(Resource* res, uint64_t until) {
    Transfer* t = &res->stream;
    Block* b = res->streamBlock;
    t->dst = b->data;
    t->wantStart = b->start;
    t->want = b->capacity;
    t->filled = b->length;
    res->current = t;
    const ZVFetchSettings* s = res->settings;
    const uint64_t began = fetchClockMs();
    const uint64_t limitMs = effective(s->requestTimeoutMs, res->envRequestMs);
    // libcurl's stall check averages over its last seconds: a body that
    // stops after a fast start would pass it for several. Waited for here,
    // no byte for the stall setting is a stall.
    const uint64_t stallMs = effective(s->stallTimeoutMs, res->envStallMs);
    uint64_t moved = began;
    uint32_t seen = t->filled;
    CURLcode rc = CURLE_OK;
    bool done = false;
    if (t->paused && t->filled < t->want) {
        t->paused = false;
        // libcurl may hand over the piece it kept from here already.
        if (curl.easyPause(res->streamEasy, CURLPAUSE_CONT) != CURLE_OK) {
            rc = CURLE_RECV_ERROR;
            done = true;
        }
    }
    while (!done && b->start + t->filled < until && !t->paused) {
        int running = 0;
        CURLMcode mc = curl.multiPerform(res->streamMulti, &running);
        if (mc != CURLM_OK) {
            rc = mc == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
            break;
        }
        if (running == 0) {
            int left = 0;
            while (CURLMsg* msg = curl.multiInfoRead(res->streamMulti, &left)) {
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == res->streamEasy) rc = msg->data.result;
            }
            done = true;
            break;
        }
        if (b->start + t->filled >= until || t->paused) break;
        if (onProgress(res, 0, 0, 0, 0) != 0) {
            rc = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        const uint64_t now = fetchClockMs();
        if (t->filled != seen) {
            seen = t->filled;
            moved = now;
        }
        if ((limitMs != 0 && now - began >= limitMs) || now - moved >= stallMs) {
            rc = CURLE_OPERATION_TIMEDOUT;
            break;
        }
        mc = curl.multiPoll != nullptr ? curl.multiPoll(res->streamMulti, nullptr, 0, kWaitSliceMs, nullptr)
                                       : curl.multiWait(res->streamMulti, nullptr, 0, kWaitSliceMs, nullptr);
        if (mc != CURLM_OK) {
            rc = CURLE_RECV_ERROR;
            break;
        }
    }
    b->length = t->filled;
    long code = t->r.code;
    if (code == 0) curl.easyGetinfo(res->streamEasy, CURLINFO_RESPONSE_CODE, &code);
    t->r.code = code;
    if (rc == CURLE_OK && !done) {
        res->current = nullptr;
        return STATUS_OK;  // the bytes are in, or the window is full
    }
    endStream(res);
    const bool usable = code == 206 && !t->r.failed;
    if (rc == CURLE_OK && usable) return STATUS_OK;  // the run ended
    if (usable && (droppedMidBody(rc) || (rc == CURLE_WRITE_ERROR && t->r.stopped))) {
        ++res->streamFailures;
        return STATUS_OK;
    }
    if (t->r.failed && t->r.failReason == ZVAVI_REASON_RESOURCE_CHANGED) res->changed = true;
    if (rc == CURLE_OK && !t->r.failed) {
        // Any other answer: the ordinary requests ask again and tell why.
        ++res->streamFailures;
        return STATUS_OK;
    }
    classify(res, *t, rc, code);
    return STATUS_ERROR;
}

const uint32_t kMaxStreamFailures = 3;

bool setUp(Resource* res, CURL* e);

// Opens a stream of [start, last] into block b (emptied, of its capacity).
ZVStatus startStream(Resource* res, Block* b, uint64_t start, uint64_t last) {
    Transfer* t = &res->stream;
    ZVMemset(t, 0, sizeof(*t));
    t->stream = true;
    b->start = start;
    b->length = 0;
    b->loaded = b->lastUse = ++res->useClock;
    if (res->streamEasy == nullptr) {
        res->streamEasy = curl.easyInit();
        if (res->streamEasy == nullptr || !setUp(res, res->streamEasy) ||
            (res->ifRange != nullptr && setList(res->streamEasy, CURLOPT_HTTPHEADER, res->ifRange) != CURLE_OK)) {
            fail(res, ZVAVI_REASON_NO_MEMORY, 0);
            return STATUS_ERROR;
        }
    }
    if (res->streamMulti == nullptr) res->streamMulti = curl.multiInit();
    if (res->streamMulti == nullptr || setText(res->streamEasy, CURLOPT_URL, res->url) != CURLE_OK ||
        !prepareRequest(res, start, last, true))
        return STATUS_ERROR;
    if (curl.multiAdd(res->streamMulti, res->streamEasy) != CURLM_OK) {
        fail(res, ZVAVI_REASON_NO_MEMORY, 0);
        return STATUS_ERROR;
    }
    res->streaming = true;
    res->streamBlock = b;
    return STATUS_OK;
}

// A read the stream can reach: at or ahead of its window, by less than
// half of it or 1 MiB (the bytes between pass through the window: cheaper
// than a new request and what the closed connection held). The window keeps
// a little behind the read when it moves on. *out is the window when it now
// holds pos; null when the read is out of reach or the stream ended short.
ZVStatus serveFromStream(Resource* res, uint64_t pos, uint32_t wanted, Block** out) {
    *out = nullptr;
    Block* b = res->streamBlock;
    const uint64_t reach = b->capacity / 2 > kMaxBridge ? b->capacity / 2 : kMaxBridge;
    if (pos < b->start || (pos > b->start + b->length && pos - (b->start + b->length) >= reach)) return STATUS_OK;
    // The window pauses up to one piece of libcurl's short of full: the
    // last eighth is not waited for.
    const uint32_t usable = b->capacity - b->capacity / 8;
    while (res->streaming && pos > b->start + b->length && pos - (b->start + b->length) >= b->capacity / 2) {
        b->start += b->length;
        b->length = 0;
        ZVStatus st = pumpStream(res, b->start + usable);
        if (st != STATUS_OK) return st;
    }
    if (!res->streaming) return STATUS_OK;
    const uint64_t at = b->start + b->length;
    uint64_t until = pos + wanted;
    if (until > b->start + usable) {
        uint64_t keep = pos < at ? pos : at;
        keep = keep > b->start + kBlockLead ? keep - kBlockLead : b->start;
        const uint32_t kept = static_cast<uint32_t>(at - keep);
        memmove(b->data, b->data + (keep - b->start), kept);
        b->start = keep;
        b->length = kept;
        if (until > b->start + usable) until = b->start + usable;
    }
    ZVStatus st = pumpStream(res, until);
    if (st != STATUS_OK) return st;
    if (pos >= b->start && pos - b->start < b->length) *out = b;
    return STATUS_OK;
}

Block* findBlock(Resource* res, uint64_t pos) {
    for (Block& b : res->blocks) {
        if (b.length != 0 && pos >= b.start && pos - b.start < b.length) return &b;
    }
    return nullptr;
}

// Where and how long the block holding pos should be, for a read that
// wants `wanted` bytes from pos.
// *from is the block it continues, or null.
void planBlock(Resource* res, uint64_t pos, uint32_t wanted, uint32_t bound, uint64_t* start,
               uint32_t* length, Block** from) {
    *from = nullptr;
    if (res->rangeIgnored) {
        // Every request streams from the start: few, large blocks.
        *start = pos - pos % kWholeBodyBlock;
        *length = kWholeBodyBlock;
    } else {
        // A new block starts half a block before the read (a reader stepping
        // back a few entries, the index chunks that end a RIFF form before
        // the next one's header) and holds a whole block after it: a stretch
        // of index entries is one block wherever it starts.
        *start = pos > kBlockLead ? pos - kBlockLead : 0;
        *start -= *start % 4096;
        *length = static_cast<uint32_t>(pos - *start) + kMinBlock;
        // The window nearest before pos continues; a longer skip past it
        // or another one behind it does not.
        Block* near = nullptr;
        for (Block& b : res->blocks) {
            if (b.length == 0) continue;
            const uint64_t end = b.start + b.length;
            if (end <= pos && (near == nullptr || end > near->start + near->length)) near = &b;
            // Reading back from a block's start (an index read backwards):
            // the block before it.
            if (pos < b.start && b.start - pos <= kMinBlock) {
                *start = b.start > kMinBlock ? b.start - kMinBlock : 0;
                *length = static_cast<uint32_t>(b.start - *start);
            }
        }
        // The first read of a hinted run (a whole index walked, a scan):
        // one block for as much of the run as the bound allows.
        if (pos >= res->runFrom && pos < res->runTo && res->runTo - *start > *length) {
            const uint64_t run = res->runTo - *start;
            *length = run > bound ? bound : static_cast<uint32_t>(run);
        }
        if (near != nullptr) {
            const uint64_t end = near->start + near->length;
            // Reading on past a block, or skipping ahead by less than twice
            // its length (the walk stepping over JUNK, the reader over
            // streams it leaves out): continue it, longer. A longer skip (the
            // walk from a small file's head to its index), or one past 1 MiB
            // (another stream's place), is not fetched. Inside a hinted run
            // (a scan that must see every chunk header) any skip shorter
            // than the bound is: the run is read in long requests, once.
            uint32_t grown = near->length >= bound / 4 ? bound : near->length * 4;
            if (grown < kMinBlock) grown = kMinBlock;
            const bool inRun = pos >= res->runFrom && pos < res->runTo;
            uint64_t bridge = inRun ? bound - kMinBlock : 2 * static_cast<uint64_t>(near->length);
            if (!inRun && bridge > kMaxBridge) bridge = kMaxBridge;
            if (!inRun && bridge > bound / 2) bridge = bound / 2;
            if (pos - end < bridge) {
                *start = end;
                *length = grown;
                *from = near;
                if (pos - end + kMinBlock > grown) *length = static_cast<uint32_t>(pos - end + kMinBlock);
                if (inRun && res->runTo - end < grown && res->runTo - end > pos - end + kMinBlock)
                    *length = static_cast<uint32_t>(res->runTo - end);
            }
        }
        // One read of a whole index chunk (or any long read) is one request:
        // the block reaches to the read's end, up to the bound.
        if (pos - *start < bound && wanted > *start + *length - pos) {
            uint64_t reach = pos - *start + wanted;
            *length = reach > bound ? bound : static_cast<uint32_t>(reach);
        }
        // Near the end (the tail the walk and the index readers visit), or
        // stopping less than a block short of it, the block goes on to the
        // end: the tail costs one request, not a block and a remainder.
        if (res->sizeKnown && *start < res->size && res->size - *start > *length &&
            res->size - *start <= bound &&
            (res->size - *start - *length < kMinBlock || res->size - pos <= 2 * kMinBlock)) {
            *length = static_cast<uint32_t>(res->size - *start);
        }
        // Bytes a window holds are not asked for again: the block starts
        // after the one that ends before pos and stops at the next.
        for (const Block& b : res->blocks) {
            if (b.length == 0) continue;
            uint64_t end = b.start + b.length;
            if (end <= pos && end > *start) {
                *length -= static_cast<uint32_t>(end - *start) < *length ? static_cast<uint32_t>(end - *start)
                                                                         : *length;
                *start = end;
            } else if (b.start > pos && b.start < *start + *length) {
                *length = static_cast<uint32_t>(b.start - *start);
            }
        }
    }
    uint64_t end = res->sizeKnown && res->size < res->endBound ? res->size : res->endBound;
    if (*start >= end) {
        *length = 0;
    } else if (end - *start < *length) {
        *length = static_cast<uint32_t>(end - *start);
    }
}

bool isStream(const Resource* res, const Block* b) { return res->streaming && b == res->streamBlock; }

// An empty slot, else the least recently used; never the stream's window.
Block* leastUsed(Resource* res) {
    Block* victim = nullptr;
    for (Block& b : res->blocks) {
        if (isStream(res, &b)) continue;
        if (b.length == 0) return &b;
        if (victim == nullptr || b.lastUse < victim->lastUse) victim = &b;
    }
    return victim;
}

// The victim slot, emptied, with room for capacity bytes. The others give
// up their memory, oldest first, until all of it stays within the budget.
Block* takeSlot(Resource* res, Block* victim, uint32_t capacity, uint64_t budget) {
    victim->length = 0;
    for (;;) {
        uint64_t held = victim->capacity > capacity ? victim->capacity : capacity;
        Block* oldest = nullptr;
        for (Block& b : res->blocks) {
            if (&b == victim || b.capacity == 0) continue;
            held += b.capacity;
            if (isStream(res, &b)) continue;  // libcurl writes into it
            if (oldest == nullptr || b.lastUse < oldest->lastUse) oldest = &b;
        }
        if (held <= budget || oldest == nullptr) break;
        ZVFree(oldest->data);
        oldest->data = nullptr;
        oldest->capacity = 0;
        oldest->length = 0;
    }
    // A slot much larger than its new block gives the rest back: the budget
    // counts what the slots hold.
    if (victim->capacity < capacity || victim->capacity / 2 > capacity) {
        ZVFree(victim->data);
        victim->capacity = 0;
        victim->data = static_cast<uint8_t*>(ZVMalloc(capacity));
        if (victim->data == nullptr) return nullptr;
        victim->capacity = capacity;
    }
    return victim;
}

// What the other windows leave of the budget for a block in `slot`.
uint64_t roomBeside(const Resource* res, const Block* slot, uint64_t budget) {
    uint64_t others = 0;
    for (const Block& b : res->blocks) {
        if (&b != slot) others += b.capacity;
    }
    return others < budget ? budget - others : 0;
}

// The request bound now (the settings may change between calls).
uint32_t maxBlock(const Resource* res) {
    uint32_t m = res->settings->maxRequestBytes;
    if (m == 0) return kDefaultMaxBlock;
    // A new block (half a block before its read and one after) fits.
    if (m < 2 * kMinBlock) return 2 * kMinBlock;
    return m > kLargestMaxBlock ? kLargestMaxBlock : m;
}

ZVStatus loadBlock(Resource* res, uint64_t pos, uint32_t wanted, Block** out) {
    uint64_t start = 0;
    uint32_t length = 0;
    const uint32_t bound = maxBlock(res);
    // Two runs of the bound (two streams far apart) and room beside them
    // for the index blocks a reader visits meanwhile.
    const uint64_t budget = 2 * static_cast<uint64_t>(bound) + kIndexRoom;
    Block* from = nullptr;
    planBlock(res, pos, wanted, bound, &start, &length, &from);
    if (length == 0) return STATUS_END;
    // The stream's run read on out of its reach: a new block takes over.
    if (isStream(res, from)) endStream(res);
    const uint64_t fromLoaded = from != nullptr ? from->loaded : 0;
    // A run grows into the memory the other windows leave; when that is
    // short it takes the place of the block it continues (behind the
    // reader now), so two runs far apart (a stream each) share the budget
    // rather than evict each other.
    Block* slot = leastUsed(res);
    uint64_t room = roomBeside(res, slot, budget);
    if (from != nullptr && (room < length || from->length >= kLongRun)) {
        slot = from;
        room = roomBeside(res, slot, budget);
        const uint64_t least = pos - start + kMinBlock;
        if (room < least) room = least;
        if (length > room) length = static_cast<uint32_t>(room);
    }
    Block* b = takeSlot(res, slot, length, budget);
    if (b == nullptr) {
        fail(res, ZVAVI_REASON_NO_MEMORY, 0);
        return STATUS_ERROR;
    }
    // A run continued at the bound goes on past it: one request streams
    // the rest of it (or of the file) through this window. Not while
    // another long run has been read since this one's last block (streams
    // far apart, read in turn): each would end the other's stream.
    const uint64_t fileEnd = res->sizeKnown && res->size < res->endBound ? res->size : res->endBound;
    bool alone = true;
    for (const Block& o : res->blocks) {
        if (&o != b && &o != from && o.run && o.length >= kLongRun && o.lastUse > fromLoaded) alone = false;
    }
    b->run = from != nullptr;
    if (alone && from != nullptr && length >= bound && res->sizeKnown && res->validated && !res->rangeIgnored &&
        res->streamFailures < kMaxStreamFailures && fileEnd - start > length && pos - start < length / 4) {
        endStream(res);  // an earlier run's, left behind (a seek)
        uint64_t last = fileEnd - 1;
        if (pos >= res->runFrom && pos < res->runTo && res->runTo - start > length) last = res->runTo - 1;
        ZVStatus st = startStream(res, b, start, last);
        if (st == STATUS_OK) st = serveFromStream(res, pos, wanted, out);
        if (st != STATUS_OK || *out != nullptr) return st;
        endStream(res);  // ended short: an ordinary request asks again
    }
    uint32_t got = 0;
    ZVStatus st = fetchRange(res, b->data, start, length, &got);
    if (st != STATUS_OK) return st;
    b->start = start;
    b->length = got;
    b->loaded = b->lastUse = ++res->useClock;
    if (pos - start >= got) return STATUS_END;  // the resource ended before pos
    *out = b;
    return STATUS_OK;
}

void releaseResource(Resource* res) {
    if (res == nullptr || --res->refs > 0) return;
    if (res->shared) res->settings->shared = nullptr;
    endStream(res);
    if (res->easy != nullptr) curl.easyCleanup(res->easy);
    if (res->streamEasy != nullptr) curl.easyCleanup(res->streamEasy);
    if (res->streamMulti != nullptr) curl.multiCleanup(res->streamMulti);
    if (res->multi != nullptr) curl.multiCleanup(res->multi);
    if (res->ifRange != nullptr) curl.slistFreeAll(res->ifRange);
    for (Block& b : res->blocks) ZVFree(b.data);
    ZVFree(res->openedUrl);
    ZVFree(res->url);
    ZVFree(res);
}

bool setUp(Resource* res, CURL* e) {
    bool ok = true;
    ok = ok && setText(e, CURLOPT_URL, res->url) == CURLE_OK;
    // http only, redirects included: a Location cannot reach file:// or others.
    ok = ok && setText(e, CURLOPT_PROTOCOLS_STR, "http") == CURLE_OK;
    ok = ok && setText(e, CURLOPT_REDIR_PROTOCOLS_STR, "http") == CURLE_OK;
    ok = ok && setLong(e, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
    ok = ok && setLong(e, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK;
    ok = ok && setLong(e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    ok = ok && setLong(e, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
    ok = ok && setProgress(e, onProgress) == CURLE_OK;
    ok = ok && setData(e, CURLOPT_XFERINFODATA, res) == CURLE_OK;
    ok = ok && setLong(e, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK;
    ok = ok && setCallback(e, CURLOPT_HEADERFUNCTION, onHeader) == CURLE_OK;
    ok = ok && setData(e, CURLOPT_HEADERDATA, res) == CURLE_OK;
    ok = ok && setCallback(e, CURLOPT_WRITEFUNCTION, onBody) == CURLE_OK;
    ok = ok && setData(e, CURLOPT_WRITEDATA, res) == CURLE_OK;
    ok = ok && setText(e, CURLOPT_USERAGENT, "libzvavi") == CURLE_OK;
    return ok;
}

// After redirects, later requests go straight to where they led.
void keepEffectiveUrl(Resource* res) {
    char* effectiveUrl = nullptr;
    if (curl.easyGetinfo(res->easy, CURLINFO_EFFECTIVE_URL, &effectiveUrl) != CURLE_OK ||
        effectiveUrl == nullptr || strcmp(effectiveUrl, res->url) == 0) {
        return;
    }
    size_t n = strlen(effectiveUrl);
    char* copy = static_cast<char*>(ZVMalloc(n + 1));
    if (copy == nullptr) return;  // keep asking through the redirects
    memcpy(copy, effectiveUrl, n + 1);
    if (setText(res->easy, CURLOPT_URL, copy) != CURLE_OK) {
        ZVFree(copy);
        return;
    }
    ZVFree(res->url);
    res->url = copy;
}

char* copyText(const char* text) {
    size_t n = strlen(text);
    char* copy = static_cast<char*>(ZVMalloc(n + 1));
    if (copy != nullptr) memcpy(copy, text, n + 1);
    return copy;
}

// What may be fetched: "http://" and no space or control byte anywhere (a
// CR LF must never reach a request line), and no user information. libcurl
// would send "user:password@" as Basic authentication, in clear text, on
// every request.
int32_t checkUrl(const char* url) {
    if (url == nullptr || ZVNCompareAsciiCaseInsensitively(url, "http://", 7) == 0) {
        return ZVAVI_REASON_INVALID_ARGUMENT;
    }
    for (const char* p = url; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c <= 0x20 || c == 0x7F) return ZVAVI_REASON_URL_REFUSED;
    }
    for (const char* p = url + 7; *p != '\0' && *p != '/' && *p != '?' && *p != '#'; ++p) {
        if (*p == '@') return ZVAVI_REASON_URL_REFUSED;
    }
    return ZVAVI_REASON_NONE;
}

HttpHandle* newHandle(Resource* res) {
    HttpHandle* h = static_cast<HttpHandle*>(ZVCalloc(1, sizeof(HttpHandle)));
    if (h == nullptr) return nullptr;
    h->res = res;
    ++res->refs;
    return h;
}

ZVStatus httpRead(void* handle, uint64_t pos, void* buffer, uint32_t size, uint32_t* got) {
    HttpHandle* h = static_cast<HttpHandle*>(handle);
    *got = 0;
    if (h == nullptr || (buffer == nullptr && size != 0)) return STATUS_ERROR;
    Resource* res = h->res;
    if (size == 0) return STATUS_OK;
    if (res->changed) {
        h->lastFailure.reason = ZVAVI_REASON_RESOURCE_CHANGED;
        h->lastFailure.detail = 0;
        return STATUS_ERROR;
    }
    if ((res->sizeKnown && pos >= res->size) || pos >= res->endBound) return STATUS_END;
    uint8_t* dst = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < size) {
        uint64_t p = pos + done;
        if ((res->sizeKnown && p >= res->size) || p >= res->endBound) break;
        Block* b = findBlock(res, p);
        if (b == nullptr && res->streaming) {
            ZVStatus st = serveFromStream(res, p, size - done, &b);
            if (st != STATUS_OK) {
                h->lastFailure = res->failure;
                return st;
            }
        }
        if (b == nullptr) {
            ZVStatus st = loadBlock(res, p, size - done, &b);
            // At the end, hand over what was read; a failure fails the call,
            // so the next one does not ask the server again at once.
            if (st == STATUS_END && done != 0) break;
            if (st != STATUS_OK && st != STATUS_END) h->lastFailure = res->failure;
            if (st != STATUS_OK) return st;
        }
        b->lastUse = ++res->useClock;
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
    if (h == nullptr || size == nullptr || !h->res->sizeKnown) return STATUS_ERROR;
    *size = h->res->size;
    return STATUS_OK;
}

void httpClose(void* handle) {
    HttpHandle* h = static_cast<HttpHandle*>(handle);
    if (h == nullptr) return;
    releaseResource(h->res);
    ZVFree(h);
}

void report(ZVFetchFailure* failure, int32_t reason, int32_t detail) {
    if (failure == nullptr) return;
    failure->reason = reason;
    failure->detail = detail;
}

// A new resource and its first block, which proves it is there, gives its
// size and serves the walk's first reads.
Resource* openResource(const char* url, ZVFetchSettings* settings, ZVFetchFailure* failure) {
    Resource* res = static_cast<Resource*>(ZVCalloc(1, sizeof(Resource)));
    if (res == nullptr) {
        report(failure, ZVAVI_REASON_NO_MEMORY, 0);
        return nullptr;
    }
    res->refs = 1;
    res->endBound = UINT64_MAX;
    res->settings = settings != nullptr ? settings : &res->own;
    res->envConnectMs = settingMs("ZV_HTTP_CONNECT_TIMEOUT_MS", kDefaultConnectMs, false);
    res->envStallMs = settingMs("ZV_HTTP_STALL_TIMEOUT_MS", kDefaultStallMs, false);
    res->envRequestMs = settingMs("ZV_HTTP_REQUEST_TIMEOUT_MS", kDefaultRequestMs, true);
    res->openedUrl = copyText(url);
    res->url = copyText(url);
    if (res->openedUrl == nullptr || res->url == nullptr) {
        report(failure, ZVAVI_REASON_NO_MEMORY, 0);
        releaseResource(res);
        return nullptr;
    }
    res->easy = curl.easyInit();
    res->multi = curl.multiInit();
    if (res->easy == nullptr || res->multi == nullptr || !setUp(res, res->easy)) {
        report(failure, res->easy == nullptr || res->multi == nullptr ? ZVAVI_REASON_NO_MEMORY : ZVAVI_REASON_NETWORK, 0);
        releaseResource(res);
        return nullptr;
    }
    Block* first = nullptr;
    ZVStatus st = loadBlock(res, 0, kMinBlock, &first);
    if (st != STATUS_OK && !(st == STATUS_END && res->sizeKnown)) {
        if (st == STATUS_END) fail(res, ZVAVI_REASON_HTTP_STATUS, static_cast<int32_t>(416));
        report(failure, res->failure.reason, res->failure.detail);
        releaseResource(res);
        return nullptr;
    }
    keepEffectiveUrl(res);
    return res;
}

}  // namespace

extern "C" {

ZVFileOps httpFileOps = {httpRead, httpSize, httpClose};

namespace {

HttpHandle* openHandle(const char* url, ZVFetchSettings* settings, ZVFetchFailure* failure) {
    int32_t refused = checkUrl(url);
    if (refused != ZVAVI_REASON_NONE) {
        report(failure, refused, 0);
        return nullptr;
    }
    if (settings != nullptr && settings->shared != nullptr) {
        Resource* res = static_cast<Resource*>(settings->shared);
        if (strcmp(res->openedUrl, url) == 0) {
            HttpHandle* h = newHandle(res);
            if (h == nullptr) report(failure, ZVAVI_REASON_NO_MEMORY, 0);
            return h;
        }
    }
    if (!curlReady()) {
        report(failure, ZVAVI_REASON_NO_LIBCURL, 0);
        return nullptr;
    }
    Resource* res = openResource(url, settings, failure);
    if (res == nullptr) return nullptr;
    HttpHandle* h = newHandle(res);
    releaseResource(res);  // the handle holds it now, or nothing does
    if (h == nullptr) {
        report(failure, ZVAVI_REASON_NO_MEMORY, 0);
        return nullptr;
    }
    if (settings != nullptr && settings->shared == nullptr) {
        settings->shared = res;
        res->shared = true;
    }
    return h;
}

}  // namespace

void* fetchOpenWith(const char* url, uint32_t flags, ZVFetchSettings* settings, ZVFetchFailure* failure) {
    (void)flags;
    ZVFetchFailure why = {ZVAVI_REASON_NONE, 0};
    HttpHandle* h = openHandle(url, settings, &why);
    if (failure != nullptr) *failure = why;
    if (h == nullptr && settings != nullptr) settings->failure = why;
    return h;
}

void* fetchOpen(const char* url, uint32_t flags) { return fetchOpenWith(url, flags, nullptr, nullptr); }

#if defined(ZV_TEST_HOOKS)
uint32_t ZVTestFetchesWithoutDeadline(void) { return __atomic_load_n(&gFetchesWithoutDeadline, __ATOMIC_RELAXED); }
#endif

void fetchLastFailure(void* handle, ZVFetchFailure* failure) {
    if (failure == nullptr) return;
    HttpHandle* h = static_cast<HttpHandle*>(handle);
    if (h == nullptr) {
        report(failure, ZVAVI_REASON_INVALID_ARGUMENT, 0);
        return;
    }
    *failure = h->lastFailure;
}

}  // extern "C"

void httpPlanRun(void* handle, uint64_t from, uint64_t to) {
    HttpHandle* h = static_cast<HttpHandle*>(handle);
    if (h == nullptr) return;
    h->res->runFrom = from;
    h->res->runTo = to > from ? to : from;
}
