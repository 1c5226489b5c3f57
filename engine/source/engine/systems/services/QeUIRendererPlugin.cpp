/*
 * Carries the UI's draws into the renderer's frame. For each renderer view, addSceneJobs picks the
 * scenes the UI draws in, builds a UI view over them in frame memory and submits its sort jobs
 * through RendererViewHost, which queues them on the request's command list or runs them at once.
 * Each pass has a sink that writes into its scene's own draw calls and visible list. Names must be
 * bound before this, since the scenes are matched by the UI's pass and scene masks. The plug-in
 * also registers itself with the host and drives the drawing data's device objects, made at frame
 * start and released on reset.
 */
#include "engine/systems/services/QeUIRendererPlugin.h"

#include "engine/systems/services/QeUIRendererDrawData.h"
#include "engine/systems/services/QeUIRendererRecords.h"
#include "renderer/scene/frame/QeRnFrame.h"
#include "renderer/scene/frame/QeRnVisibleList.h"
#include "renderer/scene/pipeline/QeRnPassTable.h"
#include "renderer/scene/pipeline/QeRnSceneManager.h"
#include "renderer/scene/pipeline/QeRnSceneObjects.h"
#include "tasks/jobs/QeJob.h"
#include "tasks/jobs/QeJobCommandList.h"

#include <cmath>
#include <new>

