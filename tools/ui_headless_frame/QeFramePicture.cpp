// Glyph quads face the camera in the UI scenes, so each projects to an axis-aligned rectangle:
// texture coordinates are interpolated across it and the distance field's 0.5 level is the edge.
#include "QeFramePicture.h"

#include "QeToolFile.h"
#include "architecture/high_level/ui/QeUIRenderPlugin.h"
#include "architecture/high_level/ui/elements/QeUICamera.h"
#include "architecture/high_level/ui/elements/QeUIGeometryCache.h"
#include "architecture/high_level/ui/text/QeUIFont.h"
#include "architecture/high_level/ui/layout/QeUIOverride.h"
#include "engine/systems/services/QeScreenshotPng.h"
#include "engine/systems/services/QeUIPictureFiles.h"
#include "engine/systems/services/QeUIRendererMaterials.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

using namespace qevo;

namespace {

// Pixels hold linear light, blended as the GPU blends into the game's sRGB back buffer, and are
// encoded as sRGB when written. The background is the GL picture's clear: 2 / 255 linear.
constexpr float kBackground = 2.0f / 255.0f;
// A TGA file starts with 18 fixed bytes; an optional identification text, whose length is in byte
// 0, comes before the texels.
constexpr uint32_t kTgaHeader = 18;
// Bit of the header's descriptor byte that says the first stored row is the top one; without it
// the rows run from the bottom up.
constexpr uint8_t kTgaTopFirst = 0x20;

float srgbToLinear(float value)
{
    // The sRGB curve for values from 0 to 1, with its straight piece near black: 128 / 255 becomes
    // about 0.216.
    return value <= 0.04045f ? value / 12.92f : std::pow((value + 0.055f) / 1.055f, 2.4f);
}

float linearToSrgb(float value)
{
    // The clamp keeps the later rounding inside a byte, even where a colour above 1 was blended
    // in. The background of 2 / 255 comes out near 0.085, which is written as 22.
    value = std::clamp(value, 0.0f, 1.0f);
    return value <= 0.0031308f ? value * 12.92f : 1.055f * std::pow(value, 1.0f / 2.4f) - 0.055f;
}

float readFloat(const uint8_t* p)
{
    float f;
    memcpy(&f, p, 4);
    return f;
}

bool toPixel(const QeUICamera& camera, const QeVector4& point, uint32_t width, uint32_t height, float* x, float* y)
{
    QeVector4 ndc;
    // When the camera cannot project the point, x and y stay unset and the caller has to skip its
    // shape. Otherwise y is flipped, as rows count downwards: in a picture of 200 by 100, ndc (0,
    // 1) lands at pixel (100, 0).
    if (!camera.project(point, &ndc))
        return false;
    *x = (ndc.x + 1.0f) * 0.5f * float(width);
    *y = (1.0f - ndc.y) * 0.5f * float(height);
    return true;
}

QeVector4 transformPoint(const QeMatrix4& m, float x, float y, float z)
{
    return qeMatrixTransformPoint(m, QeVector4{x, y, z, 1});
}

} // namespace

// Three floats a pixel and no alpha: the picture is opaque from the start, and shapes are blended
// over the background.
QeFramePicture::QeFramePicture(uint32_t width, uint32_t height, std::string fontDir)
    : m_width(width), m_height(height), m_fontDir(std::move(fontDir)), m_pixels(size_t(width) * height * 3, kBackground)
{
}

