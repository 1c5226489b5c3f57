/*
 * Checks transforms made of position, rotation and scale against matrices, quaternion helpers and
 * their own inverses. Matrices act on row vectors, so the rows hold the scaled axes and row 3
 * holds the position. Most cases run over one shared table of rotations, scales and positions,
 * going from transform to matrix and back through qeMatrixDecompose. Quaternions are compared up
 * to sign, and tolerances grow where large positions or scales magnify rounding. The last test
 * compares the product with the scalar helpers by bit pattern instead of by tolerance.
 */
#include "base/core/maths/QeTransform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace qevo;

namespace {

// A tolerance of 0 demands equal values, which callers use where numbers should be copied without
// arithmetic. The w lane is checked like the others, so callers must pass the w they expect.
void expectVec(const QeVector4& v, float x, float y, float z, float w, float tol, const char* what)
{
    EXPECT_NEAR(v.x, x, tol) << what;
    EXPECT_NEAR(v.y, y, tol) << what;
    EXPECT_NEAR(v.z, z, tol) << what;
    EXPECT_NEAR(v.w, w, tol) << what;
}

void expectMatrixNear(const QeMatrix4& a, const QeMatrix4& b, float tol, const char* what)
{
    for (int i = 0; i < 4; ++i)
        expectVec(a.row[i], b.row[i].x, b.row[i].y, b.row[i].z, b.row[i].w, tol, what);
}

// Divides by the axis length, so the axis may have any length except zero. A quarter turn about
// (0, 1, 0) gives s = sin(pi/4) = 0.7071 and the quaternion (0, 0.7071, 0, 0.7071).
QeQuaternion axisAngle(float x, float y, float z, float angle)
{
    const float len = std::sqrt(x * x + y * y + z * z);
    const float s = std::sin(angle * 0.5f) / len;
    return QeQuaternion{x * s, y * s, z * s, std::cos(angle * 0.5f)};
}

// Same rotation: q and -q are equal rotations.
void expectSameRotation(const QeQuaternion& a, const QeQuaternion& b, float tol, const char* what)
{
    // A negative dot product means the two lie in opposite hemispheres, so b is negated before the
    // parts are compared.
    const float sign = (a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w) < 0.0f ? -1.0f : 1.0f;
    EXPECT_NEAR(a.x, sign * b.x, tol) << what;
    EXPECT_NEAR(a.y, sign * b.y, tol) << what;
    EXPECT_NEAR(a.z, sign * b.z, tol) << what;
    EXPECT_NEAR(a.w, sign * b.w, tol) << what;
}

// The order here is rotation, scale, position, while QeTransform is initialised as position,
// rotation, scale. Tests therefore pass the fields by name instead of copying the braces.
struct TrsCase {
    QeQuaternion rotation;
    QeVector4 scale;
    QeVector4 position;
    const char* name;
};

// The scales are all positive, so a decomposition can be compared with them directly; a pair of
// negative scales could equally be read as a half turn. Angles near pi make the trace 1 + 2
// cos(angle) negative, as with 3.0, which gives about -0.98.
const TrsCase kTrsCases[] = {
    {{0, 0, 0, 1}, {1, 1, 1, 0}, {0, 0, 0, 0}, "identity"},
    {{0, 0, 0, 1}, {2, 3, 4, 0}, {5, 6, 7, 0}, "scale only"},
    {axisAngle(0, 1, 0, 0.7f), {1, 1, 1, 0}, {-1, 2, 3, 0}, "yaw"},
    {axisAngle(1, 2, 3, 2.0f), {0.5f, 2, 7, 0}, {10, -20, 30, 0}, "oblique"},
    {axisAngle(1, 0, 0, 3.1415927f), {1, 1, 1, 0}, {0, 0, 0, 0}, "half turn x (trace < 0)"},
    {axisAngle(0, 0, 1, 3.0f), {3, 3, 3, 0}, {1, 1, 1, 0}, "near half turn z"},
    {axisAngle(-1, 1, 0.2f, 2.9f), {0.01f, 50, 1, 0}, {0, 0, 0, 0}, "uneven scale"},
};

} // namespace

TEST(QeTransform, ToMatrixOfScaleAndPosition)
{
    const QeTransform t{{5, 6, 7, 0}, {0, 0, 0, 1}, {2, 3, 4, 0}};
    QeMatrix4 m;
    t.toMatrix(&m);
    // The position is given with w = 0, yet row 3 must end in 1, so toMatrix has to write that
    // element itself.
    expectVec(m.row[0], 2, 0, 0, 0, 0, "row 0");
    expectVec(m.row[1], 0, 3, 0, 0, 0, "row 1");
    expectVec(m.row[2], 0, 0, 4, 0, 0, "row 2");
    expectVec(m.row[3], 5, 6, 7, 1, 0, "row 3");
}

