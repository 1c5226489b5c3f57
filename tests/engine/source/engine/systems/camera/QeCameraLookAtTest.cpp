/*
 * Checks the look-at matrix, the camera orientation derived from it and the conversion from matrix
 * back to quaternion. Rows 0 to 2 of the matrix hold the camera's axes and row 3 the eye position.
 * The first test compares qeMatrixLookAt with worked tables. The second then uses that function as
 * the reference for qeCameraLookAt, so a failure in the first also casts doubt on the second.
 */
#include "engine/systems/camera/QeCameraLookAt.h"

#include "base/core/maths/QeTransform.h"
#include "engine/systems/camera/QeCameraView.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qevo;

namespace {

void expectRow(const QeVector4& got, float x, float y, float z, float w, const char* what)
{
    EXPECT_NEAR(got.x, x, 1e-5f) << what;
    EXPECT_NEAR(got.y, y, 1e-5f) << what;
    EXPECT_NEAR(got.z, z, 1e-5f) << what;
    // The fourth lane is compared exactly because it is a plain 0 or 1.
    EXPECT_EQ(got.w, w) << what;
}

} // namespace

TEST(QeCameraLookAt, MatrixTable)
{
    struct Case {
        const char* name;
        QeVector4 eye, target, up;
        float rows[4][3];
    };
    // Take "along +x": the direction is (1, 0, 0), so row 2 is its negative (-1, 0, 0). Row 0 is
    // up cross row 2, (0, 0, 1), and row 1 is row 2 cross row 0, (0, 1, 0). When up is parallel to
    // the view the cross product is zero, which leaves rows 0 and 1 zero while row 2 still holds.
    const Case cases[] = {
        {"down -z", {0, 0, 0, 0}, {0, 0, -10, 0}, {0, 1, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}},
        {"along +x", {1, 2, 3, 0}, {11, 2, 3, 0}, {0, 1, 0, 0}, {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}, {1, 2, 3}}},
        {"unnormalised up", {0, 0, 0, 0}, {0, 0, 5, 0}, {0, 7, 0, 0}, {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 0}}},
        {"zero direction", {4, 5, 6, 0}, {4, 5, 6, 0}, {0, 1, 0, 0}, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {4, 5, 6}}},
        {"up along the view", {0, 0, 0, 0}, {0, 10, 0, 0}, {0, 1, 0, 0}, {{0, 0, 0}, {0, 0, 0}, {0, -1, 0}, {0, 0, 0}}},
    };
    for (const Case& c : cases) {
        QeMatrix4 m;
        qeMatrixLookAt(&m, c.eye, c.target, c.up);
        for (int r = 0; r < 4; ++r)
            expectRow(m.row[r], c.rows[r][0], c.rows[r][1], c.rows[r][2], r == 3 ? 1.0f : 0.0f, c.name);
        // The camera looks along its negative z axis: -row2 points at the target.
        const QeVector4 d = qeVec4Subtract(c.target, c.eye);
        const float len = qeVec3Length(d);
        // The "zero direction" case has length 0, and dividing by it would give NaN, which fails
        // any EXPECT_NEAR.
        if (len > 0.0f) {
            EXPECT_NEAR(-m.row[2].x, d.x / len, 1e-5f) << c.name;
            EXPECT_NEAR(-m.row[2].y, d.y / len, 1e-5f) << c.name;
            EXPECT_NEAR(-m.row[2].z, d.z / len, 1e-5f) << c.name;
        }
    }
    QeMatrix4 m;
    qeMatrixLookAt(&m, QeVector4{0, 0, 0, 0}, QeVector4{0, 0, -1, 0}, QeVector4{INFINITY, 0, 0, 0});
    EXPECT_TRUE(std::isnan(m.row[0].x)); // an infinite up has no direction
}

TEST(QeCameraLookAt, ViewTurnsToTheTarget)
{
    struct Case {
        QeVector4 position, target;
    };
    const Case cases[] = {{{0, 0, 0, 1}, {0, 0, -10, 0}}, {{1, 2, 3, 1}, {11, 2, 3, 0}}, {{5, 1, 5, 1}, {-3, 4, 2, 0}},
                          {{0, 0, 0, 1}, {0, -2, 10, 0}}};
    for (const Case& c : cases) {
        QeCameraView view;
        view.position = c.position;
        qeCameraLookAt(&view, c.target);
        // Positions go in with w 1, so the 0 shows that the call clears the fourth lane while x
        // stays as it was.
        EXPECT_EQ(view.position.w, 0.0f);
        EXPECT_EQ(view.position.x, c.position.x);
        // The orientation turns the camera's -z axis onto the direction to the target.
        QeMatrix4 expected;
        qeMatrixLookAt(&expected, c.position, c.target, QeVector4{0, 1, 0, 0});
        const QeVector4 forward = qeQuaternionRotate(view.orientation, QeVector4{0, 0, -1, 0});
        EXPECT_NEAR(forward.x, -expected.row[2].x, 1e-5f);
        EXPECT_NEAR(forward.y, -expected.row[2].y, 1e-5f);
        EXPECT_NEAR(forward.z, -expected.row[2].z, 1e-5f);
        // The forward axis alone leaves the roll about the view direction open; the right axis
        // pins it.
        const QeVector4 right = qeQuaternionRotate(view.orientation, QeVector4{1, 0, 0, 0});
        EXPECT_NEAR(right.x, expected.row[0].x, 1e-5f);
        EXPECT_NEAR(right.z, expected.row[0].z, 1e-5f);
        const float n = view.orientation.x * view.orientation.x + view.orientation.y * view.orientation.y +
                        view.orientation.z * view.orientation.z + view.orientation.w * view.orientation.w;
        EXPECT_NEAR(n, 1.0f, 1e-5f);
    }
    QeCameraView fresh;
    EXPECT_EQ(fresh.height, 0.5625f);
    EXPECT_EQ(fresh.orientation.w, 1.0f);
}

TEST(QeCameraLookAt, QuaternionFromEachBranch)
{
    // Rotations whose largest diagonal element picks each branch: identity (trace), and half turns
    // about x, y and z.
    const QeQuaternion rotations[] = {{0, 0, 0, 1}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0.5f, 0.5f, 0.5f, 0.5f}};
    // The last entry, all 0.5, is a 120 degree turn whose matrix diagonal is all zero, so the
    // trace and the three diagonal elements tie.
    for (const QeQuaternion& q : rotations) {
        QeTransform t = QeTransform::fromPositionRotation(QeVector4{0, 0, 0, 1}, q);
        QeMatrix4 m;
        t.toMatrix(&m);
        const QeQuaternion back = qeQuaternionFromRotationRows(m);
        // q and -q are the same rotation, so a result of either sign must pass: (-1, 0, 0, 0)
        // against (1, 0, 0, 0) gives -1, hence the absolute value.
        const float dot = back.x * q.x + back.y * q.y + back.z * q.z + back.w * q.w;
        EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-5f);
    }
}
