// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
//
// map: one SVG picture of the file. Bands share the file's byte axis (the
// RIFF forms and their chunks, the movi chunks by stream, what the index
// names, the audio's lead over the video), and one band shows the key
// frames on the time axis.
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "common.h"
#include "escape.h"
#include "output.h"
#include "health.h"
#include "names.h"

namespace zvtool {

namespace {

const double kWidth = 1200, kLeft = 130, kRight = 20;
const double kPlot = kWidth - kLeft - kRight;
const char* const kVideo = "#3b6fb6";
const char* const kAudio = "#3a9a5b";
const char* const kOther = "#9a9a9a";
const char* const kBad = "#d62728";

class Svg {
public:
    void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char buf[1024];
        va_list args;
        va_start(args, format);
        vsnprintf(buf, sizeof buf, format, args);
        va_end(args);
        body_ += buf;
    }
    void raw(const std::string& s) { body_ += s; }
    void text(double x, double y, const std::string& t, const char* extra = "") {
        add("<text x=\"%.1f\" y=\"%.1f\" %s>", x, y, extra);
        body_ += xmlText(t);
        body_ += "</text>\n";
    }
    void rect(double x, double y, double w, double h, const char* fill, const std::string& title = "") {
        if (w < 0.5) w = 0.5;  // every chunk stays visible, however small
        add("<rect x=\"%.2f\" y=\"%.1f\" width=\"%.2f\" height=\"%.1f\" fill=\"%s\">", x, y, w, h, fill);
        if (!title.empty()) body_ += "<title>" + xmlText(title) + "</title>";
        body_ += "</rect>\n";
    }
    std::string finish(double height) const {
        char head[512];
        snprintf(head, sizeof head,
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" "
                 "font-family=\"sans-serif\" font-size=\"12\">\n<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n",
                 kWidth, height, kWidth, height);
        return head + body_ + "</svg>\n";
    }

private:
    std::string body_;
};

// Spans thinner than a pixel are counted per pixel column, by kind, and
// each column (or run of like columns) becomes one rectangle: the picture of
// a million chunks stays a few hundred kilobytes. Damage wins a column's
// colour, so one cut chunk among thousands still shows. Wider spans keep a
// rectangle and a tooltip each, up to a bound hostile sizes cannot pass.
class Columns {
public:
    struct Kind {
        const char* colour;
        const char* label;
        bool damage;
    };
    Columns(Svg& svg, double top, double height, std::vector<Kind> kinds)
        : svg_(svg), top_(top), height_(height), kinds_(std::move(kinds)),
          counts_(static_cast<size_t>(kPlot) * kinds_.size(), 0) {}
    ~Columns() { flush(); }
    // x and w in pixels; title only built when the span is drawn alone.
    template <class Title>
    void add(double x, double w, size_t kind, Title title, double minWidth = 0.5) {
        if (w >= 1 && wide_ < kMaxWide) {
            ++wide_;
            svg_.rect(x, top_, std::max(w, minWidth), height_, kinds_[kind].colour, title());
            return;
        }
        const double c = std::floor(x - kLeft);
        const size_t col = c < 0 ? 0 : (c >= kPlot ? static_cast<size_t>(kPlot) - 1 : static_cast<size_t>(c));
        ++counts_[col * kinds_.size() + kind];
    }
    void flush() {
        const size_t columns = static_cast<size_t>(kPlot), n = kinds_.size();
        size_t run = 0;
        for (size_t col = 1; col <= columns; ++col) {
            // A run continues while the columns hold the same kinds.
            bool same = col < columns;
            for (size_t k = 0; same && k < n; ++k) same = (counts_[col * n + k] != 0) == (counts_[run * n + k] != 0);
            if (same) continue;
            emit(run, col);
            run = col;
        }
        std::fill(counts_.begin(), counts_.end(), 0);
    }

private:
    static const unsigned kMaxWide = 4000;
    void emit(size_t from, size_t to) {
        const size_t n = kinds_.size();
        std::vector<uint64_t> sum(n, 0);
        for (size_t col = from; col < to; ++col)
            for (size_t k = 0; k < n; ++k) sum[k] += counts_[col * n + k];
        size_t best = n;
        for (size_t k = 0; k < n; ++k) {
            if (sum[k] == 0) continue;
            if (best == n || (kinds_[k].damage && !kinds_[best].damage) ||
                (kinds_[k].damage == kinds_[best].damage && sum[k] > sum[best]))
                best = k;
        }
        if (best == n) return;
        std::string title;
        for (size_t k = 0; k < n; ++k) {
            if (sum[k] == 0) continue;
            if (!title.empty()) title += ", ";
            title += std::to_string(sum[k]) + " " + kinds_[k].label;
        }
        svg_.rect(kLeft + static_cast<double>(from), top_, static_cast<double>(to - from), height_, kinds_[best].colour,
                  title + (to - from == 1 ? " in one pixel" : " in " + std::to_string(to - from) + " pixels"));
    }
    Svg& svg_;
    double top_, height_;
    std::vector<Kind> kinds_;
    std::vector<uint64_t> counts_;
    unsigned wide_ = 0;
};

struct Axis {
    double length = 1;  // bytes or seconds across the plot
    double x(double v) const { return kLeft + kPlot * (v / length); }
    double w(double v) const { return kPlot * (v / length); }
};

size_t chunkKind(const TopChunk& c) {
    if (c.listType == fourcc("hdrl")) return 0;
    if (c.listType == fourcc("movi")) return 1;
    if (c.id == fourcc("idx1")) return 2;
    if (c.id == fourcc("JUNK")) return 3;
    return 4;
}

std::string chunkName(const TopChunk& c) {
    return c.listType != 0 ? "LIST " + fourccText(c.listType) : fourccText(c.id);
}

void band(Svg& svg, double y, const char* label, const char* note = "") {
    svg.text(8, y + 15, label, "font-weight=\"bold\"");
    if (note[0] != '\0') svg.text(8, y + 29, note, "fill=\"#666\" font-size=\"10\"");
}

std::string renderMap(const std::string& path, const Demuxer& d, const Health& h) {
    Svg svg;
    const Structure& L = h.layout;
    // The byte axis spans the file and what its RIFF sizes claim beyond it.
    uint64_t end = h.fileSize;
    for (const RiffForm& f : L.forms) end = std::max<uint64_t>(end, f.pos + 8 + f.size);
    if (end > h.fileSize && end - h.fileSize > 4 * h.fileSize) end = h.fileSize * 5 / 4;  // unwritten sizes
    Axis bytes;
    bytes.length = static_cast<double>(end != 0 ? end : 1);

    svg.text(8, 22, shown(path), "font-size=\"16\" font-weight=\"bold\"");
    char buf[256];
    snprintf(buf, sizeof buf, "%llu bytes (%s), %zu RIFF form%s, %zu movi chunks; %s", static_cast<unsigned long long>(h.fileSize),
             humanSize(h.fileSize).c_str(), L.forms.size(), L.forms.size() == 1 ? "" : "s", h.scan.chunks.size(),
             h.problems.empty() ? "no problems found" : (counted(h.problems.size(), "problem", "problems") + " (zvavi check)").c_str());
    svg.text(8, 40, buf, h.problems.empty() ? "fill=\"#333\"" : "fill=\"#d62728\"");

    double y = 60;
    // RIFF forms and their chunks.
    band(svg, y, "RIFF", "forms and chunks");
    {
        Columns forms(svg, y, 4, {{"#444", "RIFF forms", false}});
        for (const RiffForm& f : L.forms) {
            forms.add(bytes.x(static_cast<double>(f.pos)), bytes.w(8.0 + static_cast<double>(f.size)), 0,
                      [&] { return "RIFF " + fourccText(f.type) + " at " + std::to_string(f.pos); });
        }
    }
    {
        Columns chunks(svg, y + 6, 26,
                       {{"#7f6fb0", "hdrl", false}, {"#b8d4b0", "movi", false}, {"#e08a2c", "idx1", false},
                        {"#d9d9d9", "JUNK", false}, {"#bfbfbf", "other chunks", false}});
        unsigned labels = 0;
        for (const TopChunk& c : L.chunks) {
            const double size = c.cut ? static_cast<double>(h.fileSize - c.pos) : 8.0 + static_cast<double>(c.size);
            const size_t kind = chunkKind(c);
            chunks.add(bytes.x(static_cast<double>(c.pos)), bytes.w(size), kind, [&] {
                return chunkName(c) + " at " + std::to_string(c.pos) + ", " + std::to_string(c.size) + " bytes";
            });
            if (bytes.w(size) > 40 && labels++ < 100)
                svg.text(bytes.x(static_cast<double>(c.pos)) + 3, y + 23, chunkName(c), "font-size=\"10\"");
        }
    }
    if (end > h.fileSize) {
        svg.rect(bytes.x(static_cast<double>(h.fileSize)), y, bytes.w(static_cast<double>(end - h.fileSize)), 32,
                 "url(#missing)", "declared but not in the file: " + std::to_string(end - h.fileSize) + " bytes");
    }
    y += 50;

    // The movi chunks by stream, the damage between them.
    band(svg, y, "movi chunks", "video, audio, damage");
    {
        Columns video(svg, y + 2, 12, {{kVideo, "video chunks", false}, {kBad, "cut chunks", true}});
        Columns others(svg, y + 16, 12,
                       {{kAudio, "audio chunks", false}, {kOther, "other chunks", false}, {kBad, "cut chunks", true}});
        for (const MoviChunk& c : h.scan.chunks) {
            const int s = c.stream == ZVAVI_CHUNK_NO_STREAM ? -1 : static_cast<int>(c.stream);
            auto title = [&] {
                return fourccText(c.id) + " at " + std::to_string(c.pos) + ", " + std::to_string(c.size) + " bytes" +
                       (c.whole ? "" : " (cut)");
            };
            const double x = bytes.x(static_cast<double>(c.pos)), w = bytes.w(8.0 + c.size);
            if (s == h.videoStream) {
                video.add(x, w, c.whole ? 0 : 1, title);
            } else {
                others.add(x, w, !c.whole ? 2 : s < 0 ? 1 : 0, title);
            }
        }
    }
    {
        // Damage is often a few bytes: at least 3 pixels, and a mark above;
        // past a bound, counted per pixel column like the chunks.
        Columns many(svg, y - 2, 32, {{kBad, "damaged spans", true}});
        size_t drawn = 0;
        for (const Gap& g : h.scan.gaps) {
            const double x = bytes.x(static_cast<double>(g.pos));
            const double w = std::max(3.0, bytes.w(static_cast<double>(g.size)));
            if (drawn++ >= 1000) {
                many.add(x, 0, 0, [] { return std::string(); });
                continue;
            }
            svg.rect(x, y - 2, w, 32, kBad,
                     std::to_string(g.size) + " damaged bytes at " + std::to_string(g.pos) + " (" + skipReason(g.reason) + ")");
            svg.add("<path d=\"M%.1f,%.1f l-5,-7 h10 z\" fill=\"%s\"/>\n", x + w / 2, y - 3, kBad);
        }
    }
    y += 50;

    // What the index names: a chunk green when an entry names it.
    band(svg, y, "index", h.idx1.present ? "idx1 coverage" : (h.odml.present ? "OpenDML coverage" : "no index"));
    {
        std::unordered_set<uint64_t> named;
        for (uint32_t kind : {ZVAVI_INDEX_WALK_IDX1, ZVAVI_INDEX_WALK_OPENDML}) {
            IndexEntries index;
            readIndex(d.handle, kind, &index);
            for (const ZVAviIndexEntry& e : index.entries) named.insert(e.position);
        }
        Columns coverage(svg, y + 4, 20, {{"#8fce8f", "indexed chunks", false}, {kBad, "chunks no entry names", true}});
        for (const MoviChunk& c : h.scan.chunks) {
            if (c.stream == ZVAVI_CHUNK_NO_STREAM) continue;
            const bool isNamed = named.count(c.pos) != 0;
            coverage.add(bytes.x(static_cast<double>(c.pos)), bytes.w(8.0 + c.size), isNamed ? 0 : 1, [&] {
                return fourccText(c.id) + " at " + std::to_string(c.pos) + (isNamed ? ": indexed" : ": no entry names it");
            });
        }
    }
    y += 50;

    // The audio's lead over the video along the file.
    band(svg, y, "interleave", "audio lead (+) / lag (-)");
    const double mid = y + 30, scale = 28.0 / 2000;  // +-2 s across the band
    svg.add("<line x1=\"%.0f\" y1=\"%.1f\" x2=\"%.0f\" y2=\"%.1f\" stroke=\"#999\" stroke-width=\"0.5\"/>\n", kLeft, mid,
            kLeft + kPlot, mid);
    svg.text(kLeft - 34, mid - kInterleaveLimitMs * scale + 4, "+1 s", "font-size=\"9\" fill=\"#d62728\"");
    svg.text(kLeft - 30, mid + kInterleaveLimitMs * scale + 4, "-1 s", "font-size=\"9\" fill=\"#d62728\"");
    for (double limit : {kInterleaveLimitMs, -kInterleaveLimitMs}) {
        svg.add("<line x1=\"%.0f\" y1=\"%.1f\" x2=\"%.0f\" y2=\"%.1f\" stroke=\"#d62728\" stroke-width=\"0.5\" "
                "stroke-dasharray=\"4 3\"/>\n",
                kLeft, mid - limit * scale, kLeft + kPlot, mid - limit * scale);
    }
    if (!h.interleave.empty() && !h.interleave[0].series.empty()) {
        std::string points;
        for (const LagPoint& p : h.interleave[0].series) {
            const double ms = std::max(-2000.0, std::min(2000.0, p.ms));
            snprintf(buf, sizeof buf, "%.1f,%.1f ", bytes.x(static_cast<double>(p.pos)), mid - ms * scale);
            points += buf;
        }
        svg.raw("<polyline fill=\"none\" stroke=\"" + std::string(kAudio) + "\" stroke-width=\"1\" points=\"" + points +
                "\"><title>audio stream " + std::to_string(h.interleave[0].stream) + "</title></polyline>\n");
    } else {
        svg.text(kLeft + 4, mid + 4, "no audio and video to compare", "fill=\"#666\"");
    }
    y += 70;

    // Key frames on the time axis.
    // Without a usable index the key frames come from a recovery of it.
    std::vector<KeyFrame> keys;
    bool recovered = false;
    if (!libraryKeyFrames(d, &keys)) {
        keys.clear();
        ZVStatus st = STATUS_OK;
        while (st == STATUS_OK) st = ZVAviPushRecoverIndex(d.handle, 0);
        recovered = st == STATUS_END && libraryKeyFrames(d, &keys);
    }
    tagStreamHeader vsh;
    ZVAviVideoFormat vf;
    double frame = 0, duration = 0;
    if (ZVAviPushGetStreamInfo(d.handle, ZVAVI_STREAM_VIDEO, &vsh, &vf) == STATUS_OK && vsh.dwRate != 0) {
        // The time the file's video chunks cover, whatever its header says.
        frame = static_cast<double>(vsh.dwScale) / vsh.dwRate;
        uint64_t frames = 0;
        for (const MoviChunk& c : h.scan.chunks) frames += static_cast<int>(c.stream) == h.videoStream ? 1 : 0;
        duration = frame * static_cast<double>(frames);
    }
    // Key frames where they lie in the file, and the times placed at the
    // positions of the video chunks that start them: a cut file's last tick
    // sits where its video ends, not at the picture's right edge.
    band(svg, y, "key frames", recovered ? "recovered; ticks: time" : "by position; ticks: time");
    svg.rect(kLeft, y + 4, kPlot, 24, "#f0f0f0");
    {
        Columns marks(svg, y + 4, 24, {{"#222", "key frames", false}});
        const bool each = keys.size() <= static_cast<size_t>(kPlot);
        for (const KeyFrame& k : keys) {
            const double x = bytes.x(static_cast<double>(k.pos));
            if (!each) {
                marks.add(x, 0, 0, [] { return std::string(); });
                continue;
            }
            snprintf(buf, sizeof buf, "key frame %u at %.3f s, position %llu", k.frame, k.frame * frame,
                     static_cast<unsigned long long>(k.pos));
            svg.rect(x, y + 4, 1.5, 24, "#222", buf);
        }
    }
    if (keys.empty()) svg.text(kLeft + 4, y + 20, "no key frames known (no usable index)", "fill=\"#d62728\"");
    // Ticks every second (or every tenth of the duration), each at the
    // position of the video chunk that starts at that time.
    const double step = duration > 20 ? std::ceil(duration / 10) : (duration > 2 ? 1 : 0.25);
    std::vector<double> tickTimes;
    std::vector<uint64_t> tickFrames;
    for (double t = 0; duration > 0 && t <= duration + 1e-9 && tickTimes.size() < 64; t += step) {
        tickTimes.push_back(t);
        tickFrames.push_back(static_cast<uint64_t>(std::llround(t / frame)));
    }
    std::vector<uint64_t> tickPos(tickTimes.size(), 0);
    {
        uint64_t n = 0, last = 0;
        size_t next = 0;
        for (const MoviChunk& c : h.scan.chunks) {
            if (static_cast<int>(c.stream) != h.videoStream) continue;
            while (next < tickFrames.size() && tickFrames[next] <= n) tickPos[next++] = c.pos;
            ++n;
            last = c.pos + 8 + c.size;
        }
        while (next < tickFrames.size()) tickPos[next++] = last;  // the end of the last frame
    }
    for (size_t i = 0; i < tickTimes.size(); ++i) {
        const double x = bytes.x(static_cast<double>(tickPos[i]));
        snprintf(buf, sizeof buf, "%g s", tickTimes[i]);
        svg.add("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#666\"><title>time %s at byte %llu</title></line>\n",
                x, y + 28, x, y + 33, buf, static_cast<unsigned long long>(tickPos[i]));
        svg.text(x - 8, y + 45, buf, "font-size=\"10\"");
    }
    y += 52;
    // The one axis: bytes.
    band(svg, y, "bytes", "the file's offsets");
    svg.add("<line x1=\"%.0f\" y1=\"%.1f\" x2=\"%.0f\" y2=\"%.1f\" stroke=\"#666\"/>\n", kLeft, y + 6, kLeft + kPlot, y + 6);
    for (int i = 0; i <= 4; ++i) {
        const double v = bytes.length * i / 4;
        const double x = kLeft + kPlot * i / 4;
        svg.add("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#666\"/>\n", x, y + 6, x, y + 11);
        svg.text(i == 4 ? x - 50 : x - 4, y + 23, humanSize(static_cast<uint64_t>(v)), "font-size=\"10\"");
    }
    y += 36;

    // Legend, and the hatch for bytes the sizes claim beyond the file.
    const struct {
        const char* colour;
        const char* label;
    } legend[] = {{"#7f6fb0", "hdrl"}, {"#b8d4b0", "movi"}, {"#e08a2c", "idx1"}, {"#d9d9d9", "JUNK"},
                  {kVideo, "video"}, {kAudio, "audio"},   {kBad, "damaged, cut, unindexed"}, {"url(#missing)", "missing"},
                  {"#222", "key frame"}};
    double x = kLeft;
    for (const auto& l : legend) {
        svg.rect(x, y, 12, 12, l.colour);
        svg.text(x + 16, y + 10, l.label, "font-size=\"11\"");
        x += 24 + 7.0 * static_cast<double>(strlen(l.label));
    }
    y += 24;
    std::string out = svg.finish(y);
    const std::string defs =
        "<defs><pattern id=\"missing\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\">"
        "<path d=\"M0,6 L6,0\" stroke=\"#d62728\" stroke-width=\"1\"/></pattern></defs>\n";
    const size_t after = out.find("<rect width=\"100%\"");
    out.insert(after, defs);
    return out;
}

int mapCommand(const std::string& path, const std::string& outPath) {
    Demuxer d;
    if (int rc = openDemuxer(path, d)) return rc;
    Health h;
    if (int rc = judgeHealth(path, d, &h, true)) return rc;
    const std::string svg = renderMap(path, d, h);
    if (outPath == "-") {
        return fwrite(svg.data(), 1, svg.size(), stdout) == svg.size() && fflush(stdout) == 0 ? kExitOk : kExitFailed;
    }
    // A picture replaces an older picture without --force, but never the
    // input nor anything that is not a regular file.
    OutputFile output;
    if (int rc = output.open(path, outPath, true, "map")) return rc;
    return output.commit(fwrite(svg.data(), 1, svg.size(), output.stream()) == svg.size());
}

}  // namespace

Command addMapCommand(CLI::App& parent) {
    struct Options {
        std::string path, out;
    };
    auto o = std::make_shared<Options>();
    CLI::App* app = parent.add_subcommand("map", "Draw the file as an SVG picture");
    app->add_option("file", o->path, "AVI file or http:// URL")->required();
    app->add_option("-o,--out", o->out, "the SVG file to write (- for standard output)")->required();
    return {app, [o] { return mapCommand(o->path, o->out); }};
}

}  // namespace zvtool