TEST(QeTransform, MatrixRotatesRowVectorsAsTheQuaternionDoes)
{
    for (const TrsCase& c : kTrsCases) {
        const QeTransform t{{0, 0, 0, 0}, c.rotation, {1, 1, 1, 0}};
        QeMatrix4 m;
        t.toMatrix(&m);
        // With w = 0 the vector is a direction, so row 3 of the matrix adds nothing to it.
        const QeVector4 v{0.3f, -1.2f, 2.5f, 0};
        const QeVector4 a = qeMatrixTransformVector(m, v);
        const QeVector4 b = qeQuaternionRotate(c.rotation, v);
        expectVec(a, b.x, b.y, b.z, 0, 1e-5f, c.name);
    }
    // A quarter turn about y takes x to -z (right-handed).
    const QeVector4 r = qeQuaternionRotate(axisAngle(0, 1, 0, 1.5707964f), QeVector4{1, 0, 0, 5});
    // The input w of 5 must come out as 0: the rotation does not carry w through.
    expectVec(r, 0, 0, -1, 0, 1e-6f, "quarter yaw");
}

TEST(QeTransform, InverseThenMultiplyIsIdentity)
{
    // Both orders give the identity even with uneven scale, because multiply combines scales lane
    // by lane and moves the child position by the parent rotation alone.
    for (const TrsCase& c : kTrsCases) {
        const QeTransform t{c.position, c.rotation, c.scale};
        QeTransform inv, r1, r2;
        qeTransformInverse(&inv, t);
        QeTransform::multiply(&r1, inv, t);
        QeTransform::multiply(&r2, t, inv);
        for (const QeTransform* r : {&r1, &r2}) {
            // Passing the result's own w as the expected value leaves that lane out of the check.
            // The tolerance grows with the position, since a rotation error is multiplied by the
            // distance it acts on.
            expectVec(r->position, 0, 0, 0, r->position.w, 2e-5f * (1 + std::fabs(c.position.x) + std::fabs(c.position.y) + std::fabs(c.position.z)), c.name);
            expectSameRotation(r->rotation, QeQuaternion{0, 0, 0, 1}, 1e-6f, c.name);
            // The w lanes are multiplied too and must stay 0. A reciprocal of the zero w in the
            // inverse would give infinity times 0, a NaN, and fail here.
            expectVec(r->scale, 1, 1, 1, 0, 1e-6f, c.name);
        }
    }
}

TEST(QeTransform, MultiplyComposesLikeMatricesWithoutScale)
{
    // Unit scales are required for this comparison: a matrix product would scale the child
    // position by the parent, while multiply only rotates and offsets it.
    const QeTransform parent{{1, 2, 3, 0}, axisAngle(1, 1, 0, 0.8f), {1, 1, 1, 0}};
    const QeTransform child{{-4, 0.5f, 2, 0}, axisAngle(0, 0, 1, -1.1f), {1, 1, 1, 0}};
    QeTransform both;
    QeTransform::multiply(&both, parent, child);
    QeMatrix4 mp, mc, mb, expect;
    parent.toMatrix(&mp);
    child.toMatrix(&mc);
    both.toMatrix(&mb);
    qeMatrixMultiply(&expect, mc, mp); // row vectors: child first, then parent
    expectMatrixNear(mb, expect, 1e-5f, "compose");
}

TEST(QeTransform, FromEulerAndYaw)
{
    QeTransform t;
    // Three different angles make the order of the axes visible. With half angles 0.15, 0.25 and
    // 0.35, x = sin(0.15) cos(0.25) cos(0.35) + cos(0.15) sin(0.25) sin(0.35) = 0.1360 + 0.0839 =
    // 0.2199. In z the two products also add, 0.3285 + 0.0347; the opposite order would subtract
    // them.
    qeTransformFromEuler(&t, QeVector4{0.3f, 0.5f, 0.7f, 0});
    EXPECT_NEAR(t.rotation.x, 0.2199f, 5e-5f);
    EXPECT_NEAR(t.rotation.y, 0.18015f, 5e-6f);
    EXPECT_NEAR(t.rotation.z, 0.36324f, 5e-6f);
    EXPECT_NEAR(t.rotation.w, 0.88727f, 5e-6f);
    expectVec(t.position, 0, 0, 0, 0, 0, "euler position");
    expectVec(t.scale, 1, 1, 1, 0, 0, "euler scale");

    // t still holds the Euler rotation, so the exact zeros below also show that x and z are
    // overwritten.
    qeTransformFromYaw(&t, 1.0f);
    EXPECT_EQ(t.rotation.x, 0.0f);
    EXPECT_NEAR(t.rotation.y, std::sin(0.5), 1e-7);
    EXPECT_EQ(t.rotation.z, 0.0f);
    EXPECT_NEAR(t.rotation.w, std::cos(0.5), 1e-7);
    expectVec(t.scale, 1, 1, 1, 0, 0, "yaw scale");
}

