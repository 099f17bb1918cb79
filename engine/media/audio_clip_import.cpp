// Decoding ".snd", AIFF and WAV data into a clip, and the sample
// conversions playback makes. Every header field is checked against the
// data that remains before it is read.
#include <cmath>
#include <cstring>
#include <new>

#include "engine/core/url_path.h"
#include "engine/media/audio_clip.h"
#include "foundation/kv_name.h"
#include "foundation/kv_value.h"

namespace {

// Turns sound file bytes into a clip's raw samples and converts those samples between the
// encodings that playback needs. Decode picks a decoder by the leading marks, and the decoder
// reports where the sound lies and its format in a Decoded; import then copies that range into the
// clip. The conversions work on the clip's own buffer, except that the mu-law one sets the
// original aside for restoreImported. buildSoundImage goes the other way and puts a header in
// front of the samples.
uint32_t Big32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t Big16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t Little32(const uint8_t *p) { return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }
uint16_t Little16(const uint8_t *p) { return uint16_t(p[1] << 8 | p[0]); }

// What a decoder found: where the sound is and its format.
struct Decoded {
    size_t offset = 0;
    size_t length = 0;
    // Data without a known header keeps these defaults: signed one-byte samples, one channel, rate
    // 11000.
    uint16_t format = kKvAudioFormatSignedBigEndian;
    uint16_t channels = 1;
    uint16_t sampleSize = 1;
    uint16_t rate = 11000;
};

// The sound is everything after the header, whose size is read at offset 4; the length field at
// offset 8 is not consulted. A header as long as the data gives an empty sound, which is accepted.
bool DecodeSnd(const uint8_t *data, size_t size, Decoded &r_out) {
    constexpr size_t kHeader = 24;
    if (size < kHeader)
        return false;
    uint32_t header = Big32(data + 4);
    if (header > size)
        return false;
    r_out.offset = header;
    r_out.length = size - header;
    r_out.rate = uint16_t(Big32(data + 16));
    r_out.channels = uint16_t(Big32(data + 20));
    // Encodings 2 to 5 are signed samples of 1 to 4 bytes, and the format stays at its big-endian
    // default. Unlisted encodings are treated as one-byte signed samples.
    switch (Big32(data + 12)) {
    case 0:
    case 1: r_out.format = kKvAudioFormatMuLaw; r_out.sampleSize = 1; break;
    case 2: r_out.sampleSize = 1; break;
    case 3: r_out.sampleSize = 2; break;
    case 4: r_out.sampleSize = 3; break;
    case 5: r_out.sampleSize = 4; break;
    default: r_out.sampleSize = 1; break;
    }
    return true;
}

// The 80-bit extended float of an AIFF rate as a whole number; false for
// NaN, infinity, a negative value or one beyond 32 bits.
bool ExtendedToRate(const uint8_t *p, uint32_t &r_rate) {
    uint16_t signExponent = Big16(p);
    uint64_t mantissa = 0;
    for (int i = 0; i < 8; i++)
        mantissa = mantissa << 8 | p[2 + i];
    int exponent = signExponent & 0x7FFF;
    if (exponent == 0x7FFF)
        return false;
    // Tested before the sign, so a negative zero counts as 0 and is not refused.
    if (mantissa == 0) {
        r_rate = 0;
        return true;
    }
    if ((signExponent & 0x8000) != 0)
        return false;
    // The mantissa has 63 fraction bits and the exponent a bias of 16383. For 44100 the exponent
    // is 16398 and the mantissa 0xAC44 shifted left by 48; scaling by 2 to the power 16398 - 16383
    // - 63 = -48 gives 44100 back.
    double value = std::ldexp(double(mantissa), exponent - 16383 - 63);
    if (!(value >= 0) || value > 4294967295.0)
        return false;
    r_rate = uint32_t(value);
    return true;
}

// A chunk walk from offset 12: each chunk a 4-byte id, a 32-bit length, the
// body and a pad byte after an odd length. Ends false when the next chunk
// header does not fit in the data.
struct ChunkWalk {
    const uint8_t *data;
    size_t size;
    bool bigEndian;
    size_t next = 12;
    size_t body = 0;
    uint32_t length = 0;
    const uint8_t *id = nullptr;

