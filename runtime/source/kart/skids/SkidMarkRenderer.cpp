// Skid-mark and blob draw records and the render side's stores.
#include "kart/skids/SkidMarkRenderer.h"

#include "kart/ribbons/RibbonGpuServices.h"
#include "kart/ribbons/RibbonSceneItems.h"
#include "renderer/scene/frame/QeFrameBuffer.h"
#include "renderer/scene/frame/QeRnFrame.h"
#include "renderer/scene/frame/QeRnVisibleList.h"
#include "renderer/scene/plugins/QeRnPlugin.h"
#include "base/core/maths/QeFrustum.h"
#include "tasks/jobs/QeJob.h"
#include "tasks/jobs/QeJobCommandList.h"

#include <cmath>
#include <cstring>

namespace game {

using qevo::QeVector4;

namespace {

// Turns trails and blob records into draw records for the scenes of each view. Each frame the
// material table is refreshed, the drawable trails are listed, and each view then splits that list
// over jobs, while its blobs are written directly by the caller. Records are composed in a stack
// buffer and handed on only when complete, so one that ran out of room never reaches a scene. The
// jobs read the trail copy, render list and styles through a pointer to the renderer, so these
// must not change while jobs run.
constexpr uint32_t kScratchBytes = 4096;
constexpr uint32_t kFrameClosingCommands = 5; // the renderer's own closing commands stay free
constexpr uint32_t kJobDataBinding = 1;
constexpr uint32_t kTrailStripStride = 16; // point index, edge: the skid shader's vertex
constexpr uint32_t kBlobQuadStride = 16;

// The payload is the state block pointer followed directly by the four state bytes, packed by
// memcpy so that no struct padding gets into the record.
bool selectPass(qevo::QeFrameBuffer& out, const RibbonMaterialPass& pass)
{
    uint8_t select[sizeof(void*) + 4];
    std::memcpy(select, &pass.stateBlock, sizeof(void*));
    std::memcpy(select + sizeof(void*), &pass.stateBytes, 4);
    return out.writeRecord(RIBBON_RECORD_SELECT_PASS, select, sizeof(select), nullptr, 0);
}

// Writes the register and the size in 16-byte units, then the data. A negative register leaves the
// constant out but still returns true, so the callers' && chains go on to the draw. The byte count
// must be a multiple of 16, as the division drops a remainder.
bool constants(qevo::QeFrameBuffer& out, uint16_t code, int32_t reg, const void* data, uint32_t bytes)
{
    if (reg < 0)
        return true;
    const uint32_t words[2] = {uint32_t(reg), bytes / 16};
    return out.writeRecord(code, words, sizeof(words), data, bytes);
}

bool vertexBuffer(qevo::QeFrameBuffer& out, void* buffer, uint32_t stride)
{
    uint8_t bind[12 + sizeof(void*)] = {};
    // The stride sits above the low 8 bits of the first word: 16 becomes 4096. Bytes 4 to 11 stay
    // zero and the pointer starts at 12, where it need not be aligned, hence the memcpy.
    const uint32_t strideWord = stride << 8;
    std::memcpy(bind, &strideWord, 4);
    std::memcpy(bind + 12, &buffer, sizeof(void*));
    return out.writeRecord(RIBBON_RECORD_VERTEX_BUFFER, bind, sizeof(bind), nullptr, 0);
}

bool passMatches(const RibbonMaterialPass& pass, const SkidView& view)
{
    return (pass.passMask & view.passMask) != 0 && pass.passId == view.passId;
}

float distance3(const QeVector4& a, const QeVector4& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Appends each record to one command memory; false when it had no room.
class BufferSink : public SceneRecordSink {
public:
    explicit BufferSink(qevo::QeFrameBuffer& commands) : commands(commands) {}
    bool take(const uint8_t* bytes, uint32_t used, float) override
    {
        // Rounded up to the next 16 bytes, so 52 used bytes take 64. The extra bytes are read from
        // the caller's buffer, which must therefore reach that far; kScratchBytes is itself a
        // multiple of 16.
        return commands.appendAtomic(bytes, (used + 15u) & ~15u) != nullptr;
    }

private:
    qevo::QeFrameBuffer& commands;
};

// A record of the end alone: no pass of the material is drawn in this scene.
bool onlyTheEnd(const qevo::QeFrameBuffer& record)
{
    return record.used <= 4;
}

bool sphereInView(const qevo::QeVector4* planes, const QeVector4& centre, float radius)
{
    // Without planes nothing is culled.
    if (planes == nullptr)
        return true;
    qevo::QeSphere sphere;
    sphere.x = centre.x;
    sphere.y = centre.y;
    sphere.z = centre.z;
    sphere.radius = radius;
    return qevo::qeSphereInsidePlanes6(planes, sphere);
}

} // namespace

// Writes the state and draw of one pass, without the closing end record, which the caller adds.
// The chain stops at the first record that does not fit, so after false the scratch may hold part
// of a pass and must be thrown away.
bool skidWriteTrailPass(const SkidTrail& trail, const QeVector4& colour, const SkidStyle& style,
                        const RibbonMaterialPass& pass, void* stripBuffer, qevo::QeFrameBuffer& scratch)
{
    const uint32_t topology = kRibbonTopologyTriangleStrip;
    // Each point gives two vertices, and a strip of n vertices has n - 2 triangles: 10 points make
    // 20 vertices and 18 triangles. The trail needs at least 2 points; with 0 the unsigned
    // subtraction would wrap.
    const uint32_t draw[2] = {0, 2 * trail.count - 2};
    return selectPass(scratch, pass) &&
           constants(scratch, RIBBON_RECORD_VS_CONSTANTS, style.pointsRegister, trail.points,
                     trail.count * uint32_t(sizeof(SkidTrailPoint))) &&
           constants(scratch, RIBBON_RECORD_PS_CONSTANTS, style.alphaFadeRegister, &colour, 16) &&
           vertexBuffer(scratch, stripBuffer, kTrailStripStride) &&
           scratch.writeRecord(RIBBON_RECORD_TOPOLOGY, &topology, 4, nullptr, 0) &&
           scratch.writeRecord(RIBBON_RECORD_DRAW, draw, sizeof(draw), nullptr, 0);
}

// Puts all matching passes of the trail into one record with a single end. False means either
// faded out or out of room, and in both cases the scratch is not to be used. A material without a
// matching pass still returns true, with the end record alone.
bool skidWriteTrailRecord(const SkidTrail& trail, const SkidStyle& style, const SkidView& view, void* stripBuffer,
                          qevo::QeFrameBuffer& scratch)
{
    const float fade = 1.0f - skidTrailDistanceFade(distance3(view.camera, trail.bounds), trail.bounds.w);
    if (fade < skid::kMinVisible)
        return false;
    QeVector4 colour = trail.tint;
    // Trails carry their fade in x of the colour constant, whereas blobs carry it in w of the
    // tint. The copy keeps the stored tint unfaded for other views.
    colour.x *= fade;
    const RibbonMaterialInfo& material = style.material;
    for (uint32_t p = 0; p < material.passCount; ++p) {
        if (passMatches(material.passes[p], view) &&
            !skidWriteTrailPass(trail, colour, style, material.passes[p], stripBuffer, scratch))
            return false;
    }
    return scratch.writeRecord(RIBBON_RECORD_END, nullptr, 0, nullptr, 0);
}

bool skidWriteBlobRecord(const SkidBlobRecord& blob, const SkidBlobMaterial& material, const SkidView& view,
                         void* quadVertices, void* quadIndices, qevo::QeFrameBuffer& scratch)
{
    // Measured from the blob's edge: a camera 130 units from the centre of a blob of radius 10 is
    // 120 beyond it, which gives a factor of 0.2. A camera inside the radius gives a negative
    // value and full strength.
    const float beyond = distance3(view.camera, blob.centre) - blob.binormal.w;
    const float factor = skidBlobDistanceFactor(beyond);
    if (factor <= 0.0f)
        return false;
    QeVector4 tint = blob.tint;
    tint.w *= factor;
    const QeVector4 mapping = {0.0f, 0.0f, 1.0f, 1.0f}; // the whole texture
    bool ok = true;
    for (uint32_t p = 0; ok && p < material.material.passCount; ++p) {
        if (!passMatches(material.material.passes[p], view))
            continue;
        ok = selectPass(scratch, material.material.passes[p]) &&
             constants(scratch, RIBBON_RECORD_VS_CONSTANTS, material.centreRegister, &blob.centre, 16) &&
             constants(scratch, RIBBON_RECORD_VS_CONSTANTS, material.tangentRegister, &blob.tangent, 16) &&
             constants(scratch, RIBBON_RECORD_VS_CONSTANTS, material.binormalRegister, &blob.binormal, 16) &&
             constants(scratch, RIBBON_RECORD_VS_CONSTANTS, material.mappingRegister, &mapping, 16) &&
             constants(scratch, RIBBON_RECORD_PS_CONSTANTS, material.tintRegister, &tint, 16) &&
             vertexBuffer(scratch, quadVertices, kBlobQuadStride) &&
             scratch.writeRecord(RIBBON_RECORD_INDEX_BUFFER, &quadIndices, sizeof(void*), nullptr, 0);
        const uint32_t topology = kRibbonTopologyTriangleList;
        // Two triangles, matching the six indices of the quad.
        const uint32_t draw[3] = {0, 2, 0};
        ok = ok && scratch.writeRecord(RIBBON_RECORD_TOPOLOGY, &topology, 4, nullptr, 0) &&
             scratch.writeRecord(6, draw, sizeof(draw), nullptr, 0);
    }
    return ok && scratch.writeRecord(RIBBON_RECORD_END, nullptr, 0, nullptr, 0);
}

const char* const kSkidBlobMaterialUris[2] = {"iaid://ixo_package/materials/env_aoblob.material",
                                               "iaid://ixo_package/materials/env_aoblob_sc.material"};

static void copyCut(char* to, const char* from, uint32_t bytes)
{
    // strncpy pads a short text with zeros but leaves a long one unterminated, so the last byte is
    // always set by hand. A null source becomes an empty text.
    std::strncpy(to, from != nullptr ? from : "", bytes - 1);
    to[bytes - 1] = 0;
}

int32_t SkidStyleSources::add(const char* name, const char* uri)
{
    if (count == kMaxStyles)
        return -1;
    copyCut(names[count], name, kNameBytes);
    copyCut(uris[count], uri, kUriBytes);
    return int32_t(count++);
}

int32_t SkidStyleSources::find(const char* name) const
{
    // Stored names hold at most kNameBytes - 1 characters. A longer name was cut when it was added
    // and cannot be found by its full text.
    if (name == nullptr || std::strlen(name) >= kNameBytes)
        return -1;
    for (uint32_t i = 0; i < count; ++i) {
        if (std::strcmp(names[i], name) == 0)
            return int32_t(i);
    }
    return -1;
}

SkidMarkRenderer::SkidMarkRenderer()
{
    std::memset(blobs, 0, sizeof(blobs));
    // A zeroed record would read as taken, so every slot is marked free until its first record
    // arrives.
    for (SkidBlobRecord& blob : blobs)
        blob.free = 1;
    std::memset(styles, 0, sizeof(styles));
}

void SkidMarkRenderer::synchronise(const SkidTrailSet& written)
{
    // Drawing reads this copy and never the written set. The render list holds trail numbers into
    // the copy, so it has to be rebuilt after each call.
    written.copyDrawable(drawn);
}

void SkidMarkRenderer::receiveBlob(const SkidBlobRecord& record)
{
    if (record.slot >= SkidBlobSlots::kSlots)
        return;
    blobs[record.slot] = record;
    // Cleared whatever the record carried, so a slot that was freed earlier comes back into use
    // with its next record.
    blobs[record.slot].free = 0;
}

void SkidMarkRenderer::freeBlob(uint16_t slot)
{
    if (slot < SkidBlobSlots::kSlots)
        blobs[slot].free = 1;
}

// Adds a style whose material and registers are given directly. A null material still takes an
// index, but buildRenderList then leaves out its trails. The entry is dropped when takeStyles sees
// a new source version, as the table is refilled from index 0.
int32_t SkidMarkRenderer::addStyle(const char* name, const RibbonMaterialInfo* material, int32_t pointsRegister,
                                   int32_t alphaFadeRegister)
{
    if (styleCount == kMaxStyles)
        return -1;
    SkidStyle& style = styles[styleCount];
    std::memset(&style, 0, sizeof(style));
    copyCut(style.name, name, SkidStyle::kNameBytes);
    style.resolved = true;
    style.hasMaterial = material != nullptr;
    if (material != nullptr)
        style.material = *material;
    style.pointsRegister = pointsRegister;
    style.alphaFadeRegister = alphaFadeRegister;
    return int32_t(styleCount++);
}

int32_t SkidMarkRenderer::findStyle(const char* name) const
{
    if (name == nullptr)
        return -1;
    for (uint32_t i = 0; i < styleCount; ++i) {
        if (std::strncmp(styles[i].name, name, SkidStyle::kNameBytes) == 0 && std::strlen(name) < SkidStyle::kNameBytes)
            return int32_t(i);
    }
    return -1;
}

void SkidMarkRenderer::setBlobMaterial(uint32_t choice, const SkidBlobMaterial& material)
{
    blobsResolved = true;
    // Every choice other than kSkidBlobShadowCasting goes to entry 0; writeBlobs picks its entry
    // by the same rule.
    blobMaterials[choice == kSkidBlobShadowCasting ? 1 : 0] = material;
}

// Refills the table only when the source version differs. The order is kept, so an index into the
// sources names the same style here. New entries have no material and registers of -1, and stay
// undrawn until buildMaterialTable has found their material.
void SkidMarkRenderer::takeStyles(const SkidStyleSources& sources)
{
    if (sources.version == styleVersion)
        return;
    styleVersion = sources.version;
    styleCount = 0;
    for (uint32_t i = 0; i < sources.count && i < kMaxStyles; ++i) {
        SkidStyle& style = styles[styleCount++];
        std::memset(&style, 0, sizeof(style));
        copyCut(style.name, sources.names[i], SkidStyle::kNameBytes);
        copyCut(style.uri, sources.uris[i], SkidStyleSources::kUriBytes);
        style.pointsRegister = style.alphaFadeRegister = -1;
    }
}

void SkidMarkRenderer::buildMaterialTable(RibbonGpuServices& services)
{
    enum : uint32_t { kVertexStage = 0, kPixelStage = 1 };
    // Looked up again every frame: the renderer rebuilds a material's pass blocks when its
    // dependencies arrive or the pipeline reloads, so a block kept from an earlier frame may be gone.
    for (uint32_t i = 0; i < styleCount; ++i) {
        SkidStyle& style = styles[i];
        style.hasMaterial = services.findMaterial(style.uri, &style.material);
        style.resolved = style.hasMaterial;
        style.pointsRegister = services.findRegister(style.uri, "m_points", kVertexStage);
        style.alphaFadeRegister = services.findRegister(style.uri, "m_alphaFade", kPixelStage);
    }
    // Both choices share the first material's registers.
    const char* first = kSkidBlobMaterialUris[0];
    for (uint32_t choice = 0; choice < 2; ++choice) {
        SkidBlobMaterial& blob = blobMaterials[choice];
        blob.present = services.findMaterial(kSkidBlobMaterialUris[choice], &blob.material);
        blob.centreRegister = services.findRegister(first, "center", kVertexStage);
        blob.tangentRegister = services.findRegister(first, "tangent", kVertexStage);
        blob.binormalRegister = services.findRegister(first, "binormal", kVertexStage);
        blob.mappingRegister = services.findRegister(first, "mapping", kVertexStage);
        blob.tintRegister = services.findRegister(first, "tintColour", kPixelStage);
    }
    // True only with both materials found; writeBlobs does not wait for it and tests the material
    // of each blob by itself.
    blobsResolved = blobMaterials[0].present && blobMaterials[1].present;
}

// Keeps bare pointers and destroys nothing. The owner must pass nulls before it destroys the
// buffers; a null strip makes prepareStripJobs return no jobs.
void SkidMarkRenderer::setMeshes(void* strip, void* vertices, void* indices)
{
    stripBuffer = strip;
    quadVertices = vertices;
    quadIndices = indices;
}

uint32_t SkidMarkRenderer::writeBlobs(const SkidView& view, SceneRecordSink& sink, const QeVector4* planes) const
{
    alignas(16) uint8_t bytes[kScratchBytes];
    qevo::QeFrameBuffer scratch;
    uint32_t written = 0;
    for (const SkidBlobRecord& blob : blobs) {
        const SkidBlobMaterial& material = blobMaterials[blob.materialChoice == kSkidBlobShadowCasting ? 1 : 0];
        if (blob.free != 0 || blob.visible == 0 || !material.present || !sphereInView(planes, blob.sphere, blob.sphere.w))
            continue;
        // Starts the scratch afresh for each blob, so a record left incomplete by the one before
        // is overwritten. Only records with at least one pass and room in the sink are counted.
        scratch.setRange(bytes, kScratchBytes);
        if (skidWriteBlobRecord(blob, material, view, quadVertices, quadIndices, scratch) && !onlyTheEnd(scratch) &&
            sink.take(bytes, scratch.used, distance3(view.camera, blob.centre)))
            ++written;
    }
    return written;
}

uint32_t SkidMarkRenderer::writeBlobs(const SkidView& view, qevo::QeFrameBuffer& commands) const
{
    BufferSink sink(commands);
    return writeBlobs(view, sink);
}

void SkidMarkRenderer::buildRenderList()
{
    renderCount = 0;
    for (uint32_t i = 0; i < SkidTrailSet::kTrails; ++i) {
        const SkidTrail& trail = drawn.get(i);
        // One point makes no triangle, and a negative style must be ruled out before the cast,
        // which would turn it into a large index. The tests made here let drawStrips index the
        // styles unchecked.
        if (trail.active != 0 && trail.count >= 2 && trail.style >= 0 && uint32_t(trail.style) < styleCount &&
            styles[trail.style].hasMaterial)
            renderList[renderCount++] = uint8_t(i);
    }
}

namespace {

// One packet per matching pass, each in its own item of the scene's list: a packet never holds
// more than one pass, so the scratch bound holds whatever the material's pass count.
void listStripInScene(const SkidTrail& strip, const QeVector4& colour, const SkidStyle& style, void* stripBuffer,
                      uint32_t defaultPass, const qevo::QeRnSceneVisDesc& scene, qevo::QeRnVisibleList* list)
{
    if (list == nullptr)
        return;
    const RibbonMaterialInfo& material = style.material;
    for (uint32_t p = 0; p < material.passCount; ++p) {
        const RibbonMaterialPass& pass = material.passes[p];
        if ((pass.passMask & scene.passBits) == 0 || pass.passId != defaultPass)
            continue;
        alignas(16) uint8_t bytes[SkidMarkRenderer::kPacketBytes];
        qevo::QeFrameBuffer packet;
        packet.setRange(bytes, sizeof(bytes));
        // The packet is finished before an item is reserved, so a pass that does not fit leaves no
        // empty item in the list.
        if (!skidWriteTrailPass(strip, colour, style, pass, stripBuffer, packet) ||
            !packet.writeRecord(RIBBON_RECORD_END, nullptr, 0, nullptr, 0))
            continue;
        qevo::QeRnVisibleItem* slot = list->reserve();
        if (slot == nullptr)
            return; // the list is full: nothing more of this strip in this scene
        // Older strips sort by the life they have left.
        const qevo::QeRnSortKeyDesc key = {scene.sortKind, uint8_t(kSortSkidStrips.reverse ? 1 : 0),
                                           SkidTrailSet::kLifetime - strip.age, kSortSkidStrips.group,
                                           kSortSkidStrips.layer, 0};
        qevo::qeMakeRenderSortKey(&slot->key, key);
        // Several jobs may append to the same scene's memory at once, so the space is claimed with
        // appendAtomic through a local buffer that shares it.
        qevo::QeFrameBuffer drawCalls;
        drawCalls.shareFrom(scene.drawCalls);
        // Appends keep to 16 bytes so the inline constants stay aligned in the scene's buffer.
        const uint8_t* at = static_cast<const uint8_t*>(drawCalls.appendAtomic(bytes, (packet.used + 15u) & ~15u));
        // The item is already reserved when the append finds no room, so it stays in the list with
        // zero command bytes. Otherwise the size is the unpadded one: 52 used bytes take 64 in the
        // buffer but are listed as 52.
        slot->commandOffset = at != nullptr ? uint32_t(at - drawCalls.base) : 0;
        slot->commandBytes = at != nullptr ? packet.used : 0;
    }
}

} // namespace

// Draws one range of the render list for one view, in a job or on the calling thread. Each strip
// is culled and faded once, then listed in every scene of the view, where scenes[s] belongs to
// lists[s].
void SkidMarkRenderer::drawStrips(const SkidStripJobData& job)
{
    const SkidMarkRenderer& data = *job.renderData;
    const uint32_t end = job.end < data.renderCount ? job.end : data.renderCount;
    for (uint32_t i = job.first; i < end; ++i) {
        const SkidTrail& strip = data.drawn.get(data.renderList[i]);
        if (!sphereInView(job.planes, strip.bounds, strip.bounds.w))
            continue;
        const float fade = 1.0f - skidTrailDistanceFade(distance3(job.camera, strip.bounds), strip.bounds.w);
        if (fade < skid::kMinVisible)
            continue;
        // The fade is this view's: the strip itself keeps its colour for the other views.
        QeVector4 colour = strip.tint;
        colour.x *= fade;
        const SkidStyle& style = data.styles[strip.style];
        for (uint32_t s = 0; s < job.sceneCount; ++s)
            listStripInScene(strip, colour, style, data.stripBuffer, job.defaultPass, job.scenes[s], job.lists[s]);
    }
}

void SkidMarkRenderer::drawStripsJob(const qevo::QeJob* job, void*)
{
    qevo::QeJobBinding buffer;
    // Binding 0 holds the range data that addStripJobs attached. It is checked for presence and
    // size before the cast, and a job that fails the check draws nothing.
    if (qevo::QeJobBuffers::get(job, 0, &buffer) != qevo::QE_OK || buffer.address == 0 ||
        buffer.size() < sizeof(SkidStripJobData))
        return;
    drawStrips(*reinterpret_cast<const SkidStripJobData*>(buffer.address));
}

void SkidMarkRenderer::addStripJobs(const qevo::QeRnSceneJobRequest& request, uint32_t stageId) const
{
    SkidStripJobData ranges[kMaxStripJobs];
    const uint32_t count = prepareStripJobs(request, stageId, ranges);
    if (count == 0)
        return;
    qevo::QeRnPluginHost* host = qevo::qeRnGetPluginHost();
    qevo::QeJobCommandList* commands = request.commands;
    SkidStripJobData* data = nullptr;
    qevo::QeJob* jobs = nullptr;
    // Summed in 64 bits so the total cannot wrap. With a capacity of 64 and 4 jobs, at most 55
    // commands may already be queued, which leaves 5 for the renderer.
    if (host != nullptr && commands != nullptr && commands->items != nullptr &&
        uint64_t(commands->count) + count + kFrameClosingCommands <= commands->capacity) {
        // The jobs can run after this method has returned, when the ranges on its stack are gone,
        // so each range is copied into frame memory.
        data = static_cast<SkidStripJobData*>(host->allocateFrameMemory(count * uint32_t(sizeof(SkidStripJobData))));
        jobs = data != nullptr ? host->allocateJobDescriptors(count) : nullptr;
    }
    uint32_t queued = 0;
    for (uint32_t j = 0; jobs != nullptr && j < count; ++j) {
        data[j] = ranges[j];
        qevo::QeJobBinding bindings[qevo::QE_JOB_BINDING_COUNT] = {};
        bindings[0] = qevo::QeJobBinding::make(kJobDataBinding, uint32_t(sizeof(SkidStripJobData)), &data[j]);
        // A job that cannot be set up ends the queueing; queued then tells the loop below where to
        // take over, so no range is drawn twice.
        if (jobs[j].setBuffers(bindings) != qevo::QE_OK || jobs[j].setEntry(&drawStripsJob) != qevo::QE_OK)
            break;
        commands->addJob(&jobs[j]);
        ++queued;
    }
    // Without a job list or room in it the rest is drawn here, so no strip is lost.
    for (uint32_t j = queued; j < count; ++j)
        drawStrips(ranges[j]);
}

uint32_t SkidMarkRenderer::prepareStripJobs(const qevo::QeRnSceneJobRequest& request, uint32_t stageId,
                                            SkidStripJobData jobs[kMaxStripJobs]) const
{
    if (request.request == nullptr || request.lists == nullptr || request.descs == nullptr || request.descCount == 0 ||
        renderCount == 0 || stripBuffer == nullptr)
        return 0;
    SkidStripJobData shared = {};
    // Planes and camera are copied into each range, but the scenes and lists are only pointed to
    // and must stay in place until the jobs are done.
    for (uint32_t i = 0; i < 6; ++i)
        shared.planes[i] = request.request->frustum.planes[i];
    shared.camera = request.request->eye;
    // The descriptions start at descStart while the lists start at 0, so list s belongs to
    // description descStart + s. addSceneItems pairs them in the same way.
    shared.scenes = request.descs + request.descStart;
    shared.lists = request.lists;
    shared.sceneCount = request.descCount;
    shared.defaultPass = stageId;
    shared.renderData = this;
    // Never more jobs than strips, so no range is empty.
    const uint32_t count = renderCount < kMaxStripJobs ? renderCount : kMaxStripJobs;
    for (uint32_t j = 0; j < count; ++j) {
        jobs[j] = shared;
        // Neighbouring ranges share their bound, so every strip falls in exactly one: 10 strips
        // over 4 jobs give 0-2, 2-5, 5-7 and 7-10, with the end excluded.
        jobs[j].first = renderCount * j / count;
        jobs[j].end = renderCount * (j + 1) / count;
    }
    return count;
}

void SkidMarkRenderer::addSceneItems(const qevo::QeRnSceneJobRequest& request, uint32_t stageId) const
{
    if (request.request == nullptr || request.lists == nullptr)
        return;
    // Strips may go to jobs, while the blobs below are written before this method returns. Both
    // can add to the same lists at the same time.
    addStripJobs(request, stageId);
    for (uint32_t s = 0; s < request.descCount; ++s) {
        const qevo::QeRnSceneVisDesc& scene = request.descs[request.descStart + s];
        if (request.lists[s] == nullptr)
            continue;
        SceneItemSink sink(scene, *request.lists[s], kSortBlobShadows);
        // The scene's own pass bits and the stage select the passes, so a blob may be drawn in one
        // scene of the view and not in another.
        const SkidView view = {request.request->eye, scene.passBits, stageId};
        writeBlobs(view, sink, request.request->frustum.planes);
    }
}

} // namespace game
