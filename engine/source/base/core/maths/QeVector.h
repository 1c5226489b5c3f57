// Small maths value types: four-float vectors, quaternions and row-vector 4x4 matrices.
// Conventions: points are row vectors (p' = p M); matrix rows 0-2 are the x, y, z axes and
// row 3 the translation; quaternions are (x, y, z, w) with w the scalar part; radians.
// Three-component operations ignore w and write 0 into it unless stated otherwise.
#pragma once
#include <cstdint>

namespace qevo {

struct alignas(16) QeVector4 {
    float x, y, z, w;

    void setZero() { x = y = z = w = 0.0f; }
    QeVector4 toPoint() const { return QeVector4{x, y, z, 1.0f}; } // x, y, z with w = 1
};

struct alignas(16) QeQuaternion {
    float x, y, z, w; // vector part x, y, z; scalar part w
};

struct alignas(16) QeMatrix4 {
    QeVector4 row[4];
};

// a when a < b, else b (so a NaN in a gives b, a NaN in b gives b).
inline float qeMinFloat(float a, float b) { return a < b ? a : b; }
// a when a > b, else b.
inline float qeMaxFloat(float a, float b) { return a > b ? a : b; }

inline QeVector4 qeVec4Subtract(const QeVector4& a, const QeVector4& b)
{
    return QeVector4{a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}
inline QeVector4 qeVec4Add(const QeVector4& a, const QeVector4& b)
{
    return QeVector4{a.x + b.x, a.y + b.y, a.z + b.z, 0.0f};
}
// (a + b) with w = 1; the w lanes of a and b are ignored.
inline QeVector4 qeVec4AddPoint(const QeVector4& a, const QeVector4& b)
{
    return QeVector4{a.x + b.x, a.y + b.y, a.z + b.z, 1.0f};
}
inline QeVector4 qeVec4Scale(const QeVector4& a, float s)
{
    return QeVector4{a.x * s, a.y * s, a.z * s, 0.0f};
}
inline float qeVec3Dot(const QeVector4& a, const QeVector4& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline QeVector4 qeVec3Cross(const QeVector4& a, const QeVector4& b)
{
    return QeVector4{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}
inline float qeVec3Length(const QeVector4& v)
{
    return __builtin_sqrtf(qeVec3Dot(v, v)); // std::sqrt without <cmath> in this widely read header
}

// Four-lane forms: w takes part like x, y and z. With a plane held as (normal, -offset) and a
// point with w = 1, qeVec4Dot4 is the point's signed distance; with w = 0 it is a plain dot.
inline float qeVec4Dot4(const QeVector4& a, const QeVector4& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}
inline QeVector4 qeVec4Add4(const QeVector4& a, const QeVector4& b)
{
    return QeVector4{a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
inline QeVector4 qeVec4Scale4(const QeVector4& a, float s)
{
    return QeVector4{a.x * s, a.y * s, a.z * s, a.w * s};
}

// The 64-bit value with its byte order reversed.
uint64_t qeSwapBytes64(uint64_t value);
// r in bits 0-7 ... a in bits 24-31; each channel is value x 255 truncated and cut to 8 bits.
uint32_t qePackColourRGBA(float r, float g, float b, float a);

void qeMatrixIdentity(QeMatrix4* out);
// out = a b (apply a first, then b, for row vectors). out may alias a or b.
void qeMatrixMultiply(QeMatrix4* out, const QeMatrix4& a, const QeMatrix4& b);
// Full 4x4 inverse by cofactors. False (and out untouched) when the determinant is 0 or not finite.
bool qeMatrixInverse(QeMatrix4* out, const QeMatrix4& m);
// p M with p taken as (x, y, z, 1); the result's w is the fourth column's sum (1 for affine M).
// Inline: the physics narrow phase calls it in its innermost loops.
inline QeVector4 qeMatrixTransformPoint(const QeMatrix4& m, const QeVector4& p)
{
    const QeVector4* r = m.row;
    return QeVector4{p.x * r[0].x + p.y * r[1].x + p.z * r[2].x + r[3].x,
                     p.x * r[0].y + p.y * r[1].y + p.z * r[2].y + r[3].y,
                     p.x * r[0].z + p.y * r[1].z + p.z * r[2].z + r[3].z,
                     p.x * r[0].w + p.y * r[1].w + p.z * r[2].w + r[3].w};
}
// v M with v taken as (x, y, z, 0); w of the result is 0.
inline QeVector4 qeMatrixTransformVector(const QeMatrix4& m, const QeVector4& v)
{
    const QeVector4* r = m.row;
    return QeVector4{v.x * r[0].x + v.y * r[1].x + v.z * r[2].x, v.x * r[0].y + v.y * r[1].y + v.z * r[2].y,
                     v.x * r[0].z + v.y * r[1].z + v.z * r[2].z, 0.0f};
}
// Every one of the sixteen elements f b + (1 - f) a; nothing is renormalised.
void qeMatrixLerp(QeMatrix4* out, const QeMatrix4& a, const QeMatrix4& b, float f);

} // namespace qevo
