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
#include <vector>

#include "common.h"
#include "escape.h"
#include "output.h"
#include "health.h"
#include "names.h"

namespace zvtool {

namespace {

// Turns a demuxed file and its health report into one SVG string and writes it to disk. mapCommand
// opens and judges the file, and renderMap then draws from top to bottom, with y as the cursor
// that each band moves down by its own height. Axis converts bytes or seconds to pixels, Runs
// thins out crowded chunks, and Svg gathers the markup. Later elements paint over earlier ones, so
// the order of drawing matters. The plot is 1200 - 130 - 20 = 1050 units wide, with the left
// margin kept for labels.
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
    const std::string& body() const { return body_; }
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

// Maps a value linearly onto the plot: x gives a position including the left margin, w a bare
// width. With length 2000, the value 1000 gives x = 130 + 525 = 655 and w = 525. The length must
// not be 0.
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

// The positions of the video chunks at the times a tick may name, taken as
// the chunks pass: every quarter second up to 2 s, every second beyond
// (the ticks' steps). Past kSeconds entries every other one is dropped: a
// tick of a file longer than some 18 hours may stand up to 1/32768 of the
// duration early, and a hostile frame duration costs no memory.
class TickPositions {
public:
    explicit TickPositions(double frame) : frame_(frame) {}
    void video(const MoviChunk& c) {
        if (frame_ > 0) {
            while (quarters_ < 9 && reached(quarters_ * 0.25)) quarter_[quarters_++] = c.pos;
            while (reached(static_cast<double>(seconds_.size() * stride_))) {
                if (seconds_.size() == kSeconds) {
                    for (size_t i = 0; i * 2 < seconds_.size(); ++i) seconds_[i] = seconds_[i * 2];
                    seconds_.resize(seconds_.size() / 2);
                    stride_ *= 2;
                    continue;
                }
                seconds_.push_back(c.pos);
            }
        }
        ++frames_;
        last_ = c.pos + 8 + c.size;
    }
    uint64_t frames() const { return frames_; }
    // The chunk that starts at time t (a tick's), or the end of the last
    // frame when the video ends before it.
    uint64_t at(double t) const {
        if (t <= 2) {
            const size_t j = static_cast<size_t>(std::llround(t * 4));
            return j < quarters_ ? quarter_[j] : last_;
        }
        const size_t i = static_cast<size_t>(t) / stride_;
        return i < seconds_.size() ? seconds_[i] : last_;
    }

private:
    static const size_t kSeconds = size_t(1) << 16;
    // Time t begins at frame n or before it.
    bool reached(double t) const {
        const double f = t / frame_;
        return f < static_cast<double>(frames_) + 0.5 && std::llround(f) <= static_cast<long long>(frames_);
    }
    double frame_;
    uint64_t quarter_[9] = {};
    size_t quarters_ = 0;
    std::vector<uint64_t> seconds_;
    size_t stride_ = 1;
    uint64_t frames_ = 0, last_ = 0;
};

// Draws the map as judgeHealth walks the file: each chunk goes into its
// band's pixel columns as it passes, so what is kept grows with the
// picture's width, not with the file's chunks. The bands drawn during the
// walk are kept apart and joined in order at the end.
class MapDrawing : public HealthWatch {
public:
    MapDrawing(const Demuxer& d, const Health& h) : d_(d), h_(h) {
        tagStreamHeader vsh;
        ZVAviVideoFormat vf;
        if (ZVAviPushGetStreamInfo(d.handle, ZVAVI_STREAM_VIDEO, &vsh, &vf) == STATUS_OK && vsh.dwRate != 0)
            frame_ = static_cast<double>(vsh.dwScale) / vsh.dwRate;
        ticks_.reset(new TickPositions(frame_));
    }

