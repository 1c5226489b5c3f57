// The filling side of the UI render plug-in: what the element walk submits each frame (one draw
// item per element geometry, clip rectangles, the current light binding), kept in two halves so
// that the half filled in one frame is the one drawn in the next. The renderer-facing side reads
// the published half. Filling and beginFrame run on one thread at a time (the UI system's render
// lock); nothing here allocates after construction.
#pragma once
#include "architecture/high_level/ui/QeUILightRigs.h"
#include "architecture/high_level/ui/text/QeUITextBatches.h"
#include "base/core/QeErrno.h"
#include "base/core/maths/QeVector.h"

#include <cstdint>
#include <memory>

namespace qevo {

class QeUIElementBase;
class QeUIRenderFontObject;
class QeUIRenderPlugin;
struct QeUIFontEffect;
struct QeUIGeometry;
struct QeUIRenderFontEffect;
struct QeUIOverride;
class QeUIOverrideTable;
class QeUIRenderNames;
class QeUIRenderViewHost;
struct QeUISceneView;
struct QeUISortJob;

// Bits 0-2 of an element's render byte.
enum QeUIRenderKind : uint8_t {
    kQeUIKind3D = 0,
    kQeUIKind2D = 1,
    kQeUIKind3DReflected = 2, // the only kind culled against the view
    kQeUIKindOsd = 3,
    kQeUIKindOffScreen2D = 4,
    kQeUIKindOffScreen3D = 5,
};

constexpr uint8_t kQeUINoTarget = 15;
constexpr uint32_t kQeUILightRegisters = 16;
constexpr uint8_t kQeUILightHalvesToWrite = 2; // a changed binding: both frame halves

// Scenes (layers) an item belongs to: bit id-1 of each scene id 1..128.
struct QeUISceneMask {
    uint32_t word[4] = {0, 0, 0, 0};

