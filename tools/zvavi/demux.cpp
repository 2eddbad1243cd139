// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
//
// demux: every movi list pushed through the demultiplexer, as a player
// feeding it from its own reads would.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <stdlib.h>
#include <string.h>

#include <CLI/CLI.hpp>
#include <map>
#include <memory>
#include <string>

#include "common.h"
#include "escape.h"

namespace zvtool {

namespace {

// Totals for one key of DemuxRun::streams. out stays null until the stream's first piece with
// data, so a stream without payload leaves no file; demuxCommand closes it.
struct StreamStats {
    uint64_t chunks = 0;
    uint64_t bytes = 0;
    FILE* out = nullptr;
};

// The context that onPiece receives with every push. One object serves all movi lists of the file,
// so totals and output files carry on from one list to the next.
struct DemuxRun {
    int filter = -1;  // stream number to list and write, -1 = all
    bool list = true;
    bool json = false;
    ordered_json chunks = ordered_json::array();  // with json: each delivered chunk
    std::string outDir;
    bool force = false;  // replace an output file (never what a symlink there names)
    std::map<std::string, StreamStats> streams;  // by stream number ("00") or chunk id
    // Bytes of the current chunk so far. A single counter is enough only as long as the pieces of
    // one chunk come without those of another between them.
    uint64_t chunkBytes = 0;
    // Set on an output error. The run goes on to the end and then exits with kExitFailed.
    bool failed = false;
};

// "00" for a stream's chunk, else the id ("JUNK", "ix00"), printable.
std::string streamKey(const uint8_t* id) {
    // "01wb" gives "01", while "ix00" stays whole because it does not start with two digits. Other
    // keys have four characters, so the rest of the code recognises a stream by a key length of 2.
    if (id[0] >= '0' && id[0] <= '9' && id[1] >= '0' && id[1] <= '9') return std::string(reinterpret_cast<const char*>(id), 2);
    return fourccText(static_cast<uint32_t>(id[0]) | static_cast<uint32_t>(id[1]) << 8 |
                      static_cast<uint32_t>(id[2]) << 16 | static_cast<uint32_t>(id[3]) << 24);
}

// Created exclusively, so that nothing already at the path is written
// through: a symlink there is not followed, a device or FIFO not opened.
// With force a regular file or a symlink there is removed first (the link
// itself, never its target).
FILE* createOutput(const std::string& path, bool force) {
    struct stat st;
    // lstat looks at a link itself, where stat would look at its target. When nothing is there it
    // fails, and the open below simply creates the file.
    if (force && ::lstat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
            // No call has failed at this point, so errno is set by hand for the message that
            // onPiece prints.
            errno = EEXIST;
            return nullptr;
        }
        if (::unlink(path.c_str()) != 0) return nullptr;
    }
    // O_EXCL also covers the moment between unlink and open: if something new appears at the path,
    // the open fails instead of writing to it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    FILE* f = ::fdopen(fd, "wb");
    // Until fdopen succeeds the descriptor has no other owner, so it is closed here.
    if (f == nullptr) ::close(fd);
    return f;
}

// Called for each piece of a chunk, as a chunk larger than a push arrives in several. Payload is
// written piece by piece, while counting and listing wait for the last one.
void onPiece(const uint8_t* chunkId, const uint8_t* data, uint32_t length, uint32_t flags, void* context) {
    DemuxRun& run = *static_cast<DemuxRun*>(context);
    const std::string key = streamKey(chunkId);
    const bool numbered = key.size() == 2;
    // The numbered test must come first, as std::stoi throws on a key such as "JUNK". Returning
    // before the map lookup also keeps filtered streams out of the summary.
    if (run.filter >= 0 && (!numbered || std::stoi(key) != run.filter)) return;
    // The size restarts at the first piece and is used at the last: a chunk arriving as pieces of
    // 65528 and 34472 bytes is listed once with 100000.
    if ((flags & ZVAVI_PIECE_FIRST) != 0) run.chunkBytes = 0;
    run.chunkBytes += length;
    StreamStats& st = run.streams[key];
    // Only numbered streams get a file, so the key used in the file name is two digits. Another
    // chunk's id could contain a '/'.
    if (!run.outDir.empty() && numbered && length != 0) {
        if (st.out == nullptr) {
            std::string path = run.outDir + "/stream" + key + ".bin";
            st.out = createOutput(path, run.force);
            if (st.out == nullptr) {
                fprintf(stderr, "zvavi: %s: %s%s\n", terminalText(path).c_str(), strerror(errno),
                        errno == EEXIST && !run.force ? " (--force replaces it)" : "");
                run.failed = true;
                // An empty outDir switches off all further writing, including to streams already
                // open, so the error is reported once. The listing and the totals continue.
                run.outDir.clear();
            }
        }
        // Creation may have failed just above, so the file is tested again. A short write only
        // marks the run as failed.
        if (st.out != nullptr && fwrite(data, 1, length, st.out) != length) run.failed = true;
    }
    if ((flags & ZVAVI_PIECE_LAST) != 0) {
        ++st.chunks;
        st.bytes += run.chunkBytes;
        const std::string id = fourccText(static_cast<uint32_t>(chunkId[0]) | static_cast<uint32_t>(chunkId[1]) << 8 |
                                          static_cast<uint32_t>(chunkId[2]) << 16 |
                                          static_cast<uint32_t>(chunkId[3]) << 24);
        if (run.list && run.json) {
            // JSON entries are collected for the one object printed at the end, whereas text lines
            // go out as the chunks complete.
            run.chunks.push_back({{"id", id}, {"size", run.chunkBytes}});
        } else if (run.list) {
            printf("%s %10llu%s\n", id.c_str(), static_cast<unsigned long long>(run.chunkBytes),
                   data == nullptr ? " (empty)" : "");
        }
    }
}

// Where demux reads the movi bytes from: the platform's raw file functions
// for a path, the http fetch's positioned reads for a URL.
class MoviSource {
public:
    // Owns the one source that open() sets, a file or an http fetch, and closes it in the
    // destructor, hence no copies. The other methods tell the two apart by whether file_ is null.
    MoviSource() = default;
    MoviSource(const MoviSource&) = delete;
    MoviSource& operator=(const MoviSource&) = delete;
    ~MoviSource() {
        if (file_ != nullptr) ZVCloseFile(file_);
        if (http_ != nullptr && httpFileOps.close != nullptr) httpFileOps.close(http_);
    }
    bool open(const std::string& path) {
        if (isUrl(path)) {
            http_ = fetchOpen(path.c_str(), 32);
            // The read function is checked here because read() calls it without a test. If it is
            // missing, the destructor still releases the fetch.
            return http_ != nullptr && httpFileOps.read != nullptr;
        }
        return ZVOpenFile(path.c_str(), &file_) == STATUS_OK;
    }
    // For a URL this only records the position, which read() then passes along; a file is moved at
    // once.
    bool seek(uint64_t pos) {
        pos_ = pos;
        return file_ == nullptr || ZVSeekFile(file_, pos, 0) == STATUS_OK;
    }
    ZVStatus read(uint8_t* buffer, uint32_t want, uint32_t* got) {
        *got = 0;
        const ZVStatus st = file_ != nullptr ? ZVReadFile(file_, buffer, want, got)
                                             : httpFileOps.read(http_, pos_, buffer, want, got);
        // A file keeps its own position, but an http read is told where to start, so pos_ has to
        // advance by the bytes received.
        if (st == STATUS_OK) pos_ += *got;
        return st;
    }

private:
    _ZVfile* file_ = nullptr;
    void* http_ = nullptr;
    uint64_t pos_ = 0;
};

// Opens the path twice: the demuxer finds the movi lists, and a separate MoviSource reads their
// bytes for pushing. This shows what a caller doing its own reads would get.
int demuxCommand(const std::string& path, uint32_t pushSize, int stream, const std::string& outDir, bool force,
                 bool quiet, bool json) {
    Demuxer d;
    if (int rc = openDemuxer(path, d)) return rc;
    MoviSource file;
    if (!file.open(path)) {
        fprintf(stderr, "zvavi: %s: cannot open\n", named(path).c_str());
        return isUrl(path) ? kExitNoUrl : kExitNoFile;
    }
    // Done before any data is pushed, so that an unusable directory is reported before any chunk
    // is listed.
    if (!outDir.empty() && !makeDirectories(outDir)) {
        fprintf(stderr, "zvavi: %s: %s\n", terminalText(outDir).c_str(), strerror(errno));
        return kExitFailed;
    }
    DemuxRun run;
    run.filter = stream;
    run.list = !quiet;
    run.json = json;
    run.outDir = outDir;
    run.force = force;
    // Page-aligned, and filled from page-aligned file offsets: the kernel's
    // copy from the page cache runs several times slower on some machines
    // when the buffer and the file offset are aligned differently.
    std::unique_ptr<uint8_t, decltype(&free)> buffer(
        static_cast<uint8_t*>(aligned_alloc(4096, (static_cast<size_t>(pushSize) + 2 * 4096u - 1) / 4096u * 4096u)), &free);
    if (!buffer) {
        fprintf(stderr, "zvavi: out of memory for a %u-byte push buffer\n", pushSize);
        return kExitFailed;
    }
    ZVAviPushInitDemuxMovi(d.handle, onPiece, nullptr);
    int rc = kExitOk;
    for (uint32_t i = 0;; ++i) {
        uint64_t pos = 0;
        uint32_t size = 0;
        // The number of lists is not asked for; the first index without an offset ends the loop.
        if (ZVAviPushGetMoviOffsetByIndex(d.handle, i, &pos) != STATUS_OK) break;
        ZVAviPushGetMoviSizeByIndex(d.handle, i, &size);
        // Every list starts at a chunk boundary.
        ZVAviPushInitDemuxMovi(d.handle, onPiece, nullptr);
        // Reads start on a page boundary of the file, into the page-aligned
        // buffer; the bytes before the list are not pushed.
        uint64_t readPos = pos & ~static_cast<uint64_t>(4095);
        // Bytes between the page boundary and the list: for pos 10000, readPos is 8192 and skip is
        // 1808.
        uint32_t skip = static_cast<uint32_t>(pos - readPos);
        if (!file.seek(readPos)) {
            rc = kExitFailed;
            break;
        }
        uint64_t left = size;
        while (left > 0) {
            const uint64_t span = left + skip;
            // The buffer is pushSize rounded up to whole pages plus one more page, and skip is at
            // most 4095, so this fits: with 65536, at most 69631 of 69632 bytes are used.
            const uint32_t most = skip + pushSize;  // each push is at most pushSize
            uint32_t want = span < most ? static_cast<uint32_t>(span) : most;
            uint32_t got = 0;
            ZVStatus st = file.read(buffer.get(), want, &got);
            // Testing against skip, not 0, also covers a read that ends before the list begins,
            // and keeps got - skip from wrapping around.
            if (st != STATUS_OK || got <= skip) break;  // a cut file ends early
            ZVAviPushDemuxMovi(d.handle, buffer.get() + skip, got - skip, &run);
            // Only pushed bytes count. With pos 10000 and size 100000, the first read takes 67344
            // bytes and pushes 65536, leaving 34464 for the second, which has nothing to skip.
            left -= got - skip;
            skip = 0;
        }
    }
    ordered_json streams = ordered_json::object(), others = ordered_json::object();
    // The map is ordered by key, so numbered streams come before ids that start with a letter.
    for (auto& [key, st] : run.streams) {
        if (json) {
            (key.size() == 2 ? streams : others)[key] = {{"chunks", st.chunks}, {"bytes", st.bytes}};
        } else {
            printf("%s %s: %llu chunks, %llu bytes\n", key.size() == 2 ? "stream" : "chunks", key.c_str(),
                   static_cast<unsigned long long>(st.chunks), static_cast<unsigned long long>(st.bytes));
        }
        // fclose writes out what is still buffered, so a full disk may show up only here. That is
        // why run.failed is examined after this loop.
        if (st.out != nullptr && fclose(st.out) != 0) run.failed = true;
    }
    if (json) {
        ordered_json j = jsonHead(1, path);
        j["pushSize"] = pushSize;
        // With --quiet the "chunks" key is left out entirely, so that it cannot be mistaken for a
        // file without chunks.
        if (run.list) j["chunks"] = std::move(run.chunks);
        j["streams"] = std::move(streams);
        j["otherChunks"] = std::move(others);
        printJson(j);
    }
    return run.failed ? kExitFailed : rc;
}

}  // namespace