    bool step() {
        // Comparing next with size first keeps the unsigned subtraction from wrapping when the
        // last chunk claimed more than the data holds.
        if (next > size || size - next < 8)
            return false;
        id = data + next;
        length = bigEndian ? Big32(data + next + 4) : Little32(data + next + 4);
        body = next + 8;
        // A chunk at 12 with length 5 has its body at 20 and the next chunk at 26, after one pad
        // byte. Only the header is known to fit at this point; callers use holds before reading
        // the body.
        next = body + size_t(length) + (length & 1);
        return true;
    }
    bool is(const char *name) const { return std::memcmp(id, name, 4) == 0; }
    // The body holds at least count bytes of data.
    bool holds(size_t count) const { return length >= count && body <= size && size - body >= count; }
};

bool DecodeAiff(const uint8_t *data, size_t size, Decoded &r_out) {
    ChunkWalk walk{data, size, true};
    // The format chunk has to come before the sound chunk, because the walk ends at the sound.
    // Without one the rate stays 0, and so does the clip's duration.
    r_out.rate = 0;
    while (walk.step()) {
        if (walk.is("COMM")) {
            if (!walk.holds(18))
                return false;
            const uint8_t *body = data + walk.body;
            uint32_t rate = 0;
            if (!ExtendedToRate(body + 8, rate))
                return false;
            r_out.channels = Big16(body);
            // The header counts bits and the clip counts bytes, so 16 becomes 2.
            r_out.sampleSize = uint16_t(int16_t(Big16(body + 6)) / 8);
            r_out.rate = uint16_t(rate);
        } else if (walk.is("SSND")) {
            // The body opens with two 4-byte fields ahead of the samples. Requiring 8 bytes keeps
            // the subtraction below from wrapping.
            if (walk.length < 8 || !walk.holds(walk.length))
                return false;
            r_out.offset = walk.body + 8;
            r_out.length = walk.length - 8;
            return true;
        }
    }
    return false;
}

bool DecodeWav(const uint8_t *data, size_t size, Decoded &r_out) {
    ChunkWalk walk{data, size, false};
    // Chunks before the format are skipped, and the second loop goes on from there, so a data
    // chunk placed ahead of the format is not found.
    for (;;) {
        if (!walk.step())
            return false;
        if (walk.is("fmt "))
            break;
    }
    if (!walk.holds(16))
        return false;
    const uint8_t *body = data + walk.body;
    r_out.channels = Little16(body + 2);
    r_out.rate = uint16_t(Little32(body + 4));
    r_out.sampleSize = uint16_t(Little16(body + 14) / 8);
    for (;;) {
        if (!walk.step())
            return false;
        if (walk.is("data"))
            break;
    }
    // The whole declared length has to be present; a data chunk cut short is refused, not
    // shortened.
    if (!walk.holds(walk.length))
        return false;
    r_out.offset = walk.body;
    r_out.length = walk.length;
    r_out.format = kKvAudioFormatUnsignedLittleEndian;
    return true;
}

// The size tests come first in each condition, so data too short for a mark is never compared with
// it and falls through to raw sound.
bool Decode(const uint8_t *data, size_t size, Decoded &r_out) {
    if (size >= 4 && std::memcmp(data, ".snd", 4) == 0)
        return DecodeSnd(data, size, r_out);
    if ((size >= 4 && std::memcmp(data, "FORM", 4) == 0) || (size >= 12 && std::memcmp(data + 8, "AIFF", 4) == 0))
        return DecodeAiff(data, size, r_out);
    if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WAVE", 4) == 0)
        return DecodeWav(data, size, r_out);
    // Anything else plays as it is.
    r_out.length = size;
    return true;
}

// ITU-T G.711 mu-law to a 16-bit linear value.
int16_t MuLawToLinear(uint8_t byte) {
    // Mu-law bytes are stored inverted. 0x80 becomes 0x7F, whose low bits give 120 + 132 = 252;
    // shifted by 7 that is 32256, and taking off the bias of 132 leaves 32124. 0x00 gives -32124
    // and 0xFF gives 0.
    uint8_t b = uint8_t(~byte);
    int32_t t = ((b & 0x0F) << 3) + 0x84;
    t <<= (b & 0x70) >> 4;
    return int16_t((b & 0x80) != 0 ? 0x84 - t : t - 0x84);
}

// Reverses the bytes of each sample (for two-byte samples: swaps each pair).
void ReverseSamples(uint8_t *samples, uint32_t size, uint16_t sampleSize) {
    // Stops when fewer bytes than a whole sample remain, so a trailing fragment keeps its order.
    // The subtraction cannot wrap, because at grows only by amounts known to fit.
    for (uint32_t at = 0; sampleSize > 1 && size - at >= sampleSize; at += sampleSize)
        for (uint32_t i = 0, j = sampleSize - 1u; i < j; i++, j--) {
            uint8_t swap = samples[at + i];
            samples[at + i] = samples[at + j];
            samples[at + j] = swap;
        }
}

} // namespace

void KvClipTakeNameFromPath(KvObject &clip, KvStringRef path) {
    KvStringRef leaf = nullptr;
    KvNameRef name = nullptr;
    // On success the leaf is released along with the name's creation; otherwise the branch below
    // releases it. That depends on KvNameCreateAndRelease taking the leaf only when it succeeds.
    if (path != nullptr && KvPathSplitPlain(path, nullptr, &leaf) && leaf != nullptr &&
        KvNameCreateAndRelease(leaf, name)) {
        clip.setName(name);
        KvValueRelease(name);
    } else if (leaf != nullptr) {
        KvValueRelease(leaf);
    }
}

