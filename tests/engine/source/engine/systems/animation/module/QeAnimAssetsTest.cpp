// The keyframe asset factories: what each kind builds from its data block, the references clips
// and sets hold, refused references, and a table of malformed blocks per kind.
#include "engine/systems/animation/module/QeAnimAssets.h"

#include "QeKeyframeAssetWriter.h"
#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "base/core/streams/QeStream.h"
#include "engine/source/engine/systems/animation/keyframes/KeyframeTestPackage.h"
#include "engine/source/engine/systems/animation/keyframes/QeKeyframeTestFixture.h"
#include "engine/systems/animation/keyframes/QeKeyframeChannelGroup.h"
#include "engine/systems/animation/keyframes/QeKeyframeEventTrackSet.h"
#include "support/QeTestHeap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace qevo;

namespace {

// An asset system with the four factories, and blocks the test keeps alive as assets of it.
class AnimAssetsTest : public KeyframeTest {
protected:
    // The pool is declared ahead of the asset system, so it is constructed first and destroyed
    // after it.
    AnimAssetsTest() : systemPool("IXO_DST_ASSET_SYSTEM", 4u << 20), assets(systemPool) {}
    void SetUp() override
    {
        KeyframeTest::SetUp();
        ASSERT_EQ(assets.initialise(64), QE_OK);
        // One factory per asset type, each on the fixture's heap, so that the leak check in the
        // base teardown covers what they build.
        const uint32_t types[4] = {QE_ASSET_TYPE_ANPA, QE_ASSET_TYPE_ANST, QE_ASSET_TYPE_ANCL, QE_ASSET_TYPE_ASET};
        for (uint32_t i = 0; i < 4; ++i)
            factories.push_back(std::make_unique<QeAnimAssetFactory>(&heap, types[i], &assets));
    }
    void TearDown() override
    {
        // Most recent first: clips and sets let go of what they hold before it goes.
        for (size_t i = live.size(); i-- > 0;) {
            QeAssetEntry entry;
            // A test may already have taken an asset out and destroyed it. takeAsset then fails
            // for that id, which keeps the asset from being destroyed a second time.
            if (assets.takeAsset(live[i].id, &entry))
                factory(live[i].type).onAssetBufferDestroy(entry.asset, live[i].id);
        }
        // The factories go before the base teardown, which expects the heap to have no live
        // allocations.
        factories.clear();
        KeyframeTest::TearDown();
    }

    // Finds the factory by its type id. A type that none of them has falls back to the first one,
    // the packet factory, so the result is always a usable reference.
    QeAnimAssetFactory& factory(uint32_t type)
    {
        for (auto& f : factories)
            if (f->getTypeId() == type)
                return *f;
        return *factories[0];
    }
    // Builds an asset from `bytes`; on success it enters the asset system under `id`.
    QeDSTAsset* load(uint32_t type, uint64_t id, const std::vector<uint8_t>& bytes, QEerrno* err = nullptr)
    {
        // Each block is a separate copy kept until the fixture goes, even when the factory refuses
        // it. Packets read their keys in place, so the bytes must neither move nor be freed while
        // the asset lives.
        blocks.push_back(std::make_unique<std::vector<uint8_t>>(bytes));
        // An empty vector may still return a non-null data pointer, so the empty case is turned
        // into an explicit null block of size 0.
        QeDataBlock block{blocks.back()->empty() ? nullptr : blocks.back()->data(), uint32_t(bytes.size())};
        QEerrno code = QE_OK;
        QeDSTAsset* asset = factory(type).create(block, &code);
        if (err != nullptr)
            *err = code;
        if (asset != nullptr) {
            // Only assets that were built are registered and put in the teardown list. A refused
            // block leaves neither an entry nor an id to clean up.
            EXPECT_EQ(assets.addAsset(id, type, asset, block.data), QE_OK);
            live.push_back({id, type});
        }
        return asset;
    }
    // The packet, string, clip and set helpers run the build tool's writers, so the factories are
    // tested against the format the tool produces. A writer's own failure is reported with its
    // error text.
    std::vector<uint8_t> packet(uint32_t kind, const std::vector<qetool::KeyframeChannel>& channels)
    {
        std::vector<uint8_t> out;
        std::string error;
        EXPECT_TRUE(qetool::writeAnimPacket(kind, channels, &out, &error)) << error;
        return out;
    }
    std::vector<uint8_t> strings(const std::vector<qetool::KeyframeEventTrack>& tracks)
    {
        std::vector<uint8_t> out;
        std::string error;
        EXPECT_TRUE(qetool::writeAnimStringData(tracks, &out, &error)) << error;
        return out;
    }
    std::vector<uint8_t> clip(const char* name, const std::vector<uint64_t>& packets, const std::vector<uint64_t>& strs)
    {
        std::vector<uint8_t> out;
        std::string error;
        EXPECT_TRUE(qetool::writeAnimClip(name, packets, strs, &out, &error)) << error;
        return out;
    }
    std::vector<uint8_t> set(const std::vector<uint64_t>& clips)
    {
        std::vector<uint8_t> out;
        std::string error;
        EXPECT_TRUE(qetool::writeAnimSet(clips, &out, &error)) << error;
        return out;
    }
    // Two packets (ids 1, 2) and one string-data asset (id 3).
    void loadParts()
    {
        // The ids 1 to 3 are what the clip tests refer to. These parts start with no references,
        // since loading alone takes none.
        ASSERT_NE(load(QE_ASSET_TYPE_ANPA, 1, packet(0, {{"door[y]", 3, {0.0f, 2.0f}, {0.0f, 1.0f}}})), nullptr);
        ASSERT_NE(load(QE_ASSET_TYPE_ANPA, 2, packet(1, {{"door", 1, {0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}}})), nullptr);
        ASSERT_NE(load(QE_ASSET_TYPE_ANST, 3, strings({{"calls", {0.5f, 1.5f}, {"open", "shut"}}})), nullptr);
    }
    // The id must be loaded, because the result of findAsset is used directly.
    uint32_t refs(uint64_t id) { return assets.findAsset(id)->getRefCount(); }

