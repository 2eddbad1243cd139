// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// The http fetch against real servers: nginx for a well-behaved one and
// tests/platform/http_fault_server.py for the faults. Both run on 127.0.0.1
// on free ports, from a temporary directory that holds their configuration,
// logs and the files they serve. Built without http, the tests skip.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ZVaviCore.h"
#include "ZVfileStream.h"
#include "container/net_settings.h"
#include "platform/testhooks.h"
#include "support/avi_builder.h"
#include "support/corpus.h"
#include "support/reader_support.h"
#include "zvavi.h"

extern char** environ;

using namespace zvtest;
namespace fs = std::filesystem;

namespace {

const uint32_t kBigSize = 3 * 1024 * 1024 + 123;

// Bytes without a short period, so a read from a wrong offset shows.
Bytes noise(size_t n, uint32_t seed) {
    Bytes b(n);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b[i] = static_cast<uint8_t>(x >> 24);
    }
    return b;
}

void writeFile(const fs::path& p, const Bytes& b) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

std::vector<std::string> readLines(const fs::path& p) {
    std::vector<std::string> lines;
    std::ifstream f(p);
    for (std::string line; std::getline(f, line);) lines.push_back(line);
    return lines;
}

int freePort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    int port = -1;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
        port = ntohs(a.sin_port);
    }
    close(s);
    return port;
}

bool accepting(int port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    close(s);
    return ok;
}

// argv straight to the program: no shell sees the arguments.
pid_t spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

bool exited(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid;
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

std::string firstExisting(std::initializer_list<const char*> paths) {
    for (const char* p : paths) {
        if (access(p, X_OK) == 0) return p;
    }
    return "";
}

struct EnvSetting {
    EnvSetting(const char* n, const char* v) : name(n) { setenv(n, v, 1); }
    ~EnvSetting() { unsetenv(name); }
    const char* name;
};

// One nginx access-log line.
struct Hit {
    std::string connection;
    int status = 0;
    uint64_t bytes = 0;  // the body's
    std::string uri;
    std::string range;
    std::string ifRange;
};

struct Servers {
    std::string skipReason;    // set when the servers could not be started
    bool expectedSkip = false; // ... or need not be, even where tools must be there
    fs::path dir, www;
    pid_t nginx = -1, fault = -1;
    pid_t watchdog = -1;
    int nginxPort = -1, faultPort = -1;
    Bytes sample, big, small;
};

Servers* servers = nullptr;

void startNginx(Servers& s) {
    std::string nginx = firstExisting({"/usr/sbin/nginx", "/usr/bin/nginx"});
    if (nginx.empty()) {
        s.skipReason = "nginx is not installed (nginx-light)";
        return;
    }
    for (int attempt = 0; attempt < 5 && s.nginx < 0; ++attempt) {
        int port = freePort();
        std::string d = s.dir.string();
        std::ofstream conf(s.dir / "nginx.conf");
        conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
             << "pid " << d << "/nginx.pid;\nerror_log " << d << "/error.log;\n"
             << "events { worker_connections 64; }\nhttp {\n"
             << "  log_format zv '$connection $status $body_bytes_sent $request_uri \"$http_range\" \"$http_if_range\"';\n"
             << "  access_log " << d << "/access.log zv;\n"
             << "  client_body_temp_path " << d << "/body;\n  proxy_temp_path " << d << "/proxy;\n"
             << "  fastcgi_temp_path " << d << "/fastcgi;\n  uwsgi_temp_path " << d << "/uwsgi;\n"
             << "  scgi_temp_path " << d << "/scgi;\n"
             << "  default_type application/octet-stream;\n"
             << "  keepalive_requests 100000;\n  keepalive_timeout 60s;\n"
             << "  server {\n    listen 127.0.0.1:" << port << ";\n    root " << s.www.string() << ";\n"
             << "    location = /moved.avi { return 302 /sample.avi; }\n"
             << "    location = /forbidden.avi { return 403; }\n  }\n}\n";
        conf.close();
        pid_t pid = spawn({nginx, "-e", d + "/error.log", "-p", d + "/", "-c", d + "/nginx.conf"});
        for (int i = 0; i < 100 && pid > 0; ++i) {
            if (accepting(port)) {
                s.nginx = pid;
                s.nginxPort = port;
                break;
            }
            if (exited(pid)) break;  // the port was taken meanwhile: try another
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (s.nginx < 0 && pid > 0 && !exited(pid)) stop(pid);
    }
    if (s.nginx < 0) s.skipReason = "nginx did not start; see " + (s.dir / "error.log").string();
}

void startFaultServer(Servers& s) {
    std::string python = firstExisting({"/usr/bin/python3", "/usr/local/bin/python3"});
    if (python.empty()) {
        s.skipReason = "python3 is not installed";
        return;
    }
    fs::path portFile = s.dir / "fault.port";
    std::string script = std::string(ZV_SOURCE_DIR) + "/tests/platform/http_fault_server.py";
    s.fault = spawn({python, script, s.www.string(), portFile.string(), (s.dir / "fault.log").string()});
    for (int i = 0; i < 200 && s.fault > 0; ++i) {
        std::ifstream f(portFile);
        if (f >> s.faultPort) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    s.skipReason = "the fault server did not start";
}

// A test program killed by a timeout or a crash runs no teardown: a child
// process of its own stops the servers when the program is gone (the pipe's
// write end closes with it), so none outlives a run.
pid_t startWatchdog(pid_t a, pid_t b) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[1]);
        char c;
        while (read(fds[0], &c, 1) > 0) {
        }
        if (a > 0) kill(a, SIGTERM);
        if (b > 0) kill(b, SIGTERM);
        _exit(0);
    }
    close(fds[0]);
    if (pid < 0) close(fds[1]);
    return pid;
}

class Http : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        servers = new Servers();
        Servers& s = *servers;
        if (httpFileOps.read == nullptr) {
            s.skipReason = "built without http";
            return;
        }
#ifdef ZV_TEST_NO_LIBCURL
        s.skipReason = "no libcurl for this target (HttpLibrary.UrlOpenFailsCleanlyWithoutLibcurl)";
        s.expectedSkip = true;
        return;
#endif
        // Straight to 127.0.0.1 whatever proxy the environment names.
        setenv("no_proxy", "*", 1);
        const char* tmp = getenv("TMPDIR");
        std::string base = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zvhttp.XXXXXX";
        std::vector<char> name(base.begin(), base.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) == nullptr) {
            s.skipReason = "no temporary directory under " + base;
            return;
        }
        s.dir = name.data();
        s.www = s.dir / "www";
        fs::create_directories(s.www);
        // nginx workers may run as another user.
        fs::permissions(s.dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
        s.sample = build(videoAudio(200, 10, 2000, 640)).bytes;
        s.big = noise(kBigSize, 7);
        s.small = noise(1000, 3);
        writeFile(s.www / "sample.avi", s.sample);
        writeFile(s.www / "big.bin", s.big);
        writeFile(s.www / "small.bin", s.small);
        writeFile(s.www / "empty.bin", Bytes());
        startNginx(s);
        if (s.skipReason.empty()) startFaultServer(s);
        s.watchdog = startWatchdog(s.nginx, s.fault);
    }

    static void TearDownTestSuite() {
        if (servers->watchdog > 0) {
            kill(servers->watchdog, SIGKILL);
            waitpid(servers->watchdog, nullptr, 0);
        }
        stop(servers->nginx);
        stop(servers->fault);
        std::error_code ec;
        if (!servers->dir.empty()) fs::remove_all(servers->dir, ec);
        delete servers;
        servers = nullptr;
    }

    void SetUp() override {
        if (servers->skipReason.empty()) return;
        // Where the tools are expected, a missing one is a failure.
        const char* ci = getenv("CI");
        if (httpFileOps.read != nullptr && !servers->expectedSkip && ci != nullptr &&
            std::strcmp(ci, "true") == 0) {
            FAIL() << servers->skipReason;
        }
        GTEST_SKIP() << servers->skipReason;
    }

    static std::string url(const std::string& name) {
        return "http://127.0.0.1:" + std::to_string(servers->nginxPort) + "/" + name;
    }
    static std::string faultUrl(const std::string& path) {
        return "http://127.0.0.1:" + std::to_string(servers->faultPort) + "/" + path;
    }
    static std::string path(const std::string& name) { return (servers->www / name).string(); }

    // nginx writes its log line once the response is out: give it a moment.
    static std::vector<Hit> nginxHits() {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::vector<Hit> hits;
        for (const std::string& line : readLines(servers->dir / "access.log")) {
            std::istringstream in(line);
            Hit h;
            in >> h.connection >> h.status >> h.bytes >> h.uri >> h.range >> h.ifRange;
            hits.push_back(h);
        }
        return hits;
    }
    static std::vector<std::string> faultHits() { return readLines(servers->dir / "fault.log"); }
};

ZVfileStream* openUrl(const std::string& u) {
    void* h = fetchOpen(u.c_str(), 32);
    if (h == nullptr) return nullptr;
    ZVfileStream* s = new ZVfileStream();
    if (s->OpenWithOps(h, 4096, 2, httpFileOps) != STATUS_OK) {
        httpFileOps.close(h);
        delete s;
        return nullptr;
    }
    return s;
}

ZVfileStream* openPath(const std::string& p) {
    ZVfileStream* s = new ZVfileStream();
    if (s->Open(p.c_str(), 4096, 2) != STATUS_OK) {
        delete s;
        return nullptr;
    }
    return s;
}

Bytes readAt(ZVfileStream* s, uint64_t pos, uint32_t n) {
    Bytes b(n);
    s->Seek(pos);
    if (s->Read(n, b.data()) != STATUS_OK) return Bytes();
    return b;
}

Bytes slice(const Bytes& b, uint64_t pos, uint32_t n) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(pos),
                 b.begin() + static_cast<std::ptrdiff_t>(pos + n));
}

// The whole resource in odd-sized pieces, through the stream's window and
// past it.
Bytes readAll(ZVfileStream* s, uint64_t size) {
    Bytes all;
    s->Seek(0);
    const uint32_t pieces[] = {1, 17, 4095, 4096, 70000, 333};
    for (int i = 0; all.size() < size; ++i) {
        uint32_t n = pieces[i % 6];
        if (n > size - all.size()) n = static_cast<uint32_t>(size - all.size());
        Bytes b(n);
        if (s->Read(n, b.data()) != STATUS_OK) break;
        all.insert(all.end(), b.begin(), b.end());
    }
    return all;
}

}  // namespace

TEST_F(Http, BytesAndSizesAgreeWithThePath) {
    struct Row {
        const char* name;
        const char* fileName;
        const Bytes* bytes;
    };
    const Row rows[] = {
        {"sample.avi", "sample.avi", &servers->sample},
        {"big.bin", "big.bin", &servers->big},
        {"small.bin", "small.bin", &servers->small},
        // nginx's 302 carries a body of its own, which must not count.
        {"moved.avi", "sample.avi", &servers->sample},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ZVfileStream* byPath = openPath(path(r.fileName));
        ZVfileStream* byUrl = openUrl(url(r.name));
        ASSERT_NE(nullptr, byPath);
        ASSERT_NE(nullptr, byUrl);
        ASSERT_EQ(STATUS_OK, byPath->SeekToEnd());
        ASSERT_EQ(STATUS_OK, byUrl->SeekToEnd());
        EXPECT_EQ(r.bytes->size(), byUrl->GetPosition());
        EXPECT_EQ(byPath->GetPosition(), byUrl->GetPosition());
        EXPECT_TRUE(readAll(byUrl, r.bytes->size()) == *r.bytes);
        // Backwards and scattered, across block edges.
        const uint64_t size = r.bytes->size();
        const uint64_t spots[] = {size - 16, size / 2, 65536 - 8, 196608 - 8, 3, 0};
        for (uint64_t pos : spots) {
            if (pos + 16 > size) continue;
            SCOPED_TRACE(pos);
            EXPECT_TRUE(readAt(byUrl, pos, 16) == readAt(byPath, pos, 16));
        }
        // Past the end: nothing, as from the path.
        uint8_t b = 0;
        byUrl->Seek(size);
        EXPECT_EQ(0u, byUrl->ReadUInt8(&b));
        byUrl->Seek(size - 1);
        EXPECT_EQ(1u, byUrl->ReadUInt8(&b));
        EXPECT_EQ(r.bytes->back(), b);
        delete byPath;
        delete byUrl;
    }
}

TEST_F(Http, EmptyResourceOpensWithSizeZero) {
    ZVfileStream* s = openUrl(url("empty.bin"));
    ASSERT_NE(nullptr, s);
    ASSERT_EQ(STATUS_OK, s->SeekToEnd());
    EXPECT_EQ(0u, s->GetPosition());
    uint8_t b = 0;
    s->Seek(0);
    EXPECT_EQ(0u, s->ReadUInt8(&b));
    delete s;
}

