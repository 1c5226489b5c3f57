// The light plugin: cull spheres from the set-up commands, the key light, the per-view light
// lists under their capacity, which jobs a view gets, gathers with filter words, the pass names
// and the light pass record.
#include "renderer/scene/plugins/QeRnLightPlugin.h"

#include "base/core/maths/QeFrustum.h"
#include "base/core/maths/QeVector.h"
#include "engine/source/renderer/device/gfx/QeGfxTestDevice.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "renderer/scene/pipeline/QeRnParameterSystem.h"
#include "renderer/scene/frame/QeRnFrame.h"
#include "renderer/scene/interfaces/QeRnDisplayList.h"
#include "renderer/scene/pipeline/QeRnPassTable.h"
#include "renderer/scene/plugins/QeRnLightJobs.h"
#include "support/QeTestHeap.h"
#include "tasks/jobs/QeJob.h"
#include "tasks/jobs/QeJobCommandList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

using namespace qevo;

namespace {

// Hands out frame memory and descriptors that stay valid for the whole test.
class JobHost : public QeRnPluginHost {
public:
    explicit JobHost(QeIAllocPool& pool) : QeRnPluginHost(pool, nullptr, nullptr) {}
    // Each call gets a block of its own, and the deque keeps old blocks in place as new ones
    // arrive, so pointers to the jobs stay valid. jobsFor relies on this to find the jobs that one
    // call added.
    QeJob* allocateJobDescriptors(uint32_t count) override
    {
        std::vector<QeJob>& jobs = jobBlocks.emplace_back(count);
        memset(static_cast<void*>(jobs.data()), 0, count * sizeof(QeJob));
        return jobs.data();
    }
    void* allocateFrameMemory(uint32_t bytes) override
    {
        std::vector<uint8_t>& m = memory.emplace_back(bytes + 16, 0);
        // The 16 spare bytes pay for rounding the start up to a 16-byte boundary: an address
        // ending in 8 moves up by 8, and at most 15 bytes are lost, so the requested size still
        // fits.
        return reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(m.data()) + 15) & ~uintptr_t(15));
    }
    std::deque<std::vector<QeJob>> jobBlocks;
    std::deque<std::vector<uint8_t>> memory;
};

// There is no bounds check: the payload must already be large enough for offset + bytes.
void put(std::vector<uint8_t>& b, uint32_t offset, const void* value, uint32_t bytes)
{
    memcpy(b.data() + offset, value, bytes);
}

