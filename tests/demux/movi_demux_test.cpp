// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Push demultiplexer: every case runs under many splits of its bytes, and the
// exact piece sequence (ids, lengths, flags, bytes, and the push each piece
// arrives in) is derived from the chunk layout and the split. A split that
// changes any piece shows state lost between pushes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ZVaviCore.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct CoreDeleter {
    void operator()(ZVaviCore* core) const { delete core; }
};
using CorePtr = std::unique_ptr<ZVaviCore, CoreDeleter>;

CorePtr makeCore(uint64_t fileSize) {
    CorePtr core(new ZVaviCore(1));
    if (core) core->fileSize = fileSize;
    return core;
}

// A chunk the demultiplexer must announce: its payload starts at `offset` of
// the pushed bytes and runs `size` bytes (possibly past the end of the input).
// Size 0 stands for the single empty call (null data, flags 3), made while
// the last size byte, at offset - 1, is pushed.
struct ExpectedChunk {
    std::string id;
    size_t offset;
    uint32_t size;
};

// Writes "movi" bytes and notes the chunks they should yield.
class MoviBytes {
public:
    MoviBytes& raw(std::initializer_list<uint8_t> b) {
        bytes.insert(bytes.end(), b);
        return *this;
    }
    MoviBytes& text(const std::string& s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    MoviBytes& le32(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    MoviBytes& fill(size_t n, uint8_t first) {
        for (size_t i = 0; i < n; ++i) bytes.push_back(static_cast<uint8_t>(first + i));
        return *this;
    }
    // A whole chunk with its pad byte, announced with its payload.
    MoviBytes& chunk(const std::string& id, const std::string& payload) {
        text(id).le32(static_cast<uint32_t>(payload.size()));
        expected.push_back({id, bytes.size(), static_cast<uint32_t>(payload.size())});
        text(payload);
        if (payload.size() % 2 != 0) raw({0});
        return *this;
    }
    // A header whose size is rejected or 0: announced by the empty call.
    MoviBytes& emptyChunk(const std::string& id, uint32_t size) {
        text(id).le32(size);
        expected.push_back({id, bytes.size(), 0});
        return *this;
    }
    // A header whose payload is whatever follows it, announced with `size`.
    MoviBytes& header(const std::string& id, uint32_t size) {
        text(id).le32(size);
        expected.push_back({id, bytes.size(), size});
        return *this;
    }

    Bytes bytes;
    std::vector<ExpectedChunk> expected;
};

struct Piece {
    std::string id;
    Bytes data;
    bool null = false;
    uint32_t flags = 0;
    size_t push = 0;

    bool operator==(const Piece& o) const {
        return id == o.id && data == o.data && null == o.null && flags == o.flags && push == o.push;
    }
};

std::string describe(const std::vector<Piece>& pieces) {
    std::string s;
    for (const Piece& p : pieces) {
        s += p.id + (p.null ? " null" : "") + " len " + std::to_string(p.data.size()) + " flags " +
             std::to_string(p.flags) + " push " + std::to_string(p.push) + "\n";
    }
    return s;
}

// The pieces a correct demultiplexer makes of `expected` under `split`: each
// payload is cut at the push boundaries.
std::vector<Piece> expectedPieces(const Bytes& input, const std::vector<ExpectedChunk>& expected,
                                  const std::vector<size_t>& split) {
    std::vector<size_t> pushStart;
    size_t pos = 0;
    for (size_t n : split) {
        pushStart.push_back(pos);
        pos += n;
    }
    // The push holding byte `at`: the last one starting at or before it that is not empty.
    auto pushOf = [&](size_t at) {
        size_t found = 0;
        for (size_t i = 0; i < split.size(); ++i) {
            if (split[i] != 0 && pushStart[i] <= at) found = i;
        }
        return found;
    };
    std::vector<Piece> out;
    for (const ExpectedChunk& c : expected) {
        if (c.size == 0) {
            out.push_back({c.id, {}, true, 3, pushOf(c.offset - 1)});
            continue;
        }
        // 64-bit: a size near 4 GiB runs far past the input, and size_t is 32 bits on the devices.
        const uint64_t chunkEnd = static_cast<uint64_t>(c.offset) + c.size;
        const size_t stop = static_cast<size_t>(std::min<uint64_t>(chunkEnd, input.size()));
        size_t at = c.offset;
        while (at < stop) {
            const size_t push = pushOf(at);
            const size_t pushEnd = pushStart[push] + split[push];
            const size_t pieceEnd = std::min(stop, pushEnd);
            Piece p{c.id, Bytes(input.begin() + at, input.begin() + pieceEnd), false, 0, push};
            if (at == c.offset) p.flags |= 1;
            if (pieceEnd == chunkEnd) p.flags |= 2;
            out.push_back(p);
            at = pieceEnd;
        }
    }
    return out;
}

// Records every call and checks, call by call, what must hold whatever the
// split: the piece lies inside the current push, after the previous piece,
// the id is the demuxer's own field, and the flags run first, middle.., last.
struct Recorder {
    ZVaviCore* core = nullptr;
    const uint8_t* pushData = nullptr;
    uint32_t pushLength = 0;
    size_t pushIndex = 0;
    const uint8_t* lastEnd = nullptr;
    bool open = false;
    std::string openId;
    std::vector<Piece> pieces;

    void startPush(const uint8_t* data, uint32_t length, size_t index) {
        pushData = data;
        pushLength = length;
        pushIndex = index;
        lastEnd = data;
    }

    static void onData(const uint8_t* chunkId, const uint8_t* data, uint32_t length,
                       uint32_t flags, void* context) {
        static_cast<Recorder*>(context)->record(chunkId, data, length, flags);
    }

    void record(const uint8_t* chunkId, const uint8_t* data, uint32_t length, uint32_t flags) {
        EXPECT_EQ(chunkId, core->demuxChunkId);
        EXPECT_LE(flags, 3u);
        const std::string id(reinterpret_cast<const char*>(chunkId), 4);
        Piece p{id, {}, data == nullptr, flags, pushIndex};
        if (data == nullptr) {
            EXPECT_EQ(length, 0u);
            EXPECT_EQ(flags, 3u) << "an empty chunk is first and last at once";
        } else {
            EXPECT_GT(length, 0u);
            ASSERT_NE(pushData, nullptr) << "piece outside any push";
            ASSERT_GE(data, lastEnd) << "piece before the previous one or before the push";
            ASSERT_LE(length, pushLength - static_cast<uint32_t>(data - pushData))
                << "piece runs past the push";
            lastEnd = data + length;
            p.data.assign(data, data + length);
        }
        if (open) {
            EXPECT_EQ(flags & 1u, 0u) << "a new chunk began before the last piece of " << openId;
            EXPECT_EQ(id, openId);
        } else {
            EXPECT_NE(flags & 1u, 0u) << "a piece of " << id << " without its first piece";
        }
        open = (flags & 2u) == 0;
        openId = id;
        pieces.push_back(p);
    }
};

// Pushes each piece from its own heap block, so that a read past a push is a
// sanitizer error and a pointer kept into an old push is caught.
std::vector<Piece> run(const Bytes& input, const std::vector<size_t>& split, uint64_t fileSize) {
    CorePtr core = makeCore(fileSize);
    EXPECT_NE(core, nullptr);
    if (!core) return {};
    Recorder rec;
    rec.core = core.get();
    EXPECT_EQ(core->initdemuxMovi(&Recorder::onData, nullptr), STATUS_OK);
    size_t pos = 0;
    for (size_t i = 0; i < split.size(); ++i) {
        const size_t n = split[i];
        std::unique_ptr<uint8_t[]> block(n ? new uint8_t[n] : nullptr);
        if (n) std::memcpy(block.get(), input.data() + pos, n);
        rec.startPush(block.get(), static_cast<uint32_t>(n), i);
        EXPECT_EQ(core->demuxMovi(block.get(), static_cast<uint32_t>(n), &rec), STATUS_OK);
        EXPECT_EQ(core->demuxContext, &rec);
        rec.startPush(nullptr, 0, i);
        pos += n;
    }
    return rec.pieces;
}

std::vector<size_t> fixedSplit(size_t total, size_t piece) {
    std::vector<size_t> s;
    for (size_t pos = 0; pos < total; pos += piece) s.push_back(std::min(piece, total - pos));
    return s;
}

// Random piece sizes from a fixed seed, with some empty pushes mixed in.
std::vector<size_t> randomSplit(size_t total, uint32_t seed, size_t maxPiece) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<size_t> size(0, maxPiece);
    std::vector<size_t> s;
    for (size_t pos = 0; pos < total;) {
        const size_t n = std::min(size(gen), total - pos);
        s.push_back(n);
        pos += n;
    }
    return s;
}

struct NamedSplit {
    std::string name;
    std::vector<size_t> split;
};

std::vector<NamedSplit> allSplits(size_t total) {
    std::vector<NamedSplit> out;
    out.push_back({"whole", {total}});
    for (size_t piece : {1, 2, 3, 5, 7, 4093}) {
        out.push_back({"pieces of " + std::to_string(piece), fixedSplit(total, piece)});
    }
    for (size_t cut = 1; cut < total; ++cut) {
        out.push_back({"cut at " + std::to_string(cut), {cut, total - cut}});
    }
    for (uint32_t seed = 1; seed <= 16; ++seed) {
        out.push_back({"random seed " + std::to_string(seed), randomSplit(total, seed, seed % 2 ? 9 : 40)});
    }
    out.push_back({"empty pushes around", {0, total, 0}});
    return out;
}

struct DemuxCase {
    std::string name;
    MoviBytes movi;
    uint64_t fileSize;
};

std::vector<DemuxCase> demuxCases() {
    std::vector<DemuxCase> cases;
    auto add = [&](const std::string& name, uint64_t fileSize, MoviBytes m) {
        cases.push_back({name, m, fileSize});
    };
    add("one chunk", 0, MoviBytes().chunk("00dc", "\x01\x02\x03\x04"));
    add("chunks back to back, odd size with pad byte", 0,
        MoviBytes().chunk("00dc", "abcd").chunk("01wb", "xyz").chunk("00db", "Q").chunk("02wb", "12"));
    add("zero-size chunk, next header follows directly", 0,
        MoviBytes().emptyChunk("01wb", 0).chunk("00dc", "ab").emptyChunk("00dc", 0));
    add("zero bytes and stray bytes before an id", 0,
        MoviBytes().raw({0, 0, 0}).raw({0xFF, 0xFF, 0xFF}).chunk("00dc", "frame").raw({0, 0}).chunk("01wb", "au"));
    add("a non-zero byte where a pad byte belongs", 0,
        MoviBytes().header("00dc", 3).text("abc").raw({'z'}).chunk("01wb", "au"));
    add("LIST rec header slid over", 0,
        MoviBytes().text("LIST").le32(28).text("rec ").chunk("00dc", "vid!").chunk("01wb", "aud!"));
    add("palette change slid over with its payload", 0,
        MoviBytes().text("00pc").le32(4).raw({0x01, 0x02, 0x03, 0x04}).chunk("00dc", "next"));
    {
        // An idx1 entry begins with a chunk id: taken whole, the index hides
        // its entries; a palette change is not taken, so a header inside it is.
        MoviBytes entry;
        entry.text("00dc").le32(0x10).le32(4).le32(8);
        const std::string entryBytes(entry.bytes.begin(), entry.bytes.end());
        add("idx1 and JUNK taken whole, their payload not scanned", 0,
            MoviBytes().chunk("idx1", entryBytes).chunk("JUNK", entryBytes).chunk("01wb", "au"));
        add("palette change payload scanned", 0,
            MoviBytes().text("00pc").le32(10).chunk("01wb", "ab").chunk("00dc", "vid"));
    }
    add("every accepted id form", 0,
        MoviBytes()
            .chunk("00dc", "v")
            .chunk("99db", "u")
            .chunk("12wb", "a")
            .chunk("07dd", "d")
            .chunk("JUNK", "pad")
            .chunk("ix00", "ix")
            .chunk("ix99", "ix")
            .chunk("idx1", "ix")
            .chunk("03xx", "x"));
    {
        // Near misses of each accepted form; the filler keeps neighbours from
        // forming an accepted id across the boundary.
        MoviBytes m;
        for (const char* id : {"00pc", "0Adc", "A0dc", "/0dc", ":0dc", "0:dc", "00dC", "00Dc", "00wc",
                               "00xy", "junk", "JUNk", "ix0A", "ixA0", "iX00", "ix/0", "idx2", "IDX1",
                               "LIST", "rec ", "RIFF", "AVIX", "movi"}) {
            m.text(id).text("zzzz");
        }
        m.chunk("00dc", "ok");
        add("rejected ids slid over", 0, m);
    }
    add("size equal to or above the file size is rejected", 40,
        MoviBytes()
            .emptyChunk("00dc", 40)
            .emptyChunk("01wb", 41)
            .emptyChunk("00dc", 0xFFFFFFFFu)
            .chunk("00db", std::string(39, 'p')));
    {
        // The rejected size is followed by a valid chunk, which a search
        // resuming after the size field finds; with the size not learned the
        // same bytes are the first chunk's payload.
        MoviBytes rejected;
        rejected.emptyChunk("00dc", 16).chunk("01wb", "12345678").chunk("00dc", "after");
        add("rejected size: search resumes after the size field", 16, rejected);
        MoviBytes unknown;
        unknown.header("00dc", 16).text("01wb").le32(8).text("12345678").chunk("00dc", "after");
        add("file size not learned: every size passes", 0, unknown);
    }
    add("file of 4 GiB: the largest size passes", uint64_t(1) << 32,
        MoviBytes().header("00dc", 0xFFFFFFFFu).fill(10, 'a'));
    add("file just under 4 GiB: the largest size is rejected", 0xFFFFFFFFu,
        MoviBytes().emptyChunk("00dc", 0xFFFFFFFFu).chunk("01wb", "au"));
    add("header larger than the data that follows", 0,
        MoviBytes().header("00dc", 100).text("01wb").le32(2).text("au"));
    add("only garbage", 0, MoviBytes().text("garbage, no chunk ids here at all"));
    return cases;
}

TEST(MoviDemux, EveryCaseUnderEverySplit) {
    for (const DemuxCase& c : demuxCases()) {
        SCOPED_TRACE(c.name);
        const Bytes& input = c.movi.bytes;
        for (const NamedSplit& s : allSplits(input.size())) {
            SCOPED_TRACE(s.name);
            const std::vector<Piece> want = expectedPieces(input, c.movi.expected, s.split);
            const std::vector<Piece> got = run(input, s.split, c.fileSize);
            ASSERT_TRUE(got == want) << "got:\n" << describe(got) << "want:\n" << describe(want);
        }
    }
}

// The one-byte split stated outright: nothing while the header arrives, then
// one piece per payload byte.
TEST(MoviDemux, OneBytePushesDeliverOnlyDuringPayload) {
    const Bytes input = MoviBytes().chunk("00dc", "\x01\x02\x03\x04").bytes;
    const std::vector<Piece> got = run(input, fixedSplit(input.size(), 1), 0);
    ASSERT_EQ(got.size(), 4u);
    const uint32_t flags[] = {1, 0, 0, 2};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(got[i].push, 8 + i) << "no call while the eight header bytes arrive";
        EXPECT_EQ(got[i].data, Bytes{static_cast<uint8_t>(i + 1)});
        EXPECT_EQ(got[i].flags, flags[i]);
    }
}

