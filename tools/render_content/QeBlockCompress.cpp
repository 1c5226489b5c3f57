// Endpoints come from the block's principal colour axis (a few power-iteration steps on its
// covariance), so two-colour blocks keep both colours whatever channels they differ in; every
// texel then takes the nearest of the four palette entries. Integer palette maths matches what
// S3TC decoders compute, to within one step of rounding.
#include "QeBlockCompress.h"

#include <cstring>

namespace qetool {

namespace {

// Compresses 4x4 RGBA blocks to BC1 or BC3 and decodes them again. Encoding picks two endpoint
// texels along the block's main colour axis, packs them to 5:6:5 bits, rebuilds the palette from
// the packed values and gives each texel the index of its nearest entry. BC3 puts an alpha block
// in front of the same colour block. Encoder and decoder share the palette functions, so indices
// are chosen against the very colours the decoder produces. No state is kept between calls.
struct Colour {
    int r, g, b;
};

// Adding 127 before the division rounds to the nearest step: 128 in red gives (3968 + 127) / 255 =
// 16. Channels must lie in 0 to 255, or they spill into their neighbours' bits.
uint16_t pack565(const Colour& c)
{
    const int r = (c.r * 31 + 127) / 255, g = (c.g * 63 + 127) / 255, b = (c.b * 31 + 127) / 255;
    return uint16_t(r << 11 | g << 5 | b);
}

// The top bits are repeated in the low ones so the full range is reached: red 31 becomes 248 | 7 =
// 255, and 16 becomes 128 | 4 = 132.
Colour unpack565(uint16_t v)
{
    const int r = v >> 11 & 31, g = v >> 5 & 63, b = v & 31;
    return {r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2};
}

void palette4(uint16_t c0, uint16_t c1, Colour out[4])
{
    out[0] = unpack565(c0);
    out[1] = unpack565(c1);
    out[2] = {(2 * out[0].r + out[1].r) / 3, (2 * out[0].g + out[1].g) / 3, (2 * out[0].b + out[1].b) / 3};
    out[3] = {(out[0].r + 2 * out[1].r) / 3, (out[0].g + 2 * out[1].g) / 3, (out[0].b + 2 * out[1].b) / 3};
}

// Squared distance is enough for comparing; its largest value, 3 * 255 * 255 = 195075, fits an int
// easily.
int distance(const Colour& a, const uint8_t* p)
{
    const int dr = a.r - p[0], dg = a.g - p[1], db = a.b - p[2];
    return dr * dr + dg * dg + db * db;
}

// Writes the low 16 bits, low byte first. Higher bits are dropped, which lets encodeColour pass
// its 32-bit indices whole for the first half.
void put16(uint8_t* out, uint32_t v)
{
    out[0] = uint8_t(v);
    out[1] = uint8_t(v >> 8);
}

// The four-colour block of a 4x4 texel block (alpha ignored).
void encodeColour(const uint8_t* rgba, uint8_t out[8])
{
    double mean[3] = {0, 0, 0};
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c)
            mean[c] += rgba[4 * i + c] / 16.0;
    // The sums are not divided by 16, since only the direction of the axis matters.
    double cov[6] = {0, 0, 0, 0, 0, 0}; // rr rg rb gg gb bb
    for (int i = 0; i < 16; ++i) {
        const double d[3] = {rgba[4 * i] - mean[0], rgba[4 * i + 1] - mean[1], rgba[4 * i + 2] - mean[2]};
        cov[0] += d[0] * d[0];
        cov[1] += d[0] * d[1];
        cov[2] += d[0] * d[2];
        cov[3] += d[1] * d[1];
        cov[4] += d[1] * d[2];
        cov[5] += d[2] * d[2];
    }
    // Start from the covariance row of the widest channel: never orthogonal to the principal axis
    // (a fixed start such as grey is, for blocks whose channels move against each other).
    const double rows[3][3] = {{cov[0], cov[1], cov[2]}, {cov[1], cov[3], cov[4]}, {cov[2], cov[4], cov[5]}};
    const int widest = cov[0] >= cov[3] && cov[0] >= cov[5] ? 0 : (cov[3] >= cov[5] ? 1 : 2);
    double axis[3] = {rows[widest][0], rows[widest][1], rows[widest][2]};
    for (int step = 0; step < 8; ++step) {
        const double next[3] = {cov[0] * axis[0] + cov[1] * axis[1] + cov[2] * axis[2],
                                cov[1] * axis[0] + cov[3] * axis[1] + cov[4] * axis[2],
                                cov[2] * axis[0] + cov[4] * axis[1] + cov[5] * axis[2]};
        // Scaling by the largest magnitude keeps the axis within -1 to 1, so repeated
        // multiplication cannot overflow.
        double largest = 0;
        for (double v : next)
            largest = v > largest ? v : (-v > largest ? -v : largest);
        if (largest < 1e-9)
            break; // a flat block: any axis does
        for (int c = 0; c < 3; ++c)
            axis[c] = next[c] / largest;
    }
    // In a flat block the axis stays zero and every dot is 0; the strict comparisons then leave
    // both lo and hi on texel 0.
    int lo = 0, hi = 0;
    double loDot = 1e300, hiDot = -1e300;
    for (int i = 0; i < 16; ++i) {
        const double dot = rgba[4 * i] * axis[0] + rgba[4 * i + 1] * axis[1] + rgba[4 * i + 2] * axis[2];
        if (dot < loDot) {
            loDot = dot;
            lo = i;
        }
        if (dot > hiDot) {
            hiDot = dot;
            hi = i;
        }
    }
    uint16_t c0 = pack565({rgba[4 * hi], rgba[4 * hi + 1], rgba[4 * hi + 2]});
    uint16_t c1 = pack565({rgba[4 * lo], rgba[4 * lo + 1], rgba[4 * lo + 2]});
    // c0 > c1 is what selects four-colour mode in BC1. Swapping is free here because the indices
    // are worked out afterwards, from the swapped pair.
    if (c0 < c1) {
        const uint16_t t = c0;
        c0 = c1;
        c1 = t;
    }
    // With equal endpoints BC1 decodes in three-colour mode, where index 3 is transparent black.
    // Index 0 is c0 in either mode, so all indices stay 0.
    uint32_t indices = 0;
    if (c0 != c1) {
        Colour pal[4];
        palette4(c0, c1, pal);
        for (int i = 0; i < 16; ++i) {
            int best = 0, bestDistance = distance(pal[0], rgba + 4 * i);
            for (int k = 1; k < 4; ++k) {
                const int d = distance(pal[k], rgba + 4 * i);
                if (d < bestDistance) {
                    bestDistance = d;
                    best = k;
                }
            }
            indices |= uint32_t(best) << (2 * i);
        }
    }
    put16(out, c0);
    put16(out + 2, c1);
    put16(out + 4, indices);
    put16(out + 6, indices >> 16);
}

// With a0 > a1 there are six steps between the ends; otherwise there are four, plus fixed 0 and
// 255. For 255 and 0, out[2] is 1530 / 7 = 218.
void alphaPalette(int a0, int a1, int out[8])
{
    out[0] = a0;
    out[1] = a1;
    if (a0 > a1) {
        for (int k = 1; k < 7; ++k)
            out[k + 1] = ((7 - k) * a0 + k * a1) / 7;
    } else {
        for (int k = 1; k < 5; ++k)
            out[k + 1] = ((5 - k) * a0 + k * a1) / 5;
        out[6] = 0;
        out[7] = 255;
    }
}

// BC1 passes true and lets the endpoint order choose the mode; the colour half of BC3 has four
// colours whatever the order.
void decodeColour(const uint8_t* block, bool threeColourAllowed, uint8_t rgba[64])
{
    const uint16_t c0 = uint16_t(block[0] | block[1] << 8), c1 = uint16_t(block[2] | block[3] << 8);
    const uint32_t indices = uint32_t(block[4]) | uint32_t(block[5]) << 8 | uint32_t(block[6]) << 16 |
                             uint32_t(block[7]) << 24;
    Colour pal[4];
    palette4(c0, c1, pal);
    int alpha[4] = {255, 255, 255, 255};
    if (threeColourAllowed && c0 <= c1) {
        pal[2] = {(pal[0].r + pal[1].r) / 2, (pal[0].g + pal[1].g) / 2, (pal[0].b + pal[1].b) / 2};
        pal[3] = {0, 0, 0};
        alpha[3] = 0;
    }
    for (int i = 0; i < 16; ++i) {
        const uint32_t k = indices >> (2 * i) & 3;
        rgba[4 * i] = uint8_t(pal[k].r);
        rgba[4 * i + 1] = uint8_t(pal[k].g);
        rgba[4 * i + 2] = uint8_t(pal[k].b);
        rgba[4 * i + 3] = uint8_t(alpha[k]);
    }
}

} // namespace

