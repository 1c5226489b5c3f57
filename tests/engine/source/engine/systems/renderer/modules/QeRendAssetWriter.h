// Writes renderer set-up assets ('REND') for the tests: any variants, in the layout the module
// reads, with each variant's blocks and arrays right after its header.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qetest {

// The default variant has zeroed blocks and no arrays. The sizes of both lists are stored in one
// byte, so neither may hold more than 255 entries.
struct RendVariant {
    std::string name;
    std::array<uint8_t, 2> a = {0, 0};
    std::array<uint8_t, 3> b = {0, 0, 0};
    uint8_t shadowMask = 0;
    std::vector<std::array<uint8_t, 8>> spots;
    std::vector<std::array<uint8_t, 28>> cascades;
};

// Stores the low byte first. The four bytes at the offset must already exist, because nothing here
// grows the vector.
inline void putU32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = uint8_t(v >> (8 * i));
}

inline std::vector<uint8_t> writeRend(const std::vector<RendVariant>& variants)
{
    std::vector<uint8_t> out(24, 0);
    out[20] = uint8_t(variants.size());
    for (size_t i = 0; i < variants.size(); ++i) {
        const RendVariant& v = variants[i];
        const size_t at = out.size();
        // Bytes 4 to 19 hold four offsets and byte 20 the count, so a fifth offset would land on
        // the count.
        if (i < 4)
            putU32(out, 4 + 4 * i, uint32_t(at));
        // For the first variant, at is 24, so the blocks start at 52, 54 and 57 and the arrays at
        // 62.
        out.resize(at + 28 + 2 + 3 + 5, 0);
        // Copying at most 15 bytes keeps the name's sixteenth byte zero.
        memcpy(&out[at], v.name.c_str(), v.name.size() < 15 ? v.name.size() : 15);
        const size_t a = at + 28, b = a + 2, c = b + 3, arrays = c + 5;
        putU32(out, at + 16, uint32_t(a));
        putU32(out, at + 20, uint32_t(b));
        putU32(out, at + 24, uint32_t(c));
        memcpy(&out[a], v.a.data(), 2);
        memcpy(&out[b], v.b.data(), 3);
        out[c] = uint8_t(arrays);
        out[c + 1] = uint8_t(arrays >> 8);
        out[c + 2] = v.shadowMask;
        out[c + 3] = uint8_t(v.spots.size());
        out[c + 4] = uint8_t(v.cascades.size());
        for (const auto& s : v.spots)
            out.insert(out.end(), s.begin(), s.end());
        for (const auto& s : v.cascades)
            out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

} // namespace qetest
