// The skid-mark render plugin and the AOInterface's render-side object.
#include "kart/skids/SkidMarkPlugin.h"

#include "base/core/memory/QeAllocPool.h"
#include "kart/skids/AOInterface.h"
#include "kart/skids/SkidMarkRenderer.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxDescriptions.h"
#include "renderer/scene/frame/QeRnFrame.h"
#include "renderer/scene/interfaces/QeRnDisplayList.h"
#include "renderer/scene/pipeline/QeRnPassTable.h"

#include <cstring>
#include <new>

namespace game {

namespace {

// The AOInterface's render-side object.
class SkidBlobObject : public qevo::QeRnObject {
public:
    explicit SkidBlobObject(SkidMarkRenderer& renderer) : renderer(renderer) {}
    void handleCommand(const qevo::QeRnCommandRecord& record, const void* payload) override
    {
        const uint32_t header = uint32_t(sizeof(qevo::QeRnCommandRecord));
        // A record size smaller than its own header would wrap round in the unsigned subtraction,
        // so it counts as an empty payload and fails both size tests below.
        const uint32_t bytes = record.size > header ? record.size - header : 0;
        if (payload == nullptr)
            return;
        if (record.command == AO_COMMAND_BLOB && bytes >= sizeof(SkidBlobRecord)) {
            SkidBlobRecord blob;
            // Copied out bytewise, so the payload needs no particular alignment. Its slot is
            // checked in receiveBlob.
            std::memcpy(&blob, payload, sizeof(blob));
            renderer.receiveBlob(blob);
        } else if (record.command == AO_COMMAND_FREE_BLOB && bytes >= 4) {
            uint32_t slot;
            std::memcpy(&slot, payload, 4);
            // The range is tested on the full 32 bits, before narrowing: 65536 would otherwise
            // become 0 and free slot 0.
            if (slot < SkidBlobSlots::kSlots)
                renderer.freeBlob(uint16_t(slot));
        }
    }

private:
    SkidMarkRenderer& renderer;
};

} // namespace

qevo::QeRnObject* SkidBlobFactory::createObject(const void*)
{
    void* block = pool.allocate(uint32_t(sizeof(SkidBlobObject)), 16);
    return block != nullptr ? new (block) SkidBlobObject(renderer) : nullptr;
}

void SkidBlobFactory::destroyObject(qevo::QeRnObject* object)
{
    if (object == nullptr)
        return;
    // createObject built the object with placement new in pool memory, so the destructor is called
    // by hand before the block goes back to the pool.
    object->~QeRnObject();
    pool.deallocate(object);
}

SkidMarkPlugin::SkidMarkPlugin(qevo::QeIAllocPool& pool, SkidMarkRenderer& skids, qevo::QeRnResourceLookup* resources,
                               qevo::QeGfxDX11* gfx)
    : qevo::QeRnPlugin(&pool), renderer(skids), services(resources, gfx), device(gfx), factory(pool, skids)
{
    // The job source is registered only after the interface factory succeeded, and
    // sourceRegistered remembers it so that the destructor takes back just what was added. The
    // first failure stays in createError; the passes and meshes are set up in either case.
    createError = registerWithHost(&AOInterface::typeInfo, &factory);
    qevo::QeRnPluginHost* host = qevo::qeRnGetPluginHost();
    if (createError == qevo::QE_OK && host != nullptr) {
        createError = host->registerSceneJobSource(this);
        sourceRegistered = createError == qevo::QE_OK;
    }
    bindPasses();
}

// Undoes the constructor in reverse: first no more scene jobs are asked for, then the interface
// goes, and the meshes last, when nothing calls for them through the host.
SkidMarkPlugin::~SkidMarkPlugin()
{
    qevo::QeRnPluginHost* host = qevo::qeRnGetPluginHost();
    if (sourceRegistered && host != nullptr)
        host->unregisterSceneJobSource(this);
    unregisterFromHost();
    releaseMeshes();
}

void SkidMarkPlugin::releaseMeshes()
{
    // The renderer drops its pointers before the buffers are destroyed. Without a device the
    // buffers are not destroyed, only forgotten.
    renderer.setMeshes(nullptr, nullptr, nullptr);
    if (device != nullptr) {
        if (strip != nullptr)
            device->destroy(strip);
        if (quad != nullptr)
            device->destroy(quad);
        if (quadIndices != nullptr)
            device->destroy(quadIndices);
    }
    strip = nullptr;
    quad = nullptr;
    quadIndices = nullptr;
}

qevo::QEerrno SkidMarkPlugin::reset()
{
    releaseMeshes();
    return qevo::QE_OK;
}

void SkidMarkPlugin::forgetDevice()
{
    // Must come before releaseMeshes, which skips its destroy calls when the device is null.
    device = nullptr;
    services.forgetDevice();
    releaseMeshes();
}

void SkidMarkPlugin::createMeshes()
{
    // An existing strip makes this a no-op, so bindPasses can be called repeatedly.
    if (device == nullptr || strip != nullptr)
        return;
    // The trail strip: each vertex names its point and edge; the shader places it.
    float corners[SkidTrail::kPoints * 2 * 4] = {};
    for (uint32_t i = 0; i < SkidTrail::kPoints * 2; ++i) {
        // Vertex 5, for example, gets point 2 and edge 1. The last two floats stay zero and fill
        // the 16-byte stride the renderer binds.
        corners[i * 4 + 0] = float(i / 2);
        corners[i * 4 + 1] = float(i % 2);
    }
    const qevo::QeGfxInitialData stripData = {sizeof(corners), corners};
    strip = device->createVertexBuffer(qevo::QeGfxVertexBufferDesc{0, uint32_t(sizeof(corners)), 0}, &stripData);
    // The blob quad: x, y in -1..1 and the texture coordinate.
    const float quadCorners[16] = {-1, -1, 0, 1, 1, -1, 1, 1, 1, 1, 1, 0, -1, 1, 0, 0};
    const qevo::QeGfxInitialData quadData = {sizeof(quadCorners), quadCorners};
    quad = device->createVertexBuffer(qevo::QeGfxVertexBufferDesc{0, uint32_t(sizeof(quadCorners)), 0}, &quadData);
    // Two triangles that share the diagonal from corner 0 to corner 2.
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    const qevo::QeGfxInitialData indexData = {sizeof(indices), indices};
    quadIndices = device->createIndexBuffer(qevo::QeGfxIndexBufferDesc{0, uint32_t(sizeof(indices)), 1, 0}, &indexData);
    renderer.setMeshes(strip, quad, quadIndices);
}

qevo::QEerrno SkidMarkPlugin::bindPasses()
{
    qevo::QeRnPluginHost* host = qevo::qeRnGetPluginHost();
    qevo::QeRnPassTable* passes = host != nullptr ? host->getPassTable() : nullptr;
    // Without a host or pass table mainPassBit keeps its value; while that is 0, beginFrame tries
    // again each frame and addSceneJobs lists nothing.
    if (passes != nullptr) {
        mainPassBit = passes->passBit("main");
        stageId = passes->findStage("default");
    }
    createMeshes();
    return qevo::QE_OK;
}

void SkidMarkPlugin::beginFrame(uint32_t, uint32_t)
{
    if (mainPassBit == 0)
        bindPasses();
    // The material table comes first, because buildRenderList leaves out trails whose style has no
    // material in it.
    renderer.buildMaterialTable(services);
    renderer.buildRenderList();
}

void SkidMarkPlugin::addSceneJobs(const qevo::QeRnSceneJobRequest& request)
{
    if (request.request == nullptr || (request.request->passBits & mainPassBit) == 0 || strip == nullptr)
        return;
    renderer.addSceneItems(request, stageId);
}

} // namespace game
