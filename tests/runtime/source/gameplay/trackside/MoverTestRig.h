// What the mover tests share: a mover kind whose segments take the durations the test gives, a
// path of named nodes, and a manager on a test pool that records every output its movers fire.
#pragma once
#include "base/core/hashing/QeHash.h"
#include "gameplay/trackside/MoverBaseClass.h"
#include "gameplay/trackside/MoverComponents.h"
#include "gameplay/trackside/MoverPathNodes.h"
#include "gameplay/trackside/TracksideSystems.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace movertest {

inline uint32_t hashOf(const char* name)
{
    return qevo::QeNameHash(name).value;
}

// Segment i takes durations[i] seconds at speed 1 (0 past the end).
class TimedMover : public game::MoverBaseClass {
public:
    TimedMover(game::MoverManagerSystem* manager, qevo::QeIAllocPool& pool) : MoverBaseClass(manager, pool) {}
    float getSegmentDuration(uint32_t index) const override
    {
        return index < durations.size() ? durations[index] : 0.0f;
    }
    std::vector<float> durations;
};

// One output as the manager's observer saw it: "MoverAtNode" carries the node's index.
struct Output {
    uint32_t mover;
    uint32_t id;
    int32_t node;
    bool operator==(const Output& o) const { return mover == o.mover && id == o.id && node == o.node; }
};

inline std::ostream& operator<<(std::ostream& out, const Output& o)
{
    return out << "{mover " << o.mover << ", output " << o.id << ", node " << o.node << "}";
}

// A mover with its settings and, when named nodes are given, a collection naming them.
struct MoverUnderTest {
    MoverUnderTest(game::MoverManagerSystem& manager, qevo::QeIAllocPool& pool, const char* name,
                   std::vector<float> durations, const char* loop = "reset")
        : mover(&manager, pool)
    {
        settings.setName(name);
        settings.setLoopBehaviour(loop);
        mover.durations = std::move(durations);
        mover.bindSiblings(&settings, nullptr);
    }
    ~MoverUnderTest() { mover.getManager()->removeMover(&mover); }
    // Joins the manager with a path of the named nodes (resolved at the next update).
    void follow(const std::vector<std::string>& names)
    {
        for (const std::string& n : names)
            collection.addName(n.c_str());
        mover.collection = &collection;
        mover.nodesResolved = collection.getCount() == 0;
        ASSERT_EQ(mover.getManager()->addMover(&mover), qevo::QE_OK);
    }
    // Joins with a fixed number of segments and no nodes (a spline-like path).
    void segments(uint32_t count)
    {
        mover.segmentCount = float(count);
        mover.nodesResolved = true;
        ASSERT_EQ(mover.getManager()->addMover(&mover), qevo::QE_OK);
    }

    game::MoverBaseComponent settings;
    game::CollectionComponent collection;
    TimedMover mover;
};

struct MoverRig {
    MoverRig()
    {
        EXPECT_EQ(manager.initialiseWithPool(pool), qevo::QE_OK);
        manager.roleOverride = 2; // offline
        manager.raceTimeOverride = 0.0f;
        manager.racePhaseOverride = 1;
        manager.outputObserver = [](void* context, const game::MoverBaseClass& mover, uint32_t id, int32_t node) {
            static_cast<MoverRig*>(context)->outputs.push_back({mover.getNameHash(), id, node});
        };
        manager.observerContext = this;
    }
    ~MoverRig()
    {
        for (auto& node : nodes)
            manager.removeNode(node.get());
        manager.shutdown();
    }
    // Active nodes, found by name.
    void addNodes(const std::vector<std::string>& names)
    {
        for (const std::string& n : names) {
            nodes.push_back(std::make_unique<game::MoverNodeComponent>(&manager));
            nodes.back()->setName(n.c_str());
            ASSERT_EQ(nodes.back()->onActivate(), qevo::QE_OK);
        }
    }
    // The manager's frame at race time t.
    void at(float t, float dt = 1.0f / 60.0f)
    {
        manager.raceTimeOverride = t;
        manager.update(dt);
    }
    std::vector<Output> take()
    {
        std::vector<Output> out;
        out.swap(outputs);
        return out;
    }

    qetest::QeTestPool pool;
    game::MoverManagerSystem manager;
    std::vector<std::unique_ptr<game::MoverNodeComponent>> nodes;
    std::vector<Output> outputs;
};

} // namespace movertest
