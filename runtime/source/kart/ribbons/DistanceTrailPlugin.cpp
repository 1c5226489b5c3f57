// The distance trails' render interface, objects and plugin.
#include "kart/ribbons/DistanceTrailPlugin.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QeAllocPool.h"
#include "kart/ribbons/RibbonMesh.h"
#include "kart/ribbons/RibbonSceneItems.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxDescriptions.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "renderer/scene/frame/QeRnFrame.h"
#include "renderer/scene/interfaces/QeRnDisplayList.h"
#include "renderer/scene/pipeline/QeRnPassTable.h"

#include <cstring>
#include <new>

namespace game {

using namespace qevo;

// Turns the weapon frames posted by effects into textured strips drawn with the scene's main pass.
// An effect posts a DistanceTrailFrame as a copied command, and the object the factory made for it
// stores the frame in its trail. beginFrame later rebuilds the listed trails into their vertex
// buffers and gathers their draw blocks, which addSceneJobs hands to the views that want them. The
// draw blocks hold plain pointers to those buffers, so whatever destroys a buffer also empties the
// block list.
const char* const kDistanceTrailMaterialUri = "iaid://ixo_package/materials/fx_distance_trail.material";

namespace {

constexpr uint32_t kMapWriteDiscard = 4;
constexpr uint32_t kBufferBytes = kDistanceTrailMaxVertices * kDistanceTrailVertexFloats * 4;
// buildTrail sizes its vertex array in floats but copies it in units of kRibbonVertexStride, so
// the two must agree.
static_assert(kDistanceTrailVertexFloats * 4 == kRibbonVertexStride, "trails draw with the ribbons' vertex layout");

// One effect's render-side object: its trail, listed with the plugin while it lives.
class DistanceTrailObject : public QeRnObject {
public:
    DistanceTrailObject(DistanceTrailPlugin& plugin, DistanceTrail* trail) : plugin(plugin), trail(trail) {}
    // A null trail may be passed on here, because removeTrail returns at once for it.
    ~DistanceTrailObject() override { plugin.removeTrail(trail); }