// Delivers the texels in the file's BGRA order with the top row first. The three outputs are
// written only after the header and the size have passed, so a false return leaves them as they
// were.
bool qeReadPictureTexels(const std::string& path, uint32_t* width, uint32_t* height, std::vector<uint8_t>* bgra)
{
    std::vector<uint8_t> bytes;
    if (!qetool::readFile(path.c_str(), &bytes) || bytes.size() < kTgaHeader)
        return false;
    // The sizes are stored low byte first: 00 02 is 512.
    const uint32_t idLength = bytes[0], w = bytes[12] | bytes[13] << 8, h = bytes[14] | bytes[15] << 8;
    // Takes only uncompressed true colour of 32 bits. The length is checked before any texel is
    // touched, in size_t so that large sizes do not wrap, and bytes after the texels are allowed.
    if (bytes[2] != 2 || bytes[16] != 32 || w == 0 || h == 0 ||
        bytes.size() < kTgaHeader + idLength + size_t(w) * h * 4)
        return false;
    const bool topFirst = (bytes[17] & kTgaTopFirst) != 0;
    *width = w;
    *height = h;
    bgra->resize(size_t(w) * h * 4);
    const uint8_t* texels = bytes.data() + kTgaHeader + idLength;
    for (uint32_t row = 0; row < h; ++row) {
        // For a file stored from the bottom up the rows are swapped here: with 4 rows, row 0 is
        // taken from source row 3.
        const uint32_t source = topFirst ? row : h - 1 - row;
        memcpy(&(*bgra)[size_t(row) * w * 4], texels + size_t(source) * w * 4, size_t(w) * 4);
    }
    return true;
}

bool qeReadGlyphPage(const std::string& fontDir, const char* font, uint32_t index, uint32_t* width,
                     uint32_t* height, std::vector<uint8_t>* distances)
{
    std::vector<uint8_t> bgra;
    const std::string path = fontDir + "/" + font + "_page_" + std::to_string(index) + ".tga";
    if (!qeReadPictureTexels(path, width, height, &bgra))
        return false;
    distances->resize(size_t(*width) * *height);
    // The distance is kept in the alpha channel; the three colour bytes are passed over.
    for (size_t i = 0; i < distances->size(); ++i)
        (*distances)[i] = bgra[i * 4 + 3];
    return true;
}

const QeFramePicture::Picture* QeFramePicture::picture(uint64_t assetId)
{
    auto found = m_pictures.find(assetId);
    // A failed load is remembered too: its entry stays without texels, and later calls get null
    // without listing the folder again.
    if (found != m_pictures.end())
        return found->second.texels.empty() ? nullptr : &found->second;
    // The entry is made before the file is looked for, so each return below leaves a record of the
    // attempt.
    Picture& picture = m_pictures[assetId];
    std::vector<QeUIPictureFile> files(QeUIRendererMaterials::kMaxPictures);
    const uint32_t count = m_pictureDir.empty() ? 0 : qeUIListPictureFiles(m_pictureDir.c_str(), files.data(),
                                                                           uint32_t(files.size()));
    const QeUIPictureFile* file = qeUIFindPictureFile(files.data(), count, assetId);
    std::vector<uint8_t> bgra;
    if (file == nullptr || !qeReadPictureTexels(m_pictureDir + "/" + file->path, &picture.width, &picture.height, &bgra))
        return nullptr;
    // Pictures are authored as seen: the GPU decodes them to linear light before it filters.
    picture.texels.resize(bgra.size());
    // Turns BGRA into RGBA. Alpha is a coverage and not light, so it is scaled without the sRGB
    // curve.
    for (size_t i = 0; i < bgra.size(); i += 4) {
        picture.texels[i] = srgbToLinear(float(bgra[i + 2]) / 255.0f);
        picture.texels[i + 1] = srgbToLinear(float(bgra[i + 1]) / 255.0f);
        picture.texels[i + 2] = srgbToLinear(float(bgra[i]) / 255.0f);
        picture.texels[i + 3] = float(bgra[i + 3]) / 255.0f;
    }
    return &picture;
}

