// The render plug-in's filling side: item and glyph lists with their instance constants, glyph
// batches, the clip stack, the render fonts and the pass and scene ids items are drawn in.
#include "architecture/high_level/ui/QeUIRenderPlugin.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIRenderFont.h"
#include "architecture/high_level/ui/QeUIRenderJobs.h"
#include "architecture/high_level/ui/elements/QeUIGeometryCache.h"
#include "architecture/high_level/ui/layout/QeUIOverride.h"
#include "architecture/high_level/ui/text/QeUIFont.h"
#include "architecture/high_level/ui/text/QeUITextStyle.h"
#include "base/core/QeTrace.h"

#include <emmintrin.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>

namespace qevo {

// The order is the index into stageIds: submitItem and plain glyphs take entry 0, and glyphs whose
// style asks for distortion take entry 4. Moving a name therefore changes what those fixed indices
// draw with.
static constexpr const char* kStageNames[QeUIRenderPlugin::kStageCount] = {"default", "UI_highlight", "UI_glow",
                                                                          "UI_special", "distort"};
// These index kPassNames and passIds alike, so the enumerators and the names below must stay in
// the same order.
enum : uint32_t { kPass2D, kPass3D, kPass3DRefl, kPassOsd, kPassOffScreen2D, kPassOffScreen3D };
static constexpr const char* kPassNames[QeUIRenderPlugin::kPassCount] = {
    "ui_2d", "ui_3d", "ui_3dRefl", "ui_osd", "ui_off_screen_rt_2d", "ui_off_screen_rt_3d"};
// Indices shared by kSceneNames and sceneIds; the two arrays are tied together by position alone.
enum : uint32_t { kScene3D, kScene3DRefl, kScene2D, kSceneOsd };
static constexpr const char* kSceneNames[QeUIRenderPlugin::kSceneCount] = {"ui_3d", "ui_3dRefl", "ui_2d", "ui_osd"};
// An item's input and output targets are indices into this list: materialsOf turns an input target
// into its name here, and bindScenes stores the scene ids in the same order for sceneMaskOfKind to
// index by output target. Reordering the names would redirect both.
static constexpr const char* kOffScreenNames[QeUIRenderPlugin::kOffScreenTargets] = {
    "ui_off_screen_rt_0_p1", "ui_off_screen_rt_1_p1", "ui_off_screen_rt_0_p2",      "ui_off_screen_rt_1_p2",
    "ui_off_screen_rt_0_p3", "ui_off_screen_rt_1_p3", "ui_off_screen_rt_0_p4",      "ui_off_screen_rt_1_p4",
    "ui_off_screen_rt_0_pShared", "ui_off_screen_rt_1_pShared"};

// Ids count from 1, so id 1 gives bit 0 and id 32 gives bit 31. Id 0, an unbound pass, and ids
// above 32 give no bit, which also keeps the shift inside the width of the word.
static uint32_t bitOf(uint32_t id)
{
    return id >= 1 && id <= 32 ? 1u << (id - 1) : 0u;
}

// Squares the three colour lanes and leaves alpha as it is: (0.5, 1, 0, 0.5) becomes (0.25, 1, 0,
// 0.5).
static QeVector4 squaredColour(const QeVector4& c)
{
    return QeVector4{c.x * c.x, c.y * c.y, c.z * c.z, c.w};
}

// Equal bytes, compared a word at a time: for the small fixed sizes below this inlines to a few
// loads where a library call would cost more than the comparison.
static inline bool sameBytes(const void* a, const void* b, size_t bytes)
{
    const uint8_t* x = static_cast<const uint8_t*>(a);
    const uint8_t* y = static_cast<const uint8_t*>(b);
    uint64_t diff = 0;
    size_t i = 0;
    // Whole words first, through memcpy so that neither pointer needs to be aligned. Differences
    // are gathered instead of returning at the first one, so the loop has no branch on the data.
    for (; i + sizeof diff <= bytes; i += sizeof diff) {
        uint64_t u, v;
        memcpy(&u, x + i, sizeof u);
        memcpy(&v, y + i, sizeof v);
        diff |= u ^ v;
    }
    // The bytes left when the size is no multiple of eight: for 20 bytes the loop above takes 16
    // and this one the last 4.
    for (; i < bytes; ++i)
        diff |= uint64_t(x[i] ^ y[i]);
    return diff == 0;
}

static const QeMatrix4 kIdentityMatrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// Packs a text node's constants into the flat float array that batches compare and
// writeSharedGlyphLanes reads. The array starts zeroed, so lanes not set here, such as the two
// after the drop offset, have a defined value.
QeUIGlyphConstants qeUIGlyphConstantsOf(const QeUITextConstants& constants)
{
    QeUIGlyphConstants out{};
    // The glyph shader multiplies the inside colour by the tint: the font colour (already squared,
    // alpha already times the global alpha) goes in once, as the inside colour, under a neutral tint.
    static const QeVector4 kNeutralTint{1, 1, 1, 1};
    const QeVector4* colours[6] = {&kNeutralTint,          &constants.colours[0], &constants.colours[1],
                                   &constants.colours[2], &constants.colours[3], &constants.colours[4]};
    // Six colours of four floats fill values 0 to 23: the neutral tint in 0 to 3, then the node's
    // colours 0 to 4 in order.
    for (uint32_t i = 0; i < 6; ++i)
        memcpy(&out.value[i * 4], colours[i], sizeof(QeVector4));
    out.value[QeUIGlyphConstants::kDropOffset] = constants.dropShadowOffset[0];
    out.value[QeUIGlyphConstants::kDropOffset + 1] = constants.dropShadowOffset[1];
    out.value[QeUIGlyphConstants::kBoldness] = constants.boldness;
    out.value[QeUIGlyphConstants::kOutlineBoldness] = constants.outlineBoldness;
    out.value[QeUIGlyphConstants::kSoftness] = constants.softness;
    out.value[QeUIGlyphConstants::kOutlineSoftness] = constants.outlineSoftness;
    return out;
}

// Decides whether two nodes may share a batch. The comparison is by value and not by bytes, so 0
// matches -0, while a NaN matches nothing, itself included, and such a node cannot join the
// current batch.
bool qeUIGlyphConstantsMatch(const QeUIGlyphConstants& a, const QeUIGlyphConstants& b)
{
    for (uint32_t i = 0; i < QeUIGlyphConstants::kFloats; ++i) {
        // The drop offset has two meaningful floats in a lane of four; the other two do not reach
        // the shader constants, as writeSharedGlyphLanes writes zeros in their place.
        if (i == QeUIGlyphConstants::kDropOffset + 2 || i == QeUIGlyphConstants::kDropOffset + 3)
            continue;
        if (!(a.value[i] == b.value[i]))
            return false;
    }
    return true;
}

// The starting value of a batch before its first use: the first five colours are all ones,
// everything after them is zero. findOrAddGlyphBatch overwrites it when the batch is taken.
static QeUIGlyphConstants initialGlyphConstants()
{
    QeUIGlyphConstants constants{};
    for (uint32_t i = 0; i < 20; ++i)
        constants.value[i] = 1.0f;
    return constants;
}

QeUIDrawSource::~QeUIDrawSource() = default;

// Null from this method, and from the two below, means the source has nothing to offer for the
// texture, and materialsOf then falls back to the draw info's own materials. A source overrides
// just the kinds of texture it supports.
const QeUIMaterialBlock* QeUIDrawSource::pictureMaterialsOf(const QeUIDrawInfo&, const QeUIOverride&)
{
    return nullptr;
}

const QeUIMaterialBlock* QeUIDrawSource::targetMaterialsOf(const QeUIDrawInfo&, const char*)
{
    return nullptr;
}

const QeUIMaterialBlock* QeUIDrawSource::textureObjectMaterialsOf(const QeUIDrawInfo&, uint64_t)
{
    return nullptr;
}

// Both halves get their own constant block, since one is filled while the other is the published
// one. The allocation may fail without an exception; the block is then null, takeConstantBytes
// hands out nothing, and items go without constants.
QeUIRenderPlugin::QeUIRenderPlugin()
{
    const QeUIGlyphConstants initial = initialGlyphConstants();
    for (uint32_t half = 0; half < 2; ++half) {
        constantBlocks[half].reset(new (std::nothrow) QeVector4[kConstantBlockBytes / sizeof(QeVector4)]);
        for (uint32_t i = 0; i < kMaxGlyphBatches; ++i)
            batches[half][i] = QeUIGlyphBatch{0, uint16_t(i), 0, nullptr, initial, nullptr};
    }
}

QeUIRenderPlugin::~QeUIRenderPlugin()
{
    for (RenderFontEntry& entry : renderFonts)
        delete entry.font;
}

// Looks up every stage and pass before storing any, so a failure returns QE_ENOSPC with the
// earlier ids and masks untouched. Passes must also lie in 1 to 32, because each becomes one bit
// of a 32-bit mask.
QEerrno QeUIRenderPlugin::bindPasses(const QeUIRenderNames& names)
{
    uint32_t stages[kStageCount];
    uint32_t passes[kPassCount];
    for (uint32_t i = 0; i < kStageCount; ++i) {
        stages[i] = names.findStage(kStageNames[i]);
        if (stages[i] == 0) {
            qeTraceChannel("UI", "UI stage \"%s\" found no room in the pass table\n", kStageNames[i]);
            return QE_ENOSPC;
        }
    }
    for (uint32_t i = 0; i < kPassCount; ++i) {
        passes[i] = names.findPass(kPassNames[i]);
        if (passes[i] == 0 || passes[i] > 32) {
            qeTraceChannel("UI", "UI pass \"%s\" found no room in the pass table\n", kPassNames[i]);
            return QE_ENOSPC;
        }
    }
    memcpy(stageIds, stages, sizeof stageIds);
    memcpy(passIds, passes, sizeof passIds);
    // The masks are derived from passIds, so they come after the copy. The table covers all eight
    // values of the render byte's low three bits, letting submissions index it without a range
    // check.
    passMask = 0;
    for (uint32_t id : passIds)
        passMask |= bitOf(id);
    for (uint8_t kind = 0; kind < 8; ++kind)
        kindPassBits[kind] = passBitsOfKind(kind);
    return QE_OK;
}

// Works like bindPasses: everything is looked up into locals first, and members change only once
// the whole set was found. Ids run from 1 to 128 here.
QEerrno QeUIRenderPlugin::bindScenes(const QeUIRenderNames& names)
{
    uint32_t scenes[kSceneCount];
    int32_t targets[kOffScreenTargets];
    // One loop over two tables: the first kSceneCount turns read the named scenes, the rest the
    // off-screen targets, whose own index is i less kSceneCount.
    for (uint32_t i = 0; i < kSceneCount + kOffScreenTargets; ++i) {
        const char* name = i < kSceneCount ? kSceneNames[i] : kOffScreenNames[i - kSceneCount];
        const uint32_t id = names.findScene(name);
        if (id == 0 || id > 128) {
            qeTraceChannel("UI", "UI scene \"%s\" found no room in the scene table\n", name);
            return QE_ENOSPC;
        }
        if (i < kSceneCount)
            scenes[i] = id;
        else
            targets[i - kSceneCount] = int32_t(id);
    }
    memcpy(sceneIds, scenes, sizeof sceneIds);
    memcpy(offScreenSceneIds, targets, sizeof offScreenSceneIds);
    sceneMask = QeUISceneMask{};
    for (uint32_t id : sceneIds)
        sceneMask.add(id);
    for (int32_t id : offScreenSceneIds)
        sceneMask.add(uint32_t(id));
    // The off-screen kinds are tabled without a target, as theirs differs from item to item.
    // submitItem and emitGlyphs therefore call sceneMaskOfKind for those kinds and read this table
    // for the others.
    for (uint8_t kind = 0; kind < 8; ++kind)
        kindScenes[kind] = sceneMaskOfKind(kind, kQeUINoTarget);
    return QE_OK;
}

// Maps the low three bits of a render byte to pass bits. The reflected kind draws in two passes,
// the plain 3D one and the reflection; a kind without a case gets 0 and so belongs to no pass.
uint32_t QeUIRenderPlugin::passBitsOfKind(uint8_t kind) const
{
    switch (kind & 7) {
    case kQeUIKind3D:
        return bitOf(passIds[kPass3D]);
    case kQeUIKind2D:
        return bitOf(passIds[kPass2D]);
    case kQeUIKind3DReflected:
        return bitOf(passIds[kPass3D]) | bitOf(passIds[kPass3DRefl]);
    case kQeUIKindOsd:
        return bitOf(passIds[kPassOsd]);
    case kQeUIKindOffScreen2D:
        return bitOf(passIds[kPassOffScreen2D]);
    case kQeUIKindOffScreen3D:
        return bitOf(passIds[kPassOffScreen3D]);
    default:
        return 0;
    }
}

QeUISceneMask QeUIRenderPlugin::sceneMaskOfKind(uint8_t kind, uint8_t outputTarget) const
{
    QeUISceneMask mask;
    switch (kind & 7) {
    case kQeUIKind3D:
        mask.add(sceneIds[kScene3D]);
        break;
    case kQeUIKind2D:
        mask.add(sceneIds[kScene2D]);
        break;
    case kQeUIKind3DReflected:
        mask.add(sceneIds[kScene3D]);
        mask.add(sceneIds[kScene3DRefl]);
        break;
    case kQeUIKindOsd:
        mask.add(sceneIds[kSceneOsd]);
        break;
    case kQeUIKindOffScreen2D:
    case kQeUIKindOffScreen3D:
        // An index outside the target list, or a target whose scene id is not bound yet, leaves
        // the mask empty, so the item is in no scene instead of in a wrong one.
        if (outputTarget < kOffScreenTargets && offScreenSceneIds[outputTarget] > 0)
            mask.add(uint32_t(offScreenSceneIds[outputTarget]));
        break;
    default:
        break;
    }
    return mask;
}

static bool drawsOffScreen(uint8_t kind)
{
    return kind == kQeUIKindOffScreen2D || kind == kQeUIKindOffScreen3D;
}

// Takes the first free slot and returns the new font, which the plug-in owns and deletes. Null
// comes back for a null name, a full table or failed memory. It does not look for an existing font
// of that name, so asking twice makes two entries.
QeUIRenderFontObject* QeUIRenderPlugin::createRenderFont(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < kMaxRenderFonts; ++i) {
        RenderFontEntry& entry = renderFonts[i];
        if (entry.font != nullptr)
            continue;
        entry.font = new (std::nothrow) QeUIRenderFontObject;
        if (entry.font == nullptr)
            return nullptr;
        // strncpy leaves a cut name without a terminator, hence the explicit one. findRenderFont
        // compares the same number of characters, so a name too long for the entry is still found
        // by its full spelling.
        strncpy(entry.name, name, sizeof entry.name - 1);
        entry.name[sizeof entry.name - 1] = 0;
        // A high-water mark that bounds the search. Destroying a font does not lower it, so
        // searches have to step over empty slots below it.
        if (i >= renderFontsUsed)
            renderFontsUsed = i + 1;
        return entry.font;
    }
    return nullptr;
}

