// Players of one test clip ("height" rises 10 a second over 10 s), each starting 0.01 s after the
// one before, with a target that keeps what the last apply saw and on which thread, and a worker
// map whose set "Animation" has two threads. For tests that step players through jobs and check
// every one afterwards. The players need the keyframe pool.
#pragma once
#include "base/core/memory/QeLockedPool.h"
#include "base/core/memory/QeMemoryHeap.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/threads/QeThread.h"
#include "base/core/xml/QeXmlReader.h"
#include "engine/source/engine/systems/animation/keyframes/KeyframeTestPackage.h"
#include "engine/systems/animation/keyframes/QeKeyframeBinding.h"
#include "engine/systems/animation/keyframes/QeKeyframeChannelSet.h"
#include "engine/systems/animation/playback/QeAnimClock.h"
#include "engine/systems/animation/playback/QeAnimPlayer.h"
#include "support/QeTestHeap.h"
#include "support/QeTestPool.h"
#include "tasks/jobs/QeWorkerMap.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kftest {

struct KeepTarget : qevo::QeAnimTarget {
    void apply(const qevo::QeKeyframeOutputBlock& output, uint32_t) override
    {
        seen = output.values[0];
        thread = qevo::qeGetCurrentThreadId();
    }
    float seen = -1.0f;
    uint64_t thread = 0;
};

class HeightPlayers {
public:
    HeightPlayers(qevo::QeIAllocPool& pool, uint32_t count)
        : packet(qevo::QE_KEYFRAME_LINEAR_SCALAR, {{"height", 4, {0.0f, 10.0f}, {0.0f, 100.0f}}}, 10.0f),
          clocks(count), outputs(new qevo::QeKeyframeOutputBlock[count]), kept(count)
    {
        EXPECT_EQ(clip.setGroupCount(1), qevo::QE_OK);
        clip.setGroup(0, packet.group);
        EXPECT_GE(qevo::qeFillNameTable(targets, 0, clip), 0);
        EXPECT_EQ(bindings.bind(clip, targets), qevo::QE_OK);
        for (uint32_t i = 0; i < count; ++i) {
            clocks[i].length = clocks[i].duration = 10.0f;
            clocks[i].setTime(0.01f * float(i));
            EXPECT_EQ(outputs[i].init(targets.slotCount(0)), qevo::QE_OK);
            players.push_back(std::make_unique<qevo::QeAnimPlayer>(pool));
            qevo::QeAnimPlayer& p = *players.back();
            p.clock = &clocks[i];
            p.channelSet = &clip;
            p.bindings = &bindings;
            p.output = &outputs[i];
            EXPECT_EQ(p.addTarget(&kept[i]), qevo::QE_OK);
        }
    }
    ~HeightPlayers()
    {
        players.clear();
        outputs.reset();
        bindings.clear();
        clip.clear();
    }

    // After `frames` frames of dt: every player applied its height off the calling thread.
    void expectApplied(int frames, float dt)
    {
        const uint64_t self = qevo::qeGetCurrentThreadId();
        for (uint32_t i = 0; i < kept.size(); ++i) {
            ASSERT_NEAR(kept[i].seen, 10.0f * (0.01f * float(i) + dt * float(frames)), 1e-3f) << i;
            ASSERT_NE(kept[i].thread, self) << i;
        }
    }

    TestPacket packet;
    qevo::QeKeyframeChannelSet clip;
    qevo::QeKeyframeTargetList targets;
    qevo::QeKeyframeBindingSet bindings;
    std::vector<qevo::QeAnimClock> clocks;
    std::unique_ptr<qevo::QeKeyframeOutputBlock[]> outputs;
    std::vector<KeepTarget> kept;
    std::vector<std::unique_ptr<qevo::QeAnimPlayer>> players;
};

// The worker set "Animation" of two threads, as data/system/worker_map.xml has it.
class AnimationWorkers {
public:
    AnimationWorkers()
        : text(R"(<workerMap>
  <workerThread name="animation_worker0" core="0" priority="normal" stacksize="0x40000"/>
  <workerThread name="animation_worker1" core="1" priority="normal" stacksize="0x40000"/>
  <workerSet name="Animation" jobpoolsize="65536">
    <worker thread="animation_worker0"/>
    <worker thread="animation_worker1"/>
  </workerSet>
</workerMap>)"),
          stream(text.data(), uint32_t(text.size())), reader(&stream, &readerPool, 2048), buffer(8u << 20),
          pool(buffer.aligned(), 8u << 20, qevo::QeHeapDesc(qevo::QeAllocDesc("workers"), 32)),
          map(std::make_unique<qevo::QeWorkerMap>(&pool))
    {
        EXPECT_EQ(reader.open(), qevo::QE_OK);
        EXPECT_EQ(map->load(reader), qevo::QE_OK);
    }
    ~AnimationWorkers() { map.reset(); } // stops the threads while the pool is alive
    qevo::QeWorkerSet* set() const { return map->findWorkerSet("Animation"); }

    std::string text;
    qevo::QeMemoryReadStream stream;
    qetest::QeTestPool readerPool;
    qevo::QeXmlReader reader;
    qetest::QeTestBuffer buffer;
    qevo::QeLockedPool<qevo::QeMemoryHeap> pool;
    std::unique_ptr<qevo::QeWorkerMap> map;
};

} // namespace kftest
