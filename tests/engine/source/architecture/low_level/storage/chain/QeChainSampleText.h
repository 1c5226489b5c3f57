// Seeded sample data for the transform-chain tests and the chain benchmark, so both measure and
// check the same kind of input.
#pragma once
#include <cstdint>
#include <random>
#include <vector>

namespace qetest {

// Compressible bytes: words from a small vocabulary with some noise, fixed by `seed`.
inline std::vector<uint8_t> chainSampleText(uint32_t size, uint32_t seed)
{
    static const char* const words[] = {"kart ", "wheel ", "track ", "boost ", "drift ", "lap ", "grip ", "\n"};
    std::mt19937 rng(seed);
    std::vector<uint8_t> out;
    out.reserve(size);
    while (out.size() < size) {
        if (rng() % 16 == 0) {
            out.push_back(uint8_t(rng()));
            continue;
        }
        for (const char* w = words[rng() % 8]; *w && out.size() < size; ++w)
            out.push_back(uint8_t(*w));
    }
    return out;
}

} // namespace qetest
