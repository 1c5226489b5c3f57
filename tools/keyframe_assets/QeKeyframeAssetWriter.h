// Writes the data blocks of the keyframe animation assets (packets "ANPA", string data "ANST",
// clips "ANCL", sets "ASET") from in-memory descriptions, for anim_clip_builder, the tests and
// the fuzz seeds. A packet or string-data block is the value package followed, at the next
// 16-byte boundary, by its key data; the "keyptr" and "timesptr" offsets count from the block's
// start, as the engine's readers take them. The same description gives the same bytes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qetool {

struct KeyframeChannel {
    std::string name;      // target name, optionally with a "[x]" .. "[w]" component suffix
    uint32_t semantic = 0; // semantic kind 0 .. 11
    std::vector<float> times;  // ascending
    std::vector<float> values; // times.size() keys of keyframeKeyFloats(interpolator) floats
};

struct KeyframeEventTrack {
    std::string name;
    std::vector<float> times; // ascending
    std::vector<std::string> texts; // one per time
};

// Floats per key of an interpolator (channel-group kind 0 .. 4): 1, 4, 4, 5, 20; 0 for others.
uint32_t keyframeKeyFloats(uint32_t interpolator);

// Each returns false with a message in *error for a description that cannot be written.
bool writeAnimPacket(uint32_t interpolator, const std::vector<KeyframeChannel>& channels, std::vector<uint8_t>* out,
                     std::string* error);
bool writeAnimStringData(const std::vector<KeyframeEventTrack>& tracks, std::vector<uint8_t>* out,
                         std::string* error);
// A clip: its semantic name, its packets in row order and its string data in string-row order.
bool writeAnimClip(const std::string& name, const std::vector<uint64_t>& packets, const std::vector<uint64_t>& strings,
                   std::vector<uint8_t>* out, std::string* error);
bool writeAnimSet(const std::vector<uint64_t>& clips, std::vector<uint8_t>* out, std::string* error);

} // namespace qetool
