// Glyphs are drawn four times finer than the page, their exact distance transform taken, and the
// signed distance sampled at each page texel's centre: edges stay sharp at any draw size.
#include "QeFontCompiler.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <sstream>

namespace qetool {
namespace {

constexpr int SUPERSAMPLE = 4;
constexpr int FINE_EM = FONT_EM_TEXELS * SUPERSAMPLE;
constexpr float UNITS_PER_TEXEL = FONT_UNITS_PER_EM / FONT_EM_TEXELS;
constexpr uint16_t NO_ENTRY = 0xFFFF;
constexpr uint16_t PAGE_PRESENT = 256;
constexpr uint32_t METADATA_VERSION = 2;
constexpr uint32_t DATABASE_NODE_BYTES = 112;

// A binary picture at the fine scale; `left` and `top` place its top-left texel from the pen (y up).
struct FineBitmap {
    int width = 0, height = 0, left = 0, top = 0;
    std::vector<uint8_t> inside;
};

// Squared distance transform along one line (lower envelope of parabolas).
void distanceLine(const float* f, int n, float* d, std::vector<int>& v, std::vector<float>& z)
{
    v.assign(size_t(n), 0);
    z.assign(size_t(n) + 1, 0);
    const float inf = std::numeric_limits<float>::infinity();
    int k = 0;
    z[0] = -inf;
    z[1] = inf;
    auto meet = [&](int q, int p) { return ((f[q] + float(q) * float(q)) - (f[p] + float(p) * float(p))) / float(2 * q - 2 * p); };
    for (int q = 1; q < n; ++q) {
        float s = meet(q, v[size_t(k)]);
        while (s <= z[size_t(k)]) {
            --k;
            s = meet(q, v[size_t(k)]);
        }
        ++k;
        v[size_t(k)] = q;
        z[size_t(k)] = s;
        z[size_t(k) + 1] = inf;
    }
    k = 0;
    for (int q = 0; q < n; ++q) {
        while (z[size_t(k) + 1] < float(q))
            ++k;
        const int p = v[size_t(k)];
        d[q] = float(q - p) * float(q - p) + f[p];
    }
}

// Squared distance of every pixel to the nearest pixel whose `inside` equals `target`.
std::vector<float> distanceTo(const FineBitmap& bitmap, uint8_t target)
{
    const float far = 1e20f;
    const int w = bitmap.width, h = bitmap.height;
    std::vector<float> grid(size_t(w) * size_t(h));
    for (size_t i = 0; i < grid.size(); ++i)
        grid[i] = bitmap.inside[i] == target ? 0.0f : far;
    std::vector<float> f(size_t(std::max(w, h))), d(size_t(std::max(w, h)));
    std::vector<int> v;
    std::vector<float> z;
    for (int x = 0; x < w; ++x) {
        for (int y = 0; y < h; ++y)
            f[size_t(y)] = grid[size_t(y) * size_t(w) + size_t(x)];
        distanceLine(f.data(), h, d.data(), v, z);
        for (int y = 0; y < h; ++y)
            grid[size_t(y) * size_t(w) + size_t(x)] = d[size_t(y)];
    }
    for (int y = 0; y < h; ++y) {
        distanceLine(&grid[size_t(y) * size_t(w)], w, d.data(), v, z);
        std::copy(d.begin(), d.begin() + w, grid.begin() + ptrdiff_t(y) * w);
    }
    return grid;
}

// Pads the fine picture by the spread (to whole texels), then samples the signed distance.
void fieldFromBitmap(const FineBitmap& source, FontGlyph* glyph)
{
    const int pad = FONT_SPREAD_TEXELS * SUPERSAMPLE;
    const int texelsW = (source.width + SUPERSAMPLE - 1) / SUPERSAMPLE + 2 * FONT_SPREAD_TEXELS;
    const int texelsH = (source.height + SUPERSAMPLE - 1) / SUPERSAMPLE + 2 * FONT_SPREAD_TEXELS;
    FineBitmap fine;
    fine.width = texelsW * SUPERSAMPLE;
    fine.height = texelsH * SUPERSAMPLE;
    fine.inside.assign(size_t(fine.width) * size_t(fine.height), 0);
    for (int y = 0; y < source.height; ++y)
        for (int x = 0; x < source.width; ++x)
            fine.inside[size_t(y + pad) * size_t(fine.width) + size_t(x + pad)] = source.inside[size_t(y) * size_t(source.width) + size_t(x)];
    const std::vector<float> toInside = distanceTo(fine, 1);
    const std::vector<float> toOutside = distanceTo(fine, 0);
    glyph->width = texelsW;
    glyph->height = texelsH;
    glyph->field.assign(size_t(texelsW) * size_t(texelsH), 0);
    const float scale = 127.0f / float(FONT_SPREAD_TEXELS * SUPERSAMPLE);
    for (int ty = 0; ty < texelsH; ++ty)
        for (int tx = 0; tx < texelsW; ++tx) {
            const size_t i = size_t(ty * SUPERSAMPLE + SUPERSAMPLE / 2) * size_t(fine.width) + size_t(tx * SUPERSAMPLE + SUPERSAMPLE / 2);
            const float signedDistance = std::sqrt(toOutside[i]) - std::sqrt(toInside[i]); // > 0 inside
            const float value = std::clamp(128.0f + signedDistance * scale, 0.0f, 255.0f);
            glyph->field[size_t(ty) * size_t(texelsW) + size_t(tx)] = uint8_t(std::lround(value));
        }
    glyph->xOffset = int16_t(std::lround(float(source.left - pad) / SUPERSAMPLE * UNITS_PER_TEXEL));
    glyph->yOffset = int16_t(std::lround(float(source.top + pad) / SUPERSAMPLE * UNITS_PER_TEXEL));
}

// Shelf packing in unit order; a new page when a page is full.
bool packPages(CompiledFont* font, std::string* error)
{
    int page = -1, x = FONT_PAGE_SIDE, y = 0, rowHeight = 0;
    for (FontGlyph& g : font->glyphs) {
        if (g.width == 0)
            continue;
        if (x + g.width + 1 > FONT_PAGE_SIDE) {
            x = 1;
            y += rowHeight + 1;
            rowHeight = 0;
        }
        if (page < 0 || y + g.height + 1 > FONT_PAGE_SIDE) {
            ++page;
            if (page >= FONT_MAX_PAGES) {
                *error = "the glyphs need more than ten pages";
                return false;
            }
            font->pages.emplace_back(size_t(FONT_PAGE_SIDE) * FONT_PAGE_SIDE, 0);
            x = 1;
            y = 1;
            rowHeight = 0;
        }
        g.page = uint16_t(page);
        g.pageX = x;
        g.pageY = y;
        std::vector<uint8_t>& texels = font->pages.back();
        for (int row = 0; row < g.height; ++row)
            memcpy(&texels[size_t(y + row) * FONT_PAGE_SIDE + size_t(x)], &g.field[size_t(row) * size_t(g.width)], size_t(g.width));
        x += g.width + 1;
        rowHeight = std::max(rowHeight, g.height);
    }
    return true;
}

// Characters with the same kerning as left and as right partner share a class; characters
// without any kerning get none.
void buildKerningClasses(CompiledFont* font, const std::vector<int8_t>& pairs)
{
    const size_t n = font->glyphs.size();
    font->kernClass.assign(n, NO_ENTRY);
    std::map<std::vector<int8_t>, uint16_t> classes;
    std::vector<size_t> firstOfClass;
    for (size_t i = 0; i < n; ++i) {
        std::vector<int8_t> signature(2 * n);
        bool any = false;
        for (size_t j = 0; j < n; ++j) {
            signature[j] = pairs[i * n + j];
            signature[n + j] = pairs[j * n + i];
            any = any || signature[j] != 0 || signature[n + j] != 0;
        }
        if (!any)
            continue;
        auto found = classes.find(signature);
        if (found == classes.end()) {
            found = classes.emplace(std::move(signature), uint16_t(firstOfClass.size())).first;
            firstOfClass.push_back(i);
        }
        font->kernClass[i] = found->second;
    }
    const size_t k = firstOfClass.size();
    font->kernClassCount = uint32_t(k);
    font->kernMatrix.assign(k * k, 0);
    for (size_t a = 0; a < k; ++a)
        for (size_t b = 0; b < k; ++b)
            font->kernMatrix[a * k + b] = pairs[firstOfClass[a] * n + firstOfClass[b]];
}

int8_t kerningByte(long fontUnits, int unitsPerEm)
{
    const long scaled = std::lround(double(fontUnits) * FONT_UNITS_PER_EM / unitsPerEm);
    return int8_t(std::clamp(scaled, -128L, 127L));
}

void put16(std::vector<uint8_t>& out, size_t at, uint16_t v)
{
    out[at] = uint8_t(v), out[at + 1] = uint8_t(v >> 8);
}
void put32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + size_t(i)] = uint8_t(v >> (8 * i));
}
void putFloat(std::vector<uint8_t>& out, size_t at, float f)
{
    uint32_t v;
    memcpy(&v, &f, 4);
    put32(out, at, v);
}