    void add(uint32_t id)
    {
        if (id >= 1 && id <= 128)
            word[(id - 1) / 32] |= 1u << ((id - 1) % 32);
    }
    bool meets(const QeUISceneMask& other) const
    {
        return ((word[0] & other.word[0]) | (word[1] & other.word[1]) | (word[2] & other.word[2]) |
                (word[3] & other.word[3])) != 0;
    }
    bool empty() const { return (word[0] | word[1] | word[2] | word[3]) == 0; }
};

// The lights of one UI camera's scene, bound to the items drawn after it. The light registers are
// written in the half being filled and read by the render side from the half it draws, so a rig
// changing this frame never changes what last frame's items upload.
struct QeUILightRig;
struct QeUILightBinding {
    const QeUIElementBase* camera;
    bool orthographic;
    QeVector4 lightConstants[2][kQeUILightRegisters];
    uint8_t changed;           // frame halves whose registers are still to be computed from the rig
    const QeUILightRig* rig;   // the rig in use, found at the first application
};

// One material of a geometry's or a glyph effect's drawing data.
struct QeUIMaterialBlock {
    uint32_t effectIndex;   // index into the renderer's effect table; its low 16 bits enter sort keys
    uint32_t passMask;      // UI passes the effect draws in, bit id-1
    const void* bindings;   // the renderer's binding table of the effect
};

// The instance parameters of an element's effect, by their offsets in the instance constants.
enum QeUIItemParam : uint8_t {
    kQeUIParamInstanceModel,
    kQeUIParamInstanceModelRotation,
    kQeUIParamFontTintColor,
    kQeUIParam2dTextFadeValues,
    kQeUIParamDynamicTexture0,
    kQeUIParamLoadFillControl,
    kQeUIParamBaseColourModifier,
    kQeUIParamStaticControl,
    kQeUIItemParamCount
};

// What drawing a geometry takes: its model's sphere, its materials and its instance layout.
struct QeUIDrawInfo {
    QeVector4 sphere{0, 0, 0, 0}; // centre and radius of the model
    uint8_t materialCount = 0;
    const QeUIMaterialBlock* materials = nullptr;
    uint16_t constantSize = 0;                 // bytes, a multiple of 16
    int16_t offsets[kQeUIItemParamCount] = {}; // bytes; -1 when the effect has no such parameter
    const void* mesh = nullptr;                // the renderer's vertices and draw of the model; null: none
    // The same materials drawing a plain colour (the tint alone), materialCount of them; null: none.
    const QeUIMaterialBlock* plainMaterials = nullptr;
};

// An element drawn through a draw override that names no texture, render target or texture
// object shows a plain colour: the override's tint alone (no override: its geometry's own look).
bool qeUIDrawsPlainColour(const QeUIOverride* drawOverride);
// An override that names a texture, a render target or a texture object.
bool qeUINamesTexture(const QeUIOverride* drawOverride);
// The override an item's texture comes from: its picture's when that names a texture and its own
// draw override names none; else its own draw override; else, when it reads no off-screen target, `fallback` (the override table's
// "Default", may be null); else none, the input target's render target serving.
const QeUIOverride* qeUITextureSourceOf(const QeUIOverride* drawOverride, uint8_t inputTarget,
                                        const QeUIOverride* fallback, const QeUIOverride* picture = nullptr);

// The colours every draw item of one element receives.
struct QeUIColourRecord {
    QeVector4 colour{1, 1, 1, 1};
    QeVector4 modulate{1, 1, 1, 1};
    QeVector4 shift{0, 0, 0, 0}; // hue, saturation, value, 0
    float fill = 0.0f;
};

// One element geometry or one glyph copy of a frame. The first block is what the render jobs
// read, in the item's first two cache lines; the second keeps the submission as it came for
// pictures drawn without a device.
struct QeUIDrawItem {
    QeVector4 sphere;             // centre and radius
    QeUISceneMask sceneMask;
    uint32_t passBits;            // UI passes, bit id-1
    uint32_t stageId;
    uint32_t materialCount;
    uint32_t constantsSize;
    const QeUIDrawInfo* drawInfo; // null: listed, but nothing to record
    const QeUIMaterialBlock* materials;
    const QeVector4* constants;   // in the frame's constant block; null when none
    const QeVector4* lightConstants; // the binding's registers of this frame half; null without one
    uint8_t renderByte; // bits 0-2 render kind, bit 3 unless stage "mask", bits 4-7 15 - layer
    uint8_t clipSlot;   // kNoClip when unclipped
    uint8_t sortGroup;  // 0 for element items
    uint8_t inputTarget;
    uint8_t outputTarget;
    uint8_t staticControl;
    uint8_t runCount;             // glyph runs: the glyphs one record draws; 0 for the others
    const QeVector4* ownerBounds; // glyphs: the text element's sphere, copied in after the walk
    const QeUIDrawItem* runGlyphs; // glyph runs: the first of them, in the glyph list