    // A block that must be refused with `expect`, leaving the loaded parts' references as they were.
    struct Case {
        const char* what;
        uint32_t type;
        std::vector<uint8_t> bytes;
        QEerrno expect;
    };
    // Needs loadParts first. The block is tried under id 50, which no part uses, and the counts of
    // assets 1 to 3 must be 0 afterwards, so a clip that took a reference before it failed has to
    // give it back.
    void expectRefused(const Case& c)
    {
        QEerrno err = QE_OK;
        EXPECT_EQ(load(c.type, 50, c.bytes, &err), nullptr) << c.what;
        EXPECT_EQ(err, c.expect) << c.what;
        for (uint64_t id : {1, 2, 3})
            EXPECT_EQ(refs(id), 0u) << c.what << ": asset " << id;
    }

    // Kept in load order, which puts parts ahead of the clips and sets that refer to them. The
    // type tells teardown which factory has to destroy the asset.
    struct Live {
        uint64_t id;
        uint32_t type;
    };
    qetest::QeTestHeap systemPool;
    QeDSTAssetSystem assets;
    std::vector<std::unique_ptr<QeAnimAssetFactory>> factories;
    std::vector<std::unique_ptr<std::vector<uint8_t>>> blocks;
    std::vector<Live> live;
};

} // namespace

TEST_F(AnimAssetsTest, APacketReadsItsKeysAfterThePackage)
{
    // Two keys share 40 floats, so each key of this kind has 20 and the last value is at index 39.
    // The first time is 1 rather than 0, which shows that the range comes from the keys.
    auto* p = static_cast<QeAnimPacketAsset*>(
        load(QE_ASSET_TYPE_ANPA, 1, packet(4, {{"tint", 4, {1.0f, 3.0f}, std::vector<float>(40, 0.5f)}})));
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->getTypeInfo()->getShortName(), "AnimPacketBase");
    ASSERT_NE(p->group, nullptr);
    EXPECT_EQ(p->group->groupKind(), QE_KEYFRAME_BEZIER_VECTOR);
    ASSERT_EQ(p->group->channelCount(), 1u);
    float lo = 0, hi = 0;
    p->group->getTimeRange(&lo, &hi);
    EXPECT_EQ(lo, 1.0f);
    EXPECT_EQ(hi, 3.0f);
    const QeKeyframeChannelRecord* r = p->group->record(0);
    EXPECT_EQ(r->keyCount, 2u);
    EXPECT_EQ(r->times[1], 3.0f);
    EXPECT_EQ(r->values[39], 0.5f);
    // The keys are read in place, inside the asset's own block.
    const uint8_t* block = blocks.back()->data();
    // The packet is the only asset loaded so far, so the last block is its own. Pointers into it
    // prove that the keys were not copied elsewhere.
    EXPECT_GT(reinterpret_cast<const uint8_t*>(r->times), block);
    EXPECT_LT(reinterpret_cast<const uint8_t*>(r->values), block + blocks.back()->size());

    auto* s = static_cast<QeAnimStringDataAsset*>(load(QE_ASSET_TYPE_ANST, 2, strings({{"calls", {0.5f}, {"go now"}}})));
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->tracks->trackCount(), 1u);
    EXPECT_STREQ(s->tracks->track(0)->texts[0], "go now");
}