void QeUIRenderPlugin::destroyRenderFont(QeUIRenderFontObject* font)
{
    if (font == nullptr)
        return;
    for (RenderFontEntry& entry : renderFonts) {
        if (entry.font != font)
            continue;
        // The current font is dropped before the object is deleted, or the member would be left
        // pointing at freed memory.
        if (currentFont == font)
            currentFont = nullptr;
        delete entry.font;
        entry = RenderFontEntry{};
        return;
    }
}

// Tries the slot of the last hit first, as neighbouring text blocks often share a font, then
// searches up to the high-water mark. Although const, it updates lastFontFound.
QeUIRenderFontObject* QeUIRenderPlugin::findRenderFont(const char* name) const
{
    if (name == nullptr || renderFontsUsed == 0)
        return nullptr;
    // The remembered slot may have been emptied or refilled since, so both its font pointer and
    // its name are checked again before it is used.
    const RenderFontEntry& last = renderFonts[lastFontFound];
    if (last.font != nullptr && strncmp(last.name, name, sizeof last.name - 1) == 0)
        return last.font;
    for (uint32_t i = 0; i < renderFontsUsed; ++i) {
        const RenderFontEntry& entry = renderFonts[i];
        if (entry.font != nullptr && strncmp(entry.name, name, sizeof entry.name - 1) == 0) {
            lastFontFound = i;
            return entry.font;
        }
    }
    return nullptr;
}

// Publishes the half just filled and starts the other. The counts are copied before startFill
// zeroes them, and the note of whether anything was written is stored under the old half's index,
// so it has to come before the flip. After it, the published lists are those of half 1 - fill.
void QeUIRenderPlugin::beginFrame()
{
    publishedCount = itemCount;
    publishedTextBlockCount = textBlockCount;
    publishedGlyphCount = glyphCount;
    publishedRunCount = runItemCount;
    publishedRecordCount = recordCount;
    fillWroteNothing[fill] = wroteNothing();
    fill = 1 - fill;
    cameraRefresh = true;
    startFill();
}

// Empties the half being filled and starts it again without publishing: the halves do not change
// places and the published counts stay as they were.
void QeUIRenderPlugin::resetFill()
{
    fillWroteNothing[fill] = wroteNothing();
    startFill();
}

// Tells whether the current fill has touched anything its half keeps. Clip rectangles, glyph
// batches and light rigs count too, although they add no item; startFill relies on this to decide
// whether the older contents are still whole.
bool QeUIRenderPlugin::wroteNothing() const
{
    return itemCount == 0 && textBlockCount == 0 && glyphCount == 0 && runItemCount == 0 && constantBytes == 0 &&
           clipRectsUsed == 0 && firstGlyphRequest && lightRigsApplied == 0;
}

