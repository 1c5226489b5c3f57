// Malformed bundles, animations, rigs, networks and string tables: each is refused with
// kErrorFormat (or kErrorNotFound for a missing rig) and leaves nothing allocated.
#include "platform/anim_network/AnNetwork.h"

#include "AnTestKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using namespace an;

// Checks the readers of five binary layouts, and the registry and allocators beside them. Builder
// functions append a valid image field by field into a byte buffer. The table-driven tests take a
// fresh copy for each case, let the case damage it at a fixed byte offset, then compare the
// reader's result with the expected one. Those offsets are written as plain numbers, so a change
// to a builder's field order or sizes has to be carried into its case table. The fixture installs
// the counting hooks before a test and demands zero live blocks after shutdown, which turns a leak
// on a refused input into a failure.
struct Bytes {
    std::vector<uint8_t> b;
    // Shifts put the lowest byte first whatever the host's byte order, so 0x44424E41 is stored as
    // 41 4E 42 44. The returned reference lets a whole record be chained on one line.
    Bytes& u32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    // Copies the bit pattern, so a NaN or infinity reaches the buffer unchanged.
    Bytes& f32(float f)
    {
        uint32_t v;
        memcpy(&v, &f, 4);
        return u32(v);
    }
    // The + 1 stores the terminator too, which string table offsets and the "no terminator" case
    // depend on.
    Bytes& str(const char* s)
    {
        b.insert(b.end(), s, s + strlen(s) + 1);
        return *this;
    }
    // Must not be given the buffer itself: inserting a vector's own range into it is undefined.
    Bytes& add(const Bytes& o)
    {
        b.insert(b.end(), o.b.begin(), o.b.end());
        return *this;
    }
    // Overwrites in place and keeps the size, so a case damages one field without also becoming a
    // length error. There is no bounds check: at + 4 must not exceed the size.
    void set32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b[at + i] = uint8_t(v >> (8 * i));
    }
    void setf(size_t at, float f)
    {
        uint32_t v;
        memcpy(&v, &f, 4);
        set32(at, v);
    }
};

// Word-aligned storage for located bytes.
std::vector<uint32_t> aligned(const std::vector<uint8_t>& b)
{
    // Rounds up to whole words and adds one, so data() is usable even for an empty input. Callers
    // pass the byte count of the original buffer, so the zero padding is never presented as data.
    std::vector<uint32_t> w((b.size() + 3) / 4 + 1);
    memcpy(w.data(), b.data(), b.size());
    return w;
}

// One row of a table: a label printed on failure, the damage to apply to a valid image, and the
// result the reader must give.
struct Case {
    const char* what;
    std::function<void(Bytes&)> mutate;
    AnResult expect;
};

class AnFormatTest : public ::testing::Test {
protected:
    void SetUp() override { antest::installHooks(); }
    void TearDown() override
    {
        // Shutdown comes first so that whatever the library itself holds is gone before the blocks
        // are counted.
        anShutdown();
        EXPECT_EQ(antest::liveBlocks(), 0u);
    }
};

// Builds 64 bytes: a 12-byte header, two 20-byte entries and 12 bytes of data. The data therefore
// starts at 12 + 2 * 20 = 52, and the second entry ends exactly at the end of the file.
Bytes bundle()
{
    Bytes b;
    b.u32(0x44424E41).u32(1).u32(2);
    b.u32(5).u32(100).u32(8).u32(16).u32(52); // entry 0: 8 bytes at 52
    b.u32(6).u32(101).u32(4).u32(4).u32(60);  // entry 1: 4 bytes at 60
    b.u32(1).u32(2).u32(3);
    return b;
}

