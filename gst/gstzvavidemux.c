/* SPDX-License-Identifier: MIT */
/* Copyright (c) 2026 The libzvavi developers */
/* zvavidemux: a GStreamer demuxer over libzvavi's packet reader.
 *
 * Pull mode only: the library reads at positions of its own (each stream
 * from its place in the index), which a push source cannot serve. The
 * upstream element is read through a raw handle over pull-range, all
 * library calls run on the sink pad's streaming thread or under its stream
 * lock, so one demuxer is never used from two threads at once.
 *
 * Caps come only from the library's codec description. Trick modes (rate
 * above 1 or below 0) deliver video key frames only, stepping with the
 * key-frame cursor; audio pads then end. docs/GSTREAMER.md has the rest. */
#include <gst/audio/audio.h>
#include <gst/base/gstflowcombiner.h>
#include <gst/gst.h>
#include <stdlib.h>
#include <string.h>
#include <zvavi/zvavi.h>

GST_DEBUG_CATEGORY_STATIC(zvavi_debug);
#define GST_CAT_DEFAULT zvavi_debug

/* Bounds the streams array. open_file stops adding pads once streamCount reaches it and reports no
   error; packets of a stream without a pad are dropped in play_step, where stream_of returns NULL. */
#define ZV_MAX_STREAMS 9 /* one video and up to eight audio streams */

/* One source pad and the state its output needs. add_stream zeroes and fills the entry, reset
   releases it. The entry holds its own reference to caps, and to tags until push_segment hands
   them on; the pad itself belongs to the element once it has been added there. */
typedef struct {
    GstPad* pad;
    uint32_t stream; /* the chunk ids' two digits */
    gboolean video;    /* video or DV: key flags matter */
    gboolean primary;  /* the video stream: times to the nanosecond, trick modes */
    gboolean palette;  /* palettised raw or RLE video: palette packets update the caps */
    /* The whole current palette as 0xAARRGGBB words. A palette packet may change just a few
       entries, while the caps carry the complete table, so the unchanged colours have to be
       remembered here. */
    guint32 colours[256];
    GstCaps* caps;
    gboolean flip;     /* bottom-up rows: turned over on output */
    uint32_t rowBytes; /* of a flipped picture */
    uint32_t rows;
    /* The next buffer gets the DISCONT flag. Set for a new stream, by apply_segment after a seek
       and by trick_step before a key frame is pushed; push_packet clears it once used. */
    gboolean discont;
    gboolean done; /* past the segment's end, or ended for a trick mode */
    GstTagList* tags;
} ZvStream;

/* The element's state. Opening builds file, then demux on it, then reader on that, and reset
   destroys them in the reverse order. Most fields belong to the streaming thread or to whoever
   holds the sink pad's stream lock; those that other threads touch at the same time are read and
   written under the object lock. */
typedef struct {
    GstElement parent;
    GstPad* sinkpad;
    ZvStream streams[ZV_MAX_STREAMS];
    guint streamCount;
    /* Joins the flow results of the pads into one, so that a single unlinked pad does not stop
       playback while another one still takes data. */
    GstFlowCombiner* flows;

    _ZVfile* file;
    ZVAviDemux* demux;
    ZVAviReader* reader;
    /* Zero means that upstream did not tell its size: pull_read then relies on upstream to report
       the end, and pull_size fails. */
    guint64 upstreamSize;
    /* An index recovery was tried for this file, whether it worked or not. It keeps reader_seek
       from repeating the walk over the chunk headers on each failing seek. */
    gboolean recovered;
    guint readFailures;

    /* video timing: a frame's time is (start + n) * scale / rate seconds */
    int videoIndex; /* into streams, -1 without video */
    uint32_t videoScale, videoRate, videoStart;
    GstClockTime duration;

    GstSegment segment;
    /* The loop has to send a segment event before its next data. apply_segment sets this instead
       of pushing the event itself, so the event leaves from the streaming thread, ahead of the
       first buffer it applies to. */
    gboolean segmentPending;
    /* Put on the segment, segment-done and end-of-stream events, so the application can match them
       to its seek. open_file gives it a first value that also serves as the pads' group id; a
       successful seek replaces it. */
    guint32 seqnum;
    GstEvent* pendingSeek; /* a seek before the file was open (object lock) */
    gboolean opened;       /* the streams are known (object lock) */
    gboolean trick;        /* key frames only */
    /* FALSE from apply_segment until the first trick step. The first step finds its key frame by
       time, from position; the later ones walk the key-frame cursor from trickPos. */
    gboolean trickStarted;
    guint64 trickPos; /* chunk position of the last key frame pushed */
    /* The furthest time pushed in the direction of play, which the position query reports.
       push_packet updates it under the object lock because queries come from other threads. */
    GstClockTime position;
    /* A flushing seek is under way: reads fail because of it, not the file.
     * Set and read under the object lock. */
    gboolean flushing;
    guint32 lastSeek; /* the seqnum of the last seek taken */
} GstZvAviDemux;

typedef struct {
    GstElementClass parent_class;
} GstZvAviDemuxClass;

GType gst_zv_avi_demux_get_type(void);
#define GST_TYPE_ZV_AVI_DEMUX (gst_zv_avi_demux_get_type())
#define GST_ZV_AVI_DEMUX(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), GST_TYPE_ZV_AVI_DEMUX, GstZvAviDemux))

G_DEFINE_TYPE(GstZvAviDemux, gst_zv_avi_demux, GST_TYPE_ELEMENT)

static GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-msvideo"));
/* The template names double as lookup keys: add_stream asks for "video_%u" and "audio_%u" by
   exactly these strings. The caps are ANY because the real ones are known only after the file has
   been opened. */
static GstStaticPadTemplate video_template =
    GST_STATIC_PAD_TEMPLATE("video_%u", GST_PAD_SRC, GST_PAD_SOMETIMES, GST_STATIC_CAPS_ANY);
static GstStaticPadTemplate audio_template =
    GST_STATIC_PAD_TEMPLATE("audio_%u", GST_PAD_SRC, GST_PAD_SOMETIMES, GST_STATIC_CAPS_ANY);

/* ---- the raw handle over pull-range ---- */

static ZVStatus pull_read(void* handle, uint64_t pos, void* buffer, uint32_t size, uint32_t* got) {
    /* The library's read callback; handle is the element given to ZVOpenFileWithOps. A read that
       runs past the known size is shortened: with 1000 bytes upstream, 200 bytes asked for at 900
       become 100, and a read at 1000 returns STATUS_END without asking upstream. */
    GstZvAviDemux* self = handle;
    GstBuffer* buf = NULL;
    GstFlowReturn ret;
    *got = 0;
    if (self->upstreamSize != 0) {
        if (pos >= self->upstreamSize) return STATUS_END;
        if (size > self->upstreamSize - pos) size = (uint32_t)(self->upstreamSize - pos);
    }
    ret = gst_pad_pull_range(self->sinkpad, pos, size, &buf);
    if (ret == GST_FLOW_EOS) return STATUS_END;
    /* A flush ends up here too and looks like a read error to the library. read_failed tells the
       two apart later through the flushing flag. No buffer came back, so there is nothing to
       release. */
    if (ret != GST_FLOW_OK) return STATUS_ERROR;
    *got = (uint32_t)gst_buffer_extract(buf, 0, buffer, size);
    gst_buffer_unref(buf);
    /* Zero bytes count as the end, so STATUS_OK goes with at least one byte of progress. */
    return *got != 0 ? STATUS_OK : STATUS_END;
}

/* An unknown size is reported as a failure, not as a size of 0, which would describe an empty
   file. */
static ZVStatus pull_size(void* handle, uint64_t* size) {
    GstZvAviDemux* self = handle;
    if (self->upstreamSize == 0) return STATUS_ERROR;
    *size = self->upstreamSize;
    return STATUS_OK;
}

/* ---- caps from the codec description ---- */

static GstBuffer* bytes_buffer(const uint8_t* data, uint32_t size) {
    /* The bytes are copied, so the source may be the library's own memory or, as in set_palette,
       an array on the stack that is gone when the caller returns. */
    return gst_buffer_new_memdup(data, size);
}

/* Adds the codec's setup bytes to the caps, or no field at all when there are none. The caps take
   their own reference to the buffer, so the local one is dropped here. */
static void set_codec_data(GstCaps* caps, const ZVAviStreamCodec* c) {
    if (c->extra == NULL || c->extraSize == 0) return;
    GstBuffer* b = bytes_buffer(c->extra, c->extraSize);
    gst_caps_set_simple(caps, "codec_data", GST_TYPE_BUFFER, b, NULL);
    gst_buffer_unref(b);
}

/* NULL means GStreamer has no name here for the layout. video_caps passes the NULL on and
   open_file then leaves the stream out. */
static const char* raw_format(uint32_t pixel) {
    switch (pixel) {
    case ZVAVI_PIXEL_PAL8: return "RGB8P";
    case ZVAVI_PIXEL_RGB555: return "RGB15";
    case ZVAVI_PIXEL_RGB565: return "RGB16";
    case ZVAVI_PIXEL_BGR24: return "BGR";
    case ZVAVI_PIXEL_BGRX32: return "BGRx";
    case ZVAVI_PIXEL_YUYV422: return "YUY2";
    case ZVAVI_PIXEL_UYVY422: return "UYVY";
    case ZVAVI_PIXEL_YV12: return "YV12";
    case ZVAVI_PIXEL_I420: return "I420";
    case ZVAVI_PIXEL_GRAY8: return "GRAY8";
    case ZVAVI_PIXEL_NV12: return "NV12";
    default: return NULL;
    }
}