// Lights get their set-up as raw command payloads, and jobs run on the test's own thread, so list
// counts can be read as soon as jobsFor returns. The plug-ins are locals of the tests and are
// therefore gone before TearDown takes the host away.
class RnLightPluginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qeRnSetPluginHost(&host);
        host.setPassTable(&passes);
        qeMatrixIdentity(&request.view);
        // A plane with no normal and w = 1 gives each point the distance 1, so no sphere falls
        // outside.
        for (QeVector4& plane : request.frustum.planes)
            plane = QeVector4{0, 0, 0, 1}; // everything inside
        // This is also the key of the light list the view collects into, which is why the tests
        // read getCount(0).
        request.mainViewIndex = 0;
    }
    void TearDown() override { qeRnSetPluginHost(nullptr); }

    void send(QeRnObject* light, uint32_t command, const std::vector<uint8_t>& payload)
    {
        // The size counts the 16 bytes of the record as well as the payload: a 96-byte spot set-up
        // is announced as 112.
        const QeRnCommandRecord record = {command, uint32_t(16 + payload.size()), nullptr};
        light->handleCommand(record, payload.data());
    }
    QeRnLight* create(QeRnLightPlugin& plugin, uint32_t kind)
    {
        // Only the kind in the second word varies: the tests use 0 for a key light, 1 for a point
        // light and 2 for a spot light.
        const uint32_t desc[6] = {0, kind, 0, 0, 0, 0};
        return static_cast<QeRnLight*>(plugin.createObject(desc));
    }
    void spot(QeRnObject* light, QeVector4 position, QeVector4 direction, float range, bool shadows)
    {
        // Position is at 0, direction at 16, range at 76 and the shadow switch in byte 81. The
        // offsets must match what the light reads for command 6; nothing here checks them.
        std::vector<uint8_t> b(96, 0);
        put(b, 0, &position, 16);
        put(b, 16, &direction, 16);
        put(b, 76, &range, 4);
        b[80] = 1;
        b[81] = shadows ? 1 : 0;
        send(light, 6, b);
    }
    void point(QeRnObject* light, QeVector4 position, float range)
    {
        // Command 7 has its own layout: the range is at 68, not at 76 as in the spot's payload.
        std::vector<uint8_t> b(80, 0);
        put(b, 0, &position, 16);
        put(b, 68, &range, 4);
        b[72] = 1;
        send(light, 7, b);
    }
    void key(QeRnObject* light, QeVector4 direction)
    {
        std::vector<uint8_t> b(48, 0);
        put(b, 0, &direction, 16);
        b[32] = 1;
        b[33] = 1;
        send(light, 4, b);
    }
    void worldMatrix(QeRnObject* light, uint32_t firstRegister)
    {
        // A 16-byte head with the first register and the register count, then four registers of
        // zeros. The zero matrix does no harm to the expected spheres, which come out at the
        // light's stored position.
        std::vector<uint8_t> b(16 + 64, 0);
        const uint32_t count = 4;
        put(b, 0, &firstRegister, 4);
        put(b, 4, &count, 4);
        send(light, 3, b);
    }
    // The kinds of the jobs the view gets, after running them.
    std::vector<uint32_t> jobsFor(QeRnLightPlugin& plugin, uint32_t passBits, bool withLists = true)
    {
        request.passBits = passBits;
        std::vector<QeJobCommand> storage(64);
        QeJobCommandList commands(storage.data(), 64, 0);
        const QeRnSceneJobRequest r = {&request, withLists ? lists : nullptr, descs, 0, 1, &commands, nullptr, 0};
        // Blocks from earlier calls stay in the host, so only those from this index on belong to
        // this call.
        const size_t before = host.jobBlocks.size();
        plugin.addSceneJobs(r);
        std::vector<uint32_t> kinds;
        for (size_t b = before; b < host.jobBlocks.size(); ++b)
            for (const QeJob& job : host.jobBlocks[b]) {
                // userData carries the address of the job's data as an integer.
                const auto* data = reinterpret_cast<const QeRnLightJobData*>(static_cast<uintptr_t>(job.userData));
                kinds.push_back(data->kind);
                job.entry(&job, nullptr);
            }
        return kinds;
    }

    // Declared before the host, whose constructor takes it: members are built in this order and
    // destroyed in reverse.
    qetest::QeTestHeap pool{"lights"};
    JobHost host{pool};
    QeRnPassTable passes;
    QeRnVisibilityRequest request = {};
    QeRnSceneVisDesc descs[1] = {};
    QeRnVisibleList* lists[1] = {nullptr};
};

TEST_F(RnLightPluginTest, CullSpheresFollowTheSpotSetUpAndTheWorldMatrix)
{
    QeRnLightPlugin plugin(&pool, nullptr, 0, 0);
    QeRnLight* light = create(plugin, 2);
    ASSERT_NE(light, nullptr);
    // Range 10 along +x puts the sphere's centre half way, at x = 5, with radius 5.
    spot(light, QeVector4{0, 0, 0, 1}, QeVector4{1, 0, 0, 0}, 10.0f, false);
    // Kept as a pointer into the light's own record, so the later checks see its current values
    // without asking again.
    const float* s = light->getCullRecord().sphere;
    EXPECT_EQ((std::vector<float>{s[0], s[1], s[2], s[3]}), (std::vector<float>{5, 0, 0, 5}));

    // Set-ups other than the spot's leave the sphere; a world matrix at the instance register
    // recomputes it for the light's kind as it stands.
    point(light, QeVector4{7, 8, 9, 1}, 3.0f);
    EXPECT_EQ((std::vector<float>{s[0], s[1], s[2], s[3]}), (std::vector<float>{5, 0, 0, 5})) << "command 7";
    key(light, QeVector4{0, -1, 0, 0});
    EXPECT_EQ(s[3], 5.0f) << "command 4";
    std::vector<uint8_t> projective(80, 0);
    send(light, 8, projective);
    EXPECT_EQ(s[3], 5.0f) << "command 8";
    // The projective set-up came last, so the light is made a point light again before the matrix
    // triggers the recompute.
    point(light, QeVector4{7, 8, 9, 1}, 3.0f);
    worldMatrix(light, 5);
    EXPECT_EQ(s[3], 5.0f) << "another register";
    // Register 0 is the instance register. The sphere becomes the point light's position with its
    // range as radius, so command 7 had stored both without touching the sphere.
    worldMatrix(light, 0);
    EXPECT_EQ((std::vector<float>{s[0], s[1], s[2], s[3]}), (std::vector<float>{7, 8, 9, 3}));
    plugin.destroyObject(light);
}