void QeFramePicture::drawPicture(const Picture& texture, float x0, float y0, float x1, float y1, const float tint[4])
{
    // Gives the first pixel whose centre is at or beyond the edge. Edges at 1.2 and 3.5 give 1 and
    // 3, so columns 1 and 2 are drawn, and a neighbour starting at 3.5 takes column 3 without
    // overlap.
    const auto firstCentre = [](float edge) { return int32_t(std::ceil(edge - 0.5f)); };
    // v runs from the box's top (its larger y, the smaller pixel row) down.
    const float left = std::min(x0, x1), right = std::max(x0, x1), top = std::min(y0, y1), bottom = std::max(y0, y1);
    const int32_t w = int32_t(texture.width), h = int32_t(texture.height);
    // A box without width or height has equal bounds and skips the loops, so the divisions below
    // never meet a zero.
    for (int32_t y = firstCentre(top); y < firstCentre(bottom); ++y) {
        for (int32_t x = firstCentre(left); x < firstCentre(right); ++x) {
            // The last 0.5 moves from texel edges to texel centres. With 4 texels over 8 pixels,
            // the first pixel gives u = -0.25, so tx is -1 and ax is 0.75.
            const float u = (float(x) + 0.5f - left) / (right - left) * float(w) - 0.5f;
            const float v = (float(y) + 0.5f - top) / (bottom - top) * float(h) - 0.5f;
            const int32_t tx = int32_t(std::floor(u)), ty = int32_t(std::floor(v));
            const float ax = u - float(tx), ay = v - float(ty);
            const auto texel = [&](int32_t cx, int32_t cy, int c) {
                // Neighbours outside the picture repeat its edge texel, so at u = -0.25 both
                // samples are column 0 and the border does not fade.
                cx = std::clamp(cx, 0, w - 1);
                cy = std::clamp(cy, 0, h - 1);
                return texture.texels[(size_t(cy) * size_t(w) + size_t(cx)) * 4 + size_t(c)];
            };
            float colour[4];
            for (int c = 0; c < 4; ++c)
                colour[c] = ((texel(tx, ty, c) * (1 - ax) + texel(tx + 1, ty, c) * ax) * (1 - ay) +
                             (texel(tx, ty + 1, c) * (1 - ax) + texel(tx + 1, ty + 1, c) * ax) * ay) *
                            tint[c];
            blend(x, y, colour, 1.0f);
        }
    }
}

const QeFramePicture::Page* QeFramePicture::page(const char* font, uint32_t index)
{
    const std::string key = std::string(font) + "_page_" + std::to_string(index);
    auto found = m_pages.find(key);
    // Works like the picture cache: a page that failed to load stays as an entry with empty alpha,
    // so the file is tried once.
    if (found != m_pages.end())
        return found->second.alpha.empty() ? nullptr : &found->second;
    Page& page = m_pages[key];
    if (!qeReadGlyphPage(m_fontDir, font, index, &page.width, &page.height, &page.alpha)) {
        page = Page{};
        return nullptr;
    }
    return &page;
}

void QeFramePicture::blend(int32_t x, int32_t y, const float colour[4], float coverage)
{
    // Clipping happens here, pixel by pixel, so the drawing loops may run beyond the picture.
    if (x < 0 || y < 0 || uint32_t(x) >= m_width || uint32_t(y) >= m_height)
        return;
    float* p = &m_pixels[(size_t(y) * m_width + uint32_t(x)) * 3];
    // Coverage and the colour's alpha multiply: 0.5 of each mixes a quarter of the colour with
    // three quarters of what was there.
    const float a = std::clamp(coverage * colour[3], 0.0f, 1.0f);
    for (int c = 0; c < 3; ++c)
        p[c] = p[c] * (1 - a) + colour[c] * a;
}