// 256 pages of the high byte: a present page is its marker and 256 entries, an empty one a 0.
void appendPageTable(std::vector<uint8_t>& out, const std::vector<uint16_t>& units, const std::vector<uint16_t>& values)
{
    for (int high = 0; high < 256; ++high) {
        std::vector<uint16_t> entries(256, NO_ENTRY);
        bool present = false;
        for (size_t i = 0; i < units.size(); ++i)
            if (units[i] >> 8 == high && values[i] != NO_ENTRY) {
                entries[units[i] & 0xFF] = values[i];
                present = true;
            }
        const size_t at = out.size();
        if (!present) {
            out.resize(at + 2);
            put16(out, at, 0);
            continue;
        }
        out.resize(at + 2 + 512);
        put16(out, at, PAGE_PRESENT);
        for (int low = 0; low < 256; ++low)
            put16(out, at + 2 + size_t(low) * 2, entries[size_t(low)]);
    }
}

std::string utf8Of(uint16_t unit)
{
    std::string s;
    if (unit < 0x80) {
        s += char(unit);
    } else if (unit < 0x800) {
        s += char(0xC0 | (unit >> 6));
        s += char(0x80 | (unit & 0x3F));
    } else {
        s += char(0xE0 | (unit >> 12));
        s += char(0x80 | ((unit >> 6) & 0x3F));
        s += char(0x80 | (unit & 0x3F));
    }
    return s;
}