    const QeUIElementBase* element;
    const QeUIGeometry* geometry;
    const QeUIOverride* override; // may be null
    const QeUILightBinding* lightBinding;
    // Element items only, from here on: a glyph's model is in its constants, so a glyph writes
    // the 128 bytes above and nothing below.
    const QeUIOverride* textureSource; // qeUITextureSourceOf the item; may be null
    QeMatrix4 world;
    QeUIColourRecord colour;
    QeVector4 size;
    uint32_t context;
};

// One glyph batch of a text element: a copy of the node, so that the half drawn stays whole
// while the element lays its text out again.
struct QeUITextBlock {
    const QeUIElementBase* element;
    QeUITextBatchNode node;
    uint8_t renderByte;
    uint8_t clipSlot;
    uint8_t sortGroup; // (nodes submitted before this one x its instance count) mod 128
    uint8_t inputTarget;
    uint8_t outputTarget;
    uint8_t staticControl;
};

// The 128-byte text constants of a glyph batch, by float index.
struct QeUIGlyphConstants {
    enum : uint32_t {
        kTint = 0,
        kInside = 4,
        kOutline = 8,
        kLowLight = 12,
        kHighLight = 16,
        kDropShadow = 20,
        kDropOffset = 24, // x, y; floats 26 and 27 are not read
        kBoldness = 28,
        kOutlineBoldness = 29,
        kSoftness = 30,
        kOutlineSoftness = 31,
        kFloats = 32
    };
    float value[kFloats];
};

// The node's constants in the glyph layout: the inside colour takes the font colour, the tint is white.
QeUIGlyphConstants qeUIGlyphConstantsOf(const QeUITextConstants& constants);
// Floats 0-25 and 28-31 compared as floats: -0 equals +0 and a NaN equals nothing.
bool qeUIGlyphConstantsMatch(const QeUIGlyphConstants& a, const QeUIGlyphConstants& b);

struct QeUIGlyphBatch {
    uint8_t kind;
    uint16_t index;
    uint16_t glyphCount;
    const QeUIRenderFontObject* font;
    QeUIGlyphConstants constants;
    const QeUILightBinding* lightBinding;
};

// Normalised screen units, 0..1 from the top left.
struct QeUIClipRect {
    float top, left, bottom, right;
};

// What submitItem takes besides the element and its geometry.
struct QeUIItemSettings {
    const QeMatrix4* world;
    const QeUIOverride* override;
    const QeUIColourRecord* colour;
    QeVector4 size;
    uint32_t context;
    uint8_t renderByte;
    uint8_t inputTarget;
    uint8_t outputTarget;
    uint8_t staticControl;
    // The override of the picture the element's node binds (its bound object), when it is not the
    // draw override itself; null for none.
    const QeUIOverride* picture = nullptr;
};

// What gives the walk's items their drawing data on a device: asked once for each element
// geometry that has none yet, and for each text block before its glyphs are emitted (its render
// font and the effects of its characters). Called on the thread that walks the elements.
class QeUIDrawSource {
public:
    virtual ~QeUIDrawSource();
    // The geometry's drawing data, kept by the geometry from then on; null when none can be had.
    virtual const QeUIDrawInfo* drawInfoOf(const QeUIGeometry& geometry) = 0;
    virtual void prepareText(QeUIRenderPlugin& plugin, const QeUITextBatchNode& node) = 0;
    // The materials (info.materialCount of them) that draw a geometry of `info` with the texture
    // asset `source` names (bit 2; asked only when it names no render target); null, the default,
    // when there is none yet: the item then keeps the geometry's own.
    virtual const QeUIMaterialBlock* pictureMaterialsOf(const QeUIDrawInfo& info, const QeUIOverride& source);
    // The same over the picture of the render target named `target`: the one an override names
    // (bit 3, before a texture asset), or the off-screen target an element reads when its
    // override names no texture or it has none. Null, the default, while there is none.
    virtual const QeUIMaterialBlock* targetMaterialsOf(const QeUIDrawInfo& info, const char* target);
    // The same over the texture object an override hands over (bit 4, after a render target and
    // a texture asset): `handle` is the renderer's name for it. Null, the default, while it has
    // no texture.
    virtual const QeUIMaterialBlock* textureObjectMaterialsOf(const QeUIDrawInfo& info, uint64_t handle);
};

class QeUIRenderPlugin {
public:
    static constexpr uint32_t kMaxItems = 1024;
    static constexpr uint32_t kMaxGlyphs = 2048;
    static constexpr uint32_t kMaxGlyphBatches = 512;
    static constexpr uint32_t kConstantBlockBytes = 2072576;
    static constexpr uint32_t kMaxRenderFonts = 64;
    static constexpr uint32_t kStageCount = 5;
    static constexpr uint32_t kPassCount = 6;
    static constexpr uint32_t kSceneCount = 4;
    static constexpr uint32_t kOffScreenTargets = 10;
    static constexpr char kDefaultFontName[] = "grobold_osd_2d";
    static constexpr uint32_t kMaxClipRects = 8;
    static constexpr uint32_t kClipStackDepth = 16;
    static constexpr uint8_t kNoClip = 255;
    static constexpr uint32_t kMaxTextBlocks = 256;
    static constexpr uint32_t kMaxRunGlyphs = QeUITextBatchNode::kMaxInstances;