TEST_F(AnFormatTest, BundleReaderChecksHeaderAndEveryEntry)
{
    // Offsets of the form 12 + n edit entry 0: size at + 8, alignment at + 12, offset at + 16. A
    // size of 13 fails by one byte, as 52 + 13 = 65 against 64. The wrapping size is chosen
    // because 52 + 0xFFFFFFF0 is 36 in 32 bits, which would look in range. A count of 3 moves the
    // table's end to 72. A count of 0 is accepted even though bytes follow the header.
    const Case cases[] = {
        {"valid", [](Bytes&) {}, kOk},
        {"empty", [](Bytes& b) { b.b.clear(); }, kErrorFormat},
        {"short header", [](Bytes& b) { b.b.resize(10); }, kErrorFormat},
        {"magic", [](Bytes& b) { b.set32(0, 0x41414141); }, kErrorFormat},
        {"version", [](Bytes& b) { b.set32(4, 2); }, kErrorFormat},
        {"huge count", [](Bytes& b) { b.set32(8, 0xFFFFFFFF); }, kErrorFormat},
        {"table past end", [](Bytes& b) { b.set32(8, 3); }, kErrorFormat},
        {"offset inside table", [](Bytes& b) { b.set32(12 + 16, 20); }, kErrorFormat},
        {"offset past end", [](Bytes& b) { b.set32(12 + 16, 1000); }, kErrorFormat},
        {"size past end", [](Bytes& b) { b.set32(12 + 8, 13); }, kErrorFormat},
        {"size wraps", [](Bytes& b) { b.set32(12 + 8, 0xFFFFFFF0); }, kErrorFormat},
        {"alignment 0", [](Bytes& b) { b.set32(12 + 12, 0); }, kErrorFormat},
        {"alignment 3", [](Bytes& b) { b.set32(12 + 12, 3); }, kErrorFormat},
        {"alignment 8192", [](Bytes& b) { b.set32(12 + 12, 8192); }, kErrorFormat},
        {"no entries", [](Bytes& b) { b.set32(8, 0); }, kOk},
    };
    for (const Case& c : cases) {
        Bytes b = bundle();
        c.mutate(b);
        // Starts at a value no case yields, so the zero expected after a refusal proves that the
        // reader wrote the output.
        uint32_t count = 99;
        EXPECT_EQ(anBundleOpen(b.b.data(), b.b.size(), &count), c.expect) << c.what;
        if (c.expect != kOk) {
            EXPECT_EQ(count, 0u) << c.what;
            continue;
        }
        for (uint32_t i = 0; i < count; ++i) {
            AnBundleEntry e;
            ASSERT_EQ(anBundleEntry(b.b.data(), b.b.size(), i, &e), kOk);
            EXPECT_LE(e.bytes + e.size, b.b.data() + b.b.size());
        }
        // Valid indices run from 0 to count - 1. In the "no entries" case this asks for index 0,
        // which must be refused as well.
        AnBundleEntry e;
        EXPECT_EQ(anBundleEntry(b.b.data(), b.b.size(), count, &e), kErrorFormat) << "index past the count";
    }
}

// One bone animated over 3 samples at 10 Hz (0.2 s), a root track, one event, one span.
Bytes animation()
{
    // The header takes 32 bytes, bone flags sit at 32, the event at 36, the span at 48 and samples
    // from 64. Three samples of 12 + 16 bytes for the bone and the same for the root give 232
    // bytes in all. The last sample lies at (3 - 1) / 10 = 0.2 s, so three samples make two
    // intervals.
    Bytes b;
    b.u32(0x4E41524D).u32(1).u32(1).u32(3).f32(10.0f).u32(1).u32(1).u32(1);
    b.u32(3);                               // bone 0: translation and rotation animated
    b.f32(0.1f).u32(51).u32(0);             // event at 0.1 s
    b.f32(0.0f).f32(0.2f).u32(7).u32(1);    // duration event
    for (int s = 0; s < 3; ++s)
        b.f32(float(s)).f32(0).f32(0);      // translation
    for (int s = 0; s < 3; ++s)
        b.f32(0).f32(0).f32(0).f32(1);      // rotation
    for (int s = 0; s < 3; ++s)
        b.f32(0).f32(0).f32(float(s));      // root translation
    for (int s = 0; s < 3; ++s)
        b.f32(0).f32(0).f32(0).f32(1);      // root rotation
    return b;
}