void QeUIRenderPlugin::startFill()
{
    static constexpr uint32_t kDefaultOverrideKey = qeUIHashName("Default");
    // Layouts may bring or replace it between frames; an item never waits on a look-up.
    defaultOverride = overrideTable != nullptr ? overrideTable->find(kDefaultOverrideKey) : nullptr;
    // Fonts and their effects may change between frames.
    memset(effectCache, 0, sizeof effectCache);
    // A frame starts its half empty and the walk empties it again: a fill that wrote nothing left
    // the half as the fill before it did, whose items and glyphs are still the ones to keep. A
    // half never filled has no fill to keep.
    if (!fillWroteNothing[fill] || fillSerial[fill] == 0) {
        // The serials say which fill last wrote a half. Suppose a half holds fill 7 and is started
        // as fill 9: prior becomes 7, and entries stamped 7 may be kept. If resetFill follows
        // before anything is written, the pair stays 9 and 7; advancing again would make prior 9
        // and no entry would match.
        priorFillSerial[fill] = fillSerial[fill];
        fillSerial[fill] = ++fillSerials;
    }
    // Only counts and cursors are reset. Items, glyphs and constants stay in memory because the
    // keep tests compare new submissions with them.
    itemsKept = 0;
    glyphNodesKept = 0;
    itemCount = 0;
    textBlockCount = 0;
    glyphCount = 0;
    runItemCount = 0;
    recordCount = 0;
    ownedRangeCount = 0;
    constantBytes = 0;
    batchIndex = 0;
    firstGlyphRequest = true;
    clipTop = kNoClip;
    clipRectsUsed = 0;
    lightRigsApplied = 0;
}

// Hands out the next piece of this half's constant block, uncleared, rounded up to 16 bytes: 100
// bytes take 112. Null for a size of 0, a missing block or too little room. The room is tested by
// subtraction, since adding to constantBytes could overflow.
QeVector4* QeUIRenderPlugin::takeConstantBytes(uint32_t bytes)
{
    bytes = (bytes + 15u) & ~15u;
    if (constantBlocks[fill] == nullptr || bytes == 0 || kConstantBlockBytes - constantBytes < bytes)
        return nullptr;
    QeVector4* taken = constantBlocks[fill].get() + constantBytes / sizeof(QeVector4);
    constantBytes += bytes;
    return taken;
}

// The same piece with its whole rounded size zeroed, for layouts whose lanes are not all written
// afterwards.
QeVector4* QeUIRenderPlugin::takeConstants(uint32_t bytes)
{
    QeVector4* taken = takeConstantBytes(bytes);
    if (taken != nullptr)
        memset(static_cast<void*>(taken), 0, (bytes + 15u) & ~15u);
    return taken;
}

// A negative offset means that the layout lacks the parameter, and nothing is written.
static void put(QeVector4* constants, int16_t offset, const void* value, uint32_t bytes)
{
    if (offset >= 0)
        memcpy(reinterpret_cast<uint8_t*>(constants) + offset, value, bytes);
}

// Lane sizes by parameter, as writeItemConstants writes them.
static constexpr uint16_t kItemParamBytes[kQeUIItemParamCount] = {64, 64, 16, 0, 0, 16, 16, 16};
static constexpr uint32_t kMostPlannedBytes = 512; // larger blocks are cleared before their lanes go in

// Works out where each parameter goes in a draw info's block and whether the writes cover all of
// it. One plan is remembered, which pays when successive items share a drawing. Size and offsets
// are compared along with the address, so a draw info changed in place gets a new plan.
const QeUIRenderPlugin::ConstantPlan& QeUIRenderPlugin::constantPlanOf(const QeUIDrawInfo& info)
{
    ConstantPlan& plan = constantPlan;
    if (plan.info == &info && plan.constantSize == info.constantSize &&
        memcmp(plan.offsets, info.offsets, sizeof plan.offsets) == 0)
        return plan;
    plan.info = &info;
    plan.constantSize = info.constantSize;
    memcpy(plan.offsets, info.offsets, sizeof plan.offsets);
    bool covered[kMostPlannedBytes] = {};
    for (uint32_t param = 0; param < kQeUIItemParamCount; ++param) {
        const int16_t offset = info.offsets[param];
        const uint32_t bytes = kItemParamBytes[param];
        // Offsets past the block would write outside it; such a layout keeps those lanes at zero.
        const bool fits = bytes != 0 && offset >= 0 && uint32_t(offset) + bytes <= info.constantSize;
        // With a block of 144 bytes, a 64-byte matrix at 80 ends at 144 and fits; at 96 it would
        // end at 160, so it gets -1 and put skips it.
        plan.at[param] = fits ? offset : int16_t(-1);
        if (fits && info.constantSize <= kMostPlannedBytes)
            memset(covered + offset, 1, bytes);
    }
    // The block counts as whole when every byte is written by some parameter: 64 bytes at 0, 64 at
    // 64 and 16 at 128 cover 144. It can then be taken uncleared. A gap means clearing first, or
    // stale bytes of an earlier fill would show through.
    plan.whole = info.constantSize <= kMostPlannedBytes;
    for (uint32_t i = 0; plan.whole && i < info.constantSize; ++i)
        plan.whole = covered[i];
    return plan;
}

void QeUIRenderPlugin::writeItemConstants(QeUIDrawItem& item, const QeUIDrawInfo& info, const QeMatrix4& model,
                                          const QeUIColourRecord& colour, uint8_t staticControl)
{
    const ConstantPlan& plan = constantPlanOf(info);
    QeVector4* constants = plan.whole ? takeConstantBytes(info.constantSize) : takeConstants(info.constantSize);
    if (constants == nullptr)
        return;
    // Set once memory was granted; when the block is spent the item keeps the null constants
    // submitItem gave it and is still listed.
    item.constants = constants;
    item.constantsSize = info.constantSize;
    put(constants, plan.at[kQeUIParamInstanceModel], &model, 64);
    put(constants, plan.at[kQeUIParamInstanceModelRotation], &model, 64);
    // A layout with a modifier lane receives the modulation there, and its tint lane then carries
    // white with the colour's alpha. A layout without one gets the squared colour as tint. The
    // test reads the layout's own offset, not the plan's, so a lane dropped for not fitting still
    // counts as present.
    const bool modulated = info.offsets[kQeUIParamBaseColourModifier] >= 0;
    const QeVector4 modulate = squaredColour(colour.modulate);
    put(constants, plan.at[kQeUIParamBaseColourModifier], &modulate, 16);
    const QeVector4 tint = modulated ? QeVector4{1, 1, 1, colour.colour.w} : squaredColour(colour.colour);
    put(constants, plan.at[kQeUIParamFontTintColor], &tint, 16);
    const QeVector4 fillLanes{colour.fill, colour.fill, colour.fill, colour.fill};
    put(constants, plan.at[kQeUIParamLoadFillControl], &fillLanes, 16);
    const float s = staticControl == 1 ? 1.0f : 0.0f;
    const QeVector4 staticLanes{s, s, s, s};
    put(constants, plan.at[kQeUIParamStaticControl], &staticLanes, 16);
}

static constexpr uint32_t kTextureSources =
    QeUIOverride::textureSet | QeUIOverride::renderTargetSet | QeUIOverride::textureObjectSet;

bool qeUINamesTexture(const QeUIOverride* drawOverride)
{
    return drawOverride != nullptr && (drawOverride->setBits & kTextureSources) != 0;
}

bool qeUIDrawsPlainColour(const QeUIOverride* drawOverride)
{
    return drawOverride != nullptr && (drawOverride->setBits & kTextureSources) == 0;
}

const QeUIOverride* qeUITextureSourceOf(const QeUIOverride* drawOverride, uint8_t inputTarget,
                                        const QeUIOverride* fallback, const QeUIOverride* picture)
{
    // Order of preference: an override that names a texture, then the element's picture, then an
    // override that names none and so means plain colour. The default override comes last, and
    // only when there is no input target; otherwise null leaves the choice to that target.
    if (!qeUINamesTexture(drawOverride) && qeUINamesTexture(picture))
        return picture;
    if (drawOverride != nullptr)
        return drawOverride;
    return inputTarget == kQeUINoTarget ? fallback : nullptr;
}

// 16-byte lanes of two records XORed into `differ`: it stays zero while they are equal.
static inline __m128i orDifference(__m128i differ, const void* a, const void* b, size_t bytes)
{
    // Works in steps of 16 bytes and ignores a shorter remainder, so sizes passed here need to be
    // multiples of 16 for the whole record to count.
    const uint8_t* x = static_cast<const uint8_t*>(a);
    const uint8_t* y = static_cast<const uint8_t*>(b);
    for (size_t i = 0; i + 16 <= bytes; i += 16)
        differ = _mm_or_si128(differ, _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i)),
                                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + i))));
    return differ;
}

static inline uint64_t pointerDifference(const void* a, const void* b)
{
    return uint64_t(reinterpret_cast<uintptr_t>(a) ^ reinterpret_cast<uintptr_t>(b));
}

// The element item's byte fields, from the render byte to the run count, as one word.
static constexpr uint64_t kItemByteFields = 0x00FFFFFFFFFFFFFFull;
static_assert(offsetof(QeUIDrawItem, runCount) - offsetof(QeUIDrawItem, renderByte) == 6 &&
                  offsetof(QeUIDrawItem, sortGroup) - offsetof(QeUIDrawItem, renderByte) == 2,
              "seven byte fields in one word");
