// The light plugin and its light objects. Set-up payloads are read field by field at their fixed
// offsets; a payload shorter than its kind's block is ignored.
#include "renderer/scene/plugins/QeRnLightPlugin.h"

#include "base/core/memory/QePoolNew.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "renderer/scene/interfaces/QeRenderLight.h"
#include "renderer/scene/frame/QeRnFrame.h"
#include "renderer/scene/interfaces/QeRnDisplayList.h"
#include "base/core/maths/QeFrustum.h"
#include "renderer/scene/materials/QeRnMaterial.h"
#include "renderer/scene/materials/QeRnMaterialBinding.h"
#include "renderer/scene/models/QeRnMeshGroup.h"
#include "renderer/scene/plugins/QeRnDrawRecord.h"
#include "renderer/scene/pipeline/QeRnParameterSystem.h"
#include "renderer/scene/pipeline/QeRnPassTable.h"
#include "renderer/scene/plugins/QeRnLightJobs.h"
#include "tasks/jobs/QeJob.h"
#include "tasks/jobs/QeJobCommandList.h"

#include <cstring>
#include <new>

namespace qevo {

namespace {

// A key set-up carries no range, so this one is written instead; it equals the default key light's
// range.
const float kKeyRange = 1e19f;
const uint32_t kCloseCommands = 5; // the frame's own closing commands stay free
const uint32_t kUpdateVectors = 3;
const uint32_t kSpotSetup = 6;
// Used both as creation kind and as set-up kind: attachModel keeps a texture for lights created
// with it, and handleCommand hands that texture over when a projective set-up arrives.
const uint32_t kProjectiveKind = 3;

const char* const kPassNames[] = {"light", "lightStencilMask_Front", "lightStencilMask_Back",
                                  "lightStencilCull_For2PassMask", "lightStencilMask", "lightStencilCull"};
const char* const kShadowStageName = "lightmodeShadowOn";

// Pass ids count from 1, so id 3 gives 1 << 2 = 4. Id 0, a pass that was not found, gives the top
// bit instead of an invalid shift by -1.
uint32_t passBitOrHigh(uint32_t id)
{
    return id == 0 ? 0x80000000u : 1u << (id - 1);
}
// Black with a full top byte, for spot and point lights, whose set-ups carry no ambient colour.
const uint32_t kNoAmbient = 0xFF000000u;

// Bits of QeRnLightData::flags. The set-ups rewrite the low three from payload bytes, while
// nothing here clears kHasModel or kProjects once set.
enum : uint8_t {
    kLighting = 0x1,
    kMoving = 0x2,
    kShadowing = 0x4,
    kHasModel = 0x8,
    kProjects = 0x10,
};

// One row per set-up command: the fewest payload bytes it needs, and the light kind it gives.
// Kinds do not follow command order: spot is command 6 but kind 2, point is command 7 but kind 1.
struct SetupLayout {
    uint32_t command;
    uint32_t size;
    uint8_t kind;
};
// Set-up commands: key 4, spot 6, point 7, projective 8.
const SetupLayout kSetups[] = {{4, 48, 0}, {6, 96, 2}, {7, 80, 1}, {8, 80, 3}};

// The first texture of the model's first material; none when that material has no texture.
QeRnLightTexture firstTexture(const QeRnMeshGroupResource& group)
{
    const QeRnMaterialResource* material = group.meshCount != 0 ? group.meshes[0].material : nullptr;
    if (material == nullptr || material->textureCount == 0)
        return QeRnLightTexture{0, nullptr};
    // The view is copied without taking a reference of its own; detachModel clears the copy when
    // it gives up the model.
    return QeRnLightTexture{material->textures[0].kind, material->textures[0].object};
}

// Copying the bytes lets a field sit at any offset of the payload, with no demand on its
// alignment.
float readFloat(const uint8_t* p, uint32_t offset)
{
    float value;
    memcpy(&value, p + offset, 4);
    return value;
}

uint32_t readWord(const uint8_t* p, uint32_t offset)
{
    uint32_t value;
    memcpy(&value, p + offset, 4);
    return value;
}

QeVector4 readVector(const uint8_t* p, uint32_t offset)
{
    QeVector4 value;
    memcpy(&value, p + offset, 16);
    return value;
}

uint8_t flagsOf(bool lighting, bool moving, bool shadowing)
{
    return uint8_t((lighting ? kLighting : 0) | (moving ? kMoving : 0) | (shadowing ? kShadowing : 0));
}

} // namespace

// Kind 255 means no set-up has arrived: culling and gathering skip such a light, and getKeyLight
// does not return its data. createdKind stays separate because it decides which list the light
// belongs to, even if a later set-up gives another kind.
QeRnLight::QeRnLight(uint32_t kind) : createdKind(kind)
{
    memset(&data, 0, sizeof(data));
    data.kind = 255;
    data.colour = data.ambient = 0xFFFFFFFFu;
    memset(&cull, 0, sizeof(cull));
}

// Refreshes the world-space sphere that culling and depth read. The source depends on the light: a
// model's own sphere moved by the given matrix, half the range along a spot's axis, or position
// and range for the rest.
void QeRnLight::updateSphere(const uint8_t* worldMatrix)
{
    if (model != nullptr) {
        // Without a matrix a model's sphere cannot be placed, so the last one stays. This happens
        // after a spot set-up and after an update of fewer than four vectors.
        if (worldMatrix == nullptr)
            return;
        QeMatrix4 world;
        memcpy(&world, worldMatrix, sizeof(world));
        QeSphere sphere = {model->sphere[0], model->sphere[1], model->sphere[2], model->sphere[3]};
        sphere.transform(world);
        cull.sphere[0] = sphere.x;
        cull.sphere[1] = sphere.y;
        cull.sphere[2] = sphere.z;
        cull.sphere[3] = sphere.radius;
    } else if (data.kind == 2) {
        // The sphere spans the axis from the apex to the range. A spot at the origin with
        // direction (0, -1, 0) and range 10 gets centre (0, -5, 0) and radius 5, half the radius a
        // point light of that range has.
        const float half = data.range * 0.5f;
        cull.sphere[0] = data.position.x + data.direction.x * half;
        cull.sphere[1] = data.position.y + data.direction.y * half;
        cull.sphere[2] = data.position.z + data.direction.z * half;
        cull.sphere[3] = half;
    } else {
        cull.sphere[0] = data.position.x;
        cull.sphere[1] = data.position.y;
        cull.sphere[2] = data.position.z;
        cull.sphere[3] = data.range;
    }
}

// Applies one recorded command to the light: 2 switches lighting, 3 writes model constants, and
// the set-up commands in kSetups fill the light data. Other commands and short set-ups change
// nothing, so a light keeps its former state.
void QeRnLight::handleCommand(const QeRnCommandRecord& record, const void* payload)
{
    // The record's size counts its own header, so the payload is what remains after it.
    const uint32_t bytes = record.size - uint32_t(sizeof(QeRnCommandRecord));
    const uint8_t* p = static_cast<const uint8_t*>(payload);
    if (record.command == 2) {
        // Replaces the lighting bit alone; any non-zero byte switches it on, and an empty payload
        // leaves it as it was.
        if (bytes >= 1)
            data.flags = uint8_t((data.flags & ~kLighting) | (p[0] != 0 ? kLighting : 0));
        return;
    }
    if (record.command == kUpdateVectors) {
        writeVectors(p, bytes);
        return;
    }
    const SetupLayout* layout = nullptr;
    for (const SetupLayout& setup : kSetups)
        if (setup.command == record.command)
            layout = &setup;
    if (layout == nullptr || bytes < layout->size)
        return; // command 3 writes the light model's constants; a light without a model has none
    data.kind = layout->kind;
    // Carries the model and texture bits over a new set-up, since the payload says nothing of
    // them.
    const uint8_t keep = uint8_t(data.flags & ~(kLighting | kMoving | kShadowing));
    switch (layout->kind) {
    case 0:
        data.direction = readVector(p, 0);
        data.colour = readWord(p, 16);
        data.ambient = readWord(p, 20);
        data.intensity = readFloat(p, 24);
        data.specularIntensity = readFloat(p, 28);
        data.range = kKeyRange;
        // The payload holds shadowing at byte 33 and moving at byte 34, while flagsOf takes moving
        // first, hence the crossed arguments.
        data.flags = uint8_t(keep | flagsOf(p[32] != 0, p[34] != 0, p[33] != 0));
        break;
    case 2:
        data.position = readVector(p, 0);
        data.direction = readVector(p, 16);
        data.up = readVector(p, 32);
        data.colour = readWord(p, 48);
        data.ambient = kNoAmbient;
        for (uint32_t i = 0; i < 3; ++i)
            data.attenuation[i] = readFloat(p, 52 + 4 * i);
        data.coneA = readFloat(p, 64);
        data.coneB = readFloat(p, 68);
        data.intensity = readFloat(p, 72);
        data.range = readFloat(p, 76);
        // Same order as in the key set-up: byte 80 lighting, 81 shadowing, 82 moving.
        data.flags = uint8_t(keep | flagsOf(p[80] != 0, p[82] != 0, p[81] != 0));
        break;
    case 1:
        data.position = readVector(p, 0);
        data.direction = readVector(p, 16);
        data.up = readVector(p, 32);
        data.colour = readWord(p, 48);
        data.ambient = kNoAmbient;
        for (uint32_t i = 0; i < 3; ++i)
            data.attenuation[i] = readFloat(p, 52 + 4 * i);
        data.intensity = readFloat(p, 64);
        data.range = readFloat(p, 68);
        // A point payload has no shadowing byte: byte 73 is moving, and the shadowing bit is
        // cleared.
        data.flags = uint8_t(keep | flagsOf(p[72] != 0, p[73] != 0, false));
        break;
    default: // projective: colour and ambient stay as they were
        data.position = readVector(p, 0);
        data.direction = readVector(p, 16);
        data.up = readVector(p, 32);
        data.scale = readVector(p, 48);
        data.range = readFloat(p, 64);
        // Unlike the other kinds, this clears just the lighting and moving bits, so a shadowing
        // bit from an earlier set-up stays.
        data.flags = uint8_t((data.flags & ~(kLighting | kMoving)) | flagsOf(p[68] != 0, p[69] != 0, false));
        break;
    }
    if (layout->kind == kProjectiveKind) {
        // The projective set-up takes the model's texture and leaves the model flag as it was.
        if (modelTexture.view != nullptr) {
            // modelTexture was taken from the model when the light was created with the projective
            // kind. Without one, the projective texture and its flag stay as they were.
            data.projective = modelTexture;
            data.flags |= kProjects;
        }
    } else if (model != nullptr) {
        data.flags |= kHasModel;
    }
    // A spot without a model gets its sphere here from the fields just read. The other kinds wait
    // for a vector update that names the instance register.
    if (record.command == kSpotSetup)
        updateSphere(nullptr);
}

// Copies posted float4 values into the light's constant block. The payload starts with 16 bytes,
// of which the first register and the count are read, and the vectors follow. A payload of 80
// bytes can therefore hold (80 - 16) / 16 = 4 vectors, whatever count it names.
void QeRnLight::writeVectors(const uint8_t* p, uint32_t bytes)
{
    if (bytes < 16)
        return;
    uint32_t first, count;
    memcpy(&first, p, 4);
    memcpy(&count, p + 4, 4);
    // Neither the poster's count nor its register may reach past the record or the block.
    const uint32_t posted = count <= (bytes - 16) / 16 ? count : (bytes - 16) / 16;
    // Registers left in the block from the first one on. With a block of 8 registers and first 6,
    // room is 2, so four posted vectors are cut to two. A light without a block has room 0 and
    // copies nothing.
    const uint32_t room = first < constantBytes / 16 ? constantBytes / 16 - first : 0;
    if (room != 0)
        memcpy(constantBuffer + 16 * first, p + 16, 16 * (posted < room ? posted : room));
    // Four vectors at this register are the world matrix. It is read from the payload and not from
    // the block, so a copy cut short above does not change the sphere.
    if (first == instanceModelRegister)
        updateSphere(posted >= 4 ? p + 16 : nullptr);
}

// Collects what the passes need of the light plugin. The bindings point into the plugin's own
// constants, so the record must not outlive it. Without a plugin they stay null, but the stage and
// the stencil bit are still looked up.
QeRnLightPassRecord qeRnLightPassRecord(const QeRnLightPlugin* plugin, const QeRnPassTable& passes)
{
    QeRnLightPassRecord record = {};
    if (plugin != nullptr) {
        record.volumeBinding = &plugin->getConstants().volume;
        record.shadowBinding = &plugin->getConstants().shadow;
    }
    record.shadowStageId = passes.findStage(kShadowStageName);
    record.stencilMaskBit = passBitOrHigh(passes.findPass("lightStencilMask"));
    record.end = -1;
    return record;
}

// Builds the device objects and forward slots first, then joins the host. Once the host knows the
// plugin it may ask for the key light or for scene jobs, so registration comes last.
QeRnLightPlugin::QeRnLightPlugin(QeIAllocPool* pool, QeGfxDX11* device, uint32_t maxVisibleLightsIn,
                                 uint32_t maxForwardLitIn)
    : QeRnPlugin(pool), maxVisibleLights(maxVisibleLightsIn), maxForwardLitObjects(maxForwardLitIn)
{
    if (device != nullptr)
        constants.create(*device);
    if (allocator != nullptr && maxForwardLitObjects != 0)
        forwardSlots.init(*allocator, maxForwardLitObjects); // without memory: no slots, as when built with none
    // If registration fails, the plugin offers neither its key light nor its jobs.
    if (registerWithHost(&QeRenderLight::typeInfo, this) != QE_OK)
        return;
    qeRnGetPluginHost()->setKeyLightProvider(this);
    qeRnGetPluginHost()->registerSceneJobSource(this);
}

// Leaves the host before freeing anything, so that no job or key light request reaches lists or
// constants that are already gone.
QeRnLightPlugin::~QeRnLightPlugin()
{
    QeRnPluginHost* host = qeRnGetPluginHost();
    if (host != nullptr) {
        host->unregisterSceneJobSource(this);
        // Another provider may have taken over since, and it must not be removed here.
        if (host->getKeyLightProvider() == this)
            host->setKeyLightProvider(nullptr);
    }
    unregisterFromHost();
    viewLists.release();
    resizeForwardLitViewTable(0);
    forwardSlots.release();
    constants.destroy();
}

// Puts the names into the table before anyone looks them up. bindPasses and qeRnLightPassRecord
// only search, so a name not in the table by then counts as not found.
void QeRnLightPlugin::registerStageNames(QeRnPassTable& passTable)
{
    for (const char* name : kPassNames)
        passTable.findOrAddPass(name);
    passTable.findOrAddStage(kShadowStageName);
}

// Registers the symbols to which bindPasses later gives samplers. It stops at the first failure
// and leaves the symbols registered before it in place.
QEerrno qeRnRegisterLightBufferSymbols(QeRnParameterSystem& parameters)
{
    for (const char* name : {"s_normalBuffer", "s_lightBuffer", "s_depthBuffer"}) {
        const QEerrno err = parameters.registerShaderSymbol(name);
        if (err != QE_OK)
            return err;
    }
    return QE_OK;
}

// Looks up the ids and samplers that the jobs and shaders use. Missing parts are not an error:
// without a pass table the ids are 0, and a sampler the device did not give is left unset.
QEerrno QeRnLightPlugin::bindPasses()
{
    QeRnPluginHost* host = qeRnGetPluginHost();
    const QeRnPassTable* passes = host != nullptr ? host->getPassTable() : nullptr;
    defaultStageId = passes != nullptr ? passes->findStage("default") : 0;
    const uint32_t lightId = passes != nullptr ? passes->findPass("light") : 0;
    // Here a missing pass gives no bit at all, unlike passBitOrHigh: addSceneJobs reads 0 as "draw
    // no light volumes", though culling still goes on.
    lightPassBit = lightId != 0 ? 1u << (lightId - 1) : 0;
    if (QeRnParameterSystem* parameters = host != nullptr ? host->getParameterScopeManager() : nullptr) {
        if (constants.samplerA != nullptr) {
            parameters->setSymbolSampler("s_normalBuffer", constants.samplerA);
            parameters->setSymbolSampler("s_lightBuffer", constants.samplerA);
        }
        if (constants.samplerB != nullptr)
            parameters->setSymbolSampler("s_depthBuffer", constants.samplerB);
    }
    return QE_OK;
}

QEerrno QeRnLightPlugin::resizeViewLists(uint32_t viewCount)
{
    if (allocator == nullptr)
        return QE_ENOMEM;
    return viewLists.resize(*allocator, maxVisibleLights, viewCount);
}

// Replaces the table that has one word per forward slot and view; 64 slots and 4 views take 256
// words, or 1024 bytes. The old table is freed first, so a failure leaves none, with a view count
// of 0. A count of 0 just frees it.
QEerrno QeRnLightPlugin::resizeForwardLitViewTable(uint32_t viewCount)
{
    if (forwardViewTable != nullptr)
        allocator->deallocate(forwardViewTable);
    forwardViewTable = nullptr;
    forwardViewCount = 0;
    // Multiplied in 64 bits so that a large product cannot wrap before the size check below.
    const uint64_t words = uint64_t(forwardSlots.getCapacity()) * viewCount;
    if (words == 0)
        return QE_OK;
    if (allocator == nullptr || words * 4 > 0xFFFFFFF0u)
        return qeSetErrno(QE_ENOMEM);
    forwardViewTable = static_cast<uint32_t*>(allocator->allocate(uint32_t(words * 4), 16));
    if (forwardViewTable == nullptr)
        return qeSetErrno(QE_ENOMEM);
    memset(forwardViewTable, 0, size_t(words) * 4);
    forwardViewCount = viewCount;
    return QE_OK;
}

// Follows the number of views. Tables are rebuilt when it changes, and resetFrame merely clears
// them otherwise. With no forward slots the count stays 0, so the second call is repeated and
// returns early.
void QeRnLightPlugin::beginFrame(uint32_t viewCount, uint32_t)
{
    if (viewCount != viewLists.getViewCount())
        resizeViewLists(viewCount);
    if (viewCount != forwardViewCount)
        resizeForwardLitViewTable(viewCount);
}

// Empties the lists and zeroes the slot table but keeps their memory for the next frame.
void QeRnLightPlugin::resetFrame()
{
    viewLists.clear();
    if (forwardViewTable != nullptr)
        memset(forwardViewTable, 0, size_t(forwardSlots.getCapacity()) * forwardViewCount * 4);
}

QEerrno QeRnLightPlugin::reset()
{
    forwardSlots.reset();
    resetFrame();
    return QE_OK;
}

// Chooses how a view's lights get drawn. If its list is not yet gathered, jobs cull the lights,
// collect them and may draw them in one go; if it is, jobs draw from the list without culling
// again. The main view index serves as the list's key.
void QeRnLightPlugin::addSceneJobs(const QeRnSceneJobRequest& request)
{
    if (request.request == nullptr || request.request->mainViewIndex < 0)
        return; // no "MAIN_SCENE" scene in the view
    const uint32_t key = uint32_t(request.request->mainViewIndex);
    if (key >= viewLists.getViewCount())
        return;
    const bool drawsLights = lightPassBit != 0 && (request.request->passBits & lightPassBit) != 0;
    if (!viewLists.isGathered(key))
        addCullJobs(request, drawsLights);
    else if (drawsLights)
        addDrawJobs(request);
}

namespace {

// Descriptors and data of `jobs` jobs from the host's frame memory; null when there is no room.
QeRnLightJobData* takeJobs(const QeRnSceneJobRequest& request, uint32_t jobs, QeJob** descriptors,
                           const QeRnVisibilityRequest** copy)
{
    QeRnPluginHost* host = qeRnGetPluginHost();
    const QeJobCommandList* commands = request.commands;
    // Room must be left for these jobs and the closing commands: with capacity 64 and 57 commands
    // queued, 2 jobs fit (57 + 2 + 5 = 64) and 3 do not. The sum is 64-bit so it cannot wrap.
    if (host == nullptr || commands == nullptr || commands->items == nullptr ||
        uint64_t(commands->count) + jobs + kCloseCommands > commands->capacity)
        return nullptr;
    // The view's request lives on the caller's stack: the jobs read a copy in frame memory.
    const uint32_t requestBytes = (uint32_t(sizeof(QeRnVisibilityRequest)) + 15u) & ~15u;
    // One block holds the request copy, rounded up to 16 bytes, and the job data right behind it.
    uint8_t* memory =
        static_cast<uint8_t*>(host->allocateFrameMemory(requestBytes + uint32_t(jobs * sizeof(QeRnLightJobData))));
    *descriptors = memory != nullptr ? host->allocateJobDescriptors(jobs) : nullptr;
    if (*descriptors == nullptr)
        return nullptr;
    *copy = new (memory) QeRnVisibilityRequest(*request.request);
    return reinterpret_cast<QeRnLightJobData*>(memory + requestBytes);
}

// The job receives just an address, so the data must live until the job has run; takeJobs puts it
// in frame memory for that reason. Data and entry are set before the job is added, as it may start
// from then on.
void submitJob(const QeRnSceneJobRequest& request, QeJob& job, const QeRnLightJobData& data)
{
    job.userData = reinterpret_cast<uintptr_t>(&data);
    job.setEntry(qeRnLightJob);
    request.commands->addJob(&job);
}

} // namespace

// The scenes start at descStart while the lists are taken from their start, so lists[0] goes with
// descs[descStart].
QeRnLightItemView QeRnLightPlugin::itemView(const QeRnSceneJobRequest& request, const QeRnVisibilityRequest* view) const
{
    return QeRnLightItemView{view,         request.descs + request.descStart, request.lists, request.descCount,
                             lightPassBit, defaultStageId,                    constants.volume.block};
}

// Splits all lights but the key light into cull jobs. If memory or command room is short, no job
// is added and the view's list stays as it is.
void QeRnLightPlugin::addCullJobs(const QeRnSceneJobRequest& request, bool drawsLights)
{
    if (lightCount == 0)
        return;
    // Rounds up: 300 lights need (300 + 127) / 128 = 3 jobs, of 128, 128 and 44 lights.
    const uint32_t jobs = (lightCount + QE_RN_LIGHTS_PER_JOB - 1) / QE_RN_LIGHTS_PER_JOB;
    QeRnPluginHost* host = qeRnGetPluginHost();
    QeRnLight** array = static_cast<QeRnLight**>(host->allocateFrameMemory(lightCount * sizeof(QeRnLight*)));
    QeJob* descriptors = nullptr;
    const QeRnVisibilityRequest* view = nullptr;
    QeRnLightJobData* data = array != nullptr ? takeJobs(request, jobs, &descriptors, &view) : nullptr;
    if (data == nullptr)
        return;
    uint32_t n = 0;
    // Flattens the linked list so that a job can start at any light. The array has lightCount
    // entries, so that count must match the list's length.
    for (QeRnLight* light = lights; light != nullptr; light = light->next)
        array[n++] = light;
    const bool withLists = request.lists != nullptr && request.descs != nullptr;
    // Without scenes or lists to draw into, the lights are still collected for gatherLights and
    // later draw jobs.
    const uint32_t kind = drawsLights && withLists ? QE_RN_LIGHT_JOB_CULL_DRAW : QE_RN_LIGHT_JOB_CULL;
    for (uint32_t j = 0; j < jobs; ++j) {
        const uint32_t first = j * QE_RN_LIGHTS_PER_JOB;
        const uint32_t count = n - first < QE_RN_LIGHTS_PER_JOB ? n - first : QE_RN_LIGHTS_PER_JOB;
        // The array pointer is moved to the job's first light, so first stays 0; the jobs of
        // addDrawJobs pass an index into the shared list instead.
        data[j] = QeRnLightJobData{kind, uint32_t(request.request->mainViewIndex), &viewLists, array + first, 0, count,
                                   itemView(request, view)};
        submitJob(request, descriptors[j], data[j]);
    }
}

// Draws lights that are already in the view's list, again in jobs of up to 128. The count is read
// once to divide the work, and drawCollected checks it again when it runs.
void QeRnLightPlugin::addDrawJobs(const QeRnSceneJobRequest& request)
{
    const uint32_t key = uint32_t(request.request->mainViewIndex);
    const uint32_t collected = viewLists.getCount(key);
    if (collected == 0 || request.lists == nullptr || request.descs == nullptr)
        return;
    const uint32_t jobs = (collected + QE_RN_LIGHTS_PER_JOB - 1) / QE_RN_LIGHTS_PER_JOB;
    QeJob* descriptors = nullptr;
    const QeRnVisibilityRequest* view = nullptr;
    QeRnLightJobData* data = takeJobs(request, jobs, &descriptors, &view);
    if (data == nullptr)
        return;
    for (uint32_t j = 0; j < jobs; ++j) {
        const uint32_t first = j * QE_RN_LIGHTS_PER_JOB;
        const uint32_t count = collected - first < QE_RN_LIGHTS_PER_JOB ? collected - first : QE_RN_LIGHTS_PER_JOB;
        data[j] = QeRnLightJobData{QE_RN_LIGHT_JOB_DRAW_COLLECTED, key, &viewLists, nullptr, first, count,
                                   itemView(request, view)};
        submitJob(request, descriptors[j], data[j]);
    }
}

// Gives the caller the view's visible lights that pass its filter. The first call for a key culls
// on the calling thread and keeps the result; later calls for that key reuse the list and just
// filter it, until the lists are cleared.
void QeRnLightPlugin::gatherLights(QeRnVisibleLightList& out, const QeRnLightGatherRequest& request)
{
    // Stored before the checks, so finishGather has the list and key even if this call returns
    // early.
    gatherList = &out;
    gatherKey = request.key;
    if (request.key >= viewLists.getViewCount() || request.frustum == nullptr || request.worldToCamera == nullptr)
        return;
    if (!viewLists.isGathered(request.key)) {
        for (const QeRnLight* light = lights; light != nullptr; light = light->next) {
            const QeRnLightCullRecord& cull = light->getCullRecord();
            if (light->getData().kind == 0 || light->getData().kind > 3 ||
                !qeRnLightSphereVisible(*request.frustum, cull.sphere))
                continue;
            const QeRnLightListEntry entry{&light->getData(), &cull, light->getKindWord(),
                                           qeRnLightSphereDepth(*request.worldToCamera, cull.sphere)};
            viewLists.appendRun(request.key, &entry, 1);
        }
        // Marked even when no light was visible, so an empty view is not culled again.
        viewLists.markGathered(request.key);
    }
    appendFiltered(out, request.key, request.filter);
}

// Appends pointers into the view's list, not copies, so they hold until that list is cleared or
// resized.
void QeRnLightPlugin::appendFiltered(QeRnVisibleLightList& out, uint32_t key, uint32_t filter) const
{
    const QeRnLightListEntry* entries = viewLists.getEntries(key);
    const uint32_t count = viewLists.getCount(key);
    for (uint32_t i = 0; i < count; ++i) {
        if (!qeRnLightPassesFilter(entries[i].kindWord, filter))
            continue;
        // The atomic add reserves a slot, so several writers can share one output list. A
        // reservation past the capacity is taken back and the rest of the lights are dropped,
        // which keeps the final count within the array.
        const uint32_t slot = out.count.fetch_add(1);
        if (slot >= out.capacity || out.entries == nullptr) {
            out.count.fetch_sub(1);
            return;
        }
        out.entries[slot] = &entries[i];
    }
}

// Closes the gather that gatherLights opened and returns how many lights it found. The cull jobs
// do not mark the list themselves; the mark set here sends later addSceneJobs calls to the draw
// path.
uint32_t QeRnLightPlugin::finishGather()
{
    const uint32_t count = gatherList != nullptr ? gatherList->count.load() : 0;
    viewLists.markGathered(gatherKey);
    gatherList = nullptr;
    gatherKey = 0;
    return count;
}

// Creates a light from the payload: a user word at byte 0, the kind at 4 and a resource pointer at
// 16. Without a payload the light gets kind 255 and no model. It is linked in after its model is
// attached, so a failure can delete it without unlinking.
QeRnObject* QeRnLightPlugin::createObject(const void* payload)
{
    uint32_t user = 0, kind = 255;
    QeRnResource* resource = nullptr;
    if (payload != nullptr) {
        const uint8_t* p = static_cast<const uint8_t*>(payload);
        memcpy(&user, p, 4);
        memcpy(&kind, p + 4, 4);
        memcpy(&resource, p + 16, sizeof(resource));
    }
    QeRnLight* light = allocator != nullptr ? qeNewFromPool<QeRnLight>(allocator, kind) : nullptr;
    if (light == nullptr)
        return nullptr;
    // The low byte of this word becomes the layer in the sort keys of the light's items.
    light->cull.descriptionWord0 = user;
    if (resource != nullptr && !attachModel(*light, resource)) {
        qeDeleteFromPool(allocator, light);
        return nullptr;
    }
    if (kind == 0) {
        // The newest key light wins; the one before it lives on, but no list refers to it.
        keyLight = light;
    } else {
        light->next = lights;
        if (lights != nullptr)
            lights->prev = light;
        lights = light;
        ++lightCount;
    }
    return light;
}

// Undoes createObject. The kind given at creation, not the one from a set-up, tells whether the
// light is in the list and counted.
void QeRnLightPlugin::destroyObject(QeRnObject* object)
{
    QeRnLight* light = static_cast<QeRnLight*>(object);
    if (light == nullptr)
        return;
    if (light->getCreatedKind() == 0) {
        // An older key light that was replaced stays unlisted: the default takes over.
        if (keyLight == light)
            keyLight = nullptr;
    } else {
        // A light with no predecessor must be the head, so the head moves on to the next one.
        if (light->prev != nullptr)
            light->prev->next = light->next;
        else if (lights == light)
            lights = light->next;
        if (light->next != nullptr)
            light->next->prev = light->prev;
        --lightCount;
    }
    detachModel(*light);
    qeDeleteFromPool(allocator, light);
}

// Gives the light a volume: one draw record per mesh and a constant block that the records share.
// Returns false only when memory runs out; a resource of another type leaves the light without a
// model and counts as success.
bool QeRnLightPlugin::attachModel(QeRnLight& light, QeRnResource* resource)
{
    if (resource->getTypeInfo() != &QeRnMeshGroupResource::typeInfo)
        return true; // only a mesh group gives a volume
    QeRnMeshGroupResource* group = static_cast<QeRnMeshGroupResource*>(resource);
    const uint32_t parts = group->meshCount;
    const uint32_t bytes = group->registerCount * 16;
    light.drawRecords =
        parts != 0 ? static_cast<QeRnDrawRecord*>(allocator->allocate(parts * uint32_t(sizeof(QeRnDrawRecord)), 128))
                   : nullptr;
    light.constantBuffer = bytes != 0 ? static_cast<uint8_t*>(allocator->allocate(bytes, 128)) : nullptr;
    // A size of 0 also gives a null pointer, so null is a failure only where bytes were wanted. At
    // this point model is still null, so detachModel frees what was allocated and releases no
    // reference.
    if ((parts != 0 && light.drawRecords == nullptr) || (bytes != 0 && light.constantBuffer == nullptr)) {
        detachModel(light);
        return false;
    }
    if (bytes != 0)
        memset(light.constantBuffer, 0, bytes);
    light.constantBytes = bytes;
    light.model = group;
    // The records point into the group, so the light keeps a reference until detachModel.
    group->addRef();
    if (light.getCreatedKind() == kProjectiveKind)
        light.modelTexture = firstTexture(*group);
    const int32_t instance = group->findParameter("g_instanceModel");
    // Without the parameter, register 0 is taken as the place of the world matrix.
    light.instanceModelRegister = instance >= 0 ? group->getParameterRegister(uint32_t(instance)) : 0;
    for (uint32_t m = 0; m < parts; ++m) {
        QeRnDrawRecord& r = light.drawRecords[m];
        memset(static_cast<void*>(&r), 0, sizeof(r));
        r.ownerKind = QE_RN_DRAW_LIGHT;
        r.forwardLightSlot = -2;
        r.geometry = group;
        r.meshIndex = m;
        r.instanceBlock = light.constantBuffer;
        r.instanceBytes = bytes;
        const QeRnMeshRecord& mesh = group->meshes[m];
        if (mesh.material != nullptr) {
            qeRnFillBindingTable(&r.binding, *mesh.material);
            // The mask clears bits 30 and 31. Bit 30 is the one emitLight turns into the key's
            // reverse flag, which is therefore 0 for volumes.
            r.sortWord = qeRnDrawSortWord(mesh.material->type) & 0x3FFFFFFFu; // volumes never blend-sort
        }
        r.ownBlock = mesh.block.data();
        r.ownLength = mesh.block.length();
        r.lodBlendRegister = -1;
        r.skinRegister = -1;
    }
    light.cull.partCount = parts;
    light.cull.drawRecords = light.drawRecords;
    // The model's untransformed sphere serves until the first world matrix arrives.
    memcpy(light.cull.sphere, group->sphere, 16);
    return true;
}

// Frees the records and the block, gives back the model reference and resets the fields. The null
// checks let it clean up after a half-finished attachModel, and a second call does nothing.
void QeRnLightPlugin::detachModel(QeRnLight& light)
{
    light.modelTexture = QeRnLightTexture{0, nullptr};
    if (light.drawRecords != nullptr)
        allocator->deallocate(light.drawRecords);
    if (light.constantBuffer != nullptr)
        allocator->deallocate(light.constantBuffer);
    if (light.model != nullptr)
        light.model->release();
    light.drawRecords = nullptr;
    light.constantBuffer = nullptr;
    light.constantBytes = 0;
    light.model = nullptr;
    light.cull.partCount = 0;
    light.cull.drawRecords = nullptr;
}

// The result may refer to the light object itself, so it must not be kept past that light's
// destruction.
const QeRnLightData& QeRnLightPlugin::getKeyLight() const
{
    // Until its set-up arrives a key light has no direction: the scenes keep the default meanwhile.
    return keyLight != nullptr && keyLight->getData().kind == 0 ? keyLight->getData() : qeRnDefaultKeyLight();
}

} // namespace qevo
