// Coverage is 0.5 minus the signed distance (texels, negative inside), clamped: a one-texel ramp
// across every edge, whatever the shape.
#include "FeArtCanvas.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

#include <algorithm>
#include <cmath>

namespace qetool {

namespace {

// Coverage is 1 at a distance of -0.5 or less, 0.5 for a texel centre exactly on the edge and 0
// from 0.5 outwards. The shapes below only work out a distance and leave the edge to this.
float edgeCoverage(float distance)
{
    return std::clamp(0.5f - distance, 0.0f, 1.0f);
}

float segmentDistance(float px, float py, float ax, float ay, float bx, float by)
{
    // t is the point's projection on the line, held to 0 to 1 so that beyond an end the distance
    // is to that end point, which is what rounds a stroke's ends. With a and b equal, t stays 0
    // and the distance is to a, with no division by zero.
    const float dx = bx - ax, dy = by - ay;
    const float length2 = dx * dx + dy * dy;
    const float t = length2 > 0.0f ? std::clamp(((px - ax) * dx + (py - ay) * dy) / length2, 0.0f, 1.0f) : 0.0f;
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

} // namespace

FeArtCanvas::FeArtCanvas(uint32_t width, uint32_t height) : w(width), h(height), pixels(size_t(width) * height * 4, 0) {}

void FeArtCanvas::fill(FeColour colour)
{
    // Overwrites all four bytes, alpha included, with no blending: whatever was drawn before is
    // lost.
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = colour.r;
        pixels[i + 1] = colour.g;
        pixels[i + 2] = colour.b;
        pixels[i + 3] = colour.a;
    }
}

void FeArtCanvas::verticalGradient(FeColour top, FeColour bottom)
{
    for (uint32_t y = 0; y < h; ++y) {
        // Dividing by h - 1 makes the last row exactly `bottom`: of 64 rows, row 63 has t = 1. A
        // picture of one row takes `top`.
        const float t = h > 1 ? float(y) / float(h - 1) : 0.0f;
        auto mix = [t](uint8_t a, uint8_t b) { return uint8_t(std::lround(a + (b - a) * t)); };
        const FeColour row{mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b), mix(top.a, bottom.a)};
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &pixels[(size_t(y) * w + x) * 4];
            p[0] = row.r;
            p[1] = row.g;
            p[2] = row.b;
            p[3] = row.a;
        }
    }
}

// Source-over in straight alpha.
void FeArtCanvas::blend(uint32_t x, uint32_t y, FeColour colour, float coverage)
{
    uint8_t* p = &pixels[(size_t(y) * w + x) * 4];
    // Half coverage of opaque white gives sa = 0.5. Over opaque black outA is 1 and the channels
    // come to 127.5, stored as 128; over an empty texel outA is 0.5, the channels stay 255 and
    // only alpha falls to 128, so empty texels do not darken an edge.
    const float sa = coverage * float(colour.a) / 255.0f;
    const float da = float(p[3]) / 255.0f;
    const float outA = sa + da * (1.0f - sa);
    if (outA <= 0.0f)
        return;
    const uint8_t source[3] = {colour.r, colour.g, colour.b};
    for (int c = 0; c < 3; ++c)
        p[c] = uint8_t(std::lround((float(source[c]) * sa + float(p[c]) * da * (1.0f - sa)) / outA));
    p[3] = uint8_t(std::lround(outA * 255.0f));
}

void FeArtCanvas::disc(float cx, float cy, float radius, FeColour colour)
{
    shade(colour, [=](float x, float y) { return edgeCoverage(std::hypot(x - cx, y - cy) - radius); });
}

void FeArtCanvas::ring(float cx, float cy, float radius, float thickness, FeColour colour)
{
    // `radius` runs along the middle of the band: radius 20 with thickness 6 covers 17 to 23 from
    // the centre.
    shade(colour, [=](float x, float y) { return edgeCoverage(std::fabs(std::hypot(x - cx, y - cy) - radius) - 0.5f * thickness); });
}

void FeArtCanvas::roundedBox(float cx, float cy, float halfWidth, float halfHeight, float corner, FeColour colour)
{
    // A corner larger than a half size would turn the inner box below negative.
    const float r = std::min({corner, halfWidth, halfHeight});
    shade(colour, [=](float x, float y) {
        // Distance to the box shrunk by r, then grown back by r. With half sizes 10 and 8 and r =
        // 4, the middle of the right edge has qx = 4, so 4 - 4 = 0; the centre has qx = -6 and qy
        // = -4, so -4 - 4 = -8, the distance to the top edge.
        const float qx = std::fabs(x - cx) - (halfWidth - r), qy = std::fabs(y - cy) - (halfHeight - r);
        const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
        return edgeCoverage(outside + std::min(std::max(qx, qy), 0.0f) - r);
    });
}

void FeArtCanvas::stroke(float ax, float ay, float bx, float by, float thickness, FeColour colour)
{
    // Only the texels near the line can be covered.
    const float reach = 0.5f * thickness + 1.0f;
    // Clamping to the picture keeps blend's precondition. A line wholly outside leaves x0 > x1 or
    // y0 > y1, and the loops do not run.
    const int x0 = std::max(0, int(std::floor(std::min(ax, bx) - reach)));
    const int x1 = std::min(int(w) - 1, int(std::ceil(std::max(ax, bx) + reach)));
    const int y0 = std::max(0, int(std::floor(std::min(ay, by) - reach)));
    const int y1 = std::min(int(h) - 1, int(std::ceil(std::max(ay, by) + reach)));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const float c = edgeCoverage(segmentDistance(float(x) + 0.5f, float(y) + 0.5f, ax, ay, bx, by) - 0.5f * thickness);
            if (c > 0.0f)
                blend(uint32_t(x), uint32_t(y), colour, c);
        }
}

