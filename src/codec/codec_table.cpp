// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
#include "codec/codec_table.h"

#include "format/avi.h"
#include "zvavi_codec.h"

namespace zv {

namespace {

// 6 bytes an entry: the tag in two halves keeps the table 2-byte aligned.
struct VideoTag {
    uint16_t low;  // the upper-cased tag's first two characters
    uint16_t high;
    // The public ZVAVI_CODEC_* and ZVAVI_PIXEL_* values are stored in one byte each, so a value
    // above 255 cannot be held here.
    uint8_t codec;
    uint8_t pixel;  // for ZVAVI_CODEC_RAW
    // Rebuilds the 32-bit tag for comparison. The cast comes before the shift because a promoted
    // uint16_t is a signed int, which a shift by 16 could overflow.
    uint32_t tag() const { return low | static_cast<uint32_t>(high) << 16; }
};

// Builds a table entry at compile time by splitting the tag: 'YUY2' is 0x32595559, stored as low
// 0x5559 and high 0x3259. Letters must be given in upper case, since findVideo folds only the tag
// it looks for. Without a pixel argument a raw entry is still known as uncompressed, but
// rawPixelFormatOf returns ZVAVI_PIXEL_NONE for it.
constexpr VideoTag v(char a, char b, char c, char d, uint32_t codec, uint32_t pixel = ZVAVI_PIXEL_NONE) {
    // The casts drop high bits without a diagnostic, so codec and pixel have to fit in a byte.
    return VideoTag{static_cast<uint16_t>(fourcc(a, b, c, d) & 0xFFFFu), static_cast<uint16_t>(fourcc(a, b, c, d) >> 16),
                    static_cast<uint8_t>(codec), static_cast<uint8_t>(pixel)};
}

// Tags as writers put them in biCompression or fccHandler.
constexpr VideoTag kVideoTags[] = {
    v('F', 'M', 'P', '4', ZVAVI_CODEC_MPEG4), v('X', 'V', 'I', 'D', ZVAVI_CODEC_MPEG4),
    v('D', 'I', 'V', 'X', ZVAVI_CODEC_MPEG4), v('D', 'X', '5', '0', ZVAVI_CODEC_MPEG4),
    v('M', 'P', '4', 'V', ZVAVI_CODEC_MPEG4), v('M', 'P', '4', 'S', ZVAVI_CODEC_MPEG4),
    v('M', '4', 'S', '2', ZVAVI_CODEC_MPEG4), v('D', 'I', 'V', '1', ZVAVI_CODEC_MPEG4),
    v('3', 'I', 'V', '2', ZVAVI_CODEC_MPEG4), v('B', 'L', 'Z', '0', ZVAVI_CODEC_MPEG4),
    v('U', 'M', 'P', '4', ZVAVI_CODEC_MPEG4), v('R', 'M', 'P', '4', ZVAVI_CODEC_MPEG4),
    v('S', 'M', 'P', '4', ZVAVI_CODEC_MPEG4), v('H', 'D', 'X', '4', ZVAVI_CODEC_MPEG4),
    v('F', 'F', 'D', 'S', ZVAVI_CODEC_MPEG4), v('F', 'V', 'F', 'W', ZVAVI_CODEC_MPEG4),
    v('D', 'M', '4', 'V', ZVAVI_CODEC_MPEG4), v('D', 'X', 'G', 'M', ZVAVI_CODEC_MPEG4),
    v('X', 'V', 'I', 'X', ZVAVI_CODEC_MPEG4), v('Z', 'M', 'P', '4', ZVAVI_CODEC_MPEG4),
    v('H', '2', '6', '4', ZVAVI_CODEC_H264),  v('X', '2', '6', '4', ZVAVI_CODEC_H264),
    v('A', 'V', 'C', '1', ZVAVI_CODEC_H264),  v('D', 'A', 'V', 'C', ZVAVI_CODEC_H264),
    v('V', 'S', 'S', 'H', ZVAVI_CODEC_H264),  v('V', '2', '6', '4', ZVAVI_CODEC_H264),
    v('Q', '2', '6', '4', ZVAVI_CODEC_H264),  v('H', 'E', 'V', 'C', ZVAVI_CODEC_HEVC),
    v('H', '2', '6', '5', ZVAVI_CODEC_HEVC),  v('X', '2', '6', '5', ZVAVI_CODEC_HEVC),
    v('H', 'V', 'C', '1', ZVAVI_CODEC_HEVC),  v('H', 'E', 'V', '1', ZVAVI_CODEC_HEVC),
    v('M', 'P', 'G', '4', ZVAVI_CODEC_MSMPEG4V1), v('M', 'P', '4', '1', ZVAVI_CODEC_MSMPEG4V1),
    v('M', 'P', '4', '2', ZVAVI_CODEC_MSMPEG4V2), v('D', 'I', 'V', '2', ZVAVI_CODEC_MSMPEG4V2),
    v('M', 'P', '4', '3', ZVAVI_CODEC_MSMPEG4V3), v('D', 'I', 'V', '3', ZVAVI_CODEC_MSMPEG4V3),
    v('D', 'I', 'V', '4', ZVAVI_CODEC_MSMPEG4V3), v('D', 'I', 'V', '5', ZVAVI_CODEC_MSMPEG4V3),
    v('D', 'I', 'V', '6', ZVAVI_CODEC_MSMPEG4V3), v('M', 'P', 'G', '3', ZVAVI_CODEC_MSMPEG4V3),
    v('A', 'P', '4', '1', ZVAVI_CODEC_MSMPEG4V3), v('C', 'O', 'L', '1', ZVAVI_CODEC_MSMPEG4V3),
    v('W', 'M', 'V', '1', ZVAVI_CODEC_WMV1),  v('W', 'M', 'V', '2', ZVAVI_CODEC_WMV2),
    v('W', 'M', 'V', '3', ZVAVI_CODEC_WMV3),  v('W', 'V', 'C', '1', ZVAVI_CODEC_VC1),
    v('W', 'M', 'V', 'A', ZVAVI_CODEC_VC1),   v('M', 'J', 'P', 'G', ZVAVI_CODEC_MJPEG),
    v('J', 'P', 'E', 'G', ZVAVI_CODEC_MJPEG), v('A', 'V', 'R', 'N', ZVAVI_CODEC_MJPEG),
    v('A', 'V', 'D', 'J', ZVAVI_CODEC_MJPEG), v('L', 'J', 'P', 'G', ZVAVI_CODEC_MJPEG),
    v('D', 'M', 'B', '1', ZVAVI_CODEC_MJPEG), v('M', 'J', 'P', 'A', ZVAVI_CODEC_MJPEG),
    v('D', 'V', 'S', 'D', ZVAVI_CODEC_DV),    v('D', 'V', 'H', 'D', ZVAVI_CODEC_DV),
    v('D', 'V', 'S', 'L', ZVAVI_CODEC_DV),    v('D', 'V', '2', '5', ZVAVI_CODEC_DV),
    v('D', 'V', '5', '0', ZVAVI_CODEC_DV),    v('D', 'V', 'H', '1', ZVAVI_CODEC_DV),
    v('C', 'D', 'V', 'C', ZVAVI_CODEC_DV),    v('M', 'P', 'G', '1', ZVAVI_CODEC_MPEG1VIDEO),
    v('P', 'I', 'M', '1', ZVAVI_CODEC_MPEG1VIDEO), v('M', 'P', 'G', '2', ZVAVI_CODEC_MPEG2VIDEO),
    v('M', 'P', 'E', 'G', ZVAVI_CODEC_MPEG2VIDEO), v('P', 'I', 'M', '2', ZVAVI_CODEC_MPEG2VIDEO),
    v('M', 'P', '2', 'V', ZVAVI_CODEC_MPEG2VIDEO), v('C', 'V', 'I', 'D', ZVAVI_CODEC_CINEPAK),
    v('I', 'V', '3', '1', ZVAVI_CODEC_INDEO3), v('I', 'V', '3', '2', ZVAVI_CODEC_INDEO3),
    v('I', 'V', '4', '1', ZVAVI_CODEC_INDEO4), v('I', 'V', '5', '0', ZVAVI_CODEC_INDEO5),
    v('M', 'R', 'L', 'E', ZVAVI_CODEC_MSRLE), v('M', 'S', 'V', 'C', ZVAVI_CODEC_MSVIDEO1),
    v('C', 'R', 'A', 'M', ZVAVI_CODEC_MSVIDEO1), v('W', 'H', 'A', 'M', ZVAVI_CODEC_MSVIDEO1),
    v('H', 'F', 'Y', 'U', ZVAVI_CODEC_HUFFYUV), v('F', 'F', 'V', 'H', ZVAVI_CODEC_FFVHUFF),
    v('F', 'F', 'V', '1', ZVAVI_CODEC_FFV1),  v('V', 'P', '8', '0', ZVAVI_CODEC_VP8),
    v('V', 'P', '9', '0', ZVAVI_CODEC_VP9),   v('F', 'L', 'V', '1', ZVAVI_CODEC_FLV1),
    v('T', 'H', 'E', 'O', ZVAVI_CODEC_THEORA), v('T', 'S', 'C', 'C', ZVAVI_CODEC_TSCC),
    v('Y', 'U', 'Y', '2', ZVAVI_CODEC_RAW, ZVAVI_PIXEL_YUYV422),
    v('Y', 'U', 'Y', 'V', ZVAVI_CODEC_RAW, ZVAVI_PIXEL_YUYV422),
    v('U', 'Y', 'V', 'Y', ZVAVI_CODEC_RAW, ZVAVI_PIXEL_UYVY422),
    v('2', 'V', 'U', 'Y', ZVAVI_CODEC_RAW, ZVAVI_PIXEL_UYVY422),
    v('Y', 'V', '1', '2', ZVAVI_CODEC_RAW, ZVAVI_PIXEL_YV12),
    v('I', '4', '2', '0', ZVAVI_CODEC_RAW, ZVAVI_PIXEL_I420),
    v('I', 'Y', 'U', 'V', ZVAVI_CODEC_RAW, ZVAVI_PIXEL_I420),
    v('Y', '8', '0', '0', ZVAVI_CODEC_RAW, ZVAVI_PIXEL_GRAY8),
    v('Y', '8', ' ', ' ', ZVAVI_CODEC_RAW, ZVAVI_PIXEL_GRAY8),
    v('G', 'R', 'E', 'Y', ZVAVI_CODEC_RAW, ZVAVI_PIXEL_GRAY8),
    v('N', 'V', '1', '2', ZVAVI_CODEC_RAW, ZVAVI_PIXEL_NV12),
    v('Y', 'V', 'Y', 'U', ZVAVI_CODEC_RAW),  v('V', '2', '1', '0', ZVAVI_CODEC_RAW),
    v('D', 'I', 'B', ' ', ZVAVI_CODEC_RAW),  v('R', 'G', 'B', ' ', ZVAVI_CODEC_RAW),
    v('R', 'A', 'W', ' ', ZVAVI_CODEC_RAW),
    v('M', 'M', 'E', 'S', ZVAVI_CODEC_MPEG2VIDEO), v('V', 'C', 'R', '2', ZVAVI_CODEC_MPEG2VIDEO),
    VideoTag{0x0001, 0x1000, ZVAVI_CODEC_MPEG1VIDEO, 0}, VideoTag{0x0002, 0x1000, ZVAVI_CODEC_MPEG2VIDEO, 0},
    v('J', 'P', 'G', 'L', ZVAVI_CODEC_MJPEG), v('I', 'J', 'P', 'G', ZVAVI_CODEC_MJPEG),
    v('M', 'J', 'L', 'S', ZVAVI_CODEC_JPEGLS), v('M', 'P', 'N', 'G', ZVAVI_CODEC_PNG),
    v('P', 'N', 'G', ' ', ZVAVI_CODEC_PNG),   v('L', 'A', 'G', 'S', ZVAVI_CODEC_LAGARITH),
    v('U', 'L', 'R', 'G', ZVAVI_CODEC_UTVIDEO), v('U', 'L', 'R', 'A', ZVAVI_CODEC_UTVIDEO),
    v('U', 'L', 'Y', '0', ZVAVI_CODEC_UTVIDEO), v('U', 'L', 'Y', '2', ZVAVI_CODEC_UTVIDEO),
    v('U', 'L', 'Y', '4', ZVAVI_CODEC_UTVIDEO), v('U', 'L', 'H', '0', ZVAVI_CODEC_UTVIDEO),
    v('U', 'L', 'H', '2', ZVAVI_CODEC_UTVIDEO), v('U', 'L', 'H', '4', ZVAVI_CODEC_UTVIDEO),
    v('M', '8', 'R', 'G', ZVAVI_CODEC_MAGICYUV), v('M', '8', 'R', 'A', ZVAVI_CODEC_MAGICYUV),
    v('M', '8', 'Y', '0', ZVAVI_CODEC_MAGICYUV), v('M', '8', 'Y', '2', ZVAVI_CODEC_MAGICYUV),
    v('M', '8', 'Y', '4', ZVAVI_CODEC_MAGICYUV), v('M', '8', 'G', '0', ZVAVI_CODEC_MAGICYUV),
};

// BI_RGB, BI_RLE8, BI_RLE4, BI_BITFIELDS: biCompression values below 4.
constexpr uint32_t kBiRgb = 0;
// Also the upper bound of the small numeric values: videoCodecOfOne and videoCodecOf treat 0 to 3
// as BI_* values and look up only what is above.
constexpr uint32_t kBiBitfields = 3;

// Folds a tag's ASCII letters to upper case, byte by byte, without regard to the locale. 'xvid'
// (0x64697678) becomes 'XVID' (0x44495658); digits, spaces and the numeric tags such as 0x10000001
// pass through unchanged.
uint32_t upper(uint32_t tag) {
    uint32_t out = 0;
    for (uint32_t i = 0; i < 32; i += 8) {
        uint32_t c = (tag >> i) & 0xFFu;
        // The subtraction stays within the byte ('x' 0x78 becomes 0x58), so nothing borrows from
        // the neighbouring characters.
        if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
        out |= c << i;
    }
    return out;
}

// Linear search, first match wins, so the order of kVideoTags matters only if a tag is entered
// twice. The pointer refers to the static table and stays valid; null means that no entry has the
// tag.
const VideoTag* findVideo(uint32_t tag) {
    const uint32_t t = upper(tag);
    for (const VideoTag& e : kVideoTags)
        if (e.tag() == t) return &e;
    return nullptr;
}

// The codec one tag names by itself, used for biCompression and for the handler alike.
uint32_t videoCodecOfOne(uint32_t tag) {
    // The BI_* values are settled before the table is searched: 1 and 2 are run-length coded, 0
    // and 3 are plain pixels. None of them can therefore come back as unknown.
    if (tag <= kBiBitfields) return tag == 1 || tag == 2 ? ZVAVI_CODEC_MSRLE : ZVAVI_CODEC_RAW;
    const VideoTag* e = findVideo(tag);
    return e != nullptr ? e->codec : ZVAVI_CODEC_UNKNOWN;
}

// The names in codec order: video 1 to kLastVideo, then audio from
// ZVAVI_CODEC_PCM on. One block of text, so the table needs no pointers
// (and no relocations in the shared library).
constexpr uint32_t kLastVideo = ZVAVI_CODEC_MAGICYUV;
// Upper limit of the audio range in codecName. A codec added after this one needs both this
// constant moved and a name appended to kNames.
constexpr uint32_t kLastAudio = ZVAVI_CODEC_FLAC;
// Position is the only link between a name and its codec, so each value in the two ranges needs
// exactly one string here. A missing or misplaced string shifts the name of every codec after it.
const char kNames[] =
    "H.264\0"  // H264
    "H.265\0"  // HEVC
    "MPEG-4 Part 2\0"  // MPEG4
    "MS-MPEG-4 v1\0"  // MSMPEG4V1
    "MS-MPEG-4 v2\0"  // MSMPEG4V2
    "MS-MPEG-4 v3\0"  // MSMPEG4V3
    "WMV7\0"  // WMV1
    "WMV8\0"  // WMV2
    "WMV9\0"  // WMV3
    "VC-1\0"  // VC1
    "Motion JPEG\0"  // MJPEG
    "DV\0"  // DV
    "uncompressed\0"  // RAW
    "MPEG-1 video\0"  // MPEG1VIDEO
    "MPEG-2 video\0"  // MPEG2VIDEO
    "Cinepak\0"  // CINEPAK
    "Indeo 3\0"  // INDEO3
    "Indeo 4\0"  // INDEO4
    "Indeo 5\0"  // INDEO5
    "Microsoft RLE\0"  // MSRLE
    "Microsoft Video 1\0"  // MSVIDEO1
    "HuffYUV\0"  // HUFFYUV
    "FFVHuff\0"  // FFVHUFF
    "FFV1\0"  // FFV1
    "VP8\0"  // VP8
    "VP9\0"  // VP9
    "Sorenson Spark\0"  // FLV1
    "Theora\0"  // THEORA
    "TechSmith screen codec\0"  // TSCC
    "PNG\0"  // PNG
    "JPEG-LS\0"  // JPEGLS
    "Lagarith\0"  // LAGARITH
    "Ut Video\0"  // UTVIDEO
    "MagicYUV\0"  // MAGICYUV
    "PCM\0"  // PCM
    "MS ADPCM\0"  // ADPCM_MS
    "IMA ADPCM\0"  // ADPCM_IMA
    "A-law\0"  // ALAW
    "mu-law\0"  // MULAW
    "MPEG audio\0"  // MP2
    "MP3\0"  // MP3
    "AAC\0"  // AAC
    "AC-3\0"  // AC3
    "DTS\0"  // DTS
    "GSM 6.10\0"  // GSM_MS
    "WMA v1\0"  // WMAV1
    "WMA v2\0"  // WMAV2
    "WMA Pro\0"  // WMAPRO
    "FLAC\0";  // FLAC

// Wave format tags are 16 bits wide, so unlike VideoTag no split is needed to keep the entry
// 2-byte aligned.
struct AudioTag {
    uint16_t tag;
    uint8_t codec;
};

// Several tags may share a codec: 0x0001 and 0x0003 both give PCM, so a caller that has to tell
// them apart must keep the format tag as well.
const AudioTag kAudioTags[] = {
    {0x0001, ZVAVI_CODEC_PCM},    {0x0003, ZVAVI_CODEC_PCM},       {0x0002, ZVAVI_CODEC_ADPCM_MS},
    {0x0011, ZVAVI_CODEC_ADPCM_IMA}, {0x0006, ZVAVI_CODEC_ALAW},   {0x0007, ZVAVI_CODEC_MULAW},
    {0x0050, ZVAVI_CODEC_MP2},    {0x0055, ZVAVI_CODEC_MP3},       {0x00FF, ZVAVI_CODEC_AAC},
    {0x1610, ZVAVI_CODEC_AAC},    {0x706D, ZVAVI_CODEC_AAC},       {0x4143, ZVAVI_CODEC_AAC},
    {0xA106, ZVAVI_CODEC_AAC},    {0x2000, ZVAVI_CODEC_AC3},       {0x2001, ZVAVI_CODEC_DTS},
    {0x0008, ZVAVI_CODEC_DTS},    {0x0031, ZVAVI_CODEC_GSM_MS},    {0x0160, ZVAVI_CODEC_WMAV1},
    {0x0161, ZVAVI_CODEC_WMAV2},  {0x0162, ZVAVI_CODEC_WMAPRO},    {0xF1AC, ZVAVI_CODEC_FLAC},
};

}  // namespace

// A known biCompression ends the search: 'MJPG' with a 'DIVX' handler is Motion JPEG, and BI_RGB
// is raw whatever the handler says. An unlisted biCompression with the handler 'XVID' gives
// MPEG-4.
uint32_t videoCodecOf(uint32_t biCompression, uint32_t fccHandler) {
    const uint32_t codec = videoCodecOfOne(biCompression);
    // Past this test the codec is unknown and the handler is not 0. Handlers 1 to 3 still have to
    // be kept from videoCodecOfOne, which would read them as BI_* values and report RLE or raw
    // video.
    if (codec != ZVAVI_CODEC_UNKNOWN || fccHandler == 0) return codec;
    // A handler of 0..3 is no tag (ffmpeg writes 0 for raw video).
    return fccHandler > kBiBitfields ? videoCodecOfOne(fccHandler) : ZVAVI_CODEC_UNKNOWN;
}

// Two separate paths: BI_RGB and BI_BITFIELDS are decided by bit count and masks, every other
// value by the pixel column of kVideoTags, where bitCount and masks play no part.
uint32_t rawPixelFormatOf(uint32_t biCompression, uint32_t bitCount, const uint8_t* masks) {
    if (biCompression == kBiRgb || biCompression == kBiBitfields) {
        // A non-null masks must point to at least 12 readable bytes, four for each colour. Absent
        // masks become 0, which equals none of the layouts compared below, so the null tests
        // further down decide that case.
        const uint32_t red = masks != nullptr ? le32(masks) : 0;
        const uint32_t green = masks != nullptr ? le32(masks + 4) : 0;
        const uint32_t blue = masks != nullptr ? le32(masks + 8) : 0;
        const bool bitfields = biCompression == kBiBitfields;
        switch (bitCount) {
            // Palette depths are accepted for BI_RGB only; colour masks have no meaning for
            // palette indices.
            case 1: return bitfields ? ZVAVI_PIXEL_NONE : ZVAVI_PIXEL_PAL1;
            case 4: return bitfields ? ZVAVI_PIXEL_NONE : ZVAVI_PIXEL_PAL4;
            case 8: return bitfields ? ZVAVI_PIXEL_NONE : ZVAVI_PIXEL_PAL8;
            case 16:
                // BI_BITFIELDS without masks is taken as 565, the layout the
                // field form exists for.
                if (!bitfields || (red == 0x7C00 && green == 0x03E0 && blue == 0x001F)) return ZVAVI_PIXEL_RGB555;
                // 555 and 565 differ in red and green: 0x03E0 gives green five bits, 0x07E0 six.
                // Blue is 0x001F in both.
                if (masks == nullptr || (red == 0xF800 && green == 0x07E0 && blue == 0x001F)) return ZVAVI_PIXEL_RGB565;
                // Masks were given but describe some other layout, so the format is reported as
                // not known instead of being shown with wrong colours.
                return ZVAVI_PIXEL_NONE;
            case 24: return bitfields ? ZVAVI_PIXEL_NONE : ZVAVI_PIXEL_BGR24;
            case 32:
                // BI_RGB has a fixed 32-bit layout and ignores the masks. With BI_BITFIELDS the
                // same layout is assumed when masks are absent, and otherwise they must match it
                // exactly.
                if (!bitfields || masks == nullptr || (red == 0xFF0000 && green == 0xFF00 && blue == 0xFF))
                    return ZVAVI_PIXEL_BGRX32;
                return ZVAVI_PIXEL_NONE;
            default: return ZVAVI_PIXEL_NONE;
        }
    }
    // The codec test keeps compressed tags from yielding a pixel format. BI_RLE8 and BI_RLE4 also
    // arrive here, match no entry and give ZVAVI_PIXEL_NONE.
    const VideoTag* e = findVideo(biCompression);
    return e != nullptr && e->codec == ZVAVI_CODEC_RAW ? e->pixel : ZVAVI_PIXEL_NONE;
}

// The parameter is wider than the table's tags, so a value above 0xFFFF matches nothing. The
// extensible tag 0xFFFE is not listed either: passed as it is, it gives ZVAVI_CODEC_UNKNOWN.
uint32_t audioCodecOf(uint32_t formatTag) {
    for (const AudioTag& e : kAudioTags)
        if (e.tag == formatTag) return e.codec;
    return ZVAVI_CODEC_UNKNOWN;
}

// Maps the codec to a zero-based index into kNames, with the audio names following directly after
// the video names: ZVAVI_CODEC_PCM gets index kLastVideo. Values outside both ranges return early,
// which keeps the walk inside the block.
const char* codecName(uint32_t codec) {
    uint32_t n;
    if (codec >= 1 && codec <= kLastVideo)
        n = codec - 1;
    else if (codec >= ZVAVI_CODEC_PCM && codec <= kLastAudio)
        n = kLastVideo + (codec - ZVAVI_CODEC_PCM);
    else
        return "unknown";
    // Steps over n terminated strings. Codec 3 has n = 2, skips "H.264" and "H.265" and stops at
    // "MPEG-4 Part 2"; codec 1 skips none.
    const char* name = kNames;
    while (n-- != 0) name += __builtin_strlen(name) + 1;
    return name;
}

}  // namespace zv
