// Reading channel groups and event-track sets from packages, good and malformed.
#include "KeyframeTestPackage.h"
#include "QeKeyframeTestFixture.h"
#include "base/core/values/QeValuePackage.h"
#include "engine/systems/animation/keyframes/QeKeyframeChannelGroup.h"
#include "engine/systems/animation/keyframes/QeKeyframeEventTrackSet.h"

#include <cstring>
#include <functional>

using namespace qevo;
using kftest::TestPackage;
using kftest::Val;

namespace {

// Keeps the bytes beside the package loaded from them, so that both last for the whole test.
struct Built {
    std::vector<uint8_t> bytes;
    QeValuePackage package{};
    uint32_t root = 0;
};

// Runs `make` to compose the values, then serializes them; p.build also reports where the root
// value ended up, which read() needs. Loading is checked with EXPECT because a fatal assertion
// can't be used in a function that returns a value.
Built build(const std::function<Val(TestPackage&)>& make)
{
    Built b;
    TestPackage p;
    Val root = make(p);
    b.bytes = p.build(root, &b.root);
    EXPECT_EQ(qeLoadPackage(b.bytes.data(), uint32_t(b.bytes.size()), &b.package), QE_OK);
    return b;
}

// A channel record with the given key count and offsets; `omit` leaves one value out.
Val channel(TestPackage& p, uint32_t keys, uint32_t keyptr, uint32_t timesptr, const char* omit = "")
{
    // keyptr and timesptr are byte offsets into the key data, not indexes: with kData, keyptr 8
    // means kData + 2. The default `omit` is empty and matches no name, so the record is complete.
    std::vector<std::pair<const char*, Val>> e;
    const std::pair<const char*, Val> all[] = {{"name", p.text("c[y]")},
                                               {"semantic", p.u32(3)},
                                               {"keycount", p.u32(keys)},
                                               {"keyptr", p.u32(keyptr)},
                                               {"timesptr", p.u32(timesptr)}};
    for (const auto& v : all) {
        if (strcmp(v.first, omit) != 0)
            e.push_back(v);
    }
    return p.set(e);
}

Val root(TestPackage& p, Val channels, const char* omit = "")
{
    std::vector<std::pair<const char*, Val>> e;
    if (strcmp(omit, "mintime") != 0)
        e.push_back({"mintime", p.f32(0.0f)});
    e.push_back({"maxtime", p.f32(1.0f)});
    if (strcmp(omit, "channels") != 0)
        e.push_back({"channels", channels});
    return p.set(e);
}

// 32 bytes in all: times 0 and 1 at offset 0, values 10 and 20 at offset 8, then zeros. The bounds
// cases below are computed against this size.
alignas(16) const float kData[8] = {0.0f, 1.0f, 10.0f, 20.0f, 0, 0, 0, 0};

} // namespace

using KeyframeReadTest = KeyframeTest;

