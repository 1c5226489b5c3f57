/*
 * Checks the basic vector, colour and matrix helpers on small numbers that can be worked by hand.
 * Much of it is about w: some helpers force it to 0 or 1 to mark a direction or a point, while
 * those whose names end in 4 compute it like the other lanes. Matrices again act on row vectors,
 * with the translation in row 3.
 */
#include "base/core/maths/QeVector.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qevo;

TEST(QeVector, ScalarHelpers)
{
    EXPECT_EQ(qeMinFloat(1, 2), 1);
    EXPECT_EQ(qeMaxFloat(1, 2), 2);
    EXPECT_EQ(qeMinFloat(std::nanf(""), 2), 2); // a NaN never wins a comparison
    EXPECT_EQ(qeMaxFloat(std::nanf(""), 2), 2);
    const QeVector4 d = qeVec4Subtract(QeVector4{5, 6, 7, 8}, QeVector4{1, 2, 3, 4});
    EXPECT_EQ(d.x, 4);
    EXPECT_EQ(d.y, 4);
    EXPECT_EQ(d.z, 4);
    // The inputs would give 8 - 4 = 4, but a difference is a direction, so w is 0.
    EXPECT_EQ(d.w, 0);
    const QeVector4 p = qeVec4AddPoint(QeVector4{1, 2, 3, 7}, QeVector4{4, 5, 6, 9});
    EXPECT_EQ(p.x, 5);
    EXPECT_EQ(p.z, 9);
    // w is set to 1 and is not the sum 7 + 9.
    EXPECT_EQ(p.w, 1);
    EXPECT_EQ(QeVector4({1, 2, 3, 4}).toPoint().w, 1.0f);
    QeVector4 z{1, 2, 3, 4};
    z.setZero();
    EXPECT_EQ(z.x + z.y + z.z + z.w, 0.0f);
    EXPECT_EQ(qeSwapBytes64(0x0102030405060708ull), 0x0807060504030201ull);
}

TEST(QeVector, PackColour)
{
    struct Case {
        float r, g, b, a;
        uint32_t expect;
    };
    // Red fills the lowest byte and alpha the highest. Each channel is multiplied by 255 and cut
    // off, not rounded: 0.999 gives 254.745 and 0xFE, 0.004 gives 1.02 and 0x01, 0.5 gives 127.5
    // and 0x7F, 0.25 gives 63.75 and 0x3F.
    static const Case cases[] = {
        {1, 0.5f, 0, 1, 0xFF007FFFu},
        {0, 0, 0, 0, 0},
        {1, 1, 1, 1, 0xFFFFFFFFu},
        {0.999f, 0.004f, 0.5f, 0.25f, 0x3F7F01FEu},
        {2, -1, 0, 0, 0x000001FEu},       // 510 -> 0xFE; -255 -> 0x01 (low 8 bits)
        {std::nanf(""), 1e30f, 0, 0, 0},  // out of range: the hardware's indefinite value, low byte 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(qePackColourRGBA(c.r, c.g, c.b, c.a), c.expect) << c.r << " " << c.g;
}

TEST(QeVector, MatrixInverseAndMultiply)
{
    const QeMatrix4 m{{{2, 0, 0, 0}, {0, 0, 3, 0}, {0, -1, 0, 0}, {4, 5, 6, 1}}};
    QeMatrix4 inv, prod;
    ASSERT_TRUE(qeMatrixInverse(&inv, m));
    qeMatrixMultiply(&prod, m, inv);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(prod.row[i].x, i == 0 ? 1 : 0, 1e-6f);
        EXPECT_NEAR(prod.row[i].y, i == 1 ? 1 : 0, 1e-6f);
        EXPECT_NEAR(prod.row[i].z, i == 2 ? 1 : 0, 1e-6f);
        EXPECT_NEAR(prod.row[i].w, i == 3 ? 1 : 0, 1e-6f);
    }
    // The input w of 0 is ignored and row 3 is still added: x = 2 + 4 = 6, y = -1 + 5 = 4, z = 3 +
    // 6 = 9.
    const QeVector4 p = qeMatrixTransformPoint(m, QeVector4{1, 1, 1, 0});
    EXPECT_EQ(p.x, 6);
    EXPECT_EQ(p.y, 4);
    EXPECT_EQ(p.z, 9);
    EXPECT_EQ(p.w, 1);
    QeMatrix4 untouched = m;
    // An all-zero matrix has no inverse; the call reports this and leaves the output as it was.
    EXPECT_FALSE(qeMatrixInverse(&untouched, QeMatrix4{}));
    EXPECT_EQ(untouched.row[3].y, 5);
}

TEST(QeVector, FourLaneOperationsIncludeW)
{
    // The first three parts are the normal and w is minus the distance along it, so a point at
    // height 3 gives 3 - 2 = 1.
    const QeVector4 plane{0, 1, 0, -2}; // y = 2
    EXPECT_EQ(qeVec4Dot4(QeVector4{5, 3, 7, 1}, plane), 1.0f);  // a point: its distance
    EXPECT_EQ(qeVec4Dot4(QeVector4{5, 3, 7, 0}, plane), 3.0f);  // a direction: the plain dot
    const QeVector4 sum = qeVec4Add4(QeVector4{1, 2, 3, 4}, QeVector4{1, 1, 1, 1});
    EXPECT_EQ(sum.w, 5.0f);
    EXPECT_EQ(qeVec4Scale4(QeVector4{1, 2, 3, 4}, 2).w, 8.0f);
    // A point moved by an offset stays a point, whatever either w held.
    const QeVector4 moved = qeVec4AddPoint(QeVector4{1, 2, 3, 7}, QeVector4{4, 5, 6, 9});
    EXPECT_EQ(moved.x, 5.0f);
    EXPECT_EQ(moved.y, 7.0f);
    EXPECT_EQ(moved.z, 9.0f);
    EXPECT_EQ(moved.w, 1.0f);
}