void encodeBc1Block(const uint8_t rgba[64], uint8_t out[8])
{
    encodeColour(rgba, out);
}

// a0 takes the largest alpha and a1 the smallest, so blocks whose alphas differ get the palette
// with six steps.
void encodeBc3Block(const uint8_t rgba[64], uint8_t out[16])
{
    int a0 = 0, a1 = 255;
    for (int i = 0; i < 16; ++i) {
        const int a = rgba[4 * i + 3];
        a0 = a > a0 ? a : a0;
        a1 = a < a1 ? a : a1;
    }
    uint64_t indices = 0;
    if (a0 != a1) {
        int pal[8];
        alphaPalette(a0, a1, pal);
        for (int i = 0; i < 16; ++i) {
            // 256 is above the greatest possible difference, 255, so entry 0 is accepted first and
            // ties keep the lower index.
            int best = 0, bestDistance = 256;
            for (int k = 0; k < 8; ++k) {
                const int d = pal[k] > rgba[4 * i + 3] ? pal[k] - rgba[4 * i + 3] : rgba[4 * i + 3] - pal[k];
                if (d < bestDistance) {
                    bestDistance = d;
                    best = k;
                }
            }
            // Three bits for each of 16 texels make 48 bits, stored below as six bytes, lowest
            // first.
            indices |= uint64_t(best) << (3 * i);
        }
    }
    out[0] = uint8_t(a0);
    out[1] = uint8_t(a1);
    for (int b = 0; b < 6; ++b)
        out[2 + b] = uint8_t(indices >> (8 * b));
    encodeColour(rgba, out + 8);
}

void decodeBc1Block(const uint8_t block[8], uint8_t rgba[64])
{
    decodeColour(block, true, rgba);
}

void decodeBc3Block(const uint8_t block[16], uint8_t rgba[64])
{
    // decodeColour also writes alpha 255 to each texel, so it must run before the loop that stores
    // the decoded alphas.
    decodeColour(block + 8, false, rgba);
    int pal[8];
    alphaPalette(block[0], block[1], pal);
    uint64_t indices = 0;
    for (int b = 0; b < 6; ++b)
        indices |= uint64_t(block[2 + b]) << (8 * b);
    for (int i = 0; i < 16; ++i)
        rgba[4 * i + 3] = uint8_t(pal[indices >> (3 * i) & 7]);
}

} // namespace qetool