TEST_F(AnFormatTest, AnimationLocateChecksEveryField)
{
    const float nan = std::nanf("");
    // The length must match the counts exactly: one bone more, four bytes less or four bytes more
    // are all refused. Clearing the track flags at 32 fails for the same reason, since constant
    // tracks need less data than is present. Event times are held against the 0.2 s duration, so
    // 0.5 is too late. The root NaN goes into the last four bytes, which shows that checking
    // reaches the final sample.
    const Case cases[] = {
        {"valid", [](Bytes&) {}, kOk},
        {"short header", [](Bytes& b) { b.b.resize(20); }, kErrorFormat},
        {"magic", [](Bytes& b) { b.set32(0, 0); }, kErrorFormat},
        {"version", [](Bytes& b) { b.set32(4, 9); }, kErrorFormat},
        {"too many bones", [](Bytes& b) { b.set32(8, 5000); }, kErrorFormat},
        {"more bones than data", [](Bytes& b) { b.set32(8, 2); }, kErrorFormat},
        {"no samples", [](Bytes& b) { b.set32(12, 0); }, kErrorFormat},
        {"too many samples", [](Bytes& b) { b.set32(12, 0x7FFFFFFF); }, kErrorFormat},
        {"rate 0", [](Bytes& b) { b.setf(16, 0.0f); }, kErrorFormat},
        {"rate NaN", [nan](Bytes& b) { b.setf(16, nan); }, kErrorFormat},
        {"rate negative", [](Bytes& b) { b.setf(16, -10.0f); }, kErrorFormat},
        {"unknown flag", [](Bytes& b) { b.set32(20, 3); }, kErrorFormat},
        {"huge event count", [](Bytes& b) { b.set32(24, 0xFFFFFFFF); }, kErrorFormat},
        {"event count past data", [](Bytes& b) { b.set32(24, 4000); }, kErrorFormat},
        {"huge duration count", [](Bytes& b) { b.set32(28, 0x40000000); }, kErrorFormat},
        {"unknown track flag", [](Bytes& b) { b.set32(32, 4); }, kErrorFormat},
        {"event after the end", [](Bytes& b) { b.setf(36, 0.5f); }, kErrorFormat},
        {"event time NaN", [nan](Bytes& b) { b.setf(36, nan); }, kErrorFormat},
        {"span starts before 0", [](Bytes& b) { b.setf(48, -1.0f); }, kErrorFormat},
        {"span length infinite", [](Bytes& b) { b.setf(52, INFINITY); }, kErrorFormat},
        {"sample NaN", [nan](Bytes& b) { b.setf(64, nan); }, kErrorFormat},
        {"root sample NaN", [nan](Bytes& b) { b.setf(b.b.size() - 4, nan); }, kErrorFormat},
        {"truncated", [](Bytes& b) { b.b.resize(b.b.size() - 4); }, kErrorFormat},
        {"trailing bytes", [](Bytes& b) { b.u32(0); }, kErrorFormat},
        {"constant track needs fewer samples", [](Bytes& b) { b.set32(32, 0); }, kErrorFormat},
    };
    for (const Case& c : cases) {
        Bytes b = animation();
        c.mutate(b);
        // Declared before the animation pointer and alive until after its release, so the located
        // data stays valid while it is used.
        std::vector<uint32_t> words = aligned(b.b);
        AnAnimation* a = nullptr;
        EXPECT_EQ(anAnimationLocate(words.data(), b.b.size(), &a), c.expect) << c.what;
        EXPECT_EQ(a != nullptr, c.expect == kOk) << c.what;
        if (a != nullptr) {
            EXPECT_FLOAT_EQ(anAnimationDuration(a), 0.2f);
            anAnimationRelease(a);
        }
    }
    Bytes b = animation();
    std::vector<uint8_t> shifted(b.b.size() + 8);
    // Rounds the address up to a multiple of 4 and steps one byte further, so it is misaligned
    // wherever the vector was allocated. That moves it by at most 4 bytes, within the 8 spare
    // ones. The bytes themselves are valid, leaving alignment as the sole reason to refuse.
    uint8_t* odd = shifted.data() + (4 - uintptr_t(shifted.data()) % 4) % 4 + 1;
    memcpy(odd, b.b.data(), b.b.size());
    AnAnimation* a = nullptr;
    EXPECT_EQ(anAnimationLocate(odd, b.b.size(), &a), kErrorFormat) << "misaligned data";
}

