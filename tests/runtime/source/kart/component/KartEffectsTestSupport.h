// Fixtures of the kart effect tests: a spawner that makes render effects without a world and
// counts them, an attachment helper that records its attaches, detaches and placements, and the kart module's
// table (48 slots, 13 packages) over them with the render commands recorded.
#pragma once
#include "animation/AttachmentHelper.h"
#include "base/core/maths/QeVector.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/source/renderer/scene/interfaces/QeRenderTestSupport.h"
#include "engine/systems/attachments/QeAttachmentPoint.h"
#include "engine/systems/attachments/QeAttachmentPointRegistry.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"
#include "kart/component/ParticleEffectTable.h"
#include "renderer/scene/interfaces/QeRenderParticleEffect.h"
#include "support/QeTestPool.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace kartfx {

// Lets the effect table run without a world or a renderer. EffectRig builds the table on a test
// pool and hands it the package ids and a CountingSpawner, so a spawn by the table ends in that
// spawner, which owns what it makes and counts it. RecordingAttachmentHelper stands in for a
// kart's attachment points and logs each call as text, so a test can compare the order of
// attaches, placements and detaches.
constexpr uint64_t kDefaultPackage = 0xD0D0D0D0D0D0D0D0ull;
constexpr uint64_t kVanityPackage = 0x7A7A7A7A7A7A7A7Aull;

class CountingSpawner : public game::ParticleEffectSpawner {
public:
    qevo::QEerrno spawnEffectObject(const qevo::QeRnParticleEffectDesc& desc, game::ParticleEffectObject* out) override
    {
        // A set `fail` returns before anything is recorded: `descs`, the counters and `*out` stay
        // as they were.
        if (fail)
            return qevo::QE_ENOMEM;
        descs.push_back(desc);
        // Only the first byte differs: the first object gets 1, the second 2. The first 255 ids
        // are distinct and non-zero.
        const uint8_t id[16] = {uint8_t(spawned + 1)};
        records.push_back(std::make_unique<qevo::QeWorldObjectRecord>(id, nullptr, nullptr));
        effects.push_back(std::make_unique<qevo::QeRenderParticleEffect>(desc));
        // The raw pointers stay valid while the vectors grow, because growth moves the unique_ptrs
        // and not the objects they own.
        out->object = records.back().get();
        out->effect = effects.back().get();
        ++spawned;
        return qevo::QE_OK;
    }
    // Only counts. The record and the effect live on until the spawner goes, so a test can still
    // look at them.
    void despawnEffectObject(const game::ParticleEffectObject&) override { ++despawned; }

    bool fail = false;
    uint32_t spawned = 0;
    uint32_t despawned = 0;
    std::vector<qevo::QeRnParticleEffectDesc> descs;
    std::vector<std::unique_ptr<qevo::QeWorldObjectRecord>> records;
    std::vector<std::unique_ptr<qevo::QeRenderParticleEffect>> effects;
};

// Points named as given, each at the identity; no names: no point list at all.
class RecordingAttachmentHelper : public game::AttachmentHelper {
public:
    // The base class needs the set before this class's own members exist, so makeSet leaves it in
    // the static `lastSet`, and `set` copies it from there for the destructor.
    explicit RecordingAttachmentHelper(std::initializer_list<const char*> names)
        : game::AttachmentHelper(nullptr, nullptr, makeSet(names)), set(lastSet)
    {
    }
    ~RecordingAttachmentHelper() override { qevo::qeDeleteFromPool(&setPool, set); }

    // The call is logged even for an index without a point; only the result then differs,
    // kNoSuchPoint instead of QE_OK.
    qevo::QEerrno attachToPointIndex(int32_t index, qevo::QeWorldObjectRecord* object) override
    {
        calls.push_back("attach " + std::to_string(index));
        attached.push_back(object);
        return getPoint(index) != nullptr ? qevo::QE_OK : kNoSuchPoint;
    }
    qevo::QEerrno detachObject(qevo::QeWorldObjectRecord*) override
    {
        calls.push_back("detach");
        return qevo::QE_OK;
    }
    qevo::QEerrno placeAttached(qevo::QeWorldObjectRecord*) override
    {
        calls.push_back("place");
        return qevo::QE_OK;
    }

    std::vector<std::string> calls;
    std::vector<qevo::QeWorldObjectRecord*> attached;

private:
    static qevo::QeAttachmentPointSet* makeSet(std::initializer_list<const char*> names)
    {
        lastSet = nullptr;
        if (names.size() == 0)
            return nullptr;
        lastSet = qevo::qeNewFromPool<qevo::QeAttachmentPointSet>(&setPool, setPool);
        qevo::QeMatrix4 identity;
        qevo::qeMatrixIdentity(&identity);
        for (const char* name : names)
            lastSet->points.pushBack(qevo::qeNewFromPool<qevo::QeAttachmentOffsetPoint>(&setPool, name, identity));
        return lastSet;
    }
    // Static because makeSet runs while the base is being constructed, when a pool held as an
    // ordinary member would not exist yet.
    static inline qetest::QeTestPool setPool;
    static inline qevo::QeAttachmentPointSet* lastSet = nullptr;
    qevo::QeAttachmentPointSet* set;
};

struct EffectRig {
    EffectRig()
    {
        // Package 0 is the default one and 1 to 12 all share the vanity id.
        uint64_t packages[13] = {kDefaultPackage};
        for (uint32_t i = 1; i < 13; ++i)
            packages[i] = kVanityPackage;
        table.construct(48, packages, 13, &spawner);
    }

    // Declaration order matters: the table comes last, so it is destroyed first, while its pool
    // and the spawner it was given still exist.
    qetest::QeTestPool pool;
    qetest::QeRecordingProxyManager manager;
    CountingSpawner spawner;
    game::ParticleEffectTable table{&pool};
};

} // namespace kartfx