TEST_F(RnLightPluginTest, TheNewestKeyLightReplacesTheDefaultAndAnOlderOneLivesOn)
{
    QeRnLightPlugin plugin(&pool, nullptr, 0, 0);
    // Compared by address: the plug-in hands out the default object itself, not a copy.
    EXPECT_EQ(&plugin.getKeyLight(), &qeRnDefaultKeyLight());
    QeRnLight* first = create(plugin, 0);
    key(first, QeVector4{1, 0, 0, 0});
    EXPECT_EQ(plugin.getKeyLight().direction.x, 1.0f);
    QeRnLight* second = create(plugin, 0);
    key(second, QeVector4{0, 0, 1, 0});
    EXPECT_EQ(plugin.getKeyLight().direction.z, 1.0f);
    EXPECT_EQ(first->getData().direction.x, 1.0f) << "the older key light is still alive";
    plugin.destroyObject(first);
    EXPECT_EQ(plugin.getKeyLight().direction.z, 1.0f) << "destroying the older one changes nothing";
    // This one is the current key light, so destroying it brings the default object back.
    plugin.destroyObject(second);
    EXPECT_EQ(&plugin.getKeyLight(), &qeRnDefaultKeyLight());
    EXPECT_EQ(plugin.getLightCount(), 0u) << "key lights are never listed";
}

TEST_F(RnLightPluginTest, CapacityDecidesWhetherAnyLightIsCollected)
{
    struct Case {
        uint32_t capacity;
        uint32_t collected;
    };
    // One job culls both lights into one run, which the list takes whole or not at all.
    const Case cases[] = {{0, 0}, {1, 0}, {2, 2}, {8, 2}};
    for (const Case& c : cases) {
        QeRnLightPlugin plugin(&pool, nullptr, c.capacity, 0);
        ASSERT_EQ(plugin.bindPasses(), QE_OK);
        // The key light is not collected, so three lights give a count of 2 at most.
        QeRnLight* lights[3] = {create(plugin, 1), create(plugin, 2), create(plugin, 0)};
        // No world matrix follows, so the sphere is not yet taken from this position; with a
        // frustum that accepts everything the light is collected all the same.
        point(lights[0], QeVector4{0, 0, -5, 1}, 2.0f);
        spot(lights[1], QeVector4{0, 0, -5, 1}, QeVector4{0, 0, -1, 0}, 4.0f, true);
        key(lights[2], QeVector4{0, -1, 0, 0});
        plugin.beginFrame(1, 1);
        // No "light" pass is in the table here, so the light pass bit is 0 and the view gets the
        // culling job alone.
        EXPECT_EQ(jobsFor(plugin, 1), (std::vector<uint32_t>{QE_RN_LIGHT_JOB_CULL})) << c.capacity;
        EXPECT_EQ(plugin.getViewLists().getCount(0), c.collected) << c.capacity;
        plugin.resetFrame();
        EXPECT_EQ(plugin.getViewLists().getCount(0), 0u) << "emptied after the frame";
        for (QeRnLight* l : lights)
            plugin.destroyObject(l);
    }
}

