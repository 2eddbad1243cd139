// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Several demuxers and index cursors on several threads at once, each its
// own: every thread's results must equal a single-threaded run's, and under
// ThreadSanitizer nothing may be reported. Linked against the shipping
// libraries (no test hooks), as a host links them. The threads' first job is
// a URL open when http is built in, so the process's first fetch (libcurl's
// loading and global init) happens on all of them at the same moment.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdint.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/avi_builder.h"
#include "support/corpus.h"
#include "zvavi.h"

namespace {

namespace fs = std::filesystem;
using zvtest::Bytes;

constexpr int kThreads = 8;

// FNV-1a over everything a run hands back.
struct Digest {
    uint64_t h = 1469598103934665603ull;
    void add(const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    }
    template <typename T>
    void put(T v) { add(&v, sizeof v); }
};

void onPiece(const uint8_t* id, const uint8_t* data, uint32_t length, uint32_t flags, void* context) {
    Digest* d = static_cast<Digest*>(context);
    d->add(id, 4);
    d->put(length);
    d->put(flags);
    if (data != nullptr) d->add(data, length);
}

// The progress callback has no context: a host with several demuxers can
// only count in a thread-local place.
thread_local uint32_t tProgressCalls = 0;
void onProgress(uint32_t) { ++tProgressCalls; }

struct Source {
    std::string name;
    std::string path;
    Bytes bytes;
    uint64_t idx1EntriesPos = 0;  // 0: no raw cursor run
    bool served = false;          // also over http
};

enum class Kind { Path, Memory, Url };

// Everything a host would do with one demuxer, folded into one number.
// *opened tells whether the open succeeded.
uint64_t play(const Source& s, Kind kind, const std::string& url, bool* opened) {
    Digest d;
    ZVAviDemux* demux = nullptr;
    zvtest::MemoryFile* memory = nullptr;
    ZVStatus st = STATUS_ERROR;
    switch (kind) {
        case Kind::Path: st = ZVAviPushOpen(s.path.c_str(), &demux); break;
        case Kind::Url: st = ZVAviPushOpen(url.c_str(), &demux); break;
        case Kind::Memory:
            memory = new zvtest::MemoryFile(s.bytes);
            st = ZVAviPushOpenExternal(memory->get(), &demux);
            break;
    }
    *opened = st == STATUS_OK && demux != nullptr;
    d.put(st);
    if (*opened) {
        tagStreamHeader header;
        ZVAviVideoFormat video;
        ZVAviAudioFormat audio;
        uint32_t a = 0, b = 0;
        uint64_t seconds = 0;
        d.put(ZVAviPushGetStreamInfo(demux, ZVAVI_STREAM_VIDEO, &header, &video));
        d.add(&header, sizeof header);
        d.put(video.biWidth);
        d.put(video.biCompression);
        d.put(ZVAviPushGetVideoSize(demux, &a, &b));
        d.put(a);
        d.put(b);
        d.put(ZVAviPushGetVideoTiming(demux, &a, &b));
        d.put(a);
        d.put(b);
        const uint32_t audioCount = ZVaviPushGetAudioStreamCount(demux);
        d.put(audioCount);
        for (uint32_t i = 0; i < audioCount; ++i) {
            ZVaviPushSelectAudioStream(demux, i);
            d.put(ZVAviPushGetStreamInfo(demux, ZVAVI_STREAM_AUDIO, &header, &audio));
            d.add(&header, sizeof header);
            d.put(audio.nSamplesPerSec);
            d.put(ZVAviPushIsAudioVBR(demux));
        }
        if (audioCount > 0) ZVaviPushSelectAudioStream(demux, 0);
        d.put(ZVAviPushGetDuration(demux, &seconds));
        d.put(seconds);

        // Every movi list, in pushes that never line up with the chunks.
        uint64_t movi = 0;
        uint32_t moviSize = 0;
        for (uint32_t list = 0; ZVAviPushGetMoviOffsetByIndex(demux, list, &movi) == STATUS_OK; ++list) {
            ZVAviPushGetMoviSizeByIndex(demux, list, &moviSize);
            ZVAviPushInitDemuxMovi(demux, onPiece, onProgress);
            const uint64_t end = std::min<uint64_t>(movi + moviSize, s.bytes.size());
            for (uint64_t pos = movi; pos < end;) {
                const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(7001, end - pos));
                ZVAviPushDemuxMovi(demux, s.bytes.data() + pos, n, &d);
                pos += n;
            }
        }
        for (uint64_t us : {0ull, 500000ull, 1500000ull, 3000000ull, 3600000000ull}) {
            uint64_t pos = 0, audioUs = 0, audioFrames = 0, frame = 0;
            d.put(ZVAviPushSeekMovi(demux, us, &pos, &audioUs, &audioFrames, &frame));
            d.put(pos);
            d.put(audioUs);
            d.put(audioFrames);
            d.put(frame);
        }
        uint8_t trick = 0;
        d.put(ZVAviPushTrickModeSupport(demux, &trick));
        if (trick && ZVAviPushInitIFrame(demux, 0) == STATUS_OK) {
            uint64_t pos = 0;
            uint32_t size = 0, frame = 0;
            ZVStatus step;
            while ((step = ZVAviPushNextIFrame(demux, &pos, &size, &frame)) == STATUS_OK) {
                d.put(pos);
                d.put(frame);
            }
            d.put(step);
            while ((step = ZVAviPushPrevIFrame(demux, &pos, &size, &frame)) == STATUS_OK) {
                d.put(pos);
                d.put(size);
            }
            d.put(step);
        }
    }
    ZVAviPushClose(demux);
    delete memory;

