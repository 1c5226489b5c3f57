// The UI render jobs: per scene view, the published glyph and item lists are cut into jobs of 83
// items that cull the reflected 3D items, key every item per matching pass and write its draw
// record. Records are written into the frame's command memory before their slot is reserved, so
// a slot never points at a record that is not there.
#include "architecture/high_level/ui/QeUIRenderJobs.h"

#include <cassert>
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

uint64_t qeUILayeredSortKey(uint8_t renderByte, int64_t depth256, bool effectInPass, uint8_t sortGroup,
                            uint32_t effectIndex)
{
    const uint64_t layerWord = uint32_t(~uint32_t(renderByte >> 4));
    const uint64_t depthWord = uint32_t(~uint32_t(uint64_t(depth256)));
    uint64_t key = layerWord << 32 | depthWord;
    key = key << 1 | (effectInPass ? 255u : 0u);
    key = key << 7 | (sortGroup & 127u);
    key = key << 16 | (effectIndex & 0xFFFFu);
    return key;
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

static_assert(sizeof(QeUIRecordHeader) == 8 && sizeof(QeUIPixelRect) == 16, "8-byte command units");
static_assert(sizeof(QeUIInstancePayload) == 16 && offsetof(QeUIInstancePayload, constants) == 0 &&
                  offsetof(QeUIInstancePayload, bytes) == 8,
              "the instance payload as written below");
static_assert(sizeof(QeUIBindingPayload) == 24 && offsetof(QeUIBindingPayload, bindings) == 0 &&
                  offsetof(QeUIBindingPayload, mesh) == 8 && offsetof(QeUIBindingPayload, passBits) == 16,
              "the binding payload as written below");

// Each helper writes whole 8-byte units straight into the record, padding included: a payload
// built on the stack and copied whole would be read back wider than it was written.
uint8_t* putHeader(uint8_t* at, uint16_t code, uint16_t bytes)
{
    const QeUIRecordHeader header{code, bytes, 0};
    memcpy(at, &header, sizeof header);
    return at + sizeof header;
}

uint8_t* putPointer(uint8_t* at, const void* pointer)
{
    static_assert(sizeof pointer == 8, "pointers fill a unit");
    memcpy(at, &pointer, sizeof pointer);
    return at + sizeof pointer;
}

uint8_t* putWord(uint8_t* at, uint32_t word)
{
    constexpr uint32_t kZero = 0;
    memcpy(at, &word, sizeof word);
    memcpy(at + sizeof word, &kZero, sizeof kZero);
    return at + 2 * sizeof word;
}

uint8_t* putRect(uint8_t* at, const QeUIPixelRect& rect)
{
    memcpy(at, &rect, sizeof rect);
    return at + sizeof rect;
}

// One item's record for one material and pass: the bytes recordSize gives.
uint8_t* writeRecord(uint8_t* at, const QeUIDrawItem& item, const QeUIMaterialBlock& material, uint32_t passBits,
                     const QeUIPixelRect* rects)
{
    const bool clipped = item.clipSlot != QeUIRenderPlugin::kNoClip && item.clipSlot < QeUIRenderPlugin::kMaxClipRects;
    at = putHeader(at, kQeUIRecordScissor, sizeof(QeUIPixelRect));
    at = putRect(at, clipped ? rects[item.clipSlot] : rects[QeUIViewCopy::kFullRect]);
    if (item.lightConstants != nullptr) {
        at = putHeader(at, kQeUIRecordLightConstants, sizeof item.lightConstants);
        at = putPointer(at, item.lightConstants);
    }
    at = putHeader(at, kQeUIRecordInstanceConstants, sizeof(QeUIInstancePayload));
    at = putPointer(at, item.constants);
    at = putWord(at, item.constants != nullptr ? item.constantsSize : 0u);
    at = putHeader(at, kQeUIRecordTopology, sizeof kQeUITriangleList);
    at = putWord(at, kQeUITriangleList);
    at = putHeader(at, kQeUIRecordBindings, sizeof(QeUIBindingPayload));
    at = putPointer(at, material.bindings);
    at = putPointer(at, item.drawInfo != nullptr ? item.drawInfo->mesh : nullptr);
    at = putWord(at, passBits);
    at = putHeader(at, kQeUIRecordStage, sizeof item.stageId);
    at = putWord(at, item.stageId);
    if (clipped) {
        at = putHeader(at, kQeUIRecordScissor, sizeof(QeUIPixelRect));
        at = putRect(at, rects[QeUIViewCopy::kFullRect]);
    }
    return putHeader(at, kQeUIRecordEnd, 0);
}

} // namespace

// The bytes emitRecord writes for the item, without writing them.
static uint32_t recordSize(const QeUIDrawItem& item)
{
    constexpr uint32_t kHeader = sizeof(QeUIRecordHeader);
    constexpr uint32_t kScissor = kHeader + sizeof(QeUIPixelRect);
    constexpr uint32_t kFixed = kScissor + (kHeader + sizeof(QeUIInstancePayload)) + (kHeader + 8) +
                                (kHeader + sizeof(QeUIBindingPayload)) + (kHeader + 8) + kHeader;
    static_assert(sizeof(QeUIPixelRect) % kRecordAlign == 0 && sizeof(QeUIInstancePayload) % kRecordAlign == 0 &&
                      sizeof(QeUIBindingPayload) % kRecordAlign == 0,
                  "payloads are whole alignment units");
    const bool clipped = item.clipSlot != QeUIRenderPlugin::kNoClip && item.clipSlot < QeUIRenderPlugin::kMaxClipRects;
    return kFixed + (item.lightConstants != nullptr ? kHeader + 8 : 0u) + (clipped ? kScissor : 0u);
}

