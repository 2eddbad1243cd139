// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers

#include "support/corpus.h"

#include <ctype.h>
#include <errno.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

namespace zvtest {
namespace {

// Reads corpus.txt into CorpusFile objects once, on the first query, and answers lookups from that
// cached result. corpus() picks the folders from the environment or the compiled-in defaults,
// load() runs one Parser per folder, and the Parser adds each line to the file block that is open.
// An error travels up as a non-empty string and ends as the status message with the file list
// emptied, so a caller sees files that parsed whole or none. corpusBytes stands apart: it opens
// the AVI file again on each call.
const int kFormatVersion = 1;

// Case is folded before comparing, so "TRUE" and "Yes" count; an unset or empty variable, or
// another word such as "on", is false.
bool envTrue(const char* name) {
    const char* v = getenv(name);
    if (v == nullptr) return false;
    std::string s(v);
    // tolower is undefined for negative values other than EOF, which a plain char above 127 can
    // be, hence the cast to unsigned char.
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s == "true" || s == "1" || s == "yes";
}

// A variable set to the empty string still wins over the fallback, so an empty ZV_CORPUS_BIG_DIR
// turns the big corpus off.
std::string envOr(const char* name, const char* fallback) {
    const char* v = getenv(name);
    return v != nullptr ? std::string(v) : std::string(fallback);
}

// Base 0 takes decimal and hex alike: "31" and "0x1F" both give 31, but a leading zero means
// octal, so "010" gives 8. The whole string must be a number, and *out is left alone on failure.
bool parseU64(const std::string& s, uint64_t* out) {
    // strtoull accepts a minus sign and wraps, turning "-1" into the largest value, so it is
    // refused first.
    if (s.empty() || s[0] == '-') return false;
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success; a stale value would reject
    // a good number.
    errno = 0;
    unsigned long long v = strtoull(s.c_str(), &end, 0);
    if (errno != 0 || end == s.c_str() || *end != '\0') return false;
    *out = v;
    return true;
}

// Unlike parseU64 this is decimal only and takes negative values: "010" gives 10, and "0x10" fails
// at the x.
bool parseI64(const std::string& s, int64_t* out) {
    char* end = nullptr;
    errno = 0;
    long long v = strtoll(s.c_str(), &end, 10);
    if (s.empty() || errno != 0 || end == s.c_str() || *end != '\0') return false;
    *out = v;
    return true;
}

// Runs of whitespace count as one separator, so no word is empty, and a trailing carriage return
// is dropped.
std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

// A file that cannot be opened reads as empty, so callers cannot tell the two apart.
std::string readSmallFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A small state machine: the header first, then blocks from "file" to "end". cur_ is the open
// block, null between blocks, and sawHeader_ stays set once the header has passed.
class Parser {
public:
    Parser(const std::string& dir, std::vector<CorpusFile>* files) : dir_(dir), files_(files) {}

    // Empty on success, else what is wrong and where.
    std::string parse(std::istream& in) {
        std::string line;
        int n = 0;
        while (std::getline(in, line)) {
            // Blank and comment lines are counted too, so the number in an error matches what an
            // editor shows.
            ++n;
            if (line.empty() || line[0] == '#') continue;
            std::string err = parseLine(line);
            if (!err.empty()) return dir_ + "/corpus.txt line " + std::to_string(n) + ": " + err;
        }
        if (!sawHeader_) return dir_ + "/corpus.txt has no zvcorpus header";
        // A missing "end" means the text was cut short; without this check the last file would
        // pass with part of its facts.
        if (cur_ != nullptr) return dir_ + "/corpus.txt ends inside the facts of " + cur_->name;
        return std::string();
    }

private:
    // Each word is split at its first '=', so "a=b=c" gives key a with value "b=c". A repeated key
    // keeps its last value. w must hold at least the kind.
    static CorpusRecord record(const std::vector<std::string>& w) {
        CorpusRecord r;
        r.kind = w[0];
        for (size_t i = 1; i < w.size(); ++i) {
            size_t eq = w[i].find('=');
            if (eq == std::string::npos) {
                r.words.push_back(w[i]);
            } else {
                r.fields[w[i].substr(0, eq)] = w[i].substr(eq + 1);
            }
        }
        return r;
    }

