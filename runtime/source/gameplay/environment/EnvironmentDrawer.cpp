// The environment's sky, sun and rain draws, added to each view by the renderer's visibility step.
#include "gameplay/environment/EnvironmentDrawer.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/hashing/QeMd5.h"
#include "base/core/memory/QeAllocPool.h"
#include "gameplay/environment/EnvironmentDrawCommands.h"
#include "gameplay/environment/EnvironmentRenderInterface.h"
#include "gameplay/environment/SkySun.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxDescriptions.h"
#include "renderer/scene/frame/QeFrameBuffer.h"
#include "renderer/scene/frame/QeRnFrame.h"
#include "renderer/scene/frame/QeRnVisibleList.h"
#include "renderer/scene/materials/QeRnMaterial.h"
#include "renderer/scene/materials/QeRnMaterialType.h"
#include "renderer/scene/pipeline/QeRnPassTable.h"
#include "renderer/scene/pipeline/QeRnSceneObjects.h"
#include "renderer/scene/plugins/QeRnLightPlugin.h"
#include "renderer/scene/resources/QeRnResourceFactories.h"

#include <cstring>

using namespace qevo;

namespace game {

namespace {

// Sort layers: the sky and then the sun after the scene's surfaces (they fill what is still at
// the far plane), before the blended items (layer 0xFF, back to front), among which rain sorts.
enum EnvironmentSortLayer : uint8_t { kLayerSky = 0xFD, kLayerSun = 0xFE, kLayerBlended = 0xFF };

// These index both skyGrids and skyGridTriangles.
constexpr uint32_t kSkyGridFine = 0, kSkyGridCoarse = 1;
constexpr uint32_t kRainVertexBytes = 12; // six half floats
constexpr uint32_t kSunCorners = 4;

// Indexed by draw kind, so the order must stay that of the kinds: sky, sun, rain. The hash of a
// name is the key under which the host is asked for the material.
const char* const kMaterialNames[kEnvironmentDrawKinds] = {"iaid://ixo_package/materials/env_sky.material",
                                                           "iaid://ixo_package/materials/env_sun.material",
                                                           "iaid://ixo_package/materials/env_rain.material"};
// Entry i names the slot that receives corner i from skySunQuad, so the two orders belong
// together.
const char* const kSunCornerSlots[kSunCorners] = {"p1", "p2", "p3", "p4"};

// A buffer pair on the device from plain arrays; both or neither.
bool makePair(QeGfxDX11& device, const void* vertices, uint32_t vertexBytes, const uint16_t* indices,
              uint32_t indexCount, GfxResourcePair* out)
{
    const QeGfxInitialData vertexData = {vertexBytes, vertices};
    const QeGfxInitialData indexData = {uint64_t(indexCount) * 2u, indices};
    out->vertices = device.createVertexBuffer(QeGfxVertexBufferDesc{0, vertexBytes, 0}, &vertexData);
    out->indices = device.createIndexBuffer(QeGfxIndexBufferDesc{0, indexCount * 2u, 1, 0}, &indexData);
    if (out->vertices != nullptr && out->indices != nullptr)
        return true;
    // One of the two buffers may exist while the other failed; it is given back here so that no
    // caller holds half a pair.
    out->release(device);
    return false;
}

} // namespace

const char* environmentMaterialName(uint32_t kind)
{
    return kind < kEnvironmentDrawKinds ? kMaterialNames[kind] : nullptr;
}

EnvironmentDrawer::EnvironmentDrawer(const EnvironmentRenderInterface& env, QeIAllocPool& p) : environment(env), pool(p) {}

// The host holds a pointer to this object as a job source, so it has to be unregistered before the
// object goes.
EnvironmentDrawer::~EnvironmentDrawer()
{
    leave();
}

// Follows the renderer as it comes, goes or changes device: any difference from the joined host or
// device means leaving the old one before joining the new. While either is missing the drawer
// stays detached, and a later call joins once both are there. The rain store is followed only when
// joined, as its meshes need the device.
void EnvironmentDrawer::synchronise(QeGfxDX11* newDevice)
{
    QeRnPluginHost* published = qeRnGetPluginHost();
    if (published != host || newDevice != device) {
        leave();
        if (published != nullptr && newDevice != nullptr)
            join(published, newDevice);
    }
    if (host != nullptr)
        followRainStore();
}

void EnvironmentDrawer::join(QeRnPluginHost* newHost, QeGfxDX11* newDevice)
{
    // The host is stored only after the registration succeeds. A refusal leaves it null, so the
    // next synchronise() sees a difference and tries again.
    if (newHost->registerSceneJobSource(this) != QE_OK)
        return;
    host = newHost;
    device = newDevice;
    // Uses the device member, so it has to come after the assignment above.
    makeStaticMeshes();
}

void EnvironmentDrawer::leave()
{
    // A renderer that has gone took its device and its list of sources with it.
    if (host != nullptr && qeRnGetPluginHost() == host) {
        // Unregistering comes first, so the host has stopped asking this source for draws by the
        // time its buffers are released.
        host->unregisterSceneJobSource(this);
        releaseBuffers();
    }
    // From here on the fields are only forgotten, not released, which is right in both cases: the
    // buffers were either given back above or went with their renderer.
    host = nullptr;
    device = nullptr;
    for (Material& m : materials)
        m = Material{};
    gradingBinding = QeRnTextureBinding{0, nullptr};
    for (CellMesh& c : cellMeshes)
        c = CellMesh{};
    sharedRainDrops = 0;
    skyGridTriangles[0] = skyGridTriangles[1] = 0;
    sunQuad = GfxResourcePair{};
    sharedRain = GfxResourcePair{};
    skyGrids[0] = skyGrids[1] = GfxResourcePair{};
}

// Needs the device pointer, so leave() calls it before clearing that member.
void EnvironmentDrawer::releaseBuffers()
{
    if (device == nullptr)
        return;
    for (GfxResourcePair& grid : skyGrids)
        grid.release(*device);
    sunQuad.release(*device);
    sharedRain.release(*device);
    // A cell mesh owns just an index buffer; its vertices are those of sharedRain, released above.
    for (CellMesh& c : cellMeshes) {
        if (c.indices != nullptr)
            device->destroy(c.indices);
        c = CellMesh{};
    }
}

// Makes both sky grids and the sun quad for the joined device. A grid that could not be made keeps
// a triangle count of 0, and a missing quad keeps null vertices; drawSky and drawSun test these
// and skip their draws.
bool EnvironmentDrawer::makeStaticMeshes()
{
    for (uint32_t g = kSkyGridFine; g <= kSkyGridCoarse; ++g) {
        uint32_t columns = 0, rows = 0;
        // The counts 1 and 4 merely pick one case from each side of the limit in skyGridCells.
        skyGridCells(g == kSkyGridFine ? 1 : 4, &columns, &rows);
        const uint32_t pointBytes = (columns + 1) * (rows + 1) * 2 * uint32_t(sizeof(float));
        const uint32_t indexCount = columns * rows * 6;
        // One block holds both arrays, points first. The fine grid takes 2346 x 8 = 18768 bytes of
        // points and 13500 x 2 = 27000 bytes of indices. The points fill a multiple of 8 bytes, so
        // the indices behind them are aligned.
        void* scratch = pool.allocate(pointBytes + indexCount * 2u, 16);
        if (scratch == nullptr)
            return false;
        float* points = static_cast<float*>(scratch);
        uint16_t* indices = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(scratch) + pointBytes);
        buildSkyGrid(columns, rows, points, indices);
        if (makePair(*device, points, pointBytes, indices, indexCount, &skyGrids[g]))
            skyGridTriangles[g] = columns * rows * 2;
        pool.deallocate(scratch);
    }
    float corners[8];
    uint16_t quad[6];
    buildSunQuad(corners, quad);
    return makePair(*device, corners, sizeof(corners), quad, 6, &sunQuad) && skyGridTriangles[0] != 0;
}