TEST_F(KeyframeReadTest, MalformedPacketsGiveCodesAndSkipTheirChannels)
{
    struct Case {
        const char* what;
        std::function<Val(TestPackage&)> make;
        QEerrno expect;
        uint32_t channels;  // records kept
        uint32_t keys;      // keys of record 0
    };
    // A missing value gives QE_ESRCH, a value of the wrong type or out of bounds QE_EFAULT. A bad
    // channel still takes up a record, but with zero keys, so later indexes don't shift. Against
    // 32 bytes, two keys at 28 end at 36, and nine keys at 8 end at 44. The huge count and the
    // wrapping offset would pass a 32-bit check: 0xFFFFFFFC + 4 is 0.
    const Case cases[] = {
        {"good", [](TestPackage& p) { return root(p, p.list({channel(p, 2, 8, 0)})); }, QE_OK, 1, 2},
        {"no channels", [](TestPackage& p) { return root(p, Val{}, "channels"); }, QE_ESRCH, 0, 0},
        {"channels not a list", [](TestPackage& p) { return root(p, p.u32(4)); }, QE_EFAULT, 0, 0},
        {"channels a set", [](TestPackage& p) { return root(p, p.set({})); }, QE_EFAULT, 0, 0},
        {"no min time", [](TestPackage& p) { return root(p, p.list({channel(p, 2, 8, 0)}), "mintime"); }, QE_ESRCH,
         1, 2},
        {"element not a set", [](TestPackage& p) { return root(p, p.list({p.u32(0)})); }, QE_EFAULT, 1, 0},
        {"element a list", [](TestPackage& p) { return root(p, p.list({p.list({})})); }, QE_EFAULT, 1, 0},
        {"no key count", [](TestPackage& p) { return root(p, p.list({channel(p, 2, 8, 0, "keycount")})); },
         QE_ESRCH, 1, 0},
        {"no name", [](TestPackage& p) { return root(p, p.list({channel(p, 2, 8, 0, "name")})); }, QE_ESRCH, 1, 2},
        {"keys past the data", [](TestPackage& p) { return root(p, p.list({channel(p, 2, 28, 0)})); }, QE_EFAULT, 1,
         0},
        {"times past the data", [](TestPackage& p) { return root(p, p.list({channel(p, 2, 0, 32)})); }, QE_EFAULT,
         1, 0},
        {"huge key count", [](TestPackage& p) { return root(p, p.list({channel(p, 0xFFFFFFFFu, 0, 0)})); },
         QE_EFAULT, 1, 0},
        {"offset wraps", [](TestPackage& p) { return root(p, p.list({channel(p, 1, 0xFFFFFFFCu, 0)})); }, QE_EFAULT,
         1, 0},
        {"misaligned times", [](TestPackage& p) { return root(p, p.list({channel(p, 1, 0, 2)})); }, QE_EFAULT, 1, 0},
        {"count as text",
         [](TestPackage& p) {
             // Built by hand because channel() can only write the count as a number. The text "2"
             // must not be converted.
             return root(p, p.list({p.set({{"name", p.text("a")},
                                           {"semantic", p.u32(3)},
                                           {"keycount", p.text("2")},
                                           {"keyptr", p.u32(0)},
                                           {"timesptr", p.u32(0)}})}));
         },
         QE_EFAULT, 1, 0},
        {"bad second, good first",
         [](TestPackage& p) { return root(p, p.list({channel(p, 2, 8, 0), channel(p, 9, 8, 0)})); }, QE_EFAULT, 2,
         2},
    };
    for (const Case& c : cases) {
        Built b = build(c.make);
        QeKeyframeChannelGroup* group = QeKeyframeChannelGroup::create(QE_KEYFRAME_LINEAR_SCALAR);
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->read(b.package, b.root, kData, sizeof(kData)), c.expect) << c.what;
        ASSERT_EQ(group->channelCount(), c.channels) << c.what;
        // Record 0 exists only if the packet had a usable channel list.
        if (c.channels != 0) {
            EXPECT_EQ(group->record(0)->keyCount, c.keys) << c.what;
        }
        qeKeyframeChannelGroupDestroy(group);
    }
}

TEST_F(KeyframeReadTest, GoodChannelKeepsNameKindAndKeysInPlace)
{
    Built b = build([](TestPackage& p) { return root(p, p.list({channel(p, 2, 8, 0)})); });
    QeKeyframeChannelGroup* group = QeKeyframeChannelGroup::create(QE_KEYFRAME_LINEAR_SCALAR);
    ASSERT_EQ(group->read(b.package, b.root, kData, sizeof(kData)), QE_OK);
    // The record points straight into the caller's data, as the pointer comparisons below show, so
    // that data must outlive the group.
    const QeKeyframeChannelRecord* r = group->record(0);
    EXPECT_STREQ(qeKeyframeSemanticName(r->semantic), "c[y]");
    EXPECT_EQ(r->kind, 3u);
    EXPECT_EQ(r->component, 1u);
    EXPECT_EQ(r->times, kData);
    EXPECT_EQ(r->values, kData + 2);
    float lo, hi;
    group->getTimeRange(&lo, &hi);
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 1.0f);
    // A root that is no set has to be refused before the old records are given up.
    EXPECT_EQ(group->read(b.package, 3, kData, sizeof(kData)), QE_EFAULT); // no set there
    EXPECT_EQ(group->channelCount(), 1u);                                  // kept what it had
    qeKeyframeChannelGroupDestroy(group);
}