// The index readers' pattern: read an entry, seek to the chunk it names,
// read a header there, back to the next entry. Blocks and the per-handle
// cache keep this to a handful of requests; one request per entry would be
// thousands. One connection serves them all.
TEST_F(Http, IndexPatternCostsRequestsPerBlockOnOneConnection) {
    struct Row {
        const char* name;
        bool backward;
        size_t maxRequests;
    };
    // Measured: 8 forward (blocks grow to 1 MiB), 42 backward (64 KiB
    // blocks, which do not grow backwards).
    const Row rows[] = {{"forward", false, 16}, {"backward", true, 48}};
    const uint64_t indexPos = 2600000;
    const int entries = 8192;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        size_t mark = nginxHits().size();
        ZVfileStream* s = openUrl(url("big.bin"));
        ASSERT_NE(nullptr, s);
        int wrong = 0;
        for (int k = 0; k < entries; ++k) {
            int i = r.backward ? entries - 1 - k : k;
            uint64_t entry = indexPos + 16u * static_cast<uint64_t>(i);
            uint64_t chunk = 4096 + 300u * static_cast<uint64_t>(i);
            if (readAt(s, entry, 16) != slice(servers->big, entry, 16)) ++wrong;
            if (readAt(s, chunk, 8) != slice(servers->big, chunk, 8)) ++wrong;
        }
        EXPECT_EQ(0, wrong);
        // The stream's own window alone would have gone to the source this often.
        EXPECT_GT(s->GetSourceReadCount(), 1000u);
        delete s;
        std::vector<Hit> hits = nginxHits();
        ASSERT_GT(hits.size(), mark);
        std::vector<Hit> mine(hits.begin() + static_cast<std::ptrdiff_t>(mark), hits.end());
        std::cout << "[ info     ] " << r.name << " index pattern: " << mine.size() << " requests\n";
        EXPECT_LE(mine.size(), r.maxRequests);
        for (const Hit& h : mine) {
            EXPECT_EQ(mine[0].connection, h.connection);
            EXPECT_EQ(206, h.status);
        }
    }
}

namespace {

// Everything the walk and the queries tell of a file, compared between two
// opens of it.
void expectSameQueries(ZVAviDemux* byPath, ZVAviDemux* byUrl) {
    const ZVaviCore* c1 = ZVaviCoreFromHandle(byPath);
    const ZVaviCore* c2 = ZVaviCoreFromHandle(byUrl);
    EXPECT_NE(0u, c2->fileSize);
    EXPECT_EQ(c1->fileSize, c2->fileSize);
    for (int32_t type : {0, 2}) {
        SCOPED_TRACE(type);
        tagStreamHeader h1, h2;
        uint8_t f1[64], f2[64];
        std::memset(&h1, 0, sizeof(h1));
        std::memset(&h2, 0xAA, sizeof(h2));
        std::memset(f1, 0, sizeof(f1));
        std::memset(f2, 0, sizeof(f2));
        ASSERT_EQ(STATUS_OK, ZVAviPushGetStreamInfo(byPath, type, &h1, f1));
        ASSERT_EQ(STATUS_OK, ZVAviPushGetStreamInfo(byUrl, type, &h2, f2));
        EXPECT_EQ(0, std::memcmp(&h1, &h2, sizeof(h1)));
        EXPECT_EQ(0, std::memcmp(f1, f2, sizeof(f1)));
        EXPECT_EQ(ZVAviPushGetTimeScale(byPath, type), ZVAviPushGetTimeScale(byUrl, type));
        EXPECT_EQ(ZVAviPushGetSampleRate(byPath, type), ZVAviPushGetSampleRate(byUrl, type));
    }
    uint32_t a1 = 0, a2 = 1, b1 = 0, b2 = 1;
    EXPECT_EQ(STATUS_OK, ZVAviPushGetVideoTiming(byPath, &a1, &b1));
    EXPECT_EQ(STATUS_OK, ZVAviPushGetVideoTiming(byUrl, &a2, &b2));
    EXPECT_EQ(a1, a2);
    EXPECT_EQ(b1, b2);
    EXPECT_EQ(STATUS_OK, ZVAviPushGetVideoSize(byPath, &a1, &b1));
    EXPECT_EQ(STATUS_OK, ZVAviPushGetVideoSize(byUrl, &a2, &b2));
    EXPECT_EQ(a1, a2);
    EXPECT_EQ(b1, b2);
    uint64_t d1 = 0, d2 = 1;
    EXPECT_EQ(STATUS_OK, ZVAviPushGetDuration(byPath, &d1));
    EXPECT_EQ(STATUS_OK, ZVAviPushGetDuration(byUrl, &d2));
    EXPECT_EQ(d1, d2);
    EXPECT_EQ(ZVaviPushGetAudioStreamCount(byPath), ZVaviPushGetAudioStreamCount(byUrl));
    EXPECT_EQ(ZVAviPushIsInterleaved(byPath), ZVAviPushIsInterleaved(byUrl));
    EXPECT_EQ(ZVAviPushGetVideoStreamID(byPath), ZVAviPushGetVideoStreamID(byUrl));
    EXPECT_EQ(ZVAviPushGetMoviOffset(byPath, &a1), ZVAviPushGetMoviOffset(byUrl, &a2));
    EXPECT_EQ(a1, a2);
    EXPECT_EQ(ZVAviPushGetMoviSize(byPath, &a1), ZVAviPushGetMoviSize(byUrl, &a2));
    EXPECT_EQ(a1, a2);
    EXPECT_EQ(ZVAviPushGetIdx1Offset(byPath, &a1), ZVAviPushGetIdx1Offset(byUrl, &a2));
    EXPECT_EQ(a1, a2);
    EXPECT_EQ(c1->moviCount, c2->moviCount);
    EXPECT_EQ(c1->useIdx1, c2->useIdx1);
    EXPECT_EQ(c1->odmlIndexCount, c2->odmlIndexCount);
}

// Every idx1 entry and the chunk header it names, as the index readers go:
// entry, chunk, next entry.
std::vector<uint32_t> walkIdx1(ZVAviDemux* d) {
    ZVaviCore* c = ZVaviCoreFromHandle(d);
    std::vector<uint32_t> seen;
    for (uint32_t e = 0; e + 16 <= c->idx1Size; e += 16) {
        uint32_t offset = 0, flags = 0, size = 0, chunkType = 0, chunkSize = 0, dataPos = 0;
        uint16_t stream = 0, chunkStream = 0;
        if (c->getIndexEntry(c->parseStream, c->idx1Offset + e, &offset, &flags, &size, c->moviOffset,
                             &stream, &chunkType) != STATUS_OK ||
            c->getChunkInfo(c->parseStream, offset, &chunkStream, &chunkSize, &dataPos) != STATUS_OK) {
            seen.push_back(0xFFFFFFFF);
            break;
        }
        seen.insert(seen.end(), {offset, flags, size, chunkStream, chunkSize, dataPos});
    }
    return seen;
}

}  // namespace

TEST_F(Http, PushOpenAgreesByPathAndByUrlOnOneConnection) {
    writeFile(servers->www / "odml.avi", build(openDmlFile(100, 3, 10, 2000, 640)).bytes);
    for (const char* name : {"sample.avi", "odml.avi"}) {
        SCOPED_TRACE(name);
        size_t mark = nginxHits().size();
        ZVAviDemux* byPath = nullptr;
        ZVAviDemux* byUrl = nullptr;
        ASSERT_EQ(STATUS_OK, ZVAviPushOpen(path(name).c_str(), &byPath));
        ASSERT_EQ(STATUS_OK, ZVAviPushOpen(url(name).c_str(), &byUrl));
        expectSameQueries(byPath, byUrl);
        size_t afterOpen = nginxHits().size();
        std::vector<uint32_t> walked = walkIdx1(byUrl);
        EXPECT_GE(walked.size(), 6u * 200);  // the OpenDML file indexes its first form only
        EXPECT_TRUE(walked == walkIdx1(byPath));
        EXPECT_EQ(STATUS_OK, ZVAviPushClose(byPath));
        EXPECT_EQ(STATUS_OK, ZVAviPushClose(byUrl));

        // The open fetches twice (the source stream and the walk's stream),
        // and the second fetch shares the first one's cache and connection.
        std::vector<Hit> hits = nginxHits();
        std::vector<std::string> connections;
        for (size_t i = mark; i < hits.size(); ++i) {
            EXPECT_EQ(std::string("/") + name, hits[i].uri);
            bool seen = false;
            for (const std::string& c : connections) seen = seen || c == hits[i].connection;
            if (!seen) connections.push_back(hits[i].connection);
        }
        EXPECT_EQ(1u, connections.size());
        EXPECT_LE(afterOpen - mark, 3u);
        // Every request after the first names the validator it answered with.
        for (size_t i = mark + 1; i < hits.size(); ++i) EXPECT_NE("\"-\"", hits[i].ifRange) << i;
        // Hundreds of entries and chunks, a few blocks.
        std::cout << "[ info     ] " << name << ": open " << afterOpen - mark << " requests, idx1 walk "
                  << hits.size() - afterOpen << "\n";
        EXPECT_LE(hits.size() - afterOpen, 8u);
    }
}