// Compares two serials, one for the per-cell index lists and one for the shared mesh, so a change
// to the cells does not rebuild the shared buffers. Without a store, what was built stays as it
// is.
void EnvironmentDrawer::followRainStore()
{
    const RainMeshStore* store = environment.getRainMeshes();
    if (store == nullptr)
        return;
    if (store->getCellSerial() != cellSerial) {
        // Lists came or went: every cell mesh is made again from the store when next drawn.
        for (CellMesh& c : cellMeshes) {
            if (c.indices != nullptr)
                device->destroy(c.indices);
            c = CellMesh{};
        }
        cellSerial = store->getCellSerial();
    }
    if (store->getSharedSerial() == rainSerial)
        return;
    // Noted before the build, so each serial is tried once. If the store is empty or the buffers
    // cannot be made, sharedRainDrops stays 0 and drawRain draws nothing until the shared serial
    // changes.
    rainSerial = store->getSharedSerial();
    sharedRain.release(*device);
    sharedRainDrops = 0;
    const QeArray<uint16_t>& vertices = store->getSharedVertices();
    const QeArray<uint16_t>& indices = store->getSharedIndices();
    if (store->getSharedDropCount() == 0 || vertices.size() == 0 || indices.size() == 0)
        return;
    if (makePair(*device, vertices.begin(), vertices.size() * 2u, indices.begin(), indices.size(), &sharedRain))
        sharedRainDrops = store->getSharedDropCount();
}