    // False for an absent key and for a malformed value alike, with *out unchanged in both cases.
    static bool number(const CorpusRecord& r, const char* key, uint64_t* out) {
        auto it = r.fields.find(key);
        return it != r.fields.end() && parseU64(it->second, out);
    }

    // "30000/1001" gives num 30000 and den 1001. Text without a slash, a bad number or a zero
    // denominator leaves 0/0, so test den before dividing.
    static CorpusRational rational(const std::string& s) {
        CorpusRational q;
        size_t slash = s.find('/');
        int64_t a = 0, b = 0;
        if (slash != std::string::npos && parseI64(s.substr(0, slash), &a) &&
            parseI64(s.substr(slash + 1), &b) && b != 0) {
            q.num = a;
            q.den = b;
        }
        return q;
    }

    // Only index is required. The other numbers keep the defaults of CorpusStream when the key is
    // absent or its value, such as "N/A", does not parse.
    static std::string streamFrom(const CorpusRecord& r, CorpusStream* s) {
        uint64_t v = 0;
        if (!number(r, "index", &v)) return "stream without index";
        s->index = static_cast<int>(v);
        s->fields = r.fields;
        s->codecType = r.str("codec_type");
        s->codecName = r.str("codec_name");
        s->codecTag = r.str("codec_tag_string");
        if (number(r, "codec_tag", &v)) s->codecTagValue = static_cast<uint32_t>(v);
        if (number(r, "width", &v)) s->width = static_cast<int>(v);
        if (number(r, "height", &v)) s->height = static_cast<int>(v);
        if (number(r, "sample_rate", &v)) s->sampleRate = static_cast<int>(v);
        if (number(r, "channels", &v)) s->channels = static_cast<int>(v);
        if (number(r, "nb_frames", &v)) s->nbFrames = static_cast<int64_t>(v);
        s->rFrameRate = rational(r.str("r_frame_rate"));
        s->avgFrameRate = rational(r.str("avg_frame_rate"));
        s->timeBase = rational(r.str("time_base"));
        const std::string d = r.str("duration");
        if (!d.empty() && d != "N/A") s->durationSec = strtod(d.c_str(), nullptr);
        return std::string();
    }

    // "-" becomes kNoTime, which is INT64_MIN, so test for it before doing arithmetic on a time.
    static bool time(const std::string& s, int64_t* out) {
        if (s == "-") {
            *out = CorpusPacket::kNoTime;
            return true;
        }
        return parseI64(s, out);
    }