// Builds the word that the item's byte fields must equal, lowest byte first. Render byte 0x12,
// clip slot 3, input target 0xFF, output target 1 and static control 1 give 0x00000101FF000312.
// The sort group and run count bytes stay zero, as submitItem writes them for element items; the
// eighth byte is masked out by the caller.
static inline uint64_t itemByteFields(uint8_t renderByte, uint8_t clipSlot, uint8_t inputTarget, uint8_t outputTarget,
                                      uint8_t staticControl)
{
    return uint64_t(renderByte) | uint64_t(clipSlot) << 8 | uint64_t(inputTarget) << 24 |
           uint64_t(outputTarget) << 32 | uint64_t(staticControl) << 40;
}

const QeUIMaterialBlock* QeUIRenderPlugin::materialsOf(const QeUIDrawInfo& info, const QeUIOverride* textureSource,
                                                       uint8_t inputTarget) const
{
    if (drawSource != nullptr) {
        // Picks what the source is asked for. A render target named by the override wins; an input
        // target counts when the override names no texture at all. After those come a picture and
        // then a texture object.
        const uint32_t bits = textureSource != nullptr ? textureSource->setBits : 0u;
        const char* target = (bits & QeUIOverride::renderTargetSet) != 0 ? textureSource->renderTarget
                             : (bits & kTextureSources) == 0 && inputTarget < kOffScreenTargets
                                 ? kOffScreenNames[inputTarget]
                                 : nullptr;
        const QeUIMaterialBlock* drawn = nullptr;
        if (target != nullptr)
            drawn = drawSource->targetMaterialsOf(info, target);
        else if ((bits & QeUIOverride::textureSet) != 0)
            drawn = drawSource->pictureMaterialsOf(info, *textureSource);
        else if ((bits & QeUIOverride::textureObjectSet) != 0)
            drawn = drawSource->textureObjectMaterialsOf(info, textureSource->textureObject);
        // Null from the source is no error: the draw info's materials below stand in, the plain
        // ones if an override is present but names no texture.
        if (drawn != nullptr)
            return drawn;
    }
    return info.plainMaterials != nullptr && qeUIDrawsPlainColour(textureSource) ? info.plainMaterials
                                                                                 : info.materials;
}

// Whether the item the last fill of this half left at this place is what the submission makes,
// its constants included: it was made from the same inputs (the same element, geometry at its
// origin, drawing data, overrides, colours, binding, clip and place in the constant block).
bool QeUIRenderPlugin::keptItemMatches(const QeUIDrawItem& item, const KeptItem& kept, const QeUIElementBase& element,
                                       const QeUIGeometry* geometry, const QeUIItemSettings& settings) const
{
    // The entry must date from the fill this half held before the current one. Serial 0 marks
    // entries that may not be kept, such as geometries off their origin.
    if (kept.fillSerial == 0 || kept.fillSerial != priorFillSerial[fill])
        return false;
    // What moves most often is looked at first, so a moving element costs little more.
    __m128i differ = orDifference(_mm_setzero_si128(), &item.world, settings.world, sizeof item.world);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(differ, _mm_setzero_si128())) != 0xFFFF)
        return false;
    const QeUIDrawInfo* info = geometry != nullptr ? geometry->drawInfo : nullptr;
    const uint8_t kind = settings.renderByte & 7;
    // Every comparison is XORed and ORed into one word, which stays zero only if all agree, so
    // there is a single branch at the end. The constant offset is among them: an item whose
    // predecessors used more or fewer bytes would find its constants elsewhere and is made anew.
    uint64_t bytes;
    memcpy(&bytes, &item.renderByte, sizeof bytes);
    uint64_t words = ((bytes ^ itemByteFields(settings.renderByte, currentClipSlot(), settings.inputTarget,
                                              settings.outputTarget, settings.staticControl)) &
                      kItemByteFields) |
                     (kept.constantByte ^ constantBytes) | (item.context ^ settings.context) |
                     (item.passBits ^ kindPassBits[kind]) | (item.stageId ^ stageIds[0]) |
                     pointerDifference(item.element, &element) | pointerDifference(item.geometry, geometry) |
                     pointerDifference(item.drawInfo, info) | pointerDifference(item.override, settings.override) |
                     pointerDifference(kept.picture, settings.picture) |
                     pointerDifference(kept.fallback, defaultOverride) |
                     pointerDifference(item.lightBinding, lightBinding);
    // The float is compared by its bits, so the test can only err towards rebuilding: 0 and -0
    // count as different.
    uint32_t fillNow, fillKept;
    memcpy(&fillNow, &settings.colour->fill, sizeof fillNow);
    memcpy(&fillKept, &item.colour.fill, sizeof fillKept);
    words |= fillNow ^ fillKept;
    differ = orDifference(differ, &item.colour, settings.colour, offsetof(QeUIColourRecord, fill));
    differ = orDifference(differ, &item.size, &settings.size, sizeof item.size);
    if (!drawsOffScreen(kind))
        differ = orDifference(differ, &item.sceneMask, &kindScenes[kind], sizeof item.sceneMask);
    else
        words |= 1; // an off-screen kind's scene is looked up: made anew
    // The kept model was the world matrix itself. If the geometry has since been moved off its
    // origin, the kept sphere and constants no longer hold.
    if (geometry != nullptr)
        differ = orDifference(differ, &geometry->transform, &kIdentityMatrix, sizeof kIdentityMatrix);
    // The draw info is compared by content with the copy saved in the kept entry, because its
    // fields may change while its address stays the same.
    if (info != nullptr)
        differ = orDifference(differ, kept.info, info, sizeof kept.info);
    // A picture's or a render target's materials come once the render thread has them.
    if (words == 0 && info != nullptr && (item.textureSource != nullptr || item.inputTarget != kQeUINoTarget))
        words |= pointerDifference(item.materials, materialsOf(*info, item.textureSource, item.inputTarget));
    return words == 0 && _mm_movemask_epi8(_mm_cmpeq_epi8(differ, _mm_setzero_si128())) == 0xFFFF;
}

// Adds one element item to the half being filled, or leaves the one already there if nothing it is
// made from changed. Submissions past kMaxItems are dropped. The order of calls matters for
// keeping: entries are matched by position, so inserting an item shifts all that follow.
void QeUIRenderPlugin::submitItem(const QeUIElementBase& element, const QeUIGeometry* geometry,
                                  const QeUIItemSettings& settings)
{
    if (itemCount >= kMaxItems)
        return;
    const uint32_t index = itemCount++;
    // The draw info has to be settled before the keep test, since that test compares it; a source
    // that returned null is asked again at the next submission.
    QeUIDrawItem& item = items[fill][index];
    KeptItem& kept = keptItems[fill][index];
    // The geometry record keeps what the source gives it: asked once per record.
    if (geometry != nullptr && geometry->drawInfo == nullptr && drawSource != nullptr)
        const_cast<QeUIGeometry*>(geometry)->drawInfo = drawSource->drawInfoOf(*geometry);
    // Most of a screen stands still: an item made from the same inputs two frames back is still
    // whole in this half, and so are its constants.
    if (keptItemMatches(item, kept, element, geometry, settings)) {
        // A kept item must leave the counters as a rebuilt one would. Its serial is renewed for
        // the next fill of this half, and the constant cursor moves past the bytes it still
        // occupies, so later items find their own constants in place.
        ++itemsKept;
        kept.fillSerial = fillSerial[fill];
        constantBytes += kept.constantBytesTaken;
        recordCount += item.materialCount;
        return;
    }
    const QeUIDrawInfo* info = geometry != nullptr ? geometry->drawInfo : nullptr;
    const uint8_t kind = settings.renderByte & 7;
    item.drawInfo = info;
    const QeUIOverride* textureSource =
        qeUITextureSourceOf(settings.override, settings.inputTarget, defaultOverride, settings.picture);
    item.materials = info != nullptr ? materialsOf(*info, textureSource, settings.inputTarget) : nullptr;
    item.materialCount = info != nullptr ? info->materialCount : 0u;
    recordCount += item.materialCount;
    item.stageId = stageIds[0];
    item.passBits = kindPassBits[kind];
    item.sceneMask = drawsOffScreen(kind) ? sceneMaskOfKind(kind, settings.outputTarget) : kindScenes[kind];
    // Cleared before writeItemConstants, which leaves them alone when it gets no memory; otherwise
    // a reused slot would keep pointing at constants of an older fill.
    item.constants = nullptr;
    item.constantsSize = 0;
    item.lightConstants = lightBinding != nullptr ? lightBinding->lightConstants[fill] : nullptr;
    item.ownerBounds = nullptr;
    item.runCount = 0;
    item.runGlyphs = nullptr;

    // Most geometries sit at their element's origin: their model is the world matrix itself.
    const bool atOrigin =
        geometry == nullptr || sameBytes(&geometry->transform, &kIdentityMatrix, sizeof kIdentityMatrix);
    const uint32_t constantsBefore = constantBytes;
    QeMatrix4 model;
    // Vectors are rows, so the geometry's own transform comes first and the element's world matrix
    // second.
    if (!atOrigin)
        qeMatrixMultiply(&model, geometry->transform, *settings.world);
    else
        model = *settings.world;
    // Row 3 holds the translation, which is the sphere's centre; the radius replaces w and is 0
    // without a draw info.
    item.sphere = model.row[3];
    item.sphere.w = info != nullptr ? info->sphere.w : 0.0f;
    if (info != nullptr && info->constantSize != 0)
        writeItemConstants(item, *info, model, *settings.colour, settings.staticControl);

    item.element = &element;
    item.geometry = geometry;
    item.override = settings.override;
    item.textureSource = textureSource;
    item.lightBinding = lightBinding;
    item.world = *settings.world;
    item.colour = *settings.colour;
    item.size = settings.size;
    item.context = settings.context;
    item.renderByte = settings.renderByte;
    item.clipSlot = currentClipSlot();
    item.sortGroup = 0;
    item.inputTarget = settings.inputTarget;
    item.outputTarget = settings.outputTarget;
    item.staticControl = settings.staticControl;
    // A geometry off its origin is made anew each time.
    kept.fillSerial = atOrigin ? fillSerial[fill] : 0;
    // The starting offset and the bytes taken are what a later fill needs to check that the
    // constants lie in the same place and to step over them.
    kept.constantByte = constantsBefore;
    kept.constantBytesTaken = constantBytes - constantsBefore;
    kept.picture = settings.picture;
    kept.fallback = defaultOverride;
    if (info != nullptr)
        memcpy(static_cast<void*>(kept.info), info, sizeof kept.info);
}