// Requests an open and a first seek cost, from nginx's log. The two fetches
// of a demuxer share one cache, a read near the end fetches one block that
// ends there, and the walk's forward skips over JUNK grow one block instead
// of asking for each chunk header.
TEST_F(Http, OpenAndFirstSeekInFewRequests) {
    AviRecipe junky = videoAudio(200, 10, 2000, 640);
    for (int i = 0; i < 64; ++i) junky.beforeMovi.push_back(junk(128 * 1024));
    // 500,000 idx1 entries (8 MB): the seek table reads all of them.
    AviLayout longIndex = build(videoAudio(250000, 25, 60, 20));
    struct Row {
        const char* name;
        Bytes bytes;
        uint64_t maxRequests;
    };
    const Row rows[] = {
        {"idx1", build(videoAudio(3000, 10, 2000, 640)).bytes, 4},
        {"OpenDML", build(openDmlFile(1000, 3, 10, 2000, 640)).bytes, 4},
        // One request per JUNK chunk header before (68 in all).
        {"64 JUNK chunks of 128 KiB", build(junky).bytes, 16},
        // A whole idx1 read: its size / 256 KiB + the open's requests.
        {"8 MB idx1", longIndex.bytes, longIndex.idx1Size / (256 * 1024) + 2 + 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        writeFile(servers->www / "counted.avi", r.bytes);
        size_t mark = nginxHits().size();
        ZVAviDemux* d = nullptr;
        ASSERT_EQ(STATUS_OK, ZVAviPushOpen(url("counted.avi").c_str(), &d));
        uint64_t position = 0, audioTime = 0, audioFrames = 0, videoFrame = 0;
        EXPECT_EQ(STATUS_OK, ZVAviPushSeekMovi(d, 3000000, &position, &audioTime, &audioFrames, &videoFrame));
        ZVAviPushClose(d);
        std::vector<Hit> hits = nginxHits();
        uint64_t n = hits.size() - mark;
        std::cout << "[ info     ] " << r.name << " (" << r.bytes.size() << " bytes): open + seek " << n
                  << " requests\n";
        EXPECT_LE(n, r.maxRequests);
    }
}

// A packet reader's seek, once the first has made its rows, costs at most 3
// requests: it reads one row and one stretch of the index (or, after a
// recovery, of chunk headers), nothing from the start.
TEST_F(Http, ReaderSeeksInFewRequests) {
    AviRecipe bare = videoAudio(3000, 10, 2000, 640);
    bare.idx1 = Idx1Mode::None;
    struct Row {
        const char* name;
        Bytes bytes;
        bool recover;
    };
    const Row rows[] = {
        {"idx1", build(videoAudio(3000, 10, 2000, 640)).bytes, false},
        {"8 MB idx1", build(videoAudio(250000, 25, 60, 20)).bytes, false},
        {"OpenDML", build(openDmlFile(1000, 3, 10, 2000, 640)).bytes, false},
        {"no index, recovered", build(bare).bytes, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        writeFile(servers->www / "seeks.avi", r.bytes);
        ZVAviDemux* d = nullptr;
        ASSERT_EQ(STATUS_OK, ZVAviPushOpen(url("seeks.avi").c_str(), &d));
        ZVAviReader* reader = nullptr;
        ASSERT_EQ(STATUS_OK, ZVAviReaderCreate(d, &reader));
        if (r.recover) {
            ASSERT_EQ(STATUS_END, ZVAviPushRecoverIndex(d, 0));
        }
        ASSERT_EQ(STATUS_OK, ZVAviReaderSeek(reader, 1000000));
        uint64_t most = 0;
        for (uint64_t t : {uint64_t{97000000}, uint64_t{45100000}, uint64_t{5000000}, uint64_t{119000000},
                           uint64_t{60300000}}) {
            SCOPED_TRACE(t);
            const size_t mark = nginxHits().size();
            ASSERT_EQ(STATUS_OK, ZVAviReaderSeek(reader, t));
            const uint64_t n = nginxHits().size() - mark;
            if (n > most) most = n;
            EXPECT_LE(n, 3u);
        }
        std::cout << "[ info     ] " << r.name << ": a reader seek, at most " << most << " requests\n";
        ZVAviReaderDestroy(reader);
        ZVAviPushClose(d);
    }
}

// The real muxers' files: open and a first seek in at most 4 requests each.
TEST_F(Http, CorpusOpenAndFirstSeekInFewRequests) {
    ZV_REQUIRE_CORPUS();
    for (const zvtest::CorpusFile& f : zvtest::corpusFiles()) {
        if (f.has("big") || !(f.has("idx1") || f.has("odml"))) continue;
        SCOPED_TRACE(f.name);
        fs::copy_file(f.path, servers->www / f.name, fs::copy_options::overwrite_existing);
        size_t mark = nginxHits().size();
        ZVAviDemux* d = nullptr;
        ASSERT_EQ(STATUS_OK, ZVAviPushOpen(url(f.name).c_str(), &d));
        uint64_t position = 0, audioTime = 0, audioFrames = 0, videoFrame = 0;
        ZVAviPushSeekMovi(d, 1000000, &position, &audioTime, &audioFrames, &videoFrame);
        ZVAviPushClose(d);
        EXPECT_LE(nginxHits().size() - mark, 4u);
    }
}

// One long read (an index chunk read whole) is one request sized by it; a
// read near the end is one block ending at the end.
TEST_F(Http, LongReadAndTailReadAreOneRequestEach) {
    void* h = fetchOpen(url("big.bin").c_str(), 32);
    ASSERT_NE(nullptr, h);
    struct Row {
        const char* name;
        uint64_t pos;
        uint32_t size;
        size_t requests;
    };
    const Row rows[] = {
        {"300 KB from an odd place", 1000003, 300000, 1},
        {"16 bytes 100 KB before the end", kBigSize - 100000, 16, 1},
        {"the last byte, in that block", kBigSize - 1, 1, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        size_t mark = nginxHits().size();
        Bytes b(r.size);
        uint32_t got = 0;
        EXPECT_EQ(STATUS_OK, httpFileOps.read(h, r.pos, b.data(), r.size, &got));
        EXPECT_EQ(r.size, got);
        EXPECT_TRUE(b == slice(servers->big, r.pos, r.size));
        EXPECT_EQ(r.requests, nginxHits().size() - mark);
    }
    httpFileOps.close(h);
}

// Only "http://" in any letter case goes to the network; "http:/" and
// "https://" are paths (here, relative ones that exist in the working folder).
TEST_F(Http, SchemeDecidesTheRoute) {
    fs::path home = fs::current_path();
    fs::path work = servers->dir / "cwd";
    fs::create_directories(work / "http:");
    fs::create_directories(work / "https:");
    writeFile(work / "http:" / "sample.avi", servers->sample);
    writeFile(work / "https:" / "sample.avi", servers->sample);
    fs::current_path(work);
    struct Row {
        std::string name, target;
        bool network;
    };
    const std::string hostPart = "127.0.0.1:" + std::to_string(servers->nginxPort) + "/sample.avi";
    const Row rows[] = {
        {"upper case", "HTTP://" + hostPart, true},
        {"mixed case", "Http://" + hostPart, true},
        {"one slash", "http:/sample.avi", false},
        {"https", "https://sample.avi", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        size_t mark = nginxHits().size();
        ZVAviDemux* d = nullptr;
        EXPECT_EQ(STATUS_OK, ZVAviPushOpen(r.target.c_str(), &d));
        EXPECT_NE(nullptr, d);
        ZVAviPushClose(d);
        EXPECT_EQ(r.network, nginxHits().size() > mark);
    }
    // Without the file at the path, "https://" fails as a path would.
    fs::current_path(home);
    ZVAviDemux* d = reinterpret_cast<ZVAviDemux*>(&home);
    EXPECT_EQ(STATUS_ERROR, ZVAviPushOpen(("https://" + hostPart).c_str(), &d));
    EXPECT_EQ(nullptr, d);
}

TEST_F(Http, MissingResourceFailsTheOpen) {
    EXPECT_EQ(nullptr, fetchOpen(url("missing.avi").c_str(), 32));
    ZVAviDemux* d = reinterpret_cast<ZVAviDemux*>(servers);
    EXPECT_EQ(STATUS_ERROR, ZVAviPushOpen(url("missing.avi").c_str(), &d));
    EXPECT_EQ(nullptr, d);
    EXPECT_EQ(nullptr, fetchOpen(nullptr, 32));
    EXPECT_EQ(nullptr, fetchOpen("ftp://127.0.0.1/x", 32));
    // Control bytes and spaces never reach a request.
    size_t mark = nginxHits().size();
    for (const char* tail : {"sample.avi\r\nX-Injected: 1", "sample.avi HTTP/1.0", "sample\x7f.avi"}) {
        SCOPED_TRACE(tail);
        EXPECT_EQ(nullptr, fetchOpen(url(tail).c_str(), 32));
    }
    EXPECT_EQ(mark, nginxHits().size());
}

TEST_F(Http, AllocationFailuresLeaveNothingBehind) {
    struct Off {
        ~Off() { ZVTestFailAllocation(0, 0); }
    } off;
    const std::string u = url("small.bin");
    int64_t live = ZVTestLiveAllocations();
    bool opened = false;
    for (uint32_t nth = 1; nth <= 8 && !opened; ++nth) {
        SCOPED_TRACE(nth);
        ZVTestFailAllocation(nth, 0);
        void* h = fetchOpen(u.c_str(), 32);
        ZVTestFailAllocation(0, 0);
        if (h != nullptr) {
            opened = true;
            httpFileOps.close(h);
        }
        EXPECT_EQ(live, ZVTestLiveAllocations());
    }
    EXPECT_TRUE(opened);
}

// Misbehaving servers. Each row: the path on the fault server, whether
// fetchOpen succeeds, whether the whole file then reads back, and what the
// server must have seen.
TEST_F(Http, FaultyServers) {
    EnvSetting stall("ZV_HTTP_STALL_TIMEOUT_MS", "1000");
    EnvSetting request("ZV_HTTP_REQUEST_TIMEOUT_MS", "3000");
    struct Row {
        const char* name;
        const char* path;
        bool opens;
        bool sizeKnown;
        bool readsBack;
        size_t minHits, maxHits;   // requests the server saw
        const char* mustSee;       // a log line it saw, or null
    };
    const Row rows[] = {
        // 1 MiB blocks, each streamed from the start: 1 + 4 forward, then the
        // backward reads of the test refetch.
        {"Range ignored", "norange/big.bin", true, true, true, 5, 12, nullptr},
        // Reads on to the end, where a 416 says there is no more.
        {"size never told", "nototal/big.bin", true, false, true, 4, 12, nullptr},
        {"404", "nothing.avi", false, false, false, 1, 1, nullptr},
        // Each body ends halfway: one retry from where it stopped, then failure.
        {"every body cut", "cut/big.bin", false, false, false, 2, 2, "/cut/big.bin bytes=32768-65535"},
        {"one body cut", "cutonce/big.bin", true, true, true, 2, 20, "/cutonce/big.bin bytes=196608-327679"},
        {"later bodies cut", "cutlater/big.bin", true, true, false, 3, 3, "/cutlater/big.bin bytes=196608-327679"},
        {"never answers", "hang", false, false, false, 1, 1, nullptr},
        {"answers only the first", "hanglater/big.bin", true, true, false, 2, 2, nullptr},
        // Never stalls long enough for the stall timeout: the request timeout ends it.
        {"trickles", "trickle", false, false, false, 1, 1, nullptr},
        {"three redirects", "redirect/3/big.bin", true, true, true, 5, 20, nullptr},
        {"redirect loop", "loop", false, false, false, 6, 6, nullptr},
        {"redirect to file://", "tofile", false, false, false, 1, 1, nullptr},
        {"redirect to https://", "tohttps", false, false, false, 1, 1, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        size_t mark = faultHits().size();
        auto t0 = std::chrono::steady_clock::now();
        ZVfileStream* s = openUrl(faultUrl(r.path));
        EXPECT_EQ(r.opens, s != nullptr);
        if (s != nullptr) {
            if (r.sizeKnown) {
                ASSERT_EQ(STATUS_OK, s->SeekToEnd());
                EXPECT_EQ(kBigSize, s->GetPosition());
            } else {
                EXPECT_EQ(STATUS_ERROR, s->SeekToEnd());
            }
            Bytes all = readAll(s, kBigSize);
            EXPECT_EQ(r.readsBack, all == servers->big);
            if (r.readsBack) {
                uint8_t b = 0;
                s->Seek(kBigSize);
                EXPECT_EQ(0u, s->ReadUInt8(&b));
                for (uint64_t pos : {uint64_t{2000000}, uint64_t{100}, uint64_t{kBigSize - 5}}) {
                    EXPECT_TRUE(readAt(s, pos, 5) == slice(servers->big, pos, 5));
                }
            } else {
                EXPECT_LT(all.size(), kBigSize);
            }
            delete s;
        }
        // No call outlives the timeouts.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(12));
        std::vector<std::string> hits = faultHits();
        std::vector<std::string> mine(hits.begin() + static_cast<std::ptrdiff_t>(mark), hits.end());
        EXPECT_GE(mine.size(), r.minHits);
        EXPECT_LE(mine.size(), r.maxHits);
        if (r.mustSee != nullptr) {
            bool seen = false;
            for (const std::string& h : mine) seen = seen || h == r.mustSee;
            EXPECT_TRUE(seen) << r.mustSee;
        }
        if (std::strncmp(r.path, "redirect/", 9) == 0) {
            // After the chain (four redirects), blocks are asked of where it led.
            for (size_t i = 4; i < mine.size(); ++i) EXPECT_EQ(0u, mine[i].rfind("/range/big.bin", 0));
        }
    }
}

namespace {

// A demuxer opened as ZVAviPushOpenEx opens one: the options first.
struct TimedOpen {
    ZVaviCore* core = nullptr;
    ZVStatus status = STATUS_ERROR;
    long ms = 0;
};

TimedOpen openWithOptions(const std::string& u, const ZVAviOpenOptions& o) {
    TimedOpen t;
    t.core = new ZVaviCore(1);
    applyOpenOptions(t.core, &o);
    auto t0 = std::chrono::steady_clock::now();
    t.status = t.core->open(u.c_str());
    t.ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - t0)
                                 .count());
    return t;
}

ZVAviOpenOptions options(uint32_t connectMs, uint32_t stallMs, uint32_t requestMs, uint32_t callMs,
                         ZVAviAbort* abort) {
    ZVAviOpenOptions o;
    std::memset(&o, 0, sizeof(o));
    o.structSize = sizeof(o);
    o.connectTimeoutMs = connectMs;
    o.stallTimeoutMs = stallMs;
    o.requestTimeoutMs = requestMs;
    o.callTimeoutMs = callMs;
    o.abort = abort;
    return o;
}

// Triggers the token after a delay, from another thread.
struct DelayedAbort {
    DelayedAbort(ZVAviAbort* token, int ms)
        : thread([token, ms] {
              if (ms < 0) return;
              std::this_thread::sleep_for(std::chrono::milliseconds(ms));
              ZVAviAbortTrigger(token);
          }) {}
    ~DelayedAbort() {
        if (thread.joinable()) thread.join();
    }
    std::thread thread;
};

}  // namespace

// A call blocked on the network ends by the host's abort or by a setting,
// not after the 15 s stall or 120 s request defaults; the demuxer is then
// destroyed with nothing left behind.
TEST_F(Http, BlockedOpenEndsByAbortOrSetting) {
    struct Row {
        const char* name;
        const char* path;
        uint32_t stallMs, requestMs, callMs;
        int abortAfterMs;  // -1: none
        int32_t reason;
        long minMs, maxMs;
    };
    // The abort is looked at every 50 ms, also while the server is silent
    // (libcurl's own progress calls come once a second then): within 200 ms
    // of the trigger, whenever it comes.
    const Row rows[] = {
        {"abort, server silent", "hang", 30000, 0, 0, 100, ZVAVI_REASON_ABORTED, 90, 300},
        {"abort, server silent, later", "hang", 30000, 0, 0, 650, ZVAVI_REASON_ABORTED, 640, 850},
        {"abort, server silent, later still", "hang", 30000, 0, 0, 1350, ZVAVI_REASON_ABORTED, 1340, 1550},
        {"abort, server trickling", "trickle", 30000, 0, 0, 100, ZVAVI_REASON_ABORTED, 90, 300},
        {"stall setting", "hang", 1000, 0, 0, -1, ZVAVI_REASON_TIMED_OUT, 900, 3000},
        {"request setting", "trickle", 30000, 1500, 0, -1, ZVAVI_REASON_TIMED_OUT, 1400, 3000},
        // Above the stall threshold for ever: only the call's deadline ends it.
        {"call deadline", "trickle", 30000, 60000, 1200, -1, ZVAVI_REASON_TIMED_OUT, 1100, 3000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        int64_t live = ZVTestLiveAllocations();
        ZVAviAbort* token = ZVAviAbortCreate();
        ASSERT_NE(nullptr, token);
        ZVAviOpenOptions o = options(0, r.stallMs, r.requestMs, r.callMs, token);
        TimedOpen t;
        {
            DelayedAbort abort(token, r.abortAfterMs);
            t = openWithOptions(faultUrl(r.path), o);
        }
        EXPECT_EQ(STATUS_ERROR, t.status);
        EXPECT_EQ(r.reason, t.core->netFailure.reason);
        EXPECT_GE(t.ms, r.minMs);
        EXPECT_LE(t.ms, r.maxMs);
        std::cout << "[ info     ] " << r.name << ": " << t.ms << " ms\n";
        delete t.core;
        ZVAviAbortDestroy(token);
        EXPECT_EQ(live, ZVTestLiveAllocations());
    }
}

// A seek whose reads block is aborted the same way; the token stays raised
// until cleared, and the demuxer still closes cleanly.
TEST_F(Http, AbortEndsABlockedSeek) {
    // An idx1 of 960 KB: the seek reads it in several requests after the open.
    Bytes file = build(videoAudio(30000, 10, 100, 64)).bytes;
    writeFile(servers->www / "seekable.avi", file);
    // How many requests the open takes, from a server that answers them all.
    size_t mark = faultHits().size();
    ZVAviOpenOptions plain = options(0, 0, 0, 0, nullptr);
    TimedOpen probe = openWithOptions(faultUrl("range/seekable.avi"), plain);
    ASSERT_EQ(STATUS_OK, probe.status);
    delete probe.core;
    size_t openRequests = faultHits().size() - mark;
    ASSERT_GE(openRequests, 1u);

    int64_t live = ZVTestLiveAllocations();
    ZVAviAbort* token = ZVAviAbortCreate();
    ZVAviOpenOptions o = options(0, 30000, 0, 0, token);
    TimedOpen t = openWithOptions(faultUrl("hangafter/" + std::to_string(openRequests) + "/seekable.avi"), o);
    ASSERT_EQ(STATUS_OK, t.status);
    uint64_t position = 0, audioTime = 0, audioFrames = 0, videoFrame = 0;
    auto t0 = std::chrono::steady_clock::now();
    ZVStatus st;
    {
        DelayedAbort abort(token, 100);
        st = t.core->seekMovi(100000000, &position, &audioTime, &audioFrames, &videoFrame);
    }
    long ms = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
    EXPECT_EQ(STATUS_ERROR, st);
    EXPECT_EQ(ZVAVI_REASON_ABORTED, t.core->netSettings.failure.reason);
    EXPECT_LE(ms, 300);
    // The table read up to the abort is not kept as the file's.
    EXPECT_EQ(0, t.core->indexBuilt());
    // Still raised: the next call fails at once, without a request.
    size_t before = faultHits().size();
    t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(STATUS_ERROR, t.core->InitIFrame(0));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200));
    EXPECT_EQ(before, faultHits().size());
    ZVAviAbortClear(token);
    // The packet reader's reads end the same way.
    {
        DelayedAbort abort(token, 100);
        t0 = std::chrono::steady_clock::now();
        ZVAviReader* reader = nullptr;
        ZVStatus rs = ZVAviReaderCreate(ZVaviCoreToHandle(t.core), &reader);
        ZVAviPacket p;
        for (int i = 0; i < 1000000 && rs == STATUS_OK; ++i) rs = ZVAviReaderRead(reader, &p);
        EXPECT_EQ(STATUS_ERROR, rs);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(300));
        ZVAviReaderDestroy(reader);
    }
    ZVAviAbortClear(token);
    delete t.core;
    ZVAviAbortDestroy(token);
    EXPECT_EQ(live, ZVTestLiveAllocations());
}

// Why a fetch fails, for each cause made for real.
TEST_F(Http, FetchFailureReasons) {
    const std::string refused = "http://127.0.0.1:" + std::to_string(freePort()) + "/sample.avi";
    const std::string hostPart = "127.0.0.1:" + std::to_string(servers->nginxPort);
    struct Row {
        const char* name;
        std::string url;
        int32_t reason;
        int32_t detail;  // -1: any
        bool reachesServer;
    };
    const Row rows[] = {
        {"404", url("missing.avi"), ZVAVI_REASON_HTTP_STATUS, 404, true},
        {"connection refused", refused, ZVAVI_REASON_CONNECTION_REFUSED, ECONNREFUSED, false},
        {"host not resolved", "http://zvavi-test.invalid/x.avi", ZVAVI_REASON_HOST_NOT_RESOLVED, 0, false},
        {"silent server", faultUrl("hang"), ZVAVI_REASON_TIMED_OUT, 0, true},
        {"redirect loop", faultUrl("loop"), ZVAVI_REASON_REDIRECT_REFUSED, -1, true},
        {"redirect to file://", faultUrl("tofile"), ZVAVI_REASON_REDIRECT_REFUSED, -1, true},
        {"redirect to https://", faultUrl("tohttps"), ZVAVI_REASON_REDIRECT_REFUSED, -1, true},
        // Followed, the credentials would go out as Basic authentication.
        {"redirect with user information", faultUrl("touser"), ZVAVI_REASON_REDIRECT_REFUSED, -1, true},
        {"redirect with user information, scheme-relative", faultUrl("touser/relative"),
         ZVAVI_REASON_REDIRECT_REFUSED, -1, true},
        {"every body cut", faultUrl("cut/big.bin"), ZVAVI_REASON_NETWORK, -1, true},
        {"206 without Content-Range", faultUrl("badrange/big.bin"), ZVAVI_REASON_NO_RANGE, 0, true},
        // libcurl would send these as Basic authentication, in clear text.
        {"user and password", "http://user:secret@" + hostPart + "/sample.avi", ZVAVI_REASON_URL_REFUSED, 0, false},
        {"user only", "http://user@" + hostPart + "/sample.avi", ZVAVI_REASON_URL_REFUSED, 0, false},
        {"empty user information", "http://@" + hostPart + "/sample.avi", ZVAVI_REASON_URL_REFUSED, 0, false},
        {"a line break", url("sample.avi\r\nX: 1"), ZVAVI_REASON_URL_REFUSED, 0, false},
        {"another scheme", "ftp://" + hostPart + "/sample.avi", ZVAVI_REASON_INVALID_ARGUMENT, 0, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        size_t nginxMark = nginxHits().size(), faultMark = faultHits().size();
        ZVFetchSettings settings;
        std::memset(&settings, 0, sizeof(settings));
        settings.stallTimeoutMs = 1000;
        ZVFetchFailure why = {-1, -1};
        void* h = fetchOpenWith(r.url.c_str(), 32, &settings, &why);
        EXPECT_EQ(nullptr, h);
        if (h != nullptr) httpFileOps.close(h);
        EXPECT_EQ(r.reason, why.reason);
        if (r.detail >= 0) {
            EXPECT_EQ(r.detail, why.detail);
        }
        EXPECT_EQ(why.reason, settings.failure.reason);
        EXPECT_EQ(nullptr, settings.shared);
        bool reached = nginxHits().size() > nginxMark || faultHits().size() > faultMark;
        EXPECT_EQ(r.reachesServer, reached);
        for (const std::string& h : faultHits()) EXPECT_EQ(std::string::npos, h.find("?touser")) << h;
    }
    // A path in the query or the fragment is no user information.
    ZVFetchFailure why = {-1, -1};
    void* h = fetchOpenWith((url("sample.avi") + "?from=a@b").c_str(), 32, nullptr, &why);
    EXPECT_NE(nullptr, h);
    EXPECT_EQ(ZVAVI_REASON_NONE, why.reason);
    if (h != nullptr) httpFileOps.close(h);
}

// The resource changes between requests and the read fails instead of
// mixing two files: the If-Range of the first response's strong ETag no
// longer matches and the server sends the whole new resource; a weak ETag
// (never sent as If-Range) differs; the size differs, told by a 416. A weak
// ETag that stays the same, W/ or not, is no change.
TEST_F(Http, ChangedResourceFailsTheRead) {
    struct Row {
        const char* name;
        const char* path;
        bool changes;
    };
    const Row rows[] = {
        {"strong ETag", "changing/big.bin", true},
        {"weak ETag", "weak/changing/big.bin", true},
        {"size, by a 416", "shrinking/big.bin", true},
        {"the same weak ETag", "weak/stable/big.bin", false},
        {"the same ETag, weak then strong", "weak/mixed/big.bin", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        void* h = fetchOpen(faultUrl(r.path).c_str(), 32);
        ASSERT_NE(nullptr, h);
        uint8_t b[16];
        uint32_t got = 0;
        EXPECT_EQ(STATUS_OK, httpFileOps.read(h, 100, b, sizeof(b), &got));
        if (!r.changes) {
            EXPECT_EQ(STATUS_OK, httpFileOps.read(h, 2000000, b, sizeof(b), &got));
            EXPECT_TRUE(Bytes(b, b + got) == slice(servers->big, 2000000, 16));
            httpFileOps.close(h);
            continue;
        }
        EXPECT_EQ(STATUS_ERROR, httpFileOps.read(h, 2000000, b, sizeof(b), &got));
        ZVFetchFailure why = {-1, -1};
        fetchLastFailure(h, &why);
        EXPECT_EQ(ZVAVI_REASON_RESOURCE_CHANGED, why.reason);
        // Every later read fails too, without asking again.
        size_t mark = faultHits().size();
        EXPECT_EQ(STATUS_ERROR, httpFileOps.read(h, 3000000, b, sizeof(b), &got));
        EXPECT_EQ(STATUS_ERROR, httpFileOps.read(h, 100, b, sizeof(b), &got));
        EXPECT_EQ(mark, faultHits().size());
        httpFileOps.close(h);
    }
}

// Without a size (Content-Range "bytes S-E/*"), the end of the resource is
// learnt once, from the 416 or the short range, and reads past it then cost
// no request.
TEST_F(Http, EndOfResourceIsRemembered) {
    void* h = fetchOpen(faultUrl("nototal/big.bin").c_str(), 32);
    ASSERT_NE(nullptr, h);
    uint64_t size = 0;
    EXPECT_EQ(STATUS_ERROR, httpFileOps.size(h, &size));
    uint8_t b[64];
    uint32_t got = 0;
    EXPECT_EQ(STATUS_END, httpFileOps.read(h, uint64_t{1} << 40, b, sizeof(b), &got));
    EXPECT_EQ(STATUS_OK, httpFileOps.read(h, kBigSize - 10, b, sizeof(b), &got));
    EXPECT_EQ(10u, got);
    size_t mark = faultHits().size();
    for (uint64_t pos : {uint64_t{kBigSize}, uint64_t{kBigSize} + 1, uint64_t{1} << 40, uint64_t{1} << 62}) {
        SCOPED_TRACE(pos);
        EXPECT_EQ(STATUS_END, httpFileOps.read(h, pos, b, sizeof(b), &got));
    }
    EXPECT_EQ(mark, faultHits().size());
    httpFileOps.close(h);
}

// libcurl is loaded by the first fetch, not at start, so a host that only
// opens files never maps it. The tests above have loaded it into this
// process: each case runs in a process of its own, a death test that starts
// this program anew.
namespace {

bool curlMapped() {
    for (const std::string& line : readLines("/proc/self/maps")) {
        if (line.find("libcurl") != std::string::npos) return true;
    }
    return false;
}

struct LoadCase {
    const char* name;
    const char* library;  // ZV_HTTP_CURL_LIBRARY, or null for none
    bool loads;
};

// Exits 0 when every step holds; else names the one that failed and exits 1.
[[noreturn]] void openFileThenUrl(const LoadCase& c) {
    auto check = [](bool ok, const char* what) {
        if (ok) return;
        std::cerr << "failed: " << what << "\n";
        std::exit(1);
    };
    check(!curlMapped(), "libcurl is not mapped at start");

    const char* tmp = getenv("TMPDIR");
    std::string name = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zvlazy.XXXXXX";
    std::vector<char> file(name.begin(), name.end());
    file.push_back('\0');
    int fd = mkstemp(file.data());
    check(fd >= 0, "a temporary file");
    close(fd);
    writeFile(file.data(), build(videoAudio(20, 10, 2000, 640)).bytes);
    ZVAviDemux* d = nullptr;
    ZVStatus st = ZVAviPushOpen(file.data(), &d);
    ZVAviPushClose(d);
    unlink(file.data());
    check(st == STATUS_OK, "the local file opens");
    check(!curlMapped(), "opening a local file does not map libcurl");

    if (c.library != nullptr) {
        setenv("ZV_HTTP_CURL_LIBRARY", c.library, 1);
    } else {
        unsetenv("ZV_HTTP_CURL_LIBRARY");
    }
    setenv("no_proxy", "*", 1);
    // Nothing listens there: the open fails, after libcurl is loaded or not.
    const std::string u = "http://127.0.0.1:" + std::to_string(freePort()) + "/sample.avi";
    d = reinterpret_cast<ZVAviDemux*>(&fd);
    check(ZVAviPushOpen(u.c_str(), &d) == STATUS_ERROR && d == nullptr, "the URL open fails cleanly");
    check(fetchOpen(u.c_str(), 32) == nullptr, "fetchOpen fails");
    check(curlMapped() == c.loads, c.loads ? "the URL open maps libcurl" : "libcurl stays unmapped");
    // The first fetch decided for the whole process.
    unsetenv("ZV_HTTP_CURL_LIBRARY");
    check(fetchOpen(u.c_str(), 32) == nullptr, "fetchOpen fails again");
    check(curlMapped() == c.loads, "a later fetch does not load it anew");
    std::exit(0);
}

}  // namespace

TEST(HttpLibrary, LoadedByTheFirstFetchOnly) {
    if (httpFileOps.read == nullptr) GTEST_SKIP() << "built without http";
#if defined(ZV_TEST_NO_REEXEC) || defined(ZV_TEST_NO_LIBCURL)
    GTEST_SKIP() << "needs a fresh process and a loadable libcurl";
#endif
    // "threadsafe" starts the program anew; "fast" would fork this process,
    // libcurl included.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const LoadCase cases[] = {
        {"the default library", nullptr, true},
        {"empty: the default", "", true},
        {"a missing library", "/nonexistent/libcurl.so.4", false},
        {"a library without libcurl's functions", "libc.so.6", false},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(openFileThenUrl(c), ::testing::ExitedWithCode(0), "");
    }
    GTEST_FLAG_SET(death_test_style, style);
}

// Why a URL open failed, each cause made by a real server: the reason and
// detail of ZVAviPushOpenEx, with the plain open's result unchanged.
TEST_F(Http, OpenFailureReasons) {
    ZVAviOpenOptions quick = {};
    quick.structSize = sizeof(quick);
    quick.stallTimeoutMs = 300;
    quick.requestTimeoutMs = 2000;
    const std::string withUser =
        "http://user:secret@127.0.0.1:" + std::to_string(servers->nginxPort) + "/sample.avi";
    const struct {
        const char* name;
        std::string url;
        int32_t reason;
        int32_t detail;  // -1: not checked
    } rows[] = {
        {"nginx 404", url("missing.avi"), ZVAVI_REASON_HTTP_STATUS, 404},
        {"nginx 403", url("forbidden.avi"), ZVAVI_REASON_HTTP_STATUS, 403},
        {"refused port", "http://127.0.0.1:1/x.avi", ZVAVI_REASON_CONNECTION_REFUSED, -1},
        {"server stalls", faultUrl("hang"), ZVAVI_REASON_TIMED_OUT, -1},
        {"redirect to file://", faultUrl("tofile"), ZVAVI_REASON_REDIRECT_REFUSED, -1},
        {"user information", withUser, ZVAVI_REASON_URL_REFUSED, -1},
        {"host not resolved", "http://zvavi-test.invalid/x.avi", ZVAVI_REASON_HOST_NOT_RESOLVED, -1},
        {"every body cut", faultUrl("cut/sample.avi"), ZVAVI_REASON_NETWORK, -1},
        // The walk's read of idx1 at the end is the open's second request.
        {"resource changed during the walk", faultUrl("changing/sample.avi"), ZVAVI_REASON_RESOURCE_CHANGED, -1},
        // If-Range answered with the whole resource: by its ETag, by its
        // date, and with the headers only (the connection then closes).
        {"If-Range answered 200, ETag", faultUrl("ifrange200/etag/sample.avi"), ZVAVI_REASON_RESOURCE_CHANGED, -1},
        {"If-Range answered 200, date", faultUrl("ifrange200/date/sample.avi"), ZVAVI_REASON_RESOURCE_CHANGED, -1},
        {"If-Range answered 200, no body", faultUrl("ifrange200/cut/sample.avi"), ZVAVI_REASON_RESOURCE_CHANGED, -1},
        // Replies that are no http: each its own reason, none "redirect
        // refused" or "out of memory".
        {"HTTP/0.9 reply", faultUrl("reply/http09"), ZVAVI_REASON_BAD_REPLY, -1},
        {"binary reply", faultUrl("reply/garbage"), ZVAVI_REASON_BAD_REPLY, -1},
        {"status line without a number", faultUrl("reply/badstatus"), ZVAVI_REASON_BAD_REPLY, -1},
        {"a 1 MiB header line", faultUrl("reply/longheader1"), ZVAVI_REASON_BAD_REPLY, -1},
        {"an 8 MiB header line", faultUrl("reply/longheader8"), ZVAVI_REASON_BAD_REPLY, -1},
        {"not an AVI file", url("small.bin"), ZVAVI_REASON_NOT_AVI, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ZVAviOpenFailure f = {-1, -1};
        ZVAviDemux* h = reinterpret_cast<ZVAviDemux*>(1);
        EXPECT_EQ(STATUS_ERROR, ZVAviPushOpenEx(row.url.c_str(), &quick, &h, &f));
        EXPECT_EQ(nullptr, h);
        EXPECT_EQ(row.reason, f.reason) << ZVAviReasonText(f.reason) << " " << f.detail;
        if (row.detail >= 0) {
            EXPECT_EQ(row.detail, f.detail);
        }
    }
    // A token raised before the open: nothing is asked of the server.
    ZVAviOpenOptions aborted = quick;
    aborted.abort = ZVAviAbortCreate();
    ASSERT_NE(nullptr, aborted.abort);
    ZVAviAbortTrigger(aborted.abort);
    ZVAviOpenFailure f = {-1, -1};
    ZVAviDemux* h = reinterpret_cast<ZVAviDemux*>(1);
    EXPECT_EQ(STATUS_ERROR, ZVAviPushOpenEx(url("sample.avi").c_str(), &aborted, &h, &f));
    EXPECT_EQ(nullptr, h);
    EXPECT_EQ(ZVAVI_REASON_ABORTED, f.reason);
    ZVAviAbortDestroy(aborted.abort);

    ASSERT_EQ(STATUS_OK, ZVAviPushOpenEx(url("sample.avi").c_str(), &quick, &h, &f));
    EXPECT_EQ(ZVAVI_REASON_NONE, f.reason);
    ZVAviPushClose(h);
}

// The packet reader over http gives the packets it gives by path, and reads
// a well interleaved file forward in few requests.
TEST_F(Http, PacketReaderAgreesWithThePathInFewRequests) {
    ZV_REQUIRE_CORPUS();
    std::vector<std::string> names = {"sample.avi"};
    for (const zvtest::CorpusFile& f : zvtest::corpusFiles()) {
        if (f.has("big")) continue;
        fs::copy_file(f.path, servers->www / f.name, fs::copy_options::overwrite_existing);
        names.push_back(f.name);
    }
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        zvtest::ReaderFixture byPath = zvtest::ReaderFixture::openPath(path(name));
        const std::vector<zvtest::ReadPacket> want = byPath.readAll();
        ASSERT_FALSE(want.empty());
        const bool counted = name == "sample.avi";
        const size_t before = counted ? nginxHits().size() : 0;
        zvtest::ReaderFixture byUrl = zvtest::ReaderFixture::openPath(url(name));
        ASSERT_NE(byUrl.reader(), nullptr);
        ZVStatus last = STATUS_OK;
        const std::vector<zvtest::ReadPacket> got = byUrl.readAll(SIZE_MAX, &last);
        EXPECT_EQ(last, STATUS_END);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i].chunkPos, want[i].chunkPos) << i;
            ASSERT_EQ(got[i].ptsUs, want[i].ptsUs) << i;
            ASSERT_EQ(got[i].flags, want[i].flags) << i;
            ASSERT_EQ(got[i].data, want[i].data) << i;
        }
        if (counted) {
            // 200 frames of 2000 bytes and their audio, about 540 KB, and the
            // index, read forward in growing blocks: 5 requests with the
            // open's.
            EXPECT_LE(nginxHits().size() - before, 8u);
        }
    }
}