    // The raw-file cursor over the same index, on a handle of its own.
    if (kind == Kind::Path && s.idx1EntriesPos != 0) {
        _ZVfile* file = nullptr;
        AviIndexCursor* cursor = nullptr;
        if (ZVOpenFile(s.path.c_str(), &file) == STATUS_OK &&
            ZVAviIndexOpen(file, static_cast<uint32_t>(s.idx1EntriesPos), &cursor) == STATUS_OK) {
            uint32_t offset = 0, endOffset = 0, frame = 0;
            ZVStatus step;
            d.put(ZVAviIndexSeek(cursor, 0));
            while ((step = ZVAviIndexNextIFrame(cursor, &offset, &endOffset, &frame)) == STATUS_OK) {
                d.put(offset);
                d.put(endOffset);
            }
            d.put(step);
            while ((step = ZVAviIndexPrevIFrame(cursor, &offset, &endOffset, &frame)) == STATUS_OK) {
                d.put(frame);
            }
            d.put(step);
            ZVAviIndexClose(cursor);
        } else {
            d.put(0xBADu);
        }
        if (file != nullptr) ZVCloseFile(file);
    }
    return d.h;
}

#if defined(ZV_THREADS_HTTP)
bool ciStrict() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && (std::string(ci) == "true" || std::string(ci) == "1" || std::string(ci) == "yes");
}
#endif

// The fault server in its well-behaved mode (/range/NAME): Range requests,
// kept-alive connections, one thread per connection.
struct RangeServer {
    pid_t pid = -1;
    int port = -1;
    std::string skip;

    void start(const fs::path& root, const fs::path& dir) {
        const char* python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : nullptr;
        if (python == nullptr) {
            skip = "python3 is not installed";
            return;
        }
        const std::string script = std::string(ZV_SOURCE_DIR) + "/tests/platform/http_fault_server.py";
        const std::string portFile = (dir / "port").string(), log = (dir / "requests.log").string();
        std::vector<std::string> args = {python, script, root.string(), portFile, log};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // The server must not outlive a test that aborts (a sanitizer
        // report): it would hold the test's output open.
        pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            execv(python, argv.data());
            _exit(127);
        }
        if (pid < 0) {
            skip = "the http server did not start";
            return;
        }
        for (int i = 0; i < 200 && port < 0; ++i) {
            std::ifstream f(portFile);
            if (!(f >> port)) port = -1;
            if (port < 0) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        if (port < 0) skip = "the http server wrote no port";
    }
    ~RangeServer() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            int status = 0;
            waitpid(pid, &status, 0);
        }
    }
};

class Threads : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new fs::path(fs::temp_directory_path() / ("zv_threads_" + std::to_string(getpid())));
        fs::create_directories(*dir / "www");
        sources = new std::vector<Source>;
        auto add = [](const std::string& name, const zvtest::AviLayout& layout) {
            Source s;
            s.name = name;
            s.path = (*dir / "www" / name).string();
            s.bytes = layout.bytes;
            s.idx1EntriesPos = layout.idx1DataPos;
            s.served = true;
            std::ofstream(s.path, std::ios::binary)
                .write(reinterpret_cast<const char*>(s.bytes.data()), static_cast<std::streamsize>(s.bytes.size()));
            sources->push_back(s);
        };
        // An idx1 file (the seek table is built at the first seek, with
        // progress) and an OpenDML file over three RIFF forms.
        add("idx1.avi", zvtest::build(zvtest::videoAudio(400, 12, 300, 96)));
        add("odml.avi", zvtest::build(zvtest::openDmlFile(120, 3, 10, 200, 64)));
        // A few files from real muxers, when the corpus is there.
        int taken = 0;
        for (const zvtest::CorpusFile& f : zvtest::corpusFiles()) {
            if (f.has("big") || taken == 3) continue;
            std::ifstream in(f.path, std::ios::binary);
            Source s;
            s.name = f.name;
            s.path = f.path;
            s.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            if (s.bytes.empty()) continue;
            sources->push_back(s);
            ++taken;
        }