// Runs every frame and looks each material up again, so no resource pointer is carried over from
// an earlier frame. When the materials are not wanted, every pointer becomes null and the draw
// functions skip.
void EnvironmentDrawer::findMaterials(bool wanted)
{
    // The stage names come with the pipeline, which may load after the drawer joined.
    const QeRnPassTable* passes = host->getPassTable();
    defaultStage = passes != nullptr ? passes->findStage("default") : 0;
    for (uint32_t kind = 0; kind < kEnvironmentDrawKinds; ++kind) {
        Material& m = materials[kind];
        QeRnResource* resource = wanted ? host->findResource(qeMd5Hash64(kMaterialNames[kind])) : nullptr;
        // The type is checked before the cast, because the lookup by hash returns only the base
        // class.
        m.resource = resource != nullptr && resource->getTypeInfo()->isA(&QeRnMaterialResource::typeInfo)
                         ? static_cast<QeRnMaterialResource*>(resource)
                         : nullptr;
        // The draw functions dereference the material's type without a test of their own, so a
        // material without one has to count as absent here.
        if (m.resource != nullptr && m.resource->type == nullptr)
            m.resource = nullptr;
        // Filled only for a material that was found. findPass tests the resource before it reads
        // the table, so an old table left in place is not used.
        if (m.resource != nullptr)
            qeRnFillBindingTable(&m.binding, *m.resource);
    }
    // The scene's key light, as the frame's scene constants give it to the surfaces.
    const auto* lights = static_cast<const QeRnLightPlugin*>(host->getKeyLightProvider());
    const QeVector4 direction = lights != nullptr ? lights->getKeyLight().direction : QeVector4{0, 0, 0, 0};
    sunDirection[0] = direction.x, sunDirection[1] = direction.y, sunDirection[2] = direction.z, sunDirection[3] = 0;
}

// Refreshes what addSceneJobs later reads: the materials, the stage, the key light's direction and
// the grading texture. Both helpers use the host, hence the early return while detached.
void EnvironmentDrawer::beginFrame(uint32_t, uint32_t)
{
    if (host == nullptr)
        return;
    findMaterials(environment.shown().materialsLoaded);
    findColourGrading(environment.shown().colourGradingMaterialId);
}

// Takes the first texture of the grading material. An id of 0, an unknown id, a resource of
// another type or a material without textures all clear the binding, so the one from the previous
// frame does not linger.
void EnvironmentDrawer::findColourGrading(uint64_t materialId)
{
    QeRnResource* resource = materialId != 0 ? host->findResource(materialId) : nullptr;
    const auto* material = resource != nullptr && resource->getTypeInfo()->isA(&QeRnMaterialResource::typeInfo)
                               ? static_cast<const QeRnMaterialResource*>(resource)
                               : nullptr;
    if (material != nullptr && material->textureCount != 0 && material->textures != nullptr)
        gradingBinding = material->textures[0];
    else
        gradingBinding = QeRnTextureBinding{0, nullptr};
}

// Forgets the grading texture when it is among the resources being released. The binding holds the
// graphics object and not the resource, so that is what gets compared. The loop ends as soon as
// the binding is cleared.
void EnvironmentDrawer::onResourceEvent(const QeRnPendingRelease* entries, uint32_t count)
{
    for (uint32_t i = 0; i < count && gradingBinding.object != nullptr; ++i) {
        const QeRnResource* resource = entries[i].resource;
        if (resource != nullptr && resource->getTypeInfo()->isA(&QeRnTextureResource::typeInfo) &&
            static_cast<const QeRnTextureResource*>(resource)->getGfxObject() == gradingBinding.object)
            gradingBinding = QeRnTextureBinding{0, nullptr};
    }
}

