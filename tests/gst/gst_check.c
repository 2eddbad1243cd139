/* SPDX-License-Identifier: MIT */
/* Copyright (c) 2026 The libzvavi developers */
/* Checks zvavidemux against GStreamer's own avidemux on real files.
 *
 *   gst_check compare FILE...   decoded frames and audio equal, file by file
 *   gst_check seek FILE...      accurate and key-unit seeks land on the same frames
 *   gst_check trick FILE...     rate 4 and -4 give every key frame, only key frames, in order
 *   gst_check play FILE...      playbin picks zvavidemux, plays, answers position queries, seeks
 *
 * Exit 0 when everything held, 1 on a mismatch, 77 when GStreamer or a
 * needed element is missing. */
#include <gst/gst.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Bounds the tracks array in Run. Once twelve pad names are known, track_for answers NULL for a
   new one and on_handoff drops its buffers, so further pads show neither in trackCount nor in the
   summaries. */
#define MAX_PADS 12
/* The limit for one wait, in nanoseconds as GStreamer counts time. run_to_end waits once for the
   end of the stream, so a whole file has to play through within these 30 seconds. */
#define TIMEOUT (30 * GST_SECOND)

/* Raised by fail() alone, which the checks call from the main thread and the streaming callbacks
   do not, so it needs no lock. main turns it into the exit code. */
static int failures;

/* The attribute lets the compiler match arguments to the format. That matters here because
   GST_TIME_FORMAT holds several conversions and GST_TIME_ARGS expands to as many arguments. */
static void fail(const char* file, const char* fmt, ...) G_GNUC_PRINTF(2, 3);
static void fail(const char* file, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    fprintf(stderr, "FAIL %s: ", file);
    vfprintf(stderr, fmt, ap);
    fprintf(stderr, "\n");
    va_end(ap);
    failures++;
}

/* FNV-1a: xor the byte in, then multiply, with the product wrapping at 64 bits. The result can be
   passed back in as h to go on with more bytes; n = 0 returns h unchanged. */