    void begin(const Health& h) override {
        // The byte axis spans the file and what its RIFF sizes claim beyond it.
        end_ = h.fileSize;
        for (const RiffForm& f : h.layout.forms) end_ = std::max<uint64_t>(end_, f.pos + 8 + f.size);
        if (end_ > h.fileSize && end_ - h.fileSize > 4 * h.fileSize) end_ = h.fileSize * 5 / 4;  // unwritten sizes
        bytes_.length = static_cast<double>(end_ != 0 ? end_ : 1);
        // The chunks outside the movi lists (idx1 above all) that the walk
        // may hand out: the RIFF band shows them, the movi band does not.
        for (const TopChunk& c : h.layout.chunks)
            if (c.listType == 0) top_.push_back(c.pos);
        std::sort(top_.begin(), top_.end());
        const double y = kMoviY;
        video_.reset(new Columns(movi_, y + 2, 12, {{kVideo, "video chunks", false}, {kBad, "cut chunks", true}}));
        others_.reset(new Columns(movi_, y + 16, 12,
                                  {{kAudio, "audio chunks", false}, {kOther, "other chunks", false}, {kBad, "cut chunks", true}}));
        many_.reset(new Columns(gaps_, y - 2, 32, {{kBad, "damaged spans", true}}));
        coverage_.reset(new Columns(index_, kIndexY + 4, 20,
                                    {{"#8fce8f", "indexed chunks", false}, {kBad, "chunks no entry names", true}}));
    }

    void chunk(const MoviChunk& c, bool indexed) override {
        if (std::binary_search(top_.begin(), top_.end(), c.pos)) return;
        ++moviChunks_;
        const int s = c.stream == ZVAVI_CHUNK_NO_STREAM ? -1 : static_cast<int>(c.stream);
        auto title = [&] {
            return fourccText(c.id) + " at " + std::to_string(c.pos) + ", " + std::to_string(c.size) + " bytes" +
                   (c.whole ? "" : " (cut)");
        };
        const double x = bytes_.x(static_cast<double>(c.pos)), w = bytes_.w(8.0 + c.size);
        if (s == h_.videoStream) {
            video_->add(x, w, c.whole ? 0 : 1, title);
            ticks_->video(c);
        } else {
            others_->add(x, w, !c.whole ? 2 : s < 0 ? 1 : 0, title);
        }
        if (s < 0) return;
        // What the index names: a chunk green when an entry names it.
        coverage_->add(x, w, indexed ? 0 : 1, [&] {
            return fourccText(c.id) + " at " + std::to_string(c.pos) + (indexed ? ": indexed" : ": no entry names it");
        });
    }

    void gap(const Gap& g) override {
        // Damage is often a few bytes: at least 3 pixels, and a mark above;
        // past a bound, counted per pixel column like the chunks.
        const double x = bytes_.x(static_cast<double>(g.pos));
        const double w = std::max(3.0, bytes_.w(static_cast<double>(g.size)));
        if (drawnGaps_++ >= 1000) {
            many_->add(x, 0, 0, [] { return std::string(); });
            return;
        }
        gaps_.rect(x, kMoviY - 2, w, 32, kBad,
                   std::to_string(g.size) + " damaged bytes at " + std::to_string(g.pos) + " (" + skipReason(g.reason) + ")");
        gaps_.add("<path d=\"M%.1f,%.1f l-5,-7 h10 z\" fill=\"%s\"/>\n", x + w / 2, kMoviY - 3, kBad);
    }

    std::string finish(const std::string& path);

private:
    static constexpr double kMoviY = 110, kIndexY = 160;
    void riffBand(Svg& svg, double y) const;
    void keyFrames(Svg& svg, double y, bool* recovered) const;