// Picks the first pass that belongs to the default stage and shares a bit with the scene's passes:
// pass bits 0100 match scene bits 0110. On false the outputs are untouched, so callers must test
// the result first.
bool EnvironmentDrawer::findPass(const Material& material, const QeRnSceneVisDesc& desc, const uint8_t** block,
                                 uint32_t* bytes) const
{
    const QeRnBindingTable& table = material.binding;
    for (uint32_t i = 0; material.resource != nullptr && i < table.passCount && i < QE_RN_MAX_PASSES; ++i) {
        if ((table.passBits[i] & desc.passBits) != 0 && table.stageIds[i] == defaultStage) {
            *block = table.blocks[i];
            *bytes = table.lengths[i];
            return true;
        }
    }
    return false;
}

// Records one draw for one scene: finds the pass, writes the commands into a local builder,
// commits them to the scene's buffer and appends an item that points at them. Any step that fails
// drops the draw, and draws[kind] counts only items the list accepted.
void EnvironmentDrawer::addItem(uint32_t kind, const QeRnSceneJobRequest& request, uint32_t scene, uint8_t layer,
                                bool reverse, float depth, const EnvironmentVectorSet& vertexVectors,
                                const EnvironmentVectorSet& pixelVectors, const EnvironmentMeshDraw& mesh)
{
    QeRnVisibleList* list = request.lists[scene];
    // Lists are indexed from 0 but descriptors from descStart, so with descStart 4, scene 1 uses
    // lists[1] and descs[5].
    const QeRnSceneVisDesc& desc = request.descs[request.descStart + scene];
    const uint8_t* block = nullptr;
    uint32_t blockBytes = 0;
    if (list == nullptr || !findPass(materials[kind], desc, &block, &blockBytes))
        return;
    QeRnCommandBuilder builder;
    if (!writeEnvironmentDraw(builder, block, blockBytes, vertexVectors, pixelVectors, mesh))
        return;
    QeRnVisibleItem item;
    // The descriptor's buffer view appends through the scene's atomic counter.
    builder.commit(const_cast<QeFrameBuffer&>(desc.drawCalls), &item.commandOffset, &item.commandBytes);
    if (item.commandBytes == 0)
        return; // the draw-call buffer is full
    // The layer keeps sky, sun and blended items apart; depth and the reverse flag matter for
    // rain, as sky and sun pass depth 0.
    QeRnSortKeyDesc key = {desc.sortKind, uint8_t(reverse ? 1 : 0), depth, 0, layer, uint8_t(kind)};
    qeMakeRenderSortKey(&item.key, key);
    if (list->append(item))
        ++draws[kind];
}

void EnvironmentDrawer::drawSky(const QeRnSceneJobRequest& request, uint32_t viewport, const EnvironmentRenderFrame& frame)
{
    const Material& material = materials[kEnvironmentDrawSky];
    // Repeats the limit of three from skyGridCells. Change both together, or views will draw a
    // grid meant for another player count.
    const uint32_t grid = frame.localPlayerCount < 3 ? kSkyGridFine : kSkyGridCoarse;
    if (!frame.assetsReady || material.resource == nullptr || skyGridTriangles[grid] == 0)
        return;
    const EnvironmentSkyBlock& sky = frame.sky[viewport];
    const EnvironmentVec4 light = {sunDirection[0], sunDirection[1], sunDirection[2], 0.0f};
    // The sky places the sun by the haze elevation, whereas drawSun uses the sun elevation for its
    // quad.
    const EnvironmentVec4 sun = skySunDirection(light, skyHazeElevation(sky));
    const QeRnMaterialTypeResource& type = *material.resource->type;
    for (uint32_t s = 0; s < request.descCount; ++s) {
        const QeRnScene* scene = request.scenes[s];
        if (scene == nullptr || scene->camera == nullptr)
            continue;
        QeMatrix4 projection;
        scene->camera->getProjection(&projection, scene->aspect);
        // The projection's diagonal holds the cotangent of each half angle, so its reciprocal is
        // the tangent: 0.5 gives 2. A zero entry falls back to 1 to avoid the division.
        const float across = projection.row[0].x != 0.0f ? 1.0f / projection.row[0].x : 1.0f;
        const float up = projection.row[1].y != 0.0f ? 1.0f / projection.row[1].y : 1.0f;
        EnvironmentVec4 vectors[kSkyVertexSlotCount];
        skyVertexVectors(sky, sun, across, up, vectors);
        EnvironmentVectorSet vertexVectors, pixelVectors;
        // Registers are asked for by name, and add() leaves out any slot that the shader lacks.
        for (uint32_t slot = 0; slot < kSkyVertexSlotCount; ++slot)
            vertexVectors.add(type.findSlot(skyVertexSlotName(slot), 0), vectors[slot]);
        const EnvironmentMeshDraw mesh = {skyGrids[grid].vertices, skyGrids[grid].indices, 2 * sizeof(float),
                                          skyGridTriangles[grid]};
        addItem(kEnvironmentDrawSky, request, s, kLayerSky, false, 0.0f, vertexVectors, pixelVectors, mesh);
    }
}