static guint64 fnv(guint64 h, const guint8* p, gsize n) {
    gsize i;
    for (i = 0; i < n; i++) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

/* ---- a decoded run: per demuxer pad, the frames or the audio bytes ---- */

typedef struct {
    /* The demuxer's pad name, the key that pairs tracks of two runs. It has to fit in 31
       characters: track_for compares the stored copy with the full name, so a shortened copy would
       not be found again. */
    char name[32];
    /* Taken from the pad name's prefix in on_handoff: "video..." is video, and whatever else the
       demuxer offers is hashed as audio bytes. */
    gboolean video;
    /* Runs parallel to times: both are appended together under the lock, so index j means the same
       frame in each. In a run without decoding, 0 stands for a frame that is not a key frame. */
    GArray* hashes; /* video: one per frame */
    GArray* times;  /* video: the frames' pts */
    guint64 audioHash;
    guint64 audioBytes;
} Track;

/* One pipeline and what its sinks saw. filesrc feeds the demuxer; each pad it adds gets a queue
   and then a decodebin with a fakesink, or a fakesink alone; the sinks' signals end in on_handoff,
   which fills the tracks. The signal handlers keep a pointer to this struct, so it must stay at
   its address from run_init to run_clear. */
typedef struct {
    GstElement* pipeline;
    /* In the order in which first buffers arrived, which may differ from run to run, so tracks are
       looked up by name. A pad that delivers no buffer gets no entry. */
    Track tracks[MAX_PADS];
    guint trackCount;
    gboolean decode; /* decodebin after each pad, else the demuxer's buffers */
    gboolean paused; /* the sinks' prerolled buffers, else the rendered ones */
    /* Guards tracks and trackCount, since each queue pushes from a thread of its own. The other
       fields are set in run_init before the pipeline starts and are just read afterwards. */
    GMutex lock;
} Run;

/* Finds the track or makes it at the first buffer. The caller holds run->lock. The pointer stays
   good until run_clear, because entries are neither moved nor removed; video counts only when the
   track is made. */
static Track* track_for(Run* run, const char* name, gboolean video) {
    guint i;
    Track* t;
    for (i = 0; i < run->trackCount; i++) {
        if (strcmp(run->tracks[i].name, name) == 0) return &run->tracks[i];
    }
    if (run->trackCount == MAX_PADS) return NULL;
    t = &run->tracks[run->trackCount++];
    memset(t, 0, sizeof(*t));
    g_strlcpy(t->name, name, sizeof(t->name));
    t->video = video;
    t->hashes = g_array_new(FALSE, FALSE, sizeof(guint64));
    t->times = g_array_new(FALSE, FALSE, sizeof(GstClockTime));
    /* Must be the value run_reset_tracks sets, so that a track emptied for a seek hashes like a
       new one. */
    t->audioHash = 1469598103934665603ull;
    return t;
}

/* Runs on a streaming thread, for "handoff" as well as "preroll-handoff", as both signals pass the
   same arguments. The track name comes from the sink, where fake_sink attached it. */
static void on_handoff(GstElement* sink, GstBuffer* buf, GstPad* pad, gpointer data) {
    Run* run = data;
    const char* name = g_object_get_data(G_OBJECT(sink), "track");
    const gboolean video = g_str_has_prefix(name, "video");
    GstMapInfo map;
    Track* t;
    (void)pad;
    g_mutex_lock(&run->lock);
    t = track_for(run, name, video);
    /* A buffer that cannot be mapped adds nothing, so in compare it shows as a missing frame or
       missing audio bytes. */
    if (t != NULL && gst_buffer_map(buf, &map, GST_MAP_READ)) {
        if (video) {
            /* Each frame is hashed from the start value, so one wrong frame leaves the hashes of
               later frames alone and compare can name the first that differs. */
            guint64 h = fnv(1469598103934665603ull, map.data, map.size);
            /* Falls back to the decoding time when the buffer has no presentation time. With
               neither set, GST_CLOCK_TIME_NONE is stored. */
            GstClockTime pts = GST_BUFFER_PTS_IS_VALID(buf) ? GST_BUFFER_PTS(buf) : GST_BUFFER_DTS(buf);
            /* The zero replaces the hash as a mark that expected_frame and trick_file test to tell
               key frames apart. Decoded runs skip this, as their hashes are compared as pictures. */
            if (!run->decode && GST_BUFFER_FLAG_IS_SET(buf, GST_BUFFER_FLAG_DELTA_UNIT)) h = 0; /* a delta unit */
            g_array_append_val(t->hashes, h);
            g_array_append_val(t->times, pts);
        } else {
            /* Carried on from buffer to buffer, so the result depends on the bytes alone and not
               on how they were cut: 100 + 50 bytes hash like one buffer of 150. */
            t->audioHash = fnv(t->audioHash, map.data, map.size);
            t->audioBytes += map.size;
        }
        gst_buffer_unmap(buf, &map);
    }
    g_mutex_unlock(&run->lock);
}

/* Returns a sink with a floating reference, which the caller's gst_bin_add takes over. The sink
   owns its copy of the track name and frees it when it goes, so the caller may free its own string
   right away. */
static GstElement* fake_sink(Run* run, const char* track) {
    GstElement* sink = gst_element_factory_make("fakesink", NULL);
    /* Without sync the sink takes buffers as fast as they come instead of at clock time. The
       handoff signals are off by default in fakesink and have to be switched on. */
    g_object_set(sink, "sync", FALSE, "signal-handoffs", TRUE, NULL);
    g_object_set_data_full(G_OBJECT(sink), "track", g_strdup(track), g_free);
    /* A buffer played from the start is prerolled and then rendered: one
     * signal only, or the first counts twice. */
    g_signal_connect(sink, run->paused ? "preroll-handoff" : "handoff", G_CALLBACK(on_handoff), run);
    return sink;
}

/* Completes the branch that on_demux_pad began, once decodebin knows the format. The sink is
   tagged with the demuxer's pad name, not with that of decodebin's pad, so results of both
   demuxers can be paired. */
static void on_decoded_pad(GstElement* decodebin, GstPad* pad, gpointer data) {
    Run* run = data;
    const char* track = g_object_get_data(G_OBJECT(decodebin), "track");
    GstElement* sink = fake_sink(run, track);
    GstPad* sinkpad;
    gst_bin_add(GST_BIN(run->pipeline), sink);
    /* The pipeline has already left NULL, but a newly added element has not. Unless it is brought
       up before the link, its pad would refuse the first buffer as flushing. */
    gst_element_sync_state_with_parent(sink);
    sinkpad = gst_element_get_static_pad(sink, "sink");
    gst_pad_link(pad, sinkpad);
    gst_object_unref(sinkpad);
}

/* Called on the demuxer's streaming thread while it adds a pad; data starts to flow to this branch
   once the pad is linked at the end. name is a copy, duplicated again for the elements and freed
   here. */
static void on_demux_pad(GstElement* demux, GstPad* pad, gpointer data) {
    Run* run = data;
    gchar* name = gst_pad_get_name(pad);
    GstElement *queue, *next;
    GstPad* sinkpad;
    (void)demux;
    /* One streaming thread feeds every pad: without a queue each, the first
     * sink's preroll holds it and the other sinks never preroll. */
    queue = gst_element_factory_make("queue", NULL);
    /* Zero lifts each of the three limits. With a limit, a file whose audio lies far from its
       video could fill one queue and block the demuxer before the other sink had its first buffer.
       The price is memory: a paused run may queue much of the file. */
    g_object_set(queue, "max-size-buffers", 0, "max-size-bytes", 0, "max-size-time", (guint64)0, NULL);
    if (run->decode) {
        next = gst_element_factory_make("decodebin", NULL);
        g_object_set_data_full(G_OBJECT(next), "track", g_strdup(name), g_free);
        /* decodebin has no source pad until it has seen data, so the sink cannot be linked here
           and waits for this signal. */
        g_signal_connect(next, "pad-added", G_CALLBACK(on_decoded_pad), run);
    } else {
        next = fake_sink(run, name);
    }
    gst_bin_add_many(GST_BIN(run->pipeline), queue, next, NULL);
    gst_element_link(queue, next);
    /* Downstream first: once the queue runs it may push, and the next element has to be ready to
       accept by then. */
    gst_element_sync_state_with_parent(next);
    gst_element_sync_state_with_parent(queue);
    sinkpad = gst_element_get_static_pad(queue, "sink");
    gst_pad_link(pad, sinkpad);
    gst_object_unref(sinkpad);
    g_free(name);
}

/* Builds the pipeline without starting it. Each run that went through here needs run_clear, also
   when playing it failed. */
static void run_init(Run* run, const char* file, const char* demuxer, gboolean decode, gboolean paused) {
    GstElement *src, *demux;
    memset(run, 0, sizeof(*run));
    g_mutex_init(&run->lock);
    run->decode = decode;
    run->paused = paused;
    run->pipeline = gst_pipeline_new(NULL);
    src = gst_element_factory_make("filesrc", NULL);
    /* The fixed name "demux" lets seek_file fetch the element from the pipeline again. */
    demux = gst_element_factory_make(demuxer, "demux");
    g_object_set(src, "location", file, NULL);
    gst_bin_add_many(GST_BIN(run->pipeline), src, demux, NULL);
    gst_element_link(src, demux);
    /* The demuxer's source pads appear while it parses the file, so the rest of the pipeline is
       built from this signal. */
    g_signal_connect(demux, "pad-added", G_CALLBACK(on_demux_pad), run);
}

static void run_clear(Run* run) {
    guint i;
    /* Going to NULL stops the streaming threads. It has to come first, or on_handoff could still
       run while the arrays and the mutex are freed below. */
    gst_element_set_state(run->pipeline, GST_STATE_NULL);
    gst_object_unref(run->pipeline);
    for (i = 0; i < run->trackCount; i++) {
        g_array_free(run->tracks[i].hashes, TRUE);
        g_array_free(run->tracks[i].times, TRUE);
    }
    g_mutex_clear(&run->lock);
}

/* Empties the tracks but keeps their entries and names, so pointers from video_track stay valid
   and the frame recorded next has index 0. */
static void run_reset_tracks(Run* run) {
    guint i;
    g_mutex_lock(&run->lock);
    for (i = 0; i < run->trackCount; i++) {
        g_array_set_size(run->tracks[i].hashes, 0);
        g_array_set_size(run->tracks[i].times, 0);
        run->tracks[i].audioHash = 1469598103934665603ull;
        run->tracks[i].audioBytes = 0;
    }
    g_mutex_unlock(&run->lock);
}

/* Waits for one of the message types; an error ends the wait (FALSE). */
static gboolean wait_for(GstElement* pipeline, GstMessageType types, gchar** error) {
    /* Returns a reference of its own, given back at the end of the function. */
    GstBus* bus = gst_element_get_bus(pipeline);
    gboolean ok = FALSE;
    for (;;) {
        /* Messages of other types that come before the match are taken off the bus and dropped, so
           a later wait cannot find them. Errors are always in the mask; whichever matching message
           was posted first decides. */
        GstMessage* m = gst_bus_timed_pop_filtered(bus, TIMEOUT, types | GST_MESSAGE_ERROR);
        if (m == NULL) {
            if (error != NULL) *error = g_strdup("timed out");
            break;
        }
        if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) {
            GError* e = NULL;
            gst_message_parse_error(m, &e, NULL);
            /* A copy, because e is freed next. The caller frees *error with g_free; on success it
               is left untouched, so it should start as NULL. */
            if (error != NULL) *error = g_strdup(e->message);
            g_error_free(e);
            gst_message_unref(m);
            break;
        }
        gst_message_unref(m);
        ok = TRUE;
        break;
    }
    gst_object_unref(bus);
    return ok;
}