void FeArtCanvas::scallopedDisc(float cx, float cy, float radius, float depth, uint32_t lobes, FeColour colour)
{
    shade(colour, [=](float x, float y) {
        const float angle = std::atan2(y - cy, x - cx);
        // The edge swings between radius, at angle 0, and radius - depth: 20 and 4 give 20 down to
        // 16. A whole number of lobes makes the wave meet itself where atan2 jumps from pi to -pi.
        const float edge = radius - depth * 0.5f * (1.0f - std::cos(float(lobes) * angle));
        return edgeCoverage(std::hypot(x - cx, y - cy) - edge);
    });
}

void FeArtCanvas::polygon(const std::vector<float>& points, FeColour colour)
{
    const size_t n = points.size() / 2;
    if (n < 3)
        return;
    // j starts at the last point, so the outline closes itself. Every texel visits every edge,
    // once for the crossing test and once for the nearest distance.
    shade(colour, [&](float x, float y) {
        bool inside = false;
        float nearest = 1e30f;
        for (size_t i = 0, j = n - 1; i < n; j = i++) {
            const float xi = points[2 * i], yi = points[2 * i + 1], xj = points[2 * j], yj = points[2 * j + 1];
            // The first test holds only when the edge's ends lie on different sides of y, so yj -
            // yi is not zero in the division.
            if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi)
                inside = !inside;
            nearest = std::min(nearest, segmentDistance(x, y, xi, yi, xj, yj));
        }
        return edgeCoverage(inside ? -nearest : nearest);
    });
}

struct FeArtFont::Face {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~Face()
    {
        // The face belongs to the library, so it goes first. The null checks let a half-opened
        // Face be destroyed.
        if (face != nullptr)
            FT_Done_Face(face);
        if (library != nullptr)
            FT_Done_FreeType(library);
    }
};

// Defined here because unique_ptr needs the complete Face to delete it; the header only declares
// it.
FeArtFont::FeArtFont() = default;
FeArtFont::~FeArtFont() = default;

bool FeArtFont::open(const std::string& path, std::string* error)
{
    auto opened = std::make_unique<Face>();
    if (FT_Init_FreeType(&opened->library) != 0 || FT_New_Face(opened->library, path.c_str(), 0, &opened->face) != 0) {
        *error = "cannot read the face " + path;
        return false;
    }
    // Reached only when both calls succeeded, so a failed open keeps the face opened earlier.
    face = std::move(opened);
    return true;
}

bool FeArtFont::drawCentred(FeArtCanvas& canvas, const std::string& text, float cx, float cy, float height,
                            FeColour colour) const
{
    if (face == nullptr)
        return false;
    // Although the method is const, it changes the FreeType face's size and glyph slot, so two
    // threads must not draw with one font at once.
    FT_Face f = face->face;
    // The cap height is about 0.73 of the em in the DejaVu faces.
    if (FT_Set_Pixel_Sizes(f, 0, FT_UInt(std::lround(height / 0.73f))) != 0)
        return false;
    struct Placed {
        std::vector<uint8_t> coverage;
        int width, rows, left, top, pen;
    };
    // All glyphs are loaded and measured before any is drawn, so a missing one leaves the canvas
    // untouched. The bitmaps are copied because the next load reuses the slot.
    std::vector<Placed> glyphs;
    int pen = 0, top = 0, bottom = 0;
    for (unsigned char ch : text) {
        // Index 0 is the missing glyph, which would otherwise load and draw without an error. Each
        // byte of the text counts as one character code.
        if (FT_Get_Char_Index(f, ch) == 0 || FT_Load_Char(f, ch, FT_LOAD_RENDER) != 0)
            return false;
        const FT_GlyphSlot g = f->glyph;
        Placed p{{}, int(g->bitmap.width), int(g->bitmap.rows), g->bitmap_left, g->bitmap_top, pen};
        for (int r = 0; r < p.rows; ++r)
            p.coverage.insert(p.coverage.end(), g->bitmap.buffer + r * g->bitmap.pitch,
                              g->bitmap.buffer + r * g->bitmap.pitch + p.width);
        top = std::max(top, p.top);
        bottom = std::min(bottom, p.top - p.rows);
        pen += int(g->advance.x >> 6);
        glyphs.push_back(std::move(p));
    }
    // top and bottom are heights above the baseline: capitals 14 high give 14 and 0, so the
    // baseline lies 7 below cy and the ink spans cy - 7 to cy + 7.
    const float originX = cx - 0.5f * float(pen), baseline = cy + 0.5f * float(top + bottom);
    for (const Placed& p : glyphs)
        for (int r = 0; r < p.rows; ++r)
            for (int c = 0; c < p.width; ++c) {
                const int x = int(std::lround(originX)) + p.pen + p.left + c;
                const int y = int(std::lround(baseline)) - p.top + r;
                const uint8_t cover = p.coverage[size_t(r) * size_t(p.width) + size_t(c)];
                if (x >= 0 && y >= 0 && uint32_t(x) < canvas.width() && uint32_t(y) < canvas.height() && cover != 0)
                    canvas.blend(uint32_t(x), uint32_t(y), colour, float(cover) / 255.0f);
            }
    return true;
}

std::vector<uint8_t> encodePng(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba)
{
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by jumping back here, so a failure in any later call frees both
    // structs and returns an empty vector.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep bytes, png_size_t count) {
            auto* sink = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            sink->insert(sink->end(), bytes, bytes + count);
        },
        nullptr);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(&rgba[size_t(y) * width * 4]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

} // namespace qetool