// Returns the current batch when font, kind, light binding and constants all agree, else opens the
// next. Only the latest batch is looked at, so nodes alternating between two looks open one each
// time.
QeUIGlyphBatch* QeUIRenderPlugin::findOrAddGlyphBatch(const QeUIRenderFontObject* font, uint8_t kind,
                                                      const QeUIGlyphConstants& constants)
{
    QeUIGlyphBatch* current = &batches[fill][batchIndex];
    if (!firstGlyphRequest && current->font == font && current->kind == kind &&
        current->lightBinding == lightBinding && qeUIGlyphConstantsMatch(current->constants, constants))
        return current;
    // A batch that received no glyphs is reused instead of skipped. The index wraps at
    // kMaxGlyphBatches, and from there on the earliest batches of the fill are overwritten.
    if (current->glyphCount != 0 && !firstGlyphRequest)
        batchIndex = (batchIndex + 1) % kMaxGlyphBatches;
    firstGlyphRequest = false;
    current = &batches[fill][batchIndex];
    current->font = font;
    current->kind = kind;
    current->glyphCount = 0;
    current->lightBinding = lightBinding;
    current->constants = constants;
    return current;
}

static void putFont(QeVector4* constants, const QeUIRenderFontObject& font, QeUIFontParam param, const void* value,
                    uint32_t bytes)
{
    const int32_t offset = font.getOffset(param);
    if (offset >= 0)
        memcpy(reinterpret_cast<uint8_t*>(constants) + offset, value, bytes);
}

// Writes the lanes that are the same for every glyph of a node. Parameters the font does not have
// are skipped, so the caller supplies zeroed memory. Single values such as boldness go in the
// first float of a 16-byte lane, with zeros after them.
void QeUIRenderPlugin::writeSharedGlyphLanes(const QeUIGlyphBatch& batch, const QeUIRenderFontObject& font,
                                             const float* edgeFade, float staticValue, QeVector4* constants)
{
    const float* v = batch.constants.value;
    putFont(constants, font, kQeUIFontTint, v + QeUIGlyphConstants::kTint, 16);
    putFont(constants, font, kQeUIFontInside, v + QeUIGlyphConstants::kInside, 16);
    putFont(constants, font, kQeUIFontOutline, v + QeUIGlyphConstants::kOutline, 16);
    putFont(constants, font, kQeUIFontLowLight, v + QeUIGlyphConstants::kLowLight, 16);
    putFont(constants, font, kQeUIFontHighLight, v + QeUIGlyphConstants::kHighLight, 16);
    putFont(constants, font, kQeUIFontDropShadow, v + QeUIGlyphConstants::kDropShadow, 16);
    const QeVector4 drop{v[QeUIGlyphConstants::kDropOffset], v[QeUIGlyphConstants::kDropOffset + 1], 0, 0};
    putFont(constants, font, kQeUIFontDropOffset, &drop, 16);
    const QeVector4 boldness{v[QeUIGlyphConstants::kBoldness], 0, 0, 0};
    putFont(constants, font, kQeUIFontBoldness, &boldness, 16);
    const QeVector4 outlineBoldness{v[QeUIGlyphConstants::kOutlineBoldness], 0, 0, 0};
    putFont(constants, font, kQeUIFontOutlineBoldness, &outlineBoldness, 16);
    const QeVector4 softness{v[QeUIGlyphConstants::kSoftness], 0, 0, 0};
    putFont(constants, font, kQeUIFontSoftness, &softness, 16);
    const QeVector4 outlineSoftness{v[QeUIGlyphConstants::kOutlineSoftness], 0, 0, 0};
    putFont(constants, font, kQeUIFontOutlineSoftness, &outlineSoftness, 16);
    putFont(constants, font, kQeUIFontStringFadeX, edgeFade, 16);
    const QeVector4 staticLanes{staticValue, staticValue, staticValue, staticValue};
    putFont(constants, font, kQeUIFontStaticControl, &staticLanes, 16);
}

// Gives one glyph its constants when the matrix rows could not be baked. With shared lanes it
// copies them over uncleared memory; without, the block is cleared and each lane written. The
// matrices come last, so they are not overwritten by the copy.
void QeUIRenderPlugin::writeGlyphConstants(const QeUIGlyphBatch& batch, const QeUIRenderFontObject& font,
                                           QeUIDrawItem& glyph, const QeMatrix4& model, const QeMatrix4& unscaled,
                                           const float* edgeFade, float staticValue, const QeVector4* shared)
{
    const uint32_t size = font.getInstanceSize();
    // One copy of the node's lanes costs less than clearing the block and writing each lane.
    QeVector4* constants = shared != nullptr ? takeConstantBytes(size) : takeConstants(size);
    if (constants == nullptr)
        return;
    if (shared != nullptr)
        memcpy(static_cast<void*>(constants), shared, (size + 15u) & ~15u);
    else
        writeSharedGlyphLanes(batch, font, edgeFade, staticValue, constants);
    glyph.constants = constants;
    glyph.constantsSize = size;
    putFont(constants, font, kQeUIFontModel, &model, 64);
    putFont(constants, font, kQeUIFontModelRotation, &unscaled, 64);
}

// Puts the three matrix rows that all glyphs of the node share into the shared lanes, leaving one
// row per matrix to write for each glyph. It refuses, before writing anything, if a matrix does
// not lie inside the lanes or the two overlap; emitGlyphs then writes both matrices whole.
bool QeUIRenderPlugin::bakeGlyphRows(const QeUIRenderFontObject& font, uint32_t sharedBytes,
                                     const QeVector4 modelRows[3], const QeVector4 unscaledRows[3])
{
    constexpr int32_t kMatrixBytes = int32_t(sizeof(QeMatrix4));
    const int32_t modelAt = font.getOffset(kQeUIFontModel), unscaledAt = font.getOffset(kQeUIFontModelRotation);
    auto inside = [&](int32_t at) { return at < 0 || at + kMatrixBytes <= int32_t(sharedBytes); };
    // Overlapping matrices are written whole, the later over the earlier, glyph by glyph.
    const bool apart = modelAt < 0 || unscaledAt < 0 || modelAt - unscaledAt >= kMatrixBytes ||
                       unscaledAt - modelAt >= kMatrixBytes;
    if (!inside(modelAt) || !inside(unscaledAt) || !apart)
        return false;
    putFont(sharedGlyphLanes, font, kQeUIFontModel, modelRows, 3 * sizeof(QeVector4));
    putFont(sharedGlyphLanes, font, kQeUIFontModelRotation, unscaledRows, 3 * sizeof(QeVector4));
    return true;
}

void QeUIRenderPlugin::writeBakedGlyphConstants(const BakedGlyphLayout& layout, QeUIDrawItem& glyph,
                                                const QeVector4& place)
{
    QeVector4* constants = takeConstantBytes(layout.size);
    if (constants == nullptr)
        return;
    memcpy(static_cast<void*>(constants), sharedGlyphLanes, (layout.size + 15u) & ~15u);
    glyph.constants = constants;
    glyph.constantsSize = layout.size;
    // Rows 0 to 2 came with the copy. The fourth starts 48 bytes into a matrix, so with the model
    // at byte 64 the glyph's place goes to byte 112.
    constexpr int32_t kFourthRow = 3 * int32_t(sizeof(QeVector4));
    if (layout.modelAt >= 0)
        memcpy(reinterpret_cast<uint8_t*>(constants) + layout.modelAt + kFourthRow, &place, sizeof place);
    if (layout.unscaledAt >= 0)
        memcpy(reinterpret_cast<uint8_t*>(constants) + layout.unscaledAt + kFourthRow, &place, sizeof place);
}

