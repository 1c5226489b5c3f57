// WAV files of the project's own sounds: the writer (16-bit PCM, G.711 mu-law, IMA4 ADPCM in the
// block layout OpenAL plays: 36 bytes and 65 samples a channel per block), the matching sample
// encoders, and a checked reader that also takes 32-bit float and extensible files (what OpenAL
// Soft's wave output writes). The reader never reads outside the bytes it is given.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qetool {

enum QeWaveFormat : uint16_t {
    QE_WAVE_PCM = 0x0001,
    QE_WAVE_FLOAT = 0x0003,
    QE_WAVE_MULAW = 0x0007,
    QE_WAVE_IMA_ADPCM = 0x0011,
    QE_WAVE_EXTENSIBLE = 0xFFFE,
};

// IMA4 as OpenAL plays it.
constexpr uint32_t kIma4BlockBytesPerChannel = 36;
constexpr uint32_t kIma4SamplesPerBlock = 65;

enum class QeWaveError {
    None,
    NotRiff,       // no "RIFF"/"WAVE" header
    Truncated,     // a chunk runs past the end
    NoFormat,      // no "fmt " chunk before "data"
    NoData,
    BadFormat,     // a format field out of range (channels, rate, bits, block size)
    Unsupported,   // a format code the reader does not know
};

struct QeWaveInfo {
    uint16_t format;        // QeWaveFormat, extensible resolved to its sub-format
    uint16_t channels;      // 1-8
    uint32_t rate;          // Hz, 1-384000
    uint16_t bitsPerSample;
    uint16_t blockAlign;
    const uint8_t* data;    // into the bytes given to the reader
    uint32_t dataBytes;
};

// Parses a whole WAV file held in memory.
QeWaveError qeWaveRead(const uint8_t* bytes, size_t size, QeWaveInfo* out);
// Decodes channel `channel` of PCM16, float or mu-law data to floats in [-1, 1].
bool qeWaveDecodeChannel(const QeWaveInfo& info, uint32_t channel, std::vector<float>* out);

uint8_t qeMuLawEncode(int16_t sample);
int16_t qeMuLawDecode(uint8_t code);
// Interleaved 16-bit samples to IMA4 blocks; the last block is padded with silence.
void qeIma4Encode(const int16_t* samples, uint32_t frames, uint32_t channels, std::vector<uint8_t>* out);
// IMA4 blocks back to interleaved samples, as OpenAL decodes them.
void qeIma4Decode(const uint8_t* blocks, uint32_t bytes, uint32_t channels, std::vector<int16_t>* out);

// A complete WAV file from interleaved 16-bit samples, in the given format (PCM, mu-law or IMA
// ADPCM).
void qeWaveWrite(QeWaveFormat format, const int16_t* samples, uint32_t frames, uint32_t channels, uint32_t rate,
                 std::vector<uint8_t>* out);

} // namespace qetool