    QeUIRenderPlugin();
    ~QeUIRenderPlugin();
    QeUIRenderPlugin(const QeUIRenderPlugin&) = delete;
    QeUIRenderPlugin& operator=(const QeUIRenderPlugin&) = delete;

    // The stage and pass ids of the renderer's tables. A name that found no room (id 0) is
    // refused with a trace and 28; the ids bound before stay.
    QEerrno bindPasses(const QeUIRenderNames& names);
    // The four UI scenes and the ten off-screen target scenes; 28 with a trace as above.
    QEerrno bindScenes(const QeUIRenderNames& names);
    uint32_t getPassMask() const { return passMask; }
    const QeUISceneMask& getSceneMask() const { return sceneMask; }
    uint32_t passBitsOfKind(uint8_t kind) const;
    // Kinds 4 and 5 draw into the scene of their output target (none for kQeUINoTarget).
    QeUISceneMask sceneMaskOfKind(uint8_t kind, uint8_t outputTarget) const;
    uint32_t getDefaultStage() const { return stageIds[0]; }
    // The walk asks it for the drawing data items lack; null (the default) leaves them as they are.
    void setDrawSource(QeUIDrawSource* source) { drawSource = source; }
    // Where the override named "Default" is looked up, once a frame as the filling starts; the
    // table outlives the plug-in. Null: none.
    void setOverrideTable(const QeUIOverrideTable* table) { overrideTable = table; }
    QeUIDrawSource* getDrawSource() const { return drawSource; }
    // The camera the UI scenes draw with: at `eye` looking down -z with a perspective of `fovY`
    // (radians) and `aspect`, as the layouts are made for. Without one they get the 1280 x 720
    // orthographic screen.
    void setScreenCamera(float fovY, float aspect, float nearZ, float farZ, const QeVector4& eye);
    uint32_t getDistortStage() const { return stageIds[4]; }

    // Render-thread fonts, filed under their names (32 characters). Null when the map is full.
    QeUIRenderFontObject* createRenderFont(const char* name);
    void destroyRenderFont(QeUIRenderFontObject* font); // the entry whose object it is
    QeUIRenderFontObject* findRenderFont(const char* name) const;

    // The batch the next glyphs share: the current one while font, kind, light binding and the
    // constants match and it is not the frame's first request, else the next (wrapping at 512).
    QeUIGlyphBatch* findOrAddGlyphBatch(const QeUIRenderFontObject* font, uint8_t kind,
                                        const QeUIGlyphConstants& constants);
    // Copies each glyph's owner sphere into it (after the walk moved the text elements).
    void refreshGlyphBounds();

    // The renderer's call per scene view: nothing for a view without UI passes or scenes; the
    // UI cameras are set up by the frame's first view; then the glyph list and the item list are
    // queued as sort jobs of 83 items.
    void submitViewJobs(const QeUISceneView& view, QeUIRenderViewHost& host);
    // Jobs queued; 0 for no items or when the host gives no frame memory.
    uint32_t queueItemJobs(const QeUISceneView& view, const QeUIDrawItem* list, uint32_t count, QeUIRenderViewHost& host);
    // Run by a worker: culls, keys and records its items into the view's pass lists.
    static void sortItemsJob(const QeUISortJob& job);
    static constexpr uint32_t kJobItems = 83;