    void handleCommand(const QeRnCommandRecord& record, const void* payload) override
    {
        const uint32_t header = uint32_t(sizeof(QeRnCommandRecord));
        // The record's size includes its header. The comparison keeps the unsigned subtraction
        // from wrapping: a size below the header's counts as 0 payload bytes and the frame is
        // ignored.
        const uint32_t bytes = record.size > header ? record.size - header : 0;
        if (trail == nullptr || record.command != DISTANCE_TRAIL_COMMAND_FRAME || payload == nullptr ||
            bytes < sizeof(DistanceTrailFrame))
            return;
        DistanceTrailFrame frame;
        std::memcpy(&frame, payload, sizeof(frame));
        trail->takeFrame(frame);
    }

private:
    DistanceTrailPlugin& plugin;
    DistanceTrail* trail; // null when the plugin had no room; its commands are then ignored
};

} // namespace

const QeObjectTypeInfo DistanceTrailEffect::typeInfo("DistanceTrailEffect", "DistanceTrailEffect",
                                                     &QeIRnInterface::typeInfo);

const QeObjectTypeInfo* DistanceTrailEffect::getTypeInfo() const
{
    return &typeInfo;
}

DistanceTrailEffect::DistanceTrailEffect() : QeIRnInterface(&typeInfo, 0) {}

void DistanceTrailEffect::postFrame(const DistanceTrailFrame& frame)
{
    postCopy(DISTANCE_TRAIL_COMMAND_FRAME, &frame, uint32_t(sizeof(frame)));
}

// Draws nothing itself. If several frames arrive before the next beginFrame, each one moves the
// points on, but only the last one's nodes are used.
void DistanceTrail::takeFrame(const DistanceTrailFrame& frame)
{
    points.follow(frame.world.row[3], frame.world.row[1]);
    nodes = frame.nodes;
}

DistanceTrailPlugin::DistanceTrailPlugin(QeIAllocPool& from, QeRnResourceLookup* resources, QeGfxDX11* device,
                                         RibbonRenderServices* instead)
    : QeRnPlugin(&from), pool(from), gpu(resources, device),
      materials(instead != nullptr ? *instead : static_cast<RibbonRenderServices&>(gpu)), device(device), factory(*this)
{
    createError = registerWithHost(&DistanceTrailEffect::typeInfo, &factory);
    QeRnPluginHost* host = qeRnGetPluginHost();
    // The job source is registered only once the effect type is, and sourceRegistered remembers it
    // so that the destructor undoes no more than was done.
    if (createError == QE_OK && host != nullptr) {
        createError = host->registerSceneJobSource(this);
        sourceRegistered = createError == QE_OK;
    }
    bindPasses();
}

DistanceTrailPlugin::~DistanceTrailPlugin()
{
    QeRnPluginHost* host = qeRnGetPluginHost();
    // Leaving the scene jobs comes first, so the host has no source to ask while the trails are
    // being taken apart.
    if (sourceRegistered && host != nullptr)
        host->unregisterSceneJobSource(this);
    // The host destroys the objects left through the factory; this drops the plugin's part.
    unregisterFromHost();
    // Catches trails that no object owned, such as those made by calling addTrail directly.
    // removeTrail moves the list's head on, so the loop ends.
    while (trails != nullptr)
        removeTrail(trails);
}

// Without a pass table mainPassBit keeps its value. While that is still 0, beginFrame calls this
// again each frame.
QEerrno DistanceTrailPlugin::bindPasses()
{
    QeRnPluginHost* host = qeRnGetPluginHost();
    QeRnPassTable* passes = host != nullptr ? host->getPassTable() : nullptr;
    if (passes != nullptr) {
        mainPassBit = passes->passBit("main");
        stageId = passes->findStage("default");
    }
    materialFound = false; // a reloaded pipeline brings its materials anew
    return QE_OK;
}

QEerrno DistanceTrailPlugin::reset()
{
    // The gathered blocks name the buffers destroyed next, so they are dropped first. The trails
    // keep their points, and buildTrail makes new buffers from them.
    blockCount = 0;
    releaseBuffers();
    materialFound = false;
    return QE_OK;
}

void DistanceTrailPlugin::releaseBuffers()
{
    for (DistanceTrail* t = trails; t != nullptr; t = t->next) {
        // After forgetDevice the device is null and the pointers are merely cleared, since the
        // buffers went with the device.
        if (t->buffer != nullptr && device != nullptr)
            device->destroy(t->buffer);
        t->buffer = nullptr;
    }
}

// Puts the new trail at the head of the list, so the newest is built and listed first. Returns
// null when kMaxTrails are live or the pool has no memory.
DistanceTrail* DistanceTrailPlugin::addTrail()
{
    if (trailCount >= kMaxTrails)
        return nullptr;
    void* block = pool.allocate(uint32_t(sizeof(DistanceTrail)), 16);
    if (block == nullptr)
        return nullptr;
    DistanceTrail* trail = new (block) DistanceTrail();
    trail->next = trails;
    if (trails != nullptr)
        trails->previous = trail;
    trails = trail;
    ++trailCount;
    return trail;
}

void DistanceTrailPlugin::removeTrail(DistanceTrail* trail)
{
    if (trail == nullptr)
        return;
    if (trail->previous != nullptr)
        trail->previous->next = trail->next;
    else
        trails = trail->next;
    if (trail->next != nullptr)
        trail->next->previous = trail->previous;
    --trailCount;
    // This frame's draw blocks may name the buffer: the next frame's are gathered anew.
    blockCount = 0;
    // The buffer pointer lives in the trail, so the buffer goes before the trail's memory does.
    // The destructor is called by hand because the trail was built by placement new in a pool
    // block.
    if (trail->buffer != nullptr && device != nullptr)
        device->destroy(trail->buffer);
    trail->~DistanceTrail();
    pool.deallocate(trail);
}

bool DistanceTrailPlugin::buildTrail(DistanceTrail& trail)
{
    float vertices[kDistanceTrailMaxVertices * kDistanceTrailVertexFloats];
    const DistanceTrailMesh mesh = distanceTrailBuildMesh(trail.points.getPoints(), trail.points.getCount(),
                                                          trail.nodes, kDistanceTrailHalfWidth, vertices);
    // Cleared before the early returns, so a trail that fails to build keeps no triangle count or
    // buffer from the last frame.
    trail.blocks[0] = trail.blocks[1] = RibbonDrawBlock{};
    if (mesh.stripTriangles == 0)
        return false;
    void* buffer = nullptr;
    if (device != nullptr) {
        // Made on the first drawn frame, and again after a reset cleared it. It has room for the
        // largest mesh, so it is never resized.
        if (trail.buffer == nullptr)
            trail.buffer = device->createVertexBuffer(QeGfxVertexBufferDesc{0, kBufferBytes, QE_GFX_FLAG_DYNAMIC}, nullptr);
        QeGfxMappedVertexBuffer* mapped =
            trail.buffer != nullptr ? device->map(QeGfxMapRequestVertexBuffer{trail.buffer, kMapWriteDiscard}) : nullptr;
        if (mapped == nullptr)
            return false;
        // The strips lie one after another in the array, so only the used front part is copied. A
        // discarding map leaves the rest undefined, which is harmless because no block reaches
        // past the copied vertices.
        std::memcpy(mapped->getData(), vertices, kDistanceTrailStrips * mesh.stripVertices * kRibbonVertexStride);
        device->unmap(mapped);
        buffer = trail.buffer;
    } else {
        buffer = &trail; // stands for the buffer on runs without a device
    }
    for (uint32_t strip = 0; strip < kDistanceTrailStrips; ++strip) {
        RibbonDrawBlock& block = trail.blocks[strip];
        // Each block points at the plugin's one material, so a later lookup in beginFrame shows in
        // blocks already built.
        block.material = &material;
        block.vertexBuffer = buffer;
        // With 10 vertices a strip, strip 0 starts at 0 and strip 1 at 10.
        block.firstTriangle = strip * mesh.stripVertices; // the strip's first vertex
        block.triangleCount = mesh.stripTriangles;
        block.boxMin = mesh.boxMin;
        block.boxMax = mesh.boxMax;
    }
    return true;
}

void DistanceTrailPlugin::beginFrame(uint32_t, uint32_t)
{
    if (mainPassBit == 0)
        bindPasses();
    // A failed lookup is tried again every frame until it succeeds; bindPasses and reset force a
    // new one.
    if (!materialFound) {
        materialFound = materials.findMaterial(kDistanceTrailMaterialUri, &material);
        // The strip carries its own positions: no ribbon constants are written.
        material.pointsRegister = material.uvRegister = material.orientationRegister = -1;
    }
    blockCount = 0;
    for (DistanceTrail* t = trails; t != nullptr; t = t->next) {
        // buildTrail stands first so that the trail's buffer and blocks are brought up to date
        // even while the material is missing.
        if (!buildTrail(*t) || !materialFound)
            continue;
        for (uint32_t strip = 0; strip < kDistanceTrailStrips && blockCount < kMaxBlocks; ++strip)
            blocks[blockCount++] = t->blocks[strip];
    }
}

void DistanceTrailPlugin::addSceneJobs(const QeRnSceneJobRequest& request)
{
    // While mainPassBit is 0 the mask test yields 0 for any view, so nothing is listed before the
    // passes are bound.
    if (blockCount == 0 || request.request == nullptr || (request.request->passBits & mainPassBit) == 0)
        return;
    ribbonAddSceneItems(request, stageId, blocks, blockCount);
}

QeRnObject* DistanceTrailPlugin::Factory::createObject(const void*)
{
    // A null trail is no failure here: the object is still made and ignores its commands. Only a
    // lack of memory for the object returns null, and then the trail is given back first.
    DistanceTrail* trail = plugin.addTrail();
    void* block = plugin.getPool().allocate(uint32_t(sizeof(DistanceTrailObject)), 16);
    if (block == nullptr) {
        plugin.removeTrail(trail);
        return nullptr;
    }
    return new (block) DistanceTrailObject(plugin, trail);
}

void DistanceTrailPlugin::Factory::destroyObject(QeRnObject* object)
{
    if (object == nullptr)
        return;
    // The destructor removes the trail through the plugin, so it must run before the object's
    // memory is returned.
    object->~QeRnObject();
    plugin.getPool().deallocate(object);
}

} // namespace game