#if defined(ZV_THREADS_HTTP)
        server = new RangeServer;
        server->start(*dir / "www", *dir);
#endif
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
        std::error_code ec;
        fs::remove_all(*dir, ec);
        delete sources;
        delete dir;
    }
    static std::string urlOf(const Source& s) {
        if (server == nullptr || server->port < 0 || !s.served) return "";
        return "http://127.0.0.1:" + std::to_string(server->port) + "/range/" + s.name;
    }

    static fs::path* dir;
    static std::vector<Source>* sources;
    static RangeServer* server;
};

fs::path* Threads::dir = nullptr;
std::vector<Source>* Threads::sources = nullptr;
RangeServer* Threads::server = nullptr;

// Start line for the threads: they begin their first job together.
class Gate {
public:
    explicit Gate(int n) : waiting(n) {}
    void arriveAndWait() {
        std::unique_lock<std::mutex> lock(m);
        if (--waiting == 0) {
            cv.notify_all();
        } else {
            cv.wait(lock, [this] { return waiting == 0; });
        }
    }

private:
    std::mutex m;
    std::condition_variable cv;
    int waiting;
};

TEST_F(Threads, SeparateDemuxersGiveTheSingleThreadedResults) {
#if defined(ZV_THREADS_HTTP)
    if (server->port < 0) {
        if (ciStrict()) FAIL() << server->skip;
        std::printf("URL opens left out: %s\n", server->skip.c_str());
    }
#endif
    struct Job {
        size_t source;
        Kind kind;
    };
    std::vector<Job> jobs;
    // URL jobs first: the threads' first call is a URL open at the same time.
    for (size_t i = 0; i < sources->size(); ++i) {
        if (!urlOf((*sources)[i]).empty()) jobs.push_back({i, Kind::Url});
    }
    const size_t urlJobs = jobs.size();
    for (size_t i = 0; i < sources->size(); ++i) {
        jobs.push_back({i, Kind::Path});
        jobs.push_back({i, Kind::Memory});
    }

    // What each thread gets, to compare with the references afterwards: the
    // references of URL jobs are the path runs, made after the threads so
    // that the threads make the process's first fetch.
    struct Result {
        size_t job;
        uint64_t digest;
        bool opened;
    };
    std::vector<std::vector<Result>> results(kThreads);
    std::vector<uint32_t> progressCalls(kThreads, 0);
    Gate gate(kThreads);
    std::vector<std::thread> threads;
    const int rounds = 2;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            gate.arriveAndWait();
            for (int r = 0; r < rounds; ++r) {
                for (size_t k = 0; k < jobs.size(); ++k) {
                    // Everyone starts on a URL job; then each thread walks the
                    // list from its own place, so the same file is open on
                    // several threads and different files at once.
                    const size_t j = (r == 0 && k < urlJobs) ? (k + t) % urlJobs : (k + t) % jobs.size();
                    const Source& s = (*sources)[jobs[j].source];
                    bool opened = false;
                    uint64_t h = play(s, jobs[j].kind, urlOf(s), &opened);
                    results[t].push_back({j, h, opened});
                }
            }
            progressCalls[t] = tProgressCalls;
        });
    }
    for (std::thread& th : threads) th.join();
    std::printf("%d threads, %d rounds of %zu jobs each (%zu by URL)\n", kThreads, rounds, jobs.size(), urlJobs);

    std::vector<uint64_t> reference(jobs.size());
    for (size_t j = 0; j < jobs.size(); ++j) {
        const Source& s = (*sources)[jobs[j].source];
        bool opened = false;
        // Each kind on this thread alone; a URL job must match its path run.
        const Kind kind = jobs[j].kind == Kind::Url ? Kind::Path : jobs[j].kind;
        reference[j] = play(s, kind, "", &opened);
        ASSERT_TRUE(opened) << s.name;
    }
    const uint32_t progressAlone = tProgressCalls;
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(static_cast<size_t>(rounds) * jobs.size(), results[t].size());
        for (const Result& r : results[t]) {
            const Job& job = jobs[r.job];
            const Source& s = (*sources)[job.source];
            SCOPED_TRACE(s.name + (job.kind == Kind::Url ? " by URL" : job.kind == Kind::Memory ? " in memory" : " by path"));
            EXPECT_TRUE(r.opened) << "thread " << t;
            if (job.kind == Kind::Url) {
                // The raw cursor runs on path jobs only: compare the demuxer part.
                bool opened = false;
                Source noCursor = s;
                noCursor.idx1EntriesPos = 0;
                EXPECT_EQ(play(noCursor, Kind::Path, "", &opened), r.digest) << "thread " << t;
            } else {
                EXPECT_EQ(reference[r.job], r.digest) << "thread " << t;
            }
        }
        // Progress reached each thread's own callback calls.
        EXPECT_GT(progressCalls[t], 0u);
    }
    EXPECT_GT(progressAlone, 0u);
}

}  // namespace