    // The half filled last frame is published; the other half is emptied for filling.
    void beginFrame();
    // Empties the filling half again (a new walk of the same frame).
    void resetFill();
    // Nothing is published until the next frame start (the elements behind the items, their
    // light bindings and text spheres, are going).
    void forgetPublished()
    {
        publishedCount = 0;
        publishedTextBlockCount = 0;
        publishedGlyphCount = 0;
        publishedRunCount = 0;
        publishedRecordCount = 0;
    }
    // Dropped silently once kMaxItems are in the list.
    void submitItem(const QeUIElementBase& element, const QeUIGeometry* geometry, const QeUIItemSettings& settings);
    // One glyph item per instance of the node (last first, up to kMaxGlyphs in the frame) when
    // the render font of its name is ready, and the node's sphere from them; the node is also
    // kept whole (up to kMaxTextBlocks) for pictures drawn without a device. `settings` gives the
    // render byte, targets and static flag; `ownerBounds`, the text element's sphere, replaces
    // each glyph's after the walk.
    void submitTextBlock(const QeUIElementBase& element, QeUITextBatchNode& node, const QeUIItemSettings& settings,
                         uint8_t sortGroup, const QeVector4* ownerBounds = nullptr);
    // The whole screen pushes kNoClip without using a rectangle; past kMaxClipRects rectangles
    // in one frame, or with a full stack, nothing is pushed and the answer is false: the caller
    // pops only what it pushed, so an enclosing clip is never lifted early.
    bool pushClipRect(float top, float bottom, float left, float right);
    void popClipRect(); // nothing on an empty stack
    void setLightBinding(const QeUILightBinding* binding) { lightBinding = binding; }
    const QeUILightBinding* getLightBinding() const { return lightBinding; }
    // The light rig of a camera applied to the branch below it: a changed binding gets its
    // registers of the half being filled computed from the rig of `rigId`.
    void applyLightRig(const QeUILightBinding* binding, uint32_t rigId, const QeMatrix4& transform);
    QeUILightRigStore& getLightRigs() { return lightRigs; }

