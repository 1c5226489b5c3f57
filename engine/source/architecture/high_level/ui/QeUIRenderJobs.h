// The render side of the UI plug-in: what the renderer hands it per scene view (passes with
// their output lists, the frustum, command memory), the sort jobs over the published items and
// the draw records they write. Sort jobs of one view run at once over disjoint item ranges and
// meet only in the pass lists and the command memory, both reserved with atomic adds.
#pragma once
#include "architecture/high_level/ui/QeUIRenderPlugin.h"

#include <atomic>
#include <cstdint>

namespace qevo {

// Ids (1-based) of the renderer's pass, stage and scene tables; 0 when a table is full.
class QeUIRenderNames {
public:
    virtual ~QeUIRenderNames() = default;
    virtual uint32_t findStage(const char* name) const = 0;
    virtual uint32_t findPass(const char* name) const = 0;
    virtual uint32_t findScene(const char* name) const = 0;
};

enum QeUISortKind : uint8_t {
    kQeUISortDefault = 0,
    kQeUISortBackToFront = 1,
    kQeUISortFrontToBack = 2,
    kQeUISortLayered = 3,
    kQeUISortGrouped = 4,
};

// Pixels of a pass's target: left, top, right, bottom.
struct QeUIPixelRect {
    int32_t left, top, right, bottom;
};

// Draw-record command codes, in the order a record holds them.
enum QeUIRecordCode : uint16_t {
    kQeUIRecordTopology = 11,
    kQeUIRecordScissor = 14,
    kQeUIRecordFirstConstants = 18,
    kQeUIRecordLightConstants = 26,
    kQeUIRecordStage = 37,
    kQeUIRecordEnd = 40,
    kQeUIRecordBindings = 41,
    kQeUIRecordInstanceConstants = 47,
};
constexpr uint32_t kQeUITriangleList = 4;

enum : uint8_t {
    kQeUIRecordForm = 0x55,      // the first byte of every draw record
    kQeUIRecordGlyphsForm = 0x56, // ... of a glyph run's: its glyphs drawn one after another
    kQeUIRecordRestores = 1u,    // flag: the full rectangle follows the record
};

// One item's draw record for one material and pass: its commands as fixed fields, in their
// order but for the stage, which shares the first word: scissor; light constants when the item
// has a light binding; instance constants; topology; bindings with the mesh and pass bits;
// stage; for a clipped item the full rectangle again (a QeUIPixelRect after the record); end.
// One 64-byte line a record, as the sort jobs write thousands a frame. A glyph run's record
// (kQeUIRecordGlyphsForm) names its glyphs instead of one mesh: each glyph is drawn with the
// record's material and scissor, its own instance constants and its draw info's mesh, in turn.
struct QeUIDrawRecord {
    uint8_t form;  // kQeUIRecordForm or kQeUIRecordGlyphsForm
    uint8_t flags; // kQeUIRecordRestores
    uint8_t topology;
    uint8_t glyphCount; // glyph runs: 2..QeUIRenderPlugin::kMaxRunGlyphs; 0 for the others
    uint32_t stageId;
    QeUIPixelRect scissor;
    const QeVector4* lightConstants; // null: no light command
    const QeVector4* constants;      // null: an empty upload
    uint32_t constantBytes;
    uint32_t passBits;
    const void* bindings; // the material block's
    const void* mesh;     // the draw info's; may be null. Glyph runs: the first glyph's QeUIDrawItem
};
constexpr uint32_t kQeUIRecordBytes = 64;
constexpr uint32_t kQeUIClippedRecordBytes = kQeUIRecordBytes + 16;

// Reads a record of `bytes` into `out`; false when it is not one whole record of either size (a
// glyph run's names 2 to kMaxRunGlyphs glyphs).
bool qeUIReadDrawRecord(const uint8_t* record, uint32_t bytes, QeUIDrawRecord* out, QeUIPixelRect* restore);

// Per-frame command memory, shared by all jobs of the frame.
class QeUICommandMemory {
public:
    QeUICommandMemory(uint8_t* bytes, uint32_t capacity) : base(bytes), capacity(capacity) {}
    // Null when the memory is spent (the reservation is undone).
    uint8_t* reserve(uint32_t bytes);
    uint32_t getUsed() const { return used.load(std::memory_order_relaxed); }

private:
    uint8_t* base;
    uint32_t capacity;
    std::atomic<uint32_t> used{0};
};

struct QeUIDrawSlot {
    uint64_t sortKey;
    const uint8_t* record;
    uint32_t recordBytes;
};

struct QeUIScenePass;

// Takes the slots a sort job filled in one pass, on the job's thread (the renderer side turns
// them into its own draw lists). Several jobs of a view may call it at once.
class QeUIPassSink {
public:
    virtual ~QeUIPassSink() = default;
    virtual void take(const QeUIScenePass& pass, const QeUIDrawSlot* slots, uint32_t count) = 0;
};

// One pass of a view: what it draws and where its visible items go.
struct QeUIScenePass {
    QeUISceneMask sceneMask;
    uint32_t passBits = 0;
    uint8_t sortKind = kQeUISortDefault;
    uint32_t width = 0, height = 0; // its target, pixels
    QeUIDrawSlot* slots = nullptr;
    uint32_t capacity = 0;
    std::atomic<uint32_t>* fill = nullptr;
    QeUIPassSink* sink = nullptr; // null: the slots stay for the caller to read
};

// What the renderer's own key forms (grouped and default) are given.
struct QeUIRendererKeyDesc {
    uint8_t sortKind;
    bool effectInPass; // the 255 flag of the layered form
    float depth;
    uint16_t effect;   // low 16 bits of the effect index
    uint8_t layer;     // render byte bits 4-7
    uint8_t sortGroup;
};
typedef uint64_t (*QeUIRendererKeyFn)(const QeUIRendererKeyDesc& desc);

struct QeUISceneView {
    static constexpr uint32_t kMaxPasses = 8;
    QeUIRendererKeyFn rendererKey = nullptr; // null: the UI's own stand-ins of those forms
    QeVector4 planes[6];  // inward normals: a point p is inside when dot(n, p) + w >= 0
    QeVector4 eye;
    QeUIScenePass* passes = nullptr;
    uint32_t passCount = 0; // at most kMaxPasses
    QeUISceneMask sceneMask;
    QeUICommandMemory* commands = nullptr;
};

// The view as the jobs see it: per pass the eight clip rectangles in pixels, then the full one.
struct QeUIViewCopy {
    static constexpr uint32_t kFullRect = QeUIRenderPlugin::kMaxClipRects;
    const QeUISceneView* view;
    QeUIPixelRect rects[QeUISceneView::kMaxPasses][QeUIRenderPlugin::kMaxClipRects + 1];
};

struct QeUISortJob {
    const QeUIViewCopy* view;
    const QeUIDrawItem* items;
    uint32_t count;
};

// What the renderer gives the job provider: frame memory, its workers and its cameras.
class QeUIRenderViewHost {
public:
    virtual ~QeUIRenderViewHost() = default;
    // Lives until the frame's jobs are done; null when spent.
    virtual void* allocateFrameMemory(uint32_t bytes) = 0;
    // The job runs QeUIRenderPlugin::sortItemsJob on a worker before the view's lists are read.
    virtual void queueJob(const QeUISortJob& job) = 0;
    // False when the renderer has no camera of that name. Matrices are row vectors.
    virtual bool setCamera(const char* name, const QeMatrix4& camera, const QeMatrix4& projection) = 0;
};

// The normalised rectangle (top, left, bottom, right) on a target, truncated toward zero.
QeUIPixelRect qeUIClipToPixels(const QeUIClipRect& clip, uint32_t width, uint32_t height);
// The layered key of an item in a pass.
uint64_t qeUILayeredSortKey(uint8_t renderByte, int64_t depth256, bool effectInPass, uint8_t sortGroup,
                            uint32_t effectIndex);
// The key of any sort kind; depth256 is depth x 256 truncated toward zero.
uint64_t qeUISortKey(const QeUISceneView& view, uint8_t sortKind, uint8_t renderByte, float depth, bool effectInPass,
                     uint8_t sortGroup, uint32_t effectIndex);
// Decodes one record's commands into `codes` (at most `room`); the count, or 0 when malformed.
uint32_t qeUIRecordCodes(const uint8_t* record, uint32_t bytes, uint16_t* codes, uint32_t room);
// The payload of the n-th command of a record; null when absent.
const uint8_t* qeUIRecordPayload(const uint8_t* record, uint32_t bytes, uint32_t n);

} // namespace qevo