/* GStreamer's palette: 256 native-endian words, 0xAARRGGBB. */
static void set_palette(GstCaps* caps, const ZVAviStreamCodec* c) {
    guint32 words[256];
    uint32_t i;
    if (c->palette == NULL || c->paletteCount == 0) return;
    /* The buffer holds 256 words whatever paletteCount says. Entries the file does not define stay
       0, which has zero alpha, while defined ones are made opaque below. */
    memset(words, 0, sizeof(words));
    for (i = 0; i < c->paletteCount && i < 256; i++) {
        const uint8_t* e = c->palette + 4 * i;
        /* The header's palette stores blue, green, red and a fourth byte that is ignored. The
           bytes 10 20 30 00 (hex) become 0xff302010. Palette packets use red first instead; see
           apply_palette. */
        words[i] = 0xff000000u | ((guint32)e[2] << 16) | ((guint32)e[1] << 8) | e[0];
    }
    GstBuffer* b = bytes_buffer((const uint8_t*)words, sizeof(words));
    gst_caps_set_simple(caps, "palette_data", GST_TYPE_BUFFER, b, NULL);
    gst_buffer_unref(b);
}

/* Caps integers are signed. A header value such as 0x80000000 would turn negative in a plain cast;
   here it becomes G_MAXINT. */
static int clamp_int(uint32_t v) { return v > G_MAXINT ? G_MAXINT : (int)v; }

/* Returns new caps that the caller must unref, or NULL for a codec or pixel format without a
   mapping. The switch picks the media type; the size, frame rate and pixel aspect are added after
   it for the types that got caps. */
static GstCaps* video_caps(const ZVAviStreamCodec* c) {
    GstCaps* caps = NULL;
    const char* fmt;
    switch (c->codec) {
    case ZVAVI_CODEC_H264:
        /* A first byte of 1 is the version field of an avcC record: the packets then hold
           length-prefixed units and the decoder needs the record as codec_data. Otherwise the
           stream is announced as start-code H.264, which carries its parameter sets in band. The
           size test comes first so that an empty extra is not read. */
        if (c->extraSize > 0 && c->extra[0] == 1) {
            caps = gst_caps_new_simple("video/x-h264", "stream-format", G_TYPE_STRING, "avc", "alignment",
                                       G_TYPE_STRING, "au", NULL);
            set_codec_data(caps, c);
        } else {
            caps = gst_caps_new_simple("video/x-h264", "stream-format", G_TYPE_STRING, "byte-stream", NULL);
        }
        break;
    case ZVAVI_CODEC_HEVC:
        /* The same choice as for H.264, with the hvcC record's version byte. */
        if (c->extraSize > 0 && c->extra[0] == 1) {
            caps = gst_caps_new_simple("video/x-h265", "stream-format", G_TYPE_STRING, "hvc1", "alignment",
                                       G_TYPE_STRING, "au", NULL);
            set_codec_data(caps, c);
        } else {
            caps = gst_caps_new_simple("video/x-h265", "stream-format", G_TYPE_STRING, "byte-stream", NULL);
        }
        break;
    case ZVAVI_CODEC_MPEG4:
        caps = gst_caps_new_simple("video/mpeg", "mpegversion", G_TYPE_INT, 4, "systemstream", G_TYPE_BOOLEAN,
                                   FALSE, NULL);
        set_codec_data(caps, c);
        break;
    case ZVAVI_CODEC_MSMPEG4V1:
    case ZVAVI_CODEC_MSMPEG4V2:
    case ZVAVI_CODEC_MSMPEG4V3:
        /* The version is computed from the enum's distance, so the three constants must stay
           consecutive: V1 gives 41, V2 gives 42, V3 gives 43. The WMV, Indeo and WMA cases below
           depend on their constants in the same way. */
        caps = gst_caps_new_simple("video/x-msmpeg", "msmpegversion", G_TYPE_INT,
                                   41 + (int)(c->codec - ZVAVI_CODEC_MSMPEG4V1), NULL);
        break;
    case ZVAVI_CODEC_WMV1:
    case ZVAVI_CODEC_WMV2:
    case ZVAVI_CODEC_WMV3:
        caps = gst_caps_new_simple("video/x-wmv", "wmvversion", G_TYPE_INT, 1 + (int)(c->codec - ZVAVI_CODEC_WMV1),
                                   NULL);
        set_codec_data(caps, c);
        break;
    case ZVAVI_CODEC_VC1:
        /* VC-1 shares wmvversion 3 with WMV3; the format field is what tells a decoder the two
           apart. */
        caps = gst_caps_new_simple("video/x-wmv", "wmvversion", G_TYPE_INT, 3, "format", G_TYPE_STRING, "WVC1",
                                   NULL);
        set_codec_data(caps, c);
        break;
    case ZVAVI_CODEC_MJPEG: caps = gst_caps_new_empty_simple("image/jpeg"); break;
    case ZVAVI_CODEC_DV:
        /* Plain DV video inside an ordinary video stream, hence systemstream FALSE. A stream of
           kind ZVAVI_KIND_DV, with sound inside the DV data, gets TRUE in open_file and does not
           come through here. */
        caps = gst_caps_new_simple("video/x-dv", "systemstream", G_TYPE_BOOLEAN, FALSE, NULL);
        break;
    case ZVAVI_CODEC_RAW:
        fmt = raw_format(c->pixelFormat);
        /* Returns before any caps are made, so there is nothing to release. */
        if (fmt == NULL) return NULL;
        caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, fmt, NULL);
        if (c->pixelFormat == ZVAVI_PIXEL_PAL8) set_palette(caps, c);
        break;
    case ZVAVI_CODEC_MPEG1VIDEO:
    case ZVAVI_CODEC_MPEG2VIDEO:
        caps = gst_caps_new_simple("video/mpeg", "mpegversion", G_TYPE_INT,
                                   c->codec == ZVAVI_CODEC_MPEG1VIDEO ? 1 : 2, "systemstream", G_TYPE_BOOLEAN, FALSE,
                                   NULL);
        break;
    case ZVAVI_CODEC_CINEPAK: caps = gst_caps_new_empty_simple("video/x-cinepak"); break;
    case ZVAVI_CODEC_INDEO3:
    case ZVAVI_CODEC_INDEO4:
    case ZVAVI_CODEC_INDEO5:
        caps = gst_caps_new_simple("video/x-indeo", "indeoversion", G_TYPE_INT,
                                   3 + (int)(c->codec - ZVAVI_CODEC_INDEO3), NULL);
        break;
    case ZVAVI_CODEC_MSRLE:
        caps = gst_caps_new_simple("video/x-rle", "layout", G_TYPE_STRING, "microsoft", "depth", G_TYPE_INT,
                                   clamp_int(c->bitCount), NULL);
        set_palette(caps, c);
        break;
    case ZVAVI_CODEC_MSVIDEO1:
        caps = gst_caps_new_simple("video/x-msvideocodec", "msvideoversion", G_TYPE_INT, 1, NULL);
        break;
    case ZVAVI_CODEC_HUFFYUV:
        caps = gst_caps_new_empty_simple("video/x-huffyuv");
        set_codec_data(caps, c);
        break;
    case ZVAVI_CODEC_FFVHUFF:
        caps = gst_caps_new_empty_simple("video/x-ffvhuff");
        set_codec_data(caps, c);
        break;
    case ZVAVI_CODEC_FFV1:
        caps = gst_caps_new_simple("video/x-ffv", "ffvversion", G_TYPE_INT, 1, NULL);
        set_codec_data(caps, c);
        break;
    case ZVAVI_CODEC_VP8: caps = gst_caps_new_empty_simple("video/x-vp8"); break;
    case ZVAVI_CODEC_VP9: caps = gst_caps_new_empty_simple("video/x-vp9"); break;
    case ZVAVI_CODEC_FLV1:
        caps = gst_caps_new_simple("video/x-flash-video", "flvversion", G_TYPE_INT, 1, NULL);
        break;
    case ZVAVI_CODEC_THEORA: caps = gst_caps_new_empty_simple("video/x-theora"); break;
    case ZVAVI_CODEC_TSCC: caps = gst_caps_new_empty_simple("video/x-camtasia"); break;
    default: return NULL;
    }
    gst_caps_set_simple(caps, "width", G_TYPE_INT, clamp_int(c->width), "height", G_TYPE_INT, clamp_int(c->height),
                        NULL);
    /* The time base is seconds per frame, so the frame rate is its inverse: 1001/30000 gives 29.97
       frames a second. A zero on either side leaves the field out and avoids a division by zero. */
    if (c->timeBaseNum != 0 && c->timeBaseDen != 0) {
        gint n, d;
        gst_util_double_to_fraction((double)c->timeBaseDen / (double)c->timeBaseNum, &n, &d);
        gst_caps_set_simple(caps, "framerate", GST_TYPE_FRACTION, n, d, NULL);
    }
    if (c->aspectNum != 0 && c->aspectDen != 0 && c->width != 0 && c->height != 0) {
        /* pixel aspect = display aspect x rows / columns */
        gint n, d;
        /* For a 4:3 display of 720 x 576 pixels this gives 4 x 576 / (3 x 720) = 16/15. With a
           zero in any of the four values the field is left out, and GStreamer then assumes square
           pixels. */
        gst_util_fraction_multiply(clamp_int(c->aspectNum), clamp_int(c->aspectDen), clamp_int(c->height),
                                   clamp_int(c->width), &n, &d);
        gst_caps_set_simple(caps, "pixel-aspect-ratio", GST_TYPE_FRACTION, n, d, NULL);
    }
    return caps;
}

/* Chooses the raw format name from the sample width and flags. Byte order means nothing for 8-bit
   samples, and the signed flag is looked at only for them. NULL, for a width without a name,
   leaves the stream out. */