// The effect identifier of a glyph page: FNV-1a of "<font>/batch_<page>".
uint64_t pageEffectId(const std::string& font, int page)
{
    const std::string text = font + "/batch_" + std::to_string(page);
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : text)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

struct FaceHolder {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~FaceHolder()
    {
        if (face != nullptr)
            FT_Done_Face(face);
        if (library != nullptr)
            FT_Done_FreeType(library);
    }
    bool open(const std::string& path, std::string* error)
    {
        if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, path.c_str(), 0, &face) != 0) {
            *error = "cannot read the face " + path;
            return false;
        }
        return true;
    }
};

bool parseNumbers(const char* text, std::vector<float>* out)
{
    std::string s(text);
    std::replace(s.begin(), s.end(), ',', ' ');
    std::istringstream in(s);
    float v;
    while (in >> v)
        out->push_back(v);
    return in.eof() && out->size() >= 6 && out->size() % 2 == 0;
}

} // namespace

std::vector<uint16_t> fontCharacterSet()
{
    std::vector<uint16_t> units;
    for (uint16_t u = 0x20; u <= 0x7E; ++u)
        units.push_back(u);
    for (uint16_t u = 0xA0; u <= 0x17F; ++u) // Latin-1 and Latin Extended-A (Polish)
        units.push_back(u);
    for (uint16_t u = 0x400; u <= 0x45F; ++u) // Cyrillic
        units.push_back(u);
    for (uint16_t u : {0x2010, 0x2011, 0x2012, 0x2013, 0x2014, 0x2015, 0x2018, 0x2019, 0x201A, 0x201C, 0x201D,
                       0x201E, 0x2022, 0x2026, 0x2030, 0x2039, 0x203A, 0x20AC, 0x2122})
        units.push_back(u);
    return units;
}