TEST_F(KeyframeReadTest, OutOfMemoryKeepsNothing)
{
    Built b = build([](TestPackage& p) { return root(p, p.list({channel(p, 2, 8, 0)})); });
    QeKeyframeChannelGroup* group = QeKeyframeChannelGroup::create(QE_KEYFRAME_LINEAR_SCALAR);
    // The heap lives inside `tiny`, which is declared first and so is destroyed after it.
    std::vector<uint8_t> tiny(512);
    QeMemoryHeap small(tiny.data(), uint32_t(tiny.size()), QeHeapDesc(QeAllocDesc("tiny"), 32));
    // From here on allocations of the keyframe code come from 512 bytes. The group was created
    // before the switch, so only the reads can run out.
    qeKeyframeSetPool(&small);
    Built big = build([](TestPackage& p) {
        std::vector<Val> many;
        // 64 records, each with two pointers and a key count, can't fit into 512 bytes.
        for (int i = 0; i < 64; ++i)
            many.push_back(channel(p, 2, 8, 0));
        return root(p, p.list(many));
    });
    QeKeyframeEventTrackSet tracks;
    // kData holds no valid event texts either: the bits of 10.0f at offset 8 would be a length far
    // past the end. QE_ENOMEM therefore shows that the failed allocation is what gets reported.
    EXPECT_EQ(tracks.read(big.package, big.root, kData, sizeof(kData)), QE_ENOMEM);
    EXPECT_EQ(tracks.trackCount(), 0u);
    qeKeyframeSetPool(&heap);
    // Gives the group one channel from the normal heap, so that the failed read after it has
    // something to lose.
    EXPECT_EQ(group->read(b.package, b.root, kData, sizeof(kData)), QE_OK);
    qeKeyframeSetPool(&small);
    EXPECT_EQ(group->read(big.package, big.root, kData, sizeof(kData)), QE_ENOMEM);
    EXPECT_EQ(group->channelCount(), 1u); // the old block stays
    // `small` is a local, so the pool must not point to it once the test ends.
    qeKeyframeSetPool(&heap);
    qeKeyframeChannelGroupDestroy(group);
}

namespace {

// Event-track key data: texts {length, bytes} then times.
std::vector<uint8_t> eventData(const std::vector<std::string>& texts, uint32_t* timesOffset)
{
    // Texts are packed without padding, so a length can start at any byte: after "ab" the next one
    // is at offset 6. Only the times are aligned to 4. For "footstep", "" and "land" that is 12 +
    // 4 + 8 = 24 bytes, so the times start at 24.
    std::vector<uint8_t> d;
    for (const std::string& t : texts) {
        uint32_t n = uint32_t(t.size());
        d.insert(d.end(), reinterpret_cast<uint8_t*>(&n), reinterpret_cast<uint8_t*>(&n) + 4);
        d.insert(d.end(), t.begin(), t.end());
    }
    while (d.size() % 4 != 0)
        d.push_back(0);
    *timesOffset = uint32_t(d.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        // Times are 0, 0.5, 1 and so on, one for each text.
        float f = float(i) * 0.5f;
        d.insert(d.end(), reinterpret_cast<uint8_t*>(&f), reinterpret_cast<uint8_t*>(&f) + 4);
    }
    return d;
}

Val track(TestPackage& p, uint32_t keys, uint32_t keyptr, uint32_t timesptr, bool named = true)
{
    // Without `named` the track lacks its name but stays readable, the one defect that must not
    // cost it its keys.
    std::vector<std::pair<const char*, Val>> e;
    if (named)
        e.push_back({"name", p.text("events")});
    e.push_back({"keycount", p.u32(keys)});
    e.push_back({"keyptr", p.u32(keyptr)});
    e.push_back({"timesptr", p.u32(timesptr)});
    return p.set(e);
}

} // namespace

