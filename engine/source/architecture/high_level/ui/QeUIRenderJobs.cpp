// The UI render jobs: per scene view, the published glyph and item lists are cut into jobs of 83
// items that cull the reflected 3D items, key every item per matching pass and write its draw
// record. A slot is filled only once its record is in the frame's command memory, so a slot never
// points at a record that is not there.
#include "architecture/high_level/ui/QeUIRenderJobs.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace qevo {

static constexpr uint32_t kRecordAlign = 8;

uint8_t* QeUICommandMemory::reserve(uint32_t bytes)
{
    bytes = (bytes + kRecordAlign - 1) & ~(kRecordAlign - 1);
    const uint32_t at = used.fetch_add(bytes, std::memory_order_relaxed);
    if (at > capacity || capacity - at < bytes) {
        used.fetch_sub(bytes, std::memory_order_relaxed);
        return nullptr;
    }
    return base + at;
}

QeUIPixelRect qeUIClipToPixels(const QeUIClipRect& clip, uint32_t width, uint32_t height)
{
    return QeUIPixelRect{int32_t(clip.left * float(width)), int32_t(clip.top * float(height)),
                         int32_t(clip.right * float(width)), int32_t(clip.bottom * float(height))};
}

// The layered key's part from the item (layer, depth, sort group) and the part each material
// adds (the 255 flag, the effect): a job keys an item's materials from one item part.
static inline uint64_t layeredItemKey(uint8_t renderByte, int64_t depth256, uint8_t sortGroup)
{
    const uint64_t layerWord = uint32_t(~uint32_t(renderByte >> 4));
    const uint64_t depthWord = uint32_t(~uint32_t(uint64_t(depth256)));
    // (layer, depth), then 1 bit of flag, 7 of group and 16 of effect below them.
    return (layerWord << 32 | depthWord) << 24 | uint64_t(sortGroup & 127u) << 16;
}

static inline uint64_t layeredMaterialKey(bool effectInPass, uint32_t effectIndex)
{
    // The flag is 255 ORed in below the shifted (layer, depth): it reaches into the depth's low bits.
    return (effectInPass ? uint64_t(255) << 23 : 0u) | (effectIndex & 0xFFFFu);
}

uint64_t qeUILayeredSortKey(uint8_t renderByte, int64_t depth256, bool effectInPass, uint8_t sortGroup,
                            uint32_t effectIndex)
{
    return layeredItemKey(renderByte, depth256, sortGroup) | layeredMaterialKey(effectInPass, effectIndex);
}

static uint64_t standInKey(const QeUIRendererKeyDesc& desc)
{
    const uint64_t depthWord = uint32_t(uint64_t(int64_t(desc.depth * 256.0f)));
    if (desc.sortKind == kQeUISortGrouped)
        return uint64_t(desc.sortGroup) << 48 | depthWord;
    return uint64_t(desc.layer & 15u) << 60 | uint64_t(desc.effect) << 32 | depthWord;
}

uint64_t qeUISortKey(const QeUISceneView& view, uint8_t sortKind, uint8_t renderByte, float depth, bool effectInPass,
                     uint8_t sortGroup, uint32_t effectIndex)
{
    const int64_t depth256 = int64_t(depth * 256.0f);
    switch (sortKind) {
    case kQeUISortBackToFront:
        return uint32_t(~uint32_t(uint64_t(depth256)));
    case kQeUISortFrontToBack:
        return uint32_t(uint64_t(depth256));
    case kQeUISortLayered:
        return qeUILayeredSortKey(renderByte, depth256, effectInPass, sortGroup, effectIndex);
    default: {
        const QeUIRendererKeyDesc desc{sortKind, effectInPass, depth, uint16_t(effectIndex & 0xFFFFu),
                                       uint8_t(renderByte >> 4), uint8_t(sortGroup & 127u)};
        return view.rendererKey != nullptr ? view.rendererKey(desc) : standInKey(desc);
    }
    }
}