static const char* pcm_format(const ZVAviStreamCodec* c) {
    const gboolean be = (c->pcmFlags & ZVAVI_PCM_BIG_ENDIAN) != 0;
    if (c->pcmFlags & ZVAVI_PCM_FLOAT) {
        if (c->bitsPerSample == 32) return be ? "F32BE" : "F32LE";
        if (c->bitsPerSample == 64) return be ? "F64BE" : "F64LE";
        return NULL;
    }
    switch (c->bitsPerSample) {
    case 8: return (c->pcmFlags & ZVAVI_PCM_SIGNED) ? "S8" : "U8";
    case 16: return be ? "S16BE" : "S16LE";
    case 24: return be ? "S24BE" : "S24LE";
    case 32:
        if (c->validBits == 24) return be ? "S24_32BE" : "S24_32LE";
        return be ? "S32BE" : "S32LE";
    default: return NULL;
    }
}

/* The audio counterpart of video_caps, with the same contract: new caps for the caller to unref,
   or NULL to leave the stream out. Rate and channels are added at the end for all codecs. */
static GstCaps* audio_caps(const ZVAviStreamCodec* c) {
    GstCaps* caps = NULL;
    const char* fmt;
    switch (c->codec) {
    case ZVAVI_CODEC_PCM:
        fmt = pcm_format(c);
        if (fmt == NULL) return NULL;
        caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, fmt, "layout", G_TYPE_STRING,
                                   "interleaved", NULL);
        /* GStreamer requires a channel-mask on raw audio with more than two channels. The fallback
           mask supplies a default speaker layout for the channel count. */
        if (c->channels > 2) {
            gst_caps_set_simple(caps, "channel-mask", GST_TYPE_BITMASK,
                                gst_audio_channel_get_fallback_mask(clamp_int(c->channels)), NULL);
        }
        break;
    case ZVAVI_CODEC_ADPCM_MS:
    case ZVAVI_CODEC_ADPCM_IMA:
        /* The decoder has to know where each ADPCM block starts, because every block opens with
           its own predictor state; block_align gives it the block length. */
        caps = gst_caps_new_simple("audio/x-adpcm", "layout", G_TYPE_STRING,
                                   c->codec == ZVAVI_CODEC_ADPCM_MS ? "microsoft" : "dvi", "block_align", G_TYPE_INT,
                                   clamp_int(c->blockAlign), NULL);
        set_codec_data(caps, c);
        break;
    case ZVAVI_CODEC_ALAW: caps = gst_caps_new_empty_simple("audio/x-alaw"); break;
    case ZVAVI_CODEC_MULAW: caps = gst_caps_new_empty_simple("audio/x-mulaw"); break;
    case ZVAVI_CODEC_MP2:
    case ZVAVI_CODEC_MP3:
        caps = gst_caps_new_simple("audio/mpeg", "mpegversion", G_TYPE_INT, 1, "layer", G_TYPE_INT,
                                   c->codec == ZVAVI_CODEC_MP3 ? 3 : 2, NULL);
        break;
    case ZVAVI_CODEC_AAC:
        /* An AudioSpecificConfig takes at least two bytes. With one, the packets are bare AAC
           frames and the config goes along as codec_data; without one, the stream is announced as
           ADTS, whose frames each carry their own header. */
        if (c->extraSize >= 2) {
            caps = gst_caps_new_simple("audio/mpeg", "mpegversion", G_TYPE_INT, 4, "stream-format", G_TYPE_STRING,
                                       "raw", NULL);
            set_codec_data(caps, c);
        } else {
            caps = gst_caps_new_simple("audio/mpeg", "mpegversion", G_TYPE_INT, 4, "stream-format", G_TYPE_STRING,
                                       "adts", NULL);
        }
        break;
    case ZVAVI_CODEC_AC3: caps = gst_caps_new_empty_simple("audio/x-ac3"); break;
    case ZVAVI_CODEC_DTS: caps = gst_caps_new_empty_simple("audio/x-dts"); break;
    case ZVAVI_CODEC_GSM_MS: caps = gst_caps_new_empty_simple("audio/ms-gsm"); break;
    case ZVAVI_CODEC_WMAV1:
    case ZVAVI_CODEC_WMAV2:
    case ZVAVI_CODEC_WMAPRO:
        /* WMAV1, WMAV2 and WMAPRO give versions 1, 2 and 3. The file's rate is in bytes a second
           and the caps want bits: 16000 becomes 128000. */
        caps = gst_caps_new_simple("audio/x-wma", "wmaversion", G_TYPE_INT, 1 + (int)(c->codec - ZVAVI_CODEC_WMAV1),
                                   "block_align", G_TYPE_INT, clamp_int(c->blockAlign), "bitrate", G_TYPE_INT,
                                   clamp_int(c->avgBytesPerSec * 8u), NULL);
        set_codec_data(caps, c);
        break;
    case ZVAVI_CODEC_FLAC: caps = gst_caps_new_empty_simple("audio/x-flac"); break;
    default: return NULL;
    }
    /* A zero rate or channel count means the header does not say. The field is then left out,
       since a 0 in the caps would claim a real value. */
    if (c->sampleRate != 0) gst_caps_set_simple(caps, "rate", G_TYPE_INT, clamp_int(c->sampleRate), NULL);
    if (c->channels != 0) gst_caps_set_simple(caps, "channels", G_TYPE_INT, clamp_int(c->channels), NULL);
    return caps;
}

static void loop(GstPad* pad);
static gboolean src_query(GstPad* pad, GstObject* parent, GstQuery* query);
static gboolean src_event(GstPad* pad, GstObject* parent, GstEvent* event);

/* ---- opening ---- */

static void recover(GstZvAviDemux* self) {
    /* Walks the chunk headers to rebuild the index. The push call is repeated for as long as it
       returns STATUS_OK; any other status, the end or an error, stops the loop. The result is not
       returned: callers learn it from whether their next seek or measurement works. */
    ZVStatus st;
    /* Set before the walk, so that a recovery that fails is not tried again until reset. */
    self->recovered = TRUE;
    GST_INFO_OBJECT(self, "no usable index: recovering one from the chunk headers");
    do {
        st = ZVAviPushRecoverIndex(self->demux, 0);
    } while (st == STATUS_OK);
}

/* INFO chunks as GStreamer tags; text that is not UTF-8 is taken as Latin-1,
 * what most writers of INFO chunks meant. */
static void add_info_tags(GstZvAviDemux* self, GstTagList* tags) {
    /* Each key is four characters and a closing zero, so that strcmp can be used on it. INFO
       chunks with an id outside this table are skipped. */
    static const struct {
        const char key[5];
        const char* tag;
    } kMap[] = {{"INAM", GST_TAG_TITLE},     {"IART", GST_TAG_ARTIST},      {"ICMT", GST_TAG_COMMENT},
                {"ISFT", GST_TAG_ENCODER},   {"IGNR", GST_TAG_GENRE},       {"ICOP", GST_TAG_COPYRIGHT},
                {"IPRD", GST_TAG_ALBUM},     {"IKEY", GST_TAG_KEYWORDS},    {"ILNG", GST_TAG_LANGUAGE_CODE},
                {"ISBJ", GST_TAG_DESCRIPTION}};
    ZVAviInfoCursor cursor;
    ZVAviInfoTag tag;
    /* A zeroed cursor starts the walk at the first tag. */
    memset(&cursor, 0, sizeof(cursor));
    while (ZVAviPushInfoTagNext(self->demux, &cursor, &tag) == STATUS_OK) {
        guint i;
        for (i = 0; i < G_N_ELEMENTS(kMap); i++) {
            gchar* text;
            if (strcmp(tag.key, kMap[i].key) != 0 || tag.length == 0) continue;
            text = g_utf8_validate(tag.text, -1, NULL) ? g_strdup(tag.text)
                                                       : g_convert(tag.text, -1, "UTF-8", "ISO-8859-1", NULL, NULL, NULL);
            /* APPEND keeps both values when a file repeats a chunk. The list copies the string, so
               text is freed below in either case; g_convert gives NULL when it fails, and the tag
               is then left out. */
            if (text != NULL) gst_tag_list_add(tags, GST_TAG_MERGE_APPEND, kMap[i].tag, text, NULL);
            g_free(text);
        }
    }
}


/* Turns the library's reason into a GStreamer error class: faults in the file's contents become
   STREAM errors, memory and reading trouble RESOURCE errors. Reasons not listed fall to the
   default and count as a failed read. The raw numbers go into the debug text. */
static void post_open_error(GstZvAviDemux* self, const ZVAviOpenFailure* why) {
    const char* text = ZVAviReasonText(why->reason);
    switch (why->reason) {
    case ZVAVI_REASON_NOT_AVI:
        GST_ELEMENT_ERROR(self, STREAM, WRONG_TYPE, ("Not an AVI file: %s", text),
                          ("libzvavi reason %d, detail %d", (int)why->reason, (int)why->detail));
        break;
    case ZVAVI_REASON_HEADERS_DAMAGED:
    case ZVAVI_REASON_NO_STREAM:
    case ZVAVI_REASON_NO_MOVI:
        GST_ELEMENT_ERROR(self, STREAM, DEMUX, ("The AVI file cannot be played: %s", text),
                          ("libzvavi reason %d, detail %d", (int)why->reason, (int)why->detail));
        break;
    case ZVAVI_REASON_NO_MEMORY:
        GST_ELEMENT_ERROR(self, RESOURCE, FAILED, ("Out of memory: %s", text),
                          ("libzvavi reason %d, detail %d", (int)why->reason, (int)why->detail));
        break;
    default:
        GST_ELEMENT_ERROR(self, RESOURCE, READ, ("The AVI file cannot be read: %s", text),
                          ("libzvavi reason %d, detail %d", (int)why->reason, (int)why->detail));
        break;
    }
}

/* Tick n lies at n x scale / rate seconds: 100 ticks at 1001/30000 are 3336666666 ns, rounded
   down. The scaling helper uses a wider intermediate, so multiplying by GST_SECOND does not
   overflow. A zero scale or rate gives no time at all. */