TEST(QeTransform, QuaternionMatrixQuaternionRoundTrip)
{
    for (const TrsCase& c : kTrsCases) {
        const QeTransform t{c.position, c.rotation, {1, 1, 1, 0}};
        QeMatrix4 m;
        t.toMatrix(&m);
        QeTransform back;
        ASSERT_TRUE(qeMatrixDecompose(m, &back)) << c.name;
        expectSameRotation(back.rotation, c.rotation, 2e-6f, c.name);
    }
}

TEST(QeTransform, DecomposeGivesTheTransformBack)
{
    for (const TrsCase& c : kTrsCases) {
        const QeTransform t{c.position, c.rotation, c.scale};
        QeMatrix4 m;
        t.toMatrix(&m);
        QeTransform d;
        ASSERT_TRUE(qeMatrixDecompose(m, &d)) << c.name;
        // The position must come back exactly, with w = 0 although row 3 of the matrix ends in 1.
        expectVec(d.position, c.position.x, c.position.y, c.position.z, 0, 0, c.name);
        expectSameRotation(d.rotation, c.rotation, 2e-5f, c.name);
        // The allowance follows scale.y, the large one in the uneven case: 2e-5 * 50 = 1e-3.
        expectVec(d.scale, c.scale.x, c.scale.y, c.scale.z, 0, 2e-5f * std::fmax(1.0f, c.scale.y), c.name);
        QeMatrix4 again;
        d.toMatrix(&again);
        expectMatrixNear(again, m, 5e-5f * std::fmax(1.0f, c.scale.y), c.name);
    }
}