TEST_F(RnLightPluginTest, WhichJobsAViewGets)
{
    // Taking the first place pushes "light" to the second, whose bit is 1 << 1 = 2. In first place
    // it would share bit 1 with the pass bits that each view below carries.
    passes.findOrAddPass("main");
    QeRnLightPlugin plugin(&pool, nullptr, 16, 0);
    plugin.registerStageNames(passes);
    // Has to come after registerStageNames, since the names must be in the table when they are
    // looked up.
    ASSERT_EQ(plugin.bindPasses(), QE_OK);
    const uint32_t light = plugin.getLightPassBit();
    ASSERT_EQ(light, 2u) << "\"light\" is the second pass";
    QeRnLight* l = create(plugin, 1);
    point(l, QeVector4{0, 0, -5, 1}, 2.0f);
    plugin.beginFrame(1, 1);

    EXPECT_EQ(jobsFor(plugin, 1), (std::vector<uint32_t>{QE_RN_LIGHT_JOB_CULL})) << "no light pass: only collecting";
    plugin.resetFrame();
    EXPECT_EQ(jobsFor(plugin, 1 | light), (std::vector<uint32_t>{QE_RN_LIGHT_JOB_CULL_DRAW}));
    plugin.resetFrame();
    EXPECT_EQ(jobsFor(plugin, 1 | light, false), (std::vector<uint32_t>{QE_RN_LIGHT_JOB_CULL}))
        << "no visible lists to draw into";
    plugin.resetFrame();

    // No room for results: the gather still collects into the view's own list and marks the view
    // as gathered, which is all this case needs.
    QeRnVisibleLightList gathered = {nullptr, 0, {0}};
    const QeMatrix4& identity = request.view;
    plugin.gatherLights(gathered, QeRnLightGatherRequest{&request.frustum, &identity, 0, 0xF});
    plugin.finishGather();
    EXPECT_EQ(jobsFor(plugin, 1 | light), (std::vector<uint32_t>{QE_RN_LIGHT_JOB_DRAW_COLLECTED}))
        << "a gathered view draws what was collected";
    EXPECT_EQ(jobsFor(plugin, 1), (std::vector<uint32_t>{})) << "gathered, without the light pass: nothing";
    plugin.resetFrame();

    request.mainViewIndex = -1;
    EXPECT_EQ(jobsFor(plugin, 1 | light), (std::vector<uint32_t>{})) << "no MAIN_SCENE scene";
    // beginFrame(1, 1) made a list for key 0 only.
    request.mainViewIndex = 3;
    EXPECT_EQ(jobsFor(plugin, 1 | light), (std::vector<uint32_t>{})) << "a key with no list";
    plugin.destroyObject(l);
}

TEST_F(RnLightPluginTest, JobsReadTheirOwnCopyOfTheViewsRequest)
{
    QeRnLightPlugin plugin(&pool, nullptr, 8, 0);
    QeRnLight* l = create(plugin, 1);
    point(l, QeVector4{0, 0, -5, 1}, 2.0f);
    worldMatrix(l, 0);
    plugin.beginFrame(1, 1);
    std::vector<QeJobCommand> storage(64);
    QeJobCommandList commands(storage.data(), 64, 0);
    // Built by hand instead of through jobsFor, which would run the jobs before the request could
    // be changed.
    const QeRnSceneJobRequest r = {&request, nullptr, descs, 0, 1, &commands, nullptr, 0};
    plugin.addSceneJobs(r);
    // The frame driver's request is gone by the time the jobs run.
    request.frustum.planes[0] = QeVector4{0, 0, 0, -1000};
    request.mainViewIndex = 7;
    ASSERT_FALSE(host.jobBlocks.empty());
    for (const QeJob& job : host.jobBlocks.back())
        job.entry(&job, nullptr);
    EXPECT_EQ(plugin.getViewLists().getCount(0), 1u);
    plugin.destroyObject(l);
}