TEST(MoviDemux, CheckChunkIdTable) {
    struct Row {
        const char* id;
        ZVStatus want;
    };
    const Row rows[] = {
        {"00dc", STATUS_OK},    {"99db", STATUS_OK},    {"50wb", STATUS_OK},    {"09dd", STATUS_OK},
        {"JUNK", STATUS_OK},    {"ix00", STATUS_OK},    {"ix99", STATUS_OK},    {"idx1", STATUS_OK},
        {"42xx", STATUS_OK},    {"00pc", STATUS_ERROR}, {"/0dc", STATUS_ERROR}, {":0dc", STATUS_ERROR},
        {"0/dc", STATUS_ERROR}, {"0:dc", STATUS_ERROR}, {"00DC", STATUS_ERROR}, {"00wd", STATUS_ERROR},
        {"00xd", STATUS_ERROR}, {"00dx", STATUS_ERROR}, {"junk", STATUS_ERROR}, {"JUNX", STATUS_ERROR},
        {"ix/0", STATUS_ERROR}, {"ix:0", STATUS_ERROR}, {"ix0/", STATUS_ERROR}, {"ix0:", STATUS_ERROR},
        {"Ix00", STATUS_ERROR}, {"idx0", STATUS_ERROR}, {"idX1", STATUS_ERROR}, {"LIST", STATUS_ERROR},
        {"rec ", STATUS_ERROR}, {"\0\0dc", STATUS_ERROR},
    };
    CorePtr core = makeCore(0);
    ASSERT_NE(core, nullptr);
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.id, 4));
        std::memcpy(core->demuxChunkId, r.id, 4);
        EXPECT_EQ(core->CheckChunkId(), r.want);
    }
}