// Writes the count, the text size, one (id, offset) pair per string, then the text. The offset is
// the text length before the string is appended, so it counts from the start of the text: "run"
// gets 0 and "boost" gets 4.
Bytes stringTable(std::initializer_list<std::pair<uint32_t, const char*>> entries)
{
    Bytes records, text;
    for (const auto& e : entries) {
        records.u32(e.first).u32(uint32_t(text.b.size()));
        text.str(e.second);
    }
    Bytes t;
    t.u32(uint32_t(entries.size())).u32(uint32_t(text.b.size())).add(records).add(text);
    return t;
}

TEST_F(AnFormatTest, StringTablesKeepEveryStringInside)
{
    // The valid table is 8 + 2 * 8 + 10 = 34 bytes. A count of 0x20000000 times 8 bytes per record
    // wraps to 0 in 32 bits, so the size test cannot rely on a 32-bit product. Byte 12 is the
    // first record's offset, and 50 lies beyond the 10 bytes of text. The last byte is the
    // terminator of "boost".
    const Case cases[] = {
        {"valid", [](Bytes&) {}, kOk},
        {"empty bytes", [](Bytes& b) { b.b.clear(); }, kErrorFormat},
        {"huge count", [](Bytes& b) { b.set32(0, 0x20000000); }, kErrorFormat},
        {"data size past end", [](Bytes& b) { b.set32(4, 100); }, kErrorFormat},
        {"offset outside data", [](Bytes& b) { b.set32(12, 50); }, kErrorFormat},
        {"no terminator", [](Bytes& b) { b.b.back() = 'x'; }, kErrorFormat},
        {"trailing bytes", [](Bytes& b) { b.b.push_back(0); }, kErrorFormat},
    };
    for (const Case& c : cases) {
        Bytes b = stringTable({{4, "run"}, {9, "boost"}});
        c.mutate(b);
        const AnStringTable* t = nullptr;
        EXPECT_EQ(anStringTableLocate(b.b.data(), b.b.size(), &t), c.expect) << c.what;
        if (c.expect == kOk) {
            // Lookups use the stored ids, not positions: "boost" is the second entry but yields 9.
            // A missing name gives -1 and an unused id gives null.
            EXPECT_EQ(anStringTableFind(t, "boost"), 9);
            EXPECT_EQ(anStringTableFind(t, "walk"), -1);
            EXPECT_STREQ(anStringTableText(t, 4), "run");
            EXPECT_EQ(anStringTableText(t, 5), nullptr);
        }
    }
}

// Bone count at 0, parents at 4 and 8, then 28 bytes of pose per bone from 12, and the name table
// at 68. The root's parent is -1.
Bytes rig()
{
    Bytes b;
    b.u32(2).u32(uint32_t(-1)).u32(0);
    for (int bone = 0; bone < 2; ++bone)
        b.f32(0).f32(float(bone)).f32(0).f32(0).f32(0).f32(0).f32(1);
    return b.add(stringTable({{0, "hips"}, {1, "head"}}));
}