TEST_F(RnLightPluginTest, GathersFilterTheViewsListAndCullItOncePerFrame)
{
    QeRnLightPlugin plugin(&pool, nullptr, 16, 0);
    QeRnLight* casting = create(plugin, 2);
    spot(casting, QeVector4{0, 0, -5, 1}, QeVector4{0, 0, -1, 0}, 4.0f, true);
    QeRnLight* plain = create(plugin, 2);
    spot(plain, QeVector4{0, 0, -5, 1}, QeVector4{0, 0, -1, 0}, 4.0f, false);
    QeRnLight* pointLight = create(plugin, 1);
    point(pointLight, QeVector4{0, 0, -2, 1}, 1.0f);
    QeRnLight* behind = create(plugin, 1);
    point(behind, QeVector4{0, 0, 50, 1}, 1.0f);
    // A point light's sphere comes with its world matrix.
    worldMatrix(pointLight, 0);
    worldMatrix(behind, 0);
    // Two views, so keys 0 and 1 have lists, and key 2, used at the end, has none.
    plugin.beginFrame(2, 1);
    QeFrustum frustum = request.frustum;
    // The distance is 10 - z: 17 for the spots' centres at z = -7, 12 for the point light at -2,
    // and -40 for the light at 50, which its radius of 1 cannot make up for.
    frustum.planes[0] = QeVector4{0, 0, -1, 10}; // z > 10 + radius is outside
    const QeMatrix4& identity = request.view;

    // The gathers share this array, so the entries of one must be checked before the next
    // overwrites them.
    const QeRnLightListEntry* out[8] = {};
    QeRnVisibleLightList shadows = {out, 8, {0}};
    plugin.gatherLights(shadows, QeRnLightGatherRequest{&frustum, &identity, 0, QE_RN_LIGHT_FILTER_SHADOW_CASTERS});
    EXPECT_EQ(plugin.finishGather(), 1u) << "79: only the light that casts shadows";
    EXPECT_EQ(out[0]->light, &casting->getData());
    // The centre lies half the range along the direction: -5 - 4 / 2 = -7.
    EXPECT_EQ(out[0]->depth, 7.0f) << "minus the view z of the sphere's centre (0, 0, -7)";
    EXPECT_EQ(plugin.getViewLists().getCount(0), 3u) << "the list holds every light inside the frustum";

    // Marked: a second gather only filters the list, even with a frustum that takes nothing.
    QeFrustum none = frustum;
    none.planes[1] = QeVector4{0, 0, 0, -1000};
    QeRnVisibleLightList points = {out, 8, {0}};
    // Bit 1 asks for kind 1 and makes no demand on the flags.
    plugin.gatherLights(points, QeRnLightGatherRequest{&none, &identity, 0, 1u << 1});
    EXPECT_EQ(plugin.finishGather(), 1u);
    EXPECT_EQ(plugin.getViewLists().getCount(0), 3u);
    EXPECT_EQ(out[0]->light, &pointLight->getData());

    QeRnVisibleLightList nothing = {out, 8, {0}};
    plugin.gatherLights(nothing, QeRnLightGatherRequest{&frustum, &identity, 2, 0xF});
    EXPECT_EQ(plugin.finishGather(), 0u) << "a key with no list writes nothing";
    for (QeRnLight* l : {casting, plain, pointLight, behind})
        plugin.destroyObject(l);
}

