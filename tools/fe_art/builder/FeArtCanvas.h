// A small picture the front-end art is drawn on: straight RGBA bytes, shapes given by their signed
// distance in texels so every edge is anti-aliased the same way, and text from a TrueType face.
// Drawing outside the picture is clipped; a shape of no area draws nothing.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qetool {

struct FeColour {
    uint8_t r, g, b, a;
};

class FeArtCanvas {
public:
    FeArtCanvas(uint32_t width, uint32_t height); // transparent
    uint32_t width() const { return w; }
    uint32_t height() const { return h; }
    const std::vector<uint8_t>& rgba() const { return pixels; }

    void fill(FeColour colour);
    void verticalGradient(FeColour top, FeColour bottom);
    // Centres and sizes in texels; (0, 0) is the top left corner of the top left texel.
    void disc(float cx, float cy, float radius, FeColour colour);
    void ring(float cx, float cy, float radius, float thickness, FeColour colour);
    void roundedBox(float cx, float cy, float halfWidth, float halfHeight, float corner, FeColour colour);
    // A line from a to b with round ends, `thickness` across.
    void stroke(float ax, float ay, float bx, float by, float thickness, FeColour colour);
    // A disc whose edge waves `lobes` times by `depth` texels.
    void scallopedDisc(float cx, float cy, float radius, float depth, uint32_t lobes, FeColour colour);
    // A filled polygon, points as x, y pairs (even-odd rule).
    void polygon(const std::vector<float>& points, FeColour colour);
    // Mixes every texel towards `colour` by its coverage `coverage(x, y)` (0 to 1).
    template <class F> void shade(FeColour colour, F coverage);
    // One texel mixed towards `colour` by `coverage`; x and y inside the picture.
    void blend(uint32_t x, uint32_t y, FeColour colour, float coverage);

private:
    uint32_t w, h;
    std::vector<uint8_t> pixels;
};

// Glyphs of one TrueType face, drawn at a pixel height.
class FeArtFont {
public:
    FeArtFont();
    ~FeArtFont();
    FeArtFont(const FeArtFont&) = delete;
    FeArtFont& operator=(const FeArtFont&) = delete;
    // False with a message when the file is no face FreeType reads.
    bool open(const std::string& path, std::string* error);
    // The text centred on (cx, cy), its cap height `height` texels; false when a glyph is missing.
    bool drawCentred(FeArtCanvas& canvas, const std::string& text, float cx, float cy, float height, FeColour colour) const;

private:
    struct Face;
    std::unique_ptr<Face> face;
};

template <class F> void FeArtCanvas::shade(FeColour colour, F coverage)
{
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const float c = coverage(float(x) + 0.5f, float(y) + 0.5f);
            if (c > 0.0f)
                blend(x, y, colour, c > 1.0f ? 1.0f : c);
        }
}

// PNG bytes of straight RGBA texels.
std::vector<uint8_t> encodePng(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba);

} // namespace qetool