uint32_t qeUIRecordCodes(const uint8_t* record, uint32_t bytes, uint16_t* codes, uint32_t room)
{
    uint32_t at = 0, count = 0;
    while (at + sizeof(QeUIRecordHeader) <= bytes && count < room) {
        QeUIRecordHeader header;
        memcpy(&header, record + at, sizeof header);
        codes[count++] = header.code;
        at += uint32_t(sizeof header) + ((header.bytes + kRecordAlign - 1) & ~(kRecordAlign - 1));
        if (header.code == kQeUIRecordEnd)
            return at == bytes ? count : 0;
    }
    return 0;
}

const uint8_t* qeUIRecordPayload(const uint8_t* record, uint32_t bytes, uint32_t n)
{
    uint32_t at = 0;
    for (uint32_t i = 0; at + sizeof(QeUIRecordHeader) <= bytes; ++i) {
        QeUIRecordHeader header;
        memcpy(&header, record + at, sizeof header);
        if (i == n)
            return record + at + sizeof header;
        at += uint32_t(sizeof header) + ((header.bytes + kRecordAlign - 1) & ~(kRecordAlign - 1));
    }
    return nullptr;
}

static bool outsideFrustum(const QeUISceneView& view, const QeVector4& sphere)
{
    for (const QeVector4& plane : view.planes) {
        if (plane.x * sphere.x + plane.y * sphere.y + plane.z * sphere.z + plane.w < -sphere.w)
            return true;
    }
    return false;
}

// A job reserves its command bytes and each pass's slots once, after counting what its items
// record: two atomic adds per job and pass instead of two per record. A pass whose list fills
// up takes the job's first records that fit and drops the rest, as record-by-record
// reservation would.
void QeUIRenderPlugin::sortItemsJob(const QeUISortJob& job)
{
    static_assert(QeUISceneView::kMaxPasses <= 8, "a byte of pass bits per item");
    const QeUISceneView& view = *job.view->view;
    const uint32_t passCount = view.passCount < QeUISceneView::kMaxPasses ? view.passCount : QeUISceneView::kMaxPasses;
    float depths[kJobItems];
    uint32_t sizes[kJobItems];
    uint8_t drawnIn[kJobItems]; // bit p: the item records in pass p; 0 when culled
    uint32_t wanted[QeUISceneView::kMaxPasses] = {};
    uint32_t bytes = 0;
    const uint32_t count = job.count < kJobItems ? job.count : kJobItems;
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
            depths[i] = view.eye.z - item.sphere.z;
        }
        sizes[i] = recordSize(item);
        for (uint32_t p = 0; p < passCount; ++p) {
            const QeUIScenePass& pass = view.passes[p];
            if ((item.passBits & pass.passBits) != 0 && item.sceneMask.meets(pass.sceneMask)) {
                drawnIn[i] = uint8_t(drawnIn[i] | 1u << p);
                wanted[p] += item.materialCount;
                bytes += item.materialCount * sizes[i];
            }
        }
    }
    if (bytes == 0 || view.commands == nullptr)
        return;
    uint8_t* memory = view.commands->reserve(bytes);
    if (memory == nullptr)
        return;
    uint32_t first[QeUISceneView::kMaxPasses] = {};
    uint32_t next[QeUISceneView::kMaxPasses] = {};
    uint32_t end[QeUISceneView::kMaxPasses] = {};
    for (uint32_t p = 0; p < passCount; ++p) {
        if (wanted[p] == 0)
            continue;
        QeUIScenePass& pass = view.passes[p];
        const uint32_t at = pass.fill->fetch_add(wanted[p], std::memory_order_relaxed);
        const uint32_t room = at < pass.capacity ? pass.capacity - at : 0u;
        const uint32_t granted = wanted[p] < room ? wanted[p] : room;
        if (granted < wanted[p])
            pass.fill->fetch_sub(wanted[p] - granted, std::memory_order_relaxed);
        first[p] = next[p] = at;
        end[p] = at + granted;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (drawnIn[i] == 0)
            continue;
        const QeUIDrawItem& item = job.items[i];
        const uint32_t size = sizes[i];
        for (uint32_t m = 0; m < item.materialCount; ++m) {
            const QeUIMaterialBlock& material = item.materials[m];
            for (uint32_t p = 0; p < passCount; ++p) {
                QeUIScenePass& pass = view.passes[p];
                if ((drawnIn[i] & 1u << p) == 0 || next[p] == end[p])
                    continue;
                [[maybe_unused]] const uint8_t* written =
                    writeRecord(memory, item, material, pass.passBits, job.view->rects[p]);
                assert(written == memory + size);
                const bool effectInPass = (material.passMask & pass.passBits) != 0;
                const uint64_t key = pass.sortKind == kQeUISortLayered
                                         ? qeUILayeredSortKey(item.renderByte, int64_t(depths[i] * 256.0f), effectInPass,
                                                              item.sortGroup, material.effectIndex)
                                         : qeUISortKey(view, pass.sortKind, item.renderByte, depths[i], effectInPass,
                                                       item.sortGroup, material.effectIndex);
                pass.slots[next[p]++] = QeUIDrawSlot{key, memory, size};
                memory += size;
            }
        }
    }
    for (uint32_t p = 0; p < passCount; ++p) {
        const QeUIScenePass& pass = view.passes[p];
        if (pass.sink != nullptr && next[p] != first[p])
            pass.sink->take(pass, pass.slots + first[p], next[p] - first[p]);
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
    queueItemJobs(view, glyphs[1 - fill], publishedGlyphCount, host);
    queueItemJobs(view, items[1 - fill], publishedCount, host);
}

} // namespace qevo