bool compileTrueTypeFont(const std::string& name, const std::string& ttfPath, CompiledFont* out, std::string* error)
{
    FaceHolder holder;
    if (!holder.open(ttfPath, error))
        return false;
    FT_Face face = holder.face;
    const int unitsPerEm = face->units_per_EM;
    CompiledFont font;
    font.name = name;
    font.ascender = std::round(float(face->ascender) * FONT_UNITS_PER_EM / float(unitsPerEm));
    font.descender = std::round(float(face->descender) * FONT_UNITS_PER_EM / float(unitsPerEm));
    std::vector<FT_UInt> indices;
    for (uint16_t unit : fontCharacterSet()) {
        const FT_UInt index = FT_Get_Char_Index(face, unit);
        if (index == 0)
            continue;
        FontGlyph glyph;
        glyph.unit = unit;
        if (FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE) != 0) {
            *error = "cannot load the glyph of U+" + std::to_string(unit);
            return false;
        }
        glyph.advance = int16_t(std::lround(double(face->glyph->advance.x) * FONT_UNITS_PER_EM / unitsPerEm));
        if (FT_Set_Pixel_Sizes(face, 0, FINE_EM) != 0 || FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_NO_HINTING) != 0) {
            *error = "cannot draw the glyph of U+" + std::to_string(unit);
            return false;
        }
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        if (bitmap.width > 0 && bitmap.rows > 0) {
            FineBitmap fine;
            fine.width = int(bitmap.width);
            fine.height = int(bitmap.rows);
            fine.left = face->glyph->bitmap_left;
            fine.top = face->glyph->bitmap_top;
            fine.inside.resize(size_t(fine.width) * size_t(fine.height));
            for (int y = 0; y < fine.height; ++y)
                for (int x = 0; x < fine.width; ++x)
                    fine.inside[size_t(y) * size_t(fine.width) + size_t(x)] = bitmap.buffer[ptrdiff_t(y) * bitmap.pitch + x] >= 128 ? 1 : 0;
            fieldFromBitmap(fine, &glyph);
        }
        font.glyphs.push_back(std::move(glyph));
        indices.push_back(index);
    }
    const size_t n = font.glyphs.size();
    std::vector<int8_t> pairs(n * n, 0);
    if (FT_HAS_KERNING(face))
        for (size_t a = 0; a < n; ++a)
            for (size_t b = 0; b < n; ++b) {
                FT_Vector k{};
                if (FT_Get_Kerning(face, indices[a], indices[b], FT_KERNING_UNSCALED, &k) == 0)
                    pairs[a * n + b] = kerningByte(k.x, unitsPerEm);
            }
    buildKerningClasses(&font, pairs);
    if (!packPages(&font, error))
        return false;
    *out = std::move(font);
    return true;
}