// (start, start + w - w f, 1 / (w f), 0); the no-fade range gives an infinite slope and lane 1.
static QeVector4 stringFadeValues(const float* edgeFade)
{
    const float start = edgeFade[0], width = edgeFade[1], range = edgeFade[2];
    if (range == QeUITextBatchNode::kNoFade)
        return QeVector4{start, start + width, std::numeric_limits<float>::infinity(), 1.0f};
    // With start 2, width 10 and a fade range of 0.25 this gives (2, 9.5, 0.4, 0): the fade begins
    // at 9.5 and its slope is 1 over the 2.5 units that remain.
    return QeVector4{start, start + width - width * range, 1.0f / (width * range), 0.0f};
}

// Finds the draw info, materials and radius of a glyph's effect through a small cache, as a node's
// glyphs mostly repeat one effect. A glyph without an effect gets an empty look with no materials,
// so addGlyphRuns makes no run for it.
inline QeUIRenderPlugin::GlyphLook QeUIRenderPlugin::lookOf(const QeUIRenderFontObject& font,
                                                             const QeUIFontEffect* effect)
{
    if (effect == nullptr)
        return GlyphLook{nullptr, nullptr, 0, 0.0f};
    const uintptr_t key = reinterpret_cast<uintptr_t>(effect) ^ (reinterpret_cast<uintptr_t>(&font) >> 4);
    // The low pointer bits carry little because of alignment, hence the shift. The mask needs
    // kEffectCacheSize to be a power of two. Font and effect are both checked afterwards, as
    // different pairs may land on one entry and replace each other.
    EffectCacheEntry& entry = effectCache[(key >> 4) & (kEffectCacheSize - 1)];
    if (entry.effect == effect && entry.font == &font)
        return entry.look;
    return findLook(entry, font, effect);
}

QeUIRenderPlugin::GlyphLook QeUIRenderPlugin::findLook(EffectCacheEntry& entry, const QeUIRenderFontObject& font,
                                                       const QeUIFontEffect* effect)
{
    const QeUIRenderFontEffect* found = font.findEffect(effect->name);
    const QeUIDrawInfo* info = found != nullptr ? found->drawInfo : nullptr;
    const GlyphLook look = info != nullptr ? GlyphLook{info, info->materials, info->materialCount, info->sphere.w}
                                           : GlyphLook{nullptr, nullptr, 0, 0.0f};
    // An effect the font does not have is not cached, so it is looked up again for the next glyph
    // that names it.
    if (found != nullptr)
        entry = EffectCacheEntry{&font, effect, look};
    return look;
}

// Compares all that a node's glyphs take from outside the node. The first glyph, constant byte and
// run are part of it: when an earlier node gains a glyph, every position after it shifts and the
// later nodes must be rebuilt. The font's generation is compared as well as its address.
bool QeUIRenderPlugin::sameRun(const GlyphRun& a, const GlyphRun& b)
{
    return a.fontGeneration == b.fontGeneration && a.font == b.font && a.binding == b.binding &&
           a.lightRegisters == b.lightRegisters && a.ownerBounds == b.ownerBounds &&
           sameBytes(&a.scenes, &b.scenes, sizeof a.scenes) && a.passBits == b.passBits && a.stageId == b.stageId &&
           a.firstGlyph == b.firstGlyph && a.firstConstantByte == b.firstConstantByte && a.firstRun == b.firstRun &&
           a.renderByte == b.renderByte &&
           a.inputTarget == b.inputTarget && a.outputTarget == b.outputTarget && a.staticControl == b.staticControl &&
           a.clipSlot == b.clipSlot && a.firstGroup == b.firstGroup;
}

bool QeUIRenderPlugin::sameLook(const GlyphLook& a, const GlyphLook& b)
{
    // Pointers, count and the radius's bits: the whole look, three words.
    static_assert(sizeof(GlyphLook) == 2 * sizeof(void*) + 2 * sizeof(uint32_t), "a look without padding");
    return sameBytes(&a, &b, sizeof a);
}

bool QeUIRenderPlugin::sameLooks(const QeUITextBatchNode& node, const QeUIRenderFontObject& font)
{
    // Walks the instances from last to first, the order in which emitGlyphs writes them, so each
    // look meets the glyph made from the same instance. It stops at the full list as that loop
    // does.
    uint32_t next = glyphCount;
    for (uint32_t i = node.instanceCount; i-- > 0 && next < kMaxGlyphs; ++next) {
        if (!sameLook(glyphLooks[fill][next], lookOf(font, node.instances[i].effect)))
            return false;
    }
    return true;
}

// The node's bytes that its glyphs are made from: all but its sphere, which the glyphs give it,
// and the instances it does not use.
static bool sameGlyphSource(const QeUITextBatchNode& a, const QeUITextBatchNode& b)
{
    constexpr size_t kHead = offsetof(QeUITextBatchNode, instances);
    constexpr size_t kTail = offsetof(QeUITextBatchNode, instanceCount);
    constexpr size_t kTailBytes = offsetof(QeUITextBatchNode, sphere) - kTail;
    const uint8_t* x = reinterpret_cast<const uint8_t*>(&a);
    const uint8_t* y = reinterpret_cast<const uint8_t*>(&b);
    if (memcmp(x + kTail, y + kTail, kTailBytes) != 0 || memcmp(x, y, kHead) != 0)
        return false;
    // The count was found equal above, so one node's count serves for both; it is capped at the
    // array's size.
    const uint32_t count = a.instanceCount < QeUITextBatchNode::kMaxInstances ? a.instanceCount
                                                                               : QeUITextBatchNode::kMaxInstances;
    return memcmp(a.instances, b.instances, count * sizeof(QeUIGlyphInstance)) == 0;
}

// The node but for the instances past its count, which nothing reads: a whole node is a
// kilobyte, most of it unused slots.
static void copyUsedNode(QeUITextBatchNode& to, const QeUITextBatchNode& from)
{
    static_assert(std::is_trivially_copyable_v<QeUITextBatchNode>, "nodes are copied as bytes");
    constexpr size_t kHead = offsetof(QeUITextBatchNode, instances);
    constexpr size_t kTail = offsetof(QeUITextBatchNode, instanceCount);
    uint8_t* x = reinterpret_cast<uint8_t*>(&to);
    const uint8_t* y = reinterpret_cast<const uint8_t*>(&from);
    // Fields before the instances, fields after them, then the used instances. The tail here
    // includes the sphere, unlike the comparison above. Copying bytes also carries padding along,
    // which that comparison reads.
    memcpy(x, y, kHead);
    memcpy(x + kTail, y + kTail, sizeof(QeUITextBatchNode) - kTail);
    const uint32_t count = from.instanceCount < QeUITextBatchNode::kMaxInstances ? from.instanceCount
                                                                                  : QeUITextBatchNode::kMaxInstances;
    memcpy(static_cast<void*>(to.instances), from.instances, count * sizeof(QeUIGlyphInstance));
}