TEST_F(RnLightPluginTest, FilterWords)
{
    struct Case {
        uint32_t kind, flags, filter;
        bool passes;
    };
    // Bit k of the filter admits kind k, for 0 to 3, and bits 5 and 6 demand the flags 2 and 4. 79
    // is 0x4F: all four kinds, but flag 4 required, so flags 5 pass and flags 1 fail. 0x22 takes
    // kind 1 with flag 2. Kind 255 has no bit of its own and fails even against 0x7F.
    const Case cases[] = {
        {2, 0x5, 79, true},  {1, 0x4, 79, true},  {2, 0x1, 79, false}, {0, 0x7, 79, true},
        {3, 0x0, 0x8, true}, {3, 0x0, 0x7, false}, {1, 0x2, 0x22, true}, {1, 0x1, 0x22, false},
        {255, 0x7, 0x7F, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qeRnLightPassesFilter(c.kind | c.flags << 8, c.filter), c.passes)
            << c.kind << " " << c.flags << " " << c.filter;
}

TEST_F(RnLightPluginTest, PassNamesAndTheLightPassRecord)
{
    QeRnLightPlugin plugin(&pool, nullptr, 0, 0);
    // With neither a plug-in nor a registered pass the record still comes back usable: bit 31 for
    // the missing stencil pass and 0 for the missing stage.
    QeRnLightPassRecord bare = qeRnLightPassRecord(nullptr, passes);
    EXPECT_EQ(bare.stencilMaskBit, 0x80000000u) << "no \"lightStencilMask\" pass";
    EXPECT_EQ(bare.shadowStageId, 0u);
    EXPECT_EQ(bare.end, -1);
    // A missing pass is no failure: binding succeeds and leaves the light pass bit at 0.
    EXPECT_EQ(plugin.bindPasses(), QE_OK);
    EXPECT_EQ(plugin.getLightPassBit(), 0u);

    // Registered first, so it takes id 1 and the shadow stage gets 2.
    passes.findOrAddStage("default");
    plugin.registerStageNames(passes);
    // The order counts: numbers start at 1 and a pass's bit is 1 << (number - 1), so
    // "lightStencilMask" in fifth place gives 1 << 4 below. The longer names that begin the same
    // way must not be taken for it.
    const char* names[] = {"light", "lightStencilMask_Front", "lightStencilMask_Back", "lightStencilCull_For2PassMask",
                           "lightStencilMask", "lightStencilCull"};
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(passes.findPass(names[i]), i + 1) << names[i];
    EXPECT_EQ(passes.findStage("lightmodeShadowOn"), 2u);
    QeRnLightPassRecord record = qeRnLightPassRecord(nullptr, passes);
    EXPECT_EQ(record.stencilMaskBit, 1u << 4);
    EXPECT_EQ(record.shadowStageId, 2u);
    // Binding again picks up the names registered since the first call, so a plug-in bound too
    // early only needs another bind.
    EXPECT_EQ(plugin.bindPasses(), QE_OK);
    EXPECT_EQ(plugin.getLightPassBit(), 1u);
    EXPECT_EQ(plugin.getDefaultStageId(), 1u);
}

// These tests give the plug-in a device, on which it can build its constant blocks and samplers;
// the light tests above pass null instead.
class RnLightConstantsTest : public qetest::GfxDeviceTest {
protected:
    void SetUp() override { qeRnSetPluginHost(&host); }
    void TearDown() override { qeRnSetPluginHost(nullptr); }

    qetest::QeTestHeap heap{"lights"};
    QeRnPluginHost host{heap, nullptr, nullptr};
};

TEST_F(RnLightConstantsTest, BlocksBindingsAndPassRecords)
{
    QeRnLightPlugin plugin(&heap, device, 0, 0);
    const QeRnLightConstants& c = plugin.getConstants();
    // The checks below follow the block pointers, so an incomplete set has to stop the test here.
    ASSERT_TRUE(c.isComplete());
    struct Case {
        const QeRnLightBinding* binding;
        const char* firstName;
        uint32_t registers, firstRegister;
        QeGfxSamplerState* sampler;
    };
    // The forward and volume blocks both fill registers 40 to 46, and the shadow block starts
    // right after them at 47, so it overlaps neither.
    const Case cases[] = {{&c.forward, "g_lightPosition0", 7, 40, c.samplerA},
                          {&c.volume, "g_lightPosition", 7, 40, nullptr},
                          {&c.shadow, "g_shadowPOI", 7, 47, c.samplerC}};
    for (const Case& k : cases) {
        ASSERT_NE(k.binding->block, nullptr) << k.firstName;
        EXPECT_STREQ(k.binding->block->getEntry(0)->name, k.firstName);
        EXPECT_EQ(k.binding->block->getRegisterCount(), k.registers) << k.firstName;
        EXPECT_EQ(k.binding->firstRegister, k.firstRegister) << k.firstName;
        EXPECT_EQ(k.binding->sampler, k.sampler) << k.firstName;
        EXPECT_EQ(k.binding->passMask, 0xFFFFu);
        EXPECT_EQ(k.binding->stage, 255);
        EXPECT_EQ(k.binding->index, -1);
    }
    QeRnPassTable passes;
    const QeRnLightPassRecord record = qeRnLightPassRecord(&plugin, passes);
    // The record points into the plug-in's own constants, so it must not be used after the plug-in
    // is gone.
    EXPECT_EQ(record.volumeBinding, &c.volume);
    EXPECT_EQ(record.shadowBinding, &c.shadow);
    EXPECT_EQ(record.stencilMaskBit, 0x80000000u);
}

TEST_F(RnLightConstantsTest, BindPassesLeavesAParameterSystemWithoutTheSymbolsAlone)
{
    QeRnParameterSystem parameters(heap);
    ASSERT_EQ(parameters.registerShaderSymbol("s_other"), QE_OK);
    // Set before bindPasses, which has no parameter system argument and can reach this one only
    // through the host.
    host.setParameterSystem(&parameters);
    QeRnLightPlugin plugin(&heap, device, 0, 0);
    EXPECT_EQ(plugin.bindPasses(), QE_OK);
    EXPECT_FALSE(parameters.hasSymbol("s_lightBuffer"));
    EXPECT_FALSE(parameters.hasSymbol("s_normalBuffer"));
    // Binding looks the symbols up without adding them, so "s_other" is still the only one.
    EXPECT_EQ(parameters.getSymbolCount(), 1u);
    // The parameter system is a local and dies before the fixture's host, so the host must let go
    // of it first.
    host.setParameterSystem(nullptr);
}

TEST(QeRnLightPacket, SevenVectorsFromTheLight)
{
    QeRnLightData light = {};
    light.kind = 2;
    // The 9 in w, here and in the direction, must not reach the packet: a position gets 1 and a
    // direction 0.
    light.position = QeVector4{1, 2, 3, 9};
    light.direction = QeVector4{0, 0, -1, 9};
    light.colour = 0xFF3366FFu;
    light.intensity = 2.0f;
    light.attenuation[0] = 1.0f;
    light.range = 10.0f;
    light.coneA = 0.0f;
    light.coneB = 1.0f;
    QeRnLightPacket packet;
    qeRnFillLightPacket(light, &packet);
    const float* v = packet.values;
    EXPECT_EQ((std::vector<float>(v, v + 4)), (std::vector<float>{1, 2, 3, 1})) << "w is 1";
    EXPECT_EQ((std::vector<float>(v + 4, v + 8)), (std::vector<float>{0, 0, -1, 0})) << "w is 0";
    // The colour's lowest byte comes first: 0xFF3366FF gives 0xFF, 0x66 and 0x33, that is 1, 0.4
    // and 0.2. The top byte is not passed on; the intensity takes the fourth place.
    EXPECT_EQ((std::vector<float>(v + 16, v + 20)), (std::vector<float>{1.0f, 0x66 / 255.0f, 0x33 / 255.0f, 2.0f}));
    EXPECT_EQ((std::vector<float>(v + 20, v + 24)), (std::vector<float>{1, 0, 0, 10}));
    EXPECT_EQ(v[24], 1.0f) << "cos 0";
    // 1 - 0.495348 + 0.0387826 - 0.000924588: the polynomial, a little above cos 1 (0.5403).
    EXPECT_NEAR(v[25], 0.542510f, 1e-5f);
    EXPECT_EQ(v[27], 2.0f) << "kind";
}

} // namespace