    // Returns an empty string on success. The order of the checks matters: version, header seen,
    // "file", then an open block, after which the later branches may use cur_ without a test.
    std::string parseLine(const std::string& line) {
        std::vector<std::string> w = split(line);
        // A line of spaces gets past the empty test in parse() but has no first word to read.
        if (w.empty()) return std::string();
        const std::string& kind = w[0];
        if (kind == "zvcorpus") {
            if (w.size() < 2 || w[1] != std::to_string(kFormatVersion))
                return "format " + (w.size() > 1 ? w[1] : std::string("?")) + ", this reader knows " +
                       std::to_string(kFormatVersion) + ": rebuild";
            sawHeader_ = true;
            return std::string();
        }
        if (!sawHeader_) return "facts before the zvcorpus header";
        if (kind == "file") {
            if (cur_ != nullptr) return "file inside the facts of " + cur_->name;
            if (w.size() != 2) return "file needs one name";
            files_->emplace_back();
            // Growing the vector can move its elements. A new file is added only while cur_ is
            // null, so no pointer into the vector is held across the growth.
            cur_ = &files_->back();
            cur_->name = w[1];
            cur_->path = dir_ + "/" + w[1];
            return std::string();
        }
        if (cur_ == nullptr) return "'" + kind + "' outside a file";
        if (kind == "end") {
            cur_ = nullptr;
            return std::string();
        }
        if (kind == "muxer") {
            cur_->muxer = w.size() > 1 ? w[1] : std::string();
        } else if (kind == "tags") {
            cur_->tags.assign(w.begin() + 1, w.end());
        } else if (kind == "purpose") {
            // Taken from the raw line, not from the split words, so the spacing inside the
            // sentence is kept.
            size_t sp = line.find(' ');
            cur_->purpose = sp == std::string::npos ? std::string() : line.substr(sp + 1);
        } else if (kind == "p") {
            CorpusPacket p;
            uint64_t stream = 0, size = 0;
            // The order is stream, position, size, key mark, dts, pts: "p 0 5756 1024 K - 0" is a
            // key packet of stream 0 with no dts and a pts of 0.
            if (w.size() != 7 || !parseU64(w[1], &stream) || !parseU64(w[2], &p.pos) ||
                !parseU64(w[3], &size) || (w[4] != "K" && w[4] != "-") || !time(w[5], &p.dts) ||
                !time(w[6], &p.pts))
                return "bad packet line";
            p.stream = static_cast<int>(stream);
            p.size = static_cast<uint32_t>(size);
            p.key = w[4] == "K";
            cur_->packets.push_back(p);
        } else if (kind == "c") {
            CorpusChunk c;
            uint64_t size = 0;
            if (w.size() < 4 || !parseU64(w[2], &c.pos) || !parseU64(w[3], &size))
                return "bad chunk line";
            c.idText = w[1];
            c.id = corpusFourcc(w[1]);
            c.size = static_cast<uint32_t>(size);
            // Flags may come in either order after the size; other words are ignored.
            for (size_t i = 4; i < w.size(); ++i) {
                c.list = c.list || w[i] == "list";
                c.truncated = c.truncated || w[i] == "truncated";
            }
            cur_->chunks.push_back(c);
        } else {
            // The remaining kinds are written as key=value. "stream" and "gap" go only to their
            // own vectors; the others are also kept in records, including kinds with no branch
            // here.
            CorpusRecord r = record(w);
            uint64_t a = 0, b = 0, e = 0;
            if (kind == "stream") {
                CorpusStream s;
                std::string err = streamFrom(r, &s);
                if (!err.empty()) return err;
                cur_->streams.push_back(s);
            } else if (kind == "gap") {
                if (!number(r, "pos", &a) || !number(r, "size", &b)) return "bad gap line";
                cur_->gaps.push_back(CorpusGap{a, b});
            } else {
                if (kind == "format") {
                    if (number(r, "size", &a)) cur_->fileSize = a;
                    const std::string d = r.str("duration");
                    if (!d.empty() && d != "N/A") cur_->durationSec = strtod(d.c_str(), nullptr);
                } else if (kind == "movi") {
                    if (!number(r, "pos", &a) || !number(r, "size", &b)) return "bad movi line";
                    CorpusMovi m;
                    m.pos = a;
                    m.size = static_cast<uint32_t>(b);
                    for (const std::string& x : r.words) m.truncated = m.truncated || x == "truncated";
                    cur_->movi.push_back(m);
                } else if (kind == "idx1") {
                    if (!number(r, "pos", &a) || !number(r, "size", &b) || !number(r, "entries", &e))
                        return "bad idx1 line";
                    cur_->hasIdx1 = true;
                    cur_->idx1Pos = a;
                    cur_->idx1Size = static_cast<uint32_t>(b);
                    cur_->idx1Entries = static_cast<uint32_t>(e);
                    // A missing base, or one with another value, counts as relative.
                    cur_->idx1Absolute = r.str("base") == "absolute";
                }
                cur_->records.push_back(r);
            }
        }
        return std::string();
    }