/* Plays the whole file; FALSE with *error on an error or a timeout. */
static gboolean run_to_end(Run* run, gchar** error) {
    gst_element_set_state(run->pipeline, GST_STATE_PLAYING);
    /* The pipeline posts EOS when all its sinks have reached it, so after TRUE the tracks are
       complete. */
    return wait_for(run->pipeline, GST_MESSAGE_EOS, error);
}

/* Waits for the sinks' preroll (ASYNC_DONE). Sinks are added from the
 * streaming thread while the pipeline changes state; should the message be
 * missing although the pipeline is PAUSED and every sink holds a buffer, that
 * is a preroll too (said on stdout, so that it shows in the log). */
static gboolean run_preroll(Run* run, gchar** error) {
    GstState state = GST_STATE_NULL, pending = GST_STATE_NULL;
    gboolean fed;
    guint i;
    gst_element_set_state(run->pipeline, GST_STATE_PAUSED);
    if (wait_for(run->pipeline, GST_MESSAGE_ASYNC_DONE, error)) return TRUE;
    /* A timeout of 0 asks for the state without waiting. SUCCESS together with PAUSED means that
       no state change is still under way. */
    if (gst_element_get_state(run->pipeline, &state, &pending, 0) != GST_STATE_CHANGE_SUCCESS ||
        state != GST_STATE_PAUSED)
        return FALSE;
    g_mutex_lock(&run->lock);
    /* Starts FALSE without tracks, so a pipeline that has delivered nothing does not pass as
       prerolled. */
    fed = run->trackCount > 0;
    for (i = 0; i < run->trackCount; i++) {
        if (run->tracks[i].hashes->len == 0 && run->tracks[i].audioBytes == 0) fed = FALSE;
    }
    g_mutex_unlock(&run->lock);
    if (!fed) return FALSE;
    printf("  note: PAUSED with every sink fed but no ASYNC_DONE\n");
    /* wait_for has already stored its message. It is dropped here so that a caller never sees an
       error next to TRUE. */
    if (error != NULL) {
        g_free(*error);
        *error = NULL;
    }
    return TRUE;
}

