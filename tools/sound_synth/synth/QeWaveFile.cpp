// WAV writing and checked reading, and the mu-law and IMA4 sample codecs.
#include "QeWaveFile.h"

#include <cstring>

namespace qetool {

// Sizes the fixed per-channel state arrays in the IMA4 code. qeIma4Decode and checkFormat test
// against it, while qeIma4Encode counts on its caller to pass 1 to 8 channels.
static const uint32_t kMaxChannels = 8;
static const uint32_t kMaxRate = 384000;
// The bias puts a set bit at 7 or above in every magnitude, so the exponent search in
// qeMuLawEncode has something to find. The clip is 32767 - 132, which keeps the biased sum within
// 15 bits.
static const int32_t kMuLawBias = 0x84;
static const int32_t kMuLawClip = 32635;

static const int16_t kImaStep[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Nibbles of small magnitude move one step size down, larger ones 2 to 8 up. Bit 3 is the sign, so
// both halves are alike.
static const int32_t kImaIndexStep[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
// The decoder's multiple of step/8 for each nibble.
static const int32_t kImaCodeword[16] = {1, 3, 5, 7, 9, 11, 13, 15, -1, -3, -5, -7, -9, -11, -13, -15};

static int32_t clampInt(int32_t v, int32_t low, int32_t high)
{
    return v < low ? low : (v > high ? high : v);
}

// Splits the biased magnitude into a 3-bit exponent and the 4 bits below its leading one. For
// 1000: 1000 + 132 = 1132, whose top bit is 10, so the exponent is 3, the mantissa (1132 >> 6) &
// 15 = 1, and the code ~0x31 = 0xCE.
uint8_t qeMuLawEncode(int16_t sample)
{
    // Widened first, because -32768 has no positive counterpart in 16 bits.
    int32_t value = sample;
    const int32_t sign = value < 0 ? 0x80 : 0;
    if (value < 0)
        value = -value;
    if (value > kMuLawClip)
        value = kMuLawClip;
    value += kMuLawBias;
    int32_t exponent = 7;
    for (int32_t mask = 0x4000; (value & mask) == 0 && exponent > 0; mask >>= 1)
        --exponent;
    const int32_t mantissa = (value >> (exponent + 3)) & 0x0F;
    // All bits are inverted, so a zero sample becomes 0xFF.
    return uint8_t(~(sign | (exponent << 4) | mantissa));
}

int16_t qeMuLawDecode(uint8_t code)
{
    const uint8_t inverted = uint8_t(~code);
    // Adding the bias to the shifted mantissa restores the leading one and lands mid-step; the
    // bias comes off after the shift. 0xCE gives (8 + 132) << 3 = 1120, less 132 = 988 for the
    // original 1000.
    const int32_t magnitude = ((((inverted & 0x0F) << 3) + kMuLawBias) << ((inverted >> 4) & 7)) - kMuLawBias;
    return int16_t((inverted & 0x80) != 0 ? -magnitude : magnitude);
}

// What encoder and decoder must keep in step for each channel: the last decoded sample and the
// position in kImaStep, 0 to 88.
struct ImaState {
    int32_t sample;
    int32_t index;
};

static int32_t imaStepped(const ImaState& state, int32_t nibble)
{
    // The division truncates toward zero: at index 0, nibble 3 adds 7 * 7 / 8 = 6. The state is
    // left alone, so the encoder can try every nibble from the same point.
    return clampInt(state.sample + kImaCodeword[nibble] * kImaStep[state.index] / 8, -32768, 32767);
}

// The nibble whose decoded sample lands nearest the target; the state moves as the decoder's.
static uint32_t imaEncodeSample(ImaState& state, int32_t target)
{
    int32_t best = 0;
    int32_t bestError = 0x7FFFFFFF;
    for (int32_t nibble = 0; nibble < 16; ++nibble) {
        const int32_t error = imaStepped(state, nibble) - target;
        const int32_t magnitude = error < 0 ? -error : error;
        // The strict comparison keeps the lowest nibble on a tie. At index 0, nibbles 0 and 8 both
        // add nothing, so silence encodes as 0.
        if (magnitude < bestError) {
            bestError = magnitude;
            best = nibble;
        }
    }
    // The state takes the decoded value rather than the target, so each later choice corrects the
    // error a listener's decoder would have. The sample must move before the index, since it
    // depends on the old step size.
    state.sample = imaStepped(state, best);
    state.index = clampInt(state.index + kImaIndexStep[best], 0, 88);
    return uint32_t(best);
}

void qeIma4Encode(const int16_t* samples, uint32_t frames, uint32_t channels, std::vector<uint8_t>* out)
{
    out->clear();
    ImaState states[kMaxChannels] = {};
    // Rounds up: 66 frames take two blocks, and no frames give an empty output.
    const uint32_t blocks = (frames + kIma4SamplesPerBlock - 1) / kIma4SamplesPerBlock;
    auto sampleAt = [&](uint32_t frame, uint32_t c) -> int32_t { return frame < frames ? samples[frame * channels + c] : 0; };
    // A trial pass over the first block finds a step size that fits the signal, so the sound
    // does not open (or, looping, restart) with the smallest step chasing the waveform.
    for (uint32_t c = 0; c < channels; ++c) {
        // Only the index outlives this pass; the sample is set again at each block header.
        states[c].sample = sampleAt(0, c);
        for (uint32_t i = 1; i < kIma4SamplesPerBlock; ++i)
            imaEncodeSample(states[c], sampleAt(i, c));
    }
    for (uint32_t block = 0; block < blocks; ++block) {
        const uint32_t first = block * kIma4SamplesPerBlock;
        for (uint32_t c = 0; c < channels; ++c) {
            // The header holds the block's first sample exactly, which ends any drift from the
            // block before, while the index carries over.
            states[c].sample = sampleAt(first, c);
            const uint16_t sample = uint16_t(int16_t(states[c].sample));
            out->push_back(uint8_t(sample & 0xFF));
            out->push_back(uint8_t(sample >> 8));
            out->push_back(uint8_t(states[c].index));
            out->push_back(0);
        }
        // The other 64 samples go in eight groups of eight. Each group stores 4 bytes per channel
        // in turn, so a channel's block is 4 + 8 * 4 = 36 bytes.
        for (uint32_t j = 1; j < kIma4SamplesPerBlock; j += 8) {
            for (uint32_t c = 0; c < channels; ++c) {
                uint32_t word = 0;
                // The earliest sample takes the lowest nibble, and the word is written low byte
                // first.
                for (uint32_t k = 0; k < 8; ++k)
                    word |= imaEncodeSample(states[c], sampleAt(first + j + k, c)) << (4 * k);
                for (uint32_t b = 0; b < 4; ++b)
                    out->push_back(uint8_t(word >> (8 * b)));
            }
        }
    }
}

void qeIma4Decode(const uint8_t* blocks, uint32_t bytes, uint32_t channels, std::vector<int16_t>* out)
{
    out->clear();
    // Guards the fixed arrays below, and also the loop: zero channels would make blockBytes 0 and
    // offset would never advance.
    if (channels == 0 || channels > kMaxChannels)
        return;
    const uint32_t blockBytes = kIma4BlockBytesPerChannel * channels;
    // An incomplete last block is dropped: 80 mono bytes decode as two blocks, 130 samples.
    for (uint32_t offset = 0; offset + blockBytes <= bytes; offset += blockBytes) {
        const uint8_t* p = blocks + offset;
        ImaState states[kMaxChannels];
        const size_t base = out->size();
        out->resize(base + size_t(kIma4SamplesPerBlock) * channels);
        // Taken after the resize, which may move the storage.
        int16_t* dst = out->data() + base;
        for (uint32_t c = 0; c < channels; ++c, p += 4) {
            states[c].sample = int16_t(uint16_t(p[0] | p[1] << 8));
            // The index comes from the file and selects an entry of kImaStep, so it is clamped
            // before use.
            states[c].index = clampInt(int16_t(uint16_t(p[2] | p[3] << 8)), 0, 88);
            dst[c] = int16_t(states[c].sample);
        }
        for (uint32_t j = 1; j < kIma4SamplesPerBlock; j += 8) {
            uint32_t words[kMaxChannels];
            // One word per channel is gathered first, because the input alternates by eight
            // samples and the output by one.
            for (uint32_t c = 0; c < channels; ++c, p += 4)
                words[c] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
            for (uint32_t k = 0; k < 8; ++k)
                for (uint32_t c = 0; c < channels; ++c) {
                    const int32_t nibble = int32_t(words[c] >> (4 * k)) & 0xF;
                    // Same order as in imaEncodeSample: the sample with the old index, then the
                    // index.
                    states[c].sample = imaStepped(states[c], nibble);
                    states[c].index = clampInt(states[c].index + kImaIndexStep[nibble], 0, 88);
                    dst[(j + k) * channels + c] = int16_t(states[c].sample);
                }
        }
    }
}

static void put16(std::vector<uint8_t>* out, uint32_t v)
{
    out->push_back(uint8_t(v));
    out->push_back(uint8_t(v >> 8));
}

static void put32(std::vector<uint8_t>* out, uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

static void putTag(std::vector<uint8_t>* out, const char* tag)
{
    // Byte by byte: GCC 12 misreads a range insert right after clear() as an overflow.
    for (int i = 0; i < 4; ++i)
        out->push_back(uint8_t(tag[i]));
}

void qeWaveWrite(QeWaveFormat format, const int16_t* samples, uint32_t frames, uint32_t channels, uint32_t rate,
                 std::vector<uint8_t>* out)
{
    // The samples are encoded before any header is written, because the headers in front of them
    // carry the encoded size.
    std::vector<uint8_t> data;
    uint32_t bits = 16, blockAlign = 2 * channels, extra = 0;
    if (format == QE_WAVE_MULAW) {
        bits = 8;
        blockAlign = channels;
        for (uint32_t i = 0; i < frames * channels; ++i)
            data.push_back(qeMuLawEncode(samples[i]));
    } else if (format == QE_WAVE_IMA_ADPCM) {
        bits = 4;
        blockAlign = kIma4BlockBytesPerChannel * channels;
        // IMA ADPCM adds a 2-byte field, the samples per block, behind a 2-byte count of the extra
        // bytes. Its format chunk is thus 20 bytes instead of 16.
        extra = 2;
        qeIma4Encode(samples, frames, channels, &data);
    } else {
        for (uint32_t i = 0; i < frames * channels; ++i)
            put16(&data, uint16_t(samples[i]));
    }
    const uint32_t fmtBytes = 16 + (extra != 0 ? 2 + extra : 0);
    out->clear();
    putTag(out, "RIFF");
    // Counts everything after this field, the pad byte included. For 100 mono PCM frames: 4 + 8 +
    // 16 + 8 + 200 = 236, in a file of 244 bytes.
    put32(out, 4 + 8 + fmtBytes + 8 + uint32_t(data.size()) + uint32_t(data.size() & 1));
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put32(out, fmtBytes);
    put16(out, format);
    put16(out, channels);
    put32(out, rate);
    // For IMA4 this counts whole blocks a second, rounded down: 22050 / 65 = 339 blocks, times 36
    // = 12204 for mono.
    const uint32_t byteRate = format == QE_WAVE_IMA_ADPCM ? rate / kIma4SamplesPerBlock * blockAlign : rate * blockAlign;
    put32(out, byteRate);
    put16(out, blockAlign);
    put16(out, bits);
    if (extra != 0) {
        put16(out, extra);
        put16(out, kIma4SamplesPerBlock);
    }
    putTag(out, "data");
    // The chunk's own size leaves out the pad byte that makes an odd chunk even.
    put32(out, uint32_t(data.size()));
    out->insert(out->end(), data.begin(), data.end());
    if ((data.size() & 1) != 0)
        out->push_back(0);
}

// Built from single bytes, so neither the host's byte order nor the alignment of p matters.
static uint32_t read16(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

static uint32_t read32(const uint8_t* p)
{
    return read16(p) | read16(p + 2) << 16;
}

static QeWaveError checkFormat(const QeWaveInfo& info)
{
    // A zero blockAlign must not get through, since qeWaveDecodeChannel divides by it.
    if (info.channels == 0 || info.channels > kMaxChannels || info.rate == 0 || info.rate > kMaxRate || info.blockAlign == 0)
        return QeWaveError::BadFormat;
    switch (info.format) {
    case QE_WAVE_PCM:
        // The exact block size is what lets the decoder index any channel within a frame without
        // leaving it.
        return info.bitsPerSample == 16 && info.blockAlign == 2 * info.channels ? QeWaveError::None : QeWaveError::BadFormat;
    case QE_WAVE_FLOAT:
        return info.bitsPerSample == 32 && info.blockAlign == 4 * info.channels ? QeWaveError::None : QeWaveError::BadFormat;
    case QE_WAVE_MULAW:
        return info.bitsPerSample == 8 && info.blockAlign == info.channels ? QeWaveError::None : QeWaveError::BadFormat;
    case QE_WAVE_IMA_ADPCM:
        return info.blockAlign == kIma4BlockBytesPerChannel * info.channels ? QeWaveError::None : QeWaveError::BadFormat;
    default:
        return QeWaveError::Unsupported;
    }
}

// The caller has checked that `size` bytes are present. The byte rate at offset 8 is skipped.
static QeWaveError readFormatChunk(const uint8_t* p, uint32_t size, QeWaveInfo* info)
{
    if (size < 16)
        return QeWaveError::BadFormat;
    info->format = uint16_t(read16(p));
    info->channels = uint16_t(read16(p + 2));
    info->rate = read32(p + 4);
    info->blockAlign = uint16_t(read16(p + 12));
    info->bitsPerSample = uint16_t(read16(p + 14));
    if (info->format == QE_WAVE_EXTENSIBLE) {
        // cbSize, valid bits, channel mask, then a GUID whose first two bytes are the format.
        if (size < 40 || read16(p + 16) < 22)
            return QeWaveError::BadFormat;
        // Offset 24 is the 16 basic bytes plus 2 + 2 + 4. The sub-format replaces the extensible
        // code, so checkFormat judges the real sample type.
        info->format = uint16_t(read16(p + 24));
    }
    return checkFormat(*info);
}

QeWaveError qeWaveRead(const uint8_t* bytes, size_t size, QeWaveInfo* out)
{
    // The size stored in the RIFF header is not consulted; the walk below is bounded by `size`
    // alone.
    if (size < 12 || memcmp(bytes, "RIFF", 4) != 0 || memcmp(bytes + 8, "WAVE", 4) != 0)
        return QeWaveError::NotRiff;
    // Filled locally and copied out only on success, so *out is untouched after an error.
    QeWaveInfo info;
    memset(&info, 0, sizeof(info));
    bool haveFormat = false;
    size_t offset = 12;
    while (offset + 8 <= size) {
        const uint8_t* chunk = bytes + offset;
        const uint32_t chunkBytes = read32(chunk + 4);
        // Written as a subtraction, which the loop condition keeps from going below zero, so a
        // huge chunk size cannot wrap the test.
        if (chunkBytes > size - offset - 8)
            return QeWaveError::Truncated;
        if (memcmp(chunk, "fmt ", 4) == 0) {
            const QeWaveError error = readFormatChunk(chunk + 8, chunkBytes, &info);
            if (error != QeWaveError::None)
                return error;
            haveFormat = true;
        } else if (memcmp(chunk, "data", 4) == 0) {
            // The walk ends at the first data chunk, so the format must come before it.
            if (!haveFormat)
                return QeWaveError::NoFormat;
            // Points into the caller's bytes, which must outlive the info.
            info.data = chunk + 8;
            info.dataBytes = chunkBytes;
            *out = info;
            return QeWaveError::None;
        }
        // Other chunks are stepped over, with a pad byte after an odd size: a 5-byte chunk
        // advances 14.
        offset += 8 + size_t(chunkBytes) + (chunkBytes & 1);
    }
    return haveFormat ? QeWaveError::NoData : QeWaveError::NoFormat;
}

// Expects an info that qeWaveRead filled in. Returns false only for a channel the file does not
// have; data shorter than one frame gives true and an empty result.
bool qeWaveDecodeChannel(const QeWaveInfo& info, uint32_t channel, std::vector<float>* out)
{
    out->clear();
    if (channel >= info.channels)
        return false;
    const uint32_t frames = info.dataBytes / info.blockAlign;
    out->reserve(frames);
    for (uint32_t f = 0; f < frames; ++f) {
        const uint8_t* frame = info.data + size_t(f) * info.blockAlign;
        switch (info.format) {
        // Dividing by 32768 maps -32768 to exactly -1 and keeps 32767 just under 1.
        case QE_WAVE_PCM: out->push_back(float(int16_t(read16(frame + 2 * channel))) / 32768.0f); break;
        case QE_WAVE_MULAW: out->push_back(float(qeMuLawDecode(frame[channel])) / 32768.0f); break;
        case QE_WAVE_FLOAT: {
            const uint32_t word = read32(frame + 4 * channel);
            float value;
            // Reinterprets the bits as a float; the value is passed on unscaled.
            memcpy(&value, &word, sizeof(value));
            out->push_back(value);
            break;
        }
        default: {
            // IMA4 samples depend on those before them, so the whole data is decoded at once and
            // one channel picked out. This returns during the first pass of the loop, where a
            // "frame" is a block.
            std::vector<int16_t> pcm;
            qeIma4Decode(info.data, info.dataBytes, info.channels, &pcm);
            out->clear();
            for (size_t i = channel; i < pcm.size(); i += info.channels)
                out->push_back(float(pcm[i]) / 32768.0f);
            return true;
        }
        }
    }
    return true;
}

} // namespace qetool
