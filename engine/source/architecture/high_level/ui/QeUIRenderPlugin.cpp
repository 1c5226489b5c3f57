// The render plug-in's item lists and clip stack.
#include "architecture/high_level/ui/QeUIRenderPlugin.h"

namespace qevo {

QeUIRenderPlugin::QeUIRenderPlugin() = default;

void QeUIRenderPlugin::beginFrame()
{
    publishedCount = itemCount;
    publishedTextBlockCount = textBlockCount;
    fill = 1 - fill;
    resetFill();
}

void QeUIRenderPlugin::resetFill()
{
    itemCount = 0;
    textBlockCount = 0;
    clipTop = kNoClip;
    clipRectsUsed = 0;
    lightRigsApplied = 0;
}

void QeUIRenderPlugin::submitItem(const QeUIElementBase& element, const QeUIGeometry* geometry,
                                  const QeUIItemSettings& settings)
{
    if (itemCount >= kMaxItems)
        return;
    QeUIDrawItem& item = items[fill][itemCount++];
    item.element = &element;
    item.geometry = geometry;
    item.override = settings.override;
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
}

void QeUIRenderPlugin::submitTextBlock(const QeUIElementBase& element, const QeUITextBatchNode& node,
                                       const QeUIItemSettings& settings, uint8_t sortGroup)
{
    if (textBlockCount >= kMaxTextBlocks)
        return;
    QeUITextBlock& block = textBlocks[fill][textBlockCount++];
    block.element = &element;
    block.node = node;
    block.renderByte = settings.renderByte;
    block.clipSlot = currentClipSlot();
    block.sortGroup = sortGroup;
    block.inputTarget = settings.inputTarget;
    block.outputTarget = settings.outputTarget;
    block.staticControl = settings.staticControl;
}

bool QeUIRenderPlugin::pushClipRect(float top, float bottom, float left, float right)
{
    const bool whole = top == 0.0f && bottom == 1.0f && left == 0.0f && right == 1.0f;
    const uint32_t next = clipTop == kNoClip ? 0u : uint32_t(clipTop) + 1u;
    if ((!whole && clipRectsUsed >= kMaxClipRects) || next >= kClipStackDepth)
        return false;
    uint8_t slot = kNoClip;
    if (!whole) {
        slot = clipRectsUsed++;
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
    clipTop = clipTop == 0 ? kNoClip : uint8_t(clipTop - 1);
}

void QeUIRenderPlugin::applyLightRig(const QeUILightBinding*, uint32_t, const QeMatrix4&)
{
    ++lightRigsApplied;
}

} // namespace qevo