static GstClockTime ticks_to_time(uint64_t ticks, uint32_t scale, uint32_t rate) {
    if (rate == 0 || scale == 0) return GST_CLOCK_TIME_NONE;
    return gst_util_uint64_scale(ticks * (guint64)scale, GST_SECOND, rate);
}

/* The longest stream, by the chunks the index (or a recovery) holds where
 * they were counted, else by its header. */
static GstClockTime measured_duration(GstZvAviDemux* self) {
    GstClockTime best = GST_CLOCK_TIME_NONE;
    guint i;
    for (i = 0; i < self->streamCount; i++) {
        ZVAviStreamDuration d;
        uint64_t us;
        memset(&d, 0, sizeof(d));
        /* The struct is zeroed and carries its own size, as the one for ZVAviGetStreamCodec does,
           so the library can tell which fields the caller knows. */
        d.structSize = sizeof(d);
        if (ZVAviPushMeasureStream(self->demux, self->streams[i].stream, &d) != STATUS_OK) continue;
        us = d.measuredUs != ZVAVI_DURATION_UNKNOWN ? d.measuredUs : d.headerUs;
        if (us == ZVAVI_DURATION_UNKNOWN) continue;
        /* GST_CLOCK_TIME_NONE is the largest 64-bit value, so a plain comparison would never
           replace it; the validity test lets the first known duration in. If no stream gives one,
           the result stays NONE. */
        if (!GST_CLOCK_TIME_IS_VALID(best) || us * GST_USECOND > best) best = us * GST_USECOND;
    }
    return best;
}

/* Makes the pad for one stream in the order GStreamer needs: activate it, send stream-start, then
   caps, and only then add it to the element. The segment follows later from push_segment.
   streamCount grows at the very end, so the entry is complete before anything counts it. The
   caller keeps its reference to caps. */
static void add_stream(GstZvAviDemux* self, const ZVAviStreamCodec* c, GstCaps* caps, guint* videos, guint* audios) {
    ZvStream* s = &self->streams[self->streamCount];
    const gboolean video = c->kind == ZVAVI_KIND_VIDEO || c->kind == ZVAVI_KIND_DV;
    gchar* name = video ? g_strdup_printf("video_%u", (*videos)++) : g_strdup_printf("audio_%u", (*audios)++);
    GstPadTemplate* templ =
        gst_element_class_get_pad_template(GST_ELEMENT_GET_CLASS(self), video ? "video_%u" : "audio_%u");
    gchar* id;
    GstEvent* start;

    memset(s, 0, sizeof(*s));
    s->stream = c->stream;
    s->video = video;
    s->discont = TRUE;
    if (video && c->codec == ZVAVI_CODEC_RAW && c->bottomUp && c->height > 0) {
        s->flip = TRUE;
        s->rows = c->height;
        /* AVI picture rows are padded to whole 32-bit words. A row of 5 pixels at 24 bits has 120
           bits, which rounds up to 4 words or 16 bytes. */
        s->rowBytes = ((c->width * c->bitCount + 31u) / 32u) * 4u;
    }
    s->pad = gst_pad_new_from_template(templ, name);
    g_free(name);
    gst_pad_use_fixed_caps(s->pad);
    gst_pad_set_event_function(s->pad, src_event);
    gst_pad_set_query_function(s->pad, src_query);
    /* An inactive pad refuses events, so this has to come before the stream-start and caps below. */
    gst_pad_set_active(s->pad, TRUE);

    /* The id is built from upstream's stream id and the stream number, not from the pad's name, so
       it stays the same when the same file is opened again. */
    id = gst_pad_create_stream_id_printf(s->pad, GST_ELEMENT(self), "%02u", (unsigned)c->stream);
    start = gst_event_new_stream_start(id);
    g_free(id);
    /* The pads of one file share a group id, which tells downstream that they are to be played
       together. open_file draws it before the first call. */
    gst_event_set_group_id(start, self->seqnum);
    gst_pad_push_event(s->pad, start);
    gst_pad_set_caps(s->pad, caps);
    /* Kept as the base for new caps when a palette packet arrives. */
    s->caps = gst_caps_ref(caps);
    if (video && c->palette != NULL && (c->codec == ZVAVI_CODEC_RAW || c->codec == ZVAVI_CODEC_MSRLE)) {
        uint32_t k;
        s->palette = TRUE;
        for (k = 0; k < c->paletteCount && k < 256; k++) {
            const uint8_t* e = c->palette + 4 * k;
            s->colours[k] = 0xff000000u | ((guint32)e[2] << 16) | ((guint32)e[1] << 8) | e[0];
        }
    }

    /* The tags wait in the entry until push_segment sends them behind the first segment event. */
    s->tags = gst_tag_list_new_empty();
    gst_tag_list_add(s->tags, GST_TAG_MERGE_REPLACE, video ? GST_TAG_VIDEO_CODEC : GST_TAG_AUDIO_CODEC, c->name,
                     NULL);
    gst_tag_list_set_scope(s->tags, GST_TAG_SCOPE_STREAM);

    /* Adding the pad emits "pad-added". With the caps already on the pad, a handler can look at
       them to decide what to link. */
    gst_element_add_pad(GST_ELEMENT(self), s->pad);
    gst_flow_combiner_add_pad(self->flows, s->pad);
    /* Marks the one stream that the library's key-frame cursor and frame numbers refer to. Further
       video streams and DV streams stay non-primary: they keep the packet's microsecond times and
       are switched off in trick modes. */
    if (c->kind == ZVAVI_KIND_VIDEO && c->stream == ZVAviPushGetVideoStreamID(self->demux)) {
        s->primary = TRUE;
        self->videoIndex = (int)self->streamCount;
        self->videoScale = c->timeBaseNum;
        self->videoRate = c->timeBaseDen;
    }
    self->streamCount++;
}

/* Runs once per file, from the loop's first turn. Each failing path posts an error message before
   it returns FALSE, and whatever was opened by then stays in self for reset to close. */
static gboolean open_file(GstZvAviDemux* self) {
    const ZVFileOps ops = {pull_read, pull_size, NULL};
    ZVAviOpenFailure why = {ZVAVI_REASON_NONE, 0};
    gint64 size = 0;
    uint32_t i, count;
    guint videos = 0, audios = 0;
    tagStreamHeader h;

    if (gst_pad_peer_query_duration(self->sinkpad, GST_FORMAT_BYTES, &size) && size > 0)
        self->upstreamSize = (guint64)size;
    if (ZVOpenFileWithOps(self, &ops, &self->file) != STATUS_OK) {
        why.reason = ZVAVI_REASON_NO_MEMORY;
        post_open_error(self, &why);
        return FALSE;
    }
    if (ZVAviPushOpenExternalEx(self->file, NULL, &self->demux, &why) != STATUS_OK) {
        post_open_error(self, &why);
        return FALSE;
    }
    if (ZVAviReaderCreate(self->demux, &self->reader) != STATUS_OK) {
        why.reason = ZVAVI_REASON_NO_MEMORY;
        post_open_error(self, &why);
        return FALSE;
    }

    self->seqnum = gst_util_group_id_next();
    count = ZVAviGetStreamCount(self->demux);
    for (i = 0; i < count && self->streamCount < ZV_MAX_STREAMS; i++) {
        ZVAviStreamCodec c;
        GstCaps* caps = NULL;
        memset(&c, 0, sizeof(c));
        c.structSize = sizeof(c);
        if (ZVAviGetStreamCodec(self->demux, i, &c) != STATUS_OK || !c.readable) continue;
        if (c.kind == ZVAVI_KIND_VIDEO) caps = video_caps(&c);
        else if (c.kind == ZVAVI_KIND_AUDIO) caps = audio_caps(&c);
        else if (c.kind == ZVAVI_KIND_DV)
            caps = gst_caps_new_simple("video/x-dv", "systemstream", G_TYPE_BOOLEAN, TRUE, NULL);
        if (caps == NULL) {
            GST_WARNING_OBJECT(self, "stream %u (%s, tag 0x%x): no caps, left out", (unsigned)c.stream, c.name,
                               (unsigned)c.tag);
            /* Switched off in the reader, so that no data is fetched for a stream that has no pad. */
            ZVAviReaderSelectStream(self->reader, c.stream, 0);
            continue;
        }
        add_stream(self, &c, caps, &videos, &audios);
        gst_caps_unref(caps);
    }
    if (self->streamCount == 0) {
        GST_ELEMENT_ERROR(self, STREAM, CODEC_NOT_FOUND, ("The AVI file has no stream that can be played"),
                          ("%u streams declared", (unsigned)count));
        return FALSE;
    }
    /* Tells autopluggers such as decodebin that the set of pads is final; they may wait for this
       before they expose anything. */
    gst_element_no_more_pads(GST_ELEMENT(self));

    if (self->videoIndex >= 0 && ZVAviPushGetStreamInfo(self->demux, ZVAVI_STREAM_VIDEO, &h, NULL) == STATUS_OK) {
        self->videoStart = h.dwStart;
        /* Falls back to the stream header when the codec description had no usable time base.
           Scale and rate are replaced together, since mixing the two sources would give a wrong
           frame time. */
        if (self->videoScale == 0 || self->videoRate == 0) {
            self->videoScale = h.dwScale;
            self->videoRate = h.dwRate;
        }
    }
    {
        /* Without an index a seek needs a recovered one, and the duration its
         * count of chunks: one walk of the chunk headers, done now. */
        uint32_t flags = 0;
        if (ZVAviPushGetIndexStatus(self->demux, &flags) == STATUS_OK && (flags & ZVAVI_INDEX_MISSING)) recover(self);
    }
    /* Has to come after the recovery above, because the measured length is taken from the chunks
       that the walk counted. */
    self->duration = measured_duration(self);
    self->segment.duration = self->duration;
    self->segmentPending = TRUE;
    {
        GstTagList* global = gst_tag_list_new(GST_TAG_CONTAINER_FORMAT, "AVI", NULL);
        gst_tag_list_set_scope(global, GST_TAG_SCOPE_GLOBAL);
        add_info_tags(self, global);
        /* The message takes over the list it is given, so it gets a copy; the pads' events below
           share the original, each with its own reference. */
        gst_element_post_message(GST_ELEMENT(self), gst_message_new_tag(GST_OBJECT(self), gst_tag_list_copy(global)));
        for (i = 0; i < self->streamCount; i++) {
            gst_pad_push_event(self->streams[i].pad, gst_event_new_tag(gst_tag_list_ref(global)));
        }
        gst_tag_list_unref(global);
    }
    return TRUE;
}