namespace {

static_assert(sizeof(QeUIPixelRect) == 16 && sizeof(QeUIDrawRecord) == kQeUIRecordBytes &&
                  offsetof(QeUIDrawRecord, stageId) == 4 && offsetof(QeUIDrawRecord, scissor) == 8 &&
                  offsetof(QeUIDrawRecord, lightConstants) == 24 && offsetof(QeUIDrawRecord, constants) == 32 &&
                  offsetof(QeUIDrawRecord, constantBytes) == 40 && offsetof(QeUIDrawRecord, passBits) == 44 &&
                  offsetof(QeUIDrawRecord, bindings) == 48 && offsetof(QeUIDrawRecord, mesh) == 56,
              "a record without padding: every byte written is one set");

bool clippedItem(const QeUIDrawItem& item)
{
    return item.clipSlot != QeUIRenderPlugin::kNoClip && item.clipSlot < QeUIRenderPlugin::kMaxClipRects;
}

// The bytes of each of the item's records.
uint32_t recordSize(const QeUIDrawItem& item)
{
    static_assert(kQeUIClippedRecordBytes % kRecordAlign == 0, "records keep the memory's alignment");
    return clippedItem(item) ? kQeUIClippedRecordBytes : kQeUIRecordBytes;
}

// A record's commands in order, each with where its data starts in the record.
struct RecordCommand {
    uint16_t code;
    uint32_t at;
};
constexpr uint32_t kMostCommands = 8;

uint32_t recordCommands(const QeUIDrawRecord& record, uint32_t bytes, RecordCommand* out)
{
    uint32_t n = 0;
    out[n++] = RecordCommand{kQeUIRecordScissor, uint32_t(offsetof(QeUIDrawRecord, scissor))};
    if (record.lightConstants != nullptr)
        out[n++] = RecordCommand{kQeUIRecordLightConstants, uint32_t(offsetof(QeUIDrawRecord, lightConstants))};
    out[n++] = RecordCommand{kQeUIRecordInstanceConstants, uint32_t(offsetof(QeUIDrawRecord, constants))};
    out[n++] = RecordCommand{kQeUIRecordTopology, uint32_t(offsetof(QeUIDrawRecord, topology))};
    out[n++] = RecordCommand{kQeUIRecordBindings, uint32_t(offsetof(QeUIDrawRecord, bindings))};
    out[n++] = RecordCommand{kQeUIRecordStage, uint32_t(offsetof(QeUIDrawRecord, stageId))};
    if ((record.flags & kQeUIRecordRestores) != 0)
        out[n++] = RecordCommand{kQeUIRecordScissor, kQeUIRecordBytes};
    out[n++] = RecordCommand{kQeUIRecordEnd, bytes};
    return n;
}

} // namespace

bool qeUIReadDrawRecord(const uint8_t* record, uint32_t bytes, QeUIDrawRecord* out, QeUIPixelRect* restore)
{
    if (record == nullptr || bytes < kQeUIRecordBytes)
        return false;
    QeUIDrawRecord read;
    memcpy(&read, record, sizeof read);
    const bool restores = (read.flags & kQeUIRecordRestores) != 0;
    const bool glyphs = read.form == kQeUIRecordGlyphsForm;
    if ((read.form != kQeUIRecordForm && !glyphs) || (read.flags & ~kQeUIRecordRestores) != 0 ||
        bytes != (restores ? kQeUIClippedRecordBytes : kQeUIRecordBytes) ||
        (glyphs ? read.glyphCount < 2 || read.glyphCount > QeUIRenderPlugin::kMaxRunGlyphs : read.glyphCount != 0))
        return false;
    *out = read;
    if (restores && restore != nullptr)
        memcpy(restore, record + kQeUIRecordBytes, sizeof *restore);
    return true;
}

uint32_t qeUIRecordCodes(const uint8_t* record, uint32_t bytes, uint16_t* codes, uint32_t room)
{
    QeUIDrawRecord read;
    RecordCommand commands[kMostCommands];
    if (!qeUIReadDrawRecord(record, bytes, &read, nullptr))
        return 0;
    const uint32_t n = recordCommands(read, bytes, commands);
    if (n > room)
        return 0;
    for (uint32_t i = 0; i < n; ++i)
        codes[i] = commands[i].code;
    return n;
}

const uint8_t* qeUIRecordPayload(const uint8_t* record, uint32_t bytes, uint32_t n)
{
    QeUIDrawRecord read;
    RecordCommand commands[kMostCommands];
    if (!qeUIReadDrawRecord(record, bytes, &read, nullptr))
        return nullptr;
    return n < recordCommands(read, bytes, commands) ? record + commands[n].at : nullptr;
}