// Turns a node into glyph items, their constants and their runs, and returns whether the last fill
// of this half had already placed them here. There are three paths: everything kept, constants
// kept with some looks renewed, or all written anew. Whichever is taken, the counters must end up
// the same, or the nodes after this one could not be kept.
bool QeUIRenderPlugin::emitGlyphs(QeUITextBatchNode& node, const QeUIRenderFontObject& font,
                                  const QeUIItemSettings& settings, uint8_t firstGroup, const QeVector4* ownerBounds,
                                  GlyphRun* kept)
{
    const QeUIGlyphConstants constants = qeUIGlyphConstantsOf(node.constants);
    const uint8_t kind = settings.renderByte & 7;
    // The batch is asked for even if the glyphs turn out to be kept, since batches are counted
    // afresh in each fill and the light binding below is read from it.
    QeUIGlyphBatch* batch = findOrAddGlyphBatch(&font, 0, constants);
    const bool distort = node.style != nullptr && node.style->osdDistort != 0;
    // What every glyph of the node takes alike, read once: the glyph writes below could alias
    // the plug-in's own fields and the settings, which would be read again glyph by glyph.
    GlyphRun run{};
    run.fillSerial = fillSerial[fill];
    run.fontGeneration = font.getGeneration();
    run.font = &font;
    run.binding = batch->lightBinding;
    run.lightRegisters = run.binding != nullptr ? run.binding->lightConstants[fill] : nullptr;
    run.ownerBounds = ownerBounds;
    run.scenes = drawsOffScreen(kind) ? sceneMaskOfKind(kind, settings.outputTarget) : kindScenes[kind];
    run.passBits = kindPassBits[kind];
    run.stageId = distort ? stageIds[4] : stageIds[0];
    // Positions are noted before anything is added, because they are what the next fill of this
    // half compares its own against.
    run.firstGlyph = glyphCount;
    run.firstConstantByte = constantBytes;
    run.firstRun = runItemCount;
    run.renderByte = settings.renderByte;
    run.inputTarget = settings.inputTarget;
    run.outputTarget = settings.outputTarget;
    run.staticControl = settings.staticControl;
    run.clipSlot = currentClipSlot();
    run.firstGroup = uint8_t(firstGroup & 127);
    // The last fill of this half left the node's glyphs and constants where this one puts them.
    const bool inPlace = kept != nullptr && kept->fillSerial != 0 && kept->fillSerial == priorFillSerial[fill] &&
                         sameRun(*kept, run) && sameGlyphSource(node, textBlocks[fill][textBlockCount].node);

    if (inPlace && sameLooks(node, font)) {
        // Nothing of the node's glyphs changed: they, their constants and the node's sphere are
        // the kept ones.
        const uint32_t room = kMaxGlyphs - glyphCount;
        // As many glyphs as the list still has room for; the loop further down cuts a node short
        // at the same point.
        const uint32_t handled = node.instanceCount < room ? node.instanceCount : room;
        // The glyphs' constants are where they were: the block moves past them as if each were taken.
        const uint32_t unit = (font.getInstanceSize() + 15u) & ~15u;
        if (constantBlocks[fill] != nullptr && unit != 0) {
            // Glyphs that found the block spent took nothing, so they must not be counted. With
            // 208 bytes a glyph, 1000 bytes left and 10 glyphs, 4 fit and the cursor moves by 832.
            const uint32_t fit = (kConstantBlockBytes - constantBytes) / unit;
            constantBytes += (handled < fit ? handled : fit) * unit;
        }
        if (ownerBounds != nullptr && handled != 0)
            noteOwnedGlyphs(glyphCount, handled, ownerBounds);
        glyphCount += handled;
        batch->glyphCount += handled;
        if (handled != 0)
            node.sphere = textBlocks[fill][textBlockCount].node.sphere;
        // The runs are in place with their glyphs.
        runItemCount += kept->runs;
        // The new record is stored over the kept one so that it carries the current serial; its
        // run and record counts have to be taken over first, as no runs were built this time.
        run.runs = kept->runs;
        run.records = kept->records;
        recordCount += run.records;
        *kept = run;
        ++glyphNodesKept;
        return true;
    }

    const QeMatrix4& w = node.world;
    const QeVector4& s = node.glyphScale;
    const QeVector4 fade = stringFadeValues(node.edgeFade);
    const float staticValue = settings.staticControl == 1 ? 1.0f : 0.0f;
    const uint32_t sharedBytes = (font.getInstanceSize() + 15u) & ~15u;
    // The glyph model is turned -90 degrees about x (model y to -z, model z to y); only its
    // fourth row, the glyph's place, differs from glyph to glyph.
    const QeVector4 modelRows[3] = {QeVector4{s.x * w.row[0].x, s.x * w.row[0].y, s.x * w.row[0].z, s.x * w.row[0].w},
                                    QeVector4{-s.z * w.row[2].x, -s.z * w.row[2].y, -s.z * w.row[2].z, -s.z * w.row[2].w},
                                    QeVector4{s.y * w.row[1].x, s.y * w.row[1].y, s.y * w.row[1].z, s.y * w.row[1].w}};
    const QeVector4 unscaledRows[3] = {w.row[0], QeVector4{-w.row[2].x, -w.row[2].y, -w.row[2].z, -w.row[2].w},
                                       w.row[1]};
    const QeVector4* shared = nullptr;
    bool baked = false;
    // Lanes are prepared once for the node and copied per glyph. In-place glyphs need none, as
    // their constants are already there, and instances too large for the buffer are written lane
    // by lane instead.
    if (!inPlace && sharedBytes <= kMaxSharedGlyphBytes) {
        memset(static_cast<void*>(sharedGlyphLanes), 0, sharedBytes);
        writeSharedGlyphLanes(*batch, font, &fade.x, staticValue, sharedGlyphLanes);
        shared = sharedGlyphLanes;
        baked = bakeGlyphRows(font, sharedBytes, modelRows, unscaledRows);
    }

    QeVector4 centreSum{0, 0, 0, 0};
    float radius = 0.0f;
    uint32_t handled = 0;
    uint8_t group = run.firstGroup;
    const BakedGlyphLayout layout{font.getInstanceSize(), font.getOffset(kQeUIFontModel),
                                  font.getOffset(kQeUIFontModelRotation)};
    QeUIDrawItem* const list = glyphs[fill];
    uint32_t next = glyphCount;
    // Glyphs are written from the last instance to the first, and sort groups rise in that order.
    // sameLooks depends on this order as well.
    for (uint32_t i = node.instanceCount; i-- > 0 && next < kMaxGlyphs;) {
        const QeUIGlyphInstance& instance = node.instances[i];
        const GlyphLook look = lookOf(font, instance.effect);
        const QeUIDrawInfo* info = look.info;
        const QeUIMaterialBlock* const materials = look.materials;
        const uint32_t materialCount = look.materialCount;
        const QeVector4& p = instance.position;
        QeVector4 t;
        // The instance position as a point through the world matrix, w taken as 1. A point (2, 0,
        // 0) with row 0 (3, 0, 0, 0) and row 3 (10, 5, 0, 1) lands at (16, 5, 0, 1).
        t.x = p.x * w.row[0].x + p.y * w.row[1].x + p.z * w.row[2].x + w.row[3].x;
        t.y = p.x * w.row[0].y + p.y * w.row[1].y + p.z * w.row[2].y + w.row[3].y;
        t.z = p.x * w.row[0].z + p.y * w.row[1].z + p.z * w.row[2].z + w.row[3].z;
        t.w = p.x * w.row[0].w + p.y * w.row[1].w + p.z * w.row[2].w + w.row[3].w;
        const float glyphRadius = look.radius;
        const QeVector4 sphere{t.x, t.y, t.z, glyphRadius};

        // An effect found anew (the font's or the character's) is all that can differ in place.
        GlyphLook& keptLook = glyphLooks[fill][next];
        QeUIDrawItem& glyph = list[next++];
        const bool glyphInPlace = inPlace && sameLook(keptLook, look);
        if (!glyphInPlace) {
            keptLook = look;
            // Every field of a glyph is set here: clearing the whole item per glyph costs more
            // than the glyph.
            glyph.element = nullptr;
            glyph.geometry = nullptr;
            glyph.override = nullptr;
            glyph.drawInfo = info;
            glyph.materials = materials;
            glyph.materialCount = materialCount;
            glyph.renderByte = run.renderByte;
            glyph.lightBinding = run.binding;
            glyph.lightConstants = run.lightRegisters;
            glyph.passBits = run.passBits;
            glyph.sceneMask = run.scenes;
            glyph.clipSlot = run.clipSlot;
            glyph.ownerBounds = ownerBounds;
            glyph.runCount = 0;
            glyph.runGlyphs = nullptr;
            glyph.stageId = run.stageId;
            glyph.sphere = sphere;
            glyph.sortGroup = group;
            glyph.inputTarget = run.inputTarget;
            glyph.outputTarget = run.outputTarget;
            glyph.staticControl = run.staticControl;
        }
        // Groups wrap at 128: 126, 127, 0, 1. joinsRun compares against the previous group plus
        // one without wrapping, so a run ends at 127.
        group = uint8_t((group + 1) & 127);
        // The bytes are still taken although none are written, so that the cursor stands where it
        // would after writing and the next glyph or item finds its own constants.
        if (inPlace) {
            // The constants are the node's alone: the same bytes are already there. A line left
            // as it was need not be written back.
            const QeVector4* constants = takeConstantBytes(layout.size);
            if (!glyphInPlace) {
                glyph.constants = constants;
                glyph.constantsSize = constants != nullptr ? layout.size : 0u;
            }
        } else if (baked) {
            // Reset first because writeBakedGlyphConstants returns without touching the glyph when
            // the block is spent, and the slot may hold a pointer from an older fill.
            glyph.constants = nullptr;
            glyph.constantsSize = 0;
            writeBakedGlyphConstants(layout, glyph, t);
        } else {
            glyph.constants = nullptr;
            glyph.constantsSize = 0;
            const QeMatrix4 model{{modelRows[0], modelRows[1], modelRows[2], t}};
            const QeMatrix4 unscaled{{unscaledRows[0], unscaledRows[1], unscaledRows[2], t}};
            writeGlyphConstants(*batch, font, glyph, model, unscaled, &fade.x, staticValue, shared);
        }

        const float dx = t.x - centreSum.x, dy = t.y - centreSum.y, dz = t.z - centreSum.z;
        // fmax written out: the library call costs more than the rest of the bound.
        const float widest = glyphRadius != glyphRadius || radius >= glyphRadius ? radius : glyphRadius;
        radius = widest + 0.5f * std::sqrt(dx * dx + dy * dy + dz * dz);
        centreSum = QeVector4{centreSum.x + t.x, centreSum.y + t.y, centreSum.z + t.z, 0};
        ++handled;
    }
    if (ownerBounds != nullptr && handled != 0)
        noteOwnedGlyphs(run.firstGlyph, handled, ownerBounds);
    glyphCount = next;
    batch->glyphCount += handled;
    // Runs are formed once all the node's glyphs are complete, since they copy their head glyph
    // and compare neighbours. A missing owner sphere means that the glyphs keep their own, which
    // makes joining stricter.
    run.records = addGlyphRuns(run.firstGlyph, handled, ownerBounds == nullptr, &run.runs);
    recordCount += run.records;
    if (handled != 0) {
        const float n = float(handled);
        node.sphere = QeVector4{centreSum.x / n, centreSum.y / n, centreSum.z / n, radius};
    }
    if (kept != nullptr)
        *kept = run;
    return inPlace;
}

