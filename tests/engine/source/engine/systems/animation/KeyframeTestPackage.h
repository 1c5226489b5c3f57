// Writes small value packages with the value kinds the keyframe readers use (32-bit integers,
// floats, texts, nested sets and lists) for tests and fuzz seeds. Standard library only.
#pragma once
#include "base/core/values/QeValuePackage.h"
#include "engine/systems/animation/QeKeyframeChannelGroup.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace kftest {

// A handle to something already stored in a TestPackage, valid only for the package that issued
// it. Sets and lists are held by index because their offsets aren't known until build lays them
// out.
struct Val {
    enum Kind { value, set, list } kind;
    // For a plain value, bits 24 and up choose the entry in the package's table (0 texts, 1
    // integers, 2 floats) and the low 24 bits the place in it, so the second integer is
    // 0x01000001.
    uint32_t v; // value id, or set / list index
};

class TestPackage {
public:
    // Each text takes a length byte, its characters and a closing zero, and its id is the offset
    // of the length byte. After "abc" as the first text (5 bytes) the next one gets id 5. The
    // length has to fit in one byte, so texts may be up to 255 characters long.
    Val text(const char* s)
    {
        uint32_t at = uint32_t(strings.size());
        size_t n = strlen(s);
        strings.push_back(uint8_t(n));
        strings.insert(strings.end(), s, s + n);
        strings.push_back(0);
        return {Val::value, at};
    }
    Val u32(uint32_t v)
    {
        ints.push_back(v);
        return {Val::value, 1u << 24 | uint32_t(ints.size() - 1)};
    }
    Val f32(float v)
    {
        floats.push_back(v);
        return {Val::value, 2u << 24 | uint32_t(floats.size() - 1)};
    }
    // Entries keep the order given and aren't checked for duplicates. Their values must come from
    // this same package, so nested sets and lists are made before the one that holds them.
    Val set(const std::vector<std::pair<const char*, Val>>& entries)
    {
        std::vector<std::pair<uint32_t, Val>> e;
        for (const auto& p : entries)
            e.push_back({name(p.first), p.second});
        sets.push_back(e);
        return {Val::set, uint32_t(sets.size() - 1)};
    }
    Val list(const std::vector<Val>& elements)
    {
        lists.push_back(elements);
        return {Val::list, uint32_t(lists.size() - 1)};
    }

    // The package with `root` (a set) as its root value set. Also gives the root's offset.
    std::vector<uint8_t> build(Val root, uint32_t* rootOffset)
    {
        // The 16-byte header and the table after it are only reserved here, as the sizes and
        // offsets they hold are known at the end. The table is six words: tag, count and four
        // block offsets.
        std::vector<uint8_t> out(16, 0);
        uint32_t table = 16;
        out.resize(table + 12 + 4 * 3);
        uint32_t sbi = align(out, 4);
        put(out, tag("!sbi"));
        put(out, uint32_t(strings.size()));
        out.insert(out.end(), strings.begin(), strings.end());
        uint32_t vbiInt = bucket(out, "ui32", ints.data(), uint32_t(ints.size()), 4);
        uint32_t vbiFloat = bucket(out, "fp32", floats.data(), uint32_t(floats.size()), 4);
        std::vector<uint8_t> nameBytes(names.size() * 16, 0);
        // At most 15 characters are copied into each zeroed 16-byte slot, so a stored name always
        // ends in a zero.
        for (size_t i = 0; i < names.size(); ++i)
            memcpy(&nameBytes[16 * i], names[i].c_str(), names[i].size() < 15 ? names[i].size() : 15);
        uint32_t vbiNames = bucket(out, "shnm", nameBytes.data(), uint32_t(names.size()), 16);
        // Space for all sets and lists is laid out before any of them is written, so that an entry
        // can refer to a set or list that comes later in the bytes.
        std::vector<uint32_t> setAt(sets.size()), listAt(lists.size());
        for (size_t i = 0; i < sets.size(); ++i) {
            setAt[i] = align(out, 4);
            out.resize(out.size() + 8 + 8 * sets[i].size());
        }
        for (size_t i = 0; i < lists.size(); ++i) {
            listAt[i] = align(out, 4);
            out.resize(out.size() + 8 + 4 * lists[i].size());
        }
        // Set and list references become package offsets with the top bit set; value ids stay as
        // they are, with that bit clear. A set at offset 0x120 is written as 0x80000120.
        auto word = [&](const Val& v) {
            if (v.kind == Val::set)
                return 0x80000000u | setAt[v.v];
            if (v.kind == Val::list)
                return 0x80000000u | listAt[v.v];
            return v.v;
        };
        for (size_t i = 0; i < sets.size(); ++i) {
            at(out, setAt[i], tag("!idi"));
            at(out, setAt[i] + 4, uint32_t(sets[i].size()));
            for (size_t j = 0; j < sets[i].size(); ++j) {
                at(out, setAt[i] + 8 + 8 * uint32_t(j), sets[i][j].first);
                at(out, setAt[i] + 12 + 8 * uint32_t(j), word(sets[i][j].second));
            }
        }
        for (size_t i = 0; i < lists.size(); ++i) {
            at(out, listAt[i], tag("!ili"));
            at(out, listAt[i] + 4, uint32_t(lists[i].size()));
            for (size_t j = 0; j < lists[i].size(); ++j)
                at(out, listAt[i] + 8 + 4 * uint32_t(j), word(lists[i][j]));
        }
        at(out, 0, tag("!pkg"));
        at(out, 4, uint32_t(out.size()));
        at(out, 8, word(root));
        at(out, 12, 0x80000000u | table);
        at(out, table, tag("!vca"));
        at(out, table + 4, 4);
        // The order of these offsets must match the table numbers that text, u32 and f32 put into
        // their ids. The names come last and are reached by plain index from the set entries.
        at(out, table + 8, 0x80000000u | sbi);
        at(out, table + 12, 0x80000000u | vbiInt);
        at(out, table + 16, 0x80000000u | vbiFloat);
        at(out, table + 20, 0x80000000u | vbiNames);
        *rootOffset = setAt[root.v];
        return out;
    }

private:
    uint32_t name(const char* n)
    {
        for (size_t i = 0; i < names.size(); ++i) {
            if (names[i] == n)
                return uint32_t(i);
        }
        names.push_back(n);
        return uint32_t(names.size() - 1);
    }
    // Copies the four characters in memory order, so the bytes in the package read as the tag
    // itself.
    static uint32_t tag(const char* t)
    {
        uint32_t w;
        memcpy(&w, t, 4);
        return w;
    }
    static void put(std::vector<uint8_t>& out, uint32_t w)
    {
        size_t n = out.size();
        out.resize(n + 4);
        memcpy(&out[n], &w, 4);
    }
    static void at(std::vector<uint8_t>& out, uint32_t offset, uint32_t w) { memcpy(&out[offset], &w, 4); }
    static uint32_t align(std::vector<uint8_t>& out, uint32_t a)
    {
        while (out.size() % a != 0)
            out.push_back(0);
        return uint32_t(out.size());
    }
    // Values start 16 bytes into the block, so a 16-aligned block keeps them aligned.
    static uint32_t bucket(std::vector<uint8_t>& out, const char* code, const void* values, uint32_t count,
                           uint32_t size)
    {
        // A buffer of 70 bytes is first padded to 80; the four header words then fill the next 16
        // bytes. The offset returned is that of the tag, not of the values.
        uint32_t start = align(out, 16);
        put(out, tag("!vbi"));
        put(out, tag(code));
        put(out, count);
        put(out, 0);
        const uint8_t* p = static_cast<const uint8_t*>(values);
        out.insert(out.end(), p, p + size_t(count) * size);
        return start;
    }