    uint32_t getItemCount() const { return itemCount; }
    const QeUIDrawItem& getItem(uint32_t index) const { return items[fill][index]; }
    uint32_t getTextBlockCount() const { return textBlockCount; }
    const QeUITextBlock& getTextBlock(uint32_t index) const { return textBlocks[fill][index]; }
    uint32_t getPublishedTextBlockCount() const { return publishedTextBlockCount; }
    const QeUITextBlock& getPublishedTextBlock(uint32_t index) const { return textBlocks[1 - fill][index]; }
    uint32_t getPublishedCount() const { return publishedCount; }
    const QeUIDrawItem& getPublished(uint32_t index) const { return items[1 - fill][index]; }
    const QeUIClipRect& getClipRect(uint8_t slot) const { return clipRects[fill][slot]; }
    const QeUIClipRect& getPublishedClipRect(uint8_t slot) const { return clipRects[1 - fill][slot]; }
    uint32_t getClipRectsUsed() const { return clipRectsUsed; }
    // The slot stack's height: 0 between walks when every push met its pop.
    uint32_t getClipDepth() const { return clipTop == kNoClip ? 0u : uint32_t(clipTop) + 1u; }
    uint32_t getLightRigsApplied() const { return lightRigsApplied; }
    uint32_t getGlyphCount() const { return glyphCount; }
    const QeUIDrawItem& getGlyph(uint32_t index) const { return glyphs[fill][index]; }
    uint32_t getPublishedGlyphCount() const { return publishedGlyphCount; }
    const QeUIDrawItem& getPublishedGlyph(uint32_t index) const { return glyphs[1 - fill][index]; }
    // What the jobs record of the glyphs: runs of a node's glyphs that draw alike one after
    // another (one material, consecutive sort groups past 0, one depth), each one record whose
    // glyphs the renderer draws in turn; a glyph that joins none is a run of its own.
    uint32_t getGlyphRunCount() const { return runItemCount; }
    const QeUIDrawItem& getGlyphRun(uint32_t index) const { return runItems[fill][index]; }
    uint32_t getPublishedGlyphRunCount() const { return publishedRunCount; }
    const QeUIDrawItem& getPublishedGlyphRun(uint32_t index) const { return runItems[1 - fill][index]; }
    const QeUIGlyphBatch& getGlyphBatch(uint32_t index) const { return batches[fill][index]; }
    uint32_t getGlyphBatchIndex() const { return batchIndex; }
    uint32_t getConstantBytesUsed() const { return constantBytes; }
    // Records the items and glyphs of the filling half take in one pass (one per material), and
    // of the published half: what a view's lists are sized by, without reading every item.
    uint32_t getRecordCount() const { return recordCount; }
    // Element items and text nodes of this fill found whole in the half, as the half's last fill
    // that wrote anything left them.
    uint32_t getItemsKept() const { return itemsKept; }
    uint32_t getGlyphNodesKept() const { return glyphNodesKept; }
    uint32_t getPublishedRecordCount() const { return publishedRecordCount; }
    bool needsCameraRefresh() const { return cameraRefresh; }

private:
    uint8_t currentClipSlot() const { return clipTop == kNoClip ? kNoClip : clipStack[clipTop]; }
    // The filling half's fill so far put nothing in it.
    bool wroteNothing() const;
    void startFill();
    // Bytes of the current constant block, zeroed; null when fewer remain.
    QeVector4* takeConstants(uint32_t bytes);
    // The same, left as they were: for a caller that writes every byte.
    QeVector4* takeConstantBytes(uint32_t bytes);
    // What an element item was made from besides its own fields: the fill that made it (0:
    // none, or one at a geometry's own transform, which is not kept), where its constants went,
    // the picture and "Default" overrides its texture came from and its drawing data as it was.
    struct KeptItem {
        uint64_t fillSerial;
        uint32_t constantByte, constantBytesTaken;
        const QeUIOverride* picture;
        const QeUIOverride* fallback;
        alignas(16) uint8_t info[sizeof(QeUIDrawInfo)];
    };
    KeptItem keptItems[2][kMaxItems] = {};
    bool keptItemMatches(const QeUIDrawItem& item, const KeptItem& kept, const QeUIElementBase& element,
                         const QeUIGeometry* geometry, const QeUIItemSettings& settings) const;
    // The geometry's materials under its texture source and input target: a render target's or
    // a picture's once the source has them, the plain colour's for an override naming no
    // texture, else its own.
    const QeUIMaterialBlock* materialsOf(const QeUIDrawInfo& info, const QeUIOverride* textureSource,
                                         uint8_t inputTarget) const;
    void writeItemConstants(QeUIDrawItem& item, const QeUIDrawInfo& info, const QeMatrix4& model,
                            const QeUIColourRecord& colour, uint8_t staticControl);
    // Where writeItemConstants puts each lane of one instance layout, worked out again only when
    // the info met or its layout differs from the last: most items in a row share one.
    struct ConstantPlan {
        const QeUIDrawInfo* info = nullptr;
        uint16_t constantSize = 0;
        int16_t offsets[kQeUIItemParamCount] = {}; // the info's, to see it unchanged
        int16_t at[kQeUIItemParamCount] = {};      // those that fit in the block; -1 the others
        bool whole = false;                        // the lanes cover every byte: nothing to clear
    };
    ConstantPlan constantPlan;
    const ConstantPlan& constantPlanOf(const QeUIDrawInfo& info);
    // What a node's glyphs were made from besides the node itself, and where they went: a node
    // kept at the same text block as in the last fill of the half, equal to the kept copy and
    // with an equal run, finds its glyphs and constants still in place and writes them again
    // only where a glyph's effect changed.
    struct GlyphRun {
        uint64_t fillSerial; // the fill that made it; 0: none
        uint64_t fontGeneration;
        const QeUIRenderFontObject* font;
        const QeUILightBinding* binding;
        const QeVector4* lightRegisters;
        const QeVector4* ownerBounds;
        QeUISceneMask scenes;
        uint32_t passBits, stageId;
        uint32_t firstGlyph, firstConstantByte, firstRun;
        uint8_t renderByte, inputTarget, outputTarget, staticControl, clipSlot, firstGroup;
        uint32_t runs;    // the glyph runs made of the node's glyphs
        uint32_t records; // the runs' materials, made from the rest
    };
    // The runs of the glyphs first..first + count - 1 of the node just emitted, appended to the
    // run list; the records they take. `ownSpheres`: the glyphs keep their own spheres.
    uint32_t addGlyphRuns(uint32_t first, uint32_t count, bool ownSpheres, uint32_t* runs);
    static bool sameRun(const GlyphRun& a, const GlyphRun& b);
    // What a glyph takes from its effect, kept apart from the glyph list so a node left in place
    // checks its glyphs without reading them.
    struct GlyphLook {
        const QeUIDrawInfo* info;
        const QeUIMaterialBlock* materials;
        uint32_t materialCount;
        float radius;
    };
    static bool sameLook(const GlyphLook& a, const GlyphLook& b);
    // Every glyph the node would add next has its kept look.
    bool sameLooks(const QeUITextBatchNode& node, const QeUIRenderFontObject& font);
    // The glyphs whose sphere is their owner's, in runs, so the refresh after the walk visits
    // those alone; past kMaxOwnedRanges runs it reads every glyph.
    struct OwnedGlyphs {
        uint32_t first, count;
        const QeVector4* ownerBounds;
    };
    static constexpr uint32_t kMaxOwnedRanges = 256;
    OwnedGlyphs ownedRanges[kMaxOwnedRanges];
    uint32_t ownedRangeCount = 0;
    void noteOwnedGlyphs(uint32_t first, uint32_t count, const QeVector4* ownerBounds);
    // `kept` is the run of the node's text block in the half, null when the node is not kept;
    // true when the glyphs were found in place.
    bool emitGlyphs(QeUITextBatchNode& node, const QeUIRenderFontObject& font, const QeUIItemSettings& settings,
                    uint8_t firstGroup, const QeVector4* ownerBounds, GlyphRun* kept);
    // The lanes every glyph of one node shares (tints, outline, shadow, boldness, softness, edge
    // fade, static control) into zeroed `constants`.
    void writeSharedGlyphLanes(const QeUIGlyphBatch& batch, const QeUIRenderFontObject& font, const float* edgeFade,
                               float staticControl, QeVector4* constants);
    // A glyph's constants: the node's shared lanes (from `shared` when not null) and its matrices.
    void writeGlyphConstants(const QeUIGlyphBatch& batch, const QeUIRenderFontObject& font, QeUIDrawItem& glyph,
                             const QeMatrix4& model, const QeMatrix4& unscaled, const float* edgeFade,
                             float staticControl, const QeVector4* shared);
    // Into the shared lanes, the first three rows of the node's glyph matrices (the same for every
    // glyph of the node); false when the font's matrices do not lie apart inside them.
    bool bakeGlyphRows(const QeUIRenderFontObject& font, uint32_t sharedBytes, const QeVector4 modelRows[3],
                       const QeVector4 unscaledRows[3]);
    // A glyph's constants from the baked shared lanes: a copy, then the glyph's place as the
    // fourth row of both matrices (the font's instance size and matrix offsets, -1 for none).
    struct BakedGlyphLayout {
        uint32_t size;
        int32_t modelAt, unscaledAt;
    };
    void writeBakedGlyphConstants(const BakedGlyphLayout& layout, QeUIDrawItem& glyph, const QeVector4& place);
    // A glyph's look from its render effect, found by name once a frame for each (font, effect)
    // met; all null when the font has none of that name (not kept: a font may take the effect
    // later in the walk).
    GlyphLook lookOf(const QeUIRenderFontObject& font, const QeUIFontEffect* effect);
    struct EffectCacheEntry {
        const QeUIRenderFontObject* font;
        const QeUIFontEffect* effect;
        GlyphLook look;
    };
    // lookOf past its cache: the font's effect of that name, kept in `entry` when there is one.
    GlyphLook findLook(EffectCacheEntry& entry, const QeUIRenderFontObject& font, const QeUIFontEffect* effect);
    static constexpr uint32_t kEffectCacheSize = 64; // a power of two
    EffectCacheEntry effectCache[kEffectCacheSize] = {};
    static constexpr uint32_t kMaxSharedGlyphBytes = 1024; // fonts with more lanes write each glyph's in full
    alignas(16) QeVector4 sharedGlyphLanes[kMaxSharedGlyphBytes / sizeof(QeVector4)];
    void setupCameras(QeUIRenderViewHost& host);