static bool outsideFrustum(const QeUISceneView& view, const QeVector4& sphere)
{
    for (const QeVector4& plane : view.planes) {
        if (plane.x * sphere.x + plane.y * sphere.y + plane.z * sphere.z + plane.w < -sphere.w)
            return true;
    }
    return false;
}

// The records of a job's items drawn in pass p into `memory`, their slots from `slot` up to
// `end`; where the next record goes. Layered passes, the UI's own, key without a call.
template <bool kLayered>
static uint8_t* writePassRecords(const QeUISortJob& job, uint32_t p, const uint8_t* drawnIn, const float* depths,
                                 uint8_t* memory, QeUIDrawSlot* slot, QeUIDrawSlot* const end)
{
    constexpr uint32_t kJobItems = QeUIRenderPlugin::kJobItems;
    const QeUISceneView& view = *job.view->view;
    const QeUIScenePass& pass = view.passes[p];
    const uint32_t passBits = pass.passBits;
    const uint8_t sortKind = pass.sortKind;
    const QeUIPixelRect* const rects = job.view->rects[p];
    const QeUIPixelRect full = rects[QeUIViewCopy::kFullRect];
    const uint32_t count = job.count < kJobItems ? job.count : kJobItems;
    uint32_t room = uint32_t(end - slot);
    for (uint32_t i = 0; i < count && room != 0; ++i) {
        if ((drawnIn[i] & 1u << p) == 0)
            continue;
        const QeUIDrawItem& item = job.items[i];
        const bool clipped = clippedItem(item);
        // The record is written field by field where it goes: one built on the stack and copied
        // whole is read back in wider pieces than it was written, which stalls every copy.
        const bool run = item.runCount >= 2;
        const uint64_t head = uint64_t(run ? kQeUIRecordGlyphsForm : kQeUIRecordForm) |
                              uint64_t(clipped ? kQeUIRecordRestores : 0) << 8 | uint64_t(kQeUITriangleList) << 16 |
                              uint64_t(run ? item.runCount : 0) << 24 | uint64_t(item.stageId) << 32;
        const QeUIPixelRect& scissor = clipped ? rects[item.clipSlot] : full;
        const QeVector4* const light = item.lightConstants;
        const QeVector4* const constants = item.constants;
        const uint64_t sizes = uint64_t(constants != nullptr ? item.constantsSize : 0u) | uint64_t(passBits) << 32;
        const void* const mesh = run                       ? static_cast<const void*>(item.runGlyphs)
                                 : item.drawInfo != nullptr ? item.drawInfo->mesh
                                                            : nullptr;
        const uint32_t size = clipped ? kQeUIClippedRecordBytes : kQeUIRecordBytes;
        const QeUIMaterialBlock* const materials = item.materials;
        const uint32_t records = item.materialCount < room ? item.materialCount : room;
        room -= records;
        const float depth = depths[i];
        const uint64_t itemKey = kLayered ? layeredItemKey(item.renderByte, int64_t(depth * 256.0f), item.sortGroup) : 0u;
        const uint8_t renderByte = item.renderByte, sortGroup = item.sortGroup;
        for (uint32_t m = 0; m < records; ++m) {
            const QeUIMaterialBlock& material = materials[m];
            memcpy(memory, &head, sizeof head);
            memcpy(memory + offsetof(QeUIDrawRecord, scissor), &scissor, sizeof scissor);
            memcpy(memory + offsetof(QeUIDrawRecord, lightConstants), &light, sizeof light);
            memcpy(memory + offsetof(QeUIDrawRecord, constants), &constants, sizeof constants);
            memcpy(memory + offsetof(QeUIDrawRecord, constantBytes), &sizes, sizeof sizes);
            memcpy(memory + offsetof(QeUIDrawRecord, bindings), &material.bindings, sizeof material.bindings);
            memcpy(memory + offsetof(QeUIDrawRecord, mesh), &mesh, sizeof mesh);
            if (clipped)
                memcpy(memory + kQeUIRecordBytes, &full, sizeof full);
            const bool effectInPass = (material.passMask & passBits) != 0;
            const uint64_t key = kLayered ? itemKey | layeredMaterialKey(effectInPass, material.effectIndex)
                                          : qeUISortKey(view, sortKind, renderByte, depth, effectInPass, sortGroup,
                                                        material.effectIndex);
            slot[m] = QeUIDrawSlot{key, memory, size};
            memory += size;
        }
        slot += records;
    }
    return memory;
}