namespace {

// Six threads making the process's first URL open at once: libcurl's global
// init (not thread-safe) runs once, before any easy handle, and every open
// fails the same clean way. Exits 0 when they all did.
[[noreturn]] void firstOpensOnSeveralThreads() {
    if (curlMapped()) std::exit(2);
    setenv("no_proxy", "*", 1);
    const std::string u = "http://127.0.0.1:" + std::to_string(freePort()) + "/sample.avi";
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i) {
        threads.emplace_back([&] {
            ZVFetchFailure why = {-1, -1};
            void* h = fetchOpenWith(u.c_str(), 32, nullptr, &why);
            if (h != nullptr) httpFileOps.close(h);
            if (h == nullptr && why.reason == ZVAVI_REASON_CONNECTION_REFUSED) ++refused;
        });
    }
    for (std::thread& t : threads) t.join();
    std::exit(refused == 6 ? 0 : 1);
}

}  // namespace

TEST(HttpLibrary, FirstOpensOnSeveralThreadsAtOnce) {
    if (httpFileOps.read == nullptr) GTEST_SKIP() << "built without http";
#if defined(ZV_TEST_NO_REEXEC) || defined(ZV_TEST_NO_LIBCURL)
    GTEST_SKIP() << "needs a fresh process and a loadable libcurl";
#endif
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(firstOpensOnSeveralThreads(), ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

// Where libcurl cannot be loaded (the MIPS target has none), a URL open
// fails with STATUS_ERROR and the reason, and leaves nothing behind.
TEST(HttpLibrary, UrlOpenFailsCleanlyWithoutLibcurl) {
#ifndef ZV_TEST_NO_LIBCURL
    GTEST_SKIP() << "libcurl is loadable here (LoadedByTheFirstFetchOnly covers a missing one)";
#endif
    const std::string u = "http://127.0.0.1:" + std::to_string(freePort()) + "/sample.avi";
    int64_t live = ZVTestLiveAllocations();
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        ZVFetchFailure why = {-1, -1};
        EXPECT_EQ(nullptr, fetchOpenWith(u.c_str(), 32, nullptr, &why));
        EXPECT_EQ(ZVAVI_REASON_NO_LIBCURL, why.reason);
        ZVAviDemux* d = reinterpret_cast<ZVAviDemux*>(&why);
        EXPECT_EQ(STATUS_ERROR, ZVAviPushOpen(u.c_str(), &d));
        EXPECT_EQ(nullptr, d);
        ZVaviCore* core = new ZVaviCore(1);
        EXPECT_EQ(STATUS_ERROR, core->open(u.c_str()));
        EXPECT_EQ(ZVAVI_REASON_NO_LIBCURL, core->netFailure.reason);
        delete core;
    }
    EXPECT_EQ(live, ZVTestLiveAllocations());
}

// A resource of "RIFF", a size, "AVI " and zeros was read to its end, one
// resync attempt per byte (2,082 requests, 2.2 GB in a minute, and on). The
// walk now steps over a zero run before "movi" as one place, in blocks: the
// resource is read once, in blocks growing to 1 MiB (and no further than
// the walk's bound on zeros before "movi", 1 GiB).
TEST_F(Http, ZerosBeforeMoviCostFewRequests) {
    const uint32_t kZeros = 32u << 20;
    Bytes b = cat({fourccBytes("RIFF"), u32le(4 + kZeros), fourccBytes("AVI ")});
    b.resize(b.size() + kZeros, 0);
    writeFile(servers->www / "zeros.avi", b);
    for (const char* route : {"range/", "nototal/"}) {
        SCOPED_TRACE(route);
        const size_t mark = faultHits().size();
        ZVAviOpenFailure f = {-1, -1};
        ZVAviDemux* h = reinterpret_cast<ZVAviDemux*>(1);
        EXPECT_EQ(STATUS_ERROR, ZVAviPushOpenEx(faultUrl(std::string(route) + "zeros.avi").c_str(), nullptr, &h, &f));
        EXPECT_EQ(ZVAVI_REASON_NO_MOVI, f.reason);
        const size_t requests = faultHits().size() - mark;
        EXPECT_LE(requests, 40u);
        std::cout << "[ info     ] " << route << ": " << requests << " requests\n";
    }
    fs::remove(servers->www / "zeros.avi");
}

// A failed read fails that call only: the server that answers again serves
// the next call, which goes on where the failed one stopped, and the packets
// are those read by path. The failures start `after` requests past the open
// and the reader's creation.
TEST_F(Http, FailedReadsFailOnlyTheirCall) {
    writeFile(servers->www / "flaky.avi", build(videoAudio(3000, 10, 2000, 640)).bytes);
    writeFile(servers->www / "flakyodml.avi", build(openDmlFile(1000, 3, 10, 2000, 640)).bytes);
    AviRecipe bare = videoAudio(3000, 10, 2000, 640);
    bare.idx1 = Idx1Mode::None;
    writeFile(servers->www / "flakybare.avi", build(bare).bytes);
    struct Row {
        const char* name;
        const char* file;
        int after, count;
        const char* how;
    };
    const Row rows[] = {
        {"idx1, two 503s", "flaky.avi", 0, 2, "503"},
        {"idx1, two resets", "flaky.avi", 1, 2, "reset"},
        {"idx1, five 503s", "flaky.avi", 2, 5, "503"},
        {"OpenDML, two 503s", "flakyodml.avi", 0, 2, "503"},
        {"OpenDML, three resets", "flakyodml.avi", 1, 3, "reset"},
        {"OpenDML, later", "flakyodml.avi", 3, 2, "503"},
        {"idx1, a refused range", "flaky.avi", 1, 1, "416"},
        {"OpenDML, a refused range", "flakyodml.avi", 0, 1, "416"},
        {"no index, two 503s", "flakybare.avi", 0, 2, "503"},
        {"no index, stalls", "flakybare.avi", 1, 2, "stall"},
        {"idx1, no size, two 503s", "flaky.avi", 0, 2, "503+nototal"},
        {"idx1, no size, stalls", "flaky.avi", 1, 2, "stall+nototal"},
        {"OpenDML, no size, two 503s", "flakyodml.avi", 0, 2, "503+nototal"},
        {"no index, no size, two 503s", "flakybare.avi", 0, 2, "503+nototal"},
        {"no index, no size, resets", "flakybare.avi", 2, 3, "reset+nototal"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        zvtest::ReaderFixture byPath = zvtest::ReaderFixture::openPath(path(r.file));
        const std::vector<zvtest::ReadPacket> want = byPath.readAll();
        ASSERT_FALSE(want.empty());
        size_t mark = faultHits().size();
        {
            zvtest::ReaderFixture probe = zvtest::ReaderFixture::openPath(
                faultUrl(std::string(std::strstr(r.how, "+nototal") != nullptr ? "nototal/" : "range/") + r.file));
            ASSERT_NE(probe.reader(), nullptr);
        }
        const size_t setUp = faultHits().size() - mark;
        const std::string route = "flaky/" + std::to_string(setUp + r.after) + "/" + std::to_string(r.count) +
                                  "/" + r.how + "/" + r.file;
        ZVAviOpenOptions quick = options(0, 1000, 0, 1500, nullptr);
        ZVAviDemux* d = nullptr;
        ASSERT_EQ(STATUS_OK, ZVAviPushOpenEx(faultUrl(route).c_str(), &quick, &d, nullptr));
        zvtest::ReaderFixture byUrl(d);
        ASSERT_NE(byUrl.reader(), nullptr);
        std::vector<zvtest::ReadPacket> got;
        int failures = 0;
        ZVStatus st = STATUS_OK;
        while (failures < 20) {
            ZVAviPacket p;
            st = ZVAviReaderRead(byUrl.reader(), &p);
            if (st == STATUS_END) break;
            if (st == STATUS_OK) {
                got.push_back(zvtest::toValue(p));
            } else {
                ++failures;
            }
        }
        EXPECT_EQ(STATUS_END, st);
        EXPECT_GE(failures, 1);
        ASSERT_EQ(want.size(), got.size());
        for (size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(want[i].chunkPos, got[i].chunkPos) << i;
            ASSERT_EQ(want[i].data, got[i].data) << i;
        }
    }
}

// A run streamed through its window (a small request bound starts the
// stream early): paused across calls for longer than the request timeout it
// goes on; silent mid-body it fails that call only (by the call's deadline,
// the stall setting or the token), and a dropped connection goes on by a new
// request without a failed call. The packets are the path's either way.
TEST_F(Http, StreamedRunFaultsFailOnlyTheirCall) {
    // Interleaved: one run from the head to the end, about 19 MB.
    writeFile(servers->www / "streamed.avi", build(openDmlFile(200, 3, 25, 24000, 176400 / 25)).bytes);
    const std::vector<zvtest::ReadPacket> want = zvtest::ReaderFixture::openPath(path("streamed.avi")).readAll();
    ASSERT_FALSE(want.empty());
    struct Row {
        const char* name;
        const char* route;  // the first body past N bytes stops there
        uint32_t stallMs, requestMs, callMs;
        int abortAfterMs;  // from the first read; -1: none
        int pauseMs;       // between the 100th read and the next
        int32_t reason;    // of the failed read; NONE: no read fails
        long maxMs;        // of the failed read, from its start or the abort
    };
    const Row rows[] = {
        {"paused past the request timeout", "range/", 30000, 1000, 0, -1, 1500, ZVAVI_REASON_NONE, 0},
        {"dropped mid-body", "midbody/reset/4000000/", 30000, 0, 0, -1, 0, ZVAVI_REASON_NONE, 0},
        {"silent mid-body, call deadline", "midbody/hang/4100000/", 30000, 60000, 1000, -1, 0,
         ZVAVI_REASON_TIMED_OUT, 1500},
        {"silent mid-body, stall setting", "midbody/hang/4200000/", 1000, 60000, 0, -1, 0,
         ZVAVI_REASON_TIMED_OUT, 3000},
        {"silent mid-body, abort", "midbody/hang/4300000/", 30000, 60000, 0, 300, 0, ZVAVI_REASON_ABORTED, 300},
    };
    using Clock = std::chrono::steady_clock;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ZVAviAbort* token = ZVAviAbortCreate();
        ASSERT_NE(nullptr, token);
        // Freed after the demuxer below is closed, as the token's contract asks.
        std::unique_ptr<ZVAviAbort, void (*)(ZVAviAbort*)> tokenOwner(token, ZVAviAbortDestroy);
        ZVAviOpenOptions o = options(0, r.stallMs, r.requestMs, r.callMs, token);
        o.maxRequestBytes = 1 << 20;
        ZVAviDemux* d = nullptr;
        ASSERT_EQ(STATUS_OK, ZVAviPushOpenEx(faultUrl(std::string(r.route) + "streamed.avi").c_str(), &o, &d, nullptr));
        zvtest::ReaderFixture byUrl(d);
        ASSERT_NE(byUrl.reader(), nullptr);
        std::vector<zvtest::ReadPacket> got;
        std::vector<int32_t> reasons;
        long failedMs = 0;
        ZVStatus st = STATUS_OK;
        {
            const Clock::time_point begun = Clock::now();
            DelayedAbort abort(token, r.abortAfterMs);
            while (reasons.size() < 5) {
                ZVAviPacket p;
                const Clock::time_point t0 = Clock::now();
                st = ZVAviReaderRead(byUrl.reader(), &p);
                if (st == STATUS_END) break;
                if (st == STATUS_OK) {
                    got.push_back(zvtest::toValue(p));
                    if (got.size() == 100 && r.pauseMs > 0)
                        std::this_thread::sleep_for(std::chrono::milliseconds(r.pauseMs));
                    continue;
                }
                reasons.push_back(ZVaviCoreFromHandle(d)->netSettings.failure.reason);
                Clock::time_point from = t0;
                if (r.abortAfterMs >= 0 && begun + std::chrono::milliseconds(r.abortAfterMs) > from)
                    from = begun + std::chrono::milliseconds(r.abortAfterMs);
                failedMs = static_cast<long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from).count());
                abort.thread.join();
                ZVAviAbortClear(token);
            }
        }
        EXPECT_EQ(STATUS_END, st);
        if (r.reason == ZVAVI_REASON_NONE) {
            EXPECT_TRUE(reasons.empty()) << reasons[0];
        } else {
            ASSERT_EQ(1u, reasons.size()) << got.size() << " of " << want.size() << " " << failedMs;
            EXPECT_EQ(r.reason, reasons[0]);
            EXPECT_LE(failedMs, r.maxMs);
        }
        ASSERT_EQ(want.size(), got.size());
        for (size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(want[i].chunkPos, got[i].chunkPos) << i;
            ASSERT_EQ(want[i].data, got[i].data) << i;
        }
    }
}