/* ---- compare ---- */

static void compare_file(const char* file) {
    /* The two runs play one after the other. If zvavidemux alone fails, that is a failure; if
       avidemux fails, the outcome is just printed, whatever zvavidemux did; tracks are compared
       when both reached the end. */
    Run ours, theirs;
    gchar *ourError = NULL, *theirError = NULL;
    guint i;
    const char* base = strrchr(file, '/') ? strrchr(file, '/') + 1 : file;

    run_init(&theirs, file, "avidemux", TRUE, FALSE);
    run_init(&ours, file, "zvavidemux", TRUE, FALSE);
    gboolean theirOk = run_to_end(&theirs, &theirError);
    gboolean ourOk = run_to_end(&ours, &ourError);

    if (!ourOk && theirOk) fail(base, "zvavidemux: %s (avidemux plays it)", ourError);
    if (!theirOk) printf("  %s: avidemux: %s; zvavidemux: %s\n", base, theirError, ourOk ? "plays" : ourError);
    if (ourOk && theirOk) {
        guint frames = 0;
        guint64 bytes = 0;
        /* Walks avidemux's tracks, so a track missing from ours is named here. One that only ours
           has is caught by the count below: with 3 tracks against 2, each of the 2 may match and
           the file still fails. */
        for (i = 0; i < theirs.trackCount; i++) {
            Track* t = &theirs.tracks[i];
            Track* o = NULL;
            guint j;
            for (j = 0; j < ours.trackCount; j++) {
                if (strcmp(ours.tracks[j].name, t->name) == 0) o = &ours.tracks[j];
            }
            if (o == NULL) {
                fail(base, "%s: decoded by avidemux's run only", t->name);
                continue;
            }
            if (t->video) {
                /* Unequal lengths are reported and the common part is still compared: with 98
                   frames against 100, frames 0 to 97 are checked. */
                guint n = MIN(t->hashes->len, o->hashes->len);
                if (t->hashes->len != o->hashes->len)
                    fail(base, "%s: %u frames, avidemux %u", t->name, o->hashes->len, t->hashes->len);
                for (j = 0; j < n; j++) {
                    /* Pictures alone are compared, not times; the pts is there to find the place
                       in the file. The loop stops at the first difference, so a shift by one frame
                       gives one message instead of hundreds. */
                    if (g_array_index(t->hashes, guint64, j) != g_array_index(o->hashes, guint64, j)) {
                        fail(base, "%s: frame %u differs (pts %" GST_TIME_FORMAT ")", t->name, j,
                             GST_TIME_ARGS(g_array_index(o->times, GstClockTime, j)));
                        break;
                    }
                }
                frames += t->hashes->len;
            } else {
                if (t->audioBytes != o->audioBytes || t->audioHash != o->audioHash)
                    fail(base, "%s: %" G_GUINT64_FORMAT " audio bytes (hash %016" G_GINT64_MODIFIER
                               "x), avidemux %" G_GUINT64_FORMAT " (%016" G_GINT64_MODIFIER "x)",
                         t->name, o->audioBytes, o->audioHash, t->audioBytes, t->audioHash);
                bytes += t->audioBytes;
            }
        }
        if (ours.trackCount != theirs.trackCount)
            fail(base, "%u decoded streams, avidemux %u", ours.trackCount, theirs.trackCount);
        printf("  %s: %u streams, %u frames, %" G_GUINT64_FORMAT " audio bytes\n", base, theirs.trackCount, frames,
               bytes);
    }
    g_free(ourError);
    g_free(theirError);
    run_clear(&ours);
    run_clear(&theirs);
}

/* ---- seek ---- */

/* The first decoded video frame after a flushing seek, paused. */
static gboolean seek_frame(Run* run, GstClockTime t, GstSeekFlags extra, GstClockTime* pts, guint64* hash) {
    /* Needs a run made with paused set, since the frame is taken from the sinks' preroll signal.
       *pts and *hash are written only when the result is TRUE. */
    Track* v = NULL;
    guint i;
    /* Emptied before the seek: the new preroll may arrive before the seek call returns and would
       be wiped by a later reset. */
    run_reset_tracks(run);
    if (!gst_element_seek_simple(run->pipeline, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH | extra, (gint64)t)) return FALSE;
    /* A flushing seek in PAUSED drops the prerolled buffers and prerolls again, which ends in a
       new ASYNC_DONE. The one from the first preroll must have been taken off the bus by
       run_preroll, or it would be mistaken for this one. */
    if (!wait_for(run->pipeline, GST_MESSAGE_ASYNC_DONE, NULL)) return FALSE;
    g_mutex_lock(&run->lock);
    for (i = 0; i < run->trackCount; i++) {
        if (run->tracks[i].video && run->tracks[i].hashes->len > 0) v = &run->tracks[i];
    }
    if (v != NULL) {
        *pts = g_array_index(v->times, GstClockTime, 0);
        *hash = g_array_index(v->hashes, guint64, 0);
    }
    g_mutex_unlock(&run->lock);
    return v != NULL;
}

/* The first video stream's track. */
static Track* video_track(Run* run) {
    /* Takes no lock: the caller holds it or asks after the run has ended. NULL when no buffer came
       from a pad of that name. */
    guint i;
    for (i = 0; i < run->trackCount; i++) {
        if (strcmp(run->tracks[i].name, "video_0") == 0) return &run->tracks[i];
    }
    return NULL;
}