    struct RenderFontEntry {
        char name[32];
        QeUIRenderFontObject* font;
    };

    QeUIDrawItem items[2][kMaxItems];
    QeUITextBlock textBlocks[2][kMaxTextBlocks];
    GlyphRun glyphRuns[2][kMaxTextBlocks] = {};
    GlyphLook glyphLooks[2][kMaxGlyphs] = {};
    // Each fill's serial, and the serial of the fill before it in the same half.
    uint64_t fillSerial[2] = {};
    uint64_t priorFillSerial[2] = {};
    uint64_t fillSerials = 0;
    bool fillWroteNothing[2] = {};
    uint32_t itemsKept = 0;
    uint32_t glyphNodesKept = 0;
    QeUIClipRect clipRects[2][kMaxClipRects] = {};
    uint8_t clipStack[kClipStackDepth] = {};
    uint8_t clipTop = kNoClip;
    uint8_t clipRectsUsed = 0;
    uint32_t fill = 0;
    uint32_t itemCount = 0;
    uint32_t publishedCount = 0;
    uint32_t textBlockCount = 0;
    uint32_t publishedTextBlockCount = 0;
    uint32_t lightRigsApplied = 0;
    const QeUILightBinding* lightBinding = nullptr;

    QeUIDrawItem glyphs[2][kMaxGlyphs];
    QeUIDrawItem runItems[2][kMaxGlyphs];
    uint32_t runItemCount = 0;
    uint32_t publishedRunCount = 0;
    QeUIGlyphBatch batches[2][kMaxGlyphBatches];
    std::unique_ptr<QeVector4[]> constantBlocks[2]; // kConstantBlockBytes each
    uint32_t constantBytes = 0;
    uint32_t glyphCount = 0;
    uint32_t publishedGlyphCount = 0;
    uint32_t recordCount = 0;
    uint32_t publishedRecordCount = 0;
    uint32_t batchIndex = 0;
    bool firstGlyphRequest = true;
    bool cameraRefresh = true;