bool compileIconFont(const std::string& xmlText, CompiledFont* out, std::string* error)
{
    pugi::xml_document doc;
    if (!doc.load_buffer(xmlText.data(), xmlText.size())) {
        *error = "the icon source is not XML";
        return false;
    }
    const pugi::xml_node root = doc.child("icons");
    CompiledFont font;
    font.name = root.attribute("name").as_string();
    font.ascender = root.attribute("ascender").as_float();
    font.descender = root.attribute("descender").as_float();
    font.defaultUnit = uint16_t(root.attribute("default").as_uint(' '));
    if (font.name.empty() || font.name.size() > 31) {
        *error = "the icon font needs a name of 1 to 31 characters";
        return false;
    }
    std::map<uint16_t, FontGlyph> byUnit;
    for (const pugi::xml_node g : root.children("glyph")) {
        const uint32_t code = g.attribute("code").as_uint(0x10000);
        if (code > 0xFFFF || byUnit.count(uint16_t(code)) != 0) {
            *error = "a glyph without a code of its own";
            return false;
        }
        // Shapes in design units, y up; each covers what lies inside it.
        // Shapes in document order: each adds its inside, or with hole="1" cuts it away.
        struct Shape {
            bool circle, hole;
            std::vector<float> numbers; // polygon points, or centre and radius
        };
        std::vector<Shape> shapes;
        float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
        for (const pugi::xml_node s : g.children()) {
            if (strcmp(s.name(), "polygon") == 0) {
                std::vector<float> p;
                if (!parseNumbers(s.attribute("points").as_string(), &p)) {
                    *error = "a polygon needs three points or more";
                    return false;
                }
                for (size_t i = 0; i < p.size(); i += 2)
                    minX = std::min(minX, p[i]), maxX = std::max(maxX, p[i]), minY = std::min(minY, p[i + 1]), maxY = std::max(maxY, p[i + 1]);
                shapes.push_back({false, s.attribute("hole").as_bool(), std::move(p)});
            } else if (strcmp(s.name(), "circle") == 0) {
                const float cx = s.attribute("cx").as_float(), cy = s.attribute("cy").as_float(), r = s.attribute("r").as_float();
                minX = std::min(minX, cx - r), maxX = std::max(maxX, cx + r), minY = std::min(minY, cy - r), maxY = std::max(maxY, cy + r);
                shapes.push_back({true, s.attribute("hole").as_bool(), {cx, cy, r}});
            }
        }
        FontGlyph glyph;
        glyph.unit = uint16_t(code);
        glyph.advance = int16_t(g.attribute("advance").as_int(int(FONT_UNITS_PER_EM)));
        if (!shapes.empty()) {
            const float finePerUnit = float(FINE_EM) / FONT_UNITS_PER_EM;
            FineBitmap fine;
            fine.left = int(std::floor(minX * finePerUnit));
            fine.top = int(std::ceil(maxY * finePerUnit));
            fine.width = int(std::ceil(maxX * finePerUnit)) - fine.left;
            fine.height = fine.top - int(std::floor(minY * finePerUnit));
            if (fine.width <= 0 || fine.height <= 0 || fine.width > 4 * FINE_EM || fine.height > 4 * FINE_EM) {
                *error = "an icon larger than four em or without area";
                return false;
            }
            fine.inside.assign(size_t(fine.width) * size_t(fine.height), 0);
            for (int y = 0; y < fine.height; ++y)
                for (int x = 0; x < fine.width; ++x) {
                    const float px = (float(fine.left + x) + 0.5f) / finePerUnit;
                    const float py = (float(fine.top - y) - 0.5f) / finePerUnit;
                    bool in = false;
                    for (const Shape& shape : shapes) {
                        const std::vector<float>& p = shape.numbers;
                        bool covered = false;
                        if (shape.circle) {
                            covered = (px - p[0]) * (px - p[0]) + (py - p[1]) * (py - p[1]) <= p[2] * p[2];
                        } else {
                            for (size_t i = 0, j = p.size() - 2; i < p.size(); j = i, i += 2)
                                if ((p[i + 1] > py) != (p[j + 1] > py) && px < (p[j] - p[i]) * (py - p[i + 1]) / (p[j + 1] - p[i + 1]) + p[i])
                                    covered = !covered;
                        }
                        if (covered)
                            in = !shape.hole;
                    }
                    fine.inside[size_t(y) * size_t(fine.width) + size_t(x)] = in ? 1 : 0;
                }
            fieldFromBitmap(fine, &glyph);
        }
        byUnit.emplace(glyph.unit, std::move(glyph));
    }
    if (byUnit.count(font.defaultUnit) == 0) {
        *error = "the default character has no glyph";
        return false;
    }
    for (auto& entry : byUnit)
        font.glyphs.push_back(std::move(entry.second));
    buildKerningClasses(&font, std::vector<int8_t>(font.glyphs.size() * font.glyphs.size(), 0));
    if (!packPages(&font, error))
        return false;
    *out = std::move(font);
    return true;
}

std::vector<uint8_t> writeFontMetadata(const CompiledFont& font)
{
    std::vector<uint8_t> out(94, 0);
    putFloat(out, 0, FONT_UNITS_PER_EM);
    putFloat(out, 4, 0.0f);
    put16(out, 8, font.defaultUnit);
    memcpy(&out[42], font.name.data(), std::min<size_t>(font.name.size(), 31));
    put32(out, 76, METADATA_VERSION);
    putFloat(out, 84, font.ascender);
    putFloat(out, 88, font.descender);
    put16(out, 92, uint16_t(font.glyphs.size()));
    std::vector<uint16_t> units, indices;
    for (size_t i = 0; i < font.glyphs.size(); ++i) {
        units.push_back(font.glyphs[i].unit);
        indices.push_back(uint16_t(i));
    }
    appendPageTable(out, units, indices);
    for (const FontGlyph& g : font.glyphs) {
        const size_t at = out.size();
        out.resize(at + FONT_RECORD_BYTES, 0);
        put16(out, at, uint16_t(g.xOffset));
        put16(out, at + 2, uint16_t(g.yOffset));
        put16(out, at + 4, 0);
        put16(out, at + 6, uint16_t(g.advance));
        // Render data: the picture's texture rectangle and its size in design units.
        const float side = float(FONT_PAGE_SIDE);
        putFloat(out, at + 8, float(g.pageX) / side);
        putFloat(out, at + 12, float(g.pageY) / side);
        putFloat(out, at + 16, float(g.pageX + g.width) / side);
        putFloat(out, at + 20, float(g.pageY + g.height) / side);
        putFloat(out, at + 24, float(g.width) * UNITS_PER_TEXEL);
        putFloat(out, at + 28, float(g.height) * UNITS_PER_TEXEL);
        putFloat(out, at + 32, float(FONT_SPREAD_TEXELS) / float(FONT_EM_TEXELS));
        put16(out, at + 44, g.page);
    }
    const size_t at = out.size();
    out.resize(at + 2);
    put16(out, at, uint16_t(font.kernClassCount));
    appendPageTable(out, units, font.kernClass);
    for (int8_t k : font.kernMatrix)
        out.push_back(uint8_t(k));
    return out;
}