// A reset in the middle of a payload drops the rest of that chunk: the next
// byte starts an id. The chunk's id, size, count and the context stay.
TEST(MoviDemux, InitMidChunkRestartsAtAnId) {
    CorePtr core = makeCore(0);
    ASSERT_NE(core, nullptr);
    Recorder rec;
    rec.core = core.get();
    core->initdemuxMovi(&Recorder::onData, nullptr);
    const Bytes first = MoviBytes().text("00dc").le32(8).text("abcd").bytes;
    rec.startPush(first.data(), static_cast<uint32_t>(first.size()), 0);
    core->demuxMovi(first.data(), static_cast<uint32_t>(first.size()), &rec);
    ASSERT_EQ(core->demuxState, 8);

    EXPECT_EQ(core->initdemuxMovi(&Recorder::onData, nullptr), STATUS_OK);
    EXPECT_EQ(core->demuxState, 0);
    EXPECT_EQ(core->demuxFlags, 0u);
    EXPECT_EQ(std::memcmp(core->demuxChunkId, "00dc", 4), 0);
    EXPECT_EQ(core->demuxChunkSize, 8u);
    EXPECT_EQ(core->demuxDelivered, 4u);
    EXPECT_EQ(core->demuxContext, &rec);

    rec.open = false;  // the dropped chunk never gets its last piece
    const Bytes second = MoviBytes().chunk("01wb", "xy").bytes;
    rec.startPush(second.data(), static_cast<uint32_t>(second.size()), 1);
    core->demuxMovi(second.data(), static_cast<uint32_t>(second.size()), &rec);
    ASSERT_EQ(rec.pieces.size(), 2u);
    EXPECT_EQ(rec.pieces[0].data, Bytes({'a', 'b', 'c', 'd'}));
    EXPECT_EQ(rec.pieces[0].flags, 1u);
    EXPECT_EQ(rec.pieces[1].id, "01wb");
    EXPECT_EQ(rec.pieces[1].data, Bytes({'x', 'y'}));
    EXPECT_EQ(rec.pieces[1].flags, 3u);
}