    uint32_t stageIds[kStageCount] = {};
    uint32_t passIds[kPassCount] = {};
    uint32_t passMask = 0;
    uint32_t sceneIds[kSceneCount] = {};
    int32_t offScreenSceneIds[kOffScreenTargets] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    QeUISceneMask sceneMask;
    // passBitsOfKind and, but for the off-screen kinds, sceneMaskOfKind by kind, kept when the
    // passes and scenes are bound: the walk asks for them once per item.
    uint32_t kindPassBits[8] = {};
    QeUISceneMask kindScenes[8];

    RenderFontEntry renderFonts[kMaxRenderFonts] = {};
    // Entries from here on were never taken: a look-up stops here. The last one found is tried
    // first, as a frame's texts mostly share a font.
    uint32_t renderFontsUsed = 0;
    mutable uint32_t lastFontFound = 0;
    QeUILightRigStore lightRigs;
    QeUIRenderFontObject* currentFont = nullptr;
    QeUIDrawSource* drawSource = nullptr; // not owned
    const QeUIOverrideTable* overrideTable = nullptr; // not owned
    const QeUIOverride* defaultOverride = nullptr;    // the table's "Default" this frame
    QeMatrix4 screenPlacement{};
    QeMatrix4 screenProjection{};
    bool screenCamera = false;
};

} // namespace qevo
