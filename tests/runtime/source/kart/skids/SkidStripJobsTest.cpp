// The skid strips' drawing jobs on a fake view set: culling and the distance fade, the packet per
// strip, scene and pass, the scenes' item lists and draw-call buffers filling up, and five jobs
// over one render list at once.
#include "kart/skids/SkidMarkRenderer.h"
#include "kart/skids/SkidTrails.h"
#include "renderer/scene/frame/QeFrameBuffer.h"
#include "renderer/scene/frame/QeRnFrame.h"
#include "renderer/scene/frame/QeRnVisibleList.h"
#include "support/QeTestPool.h"
#include "tasks/jobs/QeJob.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <vector>

using qevo::QeVector4;

namespace {

constexpr uint32_t kMainBit = 1;
constexpr uint32_t kDefaultPass = 3;
constexpr uint32_t kSceneBytes = 64 * 1024;

// What a packet says: its records' codes, the "m_points" vector count, the alpha it fades with
// and the triangles of its draw.
struct Packet {
    std::vector<uint16_t> codes;
    uint32_t pointVectors = 0;
    float alpha = -1.0f;
    uint32_t triangles = 0;
};

Packet readPacket(const uint8_t* base, uint32_t used)
{
    Packet packet;
    uint32_t at = 0;
    while (at < used) {
        uint16_t code;
        std::memcpy(&code, base + at, 2);
        packet.codes.push_back(code);
        uint32_t fixed = 0, data = 0;
        switch (code) {
        case 41: fixed = sizeof(void*) + 4; break;
        case 43: case 44: {
            fixed = 8;
            uint32_t count;
            std::memcpy(&count, base + at + 8, 4);
            data = count * 16;
            const uint32_t dataAt = (at + 4 + fixed + 15) & ~15u;
            if (code == 43)
                packet.pointVectors = count;
            else
                std::memcpy(&packet.alpha, base + dataAt, 4);
            break;
        }
        case 9: fixed = 12 + sizeof(void*); break;
        case 11: fixed = 4; break;
        case 5:
            fixed = 8;
            std::memcpy(&packet.triangles, base + at + 8, 4);
            break;
        case 40: return packet;
        default: return packet;
        }
        uint32_t end = at + 4 + fixed;
        if (data != 0)
            end = ((end + 15) & ~15u) + data;
        at = (end + 3) & ~3u;
    }
    return packet;
}

// One scene of the fake view: its draw-call buffer and item list.
struct FakeScene {
    FakeScene(qetest::QeTestPool& pool, uint32_t listCapacity, uint32_t bufferBytes)
        : bytes(new uint8_t[bufferBytes + 16]), list(qevo::QeRnVisibleList::create(pool, listCapacity))
    {
        uint8_t* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(bytes.get()) + 15) & ~uintptr_t(15));
        drawCalls.setRange(aligned, bufferBytes);
    }
    ~FakeScene() { qevo::QeRnVisibleList::destroy(list); }
    Packet packet(uint32_t item) const
    {
        const qevo::QeRnVisibleItem& it = list->items[item];
        return readPacket(drawCalls.base + it.commandOffset, it.commandBytes);
    }

    std::unique_ptr<uint8_t[]> bytes;
    qevo::QeFrameBuffer drawCalls;
    qevo::QeRnVisibleList* list;
};

class SkidStripJobs : public ::testing::Test {
protected:
    void SetUp() override
    {
        material.passCount = 1;
        material.passes[0] = game::RibbonMaterialPass{kMainBit, kDefaultPass, state, 8};
        ASSERT_EQ(render.addStyle("skid_plain", &material, 0, 1), 0);
        render.setMeshes(&tokens[0], &tokens[1], &tokens[2]);
        // Planes every sphere is inside: these tests are about what comes after the cull.
        for (QeVector4& plane : view.frustum.planes)
            plane = QeVector4{0, 0, 0, 1};
        view.eye = QeVector4{0, 0, 0, 1};
    }

