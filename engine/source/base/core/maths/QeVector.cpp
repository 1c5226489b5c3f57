// Vector and matrix helpers that are too big to sit inline in the header.
#include "base/core/maths/QeVector.h"

#include <cmath>
#include <cstring>

namespace qevo {

// Packs float colours into 32-bit words, reverses byte order, and multiplies, inverts and blends
// 4x4 matrices. Matrices are stored row by row and points multiply from the left, which fixes both
// the order of products and the index layout of the inverse. No state is kept between calls. The
// multiply, inverse and blend build their result in local storage and write it out last, so the
// destination may also be a source.
uint64_t qeSwapBytes64(uint64_t value)
{
    return __builtin_bswap64(value);
}

// Truncation as the hardware does it: out-of-range and NaN give the "integer indefinite"
// value 0x80000000, whose low byte is 0. A plain cast would be undefined there.
static uint32_t channelByte(float f)
{
    float scaled = f * 255.0f;
    // The range test is negated so that NaN, which fails both comparisons, also takes the zero
    // return.
    if (!(scaled > -2147483648.0f && scaled < 2147483648.0f))
        return 0;
    // Going through int32_t keeps negative values defined, and the mask wraps instead of clamping:
    // 0.5 gives 127, 1.01 gives 257 and so 1, -0.1 gives -25 and so 231.
    return uint32_t(int32_t(scaled)) & 0xFFu;
}

uint32_t qePackColourRGBA(float r, float g, float b, float a)
{
    return channelByte(r) | (channelByte(g) << 8) | (channelByte(b) << 16) | (channelByte(a) << 24);
}

void qeMatrixIdentity(QeMatrix4* out)
{
    *out = QeMatrix4{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}

void qeMatrixMultiply(QeMatrix4* out, const QeMatrix4& a, const QeMatrix4& b)
{
    // Each result row needs one row of a but all of b, so writing straight into out would spoil
    // later rows when out is b. With a scaling by 2 and b moving x by 5, row 0 is (2, 0, 0, 0) and
    // row 3 is (5, 0, 0, 1), so x = 1 maps to 7.
    QeMatrix4 r;
    for (int i = 0; i < 4; ++i) {
        const QeVector4& v = a.row[i];
        const QeVector4* br = b.row;
        r.row[i] = QeVector4{v.x * br[0].x + v.y * br[1].x + v.z * br[2].x + v.w * br[3].x,
                             v.x * br[0].y + v.y * br[1].y + v.z * br[2].y + v.w * br[3].y,
                             v.x * br[0].z + v.y * br[1].z + v.z * br[2].z + v.w * br[3].z,
                             v.x * br[0].w + v.y * br[1].w + v.z * br[2].w + v.w * br[3].w};
    }
    *out = r;
}

bool qeMatrixInverse(QeMatrix4* out, const QeMatrix4& mat)
{
    float m[16];
    std::memcpy(m, mat.row, sizeof(m));
    float inv[16];
    // inv collects the cofactors already transposed: the one belonging to row r, column c of m
    // lands at inv[4 * c + r]. Keep that index order when editing a term, since the determinant
    // below relies on it.
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];

    // Expands along the first row of m, whose cofactors sit in the first column of inv. For a
    // diagonal of (2, 2, 2, 1), inv[0] is 4 and det is 8, so the final scaling gives 0.5.
    float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    // NaN compares unequal to 0, so the finite test is needed to reject it along with infinity.
    if (det == 0.0f || !std::isfinite(det))
        return false;
    float invDet = 1.0f / det;
    for (int i = 0; i < 16; ++i)
        inv[i] *= invDet;
    std::memcpy(out->row, inv, sizeof(inv));
    return true;
}

void qeMatrixLerp(QeMatrix4* out, const QeMatrix4& a, const QeMatrix4& b, float f)
{
    float pa[16], pb[16], po[16];
    std::memcpy(pa, a.row, sizeof(pa));
    std::memcpy(pb, b.row, sizeof(pb));
    // f is not clamped, so values outside 0 to 1 extrapolate. With a = 2, b = 6 and f = 0.25 the
    // element is 1.5 + 1.5 = 3.
    for (int i = 0; i < 16; ++i)
        po[i] = f * pb[i] + (1.0f - f) * pa[i];
    std::memcpy(out->row, po, sizeof(po));
}

} // namespace qevo