    std::string dir_;
    std::vector<CorpusFile>* files_;
    CorpusFile* cur_ = nullptr;
    bool sawHeader_ = false;
};

// Empty when dir/corpus.txt was read into files, else why not; *absent tells
// a missing corpus (CI decides) from a broken one (always a failure).
std::string load(const std::string& dir, std::vector<CorpusFile>* files, bool* absent) {
    *absent = false;
    std::ifstream in(dir + "/corpus.txt");
    if (!in) {
        *absent = true;
        std::string why = dir + "/corpus.txt is missing; the CTest fixture corpus_make (or "
                                "corpus_make_big) makes it, so run the tests through ctest";
        const std::string marker = readSmallFile(dir + "/MISSING");
        if (!marker.empty()) why += ". The last attempt said: " + marker;
        return why;
    }
    // Parsed into a local vector, so a broken corpus.txt adds nothing to *files, which may already
    // hold the small corpus.
    std::vector<CorpusFile> parsed;
    Parser p(dir, &parsed);
    std::string err = p.parse(in);
    if (!err.empty()) return err;
    for (CorpusFile& f : parsed) files->push_back(std::move(f));
    return std::string();
}

struct Corpus {
    CorpusStatus status;
    std::vector<CorpusFile> files;
    std::string bigDir;
    bool bigLoaded = false;
};

// A function-local static is initialised once, even with several threads, and the returned
// reference stays valid until the program ends.
const Corpus& corpus() {
    static const Corpus c = [] {
        Corpus k;
        k.status.required = envTrue("CI");
        // The quoted name is the environment variable; the bare one is a macro holding the default
        // folder.
        const std::string dir = envOr("ZV_CORPUS_DIR", ZV_CORPUS_DIR);
        k.bigDir = envOr("ZV_CORPUS_BIG_DIR", ZV_CORPUS_BIG_DIR);
        k.status.bigConfigured = !k.bigDir.empty();
        bool absent = false;
        std::string err = load(dir, &k.files, &absent);
        // The big corpus is read only after the small one loaded. Its absence is not an error
        // here; corpusTagMissing reports it when a tag needs it.
        if (err.empty() && k.status.bigConfigured) {
            bool bigAbsent = false;
            std::string bigErr = load(k.bigDir, &k.files, &bigAbsent);
            k.bigLoaded = bigErr.empty();
            if (!bigErr.empty() && !bigAbsent) err = bigErr;  // present but broken
        }
        if (err.empty()) {
            k.status.available = true;
        } else {
            // absent speaks of the small folder only. A malformed corpus.txt in either folder
            // lands here and is a failure even outside CI.
            if (!absent) {
                k.status.required = true;
                k.status.message = "real-muxer corpus broken: " + err;
            } else if (k.status.required) {
                k.status.message = "real-muxer corpus required under CI=true: " + err;
            } else {
                k.status.message = "real-muxer corpus not available, skipping (CI=true makes this a failure): " + err;
            }
            // When the big corpus is the broken one, the small files are already in the list and
            // must go too.
            k.files.clear();
        }
        return k;
    }();
    return c;
}

}  // namespace

std::string CorpusRecord::str(const std::string& key) const {
    auto it = fields.find(key);
    return it == fields.end() ? std::string() : it->second;
}

uint64_t CorpusRecord::num(const std::string& key) const {
    uint64_t v = 0;
    auto it = fields.find(key);
    if (it == fields.end() || !parseU64(it->second, &v)) {
        // ADD_FAILURE is not fatal: the test goes on with 0 and may report further failures that
        // follow from it.
        ADD_FAILURE() << "corpus record '" << kind << "' has no number " << key;
        return 0;
    }
    return v;
}

bool CorpusFile::has(const std::string& tag) const {
    for (const std::string& t : tags)
        if (t == tag) return true;
    return false;
}

const CorpusStream* CorpusFile::video() const {
    for (const CorpusStream& s : streams)
        if (s.codecType == "video") return &s;
    return nullptr;
}

std::vector<const CorpusStream*> CorpusFile::audio() const {
    std::vector<const CorpusStream*> out;
    for (const CorpusStream& s : streams)
        if (s.codecType == "audio") out.push_back(&s);
    return out;
}

// Returns copies and scans all packets on each call, so keep the result instead of calling this
// inside a loop.
std::vector<CorpusPacket> CorpusFile::packetsOf(int stream) const {
    std::vector<CorpusPacket> out;
    for (const CorpusPacket& p : packets)
        if (p.stream == stream) out.push_back(p);
    return out;
}

std::vector<const CorpusRecord*> CorpusFile::recordsOf(const std::string& kind) const {
    std::vector<const CorpusRecord*> out;
    for (const CorpusRecord& r : records)
        if (r.kind == kind) out.push_back(&r);
    return out;
}

const CorpusRecord* CorpusFile::record(const std::string& kind, int stream) const {
    for (const CorpusRecord& r : records) {
        if (r.kind != kind) continue;
        // The number is compared as text with the "stream" field, so a record without that field
        // matches only when stream is negative.
        if (stream < 0 || r.str("stream") == std::to_string(stream)) return &r;
    }
    return nullptr;
}

const std::vector<CorpusFile>& corpusFiles() { return corpus().files; }

const CorpusStatus& corpusStatus() { return corpus().status; }

const CorpusFile* corpusFile(const std::string& name) {
    for (const CorpusFile& f : corpusFiles())
        if (f.name == name) return &f;
    return nullptr;
}

std::vector<const CorpusFile*> corpusFilesWith(const std::string& tag) {
    std::vector<const CorpusFile*> out;
    for (const CorpusFile& f : corpusFiles())
        if (f.has(tag)) out.push_back(&f);
    return out;
}

// The first matching reason wins: no corpus, tag found, big corpus off, big corpus not loaded, and
// last a tag that no loaded file carries.
std::string corpusTagMissing(const std::string& tag, bool* required) {
    const Corpus& c = corpus();
    *required = c.status.required;
    if (!c.status.available) return c.status.message;
    if (!corpusFilesWith(tag).empty()) return std::string();
    // With the big corpus turned off a missing tag is expected, so this is a skip even under CI.
    if (!c.status.bigConfigured) {
        *required = false;
        return "no corpus file has tag '" + tag + "' and the big OpenDML corpus is off (ZV_CORPUS_BIG=OFF)";
    }
    if (!c.bigLoaded) {
        return "no corpus file has tag '" + tag + "': the big OpenDML corpus is missing in " + c.bigDir +
               " (the CTest fixture corpus_make_big makes it and corpus_remove_big removes it; run through ctest)" +
               (*required ? " [corpus required under CI=true]" : "");
    }
    *required = true;
    return "no corpus file has tag '" + tag + "'";
}

std::vector<uint8_t> corpusBytes(const CorpusFile& f, uint64_t pos, uint64_t count) {
    std::vector<uint8_t> out;
    std::ifstream in(f.path, std::ios::binary);
    if (!in) return out;
    in.seekg(0, std::ios::end);
    const uint64_t size = static_cast<uint64_t>(in.tellg());
    if (pos >= size) return out;
    // Comparing count with the bytes left avoids pos + count, which would overflow for the default
    // UINT64_MAX. With size 100 and pos 90, that default gives 10.
    const uint64_t n = count < size - pos ? count : size - pos;
    out.resize(static_cast<size_t>(n));
    in.seekg(static_cast<std::streamoff>(pos));
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(n));
    // A read that stops early shrinks the result to the bytes that arrived.
    out.resize(static_cast<size_t>(in.gcount()));
    return out;
}

// "00dc" gives 0x63643030 and "AVI[32]" gives 0x20495641. A shorter word leaves the upper bytes
// zero, and text after the fourth byte is ignored.
uint32_t corpusFourcc(const std::string& word) {
    uint32_t v = 0;
    int n = 0;
    for (size_t i = 0; i < word.size() && n < 4; ++n) {
        uint32_t byte;
        if (word[i] == '[') {
            size_t close = word.find(']', i);
            if (close == std::string::npos) break;
            // The brackets hold a decimal byte value: in "AVI[32]" i is 3 and close is 6, so the
            // two digits from index 4 are read.
            byte = static_cast<uint32_t>(strtoul(word.substr(i + 1, close - i - 1).c_str(), nullptr, 10)) & 0xFF;
            i = close + 1;
        } else {
            byte = static_cast<unsigned char>(word[i]);
            ++i;
        }
        v |= byte << (8 * n);
    }
    return v;
}

}  // namespace zvtest