// Unlike the sky's, the sun's vectors do not depend on a scene's projection, so they are built
// once and reused for each scene of the request.
void EnvironmentDrawer::drawSun(const QeRnSceneJobRequest& request, uint32_t viewport, const EnvironmentRenderFrame& frame)
{
    const Material& material = materials[kEnvironmentDrawSun];
    if (!frame.assetsReady || material.resource == nullptr || sunQuad.vertices == nullptr)
        return;
    const EnvironmentSkyBlock& sky = frame.sky[viewport];
    const EnvironmentVec4 light = {sunDirection[0], sunDirection[1], sunDirection[2], 0.0f};
    EnvironmentVec4 corners[kSunCorners];
    skySunQuad(skySunDirection(light, skySunElevation(sky)), sky.elevationAndSize.z, corners);
    const QeRnMaterialTypeResource& type = *material.resource->type;
    EnvironmentVectorSet vertexVectors, pixelVectors;
    for (uint32_t i = 0; i < kSunCorners; ++i)
        vertexVectors.add(type.findSlot(kSunCornerSlots[i], 0), corners[i]);
    // The second argument of findSlot selects the stage: 1 for pixel vectors, 0 for the vertex
    // vectors above.
    pixelVectors.add(type.findSlot("sunColour", 1), sky.sunColour);
    const EnvironmentMeshDraw mesh = {sunQuad.vertices, sunQuad.indices, 2 * sizeof(float), 2};
    for (uint32_t s = 0; s < request.descCount; ++s)
        addItem(kEnvironmentDrawSun, request, s, kLayerSun, false, 0.0f, vertexVectors, pixelVectors, mesh);
}

// Returns the index buffer of a covered cell, making it on first use. The cache is a ring: a new
// cell replaces the entry at nextCellMesh, however recently that one was used. The returned
// pointer therefore holds its cell only until a later call reuses the slot.
const EnvironmentDrawer::CellMesh* EnvironmentDrawer::findCellMesh(const RainMeshDescription& cell)
{
    for (const CellMesh& c : cellMeshes)
        if (c.indices != nullptr && c.key == cell.key)
            return &c;
    // The index count is worked out in 64 bits and capped at 0x7FFFFFFF, so that the byte size
    // below, twice the count, still fits 32 bits.
    if (cell.dropCount == 0 || cell.indices == nullptr || uint64_t(cell.dropCount) * kRainDropIndices > 0xFFFFFFFFu / 2)
        return nullptr;
    CellMesh& entry = cellMeshes[nextCellMesh];
    nextCellMesh = (nextCellMesh + 1) % kCellMeshes;
    if (entry.indices != nullptr)
        device->destroy(entry.indices);
    // Cleared before the creation, so a failure leaves an empty slot that the search above passes
    // over.
    entry = CellMesh{};
    const uint32_t count = cell.dropCount * kRainDropIndices;
    const QeGfxInitialData data = {uint64_t(count) * 2u, cell.indices};
    entry.indices = device->createIndexBuffer(QeGfxIndexBufferDesc{0, count * 2u, 1, 0}, &data);
    if (entry.indices == nullptr)
        return nullptr;
    entry.key = cell.key;
    entry.drops = cell.dropCount;
    return &entry;
}