    // A strip of `points` points along x from `x0`, 1 apart, drawn with `style`.
    int32_t addStrip(uint32_t points, float x0 = 0.0f, int32_t style = 0, float z = 0.0f)
    {
        const int32_t t = written.allocate(nullptr, style);
        for (uint32_t i = 0; i < points; ++i)
            written.addPoint(t, QeVector4{x0 + float(i), 0, z, 1}, QeVector4{0, 1, 0, 0}, QeVector4{0, 0, 1, 0}, 1.0f);
        return t;
    }

    void publish()
    {
        render.synchronise(written);
        render.buildRenderList();
    }

    // The view set of `scenes` and its request.
    qevo::QeRnSceneJobRequest requestFor(std::vector<FakeScene*> scenes)
    {
        lists.clear();
        for (size_t i = 0; i < scenes.size(); ++i) {
            descs[i].drawCalls.shareFrom(scenes[i]->drawCalls);
            descs[i].passBits = kMainBit;
            descs[i].sortKind = 0;
            lists.push_back(scenes[i]->list);
        }
        qevo::QeRnSceneJobRequest request = {};
        request.request = &view;
        request.lists = lists.data();
        request.descs = descs;
        request.descCount = uint32_t(scenes.size());
        return request;
    }

    // Every job of the request, one after the other on this thread.
    uint32_t drawAll(const qevo::QeRnSceneJobRequest& request)
    {
        game::SkidStripJobData jobs[game::SkidMarkRenderer::kMaxStripJobs];
        const uint32_t count = render.prepareStripJobs(request, kDefaultPass, jobs);
        for (uint32_t j = 0; j < count; ++j)
            game::SkidMarkRenderer::drawStrips(jobs[j]);
        return count;
    }

    qetest::QeTestPool pool;
    uint8_t state[8] = {};
    int tokens[3] = {};
    game::RibbonMaterialInfo material = {};
    game::SkidMarkRenderer render;
    game::SkidTrailSet written;
    qevo::QeRnVisibilityRequest view = {};
    qevo::QeRnSceneVisDesc descs[2];
    std::vector<qevo::QeRnVisibleList*> lists;
};

TEST_F(SkidStripJobs, TheAlphaFadesPastOneHundredUnitsAndFromOneFiftyNoSlotIsTaken)
{
    const int32_t t = addStrip(3);
    publish();
    const game::SkidTrail& strip = render.getDrawn().get(uint32_t(t));
    struct Case {
        float beyond; // from the camera to the sphere, past its radius
        bool listed;
        float alpha;
    };
    const Case cases[] = {{0.0f, true, 1.0f},  {100.0f, true, 1.0f}, {130.0f, true, 0.4f},
                          {149.0f, true, 0.02f}, {150.0f, false, 0}, {400.0f, false, 0}};
    for (const Case& c : cases) {
        FakeScene scene(pool, 8, kSceneBytes);
        view.eye = QeVector4{strip.bounds.x, strip.bounds.y, strip.bounds.z + strip.bounds.w + c.beyond, 1};
        drawAll(requestFor({&scene}));
        ASSERT_EQ(scene.list->getCount(), c.listed ? 1u : 0u) << c.beyond;
        if (c.listed) {
            EXPECT_NEAR(scene.packet(0).alpha, c.alpha, 1e-4f) << c.beyond;
        }
    }
    // The fade is the view's: the strip keeps its own.
    EXPECT_FLOAT_EQ(render.getDrawn().get(uint32_t(t)).tint.x, 1.0f);
}