TEST_F(AnFormatTest, RigLocateChecksBonesParentsAndNames)
{
    // A parent must have a lower index than its bone, so bone 1 naming itself is refused. -1 is
    // the one negative parent allowed.
    const Case cases[] = {
        {"valid", [](Bytes&) {}, kOk},
        {"no bones", [](Bytes& b) { b.set32(0, 0); }, kErrorFormat},
        {"too many bones", [](Bytes& b) { b.set32(0, 100000); }, kErrorFormat},
        {"parent after the bone", [](Bytes& b) { b.set32(8, 1); }, kErrorFormat},
        {"parent below -1", [](Bytes& b) { b.set32(4, uint32_t(-2)); }, kErrorFormat},
        {"pose NaN", [](Bytes& b) { b.setf(12, std::nanf("")); }, kErrorFormat},
        {"names truncated", [](Bytes& b) { b.b.resize(b.b.size() - 3); }, kErrorFormat},
    };
    for (const Case& c : cases) {
        Bytes b = rig();
        c.mutate(b);
        std::vector<uint32_t> words = aligned(b.b);
        void* object = nullptr;
        EXPECT_EQ(anLocateObject(kTypeRig, words.data(), b.b.size(), &object), c.expect) << c.what;
        if (object != nullptr) {
            const AnRig* r = static_cast<const AnRig*>(object);
            EXPECT_STREQ(anRigBoneName(r, 1), "head");
            EXPECT_EQ(anRigParent(r, 1), 0);
            // An object that was never registered is still the test's to free, through the
            // functions kept for its type.
            anFindLocateFunctions(kTypeRig)->unlocate(object);
        }
    }
}

// A network on rig 77: two states, one float parameter, one transition each way.
Bytes network()
{
    // Node ids run through the root, the state machine, the states and then the parameters, so the
    // two states are 2 and 3 and the parameter is 4. Records inside the network refer to states
    // and parameters by index from 0 instead.
    Bytes nodes = stringTable({{0, "Root"}, {1, "StateMachine"}, {2, "a"}, {3, "b"}, {4, "ControlParameters|x"}});
    Bytes messages = stringTable({{3, "go"}});
    Bytes events = stringTable({});
    Bytes b;
    // Rig id, default state, then the counts of states, parameters, transitions and animations.
    // With the three table sizes below this makes 36 bytes.
    b.u32(77).u32(0).u32(2).u32(1).u32(2).u32(1);
    b.u32(uint32_t(nodes.b.size())).u32(uint32_t(messages.b.size())).u32(uint32_t(events.b.size()));
    b.u32(0).f32(1).u32(1).u32(0).f32(1).u32(0);                  // states at 36
    b.u32(0).f32(0).f32(0).f32(0);                                // parameter at 60
    // Each transition is 28 bytes: from, to, blend time, condition, subject, comparison or request
    // mode, and value. This one leaves state 0 on a float condition over parameter 0.
    b.u32(0).u32(1).f32(0.1f).u32(1).u32(0).u32(0).f32(0.5f);     // transitions at 76
    // From is -1, meaning any state, and the condition is a request for message 3, "go". In this
    // record the sixth word is the request mode.
    b.u32(uint32_t(-1)).u32(0).f32(0).u32(0).u32(3).u32(1).f32(0);
    b.u32(0);                                                     // animation ids at 132
    return b.add(nodes).add(messages).add(events);
}