// Whether `glyph` draws right after `previous` in the run `head` opened: the same one material,
// the next sort group (a run never wraps to group 0, which element items share) and, for glyphs
// keeping their own spheres, the same depth.
static bool joinsRun(const QeUIDrawItem& head, const QeUIDrawItem& previous, const QeUIDrawItem& glyph,
                     bool ownSpheres)
{
    // A glyph with several materials would need several records, so it stays alone. Group 8 joins
    // after 7 but not after 6, because a gap could leave room for something else to be drawn in
    // between.
    if (glyph.materialCount != 1 || glyph.drawInfo == nullptr || glyph.sortGroup != previous.sortGroup + 1)
        return false;
    // Materials can be read without a null test for the head because addGlyphRuns calls this only
    // if the head has exactly one, and the glyph's count was tested above.
    const QeUIMaterialBlock& a = head.materials[0];
    const QeUIMaterialBlock& b = glyph.materials[0];
    return a.bindings == b.bindings && a.effectIndex == b.effectIndex && a.passMask == b.passMask &&
           (!ownSpheres || glyph.sphere.z == head.sphere.z);
}

// Groups neighbouring glyphs into run items, each of which needs one record instead of one per
// glyph: three glyphs of one material in groups 5, 6 and 7 become a run of 3 with a single record.
// Returns the records needed and gives the number of runs through the pointer.
uint32_t QeUIRenderPlugin::addGlyphRuns(uint32_t first, uint32_t count, bool ownSpheres, uint32_t* runs)
{
    const QeUIDrawItem* const list = glyphs[fill];
    QeUIDrawItem* const out = runItems[fill];
    const uint32_t end = first + count;
    const uint32_t firstRun = runItemCount;
    uint32_t records = 0;
    for (uint32_t i = first; i < end && runItemCount < kMaxGlyphs;) {
        const QeUIDrawItem& head = list[i];
        uint32_t n = 1;
        // A glyph of the reflected kind keeping its own sphere is culled and keyed by it alone.
        const bool joinable = head.materialCount == 1 && head.drawInfo != nullptr && head.sortGroup != 0 &&
                              !(ownSpheres && (head.renderByte & 7) == kQeUIKind3DReflected);
        while (joinable && i + n < end && n < kMaxRunGlyphs && joinsRun(head, list[i + n - 1], list[i + n], ownSpheres))
            ++n;
        // A glyph without materials draws nothing and gets no run. One that could not be joined
        // still becomes a run of one, with as many records as it has materials.
        if (head.materialCount != 0) {
            QeUIDrawItem& run = out[runItemCount++];
            // Only the fields before element are copied, so those from element on do not describe
            // the run and should not be read from it. The run points into this half's glyph list
            // and lives as long as that half's contents.
            memcpy(static_cast<void*>(&run), &head, offsetof(QeUIDrawItem, element));
            run.runCount = uint8_t(n);
            run.runGlyphs = &head;
            records += head.materialCount;
        }
        i += n;
    }
    *runs = runItemCount - firstRun;
    return records;
}

void QeUIRenderPlugin::submitTextBlock(const QeUIElementBase& element, QeUITextBatchNode& node,
                                       const QeUIItemSettings& settings, uint8_t sortGroup,
                                       const QeVector4* ownerBounds)
{
    // The source may alter the node, so it goes before the font look-up and before the node is
    // compared with its kept copy.
    if (drawSource != nullptr)
        drawSource->prepareText(*this, node);
    QeUIRenderFontObject* font = findRenderFont(node.fontName);
    currentFont = font;
    // The kept record is found by the block's position in the fill. Past kMaxTextBlocks there is
    // none, and the glyphs are simply written anew.
    GlyphRun* kept = textBlockCount < kMaxTextBlocks ? &glyphRuns[fill][textBlockCount] : nullptr;
    bool inPlace = false;
    // Without a ready font no glyphs are made, but the stored node is replaced below. The kept
    // record's serial is therefore set to 0, so that the next fill does not take the new node as
    // proof that glyphs exist for it.
    if (font != nullptr && font->isReady())
        inPlace = emitGlyphs(node, *font, settings, sortGroup, ownerBounds, kept);
    else if (kept != nullptr)
        kept->fillSerial = 0;

    // Blocks beyond the limit are not listed, though their glyphs were added above.
    if (textBlockCount >= kMaxTextBlocks)
        return;
    // This copy is what the next fill of the half compares against, so it is replaced only after
    // emitGlyphs has read the old one; the count goes up here for the same reason.
    QeUITextBlock& block = textBlocks[fill][textBlockCount++];
    block.element = &element;
    // A node whose glyphs stayed in place equals its copy but for the sphere.
    if (inPlace)
        block.node.sphere = node.sphere;
    else
        copyUsedNode(block.node, node);
    block.renderByte = settings.renderByte;
    block.clipSlot = currentClipSlot();
    block.sortGroup = sortGroup;
    block.inputTarget = settings.inputTarget;
    block.outputTarget = settings.outputTarget;
    block.staticControl = settings.staticControl;
}

// Remembers which glyphs take their sphere from an owner. Neighbouring ranges of one owner merge:
// glyphs 10 to 14 followed by 15 to 17 become one range of 8 starting at 10.
void QeUIRenderPlugin::noteOwnedGlyphs(uint32_t first, uint32_t count, const QeVector4* ownerBounds)
{
    if (ownedRangeCount != 0) {
        OwnedGlyphs& last = ownedRanges[ownedRangeCount - 1];
        if (last.ownerBounds == ownerBounds && last.first + last.count == first) {
            last.count += count;
            return;
        }
    }
    if (ownedRangeCount < kMaxOwnedRanges)
        ownedRanges[ownedRangeCount] = OwnedGlyphs{first, count, ownerBounds};
    ++ownedRangeCount;
}

// Replaces the spheres of owned glyphs and runs by their owners' present ones. It works on the
// half being filled, so it belongs after the owners' bounds are settled and before beginFrame
// swaps the halves; the pointers given at submission must still be valid.
void QeUIRenderPlugin::refreshGlyphBounds()
{
    for (uint32_t i = 0; i < runItemCount; ++i) {
        QeUIDrawItem& run = runItems[fill][i];
        if (run.ownerBounds != nullptr)
            run.sphere = *run.ownerBounds;
    }
    // A count above the limit means that some ranges were not stored. The list is then incomplete,
    // and all glyphs are scanned below for an owner instead.
    if (ownedRangeCount <= kMaxOwnedRanges) {
        for (uint32_t r = 0; r < ownedRangeCount; ++r) {
            const OwnedGlyphs& range = ownedRanges[r];
            const QeVector4 sphere = *range.ownerBounds;
            for (uint32_t i = range.first; i < range.first + range.count; ++i)
                glyphs[fill][i].sphere = sphere;
        }
        return;
    }
    for (uint32_t i = 0; i < glyphCount; ++i) {
        QeUIDrawItem& glyph = glyphs[fill][i];
        if (glyph.ownerBounds != nullptr)
            glyph.sphere = *glyph.ownerBounds;
    }
}

// Makes a rectangle the current clip for items submitted from here on. It is stored as given, not
// cut to the one beneath it. False means that nothing changed, so the caller must not pop for it.
bool QeUIRenderPlugin::pushClipRect(float top, float bottom, float left, float right)
{
    // The full screen needs no rectangle: it pushes kNoClip as its slot and can still be pushed
    // when all kMaxClipRects are in use. This lets an inner element lift the clip of an outer one.
    const bool whole = top == 0.0f && bottom == 1.0f && left == 0.0f && right == 1.0f;
    const uint32_t next = clipTop == kNoClip ? 0u : uint32_t(clipTop) + 1u;
    if ((!whole && clipRectsUsed >= kMaxClipRects) || next >= kClipStackDepth)
        return false;
    uint8_t slot = kNoClip;
    if (!whole) {
        slot = clipRectsUsed++;
        // The arguments come as top, bottom, left, right, while the record holds top, left,
        // bottom, right.
        clipRects[fill][slot] = QeUIClipRect{top, left, bottom, right};
    }
    clipTop = uint8_t(next);
    clipStack[next] = slot;
    return true;
}

void QeUIRenderPlugin::popClipRect()
{
    if (clipTop == kNoClip)
        return;
    // Only the stack goes back. The rectangle's slot stays in use for the rest of the fill,
    // because items already submitted refer to it by number.
    clipTop = clipTop == 0 ? kNoClip : uint8_t(clipTop - 1);
}

void QeUIRenderPlugin::applyLightRig(const QeUILightBinding* binding, uint32_t rigId, const QeMatrix4& transform)
{
    // Counted even for a null binding, so wroteNothing reports the fill as touched. The registers
    // written are those of the half being filled, the same ones submitItem points its items at.
    ++lightRigsApplied;
    // The walk holds bindings read-only; their registers are the plug-in's to write.
    if (binding != nullptr)
        lightRigs.applyLightRig(*const_cast<QeUILightBinding*>(binding), rigId, transform, fill);
}

} // namespace qevo