/* ---- seeking ---- */

/* Seeks the reader, recovering the index the first time a file without a
 * usable one needs it. */
static gboolean reader_seek(GstZvAviDemux* self, GstClockTime t) {
    /* A missing time means the start of the file. The library counts in microseconds, so the
       nanoseconds are cut off: 33366666 ns becomes 33366 us. frame_time makes up for this. */
    uint64_t us = GST_CLOCK_TIME_IS_VALID(t) ? t / GST_USECOND : 0;
    if (ZVAviReaderSeek(self->reader, us) == STATUS_OK) return TRUE;
    if (!self->recovered) {
        recover(self);
        if (ZVAviReaderSeek(self->reader, us) == STATUS_OK) return TRUE;
    }
    GST_WARNING_OBJECT(self, "cannot seek to %" GST_TIME_FORMAT, GST_TIME_ARGS(t));
    return FALSE;
}

static ZvStream* stream_of(GstZvAviDemux* self, uint32_t number) {
    guint i;
    for (i = 0; i < self->streamCount; i++) {
        if (self->streams[i].stream == number) return &self->streams[i];
    }
    return NULL;
}

/* The time of the key frame a seek to t starts the video on. */
static GstClockTime key_frame_before(GstZvAviDemux* self, GstClockTime t, uint64_t* chunkPos) {
    /* This moves the reader and consumes packets up to the key frame, so a caller that wants to
       play from the result has to seek again, as apply_segment does. NONE means that the seek
       failed or no timed video packet followed. */
    ZVAviPacket p;
    if (!reader_seek(self, t)) return GST_CLOCK_TIME_NONE;
    while (ZVAviReaderRead(self->reader, &p) == STATUS_OK) {
        if (p.kind != ZVAVI_PACKET_VIDEO || p.ptsUs == ZVAVI_NO_TIME) continue;
        if (chunkPos != NULL) *chunkPos = p.chunkPos;
        /* Uses the frame number where possible, so the result matches the nanosecond times that
           push_packet gives the same frame. */
        if (self->videoRate != 0)
            return ticks_to_time((uint64_t)self->videoStart + p.number, self->videoScale, self->videoRate);
        return p.ptsUs * GST_USECOND;
    }
    return GST_CLOCK_TIME_NONE;
}

/* Every stream but the video stream on or off. */
static void select_others(GstZvAviDemux* self, gboolean on) {
    guint i;
    for (i = 0; i < self->streamCount; i++) {
        if (!self->streams[i].primary) ZVAviReaderSelectStream(self->reader, self->streams[i].stream, on ? 1 : 0);
    }
}

/* Places the reader for the segment; under the stream lock. */
static gboolean apply_segment(GstZvAviDemux* self, GstSegment* seg, GstSeekFlags flags) {
    /* Rates above 0 up to and including 1 play every stream; 2.0 or -1.0 shows key frames only.
       Callers keep a rate of 0 out. On success seg may have been changed to the key frame found.
       On failure the reader may have moved, so do_seek applies the old segment again. */
    const gboolean trick = seg->rate < 0.0 || seg->rate > 1.0;
    gboolean canTrick = FALSE;
    guint i;
    GstClockTime target;

    if (trick && self->videoIndex >= 0) {
        uint8_t supported = 0;
        if (ZVAviPushTrickModeSupport(self->demux, &supported) == STATUS_OK && !supported && !self->recovered) {
            reader_seek(self, 0); /* recovers an index when there is none */
            ZVAviPushTrickModeSupport(self->demux, &supported);
        }
        /* Besides a list of key frames, the trick steps need the frame rate, since they turn frame
           numbers into seek times. */
        canTrick = supported != 0 && self->videoRate != 0;
        if (!canTrick) return FALSE;
    } else if (trick) {
        return FALSE; /* key frames only needs video */
    }

    /* Backward play begins at the segment's stop. Without a stop it begins at the file's duration,
       and without that at 0. */
    target = seg->rate >= 0.0 ? seg->start : seg->stop;
    GST_DEBUG_OBJECT(self, "segment %" GST_SEGMENT_FORMAT, seg);
    if (seg->rate < 0.0 && !GST_CLOCK_TIME_IS_VALID(target)) target = self->duration;
    if (!GST_CLOCK_TIME_IS_VALID(target)) target = 0;

    if ((flags & GST_SEEK_FLAG_KEY_UNIT) && self->videoIndex >= 0 && !trick) {
        GstClockTime key = key_frame_before(self, target, NULL);
        /* The first lookup finds the key frame at or before the target. With SNAP_AFTER the cursor
           then steps to the one after it. With key frames at 0, 10 and 20 s and a target of 13 s,
           a plain key-unit seek starts at 10 s and a snap-after seek at 20 s; if no later key
           frame exists, 10 s stays. */
        if ((flags & GST_SEEK_FLAG_SNAP_AFTER) && GST_CLOCK_TIME_IS_VALID(key) && key < target) {
            uint64_t pos = 0, at;
            uint32_t size, frame;
            key_frame_before(self, target, &pos);
            if (ZVAviPushInitIFrame(self->demux, pos) == STATUS_OK &&
                ZVAviPushNextIFrame(self->demux, &at, &size, &frame) == STATUS_OK)
                key = ticks_to_time((uint64_t)self->videoStart + frame, self->videoScale, self->videoRate);
        }
        if (GST_CLOCK_TIME_IS_VALID(key)) {
            /* Start and stream time move together with the position, so the segment begins exactly
               on the key frame and the decoder has nothing to drop before it. */
            seg->start = seg->time = seg->position = key;
            target = key;
        }
    }

    select_others(self, !trick);
    /* Needed even when the key frame was looked up above, because that lookup read past it. In a
       trick mode the seek is left to the first trick_step, which starts from position. */
    if (!trick && !reader_seek(self, target)) return FALSE;
    self->trick = trick;
    self->trickStarted = FALSE;
    if (seg->rate >= 0.0) seg->position = seg->start;
    else seg->position = target;
    self->position = target;
    for (i = 0; i < self->streamCount; i++) {
        self->streams[i].discont = TRUE;
        self->streams[i].done = FALSE;
    }
    self->segmentPending = TRUE;
    return TRUE;
}


/* Takes over the event: each pad is sent its own reference and the caller's is dropped at the end.
   A pad that refuses does not keep the others from getting it; the result is TRUE only if all
   accepted. */
static gboolean push_event_all(GstZvAviDemux* self, GstEvent* event) {
    guint i;
    gboolean ok = TRUE;
    for (i = 0; i < self->streamCount; i++) ok &= gst_pad_push_event(self->streams[i].pad, gst_event_ref(event));
    gst_event_unref(event);
    return ok;
}

/* Carries out a seek from whichever thread sent it: stop the streaming thread, take its lock, set
   up the new segment, start the task again. The event still belongs to the caller afterwards.
   Seeks in other formats than time, and a rate of 0, are refused before anything changes. */
static gboolean do_seek(GstZvAviDemux* self, GstEvent* event) {
    gdouble rate;
    GstFormat format;
    GstSeekFlags flags;
    GstSeekType startType, stopType;
    gint64 start, stop;
    gboolean flush, update, ok;
    GstSegment seg;
    guint32 seqnum = gst_event_get_seqnum(event);

    gst_event_parse_seek(event, &rate, &format, &flags, &startType, &start, &stopType, &stop);
    if (format != GST_FORMAT_TIME || rate == 0.0) return FALSE;
    flush = (flags & GST_SEEK_FLAG_FLUSH) != 0;
    GST_DEBUG_OBJECT(self, "seek: rate %g, start %" G_GINT64_FORMAT ", flags 0x%x, seqnum %u", rate, start, flags,
                     seqnum);
    /* Each sink sends the application's seek up: take it once. */
    GST_OBJECT_LOCK(self);
    if (seqnum == self->lastSeek) {
        GST_OBJECT_UNLOCK(self);
        return TRUE;
    }
    self->lastSeek = seqnum;
    /* A later seek replaces one that is still waiting, so the last one wins. TRUE means that it
       was accepted, not that it will work; the loop applies it after opening. */
    if (!self->opened) {
        /* Before the streams are known (also in READY): applied by the
         * streaming thread once they are, without a flush that would fail
         * the open's reads. */
        gst_event_replace(&self->pendingSeek, event);
        GST_OBJECT_UNLOCK(self);
        return TRUE;
    }
    /* Set before the flush goes out, so that a read the flush interrupts already finds the flag
       and is not counted as a failure of the file. */
    if (flush) self->flushing = TRUE;
    GST_OBJECT_UNLOCK(self);

    /* The streaming thread may be blocked in a pull from upstream or in a push downstream. The
       flush goes both ways to wake it in either place; otherwise taking the stream lock below
       could wait for a long time. Without a flush the task is only paused, and the lock waits
       until its current step has finished. */
    if (flush) {
        GstEvent* e = gst_event_new_flush_start();
        gst_event_set_seqnum(e, seqnum);
        gst_pad_push_event(self->sinkpad, gst_event_ref(e));
        push_event_all(self, e);
    } else {
        gst_pad_pause_task(self->sinkpad);
    }
    GST_PAD_STREAM_LOCK(self->sinkpad);

    if (flush) {
        GstEvent* e = gst_event_new_flush_stop(TRUE);
        gst_event_set_seqnum(e, seqnum);
        gst_pad_push_event(self->sinkpad, gst_event_ref(e));
        push_event_all(self, e);
        /* The pads still remember the flushing result of the interrupted pushes. Without this
           reset the combined flow would keep reporting it. */
        gst_flow_combiner_reset(self->flows);
        /* Cleared only while the stream lock is held, when the loop cannot be in the middle of a
           step that the flush cut short. */
        GST_OBJECT_LOCK(self);
        self->flushing = FALSE;
        GST_OBJECT_UNLOCK(self);
    }

    /* The new segment is worked out on a copy, so a seek that fails leaves the current one as it
       was. */
    seg = self->segment;
    gst_segment_do_seek(&seg, rate, format, flags, startType, (guint64)start, stopType, (guint64)stop, &update);
    ok = apply_segment(self, &seg, flags);
    if (ok) {
        self->segment = seg;
        self->seqnum = seqnum;
        if (flags & GST_SEEK_FLAG_SEGMENT) {
            GstMessage* m = gst_message_new_segment_start(GST_OBJECT(self), GST_FORMAT_TIME, (gint64)seg.position);
            gst_message_set_seqnum(m, seqnum);
            gst_element_post_message(GST_ELEMENT(self), m);
        }
    } else {
        /* Nothing moved that the old segment does not cover: go on there. */
        apply_segment(self, &self->segment, 0);
    }
    /* Started again after success and failure alike, since both branches above stopped the loop.
       It blocks on the stream lock until this function lets go. */
    gst_pad_start_task(self->sinkpad, (GstTaskFunction)loop, self->sinkpad, NULL);
    GST_PAD_STREAM_UNLOCK(self->sinkpad);
    return ok;
}