TEST_F(AnimAssetsTest, AClipHoldsOneReferenceOnEachPartUntilItGoes)
{
    loadParts();
    // The packets are named as 2, then 1, so the group checks below show that the clip keeps the
    // order of its list and does not sort by id.
    auto* c = static_cast<QeAnimClipAsset*>(load(QE_ASSET_TYPE_ANCL, 10, clip("door_open", {2, 1}, {3})));
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->getTypeInfo()->getShortName(), "AnimClipAsset");
    EXPECT_EQ(refs(1), 1u);
    EXPECT_EQ(refs(2), 1u);
    EXPECT_EQ(refs(3), 1u);
    ASSERT_EQ(c->channels.groupCount(), 2u);
    EXPECT_EQ(c->channels.group(0), static_cast<QeAnimPacketAsset*>(assets.findAsset(2))->group);
    EXPECT_EQ(c->channels.group(1), static_cast<QeAnimPacketAsset*>(assets.findAsset(1))->group);
    EXPECT_EQ(c->channels.eventTrackSet(0), static_cast<QeAnimStringDataAsset*>(assets.findAsset(3))->tracks);
    EXPECT_STREQ(c->channels.name.name(), "door_open");

    // The same clip fills both rows. The set takes a reference for each row, not for each distinct
    // clip, so the count is 2 and both rows point at the same channels.
    auto* s = static_cast<QeAnimSetAsset*>(load(QE_ASSET_TYPE_ASET, 20, set({10, 10})));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(refs(10), 2u);
    ASSERT_EQ(s->rows.size(), 2u);
    EXPECT_EQ(s->rows[1], &c->channels);

    // Unloading the set, then the clip, gives back exactly the references they took.
    QeAssetEntry entry;
    // The set goes first because it still holds the clip. Taking an asset out of the system before
    // destroying it also keeps teardown from finding it again.
    ASSERT_TRUE(assets.takeAsset(20, &entry));
    factory(QE_ASSET_TYPE_ASET).onAssetBufferDestroy(entry.asset, 20);
    EXPECT_EQ(refs(10), 0u);
    ASSERT_TRUE(assets.takeAsset(10, &entry));
    factory(QE_ASSET_TYPE_ANCL).onAssetBufferDestroy(entry.asset, 10);
    EXPECT_EQ(refs(1), 0u);
    EXPECT_EQ(refs(2), 0u);
    EXPECT_EQ(refs(3), 0u);
}

TEST_F(AnimAssetsTest, ReferencesThatDoNotResolveRefuseTheAsset)
{
    loadParts();
    // An id that is not loaded gives QE_ENOENT, and a loaded asset of the wrong kind gives
    // QE_EINVAL. In the first case packet 1 resolves before 99 fails, and in the third packet 1
    // resolves before 2 is refused as string data, so both test that earlier references are
    // returned.
    const Case cases[] = {
        {"clip naming an unloaded packet", QE_ASSET_TYPE_ANCL, clip("c", {1, 99}, {3}), QE_ENOENT},
        {"clip naming string data as a packet", QE_ASSET_TYPE_ANCL, clip("c", {3}, {}), QE_EINVAL},
        {"clip naming a packet as string data", QE_ASSET_TYPE_ANCL, clip("c", {1}, {2}), QE_EINVAL},
        {"set naming a packet", QE_ASSET_TYPE_ASET, set({1}), QE_EINVAL},
        {"set naming nothing loaded", QE_ASSET_TYPE_ASET, set({77}), QE_ENOENT},
    };
    for (const Case& c : cases)
        expectRefused(c); // what resolved was given back
}