Command addDemuxCommand(CLI::App& parent) {
    struct Options {
        std::string path;
        uint32_t pushSize = 65536;
        int stream = -1;
        std::string outDir;
        bool force = false;
        std::string selectStreams, showEntries;
        bool csv = false;
        bool quiet = false;
        bool packets = false;
        bool json = false;
        double seek = -1;
    };
    auto o = std::make_shared<Options>();
    CLI::App* app = parent.add_subcommand("demux", "Push every movi list through the demultiplexer");
    app->add_option("file", o->path, "AVI file or http:// URL")->required();
    // The upper bound keeps skip + pushSize within 32 bits. The lower one is needed because a push
    // size of 0 would never get past the skipped bytes.
    app->add_option("--push-size", o->pushSize, "bytes per push")->check(CLI::Range(1u, 1u << 30));
    // Two digits in a chunk id allow 0 to 99. The range applies to a value given by the user, so
    // the default of -1 can still mean all streams.
    app->add_option("--stream", o->stream, "only this stream number")->check(CLI::Range(0, 99));
    app->add_option("--out", o->outDir, "write each stream's payload to DIR/streamNN.bin (DIR is made when missing)");
    app->add_flag("--force", o->force, "with --out: replace stream files already there");
    app->add_flag("--quiet", o->quiet, "summary only, no chunk list");
    app->add_flag("--packets", o->packets, "list the packet reader's packets (files and URLs)");
    app->add_option("--seek", o->seek, "with --packets: seek to this many seconds first")->check(CLI::NonNegativeNumber);
    app->add_option("--select-streams", o->selectStreams,
                    "with --packets: v, a, a:N (the Nth audio stream) or a stream number");
    app->add_option("--show-entries", o->showEntries,
                    "with --packets: the packet fields to give, comma-separated (packet=stream,dtsUs,...)");
    app->add_flag("--csv", o->csv, "with --packets: CSV output, a header line first");
    app->add_flag("--json", o->json, "JSON output (schema in docs/TOOL.md)");
    return {app, [o] {
                if (o->packets) {
                    PacketOptions p;
                    p.stream = o->stream;
                    p.select = o->selectStreams;
                    p.entries = o->showEntries;
                    p.seekSeconds = o->seek;
                    p.json = o->json;
                    p.csv = o->csv;
                    return packetsCommand(o->path, p);
                }
                // These options have an effect only in the packet listing, so using them without
                // it is a usage error instead of being silently ignored.
                if (!o->selectStreams.empty() || !o->showEntries.empty() || o->csv) {
                    fprintf(stderr, "zvavi: --select-streams, --show-entries and --csv go with --packets\n");
                    // The cast is needed because all returns of a lambda without a declared return
                    // type must agree, and the others give int.
                    return static_cast<int>(kExitUsage);
                }
                return demuxCommand(o->path, o->pushSize, o->stream, o->outDir, o->force, o->quiet, o->json);
            }};
}

}  // namespace zvtool
