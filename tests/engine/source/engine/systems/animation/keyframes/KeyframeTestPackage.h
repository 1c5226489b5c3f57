// Small value packages with the value kinds the keyframe readers use (32-bit integers, floats,
// texts, nested sets and lists), written by the engine's package writer, for tests.
#pragma once
#include "base/core/values/QePackageWriter.h"
#include "base/core/values/QeValuePackage.h"
#include "base/core/values/QeValueType.h"
#include "engine/systems/animation/keyframes/QeKeyframeChannelGroup.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace kftest {

struct Val {
    enum Kind { value, set, list } kind;
    uint32_t v; // value id, or the writer's block token
};

// Buckets: 0 strings, 1 uint32, 2 float, 3 shortname (the set entry names).
class TestPackage {
public:
    TestPackage() : writer(pool, types(), 3) {}

    Val text(const char* s)
    {
        uint32_t id = 0;
        EXPECT_EQ(writer.addText(s, &id), qevo::QE_OK);
        return {Val::value, id};
    }
    Val u32(uint32_t v) { return {Val::value, value(qevo::qeValueTypeUInt32(), &v)}; }
    Val f32(float v) { return {Val::value, value(qevo::qeValueTypeFloat(), &v)}; }
    Val set(const std::vector<std::pair<const char*, Val>>& entries)
    {
        std::vector<uint32_t> words;
        for (const auto& p : entries) {
            uint32_t name = 0;
            EXPECT_EQ(writer.addName(p.first, &name), qevo::QE_OK);
            words.push_back(name);
            words.push_back(p.second.v);
        }
        uint32_t token = 0;
        EXPECT_EQ(writer.addSet(words.data(), uint32_t(entries.size()), &token), qevo::QE_OK);
        return {Val::set, token};
    }
    Val list(const std::vector<Val>& elements)
    {
        std::vector<uint32_t> words;
        for (const Val& e : elements)
            words.push_back(e.v);
        uint32_t token = 0;
        EXPECT_EQ(writer.addList(words.data(), uint32_t(words.size()), &token), qevo::QE_OK);
        return {Val::list, token};
    }

    // The package with `root` (a set) as its root value set. Also gives the root's offset.
    std::vector<uint8_t> build(Val root, uint32_t* rootOffset)
    {
        const uint8_t* image = nullptr;
        uint32_t size = 0;
        EXPECT_EQ(writer.finish(root.v, &image, &size), qevo::QE_OK);
        std::vector<uint8_t> out(image, image + size);
        uint32_t rootWord = 0;
        memcpy(&rootWord, out.data() + 8, 4);
        *rootOffset = rootWord & 0x7FFFFFu;
        return out;
    }

private:
    static const qevo::QeValueType* const* types()
    {
        static const qevo::QeValueType* const t[] = {qevo::qeValueTypeUInt32(), qevo::qeValueTypeFloat(),
                                                     qevo::qeValueTypeShortName()};
        return t;
    }
    uint32_t value(const qevo::QeValueType* type, const void* bytes)
    {
        uint32_t id = 0;
        EXPECT_EQ(writer.addValue(type, bytes, &id), qevo::QE_OK);
        return id;
    }

    qetest::QeTestPool pool;
    qevo::QePackageWriter writer;
};

// Key data of a test packet: floats appended at 4-byte aligned offsets.
struct TestData {
    std::vector<float> floats;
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

    TestPacket(uint32_t kind, const std::vector<TestChannel>& channels, float maxTime = 1.0f)
    {
        uint32_t root;
        bytes = buildPacket(kind, 0.0f, maxTime, channels, data, &root);
        qevo::QeValuePackage package;
        EXPECT_EQ(qevo::qeLoadPackage(bytes.data(), uint32_t(bytes.size()), &package), qevo::QE_OK);
        group = qevo::QeKeyframeChannelGroup::create(kind);
        EXPECT_EQ(group->read(package, root, data.floats.data(), uint32_t(data.floats.size() * 4)), qevo::QE_OK);
    }
    ~TestPacket() { qevo::qeKeyframeChannelGroupDestroy(group); }
};

} // namespace kftest
