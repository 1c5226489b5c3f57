// Nodes follow the style runs; a run whose glyphs lie on several pages spreads over copies of
// its node, one per page, since a draw samples one page.
#include "QeUITextBatches.h"

#include "QeUIFont.h"
#include "QeUITextLayout.h"

#include <cmath>
#include <cstring>

namespace qevo {
namespace {

// Turns a finished layout into glyph instances, held in nodes of at most 20. An emission makes one
// node per style run when there are none or the opacity changed, stores the world transform in the
// nodes and refills them. For each line and run it finds the node of the run's style, then walks
// the characters with a pen and adds an instance for those that have an effect. When a node is
// full or holds another page, a sibling node of the same style run takes over. The spheres are
// computed from the instances and transforms the last emission left, so they come after it.
constexpr char16_t ELLIPSIS[] = {0x2026, 0};

// Red is the lowest byte and alpha the highest. Squaring approximates the step from sRGB to linear
// light: byte 0x80 gives 0.502 and then 0.252. Alpha is not squared, only multiplied by the
// opacity.
QeVector4 unpackColour(uint32_t packed, float alpha)
{
    const float r = float(packed & 0xFF) / 255.0f, g = float((packed >> 8) & 0xFF) / 255.0f;
    const float b = float((packed >> 16) & 0xFF) / 255.0f, a = float(packed >> 24) / 255.0f;
    return QeVector4{r * r, g * g, b * b, a * alpha};
}

// The unit as UTF-8 (a lone surrogate is encoded as it stands): the key of its effect.
void utf8Key(char16_t c, char* out)
{
    if (c < 0x80) {
        out[0] = char(c);
        out[1] = 0;
    } else if (c < 0x800) {
        out[0] = char(0xC0 | (c >> 6));
        out[1] = char(0x80 | (c & 0x3F));
        out[2] = 0;
    } else {
        // U+2026 becomes E2 80 A6. With the terminator this branch writes four bytes, so `out`
        // must have room for four.
        out[0] = char(0xE0 | (c >> 12));
        out[1] = char(0x80 | ((c >> 6) & 0x3F));
        out[2] = char(0x80 | (c & 0x3F));
        out[3] = 0;
    }
}

bool sameFloat(float a, float b) { return a == b; } // +0 equals -0; a NaN never equals

// Compares bytes, not values: -0 in place of +0 counts as a move and costs one refill, while a NaN
// with unchanged bits does not force a refill on each emission.
bool sameMatrix(const QeMatrix4& a, const QeMatrix4& b) { return memcmp(&a, &b, sizeof(QeMatrix4)) == 0; }

} // namespace

bool operator==(const QeUITextConstants& a, const QeUITextConstants& b)
{
    for (uint32_t i = 0; i < 5; ++i) {
        if (!sameFloat(a.colours[i].x, b.colours[i].x) || !sameFloat(a.colours[i].y, b.colours[i].y) ||
            !sameFloat(a.colours[i].z, b.colours[i].z) || !sameFloat(a.colours[i].w, b.colours[i].w))
            return false;
    }
    for (uint32_t i = 0; i < 4; ++i) {
        if (!sameFloat(a.dropShadowOffset[i], b.dropShadowOffset[i]))
            return false;
    }
    return sameFloat(a.boldness, b.boldness) && sameFloat(a.outlineBoldness, b.outlineBoldness) &&
           sameFloat(a.softness, b.softness) && sameFloat(a.outlineSoftness, b.outlineSoftness);
}

// The opacity is baked into the alpha of all five colours, the shadow's included, which is why
// emit() makes the nodes again when it changes.
QeUITextConstants qeUITextConstants(const QeUITextRunFormat& f, float alpha)
{
    QeUITextConstants c{};
    c.colours[0] = unpackColour(f.fontColour, alpha);
    c.colours[1] = unpackColour(f.outerColour, alpha);
    c.colours[2] = unpackColour(f.lowColour, alpha);
    c.colours[3] = unpackColour(f.highColour, alpha);
    c.colours[4] = unpackColour(f.dropShadowColour, alpha);
    memcpy(c.dropShadowOffset, f.dropShadowOffset, sizeof(c.dropShadowOffset));
    c.boldness = f.boldness;
    c.outlineBoldness = f.outlineBoldness;
    c.softness = f.softness;
    c.outlineSoftness = f.outlineSoftness;
    return c;
}

void QeUITextBatches::createNodes(const QeUITextLayout& layout, float alpha)
{
    nodes.clear();
    nodes.reserve(layout.styleRuns.size());
    for (size_t i = 0; i < layout.styleRuns.size(); ++i) {
        const QeUITextRunFormat& f = layout.styleRuns[i];
        QeUITextBatchNode node;
        memcpy(node.fontName, f.fontName, sizeof(node.fontName));
        node.font = f.font;
        node.constants = qeUITextConstants(f, alpha);
        node.tracking = f.tracking;
        node.textCase = f.textCase;
        // The line's scale is not known yet; refill() replaces this value before it emits glyphs
        // into the node.
        node.glyphScale = QeVector4{f.height, f.height, f.depth, 0};
        node.glyphDepth = f.depth;
        node.glyphOffset = f.glyphOffset;
        // The index is the link back to the layout: refill() and nodeForPage() find the nodes of a
        // run by it.
        node.styleRun = uint16_t(i);
        node.alpha = alpha;
        nodes.push_back(node);
    }
}

bool QeUITextBatches::emit(const QeUITextLayout& layout, const QeMatrix4& world, float alpha, const float* edgeFadeRange)
{
    bool created = false;
    // A new layout under the same opacity and transform is not noticed here; after clear() the
    // next call starts from the new style runs.
    if (nodes.empty() || (nodes[0].styleRun != QeUITextBatchNode::kEveryRun && nodes[0].alpha != alpha)) {
        createNodes(layout, alpha);
        created = true;
    }
    if (nodes.empty())
        return created;
    // Comparing with the first node is enough, since the loop below gives every node the same
    // transform.
    if (created || !sameMatrix(world, nodes[0].world)) {
        // Set before the refill, so that copies made there for further pages inherit the
        // transform.
        for (QeUITextBatchNode& node : nodes)
            node.world = world;
        refill(layout);
        if (edgeFadeRange != nullptr) {
            // With extents from 0 to 200 and a world shifted by 50 in x, the fade starts at 50 and
            // is 200 wide. Running after the refill, the loop also reaches nodes that were just
            // inserted.
            const QeVector4 start = qeMatrixTransformPoint(world, QeVector4{layout.extentsMin.x, 0, 0, 1});
            const QeVector4 end = qeMatrixTransformPoint(world, QeVector4{layout.extentsMax.x, 0, 0, 1});
            for (QeUITextBatchNode& node : nodes) {
                node.edgeFade[0] = start.x;
                node.edgeFade[1] = end.x - start.x;
                node.edgeFade[2] = *edgeFadeRange;
            }
        }
        return true;
    }
    return false;
}

void QeUITextBatches::refill(const QeUITextLayout& layout)
{
    // Only the counts are reset. The nodes keep their pages, so copies made by an earlier refill
    // are found and used again.
    for (QeUITextBatchNode& node : nodes)
        node.instanceCount = 0;
    for (const QeUITextLine& line : layout.lines) {
        for (size_t i = 0; i < line.runs.size(); ++i) {
            const QeUITextRun& run = line.runs[i];
            uint32_t index = 0;
            // Takes the first node of the style run; nodeForPage() moves on from there when the
            // page differs or the node is full.
            for (uint32_t n = 0; n < nodes.size(); ++n) {
                if (nodes[n].styleRun == run.styleRun) {
                    index = n;
                    break;
                }
            }
            const QeUITextRunFormat& f = layout.styleRuns[run.styleRun];
            nodes[index].glyphScale = QeVector4{f.height * line.scale.x, f.height * line.scale.y, f.depth, 0};
            // The run's x is unscaled and relative to the line: line x 10, scale 0.5 and run x 40
            // start the run at 30.
            const QeVector4 at{line.position.x + line.scale.x * run.x, line.position.y + line.scale.y * f.glyphOffset,
                               line.position.z, 0};
            // A fitted count of -1 means no ellipsis was placed, and the run is drawn whole.
            // Otherwise the fitted units and the ellipsis end the line, and the runs after them
            // are dropped.
            if (int32_t(i) == line.truncatedRun && line.fittedCount != -1) {
                index = emitRange(index, at, run.begin, run.begin + line.fittedCount);
                emitRange(index, QeVector4{at.x + line.ellipsisX, at.y, at.z, 0}, ELLIPSIS, ELLIPSIS + 1);
                break;
            }
            emitRange(index, at, run.begin, run.end);
        }
    }
}

uint32_t QeUITextBatches::nodeForPage(uint32_t index, uint16_t page)
{
    const QeUITextBatchNode& current = nodes[index];
    // A node without a page has taken no glyph yet, so it takes on the page of its first one.
    if (current.page == QeUITextBatchNode::kNoPage) {
        nodes[index].page = page;
        return index;
    }
    if (current.page == page && current.instanceCount < QeUITextBatchNode::kMaxInstances)
        return index;
    for (uint32_t n = 0; n < nodes.size(); ++n) {
        if (nodes[n].styleRun == current.styleRun && nodes[n].page == page &&
            nodes[n].instanceCount < QeUITextBatchNode::kMaxInstances)
            return n;
    }
    // Copied before the insertion, which may move the vector's storage and leave `current`
    // dangling. Nodes up to `index` keep their places; later ones shift by one.
    QeUITextBatchNode copy = current;
    copy.page = page;
    copy.instanceCount = 0;
    nodes.insert(nodes.begin() + index + 1, copy);
    return index + 1;
}

uint32_t QeUITextBatches::emitRange(uint32_t index, const QeVector4& position, const char16_t* begin,
                                    const char16_t* end)
{
    const QeUIFont* font = nodes[index].font;
    if (font == nullptr || !font->hasMetadata())
        return index;
    const QeUIGlyphMetadata& m = *font->metadata();
    const QeUITextCase textCase = QeUITextCase(nodes[index].textCase == 1 ? 1 : nodes[index].textCase == 2 ? 2 : 0);
    const float size = m.unitsPerEm;
    float penX = 0;
    // The unit after the last one is read for kerning, so `end` must point at readable text, such
    // as the terminator after the ellipsis.
    for (const char16_t* p = begin; p < end; ++p) {
        const char16_t c = font->displayUnit(*p, textCase);
        char key[4];
        utf8Key(c, key);
        const QeUIFontEffect* effect = font->findEffect(key);
        if (effect == nullptr)
            continue; // a character without an effect takes no room
        const QeUIGlyphRecord* glyph = font->record(c);
        index = nodeForPage(index, glyph->page);
        // Fetched again for each glyph, because nodeForPage() may have inserted a node and moved
        // the others.
        QeUITextBatchNode& node = nodes[index];
        const float s = node.glyphScale.x, t = node.glyphScale.y, z = node.glyphScale.z;
        penX += float(glyph->advanceBefore) / size * s;
        node.instances[node.instanceCount++] =
            QeUIGlyphInstance{effect, glyph,
                              QeVector4{position.x + penX + float(glyph->xOffset) / size * s,
                                        position.y + float(glyph->yOffset) / size * t, position.z + z * m.depth / size, 1}};
        const int kern = p[1] != 0 ? font->kerning(c, font->glyphFor(p[1])) : 0;
        // Font units are divided by the em size, while tracking is already a share of the height.
        // With 1000 units per em and height 20, an advance of 500, kerning of -100 and tracking of
        // 0.1 move the pen by 10 - 2 + 2 = 10.
        penX += float(glyph->advanceAfter) / size * s + float(kern) / size * s + node.tracking * s;
    }
    return index;
}

QeVector4 QeUITextBatches::computeSpheres()
{
    QeVector4 sum{0, 0, 0, 0}, sphere{0, 0, 0, 0};
    uint32_t used = 0;
    for (QeUITextBatchNode& node : nodes) {
        // An empty node would divide by zero below; it is left out of the element's sphere and
        // keeps its old one.
        if (node.instanceCount == 0)
            continue;
        QeVector4 centre{0, 0, 0, 0};
        QeVector4 world[QeUITextBatchNode::kMaxInstances];
        for (uint32_t i = 0; i < node.instanceCount; ++i) {
            world[i] = qeMatrixTransformPoint(node.world, node.instances[i].position);
            centre = qeVec4Add(centre, world[i]);
        }
        const float inv = 1.0f / float(node.instanceCount);
        centre = QeVector4{centre.x * inv, centre.y * inv, centre.z * inv, 0};
        float radius = 0;
        for (uint32_t i = 0; i < node.instanceCount; ++i) {
            const QeVector4 d = qeVec4Subtract(world[i], centre);
            // An instance's position is just a corner of its picture, so the glyph height is added
            // to the distance.
            radius = qeMaxFloat(radius, std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) + node.glyphScale.x);
        }
        node.sphere = QeVector4{centre.x, centre.y, centre.z, radius};
        // The element's sphere grows around each node in turn from the first node's.
        if (used == 0) {
            sphere.w = radius;
        } else {
            const QeVector4 d = qeVec4Subtract(sum, centre);
            sphere.w = 0.5f * std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) + qeMaxFloat(radius, sphere.w);
        }
        sum = qeVec4Add(sum, centre);
        ++used;
    }
    if (used > 0) {
        const float inv = 1.0f / float(used);
        sphere = QeVector4{sum.x * inv, sum.y * inv, sum.z * inv, sphere.w};
    }
    return sphere;
}

} // namespace qevo