    std::vector<std::string> names;
    std::vector<uint8_t> strings;
    std::vector<uint32_t> ints;
    std::vector<float> floats;
    std::vector<std::vector<std::pair<uint32_t, Val>>> sets;
    std::vector<std::vector<Val>> lists;
};

// Key data of a test packet: floats appended at 4-byte aligned offsets.
struct TestData {
    std::vector<float> floats;
    // Returns the byte offset of the first float added, e.g. 12 when three floats are already
    // there. An empty vector adds nothing and still gets the current end.
    uint32_t add(const std::vector<float>& v)
    {
        uint32_t at = uint32_t(floats.size() * 4);
        floats.insert(floats.end(), v.begin(), v.end());
        return at;
    }
};

struct TestChannel {
    const char* name;
    uint32_t semantic;
    std::vector<float> times;
    std::vector<float> values; // keyCount x key floats
};

// A packet package: root {"interpolator", "mintime", "maxtime", "channels"}; keys go into data.
inline std::vector<uint8_t> buildPacket(uint32_t interpolator, float minTime, float maxTime,
                                        const std::vector<TestChannel>& channels, TestData& data,
                                        uint32_t* rootOffset)
{
    TestPackage p;
    std::vector<Val> elements;
    for (const TestChannel& c : channels) {
        uint32_t times = data.add(c.times);
        uint32_t keys = data.add(c.values);
        elements.push_back(p.set({{"name", p.text(c.name)},
                                  {"semantic", p.u32(c.semantic)},
                                  {"keycount", p.u32(uint32_t(c.times.size()))},
                                  {"keyptr", p.u32(keys)},
                                  {"timesptr", p.u32(times)}}));
    }
    Val list = p.list(elements);
    Val root = p.set({{"interpolator", p.u32(interpolator)},
                      {"mintime", p.f32(minTime)},
                      {"maxtime", p.f32(maxTime)},
                      {"channels", list}});
    return p.build(root, rootOffset);
}

// A group read from a packet over [0, maxTime]; the package bytes and key data live as long as it.
struct TestPacket {
    std::vector<uint8_t> bytes;
    TestData data;
    qevo::QeKeyframeChannelGroup* group = nullptr;

    // The pointer to the key floats is taken only after buildPacket has appended all of them,
    // because a growing vector may move its storage.
    TestPacket(uint32_t kind, const std::vector<TestChannel>& channels, float maxTime = 1.0f)
    {
        uint32_t root;
        bytes = buildPacket(kind, 0.0f, maxTime, channels, data, &root);
        qevo::QeValuePackage package;
        EXPECT_EQ(qevo::qeLoadPackage(bytes.data(), uint32_t(bytes.size()), &package), qevo::QE_OK);
        group = qevo::QeKeyframeChannelGroup::create(kind);
        EXPECT_EQ(group->read(package, root, data.floats.data(), uint32_t(data.floats.size() * 4)), qevo::QE_OK);
    }
    // The body runs before the members are destroyed, so the group goes while bytes and data still
    // exist.
    ~TestPacket() { qevo::qeKeyframeChannelGroupDestroy(group); }
};

} // namespace kftest