/* ---- output ---- */

static void push_segment(GstZvAviDemux* self) {
    GstEvent* e = gst_event_new_segment(&self->segment);
    guint i;
    if (self->seqnum != 0) gst_event_set_seqnum(e, self->seqnum);
    push_event_all(self, e);
    for (i = 0; i < self->streamCount; i++) {
        ZvStream* s = &self->streams[i];
        if (s->tags != NULL) {
            /* The event takes over the tag list, so the pointer is cleared. The stream tags
               therefore go out once, with the first segment, and later seeks do not repeat them. */
            gst_pad_push_event(s->pad, gst_event_new_tag(s->tags));
            s->tags = NULL;
        }
    }
    self->segmentPending = FALSE;
}

static GstBuffer* packet_buffer(const ZvStream* s, const ZVAviPacket* p) {
    /* The data is copied, so the buffer can live on downstream while the reader moves to the next
       packet. NULL means that no memory was to be had. */
    GstBuffer* buf = gst_buffer_new_allocate(NULL, p->size, NULL);
    GstMapInfo map;
    if (buf == NULL) return NULL;
    gst_buffer_map(buf, &map, GST_MAP_WRITE);
    /* Rows are turned over only when the packet is exactly one full picture; a packet of another
       size is copied as it is, which keeps the row copies inside the data. With 3 rows, output row
       0 comes from input row 2. The product is taken in 64 bits so that it cannot wrap to a
       matching size. */
    if (s->flip && (uint64_t)s->rowBytes * s->rows == p->size) {
        uint32_t r;
        for (r = 0; r < s->rows; r++)
            memcpy(map.data + (size_t)r * s->rowBytes, p->data + (size_t)(s->rows - 1 - r) * s->rowBytes,
                   s->rowBytes);
    } else {
        memcpy(map.data, p->data, p->size);
    }
    gst_buffer_unmap(buf, &map);
    return buf;
}

/* Turns one packet into a timed buffer and pushes it. A packet at or past the segment's stop only
   marks the stream done and returns OK, so that the other streams can reach their own end;
   play_step checks for the last one. */
static GstFlowReturn push_packet(GstZvAviDemux* self, ZvStream* s, const ZVAviPacket* p) {
    GstBuffer* buf;
    GstClockTime t = p->ptsUs == ZVAVI_NO_TIME ? GST_CLOCK_TIME_NONE : p->ptsUs * GST_USECOND;
    GstClockTime d = p->durationUs == ZVAVI_NO_TIME ? GST_CLOCK_TIME_NONE : p->durationUs * GST_USECOND;
    GstFlowReturn ret;

    if (s->primary && GST_CLOCK_TIME_IS_VALID(t) && self->videoRate != 0) {
        /* To the nanosecond from the frame number, not the microseconds. */
        t = ticks_to_time((uint64_t)self->videoStart + p->number, self->videoScale, self->videoRate);
        /* The duration is the distance to the next frame's time, so rounding leaves no gaps. At
           1001/30000, frame 0 lasts 33366666 ns and frame 1 lasts 33366667 ns, and each ends where
           the next begins. */
        d = ticks_to_time((uint64_t)self->videoStart + p->number + 1, self->videoScale, self->videoRate) - t;
    }

    if (self->segment.rate > 0.0 && GST_CLOCK_TIME_IS_VALID(t) && GST_CLOCK_TIME_IS_VALID(self->segment.stop) &&
        t >= self->segment.stop) {
        s->done = TRUE;
        return GST_FLOW_OK;
    }
    buf = packet_buffer(s, p);
    if (buf == NULL) return GST_FLOW_ERROR;
    GST_BUFFER_DTS(buf) = t;
    GST_BUFFER_DURATION(buf) = d;
    if (s->video) {
        /* Decode order: a presentation time is known for key frames only. */
        GST_BUFFER_PTS(buf) = (p->flags & ZVAVI_PACKET_KEY) ? t : GST_CLOCK_TIME_NONE;
        GST_BUFFER_OFFSET(buf) = p->number;
        GST_BUFFER_OFFSET_END(buf) = p->number + 1;
        if (!(p->flags & ZVAVI_PACKET_KEY)) GST_BUFFER_FLAG_SET(buf, GST_BUFFER_FLAG_DELTA_UNIT);
    } else {
        GST_BUFFER_PTS(buf) = t;
    }
    if (s->discont) {
        GST_BUFFER_FLAG_SET(buf, GST_BUFFER_FLAG_DISCONT);
        s->discont = FALSE;
    }
    if (GST_CLOCK_TIME_IS_VALID(t)) {
        GST_OBJECT_LOCK(self);
        /* Moves only in the direction of play. With the video at 5 s, an audio packet at 4.8 s
           must not pull the reported position back. */
        if (self->segment.rate >= 0.0 ? t > self->position : t < self->position) self->position = t;
        self->segment.position = self->position;
        GST_OBJECT_UNLOCK(self);
    }
    ret = gst_pad_push(s->pad, buf);
    /* The combined result is what the loop acts on: NOT_LINKED comes out only when no pad is
       linked, while an error or a flush on one pad counts at once. */
    return gst_flow_combiner_update_pad_flow(self->flows, s->pad, ret);
}

/* A palette packet (one change record: first entry, count, flags, then red,
 * green, blue, flags a colour) into new caps. */
static void apply_palette(ZvStream* s, const ZVAviPacket* p) {
    uint32_t first, count, k;
    GstBuffer* b;
    GstCaps* caps;
    if (!s->palette || p->size < 4) return;
    first = p->data[0];
    /* The count is one byte, so 0 stands for a full table of 256. */
    count = p->data[1] == 0 ? 256u : p->data[1];
    /* Stops at the announced count, at the end of the table, or at the end of the packet,
       whichever comes first. A 16-byte packet that announces 5 colours has room for 3 after its
       4-byte head, and only those are taken. */
    for (k = 0; k < count && first + k < 256 && 4u + 4u * (k + 1) <= p->size; k++) {
        const uint8_t* e = p->data + 4 + 4 * k;
        s->colours[first + k] = 0xff000000u | ((guint32)e[0] << 16) | ((guint32)e[1] << 8) | e[2];
    }
    b = gst_buffer_new_memdup(s->colours, sizeof(s->colours));
    /* The extra reference makes the caps shared, so make_writable has to copy them. The old caps
       stay unchanged for the comparison below. */
    caps = gst_caps_make_writable(gst_caps_ref(s->caps));
    gst_caps_set_simple(caps, "palette_data", GST_TYPE_BUFFER, b, NULL);
    gst_buffer_unref(b);
    /* Unchanged colours send no event, which spares downstream a renegotiation. */
    if (!gst_caps_is_equal(caps, s->caps)) gst_pad_push_event(s->pad, gst_event_new_caps(caps));
    gst_caps_replace(&s->caps, caps);
    gst_caps_unref(caps);
}

static gboolean all_done(GstZvAviDemux* self) {
    guint i;
    for (i = 0; i < self->streamCount; i++) {
        if (!self->streams[i].done) return FALSE;
    }
    return TRUE;
}

static gboolean is_flushing(GstZvAviDemux* self) {
    gboolean f;
    GST_OBJECT_LOCK(self);
    f = self->flushing;
    GST_OBJECT_UNLOCK(self);
    return f;
}

/* OK makes the loop simply try again; the fourth failure in a row posts the error and ends
   playback. A read that a seek interrupted is not counted and returns FLUSHING, which pauses the
   task without a message. */
static GstFlowReturn read_failed(GstZvAviDemux* self) {
    if (is_flushing(self)) return GST_FLOW_FLUSHING;
    /* A failed read fails that call only; give up after a few in a row. */
    if (++self->readFailures <= 3) return GST_FLOW_OK;
    GST_ELEMENT_ERROR(self, RESOURCE, READ, ("The AVI file cannot be read"), ("the packet reader failed"));
    return GST_FLOW_ERROR;
}

/* One turn of normal playback: reads one packet and pushes it, or drops it. The packet is used up
   within the step and nothing is kept for the next one. A good read also clears the failure count. */