TEST_F(SkidStripJobs, NPointsUploadTwoNVectorsAndDrawTwoNMinusTwoTriangles)
{
    const uint32_t counts[] = {2, 3, 17, 30};
    for (uint32_t n : counts)
        addStrip(n, float(n), 0, float(n));
    publish();
    FakeScene scene(pool, 8, kSceneBytes);
    drawAll(requestFor({&scene}));
    ASSERT_EQ(scene.list->getCount(), 4u);
    std::set<uint32_t> seen;
    for (uint32_t i = 0; i < 4; ++i) {
        const Packet packet = scene.packet(i);
        EXPECT_EQ(packet.codes, (std::vector<uint16_t>{41, 43, 44, 9, 11, 5, 40}));
        EXPECT_EQ(packet.pointVectors % 2, 0u);
        const uint32_t n = packet.pointVectors / 2;
        EXPECT_EQ(packet.triangles, 2 * n - 2) << n;
        seen.insert(n);
    }
    EXPECT_EQ(seen, (std::set<uint32_t>{2, 3, 17, 30}));
}

TEST_F(SkidStripJobs, AFullListIsLeftAsItWasAndTheOtherScenesStillDraw)
{
    addStrip(3);
    addStrip(3, 10.0f);
    publish();
    FakeScene full(pool, 1, kSceneBytes);
    FakeScene open(pool, 8, kSceneBytes);
    drawAll(requestFor({&full, &open}));
    EXPECT_EQ(full.list->getCount(), 1u) << "the counter is back where the list ends";
    EXPECT_EQ(open.list->getCount(), 2u);
    // A scene without a list takes no draws.
    FakeScene other(pool, 8, kSceneBytes);
    qevo::QeRnSceneJobRequest request = requestFor({&other, &open});
    lists[0] = nullptr;
    drawAll(request);
    EXPECT_EQ(other.list->getCount(), 0u);
    EXPECT_EQ(open.list->getCount(), 4u);
}

TEST_F(SkidStripJobs, AFullDrawCallBufferLeavesTheItemWithoutAPacket)
{
    addStrip(30);
    addStrip(2, 40.0f);
    publish();
    FakeScene small(pool, 8, 256); // room for the two-point strip's packet, not the long one's
    drawAll(requestFor({&small}));
    ASSERT_EQ(small.list->getCount(), 2u);
    uint32_t empty = 0, drawn = 0;
    for (uint32_t i = 0; i < 2; ++i) {
        const qevo::QeRnVisibleItem& item = small.list->items[i];
        if (item.commandBytes == 0)
            ++empty;
        else
            drawn += small.packet(i).triangles == 2 ? 1u : 0u;
    }
    EXPECT_EQ(empty, 1u);
    EXPECT_EQ(drawn, 1u);
    EXPECT_LE(small.drawCalls.counter.load(), 256u) << "a refused packet's bytes are given back";
}

