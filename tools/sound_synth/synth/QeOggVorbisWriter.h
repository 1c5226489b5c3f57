// Ogg Vorbis files of the project's own sounds, encoded with libvorbisenc at a chosen quality.
// The encoder marks the exact sample count in the last page, so a decoder gives back exactly
// `frames` frames and a loop made of whole cycles stays seamless.
#pragma once
#include <cstdint>
#include <vector>

namespace qetool {

// Interleaved 16-bit samples in Vorbis channel order (1 mono; 2 L R; 6 L C R rear-L rear-R LFE;
// 8 L C R side-L side-R rear-L rear-R LFE). Quality in [-0.1, 1]. False when the encoder
// refuses the rate, channel count or quality.
bool qeOggVorbisWrite(const int16_t* samples, uint32_t frames, uint32_t channels, uint32_t rate, float quality,
                      uint32_t serial, std::vector<uint8_t>* out);

} // namespace qetool