/* The reference: a whole play of the file (its indexed original when it has
 * one) through avidemux, decoded, and the key frames zvavidemux delivers. */
typedef struct {
    /* Played from the original: the pictures with their times. */
    Run decoded;
    /* Played from the file under test without decoding, so that key frames can be told by their
       non-zero hashes. */
    Run keys;
    /* This and demuxed point into the two runs above, so a Reference must not be copied and both
       pointers end with reference_clear. */
    Track* frames;
    Track* demuxed;
} Reference;

static gboolean reference_init(Reference* ref, const char* file, const char* original) {
    memset(ref, 0, sizeof(*ref));
    /* Both runs are set up before either is played, so reference_clear can clear both even when
       the first one fails. */
    run_init(&ref->decoded, original, "avidemux", TRUE, FALSE);
    run_init(&ref->keys, file, "zvavidemux", FALSE, FALSE);
    if (!run_to_end(&ref->decoded, NULL) || !run_to_end(&ref->keys, NULL)) return FALSE;
    ref->frames = video_track(&ref->decoded);
    ref->demuxed = video_track(&ref->keys);
    return ref->frames != NULL && ref->demuxed != NULL && ref->frames->hashes->len > 0;
}

static void reference_clear(Reference* ref) {
    run_clear(&ref->decoded);
    run_clear(&ref->keys);
}

/* What a seek to t must show: the frame that covers t, or for a key-unit
 * seek the frame of the last key frame at or before t (the first key frame
 * when t lies before it). The key frames are zvavidemux's on the file
 * itself, the pictures avidemux's of the original. */
static gboolean expected_frame(const Reference* ref, GstClockTime t, gboolean keyUnit, GstClockTime* pts,
                               guint64* hash) {
    GstClockTime at = GST_CLOCK_TIME_NONE;
    guint i;
    /* With key frames at 0, 2 and 4 s, a seek to 3 s takes 0, then 2, and stops at 4, so t becomes
       2 s. With the first key frame at 1 s, a seek to 0.5 s takes 1 s. The picture is then looked
       up for that time. */
    if (keyUnit) {
        for (i = 0; i < ref->demuxed->hashes->len; i++) {
            GstClockTime k = g_array_index(ref->demuxed->times, GstClockTime, i);
            if (g_array_index(ref->demuxed->hashes, guint64, i) == 0) continue;
            if (k <= t || !GST_CLOCK_TIME_IS_VALID(at)) at = k;
            if (k > t) break;
        }
        if (!GST_CLOCK_TIME_IS_VALID(at)) return FALSE;
        t = at;
    }
    /* Searches all frames for the latest time not after t, so their order does not matter: with
       frames at 0, 40 and 80 ms, t = 50 ms gives the one at 40. A frame without a time holds the
       largest value and drops out. If nothing fits, *pts is GST_CLOCK_TIME_NONE and the result
       FALSE. */
    at = GST_CLOCK_TIME_NONE;
    for (i = 0; i < ref->frames->hashes->len; i++) {
        GstClockTime f = g_array_index(ref->frames->times, GstClockTime, i);
        if (f <= t && (!GST_CLOCK_TIME_IS_VALID(at) || f >= at)) {
            at = f;
            *hash = g_array_index(ref->frames->hashes, guint64, i);
        }
    }
    *pts = at;
    return GST_CLOCK_TIME_IS_VALID(at);
}

/* FILE or FILE=ORIGINAL: a damaged or index-less copy is held to avidemux's
 * seeks on its indexed original. Each seek shows avidemux's frame, or the
 * frame the seek asks for (where avidemux guesses key frames it cannot see,
 * or lands half a frame early). A copy cut short is checked where it has
 * frames. A frame an accurate seek shows may carry the seek's time. */