namespace qevo {

namespace {

// A UI record is at most this long (the clipped form).
constexpr uint32_t kUIRecordBytes = kQeUIClippedRecordBytes;
constexpr uint32_t kClosingCommands = 5; // the renderer's own closing commands stay free
constexpr uint32_t kSortJobBinding = 1;

// Entry point of a queued sort job. It reads the QeUISortJob back from the first binding, which
// queueJob filled, and does nothing when the binding is absent, null or too small to hold one.
void runSortJob(const QeJob* job, void*)
{
    QeJobBinding buffer;
    if (QeJobBuffers::get(job, 0, &buffer) != QE_OK || buffer.address == 0 || buffer.size() < sizeof(QeUISortJob))
        return;
    QeUIRenderPlugin::sortItemsJob(*reinterpret_cast<const QeUISortJob*>(buffer.address));
}

// The renderer as the UI jobs' host: frame memory and job descriptors of the pass under way,
// the request's job list (a job that finds no room in it runs here), the scene manager's cameras.
class RendererViewHost final : public QeUIRenderViewHost {
public:
    RendererViewHost(QeRnPluginHost& host, QeJobCommandList* commands) : host(host), commands(commands) {}
    void* allocateFrameMemory(uint32_t bytes) override { return host.allocateFrameMemory(bytes); }
    // Each job runs exactly once: either its descriptor reaches the command list, or any failure
    // on the way falls through to the direct call at the end.
    void queueJob(const QeUISortJob& job) override
    {
        QeUISortJob* data = nullptr;
        QeJob* descriptor = nullptr;
        // The sum is 64-bit so a large count cannot wrap. With a capacity of 64, a count of 58
        // still passes (58 + 1 + 5 = 64), while 59 makes the job run here instead.
        if (commands != nullptr && commands->items != nullptr &&
            uint64_t(commands->count) + 1 + kClosingCommands <= commands->capacity) {
            // The job is copied into frame memory because the descriptor keeps its address and
            // runs after the caller's `job` may be gone.
            data = static_cast<QeUISortJob*>(host.allocateFrameMemory(uint32_t(sizeof(QeUISortJob))));
            descriptor = data != nullptr ? host.allocateJobDescriptors(1) : nullptr;
        }
        if (descriptor != nullptr) {
            *data = job;
            QeJobBinding bindings[QE_JOB_BINDING_COUNT] = {};
            bindings[0] = QeJobBinding::make(kSortJobBinding, uint32_t(sizeof(QeUISortJob)), data);
            if (descriptor->setBuffers(bindings) == QE_OK && descriptor->setEntry(&runSortJob) == QE_OK) {
                commands->addJob(descriptor);
                return;
            }
        }
        QeUIRenderPlugin::sortItemsJob(job);
    }
    // Returns false, changing nothing, when there is no scene manager or no camera of that name.
    bool setCamera(const char* name, const QeMatrix4& camera, const QeMatrix4& projection) override
    {
        QeRnSceneManager* scenes = host.getSceneManager();
        QeRnSceneCamera* found = scenes != nullptr ? scenes->findCamera(name) : nullptr;
        if (found == nullptr)
            return false;
        found->setViewMatrix(camera);
        qeUISetSceneCameraProjection(*found, projection);
        return true;
    }

private:
    QeRnPluginHost& host;
    QeJobCommandList* commands;
};

constexpr float kDegreesPerRadian = 57.29577951308232f;

QeUISceneMask maskOf(const uint32_t words[4])
{
    QeUISceneMask mask;
    for (uint32_t w = 0; w < 4; ++w)
        mask.word[w] = words[w];
    return mask;
}

// The view calls this through a function pointer to get the renderer's own key layout. The group
// is cut to 16 bits and the effect to 8, so effects 0x101 and 0x001 give the same key.
uint64_t rendererKey(const QeUIRendererKeyDesc& desc)
{
    const QeRnSortKeyDesc key = {desc.sortKind, 0, desc.depth, uint16_t(desc.sortGroup), desc.layer,
                                 uint8_t(desc.effect & 0xFFu)};
    uint64_t out = 0;
    qeMakeRenderSortKey(&out, key);
    return out;
}

// Raw frame memory for `count` objects, with no constructor run; callers construct each class
// object in place before using it.
template <class T>
T* frameArray(QeUIRenderViewHost& host, uint32_t count)
{
    return static_cast<T*>(host.allocateFrameMemory(uint32_t(sizeof(T)) * count));
}

} // namespace

QeUISceneView* qeUIMakeSceneView(const QeUIRenderPlugin& ui, const QeRnSceneJobRequest& request,
                                 QeUIRenderViewHost& host)
{
    if (request.request == nullptr || request.lists == nullptr || request.descs == nullptr || request.descCount == 0)
        return nullptr;
    const uint32_t records = ui.getPublishedRecordCount();
    if (records == 0)
        return nullptr;
    uint32_t matching[QeUISceneView::kMaxPasses];
    uint32_t passCount = 0;
    // Stops once kMaxPasses scenes match; later ones get no UI pass. `lists` and `scenes` are
    // indexed by `s` alone, but `descs` is offset: with descStart 8, scene 2 pairs lists[2] with
    // descs[10].
    for (uint32_t s = 0; s < request.descCount && passCount < QeUISceneView::kMaxPasses; ++s) {
        const QeRnSceneVisDesc& desc = request.descs[request.descStart + s];
        const bool uiScene = maskOf(desc.sceneIdMask).meets(ui.getSceneMask());
        if (request.lists[s] != nullptr && (uiScene || (desc.passBits & ui.getPassMask()) != 0))
            matching[passCount++] = s;
    }
    if (passCount == 0)
        return nullptr;
    // Sized for the worst case, every published record landing in every pass: 100 records over 3
    // passes need 300 slots and 300 records' worth of command bytes. Nothing is given back when
    // one allocation fails, as this is frame memory.
    QeUISceneView* view = frameArray<QeUISceneView>(host, 1);
    QeUIScenePass* passes = frameArray<QeUIScenePass>(host, passCount);
    QeUIDrawSlot* slots = frameArray<QeUIDrawSlot>(host, records * passCount);
    std::atomic<uint32_t>* fills = frameArray<std::atomic<uint32_t>>(host, passCount);
    QeUIRendererPassSink* sinks = frameArray<QeUIRendererPassSink>(host, passCount);
    QeUICommandMemory* commands = frameArray<QeUICommandMemory>(host, 1);
    uint8_t* commandBytes = frameArray<uint8_t>(host, records * passCount * kUIRecordBytes);
    if (view == nullptr || passes == nullptr || slots == nullptr || fills == nullptr || sinks == nullptr ||
        commands == nullptr || commandBytes == nullptr)
        return nullptr;
    view = new (view) QeUISceneView;
    view->rendererKey = &rendererKey;
    for (uint32_t i = 0; i < 6; ++i)
        view->planes[i] = request.request->frustum.planes[i];
    view->eye = request.request->eye;
    view->commands = new (commands) QeUICommandMemory(commandBytes, records * passCount * kUIRecordBytes);
    view->passes = passes;
    view->passCount = passCount;
    for (uint32_t p = 0; p < passCount; ++p) {
        const uint32_t s = matching[p];
        const QeRnSceneVisDesc& desc = request.descs[request.descStart + s];
        QeUIScenePass& pass = *new (&passes[p]) QeUIScenePass;
        pass.sceneMask = maskOf(desc.sceneIdMask);
        pass.passBits = desc.passBits;
        pass.sortKind = uint8_t(desc.sortKind);
        const QeRnScene* scene = request.scenes != nullptr ? request.scenes[s] : nullptr;
        pass.width = scene != nullptr ? scene->pixelWidth : 0u;
        pass.height = scene != nullptr ? scene->pixelHeight : 0u;
        // Each pass owns its own run of `records` slots, so passes never overlap: with 100
        // records, pass 2 starts at slot 200.
        pass.slots = slots + p * records;
        pass.capacity = records;
        pass.fill = new (&fills[p]) std::atomic<uint32_t>(0);
        pass.sink = new (&sinks[p]) QeUIRendererPassSink(desc.drawCalls, *request.lists[s]);
        // The view's mask is the union of its passes' scene masks.
        for (uint32_t w = 0; w < 4; ++w)
            view->sceneMask.word[w] |= pass.sceneMask.word[w];
    }
    return view;
}

void qeUISetSceneCameraProjection(QeRnSceneCamera& camera, const QeMatrix4& projection)
{
    const QeMatrix4& p = projection;
    // A perspective matrix puts depth into w, so row[2].w is non-zero; an orthographic one leaves
    // it zero.
    if (p.row[2].w != 0.0f) {
        // Inverts the depth terms. For near 1 and far 101, row[2].z and row[3].z are both -1.01,
        // giving near = 1 and far = -1.01 / -0.01 = 101. A row[1].y of 1 gives a 90 degree field
        // of view.
        const float nearZ = p.row[3].z / p.row[2].z;
        const float farZ = p.row[2].z * nearZ / (1.0f + p.row[2].z);
        camera.setPerspective(2.0f * std::atan(1.0f / p.row[1].y) * kDegreesPerRadian, nearZ, farZ, 1.0f);
        return;
    }
    // The scale is one over the half size, and the offset is the centre in half sizes, negated.
    // With row[0].x = 0.5 and row[3].x = -1, the half width is 2 and the centre 2, so the box runs
    // from 0 to 4.
    const float halfWidth = 1.0f / p.row[0].x, halfHeight = 1.0f / p.row[1].y;
    const float centreX = -p.row[3].x * halfWidth, centreY = -p.row[3].y * halfHeight;
    const float nearZ = p.row[3].z / p.row[2].z;
    camera.setOrthographic(centreX - halfWidth, centreY + halfHeight, centreX + halfWidth, centreY - halfHeight, nearZ,
                           nearZ - 1.0f / p.row[2].z);
}

QeUIRendererPlugin::~QeUIRendererPlugin()
{
    QeRnPluginHost* host = qeRnGetPluginHost();
    // The host may already be gone, and a source that never registered has nothing to remove.
    if (sourceRegistered && host != nullptr)
        host->unregisterSceneJobSource(this);
}

QEerrno QeUIRendererPlugin::registerWithRenderer()
{
    QEerrno err = registerWithHost(nullptr, nullptr);
    if (err != QE_OK)
        return err;
    QeRnPluginHost* host = qeRnGetPluginHost();
    err = host != nullptr ? host->registerSceneJobSource(this) : QE_ENXIO;
    if (err != QE_OK) {
        // Undoes the first registration, so a failure leaves the plug-in in neither of the host's
        // lists.
        unregisterFromHost();
        return err;
    }
    sourceRegistered = true;
    return QE_OK;
}

void QeUIRendererPlugin::beginFrame(uint32_t, uint32_t)
{
    QeRnPluginHost* host = qeRnGetPluginHost();
    if (drawData != nullptr && drawDevice != nullptr)
        drawData->prepare(*drawDevice, host != nullptr ? host->getSceneManager() : nullptr,
                          host != nullptr ? &host->getTextureObjects() : nullptr);
}

QEerrno QeUIRendererPlugin::reset()
{
    if (drawData != nullptr && drawDevice != nullptr)
        drawData->release(*drawDevice);
    return QE_OK;
}

void QeUIRendererPlugin::addSceneJobs(const QeRnSceneJobRequest& request)
{
    QeRnPluginHost* host = qeRnGetPluginHost();
    if (host == nullptr)
        return;
    RendererViewHost viewHost(*host, request.commands);
    // The view lives in frame memory, not on this stack, so queued jobs can still read it after
    // this returns.
    const QeUISceneView* view = qeUIMakeSceneView(ui, request, viewHost);
    if (view != nullptr)
        ui.submitViewJobs(*view, viewHost);
}

uint32_t QeUIRendererNames::findStage(const char* name) const
{
    return passes != nullptr ? passes->findOrAddStage(name) : 0u;
}

uint32_t QeUIRendererNames::findPass(const char* name) const
{
    return passes != nullptr ? passes->findOrAddPass(name) : 0u;
}

uint32_t QeUIRendererNames::findScene(const char* name) const
{
    return scenes != nullptr ? scenes->findOrAdd(name) : 0u;
}

void QeUIRendererPlugin::registerStageNames(QeRnPassTable& passTable)
{
    ui.bindPasses(QeUIRendererNames(&passTable, nullptr));
}

void QeUIRendererPlugin::registerSceneIds(QeRnSceneIdTable& sceneIds)
{
    ui.bindScenes(QeUIRendererNames(nullptr, &sceneIds));
}

QEerrno QeUIRendererPlugin::bindPasses()
{
    QeRnPluginHost* host = qeRnGetPluginHost();
    if (host == nullptr)
        return QE_ENXIO;
    QeRnSceneManager* scenes = host->getSceneManager();
    // Both kinds are bound even if the passes fail, and the passes' error is the one reported.
    // Without a scene manager the scenes are skipped and count as success.
    const QeUIRendererNames names(host->getPassTable(), scenes != nullptr ? &scenes->getSceneIds() : nullptr);
    const QEerrno passes = ui.bindPasses(names);
    const QEerrno sceneIds = scenes != nullptr ? ui.bindScenes(names) : QE_OK;
    return passes != QE_OK ? passes : sceneIds;
}

} // namespace qevo