TEST_F(AnFormatTest, NetworkLocateChecksStatesParametersAndTransitions)
{
    Bytes r = rig();
    std::vector<uint32_t> rigWords = aligned(r.b);
    void* rigObject = nullptr;
    ASSERT_EQ(anLocateObject(kTypeRig, rigWords.data(), r.b.size(), &rigObject), kOk);
    // The network finds its rig by id, so id 77 must be registered before any case runs. From here
    // on the test does not unlocate the rig itself.
    ASSERT_EQ(anRegistryAdd(kTypeRig, 77, rigObject), kOk);
    // The first transition starts at 76 and the second at 104, so 116 to 124 edit the any-state
    // one. An end condition (2) needs a definite source state that does not loop, and a zero
    // subject. State 1 plays once, so leaving it that way is accepted, while state 0 loops and is
    // refused. The animation id is not looked up here: nothing is registered under 0, yet the
    // valid case passes.
    const Case cases[] = {
        {"valid", [](Bytes&) {}, kOk},
        {"rig not registered", [](Bytes& b) { b.set32(0, 78); }, kErrorNotFound},
        {"default state out of range", [](Bytes& b) { b.set32(4, 2); }, kErrorFormat},
        {"no states", [](Bytes& b) { b.set32(8, 0); }, kErrorFormat},
        {"huge state count", [](Bytes& b) { b.set32(8, 0x10000000); }, kErrorFormat},
        {"huge transition count", [](Bytes& b) { b.set32(16, 0x10000000); }, kErrorFormat},
        {"no animations", [](Bytes& b) { b.set32(20, 0); }, kErrorFormat},
        {"table size past end", [](Bytes& b) { b.set32(24, 0xFFFFFFF0); }, kErrorFormat},
        {"state animation out of range", [](Bytes& b) { b.set32(36, 1); }, kErrorFormat},
        {"state rate negative", [](Bytes& b) { b.setf(40, -1.0f); }, kErrorFormat},
        {"state loop 2", [](Bytes& b) { b.set32(44, 2); }, kErrorFormat},
        {"parameter kind 2", [](Bytes& b) { b.set32(60, 2); }, kErrorFormat},
        {"parameter NaN", [](Bytes& b) { b.setf(64, std::nanf("")); }, kErrorFormat},
        {"transition from out of range", [](Bytes& b) { b.set32(76, 5); }, kErrorFormat},
        {"transition to out of range", [](Bytes& b) { b.set32(80, 2); }, kErrorFormat},
        {"blend NaN", [](Bytes& b) { b.setf(84, std::nanf("")); }, kErrorFormat},
        {"unknown condition", [](Bytes& b) { b.set32(88, 7); }, kErrorFormat},
        {"float condition on no parameter", [](Bytes& b) { b.set32(92, 1); }, kErrorFormat},
        {"float condition on a vector", [](Bytes& b) { b.set32(60, 1); }, kErrorFormat},
        {"unknown comparison", [](Bytes& b) { b.set32(96, 4); }, kErrorFormat},
        {"end of a state played once", [](Bytes& b) { b.set32(76, 1); b.set32(80, 0); b.set32(88, 2); b.set32(92, 0); b.set32(96, 0); }, kOk},
        {"end of a looping state", [](Bytes& b) { b.set32(88, 2); b.set32(92, 0); b.set32(96, 0); }, kErrorFormat},
        {"end of any state", [](Bytes& b) { b.set32(116, 2); b.set32(120, 0); b.set32(124, 0); }, kErrorFormat},
        {"end with a subject", [](Bytes& b) { b.set32(76, 1); b.set32(80, 0); b.set32(88, 2); b.set32(92, 3); b.set32(96, 0); }, kErrorFormat},
        {"request mode 2", [](Bytes& b) { b.set32(124, 2); }, kErrorFormat},
        {"trailing bytes", [](Bytes& b) { b.u32(0); }, kErrorFormat},
        {"truncated", [](Bytes& b) { b.b.resize(b.b.size() - 1); }, kErrorFormat},
    };
    for (const Case& c : cases) {
        Bytes b = network();
        c.mutate(b);
        std::vector<uint32_t> words = aligned(b.b);
        void* object = nullptr;
        EXPECT_EQ(anLocateObject(kTypeNetworkDef, words.data(), b.b.size(), &object), c.expect) << c.what;
        if (object != nullptr) {
            const AnNetworkDef* def = static_cast<const AnNetworkDef*>(object);
            EXPECT_EQ(anNetworkFindNode(def, "ControlParameters|x"), 4);
            EXPECT_EQ(anStringTableFind(anNetworkMessageNames(def), "go"), 3);
            anFindLocateFunctions(kTypeNetworkDef)->unlocate(object);
        }
    }
    EXPECT_EQ(anLocateObject(99, rigWords.data(), r.b.size(), &rigObject), kErrorNotFound) << "unknown type";
    // The rig's words are still alive at this point, so the registry lets go of the rig before its
    // data disappears.
    anRegistryRemove(77);
}