TEST(MoviDemux, InitStoresBothCallbacks) {
    CorePtr core = makeCore(0);
    ASSERT_NE(core, nullptr);
    auto progress = [](uint32_t) {};
    EXPECT_EQ(core->initdemuxMovi(&Recorder::onData, +progress), STATUS_OK);
    EXPECT_EQ(core->demuxCallback, &Recorder::onData);
    EXPECT_EQ(core->progressCallback, +progress);
    EXPECT_EQ(core->initdemuxMovi(nullptr, nullptr), STATUS_OK);
    EXPECT_EQ(core->demuxCallback, nullptr);
    EXPECT_EQ(core->progressCallback, nullptr);
}

// An empty push stores its context and changes nothing else, also halfway
// through a size field and halfway through a payload.
TEST(MoviDemux, EmptyPushStoresContext) {
    int other = 0;
    const Bytes input = MoviBytes().chunk("00dc", "abcdef").bytes;
    for (size_t at : {0, 6, 11}) {
        SCOPED_TRACE(at);
        CorePtr fresh = makeCore(0);
        ASSERT_NE(fresh, nullptr);
        Recorder rec;
        rec.core = fresh.get();
        fresh->initdemuxMovi(&Recorder::onData, nullptr);
        rec.startPush(input.data(), static_cast<uint32_t>(at), 0);
        fresh->demuxMovi(input.data(), static_cast<uint32_t>(at), &rec);
        const size_t callsBefore = rec.pieces.size();
        const uint8_t state = fresh->demuxState;
        EXPECT_EQ(fresh->demuxMovi(nullptr, 0, &other), STATUS_OK);
        EXPECT_EQ(fresh->demuxContext, &other);
        EXPECT_EQ(fresh->demuxState, state);
        EXPECT_EQ(rec.pieces.size(), callsBefore);
        const uint8_t* rest = input.data() + at;
        rec.startPush(rest, static_cast<uint32_t>(input.size() - at), 1);
        fresh->demuxMovi(rest, static_cast<uint32_t>(input.size() - at), &rec);
        ASSERT_FALSE(rec.pieces.empty());
        EXPECT_EQ(rec.pieces.back().flags & 2u, 2u);
    }
}

