/* SPDX-License-Identifier: MIT */
/* Copyright (c) 2026 The libzvavi developers */
/* Seeks GStreamer's avidemux to each time given (seconds, to the key frame
 * before it) and prints, one line a seek, the time asked for and the
 * timestamp of the first video buffer after it, in seconds; "none" when no
 * buffer came. gst-launch-1.0 cannot seek, the inspector's tests need it.
 *   zv-gst-seek FILE TIME... */
#include <gst/gst.h>
#include <stdio.h>
#include <stdlib.h>

static GstClockTime first_pts = GST_CLOCK_TIME_NONE;

static GstPadProbeReturn on_buffer(GstPad* pad, GstPadProbeInfo* info, gpointer unused) {
    (void)pad;
    (void)unused;
    GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info);
    if (first_pts == GST_CLOCK_TIME_NONE && b != NULL) first_pts = GST_BUFFER_PTS(b);
    return GST_PAD_PROBE_OK;
}

/* Waits for the pipeline to settle after a state change or a flushing seek. */
static gboolean settle(GstElement* pipeline) {
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* m = gst_bus_timed_pop_filtered(bus, 20 * GST_SECOND, GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR);
    gboolean ok = m != NULL && GST_MESSAGE_TYPE(m) == GST_MESSAGE_ASYNC_DONE;
    if (m != NULL) gst_message_unref(m);
    gst_object_unref(bus);
    return ok;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: zv-gst-seek FILE TIME...\n");
        return 2;
    }
    gst_init(NULL, NULL);
    gchar* uri_escaped = g_strescape(argv[1], NULL);
    gchar* desc = g_strdup_printf("filesrc location=\"%s\" ! avidemux ! fakesink name=v sync=false", uri_escaped);
    GError* err = NULL;
    GstElement* pipeline = gst_parse_launch(desc, &err);
    g_free(desc);
    g_free(uri_escaped);
    if (pipeline == NULL) {
        fprintf(stderr, "zv-gst-seek: %s\n", err != NULL ? err->message : "no pipeline");
        return 1;
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "v");
    GstPad* pad = gst_element_get_static_pad(sink, "sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, on_buffer, NULL, NULL);
    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    if (!settle(pipeline)) {
        fprintf(stderr, "zv-gst-seek: %s does not preroll\n", argv[1]);
        return 1;
    }
    int rc = 0;
    for (int i = 2; i < argc; ++i) {
        const double t = atof(argv[i]);
        first_pts = GST_CLOCK_TIME_NONE;
        gboolean sought = gst_element_seek_simple(pipeline, GST_FORMAT_TIME,
                                                  GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT,
                                                  (gint64)(t * GST_SECOND));
        if (sought) sought = settle(pipeline);
        if (!sought || first_pts == GST_CLOCK_TIME_NONE) {
            printf("%s none\n", argv[i]);
            rc = 1;
        } else {
            printf("%s %.6f\n", argv[i], (double)first_pts / GST_SECOND);
        }
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pad);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return rc;
}