namespace {

std::vector<uint64_t> keyFrames(ZVAviDemux* d) {
    std::vector<uint64_t> keys;
    uint64_t position = 0;
    uint32_t size = 0, frame = 0;
    while (ZVAviPushNextIFrame(d, &position, &size, &frame) == STATUS_OK) keys.push_back(position);
    return keys;
}

}  // namespace

// A range the server refuses (416) inside the size it told is a failed
// read, not the end of the resource: the key-frame table is not built from
// it, and the next call, answered, builds the whole table and seeks.
TEST_F(Http, RefusedRangeInsideTheSizeIsAnError) {
    // An idx1 of 960 KB, read after the open.
    writeFile(servers->www / "refused.avi", build(videoAudio(30000, 10, 100, 64)).bytes);
    ZVAviDemux* byPath = nullptr;
    ASSERT_EQ(STATUS_OK, ZVAviPushOpen(path("refused.avi").c_str(), &byPath));
    ASSERT_EQ(STATUS_OK, ZVAviPushInitIFrame(byPath, 0));
    const std::vector<uint64_t> want = keyFrames(byPath);
    uint64_t position = 0, audioTime = 0, audioFrames = 0, videoFrame = 0, wantFrame = 0;
    ASSERT_EQ(STATUS_OK, ZVAviPushSeekMovi(byPath, 500000000, &position, &audioTime, &audioFrames, &wantFrame));
    ZVAviPushClose(byPath);
    ASSERT_GT(want.size(), 2000u);

    size_t mark = faultHits().size();
    ZVAviDemux* d = nullptr;
    ASSERT_EQ(STATUS_OK, ZVAviPushOpen(faultUrl("range/refused.avi").c_str(), &d));
    ZVAviPushClose(d);
    const size_t openRequests = faultHits().size() - mark;

    const std::string route = "flaky/" + std::to_string(openRequests) + "/1/416/refused.avi";
    ASSERT_EQ(STATUS_OK, ZVAviPushOpen(faultUrl(route).c_str(), &d));
    EXPECT_EQ(STATUS_ERROR, ZVAviPushInitIFrame(d, 0));
    ASSERT_EQ(STATUS_OK, ZVAviPushInitIFrame(d, 0));
    EXPECT_EQ(want, keyFrames(d));
    EXPECT_EQ(STATUS_OK, ZVAviPushSeekMovi(d, 500000000, &position, &audioTime, &audioFrames, &videoFrame));
    EXPECT_EQ(wantFrame, videoFrame);
    ZVAviPushClose(d);

    // The fetch itself: the refused read fails with the status, the next
    // one at the same place reads.
    void* h = fetchOpen(faultUrl("flaky/1/1/416/big.bin").c_str(), 32);
    ASSERT_NE(nullptr, h);
    uint8_t b[16];
    uint32_t got = 0;
    EXPECT_EQ(STATUS_ERROR, httpFileOps.read(h, 2000000, b, sizeof(b), &got));
    ZVFetchFailure why = {-1, -1};
    fetchLastFailure(h, &why);
    EXPECT_EQ(ZVAVI_REASON_HTTP_STATUS, why.reason);
    EXPECT_EQ(416, why.detail);
    EXPECT_EQ(STATUS_OK, httpFileOps.read(h, 2000000, b, sizeof(b), &got));
    EXPECT_TRUE(Bytes(b, b + got) == slice(servers->big, 2000000, 16));
    httpFileOps.close(h);
}