// Zero bytes between chunks never open an id window; the callbacks cannot
// tell (a window holding a zero is never accepted), the state can. A zero
// byte is still taken into the first id character.
TEST(MoviDemux, ZeroBytesKeepTheSearchAtItsStart) {
    CorePtr core = makeCore(0);
    ASSERT_NE(core, nullptr);
    core->initdemuxMovi(nullptr, nullptr);
    const Bytes chunk = MoviBytes().chunk("00dc", "ab").bytes;
    core->demuxMovi(chunk.data(), static_cast<uint32_t>(chunk.size()), nullptr);
    const uint8_t zeros[3] = {0, 0, 0};
    core->demuxMovi(zeros, 3, nullptr);
    EXPECT_EQ(core->demuxState, 0);
    EXPECT_EQ(std::memcmp(core->demuxChunkId, "\0" "0dc", 4), 0);
    const uint8_t partial[2] = {'0', 0};
    core->demuxMovi(partial, 2, nullptr);
    EXPECT_EQ(core->demuxState, 2) << "inside a window a zero is an id byte like any other";
}

// Without a data callback the machine runs the same: it ends in the same
// state as with one.
TEST(MoviDemux, NoCallbackRunsTheSameSteps) {
    const Bytes input =
        MoviBytes().raw({0, 0xFF}).chunk("00dc", "abc").emptyChunk("01wb", 0).text("LIST").le32(4).header("00dc", 9).fill(5, 1).bytes;
    for (const NamedSplit& s : {NamedSplit{"whole", {input.size()}}, NamedSplit{"bytes", fixedSplit(input.size(), 1)}}) {
        SCOPED_TRACE(s.name);
        CorePtr with = makeCore(0), without = makeCore(0);
        ASSERT_NE(with, nullptr);
        ASSERT_NE(without, nullptr);
        Recorder rec;
        rec.core = with.get();
        with->initdemuxMovi(&Recorder::onData, nullptr);
        without->initdemuxMovi(nullptr, nullptr);
        size_t pos = 0;
        for (size_t n : s.split) {
            rec.startPush(input.data() + pos, static_cast<uint32_t>(n), 0);
            with->demuxMovi(input.data() + pos, static_cast<uint32_t>(n), &rec);
            without->demuxMovi(input.data() + pos, static_cast<uint32_t>(n), &rec);
            EXPECT_EQ(with->demuxState, without->demuxState);
            pos += n;
        }
        EXPECT_EQ(without->demuxState, 8);
        EXPECT_EQ(std::memcmp(with->demuxChunkId, without->demuxChunkId, 4), 0);
        EXPECT_EQ(with->demuxChunkSize, without->demuxChunkSize);
        EXPECT_EQ(with->demuxDelivered, without->demuxDelivered);
        EXPECT_EQ(with->demuxFlags, without->demuxFlags);
    }
}

