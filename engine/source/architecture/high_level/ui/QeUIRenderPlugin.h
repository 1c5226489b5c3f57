// The filling side of the UI render plug-in: what the element walk submits each frame (one draw
// item per element geometry, clip rectangles, the current light binding), kept in two halves so
// that the half filled in one frame is the one drawn in the next. The renderer-facing side reads
// the published half. Filling and beginFrame run on one thread at a time (the UI system's render
// lock); nothing here allocates after construction.
#pragma once
#include "architecture/high_level/ui/text/QeUITextBatches.h"
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace qevo {

class QeUIElementBase;
struct QeUIGeometry;
struct QeUIOverride;

// The lights of one UI camera's scene, bound to the items drawn after it.
struct QeUILightBinding {
    const QeUIElementBase* camera;
    bool orthographic;
};

// The colours every draw item of one element receives.
struct QeUIColourRecord {
    QeVector4 colour{1, 1, 1, 1};
    QeVector4 modulate{1, 1, 1, 1};
    QeVector4 shift{0, 0, 0, 0}; // hue, saturation, value, 0
    float fill = 0.0f;
};

struct QeUIDrawItem {
    const QeUIElementBase* element;
    const QeUIGeometry* geometry;
    const QeUIOverride* override; // may be null
    const QeUILightBinding* lightBinding;
    QeMatrix4 world;
    QeUIColourRecord colour;
    QeVector4 size;
    uint32_t context;
    uint8_t renderByte; // bits 0-2 render kind, bit 3 unless stage "mask", bits 4-7 15 - layer
    uint8_t clipSlot;   // kNoClip when unclipped
    uint8_t sortGroup;  // 0 for element items
    uint8_t inputTarget;
    uint8_t outputTarget;
    uint8_t staticControl;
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
};

class QeUIRenderPlugin {
public:
    static constexpr uint32_t kMaxItems = 1024;
    static constexpr uint32_t kMaxClipRects = 8;
    static constexpr uint32_t kClipStackDepth = 16;
    static constexpr uint8_t kNoClip = 255;
    static constexpr uint32_t kMaxTextBlocks = 256;

    QeUIRenderPlugin();

    // The half filled last frame is published; the other half is emptied for filling.
    void beginFrame();
    // Empties the filling half again (a new walk of the same frame).
    void resetFill();
    // Nothing is published until the next frame start (the elements behind the items are going).
    void forgetPublished()
    {
        publishedCount = 0;
        publishedTextBlockCount = 0;
    }
    // Dropped silently once kMaxItems are in the list.
    void submitItem(const QeUIElementBase& element, const QeUIGeometry* geometry, const QeUIItemSettings& settings);
    // Dropped silently once kMaxTextBlocks are in the list. `settings` gives the render byte,
    // targets and static flag; its world, override, colour and size are not used.
    void submitTextBlock(const QeUIElementBase& element, const QeUITextBatchNode& node, const QeUIItemSettings& settings,
                         uint8_t sortGroup);
    // The whole screen pushes kNoClip without using a rectangle; past kMaxClipRects rectangles
    // in one frame, or with a full stack, nothing is pushed and the answer is false: the caller
    // pops only what it pushed, so an enclosing clip is never lifted early.
    bool pushClipRect(float top, float bottom, float left, float right);
    void popClipRect(); // nothing on an empty stack
    void setLightBinding(const QeUILightBinding* binding) { lightBinding = binding; }
    const QeUILightBinding* getLightBinding() const { return lightBinding; }
    // The light rig of a camera applied to the branch below it; the rigs themselves belong to the
    // light-rig store, so the least form only counts the applications of this frame.
    void applyLightRig(const QeUILightBinding* binding, uint32_t rigId, const QeMatrix4& transform);

    uint32_t getItemCount() const { return itemCount; }
    const QeUIDrawItem& getItem(uint32_t index) const { return items[fill][index]; }
    uint32_t getTextBlockCount() const { return textBlockCount; }
    const QeUITextBlock& getTextBlock(uint32_t index) const { return textBlocks[fill][index]; }
    uint32_t getPublishedTextBlockCount() const { return publishedTextBlockCount; }
    const QeUITextBlock& getPublishedTextBlock(uint32_t index) const { return textBlocks[1 - fill][index]; }
    uint32_t getPublishedCount() const { return publishedCount; }
    const QeUIDrawItem& getPublished(uint32_t index) const { return items[1 - fill][index]; }
    const QeUIClipRect& getClipRect(uint8_t slot) const { return clipRects[fill][slot]; }
    uint32_t getClipRectsUsed() const { return clipRectsUsed; }
    // The slot stack's height: 0 between walks when every push met its pop.
    uint32_t getClipDepth() const { return clipTop == kNoClip ? 0u : uint32_t(clipTop) + 1u; }
    uint32_t getLightRigsApplied() const { return lightRigsApplied; }

private:
    uint8_t currentClipSlot() const { return clipTop == kNoClip ? kNoClip : clipStack[clipTop]; }

    QeUIDrawItem items[2][kMaxItems];
    QeUITextBlock textBlocks[2][kMaxTextBlocks];
    QeUIClipRect clipRects[2][kMaxClipRects];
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
};

} // namespace qevo