namespace {

void noData(const uint8_t*, const uint8_t*, uint32_t, uint32_t, void*) {}
void noProgress(uint32_t) {}

// One exported call (or a short sequence ending in it) on a demuxer.
struct ExportedCall {
    const char* name;
    std::function<void(ZVAviDemux*)> call;
};

std::vector<ExportedCall> everyDemuxerCall() {
    return {
        {"IsInterleaved", [](ZVAviDemux* d) { ZVAviPushIsInterleaved(d); }},
        {"GetFrameType", [](ZVAviDemux* d) { ZVAviPushGetFrameType(d); }},
        {"GetStreamInfo", [](ZVAviDemux* d) {
             tagStreamHeader h;
             uint8_t f[64];
             ZVAviPushGetStreamInfo(d, ZVAVI_STREAM_VIDEO, &h, f);
             ZVAviPushGetStreamInfo(d, ZVAVI_STREAM_AUDIO, &h, f);
         }},
        {"timing and size", [](ZVAviDemux* d) {
             uint32_t a = 0, b = 0;
             ZVAviPushGetVideoTiming(d, &a, &b);
             ZVAviPushGetVideoSize(d, &a, &b);
             ZVAviPushGetTimeScale(d, ZVAVI_STREAM_AUDIO);
             ZVAviPushGetSampleRate(d, ZVAVI_STREAM_AUDIO);
             ZVAviPushGetVideoStreamID(d);
         }},
        {"audio streams", [](ZVAviDemux* d) {
             ZVaviPushGetAudioStreamCount(d);
             ZVaviPushSelectAudioStream(d, 0);
             ZVAviPushGetAudioStreamID(d);
             ZVAviPushIsAudioVBR(d);
             uint8_t extra[64];
             ZVAviPushGetAudioStreamExtraInfo(d, ZVAVI_STREAM_AUDIO, extra, 0);
         }},
        {"GetDuration", [](ZVAviDemux* d) {
             uint64_t s = 0;
             ZVAviPushGetDuration(d, &s);
         }},
        {"push demux", [](ZVAviDemux* d) {
             ZVAviPushInitDemuxMovi(d, noData, noProgress);
             const uint8_t bytes[16] = {'0', '0', 'd', 'c', 4, 0, 0, 0, 1, 2, 3, 4};
             ZVAviPushDemuxMovi(d, bytes, sizeof(bytes), nullptr);
         }},
        {"geometry", [](ZVAviDemux* d) {
             uint32_t v = 0, list = 0;
             uint64_t p = 0;
             ZVAviPushGetMoviOffset(d, &v);
             ZVAviPushGetMoviSize(d, &v);
             ZVAviPushGetIdx1Offset(d, &v);
             ZVAviPushGetMoviOffsetByIndex(d, 0, &p);
             ZVAviPushGetMoviSizeByIndex(d, 0, &v);
             ZVAviPushGetMoviIndexFromPosition(d, 100000, &list);
         }},
        {"SeekMovi", [](ZVAviDemux* d) {
             uint64_t a = 0, b = 0, c = 0, e = 0;
             ZVAviPushIndexBuilt(d);
             ZVAviPushSeekMovi(d, 30000000, &a, &b, &c, &e);
         }},
        {"key frames", [](ZVAviDemux* d) {
             uint64_t p = 0;
             uint32_t s = 0, n = 0;
             uint8_t t = 0;
             ZVAviPushTrickModeSupport(d, &t);
             ZVAviPushInitIFrame(d, 5000000);
             ZVAviPushNextIFrame(d, &p, &s, &n);
             ZVAviPushPrevIFrame(d, &p, &s, &n);
         }},
        {"chunk walk", [](ZVAviDemux* d) {
             ZVAviChunkWalk* w = nullptr;
             if (ZVAviPushChunkWalkOpen(d, &w) != STATUS_OK) return;
             ZVAviChunkInfo info;
             for (int i = 0; i < 5000 && ZVAviPushChunkWalkNext(w, &info) == STATUS_OK; ++i) {
             }
             ZVAviPushChunkWalkClose(w);
         }},
        {"describe and layout", [](ZVAviDemux* d) {
             ZVAviDescription desc;
             std::memset(&desc, 0, sizeof(desc));
             desc.structSize = sizeof(desc);
             ZVAviPushDescribe(d, &desc);
             ZVAviLayoutCursor c;
             std::memset(&c, 0, sizeof(c));
             ZVAviLayoutChunk chunk;
             std::vector<uint64_t> places;
             for (int i = 0; i < 100 && ZVAviPushLayoutNext(d, &c, &chunk) == STATUS_OK; ++i)
                 places.push_back(chunk.position);
             for (uint64_t p : places) {
                 char text[64];
                 uint32_t n = 0, x = 0, y = 0;
                 ZVAviPushReadChunkText(d, p, text, sizeof(text), &n);
                 ZVAviPushReadFrameAspect(d, p, &x, &y);
             }
             ZVAviOdmlIndexInfo info;
             ZVAviPushGetOdmlIndex(d, 0, &info);
         }},
        {"index walks", [](ZVAviDemux* d) {
             for (uint32_t kind : {ZVAVI_INDEX_WALK_IDX1, ZVAVI_INDEX_WALK_OPENDML}) {
                 ZVAviIndexWalk* w = nullptr;
                 ZVAviIndexSummary summary;
                 if (ZVAviPushIndexWalkOpen(d, kind, &w, &summary) != STATUS_OK) continue;
                 ZVAviIndexEntry e;
                 for (int i = 0; i < 300000 && ZVAviPushIndexWalkNext(w, &e) == STATUS_OK; ++i) {
                 }
                 ZVAviPushIndexWalkClose(w);
             }
         }},
        {"walk report and limits", [](ZVAviDemux* d) {
             ZVAviWalkReport r;
             std::memset(&r, 0, sizeof(r));
             r.structSize = sizeof(r);
             ZVAviPushGetWalkReport(d, &r);
             ZVAviPushSetKeyFrameTableLimit(d, 0);
         }},
        {"GetIndexStatus", [](ZVAviDemux* d) {
             uint32_t flags = 0;
             ZVAviPushGetIndexStatus(d, &flags);
         }},
        {"KeyFramesGuessed", [](ZVAviDemux* d) {
             uint8_t g = 0;
             ZVAviPushKeyFramesGuessed(d, &g);
         }},
        {"recovery", [](ZVAviDemux* d) {
             ZVAviPushRecoverIndex(d, 1 << 20);
             ZVAviRecoveryStats s;
             ZVAviPushGetRecoveryStats(d, &s);
             uint32_t flags = 0;
             ZVAviPushGetIndexStatus(d, &flags);
             ZVAviPushRecoverIndex(d, 0);
         }},
        {"reader", [](ZVAviDemux* d) {
             ZVAviReader* r = nullptr;
             if (ZVAviReaderCreate(d, &r) != STATUS_OK) return;
             ZVAviPacket p;
             for (int i = 0; i < 50; ++i) ZVAviReaderRead(r, &p);
             ZVAviReaderSelectStream(r, 1, 0);
             ZVAviReaderSeek(r, 60000000);
             ZVAviReaderSelectStream(r, 1, 1);
             ZVAviReaderSetChunkLimit(r, 1 << 20);
             for (int i = 0; i < 50; ++i) ZVAviReaderRead(r, &p);
             ZVAviReaderStats s;
             ZVAviReaderGetStats(r, &s);
             ZVAviReaderDestroy(r);
         }},
    };
}

}  // namespace