// A callback may re-register: the rest of the same push goes to the new callback.
struct Switcher {
    ZVaviCore* core;
    std::vector<std::string> first, second;
    static void onFirst(const uint8_t* id, const uint8_t*, uint32_t, uint32_t, void* ctx) {
        Switcher* s = static_cast<Switcher*>(ctx);
        s->first.emplace_back(reinterpret_cast<const char*>(id), 4);
        s->core->initdemuxMovi(&Switcher::onSecond, nullptr);
    }
    static void onSecond(const uint8_t* id, const uint8_t*, uint32_t, uint32_t, void* ctx) {
        static_cast<Switcher*>(ctx)->second.emplace_back(reinterpret_cast<const char*>(id), 4);
    }
};

TEST(MoviDemux, CallbackMayReRegister) {
    CorePtr core = makeCore(0);
    ASSERT_NE(core, nullptr);
    Switcher s{core.get(), {}, {}};
    core->initdemuxMovi(&Switcher::onFirst, nullptr);
    const Bytes input = MoviBytes().chunk("00dc", "abcd").chunk("01wb", "xy").chunk("00dc", "z").bytes;
    core->demuxMovi(input.data(), static_cast<uint32_t>(input.size()), &s);
    EXPECT_EQ(s.first, std::vector<std::string>({"00dc"}));
    EXPECT_EQ(s.second, std::vector<std::string>({"01wb", "00dc"}));
}

TEST(MoviDemux, ExportedForwards) {
    CorePtr core = makeCore(0);
    ASSERT_NE(core, nullptr);
    ZVAviDemux* handle = ZVaviCoreToHandle(core.get());
    Recorder rec;
    rec.core = core.get();
    EXPECT_EQ(ZVAviPushInitDemuxMovi(handle, &Recorder::onData, nullptr), STATUS_OK);
    const Bytes input = MoviBytes().chunk("00dc", "abcd").bytes;
    rec.startPush(input.data(), static_cast<uint32_t>(input.size()), 0);
    EXPECT_EQ(ZVAviPushDemuxMovi(handle, input.data(), static_cast<uint32_t>(input.size()), &rec), STATUS_OK);
    ASSERT_EQ(rec.pieces.size(), 1u);
    EXPECT_EQ(rec.pieces[0].flags, 3u);
}

}  // namespace
