// Particle visibility and fill: output records and visible items per view and scene, culling,
// the passes that get jobs, the shared buffer's limit, the Fill's vertices, indices and command
// blocks, and the wireframe blocks. Jobs run on the test's thread from the host's batch.
#include "renderer/scene/particles/QeRnParticleVis.h"

#include "base/core/QeErrno.h"
#include "engine/source/renderer/scene/particles/QeRnParticleTestPacks.h"
#include "renderer/scene/frame/QeFrameBuffer.h"
#include "renderer/scene/frame/QeRnVisibleList.h"
#include "renderer/scene/plugins/QeRnPlugin.h"
#include "tasks/jobs/QeJob.h"
#include "tasks/jobs/QeJobBatch.h"
#include "tasks/jobs/QeJobCommandList.h"
#include "tasks/jobs/QeRnJobBuffers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace qevo;

namespace qetest {

namespace {

// Exponent 0 covers zero and the subnormals, which step by 2^-24 without the implied leading one;
// other exponents use (1 + mantissa / 1024) x 2^(exponent - 15). 0xBE00 has exponent 15 and
// mantissa 512, so it reads as -1.5. Exponent 31 gets no treatment as infinity or NaN and would
// read as 65536 or more.
float halfToFloat(uint16_t h)
{
    const int exponent = (h >> 10) & 31;
    const float mantissa = float(h & 1023);
    const float magnitude = exponent == 0 ? mantissa * std::ldexp(1.0f, -24) : (1.0f + mantissa / 1024.0f) * std::ldexp(1.0f, exponent - 15);
    return (h & 0x8000) != 0 ? -magnitude : magnitude;
}

// A right-handed perspective looking down -Z, 90 degrees, near 0.1, far 100.
QeMatrix4 projection()
{
    // Vectors are rows here: clip z is z x row[2].z + row[3].z, and row[2].w = -1 makes clip w
    // equal to -z. After the divide, depth is 0 at z = -0.1 and 1 at z = -100, and a point with
    // positive z gets a negative w.
    QeMatrix4 m = {};
    const float nearClip = 0.1f, farClip = 100.0f;
    m.row[0].x = 1.0f;
    m.row[1].y = 1.0f;
    m.row[2].z = farClip / (nearClip - farClip);
    m.row[2].w = -1.0f;
    m.row[3].z = nearClip * farClip / (nearClip - farClip);
    return m;
}

// The translation sits in the fourth row, which matches the row vectors projection() is written
// for.
QeMatrix4 placedAt(float x, float y, float z)
{
    QeMatrix4 m;
    qeMatrixIdentity(&m);
    m.row[3] = QeVector4{x, y, z, 1.0f};
    return m;
}

// Each record is a 4-byte header whose first two bytes are the code, then the payload, rounded up
// to 4 bytes. A draw record starting at 0 therefore ends at 16. The walk stops after the end code,
// which is part of the result, or when fewer than 4 bytes remain. A code missing from the table
// counts as having no payload, so a new record type must be added there or the codes after it are
// misread.
std::vector<uint16_t> recordCodes(const uint8_t* block, uint32_t bytes)
{
    // Record lengths of the codes a particle block holds, on this build's pointer size.
    auto payload = [](uint16_t code) -> uint32_t {
        switch (code) {
        case QE_RN_CMD_PRIMITIVE_TYPE: return 4;
        case QE_RN_CMD_VERTEX_BUFFER: return 12 + sizeof(void*);
        case QE_RN_CMD_INDEX_BUFFER: case QE_RN_CMD_RASTERISER: return sizeof(void*);
        case QE_RN_CMD_BLEND: return sizeof(void*) + 4;
        case QE_RN_CMD_DRAW_INDEXED: return 12;
        default: return 0;
        }
    };
    std::vector<uint16_t> codes;
    uint32_t at = 0;
    while (at + 4 <= bytes) {
        uint16_t code;
        memcpy(&code, block + at, 2);
        codes.push_back(code);
        if (code == QE_RN_CMD_END)
            break;
        at = (at + 4 + payload(code) + 3) & ~3u;
    }
    return codes;
}

} // namespace

// Fixture with two scenes, each with its own draw-call bytes, description and visible list, all
// drawing in "main". A test starts a batch, begins a particle frame, adds views, then runs the
// queued jobs itself, so results can be read as soon as runJobs returns.
class RnParticleVisTest : public RnParticleTest {
protected:
    // The batch gets its job buffers before the host points at it, and the host is installed
    // globally before the passes are bound. An EXPECT is used because ASSERT cannot return from a
    // constructor.
    RnParticleVisTest() : batch(&pool, nullptr, 64, 32, 64u << 10), host(pool, nullptr, nullptr)
    {
        EXPECT_EQ(QeRnJobBuffers::allocate(batch), QE_OK);
        host.setJobBatch(&batch);
        qeRnSetPluginHost(&host);
        mainBit = qeRnIdBitOrTop(passes.findPass("main"));
        for (uint32_t s = 0; s < 2; ++s) {
            drawCalls[s].resize(4096);
            descs[s].drawCalls.setRange(drawCalls[s].data(), 4096);
            descs[s].passBits = mainBit;
            descs[s].sceneIdMask[0] = 1;
            descs[s].sortKind = QE_RN_SORT_BACK_TO_FRONT;
            lists[s] = QeRnVisibleList::create(pool, 16);
        }
        // The size is in QeVector4 elements of 16 bytes, hence the division; one workspace is
        // enough because jobs run one after another.
        workspace.resize(QE_JOB_MAX_WORKSPACE / 16);
        EXPECT_EQ(pfx->bindPasses(), QE_OK);
    }
    // pfx is reset first, while the lists, the plugin host and the batch still exist. The global
    // host pointer and the host's batch pointer are then cleared before the batch is released,
    // because both objects are destroyed right after this body.
    ~RnParticleVisTest() override
    {
        pfx->reset();
        for (QeRnVisibleList* list : lists)
            QeRnVisibleList::destroy(list);
        qeRnSetPluginHost(nullptr);
        host.setJobBatch(nullptr);
        batch.release();
    }
    // Rewinds the job count, the scratch memory and the command list over the same slots, so one
    // test can build several batches. It goes before beginFrame and addView; commands from an
    // earlier batch would otherwise run again and spoil the counts.
    void beginBatch()
    {
        batch.jobsUsed = 0;
        batch.scratchPool->reset();
        batch.list = QeJobCommandList(batch.slots, batch.slotCount, 0);
    }
    // Runs every job array appended since `from`.
    void runJobs(uint32_t from = 0)
    {
        // The count is read again on each turn, so commands appended by a running job would run
        // too. A failed ASSERT leaves just this helper, not the calling test.
        for (uint32_t c = from; c < batch.list.count; ++c) {
            uintptr_t address = 0;
            ASSERT_EQ(qeJobDecodeCommand(batch.list.items[c].word0, batch.list.items[c].word1, &address),
                      QE_JOBCMD_JOB_ARRAY);
            const QeJobArrayDesc* jobs = reinterpret_cast<const QeJobArrayDesc*>(address);
            for (uintptr_t j = 0; j < jobs->count; ++j)
                jobs->jobs[j].entry(&jobs->jobs[j], workspace.data());
        }
    }
    // The view matrix is identity, so the camera stands at the origin looking down -Z and the
    // projection alone serves as view-projection. The frustum is derived from that same matrix, so
    // the two must be changed together. Zeroing first leaves the fields not set here at 0.
    QeRnVisibilityRequest view(uint32_t passBits, uint32_t scenes)
    {
        QeRnVisibilityRequest r;
        memset(static_cast<void*>(&r), 0, sizeof(r));
        r.viewProjection = projection();
        qeMatrixIdentity(&r.view);
        r.frustum.fromMatrix(r.viewProjection, false);
        r.passBits = passBits;
        r.sceneCount = scenes;
        return r;
    }
    // Vis jobs of one view over `scenes` of the two scenes.
    void addView(const QeRnVisibilityRequest& r, uint32_t firstScene, uint32_t scenes)
    {
        // The list pointer is already advanced to the first scene, while descs is passed whole
        // beside firstScene. The request stores the view's address, so callers keep the view in a
        // named local until the jobs have run.
        const QeRnSceneJobRequest request = {&r, &lists[firstScene], descs, firstScene, scenes, &batch.list, nullptr, 0};
        pfx->addSceneJobs(request);
    }
    // Returns null when no instance could be created, and the placement and start are then
    // skipped. The transform is set before start, so the first particles already spawn at the
    // wanted depth.
    QeRnParticleEffectInstance* playAt(const char* name, float z)
    {
        QeRnParticleEffectInstance* e = pfx->createEffectInstance(pfx->getResources().findPrototypeByName(kPack, name));
        if (e != nullptr) {
            e->setTransform(placedAt(0.0f, 0.0f, z));
            e->start(true);
        }
        return e;
    }
    // One effect, "puff", made of simple emitter record 0 with material 100. The tests count five
    // particles from it after update(0.5f), and their expected sizes and counts rest on that
    // number.
    PackSpec pack()
    {
        PackSpec s;
        s.materials = {100};
        std::vector<uint8_t> r = simpleRecord(0, {0.0f, 100.0f, 10.0f});
        putF(r, 36, 0.0f);    // no speed: the particles stay at the spawn point
        // The limit is stored squared: 20 x 20 = 400. An emitter 10 m away has 100 and passes, so
        // a distance test does not hide it.
        putF(r, 140, 400.0f); // drawn up to 20 m
        s.simple = {r};
        s.effects = {{"puff", {0}, {}, {}, 0, 0}};
        return s;
    }

