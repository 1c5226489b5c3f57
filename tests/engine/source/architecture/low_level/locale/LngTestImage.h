// Test helper: the bytes of a .lng string-table file built in memory, with every word open to
// spoiling.
#pragma once
#include "architecture/low_level/locale/QeStringTable.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qetest {

// The words of a string-table file, kept apart so that tests can spoil any of them.
struct TableImage {
    uint32_t buckets = 3, start = 5381, multiplier = 33;
    std::vector<uint32_t> bucketWords; // (first, count) per bucket
    std::vector<uint32_t> entryWords;  // (key offset, text offset) per entry
    std::string keys, texts;
    const char* tags[6] = {"LNGT", "HSHS", "HSHT", "SIDA", "SIDB", "LNGB"};

    // Keys grouped by bucket, each bucket's entries contiguous.
    static TableImage of(const std::vector<std::pair<std::string, std::string>>& pairs, uint32_t buckets = 3)
    {
        TableImage t;
        t.buckets = buckets;
        uint32_t index = 0;
        for (uint32_t b = 0; b < buckets; ++b) {
            t.bucketWords.push_back(index);
            uint32_t count = 0;
            for (const auto& p : pairs) {
                if (qevo::qeStringTableHash(p.first.c_str(), t.start, t.multiplier) % buckets != b)
                    continue;
                t.entryWords.push_back(uint32_t(t.keys.size()));
                t.entryWords.push_back(uint32_t(t.texts.size()));
                t.keys += p.first + '\0';
                t.texts += p.second + '\0';
                ++count;
                ++index;
            }
            t.bucketWords.push_back(count);
        }
        return t;
    }

    std::vector<uint8_t> bytes(uint32_t entryCount = 0xFFFFFFFF, uint32_t keySize = 0xFFFFFFFF,
                               uint32_t textSize = 0xFFFFFFFF) const
    {
        std::vector<uint8_t> out;
        auto word = [&out](uint32_t v) {
            for (int i = 0; i < 4; ++i)
                out.push_back(uint8_t(v >> (8 * i)));
        };
        auto tag = [&out](const char* t) { out.insert(out.end(), t, t + 4); };
        tag(tags[0]);
        word(0);
        tag(tags[1]);
        word(0);
        word(buckets);
        word(start);
        word(multiplier);
        tag(tags[2]);
        word(0);
        for (uint32_t w : bucketWords)
            word(w);
        tag(tags[3]);
        word(0);
        word(entryCount != 0xFFFFFFFF ? entryCount : uint32_t(entryWords.size() / 2));
        for (uint32_t w : entryWords)
            word(w);
        tag(tags[4]);
        word(keySize != 0xFFFFFFFF ? keySize : uint32_t(keys.size()));
        out.insert(out.end(), keys.begin(), keys.end());
        tag(tags[5]);
        word(textSize != 0xFFFFFFFF ? textSize : uint32_t(texts.size()));
        out.insert(out.end(), texts.begin(), texts.end());
        return out;
    }
};

} // namespace qetest