void EnvironmentDrawer::drawRain(const QeRnSceneJobRequest& request, int32_t viewport, const EnvironmentRenderFrame& frame)
{
    const Material& material = materials[kEnvironmentDrawRain];
    const RainMeshStore* store = environment.getRainMeshes();
    // The cell sizes are tested below as a negated "greater than zero", which turns away NaN as
    // well as zero and negative sizes.
    const RainValues& values = frame.rain;
    // Only a view of one local player's camera rains, around that player's kart.
    if (viewport < 0 || material.resource == nullptr || store == nullptr || sharedRainDrops == 0 ||
        !frame.rainInputs[viewport].hasInput || !(values.cellX > 0.0f && values.cellY > 0.0f && values.cellZ > 0.0f))
        return;
    // If even the full shared mesh gives no drops at this wetness, the cells need not be placed at
    // all.
    if (rainDropsToDraw(sharedRainDrops, frame.wetAmount, frame.forcedRain) == 0)
        return;
    // The first scene's camera places the rain for every scene in the request.
    const QeRnScene* scene = request.scenes[0];
    if (scene == nullptr || scene->camera == nullptr)
        return;
    const QeMatrix4& camera = scene->camera->cameraToWorld;
    RainViewInputs inputs;
    inputs.kartPosition = frame.rainInputs[viewport].kartPosition;
    inputs.leanInput = frame.rainInputs[viewport].leanInput;
    inputs.cameraRight = EnvironmentVec4{camera.row[0].x, camera.row[0].y, camera.row[0].z, 0.0f};
    // Row 2 of the camera matrix points backwards, so its negation is the forward axis. A row y of
    // 0.4 means a camera looking down, and rainCellsAround then raises the cells by 0.4 of a cell
    // height.
    inputs.cameraForwardY = -camera.row[2].y;
    RainDrawVectors vectors;
    rainDrawVectors(values, inputs, &vectors);
    RainCellPlace places[9];
    rainCellsAround(values, inputs, places);
    const QeRnMaterialTypeResource& type = *material.resource->type;
    const int32_t modelRegister = type.findSlot("g_instanceModel", 0);
    for (const RainCellPlace& place : places) {
        // A cell without an entry in the store uses the shared indices; one with an entry uses its
        // own list, which leaves out the covered drops.
        const RainMeshDescription* own = store->find(rainCellKey(place.cellX, place.cellZ));
        const CellMesh* cellMesh = own != nullptr ? findCellMesh(*own) : nullptr;
        if (own != nullptr && cellMesh == nullptr)
            continue; // every drop of the cell falls under cover
        const uint32_t drops = rainDropsToDraw(cellMesh != nullptr ? cellMesh->drops : sharedRainDrops,
                                               frame.wetAmount, frame.forcedRain);
        if (drops == 0)
            continue;
        // An identity rotation with the cell origin as fourth row, which moves the mesh into
        // place. It fills four consecutive registers from modelRegister.
        const EnvironmentVec4 model[4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, place.origin};
        EnvironmentVectorSet vertexVectors, pixelVectors;
        vertexVectors.add(modelRegister, model, 4);
        vertexVectors.add(type.findSlot("m_direction", 0), vectors.direction);
        vertexVectors.add(type.findSlot("m_rainParameters", 0), vectors.parameters);
        vertexVectors.add(type.findSlot("m_kartPosition", 0), vectors.kartPosition);
        vertexVectors.add(type.findSlot("m_rainAngle", 0), vectors.angle);
        // All cells share one vertex buffer and differ only in their indices. A drop is two
        // triangles, so 100 drops draw 200.
        const EnvironmentMeshDraw mesh = {sharedRain.vertices,
                                          cellMesh != nullptr ? cellMesh->indices : sharedRain.indices,
                                          kRainVertexBytes, drops * 2};
        const QeVector4& eye = camera.row[3];
        // Squared distance over the ground from the eye to the cell's centre: offsets of 3 and 4
        // give 25. Squaring keeps the order, so no root is needed, and height can be left out
        // because the nine origins share one y.
        const float dx = place.origin.x + 0.5f * values.cellX - eye.x, dz = place.origin.z + 0.5f * values.cellZ - eye.z;
        for (uint32_t s = 0; s < request.descCount; ++s)
            addItem(kEnvironmentDrawRain, request, s, kLayerBlended, true, dx * dx + dz * dz, vertexVectors,
                    pixelVectors, mesh);
    }
}

// Finds the viewport from the first scene's camera, then adds the three draws, each of which
// decides for itself whether it can run.
void EnvironmentDrawer::addSceneJobs(const QeRnSceneJobRequest& request)
{
    if (host == nullptr || request.lists == nullptr || request.descs == nullptr || request.scenes == nullptr ||
        request.descCount == 0)
        return;
    const QeRnScene* first = request.scenes[0];
    const int32_t viewport =
        first != nullptr && first->camera != nullptr ? environmentViewportOfCamera(first->camera->name.c_str()) : -1;
    const EnvironmentRenderFrame& frame = environment.shown();
    // A view through any other camera still gets sky and sun, taken from viewport 0's block.
    // drawRain receives the unchanged -1 and draws nothing.
    const uint32_t skySlot = viewport >= 0 ? uint32_t(viewport) : 0;
    drawSky(request, skySlot, frame);
    drawSun(request, skySlot, frame);
    drawRain(request, viewport, frame);
}

} // namespace game