TEST_F(KeyframeReadTest, EventTracksCopyTheirTextsAndTimes)
{
    uint32_t times;
    std::vector<uint8_t> data = eventData({"footstep", "", "land"}, &times);
    // The root has no mintime or maxtime, which a channel group would report as missing; event
    // tracks do without them. The second track has no keys and must still count as a track.
    Built b = build([&](TestPackage& p) {
        return p.set({{"channels", p.list({track(p, 3, 0, times), track(p, 0, 0, 0)})}});
    });
    QeKeyframeEventTrackSet set;
    ASSERT_EQ(set.read(b.package, b.root, data.data(), uint32_t(data.size())), QE_OK);
    // The size stays the same, so the bytes are overwritten in place and a kept pointer would show
    // 0xEE.
    data.assign(data.size(), 0xEE); // copies, not references
    ASSERT_EQ(set.trackCount(), 2u);
    const QeKeyframeEventTrack* t = set.track(0);
    ASSERT_EQ(t->keyCount, 3u);
    EXPECT_STREQ(t->texts[0], "footstep");
    EXPECT_STREQ(t->texts[1], "");
    EXPECT_STREQ(t->texts[2], "land");
    EXPECT_EQ(t->times[2], 1.0f);
    EXPECT_EQ(set.track(1)->keyCount, 0u);
    // An index past the end gives null, whereas the empty track at index 1 is a real object.
    EXPECT_EQ(set.track(2), nullptr);
}

TEST_F(KeyframeReadTest, MalformedEventTracksAreEmptied)
{
    uint32_t times;
    std::vector<uint8_t> data = eventData({"ab", "cd"}, &times);
    struct Case {
        const char* what;
        uint32_t keys, keyptr, timesptr;
        QEerrno expect;
        bool named = true;
    };
    // The data is 20 bytes: lengths at 0 and 6, times at 12 and 16. In the three-key case the
    // times at 8 to 20 just fit, so the texts must cause the failure: after "cd", 0.0f reads as an
    // empty text and the bits of 0.5f as a huge length. 0x40000000 keys of 4 bytes wrap to 0 in 32
    // bits, and 0xFFFFFFFE + 4 wraps to 2, so both need a check that can't overflow.
    const Case cases[] = {
        {"good", 2, 0, times, QE_OK},
        {"no name: kept, but reported", 2, 0, times, QE_ESRCH, false},
        {"more keys than texts", 3, 6, times - 4, QE_EFAULT}, // the third length is a time's bits
        {"times past the data", 2, 0, times + 4, QE_EFAULT},
        {"text length past the data", 1, 4, times, QE_EFAULT}, // reads "ab" bytes as a length
        {"huge key count", 0x40000000u, 0, 0, QE_EFAULT},
        {"wrapping offset", 1, 0xFFFFFFFEu, 0, QE_EFAULT},
    };
    for (const Case& c : cases) {
        Built b = build([&](TestPackage& p) { return p.set({{"channels", p.list({track(p, c.keys, c.keyptr, c.timesptr, c.named)})}}); });
        QeKeyframeEventTrackSet set;
        EXPECT_EQ(set.read(b.package, b.root, data.data(), uint32_t(data.size())), c.expect) << c.what;
        ASSERT_EQ(set.trackCount(), 1u) << c.what;
        // A track with QE_EFAULT stays in the set with zero keys; one that only lacks its name
        // keeps them all.
        EXPECT_EQ(set.track(0)->keyCount, c.expect != QE_EFAULT ? c.keys : 0u) << c.what;
    }
}