TEST_F(AnFormatTest, RegistryCountsReferencesAndRefusesTakenIds)
{
    Bytes r = rig();
    std::vector<uint32_t> words = aligned(r.b);
    void* object = nullptr;
    ASSERT_EQ(anLocateObject(kTypeRig, words.data(), r.b.size(), &object), kOk);
    ASSERT_EQ(anRegistryAdd(kTypeRig, 5, object), kOk);
    // An id can be taken once, even by the very same object.
    EXPECT_EQ(anRegistryAdd(kTypeRig, 5, object), kErrorState);
    EXPECT_EQ(anRegistryFind(kTypeRig, 5), object);
    EXPECT_EQ(anRegistryFind(kTypeNetworkDef, 5), nullptr) << "another type";
    // Adding an object does not count as a reference, so the first one returns 1. Both calls
    // return the count after the change.
    EXPECT_EQ(anRegistryAddRef(5), 1u);
    EXPECT_EQ(anRegistryAddRef(5), 2u);
    EXPECT_EQ(anRegistryRelease(5), 1u);
    EXPECT_EQ(anRegistryRelease(5), 0u);
    EXPECT_EQ(anRegistryRelease(5), 0u) << "no count below zero";
    // An id that was never added reports 0 and gains no entry, as the final count of zero
    // confirms.
    EXPECT_EQ(anRegistryAddRef(6), 0u);
    anRegistryRemove(5);
    EXPECT_EQ(anRegistryFind(kTypeRig, 5), nullptr);
    EXPECT_EQ(anRegistryCount(), 0u);
}

TEST_F(AnFormatTest, AllocatorsCarveAndGiveChunksBack)
{
    {
        AnChunkAllocator chunks(1024);
        std::vector<void*> blocks;
        for (int i = 0; i < 20; ++i) {
            // Alternates 16 and 64 byte alignment, so padding is needed between neighbours of
            // equal size.
            void* p = chunks.allocate(100, i % 2 ? 64 : 16);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(uintptr_t(p) % (i % 2 ? 64 : 16), 0u);
            memset(p, i, 100);
            blocks.push_back(p);
        }
        // Twenty blocks of 100 bytes need 2000 bytes, which cannot fit in one chunk of 1024.
        EXPECT_GT(chunks.chunkCount(), 1u);
        void* big = chunks.allocate(5000, 16);
        ASSERT_NE(big, nullptr) << "larger than a chunk: a chunk of its own";
        chunks.release(big);
        for (void* p : blocks)
            chunks.release(p);
        // One empty chunk may be kept for reuse; the others must have been given back.
        EXPECT_LE(chunks.chunkCount(), 1u);
        // An alignment of 8192 is refused even for a single byte.
        EXPECT_EQ(chunks.allocate(1, 8192), nullptr);
    }
    // The alignment matters for the last check: with a less aligned start, padding would leave
    // fewer than the 256 bytes requested.
    alignas(16) uint8_t block[256];
    AnScratchAllocator scratch(block, sizeof block);
    EXPECT_NE(scratch.allocate(200, 16), nullptr);
    // 200 bytes are taken, so another 100 would end at 300 at the earliest, past the 256
    // available. The request fails instead of running over.
    EXPECT_EQ(scratch.allocate(100, 16), nullptr) << "full";
    scratch.reset();
    // After a reset the whole block is on offer again from its first byte, with no space lost to a
    // header.
    EXPECT_EQ(scratch.allocate(256, 16), block);
}

} // namespace