namespace {

// One word per forward-lit slot and view, sized by the view count and zeroed after each frame;
// none while either count is 0 (as the renderer builds the plug-in by default). The plug-in's
// reset frees every slot.
TEST_F(RnLightPluginTest, TheForwardLitViewTableFollowsTheViewCount)
{
    // Views alone are not enough: with 0 slots there is no table, and take answers -1 when it has
    // no slot to give.
    QeRnLightPlugin none(&pool, nullptr, 0, 0);
    none.beginFrame(2, 1);
    EXPECT_EQ(none.getForwardLitViewTable(), nullptr);
    EXPECT_EQ(none.getForwardLitSlots().take(), -1);

    QeRnLightPlugin plugin(&pool, nullptr, 0, 3);
    plugin.beginFrame(2, 1);
    ASSERT_NE(plugin.getForwardLitViewTable(), nullptr);
    EXPECT_EQ(plugin.getForwardLitViewCount(), 2u);
    // 3 slots times 2 views make 6 words.
    for (uint32_t w = 0; w < 6; ++w)
        EXPECT_EQ(plugin.getForwardLitViewTable()[w], 0u);
    plugin.resetFrame();
    // Without views there is no table, yet the slots remain: they do not depend on the view count
    // and are handed out from the lowest number up.
    plugin.beginFrame(0, 0);
    EXPECT_EQ(plugin.getForwardLitViewTable(), nullptr);
    EXPECT_EQ(plugin.getForwardLitSlots().take(), 0);
    EXPECT_EQ(plugin.getForwardLitSlots().take(), 1);
    // Slots 0 and 1 are still taken at this point, so the 0 that follows can only come from the
    // reset.
    EXPECT_EQ(plugin.reset(), QE_OK);
    EXPECT_EQ(plugin.getForwardLitSlots().take(), 0) << "every slot free again";
}

} // namespace
