// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
// Stream and timing queries: what the RIFF walk found, as the host and the
// index code ask for it. Nothing here reads the file; the only state a query
// changes is the audio selection.
#include <limits>

#include "ZVaviCore.h"
#include "container/audio_clock.h"
#include "container/audio_selection.h"
#include "format/avi.h"

namespace {

// typeStream values: 0 and 1 both mean the video stream.
bool isVideoType(int32_t typeStream) { return typeStream == 0 || typeStream == 1; }

// The selected audio stream, or null when none is selected or its slot is
// empty.
const ZVAviStream* selectedAudioOf(const ZVaviCore& core) {
    const int32_t n = zv::selectedAudioSlot(core);
    return n >= 0 ? core.audioStreams[n] : nullptr;
}

// Copies a stream's header and format record (formatSize bytes) into the
// caller's buffers, either of which may be null. The header is copied even
// when a missing format then fails the call.
ZVStatus copyStreamInfo(const ZVAviStream* stream, tagStreamHeader* header, void* format,
                        size_t formatSize) {
    if (stream == nullptr) return STATUS_ERROR;
    if (header != nullptr) ZVMemcpy(header, stream->getStreamHeader(), sizeof(tagStreamHeader));
    if (format != nullptr) {
        const void* record = stream->getStreamFormat();
        if (record == nullptr) return STATUS_ERROR;
        ZVMemcpy(format, record, formatSize);
    }
    return STATUS_OK;
}

// Frame rates within a hundredth of the common film and broadcast rates are
// reported as their exact (rate, scale) pairs, so that the host sees one
// pair per rate however the muxer wrote it (2997/100, 30000/1001, ...).
struct TimingRow {
    uint32_t fromHundredths;
    uint32_t toHundredths;
    uint32_t rate;
    uint32_t scale;
};
constexpr TimingRow kTimingRows[] = {
    {2396, 2398, 24000, 1001}, {2399, 2401, 24000, 1000}, {2499, 2501, 25000, 1000},
    {2996, 2998, 30000, 1001}, {2999, 3001, 30000, 1000}, {5993, 5995, 60000, 1001},
    {5999, 6001, 60000, 1000},
};

uint32_t gcd32(uint32_t a, uint32_t b) {
    while (b != 0) {
        const uint32_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// Divides rate and scale by their common factors, smallest first, until rate
// fits in 16 bits. Trying every candidate divisor up to scale would take
// billions of steps for a scale near 2^32 from a damaged header; tracking the
// gcd gives the same divisions in the same order: a candidate that does not
// divide the gcd never divides later, and once the candidate squared exceeds
// the gcd the gcd is prime (or 1) and is the only divisor left.
void reduceRate(uint32_t* rate, uint32_t* scale) {
    uint32_t r = *rate;
    uint32_t s = *scale;
    uint32_t g = gcd32(r, s);
    uint32_t d = 2;
    while (r > 65535 && s >= d && g > 1) {
        if (static_cast<uint64_t>(d) * d > g) d = g;
        if (g % d == 0) {
            r /= d;
            s /= d;
            g /= d;
        } else {
            ++d;
        }
    }
    *rate = r;
    *scale = s;
}

// r / s * 1000 truncated to 32 bits. The quotient can exceed 32 bits for a
// damaged header (rate near 2^32, scale a few hundred); converting such a
// double to an integer is undefined and differs between CPUs, so it
// saturates, as the ARM conversion does.
uint32_t rateInThousandths(uint32_t r, uint32_t s) {
    const double v = static_cast<double>(r) / static_cast<double>(s) * 1000.0;
    if (v >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(v);
}

}  // namespace

uint8_t ZVaviCore::isInterleaved() { return interleaved; }

uint8_t ZVaviCore::isIndexPresent() { return hasIndex == 1 && seekTableBuilt == 1 ? 1 : 0; }

uint32_t ZVaviCore::getNbAudioStreams() { return audioStreamCount; }

// Values below -1 are ignored like any other out-of-range value: taken as an
// index they would select before the first slot.
void ZVaviCore::selectAudioStream(int32_t n) {
    if (n < -1) return;
    if (n < static_cast<int32_t>(audioStreamCount)) selectedAudio = n;
}

int32_t ZVaviCore::selectedAudioStream() { return selectedAudio; }

uint32_t ZVaviCore::getVideoStreamID() { return videoStreamId; }

uint32_t ZVaviCore::getAudioStreamID() {
    const int32_t n = zv::selectedAudioSlot(*this);
    return n >= 0 ? audioStreamIds[n] : 0xFFFFFFFFu;
}

uint32_t ZVaviCore::getMicroSecPerFrame() { return aviHeader.microSecPerFrame; }

double ZVaviCore::getVideoFramePerSec() {
    const double m = static_cast<double>(aviHeader.microSecPerFrame);
    // 1 / 0 is +inf in IEEE arithmetic; spelled out so that no floating-point
    // division by zero is raised.
    if (m == 0.0) return std::numeric_limits<double>::infinity();
    return 1.0 / (m / 1000000.0);
}

uint32_t ZVaviCore::getTimeScale(int32_t typeStream) {
    const ZVAviStream* audio = typeStream == ZVAVI_STREAM_AUDIO ? selectedAudioOf(*this) : nullptr;
    return audio != nullptr ? audio->getTimeScale() : 0;
}

uint32_t ZVaviCore::getSampleRate(int32_t typeStream) {
    const ZVAviStream* audio = typeStream == ZVAVI_STREAM_AUDIO ? selectedAudioOf(*this) : nullptr;
    return audio != nullptr ? audio->getSampleRate() : 0;
}

uint32_t ZVaviCore::getBitsPerSample(int32_t typeStream) {
    const ZVAviStream* audio = typeStream == ZVAVI_STREAM_AUDIO ? selectedAudioOf(*this) : nullptr;
    return audio != nullptr ? audio->getNbBitsPerSample() : 0;
}

uint32_t ZVaviCore::getChannelCount(int32_t typeStream) {
    const ZVAviStream* audio = typeStream == ZVAVI_STREAM_AUDIO ? selectedAudioOf(*this) : nullptr;
    return audio != nullptr ? audio->getChannelCount() : 0;
}

// The read positions keep their initial 0xFFFFFFFF (there is no pull-mode
// reading), so this reports 0 only for files of 4 GiB and more.
uint8_t ZVaviCore::IsEof(int32_t typeStream) {
    uint32_t position;
    if (isVideoType(typeStream)) {
        position = videoReadPosition;
    } else if (typeStream == ZVAVI_STREAM_AUDIO) {
        position = audioReadPosition;
    } else {
        return 1;
    }
    return fileSize <= static_cast<uint64_t>(position) ? 1 : 0;
}

const ZVAviMainHeader* ZVaviCore::getAviHeader() { return &aviHeader; }

uint32_t ZVaviCore::getVideoCompression() {
    if (videoStream == nullptr) return 0;
    const ZVAviVideoFormat* format = static_cast<const ZVAviVideoFormat*>(videoStream->getStreamFormat());
    if (format == nullptr) return 0;
    uint32_t result = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8) {
        uint32_t c = (format->biCompression >> shift) & 0xFFu;
        if (c >= 'a' && c <= 'z') c -= 0x20;
        result |= c << shift;
    }
    return result;
}

uint8_t ZVaviCore::isBFrameFriendly() { return getVideoCompression() == zv::kZVP4 ? 1 : 0; }

ZVStatus ZVaviCore::getStreamInfo(int32_t typeStream, tagStreamHeader* header, void* format) {
    if (header != nullptr) ZVMemset(header, 0, sizeof(tagStreamHeader));
    if (isVideoType(typeStream)) {
        return copyStreamInfo(videoStream, header, format, sizeof(ZVAviVideoFormat));
    }
    if (typeStream == ZVAVI_STREAM_AUDIO) {
        return copyStreamInfo(selectedAudioOf(*this), header, format, sizeof(ZVAviAudioFormat));
    }
    return STATUS_ERROR;
}

// The host learns cbSize from the audio format first and asks for exactly
// that many bytes.
ZVStatus ZVaviCore::getAudioStreamExtraInfo(int32_t typeStream, void* buffer, uint32_t size) {
    if (typeStream != ZVAVI_STREAM_AUDIO) return STATUS_ERROR;
    ZVAviAudioFormat format;
    const ZVStatus status = getStreamInfo(ZVAVI_STREAM_AUDIO, nullptr, &format);
    if (status != STATUS_OK) return status;
    if (size != format.cbSize) return STATUS_ERROR;
    if (size == 0) return STATUS_OK;
    // The walk keeps no extra bytes when their block could not be allocated;
    // the record still announces them.
    const uint8_t* extra = selectedAudioOf(*this)->getAudioStreamExtraInfo();
    if (extra == nullptr) return STATUS_ERROR;
    ZVMemcpy(buffer, extra, size);
    return STATUS_OK;
}

// The main header's size, not the stream format's: players size their
// surfaces from it.
ZVStatus ZVaviCore::getVideoSize(uint32_t* width, uint32_t* height) {
    *width = aviHeader.width;
    *height = aviHeader.height;
    return STATUS_OK;
}

uint32_t ZVaviCore::getAudioAvgBytesPerSec() {
    const int32_t n = zv::selectedAudioSlot(*this);
    return n >= 0 ? audioAvgBytesPerSec[n] : 0;
}

void ZVaviCore::getDurationInf(uint32_t* first, uint32_t* second, uint32_t* third) {
    if (selectedAudio == -1) {
        *first = 0;
        *second = 0;
    } else {
        *first = durationInf1;
        *second = durationInf2;
    }
    *third = durationInf3;
}

ZVStatus ZVaviCore::getDuration(uint64_t* seconds) {
    if (seconds == nullptr) return STATUS_ERROR;
    const ZVAviStream* stream = videoStream != nullptr ? videoStream : selectedAudioOf(*this);
    if (stream == nullptr) return STATUS_ERROR;
    *seconds = stream->getDuration();
    return STATUS_OK;
}

ZVStatus ZVaviCore::getVideoTiming(uint32_t* rate, uint32_t* scale) {
    if (rate == nullptr || scale == nullptr) return STATUS_ERROR;
    tagStreamHeader header;
    ZVAviVideoFormat format;
    if (getStreamInfo(0, &header, &format) != STATUS_OK) return STATUS_ERROR;
    uint32_t r = header.dwRate;
    uint32_t s = header.dwScale;
    if (s == 0) return STATUS_ERROR;

    // Frame rate in hundredths, rounded half up; both steps wrap in 32 bits.
    const uint32_t q = static_cast<uint32_t>(static_cast<uint64_t>(r) * 1000u / s);
    const uint32_t f = (q + 5u) / 10u;
    for (const TimingRow& row : kTimingRows) {
        if (f >= row.fromHundredths && f <= row.toHundredths) {
            *rate = row.rate;
            *scale = row.scale;
            return STATUS_OK;
        }
    }

    // Otherwise bring a small scale up to about 1000 and shrink the pair
    // until the rate fits 16 bits; a rate that still does not is given in
    // thousandths of a frame per second.
    if (s <= 999) {
        const uint32_t k = 1000u / s;
        s *= k;
        r *= k;
    }
    if (r > 65535) reduceRate(&r, &s);
    if (r > 65535) {
        r = rateInThousandths(r, s);
        s = 1000;
    }
    *rate = r;
    *scale = s;
    return STATUS_OK;
}

ZVStatus ZVaviCore::getAudioTiming(uint32_t* rate, uint32_t* scale) {
    *rate = getTimeScale(ZVAVI_STREAM_AUDIO);
    *scale = 1;
    return STATUS_OK;
}

// A constant-bit-rate stream has nBlockAlign / nAvgBytesPerSec equal to
// dwScale / dwRate; a difference above 0.2 % of the byte rate marks it
// variable. Muxers write VBR MP3 and AAC with nBlockAlign as the samples per
// frame, which breaks that equality. The products wrap in 32 bits, as the
// device computes them.
uint8_t ZVaviCore::isAudioVBR() {
    tagStreamHeader header;
    ZVAviAudioFormat format;
    // Without a selected audio stream the records stay zero and the test
    // below would call that stream variable.
    if (getStreamInfo(ZVAVI_STREAM_AUDIO, &header, &format) != STATUS_OK) return 0;
    return zv::audioIsVbr(header, format) ? 1 : 0;
}

// nBlockAlign is the samples per frame of a VBR stream, so this is one audio
// frame's duration.
uint32_t ZVaviCore::getAudioVBRFrameLengthTimeUs() {
    if (isAudioVBR() == 0) return 0;
    ZVAviAudioFormat format;
    if (getStreamInfo(ZVAVI_STREAM_AUDIO, nullptr, &format) != STATUS_OK) return 0;
    if (format.nSamplesPerSec == 0) return 0;
    return static_cast<uint32_t>(format.nBlockAlign * 1000000u) / format.nSamplesPerSec;
}