TEST_F(AnimAssetsTest, MalformedBlocksAreRefused)
{
    loadParts();
    kftest::TestPackage wrongKind;
    uint32_t root = 0;
    kftest::TestData data;
    // Built by hand with interpolator 5. The package itself is readable, so the refusal has to
    // come from the value.
    const std::vector<uint8_t> interpolator5 = kftest::buildPacket(5, 0.0f, 1.0f, {}, data, &root);
    // The expected keys are present and the channel list is empty, which leaves the value 1 for
    // "string_data" as the reason for refusal.
    const std::vector<uint8_t> stringData1 =
        wrongKind.build(wrongKind.set({{"string_data", wrongKind.u32(1)}, {"channels", wrongKind.list({})}}), &root);
    // The name and the "str_guids" list are there, so the absent "guids" key alone causes
    // QE_ESRCH.
    kftest::TestPackage noGuids;
    const std::vector<uint8_t> clipWithoutGuids =
        noGuids.build(noGuids.set({{"name", noGuids.text("c")}, {"str_guids", noGuids.list({})}}), &root);
    // Here "guids" exists and is a list, but its element is a text. That gives QE_EFAULT, unlike
    // the missing key above.
    kftest::TestPackage textIds;
    const std::vector<uint8_t> clipOfTexts = textIds.build(
        textIds.set({{"guids", textIds.list({textIds.text("x")})}, {"name", textIds.text("c")},
                     {"str_guids", textIds.list({})}}),
        &root);
    // A valid packet from which the damaged copies are made, each with one change, so that every
    // expected code has a single cause.
    std::vector<uint8_t> goodPacket = packet(0, {{"a", 4, {0.0f, 1.0f}, {0.0f, 1.0f}}});
    // Drops the last four bytes, the size of one float. The keys follow the package, so the
    // package still reads correctly but its keys run past the end of the block.
    std::vector<uint8_t> keysCut(goodPacket.begin(), goodPacket.end() - 4);
    std::vector<uint8_t> badTag = goodPacket;
    badTag[0] = 'X';
    std::vector<uint8_t> sizeTooLarge = goodPacket;
    // Overwrites the size stored at byte 4 with one far larger than the block, which must be
    // refused before anything is read at that distance.
    const uint32_t huge = 0x7FFFFFF0u;
    memcpy(sizeTooLarge.data() + 4, &huge, 4);
    // A well-formed clip that names loaded parts. Given to the packet and set factories, it shows
    // that a readable package of another kind is refused, though with different codes.
    const std::vector<uint8_t> clipAsPacket = clip("c", {1}, {3});

    const Case cases[] = {
        {"empty block", QE_ASSET_TYPE_ANPA, {}, QE_EFAULT},
        {"packet: \"interpolator\" 5", QE_ASSET_TYPE_ANPA, interpolator5, QE_EINVAL},
        {"packet: keys cut short", QE_ASSET_TYPE_ANPA, keysCut, QE_EFAULT},
        {"packet: no package tag", QE_ASSET_TYPE_ANPA, badTag, QE_EIO},
        {"packet: size beyond the block", QE_ASSET_TYPE_ANPA, sizeTooLarge, QE_EIO},
        {"packet: a clip's package", QE_ASSET_TYPE_ANPA, clipAsPacket, QE_ESRCH},
        {"string data: \"string_data\" 1", QE_ASSET_TYPE_ANST, stringData1, QE_EINVAL},
        {"string data: a packet's package", QE_ASSET_TYPE_ANST, goodPacket, QE_ESRCH},
        {"string data: no package tag", QE_ASSET_TYPE_ANST, badTag, QE_EIO},
        {"clip: no \"guids\"", QE_ASSET_TYPE_ANCL, clipWithoutGuids, QE_ESRCH},
        {"clip: ids that are texts", QE_ASSET_TYPE_ANCL, clipOfTexts, QE_EFAULT},
        {"clip: a packet's package", QE_ASSET_TYPE_ANCL, goodPacket, QE_ESRCH},
        {"set: a clip's package", QE_ASSET_TYPE_ASET, clipAsPacket, QE_EFAULT},
        {"set: no package tag", QE_ASSET_TYPE_ASET, badTag, QE_EIO},
    };
    // The parts stay loaded for the whole loop, so a reference leaked by one case would show up at
    // that case and name it.
    for (const Case& c : cases)
        expectRefused(c);
}

TEST_F(AnimAssetsTest, AFactoryDestroysOnlyAssetsOfItsKind)
{
    loadParts();
    // The asset is not taken out of the system here, so it must survive both calls and is
    // destroyed by teardown.
    QeDSTAsset* packetAsset = assets.findAsset(1);
    // The string-data factory leaves a packet alone.
    factory(QE_ASSET_TYPE_ANST).onAssetBufferDestroy(packetAsset, 1);
    // The group is still there, so the call on the wrong factory released nothing.
    EXPECT_NE(static_cast<QeAnimPacketAsset*>(packetAsset)->group, nullptr);
    factory(QE_ASSET_TYPE_ANPA).onAssetDestroy(packetAsset, 1); // nothing to do there
}
