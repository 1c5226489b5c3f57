// The karts' attachment helpers across races: the next race's kart object often takes the last
// one's block, and its point set may be new, at another address or at the old one. The helper
// must then be made again over the set the object has now, with the kart's effect points in it.
#include "gameplay/spawning/KartAttachmentHelpers.h"

#include "base/core/memory/QeMemoryHeap.h"
#include "engine/systems/attachments/QeAttachmentComponent.h"
#include "engine/systems/attachments/QeAttachmentPointRegistry.h"
#include "engine/systems/attachments/QeAttachmentSystem.h"
#include "engine/systems/world/builder/QeGameObjectAssetResolver.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "game_values/GameValueDatabase.h"
#include "kart/component/Kart.h"
#include "runtime/source/game_values/GameValueTestFile.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace qevo;

const char* const kKartEffectPointValues = "collection kart_attach_points point\n"
                            "  record exhaust\n"
                            "    name string at_exhaust\n"
                            "    z float -1\n"
                            "  end\n"
                            "  record body\n"
                            "    name string at_body\n"
                            "    y float 0.5\n"
                            "  end\n"
                            "end\n";

// A kart's world object: the root and its "Attachment" component, which takes a set from the
// registry as it is initialised and gives it back as it goes.
struct KartRaceObject {
    explicit KartRaceObject(QeAttachmentSystem& system) : root(&system), points(&system.registry)
    {
        kids[0] = &points;
        root.children = kids;
        root.count = 1;
        points.parent = &root;
        QeGameObjectBuildContext context;
        QeGameObjectAssetResolver resolver{nullptr};
        EXPECT_EQ(points.initialise(context, resolver), QE_OK);
    }
    ~KartRaceObject()
    {
        root.children = nullptr;
        root.count = 0;
    }
    QeWorldObjectComponent root;
    QeAttachmentComponent points;
    QeGameComponent* kids[1] = {};
};

// The game's heaps hand a freed small block out again first, as the memory maps' heaps do.
struct TwoKartRaces {
    TwoKartRaces()
    {
        EXPECT_EQ(db.initialise(&valuesPool, nullptr), QE_OK);
        qetool::TuningSet set;
        std::string error;
        EXPECT_TRUE(qetool::readTuningSource("kart_points", kKartEffectPointValues, std::strlen(kKartEffectPointValues), &set, &error)) << error;
        const std::vector<uint8_t> file = qetool::writeGameValueFile(1, set.values);
        EXPECT_EQ(db.readFile(file.data(), uint32_t(file.size())), QE_OK);
    }
    ~TwoKartRaces()
    {
        kart.worldObject = nullptr;
        object.reset();
        db.shutdown();
    }
    game::AttachmentHelper* helperFor() { return helpers.helperFor(kart, 0, &system); }
    QeAttachmentPointSet* currentSet() const { return system.registry.getSet(object->points.setIndex); }

    std::vector<uint8_t> buffer = std::vector<uint8_t>(1u << 20);
    QeMemoryHeap heap{buffer.data(), uint32_t(buffer.size()), QeHeapDesc(QeAllocDesc("test"), 32, true)};
    qetest::QeTestPool valuesPool;
    game::GameValueDatabase db;
    QeAttachmentSystem system{heap};
    std::optional<KartRaceObject> object;
    game::Kart kart;
    game::KartAttachmentHelpers helpers;
};

TEST(KartAttachmentHelpers, TheNextRacesKartObjectAtTheSameAddressGetsAHelperOverItsOwnSet)
{
    struct Case {
        const char* name;
        bool setElsewhere; // a block of the set's size is taken between the races
    };
    const Case cases[] = {{"new set at the old set's address", false}, {"new set at another address", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoKartRaces twoRaces;
        twoRaces.object.emplace(twoRaces.system);
        twoRaces.kart.worldObject = &twoRaces.object->root;
        game::AttachmentHelper* first = twoRaces.helperFor();
        ASSERT_NE(first, nullptr);
        const QeAttachmentPointSet* firstSet = twoRaces.currentSet();
        ASSERT_NE(firstSet, nullptr);
        EXPECT_EQ(firstSet->points.size(), 2u) << "the kart's effect points";
        EXPECT_EQ(twoRaces.helperFor(), first) << "kept within a race";
        EXPECT_GE(first->findPointIndex("at_body"), 0);

        const QeWorldObjectComponent* lastObject = &twoRaces.object->root;
        twoRaces.object.reset();
        void* blocker = c.setElsewhere ? twoRaces.heap.allocate(sizeof(QeAttachmentPointSet), 16) : nullptr;
        twoRaces.object.emplace(twoRaces.system);
        ASSERT_EQ(&twoRaces.object->root, lastObject);
        ASSERT_EQ(twoRaces.currentSet() == firstSet, !c.setElsewhere);

        game::AttachmentHelper* next = twoRaces.helperFor();
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next->getPointSet(), twoRaces.currentSet());
        EXPECT_EQ(twoRaces.currentSet()->points.size(), 2u) << "the effect points are added to the new set";
        EXPECT_GE(next->findPointIndex("at_exhaust"), 0);
        twoRaces.heap.deallocate(blocker);
    }
}

} // namespace