static GstFlowReturn play_step(GstZvAviDemux* self) {
    ZVAviPacket p;
    ZvStream* s;
    ZVStatus st = ZVAviReaderRead(self->reader, &p);
    if (st == STATUS_END) return GST_FLOW_EOS;
    if (st != STATUS_OK) return read_failed(self);
    self->readFailures = 0;
    s = stream_of(self, p.stream);
    /* Empty chunks (dropped frames), palette changes and chunks over the
     * limit carry nothing a decoder takes. */
    if (s != NULL && p.kind == ZVAVI_PACKET_PALETTE) {
        apply_palette(s, &p);
        return GST_FLOW_OK;
    }
    if (s == NULL || s->done || p.size == 0) return GST_FLOW_OK;
    {
        GstFlowReturn ret = push_packet(self, s, &p);
        if (ret == GST_FLOW_OK && all_done(self)) return GST_FLOW_EOS;
        return ret;
    }
}

/* A key frame's time, a microsecond into it, so that a seek lands on it and
 * not on the one before. */
static GstClockTime frame_time(GstZvAviDemux* self, uint32_t frame) {
    GstClockTime t = ticks_to_time((uint64_t)self->videoStart + frame, self->videoScale, self->videoRate);
    /* Frame 1 at 1001/30000 lies at 33366666 ns. Cut to 33366 us, that is just before the frame
       and a seek would pick the key frame before it; with one microsecond more, 33367 us is inside
       it. */
    return GST_CLOCK_TIME_IS_VALID(t) ? t + GST_USECOND : 0;
}

/* Reads from the reader's place to the first video packet. */
static ZVStatus next_video(GstZvAviDemux* self, ZVAviPacket* p) {
    /* The packets skipped on the way are lost to the caller. p holds a video packet only when
       STATUS_OK comes back. */
    ZVStatus st;
    while ((st = ZVAviReaderRead(self->reader, p)) == STATUS_OK && p->kind != ZVAVI_PACKET_VIDEO) continue;
    return st;
}

/* One turn of a trick mode: finds the next key frame in the direction of play, reads it and pushes
   it. The end of the key frames, a failed seek and the segment's edge all return EOS, which
   pause_task turns into the proper ending. */
static GstFlowReturn trick_step(GstZvAviDemux* self) {
    ZvStream* v = &self->streams[self->videoIndex];
    const gboolean forward = self->segment.rate > 0.0;
    ZVAviPacket p;
    guint i;

    if (!self->trickStarted) {
        /* Audio (and a further video stream) has nothing to give at this
         * rate: end it. */
        for (i = 0; i < self->streamCount; i++) {
            ZvStream* s = &self->streams[i];
            if (!s->primary && !s->done) {
                s->done = TRUE;
                gst_pad_push_event(s->pad, gst_event_new_eos());
            }
        }
        self->trickStarted = TRUE;
        if (!reader_seek(self, self->position) || next_video(self, &p) != STATUS_OK) return GST_FLOW_EOS;
    } else {
        uint64_t pos;
        uint32_t size, frame;
        ZVStatus st;
        /* The cursor is placed anew in each step, on the key frame shown last, so a step does not
           depend on where earlier calls left it. */
        if (ZVAviPushInitIFrame(self->demux, self->trickPos) != STATUS_OK) return GST_FLOW_EOS;
        st = forward ? ZVAviPushNextIFrame(self->demux, &pos, &size, &frame)
                     : ZVAviPushPrevIFrame(self->demux, &pos, &size, &frame);
        if (st != STATUS_OK) return GST_FLOW_EOS;
        if (!reader_seek(self, frame_time(self, frame)) || next_video(self, &p) != STATUS_OK) return GST_FLOW_EOS;
        /* The packet read has to lie beyond the last one in the direction of play. If it does not,
           nothing is pushed and trickPos takes the cursor's position, so the next step goes on
           from there instead of finding the same frame again and again. */
        if (forward ? p.chunkPos <= self->trickPos : p.chunkPos >= self->trickPos) {
            /* The frame's time led elsewhere: step on by position. */
            self->trickPos = pos;
            return GST_FLOW_OK;
        }
    }
    self->trickPos = p.chunkPos;
    /* An empty or untimed frame is skipped. trickPos has already moved on, so the walk continues
       past it. */
    if (p.size == 0 || p.ptsUs == ZVAVI_NO_TIME) return GST_FLOW_OK;
    {
        GstClockTime t = p.ptsUs * GST_USECOND;
        if (forward && GST_CLOCK_TIME_IS_VALID(self->segment.stop) && t >= self->segment.stop) return GST_FLOW_EOS;
        /* Backwards, a frame that begins before the start but still reaches into the segment is
           shown. With a start of 10 s, a frame at 9.98 s lasting 40 ms passes, while one at 9.90 s
           ends playback. */
        if (!forward && t + p.durationUs * GST_USECOND <= self->segment.start && t < self->segment.start)
            return GST_FLOW_EOS;
    }
    v->discont = TRUE;
    return push_packet(self, v, &p);
}

/* Stops the loop and tells both sides why. The end of a segment seek gives segment-done and no
   EOS, so the application can queue the next segment; a normal end gives EOS. A flow error posts a
   message and then EOS. FLUSHING matches neither branch and pauses silently, since the seek starts
   the task again. */
static void pause_task(GstZvAviDemux* self, GstFlowReturn ret) {
    GST_DEBUG_OBJECT(self, "pausing: %s", gst_flow_get_name(ret));
    gst_pad_pause_task(self->sinkpad);
    if (ret == GST_FLOW_EOS) {
        if (self->segment.flags & GST_SEGMENT_FLAG_SEGMENT) {
            GstClockTime stop = self->segment.rate >= 0.0 ? self->segment.stop : self->segment.start;
            GstMessage* m;
            GstEvent* e;
            if (!GST_CLOCK_TIME_IS_VALID(stop)) stop = self->duration;
            m = gst_message_new_segment_done(GST_OBJECT(self), GST_FORMAT_TIME, (gint64)stop);
            gst_message_set_seqnum(m, self->seqnum);
            gst_element_post_message(GST_ELEMENT(self), m);
            e = gst_event_new_segment_done(GST_FORMAT_TIME, (gint64)stop);
            gst_event_set_seqnum(e, self->seqnum);
            push_event_all(self, e);
        } else {
            GstEvent* e = gst_event_new_eos();
            if (self->seqnum != 0) gst_event_set_seqnum(e, self->seqnum);
            push_event_all(self, e);
        }
    } else if (ret == GST_FLOW_NOT_LINKED || ret < GST_FLOW_EOS) {
        GST_ELEMENT_FLOW_ERROR(self, ret);
        push_event_all(self, gst_event_new_eos());
    }
}

/* The task function, called again and again with the sink pad's stream lock held. The first turn
   opens the file and applies a waiting seek; after that each turn sends a pending segment, if
   there is one, and then makes one step. Any result but OK pauses the task. */
static void loop(GstPad* pad) {
    GstZvAviDemux* self = GST_ZV_AVI_DEMUX(GST_PAD_PARENT(pad));
    GstFlowReturn ret;

    if (self->demux == NULL) {
        GstEvent* e;
        if (!open_file(self)) {
            gst_pad_pause_task(pad);
            if (self->streamCount > 0) push_event_all(self, gst_event_new_eos());
            return;
        }
        /* opened is set and the waiting seek taken under one lock. A seek from another thread is
           thus either stored in time to be picked up here or finds the file open and runs
           directly; none falls in between. */
        GST_OBJECT_LOCK(self);
        self->opened = TRUE;
        e = self->pendingSeek;
        self->pendingSeek = NULL;
        GST_OBJECT_UNLOCK(self);
        if (e != NULL) {
            gdouble rate;
            GstFormat format;
            GstSeekFlags flags;
            GstSeekType startType, stopType;
            gint64 start, stop;
            gboolean update;
            GstSegment seg = self->segment;
            GST_DEBUG_OBJECT(self, "applying the seek sent before the open");
            gst_event_parse_seek(e, &rate, &format, &flags, &startType, &start, &stopType, &stop);
            if (format == GST_FORMAT_TIME && rate != 0.0) {
                gst_segment_do_seek(&seg, rate, format, flags, startType, (guint64)start, stopType, (guint64)stop,
                                    &update);
                /* When the waiting seek cannot be applied, the segment set up by open_file stays
                   in force and playback starts from the beginning. */
                if (apply_segment(self, &seg, flags)) {
                    self->segment = seg;
                    self->seqnum = gst_event_get_seqnum(e);
                }
            }
            gst_event_unref(e);
        }
    }
    if (self->segmentPending) push_segment(self);
    ret = self->trick ? trick_step(self) : play_step(self);
    /* A step cut short by a seek's flush: the seek sets everything anew. */
    if (ret == GST_FLOW_EOS && is_flushing(self)) ret = GST_FLOW_FLUSHING;
    if (ret != GST_FLOW_OK) pause_task(self, ret);
}

/* ---- pads ---- */