// A material drawing several passes in the same scene: a packet per pass, each within the
// scratch bound, rather than one packet that would not fit.
TEST_F(SkidStripJobs, EachMatchingPassHasItsOwnPacket)
{
    game::RibbonMaterialInfo fourPasses = material;
    fourPasses.passCount = 4;
    for (uint32_t p = 0; p < 4; ++p)
        fourPasses.passes[p] = game::RibbonMaterialPass{kMainBit, kDefaultPass, state, 8};
    fourPasses.passes[3].passId = kDefaultPass + 1; // another stage: not drawn here
    render.clearStyles();
    ASSERT_EQ(render.addStyle("skid_layers", &fourPasses, 0, 1), 0);
    addStrip(30);
    publish();
    FakeScene scene(pool, 8, kSceneBytes);
    drawAll(requestFor({&scene}));
    ASSERT_EQ(scene.list->getCount(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_LE(scene.list->items[i].commandBytes, game::SkidMarkRenderer::kPacketBytes);
        EXPECT_EQ(scene.packet(i).codes, (std::vector<uint16_t>{41, 43, 44, 9, 11, 5, 40}));
    }
}

TEST_F(SkidStripJobs, StripsWithoutALoadedMaterialOrAStyleNeverDraw)
{
    render.clearStyles();
    ASSERT_EQ(render.addStyle("skid_plain", &material, 0, 1), 0);
    ASSERT_EQ(render.addStyle("skid_unloaded", nullptr, -1, -1), 1);
    addStrip(3, 0.0f, 1);
    addStrip(3, 10.0f, 5); // beyond the table
    addStrip(1, 20.0f, 0); // one point
    publish();
    EXPECT_EQ(render.getRenderCount(), 0u);
    FakeScene scene(pool, 8, kSceneBytes);
    EXPECT_EQ(drawAll(requestFor({&scene})), 0u);
    EXPECT_EQ(scene.list->getCount(), 0u);
    // No styles at all: nothing is drawn either.
    render.clearStyles();
    addStrip(3, 30.0f, 0);
    publish();
    EXPECT_EQ(render.getRenderCount(), 0u);
}

// Up to five jobs share the render list in contiguous ranges; run at once, each on its own
// thread through the job entry, they list every strip once in every scene.
TEST_F(SkidStripJobs, FiveJobsAtOnceListEveryStripOnceInEveryScene)
{
    struct Case {
        uint32_t strips;
        uint32_t jobs;
    };
    const Case cases[] = {{0, 0}, {1, 1}, {3, 3}, {5, 5}, {23, 5}, {100, 5}};
    for (const Case& c : cases) {
        written.clear();
        for (uint32_t i = 0; i < c.strips; ++i)
            addStrip(2 + i % 29, float(i % 10) * 4.0f, 0, float(i / 10) * 4.0f);
        publish();
        ASSERT_EQ(render.getRenderCount(), c.strips);
        FakeScene a(pool, 128, 160 * 1024), b(pool, 128, 160 * 1024);
        const qevo::QeRnSceneJobRequest request = requestFor({&a, &b});
        game::SkidStripJobData data[game::SkidMarkRenderer::kMaxStripJobs];
        const uint32_t count = render.prepareStripJobs(request, kDefaultPass, data);
        ASSERT_EQ(count, c.jobs) << c.strips;
        uint32_t next = 0;
        for (uint32_t j = 0; j < count; ++j) {
            EXPECT_EQ(data[j].first, next);
            EXPECT_GT(data[j].end, data[j].first);
            next = data[j].end;
        }
        EXPECT_EQ(next, c.strips);
        qevo::QeJob jobs[game::SkidMarkRenderer::kMaxStripJobs] = {};
        std::vector<std::thread> workers;
        for (uint32_t j = 0; j < count; ++j) {
            qevo::QeJobBinding bindings[qevo::QE_JOB_BINDING_COUNT] = {};
            bindings[0] = qevo::QeJobBinding::make(1, uint32_t(sizeof(data[j])), &data[j]);
            ASSERT_EQ(jobs[j].setBuffers(bindings), qevo::QE_OK);
            jobs[j].setEntry(&game::SkidMarkRenderer::drawStripsJob);
        }
        for (uint32_t j = 0; j < count; ++j)
            workers.emplace_back([&jobs, j] { jobs[j].entry(&jobs[j], nullptr); });
        for (std::thread& worker : workers)
            worker.join();
        for (FakeScene* scene : {&a, &b}) {
            ASSERT_EQ(scene->list->getCount(), c.strips);
            std::set<uint32_t> offsets;
            uint32_t vectors = 0;
            for (uint32_t i = 0; i < c.strips; ++i) {
                ASSERT_GT(scene->list->items[i].commandBytes, 0u);
                offsets.insert(scene->list->items[i].commandOffset);
                vectors += scene->packet(i).pointVectors;
            }
            EXPECT_EQ(offsets.size(), c.strips) << "every packet has its own place";
            uint32_t expected = 0;
            for (uint32_t i = 0; i < c.strips; ++i)
                expected += 2 * (2 + i % 29);
            EXPECT_EQ(vectors, expected);
        }
    }
}

} // namespace
