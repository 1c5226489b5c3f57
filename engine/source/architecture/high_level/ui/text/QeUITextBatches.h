// Glyph batches: a text element's laid-out lines turned into glyph instances for the render
// plug-in. Each node holds the shader constants of one text format and up to 20 glyphs of one
// glyph page. Instances are rebuilt only when the nodes are made again or the element moves;
// otherwise last frame's are submitted again.
#pragma once
#include "base/core/maths/QeVector.h"

#include <cstdint>
#include <vector>

namespace qevo {

class QeUIFont;
class QeUIFontManager;
class QeUITextLayout;
struct QeUIFontEffect;
struct QeUIGlyphRecord;
struct QeUITextRunFormat;
struct QeUITextStyle;

// Colours as float RGBA (font, outer, low, high, drop shadow): each byte / 255, alpha times the
// branch's opacity, red, green and blue squared.
struct QeUITextConstants {
    QeVector4 colours[5];
    float dropShadowOffset[4];
    float boldness, outlineBoldness, softness, outlineSoftness;
};
bool operator==(const QeUITextConstants& a, const QeUITextConstants& b);

struct QeUIGlyphInstance {
    const QeUIFontEffect* effect;  // the font's effect for the character
    const QeUIGlyphRecord* glyph;  // its metadata record
    QeVector4 position;            // the picture's top left in element space
};

struct QeUITextBatchNode {
    static constexpr uint32_t kMaxInstances = 20;
    static constexpr uint16_t kEveryRun = 0xFFFF;
    static constexpr uint16_t kNoPage = 0xFFFF;
    static constexpr float kNoFade = 255.0f;

    const QeUITextStyle* style = nullptr;
    char fontName[32] = {};
    const QeUIFont* font = nullptr;
    QeVector4 glyphScale{0, 0, 0, 0}; // (height x line x scale, height x line y scale, depth, 0)
    float tracking = 0;
    int32_t textCase = 0;
    QeUITextConstants constants{};
    uint32_t boundObject = 0;
    float glyphDepth = 0, glyphOffset = 0;
    QeMatrix4 world{};                // the element's world transform at the last emission
    // The text's start x and width in world space and the fade range ("g_stringFadeInfoX");
    // the range stays kNoFade unless the element asks for an edge fade.
    float edgeFade[5] = {0, 0, kNoFade, 0, 0};
    QeUIGlyphInstance instances[kMaxInstances];
    uint32_t instanceCount = 0;
    uint16_t styleRun = kEveryRun;
    uint16_t page = kNoPage;
    float alpha = 1;
    QeVector4 sphere{0, 0, 0, 0};     // centre and radius of the glyphs, in world space
};

class QeUITextBatches {
public:
    // Makes the nodes when there are none (or when the opacity changed) and refills their
    // instances when they were made or `world` differs from the last emission; then, with an
    // edge fade range, the nodes' edge fade values are computed again. True when the instances
    // were made again (the spheres of last frame's no longer hold).
    bool emit(const QeUITextLayout& layout, const QeMatrix4& world, float alpha, const float* edgeFadeRange = nullptr);
    // Appends the glyphs of [begin, end) at `position` to node `index` or the nodes of its style
    // run and page; the index of the node that took the last glyph.
    uint32_t emitRange(uint32_t index, const QeVector4& position, const char16_t* begin, const char16_t* end);
    void clear() { nodes.clear(); }
    // Each node's sphere from its instances; the element's sphere over the nodes with instances.
    QeVector4 computeSpheres();

    std::vector<QeUITextBatchNode> nodes;

private:
    void createNodes(const QeUITextLayout& layout, float alpha);
    void refill(const QeUITextLayout& layout);
    uint32_t nodeForPage(uint32_t index, uint16_t page);
};

QeUITextConstants qeUITextConstants(const QeUITextRunFormat& format, float alpha);

} // namespace qevo