std::vector<uint8_t> writeFontDatabase(const CompiledFont& font)
{
    struct Node {
        std::string text;
        uint64_t value;
    };
    std::vector<Node> effects;
    for (size_t p = 0; p < font.pages.size(); ++p)
        effects.push_back({"batch_" + std::to_string(p), pageEffectId(font.name, int(p))});
    for (const FontGlyph& g : font.glyphs)
        if (g.width > 0)
            effects.push_back({utf8Of(g.unit), pageEffectId(font.name, g.page)});
    const uint32_t rootOffset = 4; // the root follows the 8-byte header
    std::vector<uint8_t> out(8 + DATABASE_NODE_BYTES * (effects.size() + 1), 0);
    memcpy(out.data(), "UIFD", 4);
    put32(out, 4, rootOffset);
    size_t at = 8;
    memcpy(&out[at], font.name.data(), std::min<size_t>(font.name.size(), 31));
    put32(out, at + 104, 1);
    put32(out, at + 108, uint32_t(effects.size()));
    for (const Node& e : effects) {
        at += DATABASE_NODE_BYTES;
        memcpy(&out[at], e.text.data(), std::min<size_t>(e.text.size(), 15));
        for (int i = 0; i < 8; ++i)
            out[at + 32 + size_t(i)] = uint8_t(e.value >> (8 * i));
    }
    return out;
}

std::vector<uint8_t> writeGlyphPageTga(const std::vector<uint8_t>& page)
{
    // Uncompressed true colour, 32 bits, top row first: white, the distance in alpha.
    std::vector<uint8_t> out(18, 0);
    out[2] = 2;
    out[12] = uint8_t(FONT_PAGE_SIDE & 0xFF), out[13] = uint8_t(FONT_PAGE_SIDE >> 8);
    out[14] = uint8_t(FONT_PAGE_SIDE & 0xFF), out[15] = uint8_t(FONT_PAGE_SIDE >> 8);
    out[16] = 32;
    out[17] = 0x28;
    out.reserve(out.size() + page.size() * 4);
    for (uint8_t d : page) {
        out.push_back(255), out.push_back(255), out.push_back(255);
        out.push_back(d);
    }
    return out;
}

bool trueTypePairMetrics(const std::string& ttfPath, uint16_t a, uint16_t b, int* advanceA, int* advanceB,
                         int* kerning, std::string* error)
{
    FaceHolder holder;
    if (!holder.open(ttfPath, error))
        return false;
    FT_Face face = holder.face;
    const FT_UInt ia = FT_Get_Char_Index(face, a), ib = FT_Get_Char_Index(face, b);
    auto advance = [&](FT_UInt index, int* out) {
        if (FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE) != 0)
            return false;
        *out = int(std::lround(double(face->glyph->advance.x) * FONT_UNITS_PER_EM / face->units_per_EM));
        return true;
    };
    FT_Vector k{};
    if (!advance(ia, advanceA) || !advance(ib, advanceB) || FT_Get_Kerning(face, ia, ib, FT_KERNING_UNSCALED, &k) != 0) {
        *error = "FreeType cannot measure the pair";
        return false;
    }
    *kerning = kerningByte(k.x, face->units_per_EM);
    return true;
}

} // namespace qetool