// A job reserves its command bytes and each pass's slots once, after counting what its items
// record: two atomic adds per job and pass instead of two per record. A pass whose list fills
// up takes the job's first records that fit and drops the rest, as record-by-record
// reservation would. Records are then written pass by pass, each item's part of them read once.
void QeUIRenderPlugin::sortItemsJob(const QeUISortJob& job)
{
    static_assert(QeUISceneView::kMaxPasses <= 8, "a byte of pass bits per item");
    const QeUISceneView& view = *job.view->view;
    const uint32_t passCount = view.passCount < QeUISceneView::kMaxPasses ? view.passCount : QeUISceneView::kMaxPasses;
    float depths[kJobItems];
    uint8_t drawnIn[kJobItems]; // bit p: the item records in pass p; 0 when culled
    uint32_t wanted[QeUISceneView::kMaxPasses] = {};
    uint32_t bytes = 0;
    const uint32_t count = job.count < kJobItems ? job.count : kJobItems;
    const float eyeZ = view.eye.z;
    for (uint32_t i = 0; i < count; ++i) {
        const QeUIDrawItem& item = job.items[i];
        drawnIn[i] = 0;
        if ((item.renderByte & 7) == kQeUIKind3DReflected) {
            if (outsideFrustum(view, item.sphere))
                continue;
            const float dx = item.sphere.x - view.eye.x, dy = item.sphere.y - view.eye.y,
                        dz = item.sphere.z - view.eye.z;
            depths[i] = dx * dx + dy * dy + dz * dz;
        } else {
            // How far the item lies in front of the eye along -z: minus its z for an eye at the
            // origin. A screen camera stands back from the layout plane, so items nearer than z 0
            // keep a positive depth and the key still draws the nearer over the farther.
            depths[i] = eyeZ - item.sphere.z;
        }
        const uint32_t records = item.materialCount;
        const uint32_t itemBytes = records * recordSize(item);
        uint32_t in = 0;
        for (uint32_t p = 0; p < passCount; ++p) {
            const QeUIScenePass& pass = view.passes[p];
            if ((item.passBits & pass.passBits) != 0 && item.sceneMask.meets(pass.sceneMask)) {
                in |= 1u << p;
                wanted[p] += records;
                bytes += itemBytes;
            }
        }
        drawnIn[i] = uint8_t(in);
    }
    if (bytes == 0 || view.commands == nullptr)
        return;
    uint8_t* memory = view.commands->reserve(bytes);
    if (memory == nullptr)
        return;
    for (uint32_t p = 0; p < passCount; ++p) {
        if (wanted[p] == 0)
            continue;
        QeUIScenePass& pass = view.passes[p];
        const uint32_t at = pass.fill->fetch_add(wanted[p], std::memory_order_relaxed);
        const uint32_t room = at < pass.capacity ? pass.capacity - at : 0u;
        const uint32_t granted = wanted[p] < room ? wanted[p] : room;
        if (granted < wanted[p])
            pass.fill->fetch_sub(wanted[p] - granted, std::memory_order_relaxed);
        if (granted == 0)
            continue;
        QeUIDrawSlot* const first = pass.slots + at;
        QeUIDrawSlot* const end = first + granted;
        memory = pass.sortKind == kQeUISortLayered ? writePassRecords<true>(job, p, drawnIn, depths, memory, first, end)
                                                   : writePassRecords<false>(job, p, drawnIn, depths, memory, first, end);
        if (pass.sink != nullptr)
            pass.sink->take(pass, first, granted);
    }
}