    const Demuxer& d_;
    const Health& h_;
    double frame_ = 0;
    uint64_t end_ = 0;
    Axis bytes_;
    std::vector<uint64_t> top_;
    Svg movi_, gaps_, index_;
    std::unique_ptr<Columns> video_, others_, many_, coverage_;
    std::unique_ptr<TickPositions> ticks_;
    uint64_t moviChunks_ = 0;
    size_t drawnGaps_ = 0;
};

void MapDrawing::riffBand(Svg& svg, double y) const {
    const Structure& L = h_.layout;
    band(svg, y, "RIFF", "forms and chunks");
    {
        Columns forms(svg, y, 4, {{"#444", "RIFF forms", false}});
        for (const RiffForm& f : L.forms) {
            forms.add(bytes_.x(static_cast<double>(f.pos)), bytes_.w(8.0 + static_cast<double>(f.size)), 0,
                      [&] { return "RIFF " + fourccText(f.type) + " at " + std::to_string(f.pos); });
        }
    }
    {
        Columns chunks(svg, y + 6, 26,
                       {{"#7f6fb0", "hdrl", false}, {"#b8d4b0", "movi", false}, {"#e08a2c", "idx1", false},
                        {"#d9d9d9", "JUNK", false}, {"#bfbfbf", "other chunks", false}});
        unsigned labels = 0;
        for (const TopChunk& c : L.chunks) {
            const double size = c.cut ? static_cast<double>(h_.fileSize - c.pos) : 8.0 + static_cast<double>(c.size);
            const size_t kind = chunkKind(c);
            chunks.add(bytes_.x(static_cast<double>(c.pos)), bytes_.w(size), kind, [&] {
                return chunkName(c) + " at " + std::to_string(c.pos) + ", " + std::to_string(c.size) + " bytes";
            });
            if (bytes_.w(size) > 40 && labels++ < 100)
                svg.text(bytes_.x(static_cast<double>(c.pos)) + 3, y + 23, chunkName(c), "font-size=\"10\"");
        }
    }
    if (end_ > h_.fileSize) {
        svg.rect(bytes_.x(static_cast<double>(h_.fileSize)), y, bytes_.w(static_cast<double>(end_ - h_.fileSize)), 32,
                 "url(#missing)", "declared but not in the file: " + std::to_string(end_ - h_.fileSize) + " bytes");
    }
}

// The library's key-frame table (without a usable index, from a recovery of
// it): each frame drawn while they fit the width, else counted per column.
void MapDrawing::keyFrames(Svg& svg, double y, bool* recovered) const {
    svg.rect(kLeft, y + 4, kPlot, 24, "#f0f0f0");
    Columns marks(svg, y + 4, 24, {{"#222", "key frames", false}});
    std::vector<KeyFrame> each;  // while at most one per pixel column
    bool counting = false;
    size_t count = 0;
    auto walk = [&] {
        if (ZVAviPushInitIFrame(d_.handle, 0) != STATUS_OK) return;
        uint64_t pos = 0;
        uint32_t size = 0, frame = 0;
        // Past the last record, then back over every one: a forward step
        // from the cursor would pass over the record it stands on.
        while (ZVAviPushNextIFrame(d_.handle, &pos, &size, &frame) == STATUS_OK) {
        }
        while (ZVAviPushPrevIFrame(d_.handle, &pos, &size, &frame) == STATUS_OK) {
            ++count;
            if (!counting && each.size() < static_cast<size_t>(kPlot)) {
                each.push_back({pos, frame});
                continue;
            }
            if (!counting) {
                for (const KeyFrame& k : each) marks.add(bytes_.x(static_cast<double>(k.pos)), 0, 0, [] { return std::string(); });
                std::vector<KeyFrame>().swap(each);
                counting = true;
            }
            marks.add(bytes_.x(static_cast<double>(pos)), 0, 0, [] { return std::string(); });
        }
    };
    walk();
    *recovered = false;
    if (count == 0) {
        ZVStatus st = STATUS_OK;
        while (st == STATUS_OK) st = ZVAviPushRecoverIndex(d_.handle, 0);
        if (st == STATUS_END) walk();
        *recovered = count != 0;
    }
    char buf[256];
    for (auto k = each.rbegin(); k != each.rend(); ++k) {
        snprintf(buf, sizeof buf, "key frame %u at %.3f s, position %llu", k->frame, k->frame * frame_,
                 static_cast<unsigned long long>(k->pos));
        svg.rect(bytes_.x(static_cast<double>(k->pos)), y + 4, 1.5, 24, "#222", buf);
    }
    if (count == 0) svg.text(kLeft + 4, y + 20, "no key frames known (no usable index)", "fill=\"#d62728\"");
}

std::string MapDrawing::finish(const std::string& path) {
    // The merged columns after the single spans, in the bands' order.
    others_.reset();
    video_.reset();
    many_.reset();
    coverage_.reset();

    Svg svg;
    svg.text(8, 22, shown(path), "font-size=\"16\" font-weight=\"bold\"");
    char buf[256];
    snprintf(buf, sizeof buf, "%llu bytes (%s), %zu RIFF form%s, %llu movi chunks; %s",
             static_cast<unsigned long long>(h_.fileSize), humanSize(h_.fileSize).c_str(), h_.layout.forms.size(),
             h_.layout.forms.size() == 1 ? "" : "s", static_cast<unsigned long long>(moviChunks_),
             h_.problems.empty() ? "no problems found" : (counted(h_.problems.size(), "problem", "problems") + " (zvavi check)").c_str());
    svg.text(8, 40, buf, h_.problems.empty() ? "fill=\"#333\"" : "fill=\"#d62728\"");

    double y = 60;
    riffBand(svg, y);
    y += 50;
    // The movi chunks by stream, the damage between them.
    band(svg, y, "movi chunks", "video, audio, damage");
    svg.raw(movi_.body());
    svg.raw(gaps_.body());
    y += 50;
    band(svg, y, "index", h_.idx1.present ? "idx1 coverage" : (h_.odml.present ? "OpenDML coverage" : "no index"));
    svg.raw(index_.body());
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
    if (!h_.interleave.empty() && !h_.interleave[0].series.empty()) {
        std::string points;
        for (const LagPoint& p : h_.interleave[0].series) {
            const double ms = std::max(-2000.0, std::min(2000.0, p.ms));
            snprintf(buf, sizeof buf, "%.1f,%.1f ", bytes_.x(static_cast<double>(p.pos)), mid - ms * scale);
            points += buf;
        }
        svg.raw("<polyline fill=\"none\" stroke=\"" + std::string(kAudio) + "\" stroke-width=\"1\" points=\"" + points +
                "\"><title>audio stream " + std::to_string(h_.interleave[0].stream) + "</title></polyline>\n");
    } else {
        svg.text(kLeft + 4, mid + 4, "no audio and video to compare", "fill=\"#666\"");
    }
    y += 70;

    // Key frames where they lie in the file, and the times placed at the
    // positions of the video chunks that start them: a cut file's last tick
    // sits where its video ends, not at the picture's right edge.
    Svg keys;
    bool recovered = false;
    keyFrames(keys, y, &recovered);
    band(svg, y, "key frames", recovered ? "recovered; ticks: time" : "by position; ticks: time");
    svg.raw(keys.body());
    // Ticks every second (or every tenth of the duration), each at the
    // position of the video chunk that starts at that time.
    const double duration = frame_ * static_cast<double>(ticks_->frames());
    const double step = duration > 20 ? std::ceil(duration / 10) : (duration > 2 ? 1 : 0.25);
    unsigned ticks = 0;
    for (double t = 0; duration > 0 && t <= duration + 1e-9 && ticks < 64; t += step, ++ticks) {
        const uint64_t pos = ticks_->at(t);
        const double x = bytes_.x(static_cast<double>(pos));
        snprintf(buf, sizeof buf, "%g s", t);
        svg.add("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#666\"><title>time %s at byte %llu</title></line>\n",
                x, y + 28, x, y + 33, buf, static_cast<unsigned long long>(pos));
        svg.text(x - 8, y + 45, buf, "font-size=\"10\"");
    }
    y += 52;
    // The one axis: bytes.
    band(svg, y, "bytes", "the file's offsets");
    svg.add("<line x1=\"%.0f\" y1=\"%.1f\" x2=\"%.0f\" y2=\"%.1f\" stroke=\"#666\"/>\n", kLeft, y + 6, kLeft + kPlot, y + 6);
    for (int i = 0; i <= 4; ++i) {
        const double v = bytes_.length * i / 4;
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
    MapDrawing drawing(d, h);
    if (int rc = judgeHealth(path, d, &h, &drawing)) return rc;
    const std::string svg = drawing.finish(path);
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