void QeFramePicture::draw(const QeUIRenderPlugin& plugin, const QeUICamera& camera, bool withText)
{
    // Items are painted in the plug-in's order and text goes over them afterwards. There is no
    // depth test, so later shapes cover earlier ones.
    for (uint32_t i = 0; i < plugin.getItemCount(); ++i) {
        const QeUIDrawItem& item = plugin.getItem(i);
        if (item.geometry == nullptr)
            continue;
        const QeUIBox& box = item.geometry->box;
        float x0, y0, x1, y1;
        // Two opposite corners are enough for an upright rectangle. They may come out in either
        // order, and the loops sort them with min and max.
        if (!toPixel(camera, transformPoint(item.world, box.min.x, box.min.y, box.min.z), m_width, m_height, &x0, &y0) ||
            !toPixel(camera, transformPoint(item.world, box.max.x, box.max.y, box.min.z), m_width, m_height, &x1, &y1))
            continue;
        // The untextured panel (sampled as sRGB), or white for a plain colour, times the element's
        // colour squared, as the element shader gets it.
        const QeVector4& c = item.colour.colour;
        const QeUIOverride* source = item.textureSource;
        // Applies to an override that sets a texture and no render target. If its picture cannot
        // be loaded, the element falls through and is drawn as the panel or plain colour.
        if (source != nullptr &&
            (source->setBits & (QeUIOverride::renderTargetSet | QeUIOverride::textureSet)) == QeUIOverride::textureSet) {
            if (const Picture* texture = picture(source->texture)) {
                const float tint[4] = {c.x * c.x, c.y * c.y, c.z * c.z, c.w};
                drawPicture(*texture, x0, y0, x1, y1, tint);
                continue;
            }
        }
        const bool plain = qeUIDrawsPlainColour(item.override);
        const float grey = plain ? 1.0f : srgbToLinear(128.0f / 255.0f);
        const float blue = plain ? 1.0f : srgbToLinear(153.0f / 255.0f);
        const float alpha = plain ? 1.0f : 128.0f / 255.0f;
        // Only red, green and blue are squared; alpha goes in once. A red of 0.5 on the panel
        // gives 0.25 times 0.216, about 0.054.
        const float tint[4] = {grey * c.x * c.x, grey * c.y * c.y, blue * c.z * c.z, alpha * c.w};
        // A pixel is covered when its centre is, as a GPU rasterises: the rows and columns from
        // ceil(edge - 0.5) up to, not including, ceil(far edge - 0.5).
        const auto firstCentre = [](float edge) { return int32_t(std::ceil(edge - 0.5f)); };
        for (int32_t y = firstCentre(std::min(y0, y1)); y < firstCentre(std::max(y0, y1)); ++y)
            for (int32_t x = firstCentre(std::min(x0, x1)); x < firstCentre(std::max(x0, x1)); ++x)
                blend(x, y, tint, 1.0f);
    }
    for (uint32_t b = 0; withText && b < plugin.getTextBlockCount(); ++b) {
        const QeUITextBatchNode& node = plugin.getTextBlock(b).node;
        if (node.font == nullptr || !node.font->hasMetadata())
            continue;
        // A block draws from one page, so the page is fetched once for its instances, and a block
        // whose page is missing is left out.
        const Page* texture = page(node.fontName, node.page);
        if (texture == nullptr)
            continue;
        const float size = node.font->metadata()->unitsPerEm;
        // Only the first of the block's colours is used, and it goes in unsquared, unlike an
        // element's.
        const float colour[4] = {node.constants.colours[0].x, node.constants.colours[0].y,
                                 node.constants.colours[0].z, node.constants.colours[0].w};
        for (uint32_t i = 0; i < node.instanceCount; ++i) {
            const QeUIGlyphInstance& glyph = node.instances[i];
            const uint8_t* render = glyph.glyph->render;
            const float u0 = readFloat(render), v0 = readFloat(render + 4), u1 = readFloat(render + 8),
                        v1 = readFloat(render + 12);
            // Font units are divided by the units per em and then scaled to the block's glyph
            // size, in the units its world matrix expects.
            const float w = readFloat(render + 16) / size * node.glyphScale.x;
            const float h = readFloat(render + 20) / size * node.glyphScale.y;
            const QeVector4& at = glyph.position;
            float x0, y0, x1, y1;
            // The position is the glyph's top left corner, so the other one is w to the right and
            // h below. Empty or mirrored quads are dropped here because the widths are divisors
            // further down.
            if (!toPixel(camera, transformPoint(node.world, at.x, at.y, at.z), m_width, m_height, &x0, &y0) ||
                !toPixel(camera, transformPoint(node.world, at.x + w, at.y - h, at.z), m_width, m_height, &x1, &y1) ||
                x1 <= x0 || y1 <= y0)
                continue;
            // The field spreads a fixed share of the em; an edge one pixel wide sits that many
            // distance steps across.
            const float texelsPerPixel = (u1 - u0) * float(texture->width) / (x1 - x0);
            // Half the width of the edge ramp in distance values. At 2 texels a pixel it is 0.125,
            // so the ramp runs from 0.375 to 0.625; the lower limit keeps the division by 2 * soft
            // finite for large glyphs.
            const float soft = std::clamp(0.5f * texelsPerPixel / 4.0f * 0.5f, 0.01f, 0.5f);
            // The range is generous by a pixel; the test on fx and fy then keeps only pixels whose
            // centre lies in the quad.
            for (int32_t y = int32_t(std::floor(y0)); y <= int32_t(std::ceil(y1)); ++y) {
                for (int32_t x = int32_t(std::floor(x0)); x <= int32_t(std::ceil(x1)); ++x) {
                    const float fx = (float(x) + 0.5f - x0) / (x1 - x0), fy = (float(y) + 0.5f - y0) / (y1 - y0);
                    if (fx < 0 || fx > 1 || fy < 0 || fy > 1)
                        continue;
                    const float u = (u0 + (u1 - u0) * fx) * float(texture->width) - 0.5f;
                    const float v = (v0 + (v1 - v0) * fy) * float(texture->height) - 0.5f;
                    // Stops one texel short of the border so that tx + 1 and ty + 1 exist. The
                    // clamped weights then repeat the edge: u = -0.25 gives tx 0 with ax 0.
                    const int32_t tx = std::clamp(int32_t(std::floor(u)), 0, int32_t(texture->width) - 2);
                    const int32_t ty = std::clamp(int32_t(std::floor(v)), 0, int32_t(texture->height) - 2);
                    const float ax = std::clamp(u - float(tx), 0.0f, 1.0f), ay = std::clamp(v - float(ty), 0.0f, 1.0f);
                    const auto texel = [&](int32_t cx, int32_t cy) {
                        return float(texture->alpha[size_t(cy) * texture->width + uint32_t(cx)]) / 255.0f;
                    };
                    const float d = (texel(tx, ty) * (1 - ax) + texel(tx + 1, ty) * ax) * (1 - ay) +
                                    (texel(tx, ty + 1) * (1 - ax) + texel(tx + 1, ty + 1) * ax) * ay;
                    // A distance of 0.5 gives half coverage; the ramp reaches 0 and 1 at soft
                    // below and above it.
                    const float coverage = std::clamp((d - (0.5f - soft)) / (2 * soft), 0.0f, 1.0f);
                    if (coverage > 0)
                        blend(x, y, colour, coverage);
                }
            }
        }
    }
}