static void seek_file(const char* arg) {
    /* The order is relied on below: index 0 selects the name "accurate" and the looser time check,
       index 1 asks expected_frame for a key frame. */
    static const GstSeekFlags kinds[] = {GST_SEEK_FLAG_ACCURATE, GST_SEEK_FLAG_KEY_UNIT};
    /* Splits at the first "=" only, into at most two parts. file, original and base point into
       these strings, so they are freed last. */
    gchar** parts = g_strsplit(arg, "=", 2);
    const char* file = parts[0];
    const char* original = parts[1] != NULL ? parts[1] : parts[0];
    const char* base = strrchr(file, '/') ? strrchr(file, '/') + 1 : file;
    Reference ref;
    Run ours, theirs;
    gint64 duration = 0;
    guint k, i, landed = 0, better = 0;
    GstClockTime midPts = GST_CLOCK_TIME_NONE;
    guint64 midHash = 0;
    /* Not counted as a failure. Just the reference is cleared here, as ours and theirs have not
       been set up yet. */
    if (!reference_init(&ref, file, original)) {
        printf("  %s: no decoded video through avidemux: no seeks to check\n", base);
        reference_clear(&ref);
        g_strfreev(parts);
        return;
    }
    run_init(&theirs, original, "avidemux", TRUE, TRUE);
    run_init(&ours, file, "zvavidemux", TRUE, TRUE);
    /* The time of the last frame that zvavidemux delivers from the file itself. A header can
       announce a longer duration than a cut copy holds. */
    GstClockTime last = g_array_index(ref.demuxed->times, GstClockTime, ref.demuxed->times->len - 1);
    /* No failure if avidemux cannot preroll: its seeks are then left out and the expected frame
       alone decides. */
    gboolean theirsOk = run_preroll(&theirs, NULL);
    if (!run_preroll(&ours, NULL) || !gst_element_query_duration(ours.pipeline, GST_FORMAT_TIME, &duration) ||
        duration <= 0) {
        fail(base, "zvavidemux does not preroll or has no duration");
    } else {
        for (k = 0; k < G_N_ELEMENTS(kinds); k++) {
            const char* kind = k == 0 ? "accurate" : "key-unit";
            for (i = 1; i <= 5; i++) {
                /* Five inner points, leaving out both ends: a duration of 12 s gives 2, 4, 6, 8
                   and 10 s. The scale function multiplies without overflowing 64 bits. */
                GstClockTime t = gst_util_uint64_scale((guint64)duration, i, 6);
                GstClockTime ourPts = 0, theirPts = 0, wantPts = 0;
                guint64 ourHash = 0, theirHash = 0, wantHash = 0;
                gboolean want, theirsSeek;
                if (t > last) continue; /* past the end of a cut copy */
                want = expected_frame(&ref, t, k == 1, &wantPts, &wantHash);
                theirsSeek = theirsOk && seek_frame(&theirs, t, kinds[k], &theirPts, &theirHash);
                if (!seek_frame(&ours, t, kinds[k], &ourPts, &ourHash)) {
                    fail(base, "%s seek to %" GST_TIME_FORMAT ": no frame", kind, GST_TIME_ARGS(t));
                    continue;
                }
                landed++;
                /* The accurate seek to the middle is kept for the READY check below. If it was
                   skipped or gave no frame, midPts stays invalid and that check is left out. */
                if (k == 0 && i == 3) {
                    midPts = ourPts;
                    midHash = ourHash;
                }
                if (theirsSeek && ourPts == theirPts && ourHash == theirHash) continue;
                /* The picture must be the expected one in any case. With frames at 40 and 80 ms,
                   an accurate seek to 50 ms may show the 40 ms picture stamped 40 or 50; a
                   key-unit seek must carry the key frame's own time. */
                if (want && (ourPts == wantPts || (k == 0 && ourPts == t && wantPts <= t)) && ourHash == wantHash) {
                    better++;
                    printf("  %s: %s seek to %" GST_TIME_FORMAT ": the frame at %" GST_TIME_FORMAT
                           " (avidemux: %s%" GST_TIME_FORMAT ")\n",
                           base, kind, GST_TIME_ARGS(t), GST_TIME_ARGS(ourPts),
                           !theirsSeek ? "no frame, " : theirPts == ourPts ? "another picture at " : "",
                           GST_TIME_ARGS(theirPts));
                    continue;
                }
                fail(base, "%s seek to %" GST_TIME_FORMAT ": frame at %" GST_TIME_FORMAT "%s, avidemux's at %" GST_TIME_FORMAT
                           ", expected %" GST_TIME_FORMAT,
                     kind, GST_TIME_ARGS(t), GST_TIME_ARGS(ourPts),
                     want && ourPts == wantPts ? " (another picture)" : "", GST_TIME_ARGS(theirPts),
                     GST_TIME_ARGS(wantPts));
            }
        }
        /* Up to 10 seeks can land, 5 of each kind. If the frames end at a quarter of the duration,
           just the point at 1/6 is left, which makes 2 seeks and fails the file rather than
           passing it nearly unchecked. */
        if (landed < 4) fail(base, "only %u seeks checked", landed);
        if (GST_CLOCK_TIME_IS_VALID(midPts)) {
            /* A seek sent to the element in READY, before it knows its
             * streams, lands as one sent after the preroll. */
            Run early;
            GstClockTime pts = 0;
            guint64 hash = 0;
            /* The same scaling as i == 3 above, so both seeks ask for exactly the same time. */
            GstClockTime t = gst_util_uint64_scale((guint64)duration, 3, 6);
            Track* v;
            GstElement* demux;
            run_init(&early, file, "zvavidemux", TRUE, TRUE);
            /* The seek goes to the demuxer itself: a pipeline hands seeks to its sinks, and there
               are none before the demuxer has added its pads. The lookup returns a reference,
               dropped below. */
            demux = gst_bin_get_by_name(GST_BIN(early.pipeline), "demux");
            gst_element_set_state(early.pipeline, GST_STATE_READY);
            /* Waits until READY is reached, so that the seek does not meet an element still
               changing state. */
            gst_element_get_state(early.pipeline, NULL, NULL, TIMEOUT);
            if (!gst_element_seek_simple(demux, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE, (gint64)t))
                fail(base, "a seek in READY refused");
            gst_object_unref(demux);
            if (!run_preroll(&early, NULL)) fail(base, "no preroll after a seek in READY");
            /* The pipeline is just paused and its streaming threads are alive, so the tracks are
               read under the lock. */
            g_mutex_lock(&early.lock);
            v = video_track(&early);
            if (v != NULL && v->hashes->len > 0) {
                pts = g_array_index(v->times, GstClockTime, 0);
                hash = g_array_index(v->hashes, guint64, 0);
            }
            g_mutex_unlock(&early.lock);
            if (pts != midPts || hash != midHash)
                fail(base, "seek in READY to %" GST_TIME_FORMAT ": frame at %" GST_TIME_FORMAT
                           ", the same seek after preroll %" GST_TIME_FORMAT,
                     GST_TIME_ARGS(t), GST_TIME_ARGS(pts), GST_TIME_ARGS(midPts));
            run_clear(&early);
        }
        printf("  %s: %u seeks checked, %u on the asked-for frame where avidemux differs\n", base, landed, better);
    }
    run_clear(&ours);
    run_clear(&theirs);
    reference_clear(&ref);
    g_strfreev(parts);
}