uint32_t QeUIRenderPlugin::queueItemJobs(const QeUISceneView& view, const QeUIDrawItem* list, uint32_t count,
                                         QeUIRenderViewHost& host)
{
    if (count == 0 || list == nullptr)
        return 0;
    QeUIViewCopy* copy = static_cast<QeUIViewCopy*>(host.allocateFrameMemory(sizeof(QeUIViewCopy)));
    if (copy == nullptr)
        return 0;
    copy->view = &view;
    for (uint32_t p = 0; p < view.passCount && p < QeUISceneView::kMaxPasses; ++p) {
        const QeUIScenePass& pass = view.passes[p];
        for (uint8_t slot = 0; slot < kMaxClipRects; ++slot)
            copy->rects[p][slot] = qeUIClipToPixels(getPublishedClipRect(slot), pass.width, pass.height);
        copy->rects[p][QeUIViewCopy::kFullRect] = QeUIPixelRect{0, 0, int32_t(pass.width), int32_t(pass.height)};
    }
    const uint32_t jobs = (count + kJobItems - 1) / kJobItems;
    for (uint32_t j = 0; j < jobs; ++j) {
        const uint32_t first = j * kJobItems;
        host.queueJob(QeUISortJob{copy, list + first, count - first < kJobItems ? count - first : kJobItems});
    }
    return jobs;
}

// Row-vector projections looking down -z, depth 0..1 from near to far.
static QeMatrix4 perspective(float fovY, float aspect, float nearZ, float farZ)
{
    const float y = 1.0f / std::tan(fovY * 0.5f);
    const float x = y / aspect;
    const float range = nearZ - farZ;
    return QeMatrix4{{QeVector4{x, 0, 0, 0}, QeVector4{0, y, 0, 0}, QeVector4{0, 0, farZ / range, -1},
                      QeVector4{0, 0, nearZ * farZ / range, 0}}};
}

static QeMatrix4 orthographic(float left, float right, float top, float bottom, float nearZ, float farZ)
{
    return QeMatrix4{{QeVector4{2.0f / (right - left), 0, 0, 0}, QeVector4{0, 2.0f / (top - bottom), 0, 0},
                      QeVector4{0, 0, 1.0f / (nearZ - farZ), 0},
                      QeVector4{(left + right) / (left - right), (top + bottom) / (bottom - top), nearZ / (nearZ - farZ),
                                1}}};
}

void QeUIRenderPlugin::setupCameras(QeUIRenderViewHost& host)
{
    static constexpr float kOffScreenFov = 33.0f * 3.14159265358979f / 180.0f;
    QeMatrix4 offScreenCamera{{QeVector4{1, 0, 0, 0}, QeVector4{0, 1, 0, 0}, QeVector4{0, 0, 1, 0},
                               QeVector4{0, 0, 0.045f, 1}}};
    const QeMatrix4 offScreenProjection = perspective(kOffScreenFov, 1.0f, 0.0001f, 1.0f);
    host.setCamera("uiOffScreenRtCam0", offScreenCamera, offScreenProjection);
    host.setCamera("uiOffScreenRtCam1", offScreenCamera, offScreenProjection);
    const QeMatrix4 identity{{QeVector4{1, 0, 0, 0}, QeVector4{0, 1, 0, 0}, QeVector4{0, 0, 1, 0}, QeVector4{0, 0, 0, 1}}};
    if (screenCamera)
        host.setCamera("uiOrthoCamera", screenPlacement, screenProjection);
    else
        host.setCamera("uiOrthoCamera", identity, orthographic(-640, 640, 360, -360, 0, 1000));
}

void QeUIRenderPlugin::setScreenCamera(float fovY, float aspect, float nearZ, float farZ, const QeVector4& eye)
{
    screenPlacement = QeMatrix4{{QeVector4{1, 0, 0, 0}, QeVector4{0, 1, 0, 0}, QeVector4{0, 0, 1, 0},
                                 QeVector4{eye.x, eye.y, eye.z, 1}}};
    screenProjection = perspective(fovY, aspect, nearZ, farZ);
    screenCamera = true;
}

void QeUIRenderPlugin::submitViewJobs(const QeUISceneView& view, QeUIRenderViewHost& host)
{
    uint32_t viewPasses = 0;
    for (uint32_t p = 0; p < view.passCount; ++p)
        viewPasses |= view.passes[p].passBits;
    if ((viewPasses & passMask) == 0 && !view.sceneMask.meets(sceneMask))
        return;
    if (cameraRefresh) {
        cameraRefresh = false;
        setupCameras(host);
    }
    queueItemJobs(view, runItems[1 - fill], publishedRunCount, host);
    queueItemJobs(view, items[1 - fill], publishedCount, host);
}

} // namespace qevo