bool QeFramePicture::writePng(const char* path) const
{
    std::vector<uint8_t> bgra(size_t(m_width) * m_height * 4);
    for (size_t i = 0; i < size_t(m_width) * m_height; ++i) {
        // Index 2 - c swaps red and blue, turning the RGB floats into the BGRA bytes the PNG
        // writer is given.
        for (int c = 0; c < 3; ++c)
            bgra[i * 4 + size_t(2 - c)] = uint8_t(std::lround(linearToSrgb(m_pixels[i * 3 + size_t(c)]) * 255.0f));
        bgra[i * 4 + 3] = 255;
    }
    return qeWriteFramePng(bgra, m_width, m_height, path);
}

bool qeWriteFramePng(const std::vector<uint8_t>& bgra, uint32_t width, uint32_t height, const char* path)
{
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // An error while making the folders is not examined: if the folder is missing, fopen fails and
    // reports it.
    std::error_code ignored;
    if (!folder.empty())
        std::filesystem::create_directories(folder, ignored);
    FILE* file = fopen(path, "wb");
    if (file == nullptr)
        return false;
    const QEerrno err = qePngWrite(
        bgra.data(), width * 4, width, height,
        [](void* user, const uint8_t* bytes, uint32_t count) -> QEerrno {
            // A short write, as on a full disk, is returned to the encoder as an error.
            return fwrite(bytes, 1, count, static_cast<FILE*>(user)) == count ? QE_OK : QE_EIO;
        },
        file);
    // fclose stands first so that the file is closed after a failed encoding too. Its result
    // counts because buffered bytes may fail to reach the disk only then.
    return fclose(file) == 0 && err == QE_OK;
}