TEST(QeTransform, DecomposeOfMirrorAndShear)
{
    // A mirror keeps a proper rotation and carries the sign in one scale.
    QeMatrix4 mirror{{{-2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {1, 2, 3, 1}}};
    QeTransform d;
    ASSERT_TRUE(qeMatrixDecompose(mirror, &d));
    const QeQuaternion& q = d.rotation;
    EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-6f);
    // The determinant is -2 * 3 * 4 = -24, which no rotation can supply. Only the sign of the
    // product is tested, so which axis carries the minus is left open.
    EXPECT_LT(d.scale.x * d.scale.y * d.scale.z, 0.0f);
    QeMatrix4 again;
    d.toMatrix(&again);
    expectMatrixNear(again, mirror, 1e-5f, "mirror");

    // A sheared matrix still gives a unit rotation (the orthogonal polar factor).
    QeMatrix4 shear{{{1, 0.4f, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    ASSERT_TRUE(qeMatrixDecompose(shear, &d));
    EXPECT_NEAR(d.rotation.x * d.rotation.x + d.rotation.y * d.rotation.y + d.rotation.z * d.rotation.z +
                    d.rotation.w * d.rotation.w, 1.0f, 1e-6f);
    // For this 2x2 block the polar angle is atan((0.4 - 0) / (1 + 1)) = atan(0.2), about 0.197,
    // and the quaternion stores the sine of half of it, about 0.0985.
    EXPECT_NEAR(d.rotation.z, std::sin(std::atan(0.2) / 2), 1e-5f); // polar factor of a shear

    // Singular: reported, no NaN from a zero axis.
    QeMatrix4 flat{{{1, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    EXPECT_FALSE(qeMatrixDecompose(flat, &d));
    // The scale is written even when the call returns false, so a caller can see which axis
    // collapsed.
    EXPECT_EQ(d.scale.y, 0.0f);
}

TEST(QeTransform, MatrixLerpIsPerElement)
{
    QeMatrix4 a, b, out;
    qeMatrixIdentity(&a);
    b = QeMatrix4{{{3, 1, 0, 0}, {0, 5, 0, 0}, {0, 0, -1, 0}, {4, 4, 4, 1}}};
    qeMatrixLerp(&out, a, b, 0.25f);
    // 1 + (3 - 1) * 0.25 = 1.5 and 0 + (1 - 0) * 0.25 = 0.25.
    expectVec(out.row[0], 1.5f, 0.25f, 0, 0, 1e-7f, "lerp row 0");
    expectVec(out.row[1], 0, 2, 0, 0, 1e-7f, "lerp row 1");
    expectVec(out.row[2], 0, 0, 0.5f, 0, 1e-7f, "lerp row 2");
    expectVec(out.row[3], 1, 1, 1, 1, 1e-7f, "lerp row 3");
}

// Every branch of the axes-to-quaternion conversion (positive trace, then each largest diagonal
// term) gives back the rotation whose matrix rows are the axes.
TEST(QeTransform, QuaternionFromAxesInvertsToMatrix)
{
    // The trace is 1 + 2 cos(angle): 0.7 gives 2.53 and 2.0 gives 0.17, both positive. The last
    // three have a negative trace, with x, y and z in turn as the largest diagonal term.
    const struct {
        QeQuaternion rotation;
        const char* name;
    } cases[] = {
        {{0, 0, 0, 1}, "identity"},
        {axisAngle(0, 1, 0, 0.7f), "yaw"},
        {axisAngle(1, 2, 3, 2.0f), "oblique"},
        {axisAngle(1, 0, 0, 3.1415927f), "half turn x"},
        {axisAngle(0, 1, 0, 3.1415927f), "half turn y"},
        {axisAngle(0, 0, 1, 3.0f), "near half turn z"},
    };
    for (const auto& c : cases) {
        QeTransform t = QeTransform::fromPositionRotation({0, 0, 0, 0}, c.rotation);
        QeMatrix4 m;
        t.toMatrix(&m);
        expectSameRotation(qeQuaternionFromAxes(m.row[0], m.row[1], m.row[2]), c.rotation, 1e-5f, c.name);
    }
}

// The lane-wise product against the scalar helpers it stands for, bit for bit, over awkward
// values (non-unit quaternions, negative zeros, tiny and large parts) and with out aliasing
// either input.
TEST(QeTransform, MultiplyIsTheScalarHelpersToTheBit)
{
    const float parts[] = {0.0f, -0.0f, 1.0f, -0.5f, 0.3f, 1e-20f, -3e7f, 0.70710677f, 12.25f, -1e-38f};
    const uint32_t n = sizeof(parts) / sizeof(parts[0]);
    const auto part = [&](uint32_t& state) { // a fixed walk through the table
        // Unsigned arithmetic wraps modulo 2^32, so each run sees the same values. The index comes
        // from the high half because the low bits of such a sequence repeat quickly. From state 1
        // the next state is 1015568748, whose high half is 15496, so entry 6 is picked first.
        state = state * 1664525u + 1013904223u;
        return parts[(state >> 16) % n];
    };
    // Bit patterns are compared because 0.0f == -0.0f holds as floats and would hide a lost sign.
    const auto bits = [](const float* f, uint32_t count) {
        std::vector<uint32_t> out(count);
        std::memcpy(out.data(), f, count * 4);
        return out;
    };
    uint32_t state = 1;
    for (int round = 0; round < 2000; ++round) {
        QeTransform parent, child;
        // Each pointer is the start of four adjacent floats, x to w, so the fill below depends on
        // that layout.
        float* fields[] = {&parent.position.x, &parent.rotation.x, &parent.scale.x,
                           &child.position.x,  &child.rotation.x,  &child.scale.x};
        for (float* f : fields)
            for (int k = 0; k < 4; ++k)
                f[k] = part(state);
        QeTransform expected;
        expected.rotation = qeQuaternionMultiply(parent.rotation, child.rotation);
        const QeVector4 moved = qeQuaternionRotate(parent.rotation, child.position);
        // The position w comes from the parent unchanged, while the scale w below is a product
        // like the other lanes.
        expected.position = QeVector4{parent.position.x + moved.x, parent.position.y + moved.y,
                                      parent.position.z + moved.z, parent.position.w};
        expected.scale = QeVector4{parent.scale.x * child.scale.x, parent.scale.y * child.scale.y,
                                   parent.scale.z * child.scale.z, parent.scale.w * child.scale.w};
        QeTransform out, intoParent = parent, intoChild = child;
        QeTransform::multiply(&out, parent, child);
        // Here and in the next call the output is also an input, so multiply must not overwrite a
        // part it has yet to read.
        QeTransform::multiply(&intoParent, intoParent, child);
        QeTransform::multiply(&intoChild, parent, intoChild);
        // Reads 12 floats from position.x on, which needs position, rotation and scale to follow
        // one another without padding.
        for (const QeTransform* got : {&out, &intoParent, &intoChild})
            ASSERT_EQ(bits(&got->position.x, 12), bits(&expected.position.x, 12)) << "round " << round;
    }
}
