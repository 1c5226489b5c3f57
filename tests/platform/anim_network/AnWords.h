// Little-endian runtime objects assembled word by word, for tests, fuzz targets and benchmarks
// that build rigs, networks and clips in memory. Standard library only.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace antest {

struct Words {
    std::vector<uint32_t> w;
    Words& u(uint32_t v)
    {
        w.push_back(v);
        return *this;
    }
    Words& f(float v)
    {
        uint32_t b;
        memcpy(&b, &v, 4);
        return u(b);
    }
    Words& add(const Words& other)
    {
        w.insert(w.end(), other.w.begin(), other.w.end());
        return *this;
    }
    // A string table of the names with ids 0..n-1, padded to whole words (the terminator last).
    Words& text(const std::vector<std::string>& names)
    {
        std::string data;
        std::vector<uint32_t> offsets;
        for (const std::string& n : names) {
            offsets.push_back(uint32_t(data.size()));
            data += n;
            data.push_back('\0');
        }
        while (data.size() % 4 != 0)
            data.insert(data.end() - 1, ' ');
        u(uint32_t(names.size())).u(uint32_t(data.size()));
        for (size_t i = 0; i < names.size(); ++i)
            u(uint32_t(i)).u(offsets[i]);
        for (size_t i = 0; i < data.size(); i += 4) {
            uint32_t v;
            memcpy(&v, &data[i], 4);
            u(v);
        }
        return *this;
    }
    size_t bytes() const { return w.size() * 4; }
};

} // namespace antest