// Every exported call that reads over http reads inside a call with a
// deadline (and so an abort check): none asks the server without one. Each
// call runs on a demuxer of its own, whose cache holds only what its open
// read.
TEST_F(Http, EveryExportedCallReadsUnderADeadline) {
    AviRecipe bare = videoAudio(3000, 10, 2000, 640);
    bare.idx1 = Idx1Mode::None;
    AviRecipe noKeys = videoAudio(20000, 10, 200, 64);
    for (MoviChunk& c : noKeys.chunks) c.idx1Flags = 0;
    writeFile(servers->www / "calls-idx1.avi", build(videoAudio(250000, 25, 60, 20)).bytes);
    writeFile(servers->www / "calls-odml.avi", build(openDmlFile(3000, 3, 10, 200, 64)).bytes);
    writeFile(servers->www / "calls-bare.avi", build(bare).bytes);
    writeFile(servers->www / "calls-nokeys.avi", build(noKeys).bytes);
    ZVAviOpenOptions o = options(0, 0, 0, 30000, nullptr);
    for (const char* file : {"calls-idx1.avi", "calls-odml.avi", "calls-bare.avi", "calls-nokeys.avi"}) {
        for (const ExportedCall& c : everyDemuxerCall()) {
            SCOPED_TRACE(std::string(file) + ": " + c.name);
            ZVAviDemux* d = nullptr;
            ASSERT_EQ(STATUS_OK, ZVAviPushOpenEx(url(file).c_str(), &o, &d, nullptr));
            const uint32_t before = ZVTestFetchesWithoutDeadline();
            c.call(d);
            ZVAviPushClose(d);
            EXPECT_EQ(before, ZVTestFetchesWithoutDeadline());
        }
    }
}

// The index status reads the index (here, an idx1 without key flags, and
// the frames the codec judges) and is bounded as every call is: by the
// call's deadline against a server that sends a byte every 0.3 s, by the
// abort.
TEST_F(Http, IndexStatusEndsByDeadlineOrAbort) {
    AviRecipe noKeys = videoAudio(20000, 10, 200, 64);
    for (MoviChunk& c : noKeys.chunks) c.idx1Flags = 0;
    writeFile(servers->www / "status.avi", build(noKeys).bytes);
    size_t mark = faultHits().size();
    ZVAviDemux* d = nullptr;
    ASSERT_EQ(STATUS_OK, ZVAviPushOpen(faultUrl("range/status.avi").c_str(), &d));
    ZVAviPushClose(d);
    const std::string openRequests = std::to_string(faultHits().size() - mark);
    struct Row {
        const char* name;
        uint32_t callMs;
        int abortAfterMs;
        int32_t reason;
    };
    const Row rows[] = {
        {"call deadline", 1000, -1, ZVAVI_REASON_TIMED_OUT},
        {"abort", 0, 200, ZVAVI_REASON_ABORTED},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ZVAviAbort* token = ZVAviAbortCreate();
        ZVAviOpenOptions o = options(0, 30000, 60000, r.callMs, token);
        // A route of its own (the server counts requests by path).
        const std::string route = "flaky/" + openRequests + "/" + std::to_string(1000 + (&r - rows)) + "/slow/status.avi";
        ASSERT_EQ(STATUS_OK, ZVAviPushOpenEx(faultUrl(route).c_str(), &o, &d, nullptr));
        uint32_t flags = 0xDEAD;
        uint8_t guessed = 7;
        auto t0 = std::chrono::steady_clock::now();
        {
            DelayedAbort abort(token, r.abortAfterMs);
            EXPECT_EQ(STATUS_ERROR, ZVAviPushGetIndexStatus(d, &flags));
        }
        const auto took = std::chrono::steady_clock::now() - t0;
        EXPECT_LT(took, std::chrono::milliseconds(r.callMs + 1000));
        EXPECT_EQ(0xDEADu, flags);
        EXPECT_EQ(r.reason, ZVaviCoreFromHandle(d)->netSettings.failure.reason);
        if (r.abortAfterMs >= 0) {
            // Still raised: the next call fails at once. It does not answer
            // from what the aborted one learnt of the index either.
            t0 = std::chrono::steady_clock::now();
            EXPECT_EQ(STATUS_ERROR, ZVAviPushKeyFramesGuessed(d, &guessed));
            EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
            EXPECT_EQ(7, guessed);
        }
        ZVAviPushClose(d);
        ZVAviAbortDestroy(token);
    }
}