static gboolean src_query(GstPad* pad, GstObject* parent, GstQuery* query) {
    GstZvAviDemux* self = GST_ZV_AVI_DEMUX(parent);
    GstFormat fmt;
    switch (GST_QUERY_TYPE(query)) {
    case GST_QUERY_POSITION:
        gst_query_parse_position(query, &fmt, NULL);
        if (fmt != GST_FORMAT_TIME) return FALSE;
        GST_OBJECT_LOCK(self);
        gst_query_set_position(query, GST_FORMAT_TIME, (gint64)self->position);
        GST_OBJECT_UNLOCK(self);
        return TRUE;
    case GST_QUERY_DURATION:
        gst_query_parse_duration(query, &fmt, NULL);
        /* An unknown duration fails the query, so that the caller does not take the "none" value
           for a real length. */
        if (fmt != GST_FORMAT_TIME || !GST_CLOCK_TIME_IS_VALID(self->duration)) return FALSE;
        gst_query_set_duration(query, GST_FORMAT_TIME, (gint64)self->duration);
        return TRUE;
    case GST_QUERY_SEEKING:
        gst_query_parse_seeking(query, &fmt, NULL, NULL, NULL);
        if (fmt != GST_FORMAT_TIME) return FALSE;
        gst_query_set_seeking(query, GST_FORMAT_TIME, TRUE, 0,
                              GST_CLOCK_TIME_IS_VALID(self->duration) ? (gint64)self->duration : -1);
        return TRUE;
    case GST_QUERY_SEGMENT: {
        gint64 start = gst_segment_to_stream_time(&self->segment, GST_FORMAT_TIME, self->segment.start);
        gint64 stop = GST_CLOCK_TIME_IS_VALID(self->segment.stop)
                          ? (gint64)gst_segment_to_stream_time(&self->segment, GST_FORMAT_TIME, self->segment.stop)
                          : (gint64)self->duration;
        gst_query_set_segment(query, self->segment.rate, GST_FORMAT_TIME, start, stop);
        return TRUE;
    }
    default: return gst_pad_query_default(pad, parent, query);
    }
}

static gboolean src_event(GstPad* pad, GstObject* parent, GstEvent* event) {
    GstZvAviDemux* self = GST_ZV_AVI_DEMUX(parent);
    gboolean ok;
    switch (GST_EVENT_TYPE(event)) {
    /* A pad's event function owns the event and do_seek does not take it, so it is released here. */
    case GST_EVENT_SEEK:
        ok = do_seek(self, event);
        gst_event_unref(event);
        return ok;
    /* These are refused here and not sent upstream: the source delivers bytes by position and has
       no use for them. */
    case GST_EVENT_QOS:
    case GST_EVENT_NAVIGATION:
    case GST_EVENT_LATENCY:
        gst_event_unref(event);
        return FALSE;
    default: return gst_pad_event_default(pad, parent, event);
    }
}

/* Lets an application send a seek to the element itself, even in READY when there are no source
   pads yet; do_seek stores it until the file is open. Other events are dropped with FALSE. */
static gboolean element_send_event(GstElement* element, GstEvent* event) {
    GstZvAviDemux* self = GST_ZV_AVI_DEMUX(element);
    gboolean ok = FALSE;
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEEK) ok = do_seek(self, event);
    gst_event_unref(event);
    return ok;
}

/* Asks upstream whether it can be read at any position. If not, activation fails with a clear
   error here, before any thread is started. */
static gboolean sink_activate(GstPad* pad, GstObject* parent) {
    GstQuery* query = gst_query_new_scheduling();
    gboolean pull = FALSE;
    if (gst_pad_peer_query(pad, query))
        pull = gst_query_has_scheduling_mode_with_flags(query, GST_PAD_MODE_PULL, GST_SCHEDULING_FLAG_SEEKABLE);
    gst_query_unref(query);
    if (pull) return gst_pad_activate_mode(pad, GST_PAD_MODE_PULL, TRUE);
    GST_ELEMENT_ERROR(GST_ZV_AVI_DEMUX(parent), STREAM, DEMUX, ("zvavidemux needs a source it can read at random"),
                      ("upstream offers no seekable pull mode; push mode is not supported"));
    return FALSE;
}

/* Activation starts the loop. Deactivation stops the task and waits for its current turn to end,
   so the state can be torn down afterwards without the loop running. */
static gboolean sink_activate_mode(GstPad* pad, GstObject* parent, GstPadMode mode, gboolean active) {
    (void)parent;
    if (mode != GST_PAD_MODE_PULL) return FALSE;
    if (active) return gst_pad_start_task(pad, (GstTaskFunction)loop, pad, NULL);
    return gst_pad_stop_task(pad);
}

static gboolean sink_event(GstPad* pad, GstObject* parent, GstEvent* event) {
    return gst_pad_event_default(pad, parent, event);
}

/* ---- life ---- */

/* keepSeek: a seek sent in READY stays for the start. */
static void reset(GstZvAviDemux* self, gboolean keepSeek) {
    guint i;
    for (i = 0; i < self->streamCount; i++) {
        ZvStream* s = &self->streams[i];
        if (s->tags != NULL) gst_tag_list_unref(s->tags);
        if (s->caps != NULL) gst_caps_unref(s->caps);
        /* Taken out of the combiner while the pad still exists; removing it from the element may
           drop the last reference. */
        gst_flow_combiner_remove_pad(self->flows, s->pad);
        gst_element_remove_pad(GST_ELEMENT(self), s->pad);
        memset(s, 0, sizeof(*s));
    }
    self->streamCount = 0;
    /* The reader works on the demuxer and the demuxer on the file, so they are closed in that
       order. The loop must not be running at this point. */
    ZVAviReaderDestroy(self->reader);
    self->reader = NULL;
    ZVAviPushClose(self->demux);
    self->demux = NULL;
    ZVCloseFile(self->file);
    self->file = NULL;
    if (!keepSeek) gst_event_replace(&self->pendingSeek, NULL);
    self->opened = FALSE;
    self->upstreamSize = 0;
    self->recovered = FALSE;
    self->readFailures = 0;
    /* 0 is a valid index into streams, so -1 has to stand for "no video". */
    self->videoIndex = -1;
    self->videoScale = self->videoRate = self->videoStart = 0;
    self->duration = GST_CLOCK_TIME_NONE;
    gst_segment_init(&self->segment, GST_FORMAT_TIME);
    self->segmentPending = FALSE;
    self->seqnum = 0;
    self->trick = self->trickStarted = FALSE;
    self->trickPos = 0;
    self->position = 0;
    self->flushing = FALSE;
    if (!keepSeek) self->lastSeek = GST_SEQNUM_INVALID;
}

/* The order around the parent's handler matters. Going up, the state is cleared before the parent
   activates the pads and so starts the loop. Going down, the parent first deactivates the pads,
   which stops the loop, and only then are the pads and library handles released. */
static GstStateChangeReturn change_state(GstElement* element, GstStateChange transition) {
    GstZvAviDemux* self = GST_ZV_AVI_DEMUX(element);
    GstStateChangeReturn ret;
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) reset(self, TRUE);
    ret = GST_ELEMENT_CLASS(gst_zv_avi_demux_parent_class)->change_state(element, transition);
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) reset(self, FALSE);
    return ret;
}

/* The flow combiner lives as long as the element; reset only takes the stream pads out of it, so
   it is freed here. */
static void finalize(GObject* object) {
    GstZvAviDemux* self = GST_ZV_AVI_DEMUX(object);
    gst_flow_combiner_free(self->flows);
    G_OBJECT_CLASS(gst_zv_avi_demux_parent_class)->finalize(object);
}

static void gst_zv_avi_demux_class_init(GstZvAviDemuxClass* klass) {
    GObjectClass* gobject = G_OBJECT_CLASS(klass);
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    gobject->finalize = finalize;
    element->change_state = change_state;
    element->send_event = element_send_event;
    gst_element_class_add_static_pad_template(element, &sink_template);
    gst_element_class_add_static_pad_template(element, &video_template);
    gst_element_class_add_static_pad_template(element, &audio_template);
    gst_element_class_set_static_metadata(element, "AVI demuxer (libzvavi)", "Codec/Demuxer",
                                          "Demultiplexes AVI files through libzvavi's packet reader",
                                          "The libzvavi developers");
}

/* Sets the same "unknown" values as reset does, because queries and seeks can reach the element
   before its first change to PAUSED. */
static void gst_zv_avi_demux_init(GstZvAviDemux* self) {
    self->sinkpad = gst_pad_new_from_static_template(&sink_template, "sink");
    gst_pad_set_activate_function(self->sinkpad, sink_activate);
    gst_pad_set_activatemode_function(self->sinkpad, sink_activate_mode);
    gst_pad_set_event_function(self->sinkpad, sink_event);
    gst_element_add_pad(GST_ELEMENT(self), self->sinkpad);
    self->flows = gst_flow_combiner_new();
    self->videoIndex = -1;
    self->duration = GST_CLOCK_TIME_NONE;
    gst_segment_init(&self->segment, GST_FORMAT_TIME);
}

/* The rank: below avidemux (PRIMARY) unless ZVAVI_GST_PREFER=1, which puts
 * it above, so that decodebin and playbin pick it. */
static guint chosen_rank(void) {
    const char* prefer = g_getenv("ZVAVI_GST_PREFER");
    /* Only the exact text "1" raises the rank; unset, empty or other values leave it at SECONDARY. */
    if (prefer != NULL && strcmp(prefer, "1") == 0) return GST_RANK_PRIMARY + 1;
    return GST_RANK_SECONDARY;
}

static gboolean plugin_init(GstPlugin* plugin) {
    GST_DEBUG_CATEGORY_INIT(zvavi_debug, "zvavidemux", 0, "AVI demuxer over libzvavi");
    /* The registry keeps the rank: a change of the variable reloads us. */
    gst_plugin_add_dependency_simple(plugin, "ZVAVI_GST_PREFER", NULL, NULL, GST_PLUGIN_DEPENDENCY_FLAG_NONE);
    return gst_element_register(plugin, "zvavidemux", chosen_rank(), GST_TYPE_ZV_AVI_DEMUX);
}

#ifndef PACKAGE
/* GST_PLUGIN_DEFINE needs PACKAGE, which a build system normally supplies; these defaults let the
   file compile without one. */
#define PACKAGE "zvavi"
#endif
#ifndef ZV_GST_VERSION
#define ZV_GST_VERSION "0"
#endif

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, zvavi, "AVI demuxer over libzvavi", plugin_init,
                  ZV_GST_VERSION, "MIT/X11", "libzvavi", "libzvavi")