/* ---- trick ---- */

static void trick_file(const char* file) {
    static const double rates[] = {4.0, -4.0};
    const char* base = strrchr(file, '/') ? strrchr(file, '/') + 1 : file;
    GArray* keys = g_array_new(FALSE, FALSE, sizeof(GstClockTime));
    Run normal;
    Track* v = NULL;
    guint i, r;
    gchar* error = NULL;

    /* The key frames a normal play delivers. */
    run_init(&normal, file, "zvavidemux", FALSE, FALSE);
    if (!run_to_end(&normal, &error)) fail(base, "normal play: %s", error);
    v = video_track(&normal);
    if (v != NULL) {
        for (i = 0; i < v->hashes->len; i++) {
            /* A non-zero hash marks a key frame, see on_handoff; these times are what both rates
               are held to. */
            if (g_array_index(v->hashes, guint64, i) != 0) g_array_append_val(keys, g_array_index(v->times, GstClockTime, i));
        }
    }
    /* Frees the arrays that v refers to. From here on v may be tested against NULL but not read. */
    run_clear(&normal);
    g_free(error);
    error = NULL;
    if (v == NULL || keys->len < 2) {
        printf("  %s: fewer than two key frames: no trick play to check\n", base);
        g_array_free(keys, TRUE);
        return;
    }

    for (r = 0; r < G_N_ELEMENTS(rates); r++) {
        /* A fresh pipeline for each rate, so nothing of the first seek's segment carries over to
           the second. */
        Run run;
        Track* t = NULL;
        run_init(&run, file, "zvavidemux", FALSE, FALSE);
        /* The seek covers the whole file in both directions: the start is set to 0 and the stop
           left open. At a negative rate playback runs from the stop back to the start, so the last
           key frame is due first. */
        if (!run_preroll(&run, &error)) {
            fail(base, "rate %g: no preroll: %s", rates[r], error);
        } else if (!gst_element_seek(run.pipeline, rates[r], GST_FORMAT_TIME,
                                     GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT | GST_SEEK_FLAG_TRICKMODE,
                                     GST_SEEK_TYPE_SET, 0, GST_SEEK_TYPE_NONE, -1)) {
            fail(base, "rate %g: seek refused", rates[r]);
        } else {
            /* These sinks record rendered buffers and not prerolled ones, so what counts is what
               comes once run_to_end switches to PLAYING. */
            run_reset_tracks(&run);
            if (!run_to_end(&run, &error)) fail(base, "rate %g: %s", rates[r], error);
            t = video_track(&run);
            if (t == NULL || t->hashes->len != keys->len) {
                fail(base, "rate %g: %u frames, the file has %u key frames", rates[r], t ? t->hashes->len : 0,
                     keys->len);
            } else {
                for (i = 0; i < keys->len; i++) {
                    /* With 5 key frames, rate 4 expects 0 to 4 in turn; at rate -4, frame 0 must
                       be key frame 4 and frame 4 key frame 0. */
                    guint at = rates[r] > 0 ? i : keys->len - 1 - i;
                    if (g_array_index(t->hashes, guint64, i) == 0) {
                        fail(base, "rate %g: frame %u is no key frame", rates[r], i);
                        break;
                    }
                    if (g_array_index(t->times, GstClockTime, i) != g_array_index(keys, GstClockTime, at)) {
                        fail(base, "rate %g: frame %u at %" GST_TIME_FORMAT ", key frame %u is at %" GST_TIME_FORMAT,
                             rates[r], i, GST_TIME_ARGS(g_array_index(t->times, GstClockTime, i)), at,
                             GST_TIME_ARGS(g_array_index(keys, GstClockTime, at)));
                        break;
                    }
                }
            }
        }
        /* Reset to NULL because wait_for writes it on failure only; otherwise the next round would
           free the same string again. */
        g_free(error);
        error = NULL;
        run_clear(&run);
    }
    printf("  %s: trick play over %u key frames checked\n", base, keys->len);
    g_array_free(keys, TRUE);
}

/* ---- play ---- */

static gboolean holds_zvavidemux(GstElement* bin) {
    /* Recurses because playbin puts the demuxer inside bins of its own, so it is not a direct
       child. */
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(bin));
    GValue item = G_VALUE_INIT;
    gboolean found = FALSE;
    while (!found && gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        GstElement* e = g_value_get_object(&item);
        GstElementFactory* f = gst_element_get_factory(e);
        /* Compares the factory's name, since the element's own name is generated. An element may
           have no factory, hence the NULL test. */
        if (f != NULL && strcmp(GST_OBJECT_NAME(f), "zvavidemux") == 0) found = TRUE;
        /* Drops the reference that the iterator stored in the value; e must not be used after
           this. */
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return found;
}