namespace {

// What one piece of work cost the server: requests and body bytes since a mark.
struct Cost {
    uint64_t requests = 0;
    uint64_t bytes = 0;
};

// libavformat reading every packet of the URL, as a player would: its
// requests and bytes, or none when ffmpeg is not there.
bool peerCost(const std::string& u, const std::function<Cost()>& since, Cost* out) {
    const std::string ffmpeg = firstExisting({"/usr/bin/ffmpeg", "/usr/local/bin/ffmpeg"});
    if (ffmpeg.empty()) return false;
    pid_t pid = spawn({ffmpeg, "-nostdin", "-v", "quiet", "-i", u, "-map", "0", "-c", "copy", "-f", "null", "-"});
    if (pid < 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    *out = since();
    return true;
}

// The builder's OpenDML file of about 56 MB, interleaved (each frame's
// audio beside it): three RIFF forms, an idx1 over the first and the ix##
// chunks, small enough to stay quick under qemu.
const Bytes& openDmlBytes() {
    static const Bytes b = build(openDmlFile(600, 3, 25, 24000, 176400 / 25)).bytes;
    return b;
}

}  // namespace

class HttpPlanner : public Http {
protected:
    static Cost costSince(size_t mark) {
        Cost c;
        const std::vector<Hit> hits = nginxHits();
        for (size_t i = mark; i < hits.size(); ++i) {
            ++c.requests;
            c.bytes += hits[i].bytes;
        }
        return c;
    }
    // The files to serve: a generated one under `name`, and the big corpus
    // OpenDML files where they were made (linked, not copied).
    static std::vector<std::pair<std::string, uint64_t>> openDmlFiles(const std::string& name) {
        writeFile(servers->www / name, openDmlBytes());
        std::vector<std::pair<std::string, uint64_t>> files = {{name, openDmlBytes().size()}};

        for (const zvtest::CorpusFile* f : zvtest::corpusFilesWith("big")) {
            if (!f->has("odml")) continue;
            std::error_code ec;
            fs::remove(servers->www / f->name, ec);
            fs::create_symlink(f->path, servers->www / f->name, ec);
            if (!ec) files.push_back({f->name, fs::file_size(f->path)});
        }
        return files;
    }
};

// The packet reader over a whole OpenDML file: its reads ride growing
// requests on one connection, the run past the request bound one request
// streamed through its window, and fetch the file about once: within twice
// libavformat's requests on the same URL, whatever the file's size.
TEST_F(HttpPlanner, WholeReadNearThePeersRequestsAndTheFilesBytes) {
    for (const auto& [name, size] : openDmlFiles("whole.avi")) {
        SCOPED_TRACE(name);
        size_t mark = nginxHits().size();
        size_t packets = 0;
        {
            zvtest::ReaderFixture byUrl = zvtest::ReaderFixture::openPath(url(name));
            ASSERT_NE(byUrl.reader(), nullptr);
            ZVStatus last = STATUS_OK;
            packets = byUrl.readAll(SIZE_MAX, &last, false).size();
            EXPECT_EQ(STATUS_END, last);
        }
        const Cost mine = costSince(mark);
        EXPECT_GT(packets, 0u);
        EXPECT_LE(mine.bytes, size + size / 20);
        // The open's, the ramp to the bound, the index chunks' and a stream
        // again after each of them: not a function of the size.
        EXPECT_LE(mine.requests, 24u);
        mark = nginxHits().size();
        Cost peer;
        if (peerCost(url(name), [&] { return costSince(mark); }, &peer)) {
            std::cout << "[ info     ] " << name << " (" << size << " bytes): " << mine.requests << " requests, "
                      << mine.bytes << " bytes; libavformat " << peer.requests << ", " << peer.bytes << "\n";
            EXPECT_LE(mine.requests, 2 * peer.requests);
        } else {
            std::cout << "[ info     ] " << name << ": " << mine.requests << " requests, " << mine.bytes
                      << " bytes (no ffmpeg to compare)\n";
        }
    }
}

// The request bound is the host's: it sizes the windows, so every request
// of a whole read stays within it (a block may start half a block before
// its read) but the streamed ones, which run to the file's end through a
// window of the bound. The read still fetches the file once, in about as
// few requests whatever the bound.
TEST_F(HttpPlanner, RequestBoundIsAnOpenOption) {
    writeFile(servers->www / "bounded.avi", openDmlBytes());
    const uint64_t size = openDmlBytes().size();
    for (uint32_t bound : {uint32_t{128} << 10, uint32_t{1} << 20, uint32_t{32} << 20}) {
        SCOPED_TRACE(bound);
        ZVAviOpenOptions o = {};
        o.structSize = sizeof(o);
        o.maxRequestBytes = bound;
        ZVAviDemux* d = nullptr;
        const size_t mark = nginxHits().size();
        ASSERT_EQ(STATUS_OK, ZVAviPushOpenEx(url("bounded.avi").c_str(), &o, &d, nullptr));
        {
            zvtest::ReaderFixture reader(d);
            ZVStatus last = STATUS_OK;
            EXPECT_EQ(size_t{3600}, reader.readAll(SIZE_MAX, &last, false).size());
            EXPECT_EQ(STATUS_END, last);
        }
        const std::string toTheEnd = "-" + std::to_string(size - 1) + "\"";
        const std::vector<Hit> hits = nginxHits();
        size_t streamed = 0;
        for (size_t i = mark; i < hits.size(); ++i) {
            const std::string& range = hits[i].range;
            const bool open = range.size() > toTheEnd.size() &&
                              range.compare(range.size() - toTheEnd.size(), toTheEnd.size(), toTheEnd) == 0;
            if (hits[i].bytes > bound) {
                EXPECT_TRUE(open) << range;
                ++streamed;
            }
        }
        const Cost c = costSince(mark);
        EXPECT_LE(c.bytes, size + size / 20);
        if (bound < size / 4) {
            EXPECT_GT(streamed, 0u);
        }
        // A ramp to the bound after each RIFF form's header: six steps to 32 MiB.
        EXPECT_LE(c.requests, 26u);
        std::cout << "[ info     ] bound " << bound << ": " << c.requests << " requests, " << streamed
                  << " streamed, " << c.bytes << " bytes\n";
    }
}

// Streams far apart: the audio of this file runs 4.5 times ahead of its
// video in the file (its chunks are short for their rate), so the reader
// reads two places at once. Each gets a window of its own and grows it:
// the region passes about twice, in fewer requests than libavformat's.
TEST_F(HttpPlanner, StreamsFarApartGetAWindowEach) {
    const Bytes apart = build(openDmlFile(600, 3, 25, 24000, 1600)).bytes;
    writeFile(servers->www / "apart.avi", apart);
    size_t mark = nginxHits().size();
    {
        zvtest::ReaderFixture byUrl = zvtest::ReaderFixture::openPath(url("apart.avi"));
        ASSERT_NE(byUrl.reader(), nullptr);
        ZVStatus last = STATUS_OK;
        EXPECT_EQ(size_t{3600}, byUrl.readAll(SIZE_MAX, &last, false).size());
        EXPECT_EQ(STATUS_END, last);
    }
    const Cost mine = costSince(mark);
    EXPECT_LE(mine.bytes, apart.size() * 5 / 2);
    mark = nginxHits().size();
    Cost peer;
    if (peerCost(url("apart.avi"), [&] { return costSince(mark); }, &peer)) {
        std::cout << "[ info     ] streams apart (" << apart.size() << " bytes): " << mine.requests << " requests, "
                  << mine.bytes << " bytes; libavformat " << peer.requests << ", " << peer.bytes << "\n";
        EXPECT_LE(mine.requests, 2 * peer.requests);
    }
}

// Open and a first seek wherever it lands: the head, the index the seek
// needs (a super-index row, one ix## stretch) and nothing else.
TEST_F(HttpPlanner, OpenAndFirstSeekAnywhereInFourRequests) {
    for (const auto& [name, size] : openDmlFiles("anywhere.avi")) {
        SCOPED_TRACE(name);
        uint64_t seconds = 0;
        {
            ZVAviDemux* d = nullptr;
            ASSERT_EQ(STATUS_OK, ZVAviPushOpen(url(name).c_str(), &d));
            ASSERT_EQ(STATUS_OK, ZVAviPushGetDuration(d, &seconds));
            ZVAviPushClose(d);
        }
        uint64_t most = 0;
        for (uint64_t percent : {0, 5, 33, 50, 71, 95, 99}) {
            SCOPED_TRACE(percent);
            const size_t mark = nginxHits().size();
            ZVAviDemux* d = nullptr;
            ASSERT_EQ(STATUS_OK, ZVAviPushOpen(url(name).c_str(), &d));
            uint64_t position = 0, audioTime = 0, audioFrames = 0, videoFrame = 0;
            EXPECT_EQ(STATUS_OK, ZVAviPushSeekMovi(d, seconds * 10000 * percent, &position, &audioTime,
                                                   &audioFrames, &videoFrame));
            ZVAviPushClose(d);
            const uint64_t n = costSince(mark).requests;
            most = n > most ? n : most;
            EXPECT_LE(n, 4u);
        }
        std::cout << "[ info     ] " << name << ": open + first seek, at most " << most << " requests\n";
    }
}

// A million idx1 entries (16 MB): each reader seek reads one row and one
// stretch of entries and the data it lands on, never the index from its start.
TEST_F(HttpPlanner, HundredReaderSeeksOnAMillionEntryIndex) {
    const AviLayout layout = build(videoAudio(500000, 25, 60, 20));
    writeFile(servers->www / "million.avi", layout.bytes);
    ZVAviDemux* d = nullptr;
    ASSERT_EQ(STATUS_OK, ZVAviPushOpen(url("million.avi").c_str(), &d));
    ZVAviReader* reader = nullptr;
    ASSERT_EQ(STATUS_OK, ZVAviReaderCreate(d, &reader));
    ASSERT_EQ(STATUS_OK, ZVAviReaderSeek(reader, 0));
    const uint64_t lengthUs = 500000ull * 40000;
    uint64_t most = 0;
    const size_t start = nginxHits().size();
    uint32_t x = 12345;
    size_t mark = start;
    for (int i = 0; i < 100; ++i) {
        x = x * 1103515245u + 12345u;
        const uint64_t t = lengthUs / 1000 * ((x >> 8) % 1000);
        ASSERT_EQ(STATUS_OK, ZVAviReaderSeek(reader, t));
        ZVAviPacket p;
        ASSERT_EQ(STATUS_OK, ZVAviReaderRead(reader, &p));
        const size_t now = nginxHits().size();
        const uint64_t n = now - mark;
        mark = now;
        most = n > most ? n : most;
        EXPECT_LE(n, 3u) << t;
    }
    const Cost all = costSince(start);
    std::cout << "[ info     ] 100 seeks and reads: " << all.requests << " requests, " << all.bytes
              << " bytes, at most " << most << " a seek\n";
    // A stretch of entries and a window of data each, not the index.
    EXPECT_LE(all.bytes, 100 * uint64_t{2 << 20});
    ZVAviReaderDestroy(reader);
    ZVAviPushClose(d);
}

// Recovery of an index-less file reads "movi" once, in large requests, in
// slices as in one call, also where its chunks are larger than a window.
TEST_F(HttpPlanner, RecoveryReadsMoviOnceInLargeRequests) {
    struct Row {
        const char* name;
        int frames;
        uint32_t frameBytes;
    };
    const Row rows[] = {
        {"20 KB frames", 2000, 20000},
        {"1.4 MB frames", 40, 1400000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        AviRecipe bare = videoAudio(r.frames, 25, r.frameBytes, 176400 / 25);
        bare.idx1 = Idx1Mode::None;
        const Bytes bytes = build(bare).bytes;
        writeFile(servers->www / "bare.avi", bytes);
        for (uint64_t slice : {uint64_t{0}, uint64_t{3} << 20}) {
            SCOPED_TRACE(slice);
            const size_t mark = nginxHits().size();
            ZVAviDemux* d = nullptr;
            ASSERT_EQ(STATUS_OK, ZVAviPushOpen(url("bare.avi").c_str(), &d));
            ZVStatus st = STATUS_OK;
            for (int calls = 0; calls < 1000 && st == STATUS_OK; ++calls) st = ZVAviPushRecoverIndex(d, slice);
            EXPECT_EQ(STATUS_END, st);
            ZVAviRecoveryStats stats;
            ZVAviPushGetRecoveryStats(d, &stats);
            EXPECT_EQ(stats.totalBytes, stats.scannedBytes);
            EXPECT_EQ(uint64_t(2 * r.frames), stats.chunks);
            uint64_t position = 0, audioTime = 0, audioFrames = 0, videoFrame = 0;
            EXPECT_EQ(STATUS_OK, ZVAviPushSeekMovi(d, r.frames * 20000, &position, &audioTime, &audioFrames,
                                                   &videoFrame));
            ZVAviPushClose(d);
            const Cost c = costSince(mark);
            std::cout << "[ info     ] " << r.name << ", recovery of " << bytes.size() << " bytes, slices of "
                      << slice << ": " << c.requests << " requests, " << c.bytes << " bytes\n";
            EXPECT_LE(c.bytes, bytes.size() + bytes.size() / 20);
            EXPECT_LE(c.requests, bytes.size() / (8 << 20) + 10);
        }
    }
}

// Small files: what an open and a first seek fetch fits the file, its head
// and tail never fetched twice.
TEST_F(HttpPlanner, SmallFilesFetchedAtMostOnce) {
    ZV_REQUIRE_CORPUS();
    for (const zvtest::CorpusFile& f : zvtest::corpusFiles()) {
        if (f.has("big")) continue;
        SCOPED_TRACE(f.name);
        fs::copy_file(f.path, servers->www / f.name, fs::copy_options::overwrite_existing);
        const size_t mark = nginxHits().size();
        ZVAviDemux* d = nullptr;
        if (ZVAviPushOpen(url(f.name).c_str(), &d) != STATUS_OK) continue;
        uint64_t position = 0, audioTime = 0, audioFrames = 0, videoFrame = 0;
        ZVAviPushSeekMovi(d, 1000000, &position, &audioTime, &audioFrames, &videoFrame);
        ZVAviPushClose(d);
        const Cost c = costSince(mark);
        std::cout << "[ info     ] " << f.name << " (" << fs::file_size(f.path) << " bytes): " << c.requests
                  << " requests, " << c.bytes << " bytes\n";
        EXPECT_LE(c.bytes, fs::file_size(f.path));
    }
}