    QeJobBatch batch;
    QeRnPluginHost host;
    uint32_t mainBit = 0;
    // The descriptions keep pointers into these bytes, so the vectors must not be resized after
    // the constructor.
    std::vector<uint8_t> drawCalls[2];
    QeRnSceneVisDesc descs[2];
    // Owned by the fixture: created in the constructor from the pool and destroyed in the
    // destructor.
    QeRnVisibleList* lists[2] = {};
    std::vector<QeVector4> workspace; // 16-byte aligned
};

// A record belongs to a view, while a visible item belongs to a view and a scene. The first view
// covers scenes 0 and 1 and the second covers scene 1, giving two records but three items: one in
// list 0 and two in list 1.
TEST_F(RnParticleVisTest, TwoViewsGetTheirOwnRecordsAndTwoScenesOfAViewShareOne)
{
    ASSERT_EQ(loadPack(pack()), QE_OK);
    ASSERT_NE(playAt("puff", -10.0f), nullptr);
    pfx->update(0.5f);
    beginBatch();
    pfx->beginFrame(2, 1);
    const QeRnVisibilityRequest both = view(mainBit, 2);
    addView(both, 0, 2); // one view, two scenes
    const QeRnVisibilityRequest second = view(mainBit, 1);
    addView(second, 1, 1); // a second view with the second scene
    runJobs();
    ASSERT_EQ(pfx->getVisibleEmitterCount(QE_RN_PFX_SIMPLE), 2u) << "one record per view";
    EXPECT_NE(pfx->getVisibleEmitter(0, 0), pfx->getVisibleEmitter(0, 1));
    EXPECT_EQ(pfx->getVisibleEmitter(0, 0)->visibleCount, 5u);
    EXPECT_EQ(lists[0]->getCount(), 1u) << "the first view's first scene";
    EXPECT_EQ(lists[1]->getCount(), 2u) << "the first view's second scene and the second view's";
    const QeRnVisOutput* out = pfx->getVisibleEmitter(0, 0);
    EXPECT_EQ(out->self, out);
    // Two triangles for each of the five particles.
    EXPECT_EQ(out->draw.primitiveCount, 10u);
    EXPECT_EQ(out->draw.scbBlockBytes, QE_RN_PFX_SCB_BLOCK_BYTES);
    uint16_t code;
    memcpy(&code, out->draw.scbBlock, 2);
    EXPECT_EQ(code, QE_RN_CMD_END) << "a block the Fill never writes draws nothing";
}

TEST_F(RnParticleVisTest, AnEmitterWithNoParticleInsideTheViewReservesNothing)
{
    ASSERT_EQ(loadPack(pack()), QE_OK);
    ASSERT_NE(playAt("puff", 10.0f), nullptr); // behind the camera
    pfx->update(0.5f);
    beginBatch();
    pfx->beginFrame(1, 1);
    // The expected use is exactly what two lists of 512 slots take, so equality shows that the
    // culled emitter took no output record from the shared buffer.
    const uint32_t sharedAfterLists = 2 * 512 * QE_RN_PFX_VISIBLE_SLOT_BYTES;
    const QeRnVisibilityRequest r = view(mainBit, 1);
    addView(r, 0, 1);
    runJobs();
    EXPECT_EQ(pfx->getVisibleEmitterCount(QE_RN_PFX_SIMPLE), 0u);
    EXPECT_EQ(lists[0]->getCount(), 0u);
    // Mapping must succeed even when nothing is visible, so a frame without particles needs no
    // special path.
    EXPECT_TRUE(pfx->mapFrameBuffers());
    pfx->unmapFrameBuffers();
    EXPECT_EQ(pfx->getStatistics().sharedUsed, sharedAfterLists) << "only the two visible-emitter lists";
}

// The same live particles are offered to three kinds of view, and the number of queued commands
// tells whether the view got jobs. beginBatch sets that number back to 0 for each case, and the
// jobs themselves are not run.
TEST_F(RnParticleVisTest, OnlyViewsWithMainOrScreenPassesGetJobs)
{
    ASSERT_EQ(loadPack(pack()), QE_OK);
    ASSERT_NE(playAt("puff", -10.0f), nullptr);
    pfx->update(0.5f);
    const uint32_t other = qeRnIdBitOrTop(passes.findOrAddPass("shadowDepth"));
    const struct {
        uint32_t passBits;
        uint32_t commands;
    } cases[] = {{mainBit, 1}, {pfx->getScreenPassMask(), 0}, {other, 0}};
    // The emitter draws in "main", so a screen view finds it in no list.
    for (const auto& c : cases) {
        beginBatch();
        pfx->beginFrame(1, 1);
        const QeRnVisibilityRequest r = view(c.passBits, 1);
        addView(r, 0, 1);
        EXPECT_EQ(batch.list.count, c.commands) << "pass bits " << c.passBits;
    }
}

// Follows a whole frame: visibility jobs, mapping the buffers, Fill jobs, then reading the mapped
// memory before it is unmapped. Both modes draw the same particles, so the vertices and indices
// must agree and just the command block may differ.
TEST_F(RnParticleVisTest, FillWritesHalfFloatBillboardsIndicesAndTheCommandBlock)
{
    ASSERT_EQ(loadPack(pack()), QE_OK);
    ASSERT_NE(playAt("puff", -10.0f), nullptr);
    pfx->update(0.5f);
    for (bool wireframe : {false, true}) {
        // Set before the visibility jobs run, because the output record they make already carries
        // the block size of the mode.
        pfx->setWireframe(wireframe);
        beginBatch();
        pfx->beginFrame(1, 1);
        const QeRnVisibilityRequest r = view(mainBit, 1);
        addView(r, 0, 1);
        runJobs();
        ASSERT_EQ(pfx->getVisibleEmitterCount(0), 1u);
        ASSERT_TRUE(pfx->mapFrameBuffers());
        // Remembers where the Fill's commands begin. Running from 0 again would repeat the
        // visibility jobs and add a second record for the same emitter.
        const uint32_t filled = batch.list.count;
        pfx->submitFillJobs(batch.list, QE_RN_PFX_SIMPLE);
        pfx->submitFillJobs(batch.list, QE_RN_PFX_ADVANCED);
        EXPECT_EQ(batch.list.count, filled + 1) << "one job array; no advanced emitter";
        runJobs(filled);
        const QeRnVisOutput* out = pfx->getVisibleEmitter(0, 0);
        const QeRnParticleDrawRecord& d = out->draw;
        EXPECT_EQ(d.vertexStride, QE_RN_PFX_SIMPLE_VERTEX_STRIDE);
        EXPECT_EQ(d.vertexOffset, 0u);
        EXPECT_EQ(d.firstIndex, 0u);
        EXPECT_EQ(d.vertexBuffer, pfx->getVertexBuffer());
        EXPECT_EQ(d.scbBlockBytes, wireframe ? QE_RN_PFX_SCB_WIREFRAME_BLOCK_BYTES : QE_RN_PFX_SCB_BLOCK_BYTES);
        // Wireframe adds records 12 and 15 between 10 and 6; the others keep their order.
        const std::vector<uint16_t> expected =
            wireframe ? std::vector<uint16_t>{11, 9, 10, 12, 15, 6, 39} : std::vector<uint16_t>{11, 9, 10, 6, 39};
        EXPECT_EQ(recordCodes(d.scbBlock, d.scbBlockBytes), expected);
        // Vertices: size 1.5 in view space at the spawn point (0, 0, -10), corner (0,0) at -U-V.
        const uint16_t* v = reinterpret_cast<const uint16_t*>(pfx->getVertexRegion().memory);
        // Six halves make a vertex. A half between 8 and 16 steps by 1/128, about 0.008, so the
        // tolerance of 0.01 allows for one step at this depth.
        const float first[6] = {-1.5f, -1.5f, -10.0f, 1.0f, 0.0f, 0.0f};
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(halfToFloat(v[i]), first[i], 0.01f) << "value " << i;
        EXPECT_NEAR(halfToFloat(v[6 + 0]), -1.5f, 0.01f) << "(1,0) is +U-V: U is up";
        EXPECT_NEAR(halfToFloat(v[6 + 1]), 1.5f, 0.01f);
        const uint16_t* idx = reinterpret_cast<const uint16_t*>(pfx->getIndexRegion().memory);
        // Each particle adds 4 to the quad's two triangles, 0 1 3 and 0 3 2, so the second quad
        // starts at 4 5 7.
        const uint16_t tri[12] = {0, 1, 3, 0, 3, 2, 4, 5, 7, 4, 7, 6};
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(idx[i], tri[i]) << "index " << i;
        pfx->unmapFrameBuffers();
        // Four vertices of six 2-byte halves are 48 bytes a particle, and six 2-byte indices are
        // 12. The second turn of the loop expects the same totals, so the figures must not add up
        // over frames.
        EXPECT_EQ(pfx->getStatistics().vertexUsed, 5u * 48u);
        EXPECT_EQ(pfx->getStatistics().indexUsed, 5u * 12u);
        EXPECT_EQ(pfx->getStatistics().visibleParticles, 5u);
    }
}

// The second update runs while the emitter is paused, so the particles of the first half second
// must outlive it and still give a record and a visible item.
TEST_F(RnParticleVisTest, APausedEmitterIsStillDrawn)
{
    ASSERT_EQ(loadPack(pack()), QE_OK);
    QeRnParticleEffectInstance* e = playAt("puff", -10.0f);
    pfx->update(0.5f);
    e->pause();
    pfx->update(0.5f);
    beginBatch();
    pfx->beginFrame(1, 1);
    const QeRnVisibilityRequest r = view(mainBit, 1);
    addView(r, 0, 1);
    runJobs();
    EXPECT_EQ(pfx->getVisibleEmitterCount(0), 1u);
    EXPECT_EQ(lists[0]->getCount(), 1u);
}

TEST_F(RnParticleVisTest, ASharedBufferTooSmallForTheVisibleListsDrawsNothing)
{
    QeRnParticleSettings s;
    s.sharedBufferSize = 1024; // two lists of 512 slots need 16 KiB
    const QeRnParticleManagerDesc desc = {&pool, &manager, &passes, nullptr, nullptr, &s, false, nullptr, nullptr};
    QeRnParticleManager small(desc);
    // The small size is no creation error; the manager still makes instances and updates them.
    ASSERT_EQ(small.getCreateError(), QE_OK);
    ASSERT_EQ(loadPack(pack()), QE_OK);
    QeRnParticleEffectInstance* e = small.createEffectInstance(pfx->getResources().findPrototypeByName(kPack, "puff"));
    ASSERT_NE(e, nullptr);
    e->setTransform(placedAt(0.0f, 0.0f, -10.0f));
    e->start(true);
    small.update(0.5f);
    beginBatch();
    small.beginFrame(1, 1);
    const QeRnVisibilityRequest r = view(mainBit, 1);
    const QeRnSceneJobRequest request = {&r, &lists[0], descs, 0, 1, &batch.list, nullptr, 0};
    small.addSceneJobs(request);
    EXPECT_EQ(batch.list.count, 0u);
}

} // namespace qetest