bool KvAudioClip::import(KvStringRef path, const uint8_t *data, size_t length) {
    // The clip keeps its size in 32 bits, so longer data is refused before anything is decoded.
    if (data == nullptr || length == 0 || length > UINT32_MAX)
        return false;
    Decoded decoded;
    if (!Decode(data, length, decoded))
        return false;
    uint8_t *copy = nullptr;
    // Everything that can fail happens before the clip is touched, so a failed import leaves the
    // old sound in place. An empty sound succeeds with null samples and size 0.
    if (decoded.length != 0) {
        copy = new (std::nothrow) uint8_t[decoded.length];
        if (copy == nullptr)
            return false;
        std::memcpy(copy, data + decoded.offset, decoded.length);
    }
    delete[] samples;
    // The set-aside original belongs to the old sound; if it stayed, restoreImported would later
    // bring that sound back.
    delete[] importedSamples;
    importedSamples = nullptr;
    importedSize = 0;
    samples = copy;
    size = uint32_t(decoded.length);
    format = decoded.format;
    channels = decoded.channels;
    sampleSize = decoded.sampleSize;
    rate = decoded.rate;
    KvClipTakeNameFromPath(*this, path);
    return true;
}

// An original already set aside is not overwritten, and a failed allocation leaves the clip in
// mu-law, so callers have to look at format afterwards.
void KvAudioClip::convertMuLawToUnsigned() {
    if (format != kKvAudioFormatMuLaw || importedSamples != nullptr)
        return;
    uint8_t *converted = size != 0 ? new (std::nothrow) uint8_t[size] : nullptr;
    if (size != 0 && converted == nullptr)
        return;
    // Keeps the high byte of the linear value and moves its zero to 128, so each byte stays one
    // byte: 0x80 gives 125 + 128 = 253, 0xFF gives 128 and 0x00 gives 2.
    for (uint32_t i = 0; i < size; i++)
        converted[i] = uint8_t(((uint16_t(MuLawToLinear(samples[i])) >> 8) + 128) & 0xFF);
    // The original buffer changes owner here and is not copied; the clip holds both buffers until
    // it is restored, imported again or destroyed.
    importedSamples = samples;
    importedSize = size;
    importedFormat = format;
    importedChannels = channels;
    importedSampleSize = sampleSize;
    importedRate = rate;
    samples = converted;
    format = kKvAudioFormatUnsignedLittleEndian;
}

// For one-byte samples the zero point moves, with wrap-around: 0 becomes 128 and 0x80 becomes 0.
// Wider samples keep their values and only change byte order, whatever the format's name suggests.
void KvAudioClip::convertSignedToUnsigned() {
    if (format != kKvAudioFormatSignedBigEndian)
        return;
    if (sampleSize <= 1)
        for (uint32_t i = 0; i < size; i++)
            samples[i] = uint8_t(samples[i] - 128);
    else
        ReverseSamples(samples, size, sampleSize);
    format = kKvAudioFormatUnsignedLittleEndian;
}

// Subtracting 128 modulo 256 and reversing bytes both undo themselves, so this exactly reverses
// convertSignedToUnsigned.
void KvAudioClip::convertUnsignedToSigned() {
    if (format != kKvAudioFormatUnsignedLittleEndian)
        return;
    if (sampleSize <= 1)
        for (uint32_t i = 0; i < size; i++)
            samples[i] = uint8_t(samples[i] - 128);
    else
        ReverseSamples(samples, size, sampleSize);
    format = kKvAudioFormatSignedBigEndian;
}

// Only the mu-law conversion sets an original aside. The signed and unsigned conversions work in
// place and are undone by calling the opposite one.
void KvAudioClip::restoreImported() {
    if (importedSamples == nullptr)
        return;
    delete[] samples;
    samples = importedSamples;
    size = importedSize;
    format = importedFormat;
    channels = importedChannels;
    sampleSize = importedSampleSize;
    rate = importedRate;
    importedSamples = nullptr;
    importedSize = 0;
}

// The samples are copied as they stand under an encoding that DecodeSnd reads as mu-law or signed
// big-endian, so a clip in the unsigned little-endian format needs convertUnsignedToSigned first.
uint8_t *KvAudioClip::buildSoundImage(size_t &r_length) const {
    constexpr size_t kHeader = 24;
    uint8_t *image = new (std::nothrow) uint8_t[kHeader + size];
    if (image == nullptr)
        return nullptr;
    // Four-byte samples are encoding 5, which is what the import reads back.
    uint32_t encoding = format == kKvAudioFormatMuLaw ? 1 : sampleSize <= 1 ? 2 : sampleSize == 2 ? 3 : sampleSize == 3 ? 4 : 5;
    uint32_t fields[6] = {0x2E736E64, uint32_t(kHeader), size, encoding, rate, channels};
    // Shifting writes the most significant byte first on any host: a rate of 8000 is stored as 00
    // 00 1F 40, which Big32 reads back.
    for (int i = 0; i < 6; i++)
        for (int b = 0; b < 4; b++)
            image[i * 4 + b] = uint8_t(fields[i] >> (24 - 8 * b));
    if (size != 0)
        std::memcpy(image + kHeader, samples, size);
    r_length = kHeader + size;
    return image;
}