static void play_file(const char* file) {
    const char* base = strrchr(file, '/') ? strrchr(file, '/') + 1 : file;
    GstElement* play = gst_element_factory_make("playbin", NULL);
    /* playbin takes a URI, not a path. */
    gchar* uri = gst_filename_to_uri(file, NULL);
    gchar* error = NULL;
    gint64 duration = -1, pos = -1, last = -1;
    guint i;
    g_object_set(play, "uri", uri, "video-sink", gst_element_factory_make("fakesink", NULL), "audio-sink",
                 gst_element_factory_make("fakesink", NULL), NULL);
    gst_element_set_state(play, GST_STATE_PAUSED);
    if (!wait_for(play, GST_MESSAGE_ASYNC_DONE, &error)) {
        fail(base, "playbin: %s", error);
        goto out;
    }
    /* Asked after the preroll, because playbin chooses and adds its demuxer while it prerolls. */
    if (!holds_zvavidemux(play)) fail(base, "playbin did not pick zvavidemux");
    if (!gst_element_query_duration(play, GST_FORMAT_TIME, &duration) || duration <= 0)
        fail(base, "playbin: no duration");
    gst_element_set_state(play, GST_STATE_PLAYING);
    /* The sinks keep the clock (sync on): positions move on in real time. */
    for (i = 0; i < 4; i++) {
        g_usleep(150000);
        if (!gst_element_query_position(play, GST_FORMAT_TIME, &pos)) {
            fail(base, "playbin: no position");
            break;
        }
        /* last starts at -1, so a first position of 0 passes. Standing still between two samples
           is allowed here; the test after the loop catches a position that stayed at 0. */
        if (pos < last) fail(base, "playbin: position went back from %" G_GINT64_FORMAT " to %" G_GINT64_FORMAT, last, pos);
        last = pos;
    }
    if (last <= 0) fail(base, "playbin: the position did not move");
    if (duration > 0) {
        gint64 target = duration / 2;
        /* Prerolled already: pausing posts no async-done to wait for. */
        gst_element_set_state(play, GST_STATE_PAUSED);
        gst_element_get_state(play, NULL, NULL, TIMEOUT);
        /* If the seek itself is refused, the wait is skipped and error is still NULL, which the
           message shows as "refused". */
        if (!gst_element_seek_simple(play, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT, target) ||
            !wait_for(play, GST_MESSAGE_ASYNC_DONE, &error)) {
            fail(base, "playbin: seek to the middle: %s", error ? error : "refused");
        } else if (!gst_element_query_position(play, GST_FORMAT_TIME, &pos) || pos < 0 || pos > target ||
                   target - pos > 5 * GST_SECOND) {
            /* A key-unit seek may land before the target but not after it, and at most 5 s before.
               For a 20 s file the target is 10 s, and positions from 5 to 10 s are accepted. */
            fail(base, "playbin: after a key-unit seek to %" G_GINT64_FORMAT " the position is %" G_GINT64_FORMAT,
                 target, pos);
        }
        gst_element_set_state(play, GST_STATE_PLAYING);
        if (!wait_for(play, GST_MESSAGE_EOS, &error)) fail(base, "playbin: no end after the seek: %s", error);
    }
    printf("  %s: played through playbin, %" GST_TIME_FORMAT "\n", base, GST_TIME_ARGS(duration));
out:
    g_free(error);
    g_free(uri);
    /* An element has to be back in NULL before its last reference goes. Both the normal path and
       the early exit pass through here. */
    gst_element_set_state(play, GST_STATE_NULL);
    gst_object_unref(play);
}

int main(int argc, char** argv) {
    int i;
    void (*check)(const char*) = NULL;
    GstElementFactory* f;
    /* Comes before the argument count is looked at, because it removes GStreamer's own options
       from argv. */
    gst_init(&argc, &argv);
    if (argc < 3) {
        fprintf(stderr, "usage: %s compare|seek|trick|play FILE...\n", argv[0]);
        /* A wrong call ends with 2, apart from the codes for a mismatch and for a skip. */
        return 2;
    }
    if (strcmp(argv[1], "compare") == 0) check = compare_file;
    else if (strcmp(argv[1], "seek") == 0) check = seek_file;
    else if (strcmp(argv[1], "trick") == 0) check = trick_file;
    else if (strcmp(argv[1], "play") == 0) check = play_file;
    if (check == NULL) return 2;
    /* A lookup to see that the element exists; the reference is dropped again. run_init does not
       test what it makes, so it relies on both demuxers having been found here. */
    f = gst_element_factory_find("zvavidemux");
    if (f == NULL) {
        printf("SKIP: the zvavidemux element is not found (GST_PLUGIN_PATH?)\n");
        return 77;
    }
    gst_object_unref(f);
    f = gst_element_factory_find("avidemux");
    if (f == NULL) {
        printf("SKIP: avidemux (gstreamer1.0-plugins-good) is not installed\n");
        return 77;
    }
    gst_object_unref(f);
    /* Goes on after a failed file, so one call reports on all of them and failures adds up over
       the list. */
    for (i = 2; i < argc; i++) check(argv[i]);
    if (failures != 0) fprintf(stderr, "%d failures\n", failures);
    return failures != 0 ? 1 : 0;
}
