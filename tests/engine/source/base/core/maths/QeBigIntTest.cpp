/*
 * Exercises a sign-and-magnitude integer that keeps its 16-bit limbs, lowest first, in storage
 * supplied by the caller. Small values are checked through toInt64, and large random ones by
 * multiplying, adding a remainder and dividing back. Failing calls are checked for the returned
 * code, for the same code in a QeErrnoScope, and for what they leave in the result: arithmetic
 * zeroes it, a failed stream read keeps the old value.
 */
#include "base/core/maths/QeBigInt.h"
#include "base/core/streams/QeMemoryStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace qevo;

namespace {

// Room for the largest number. It must outlive the QeBigInt built on it, and two live numbers need
// separate storage unless sharing is intended.
struct Storage {
    uint16_t limbs[QeBigInt::kMaxBits / 16];
};

// Rebuilds the value from the lowest four limbs, so it suits magnitudes below 2^63. It goes by
// capacity and not by length, so stale limbs above the length would show up as a wrong value.
int64_t toInt64(const QeBigInt& v)
{
    uint64_t m = 0;
    for (uint32_t i = 0; i < 4 && i < (v.capacity() + 15) / 16; ++i)
        m |= uint64_t(v.limbs()[i]) << (16 * i);
    return v.isNegative() ? -int64_t(m) : int64_t(m);
}

// Xorshift state: it must not be zero, or each later draw would be zero too. The fixed start makes
// runs repeatable.
uint64_t g_state = 0x243F6A8885A308D3ull;
uint16_t nextLimb()
{
    g_state ^= g_state << 13;
    g_state ^= g_state >> 7;
    g_state ^= g_state << 17;
    return uint16_t(g_state >> 20);
}

} // namespace

TEST(QeBigInt, SetIntStoresMagnitudeAndSignedLength)
{
    Storage s;
    QeBigInt v(s.limbs, 256);
    EXPECT_EQ(v.length(), 0);
    EXPECT_EQ(v.setInt(-5), QE_OK);
    // Length counts magnitude bits and carries the sign: 5 is binary 101, so -5 has length -3.
    EXPECT_EQ(v.length(), -3);
    EXPECT_EQ(v.limbs()[0], 5);
    EXPECT_EQ(v.limbs()[1], 0);
    v.setInt(INT32_MIN);
    // The magnitude 2^31 does not fit an int32_t, but it does fit 32 unsigned bits.
    EXPECT_EQ(v.length(), -32);
    EXPECT_EQ(toInt64(v), int64_t(INT32_MIN));
    v.setInt(0);
    // A stored zero has length 1, while a number never set has length 0; both count as zero.
    EXPECT_EQ(v.length(), 1);
    EXPECT_TRUE(v.isZero());
    EXPECT_TRUE(v.isEven());
    QeBigInt none(nullptr, 0);
    QeErrnoScope scope;
    EXPECT_EQ(none.setInt(3), QE_ENOMEM);
    EXPECT_EQ(none.bitLength(), 0u);
    EXPECT_EQ(scope.code, QE_ENOMEM);
}

TEST(QeBigInt, ComparesSigned)
{
    struct Case {
        int32_t a, b;
        bool less, equal;
    };
    // 70000 and 69999 share their high limb and differ only in the low one, while 5 and 70000
    // differ in limb count. For two negatives the larger magnitude is the smaller value.
    const Case cases[] = {
        {-2, 1, true, false},   {-2, -3, false, false}, {0, 0, false, true},  {-3, -2, true, false},
        {70000, 69999, false, false}, {5, 70000, true, false}, {-70000, -70000, false, true},
    };
    for (const Case& c : cases) {
        Storage sa, sb;
        QeBigInt a(sa.limbs, 128, c.a), b(sb.limbs, 128, c.b);
        EXPECT_EQ(a.lessThan(b), c.less) << c.a << " " << c.b;
        EXPECT_EQ(a.greaterOrEqual(b), !c.less) << c.a << " " << c.b;
        EXPECT_EQ(a.equals(b), c.equal) << c.a << " " << c.b;
    }
    Storage sz, sf;
    QeBigInt fresh(sf.limbs, 128);
    QeBigInt zero(sz.limbs, 128, 0);
    EXPECT_TRUE(fresh.equals(zero)); // lengths 0 and 1, both zero
}

TEST(QeBigInt, DividesWithRemainderTakingTheDividendsSign)
{
    struct Case {
        int32_t a, b;
        int64_t q, r;
    };
    // Only the remainder carries the dividend's sign: -7 / 2 is expected as quotient 3, remainder
    // -1. The divisors 65536 and 70001 need two limbs; the last row gives 28571 remainder 1429.
    const Case cases[] = {
        {7, 2, 3, 1}, {-7, 2, 3, -1}, {1, 2, 0, 1}, {-1, 2, 0, -1}, {65536 * 3 + 5, 65536, 3, 5},
        {2000000000, 70001, 2000000000 / 70001, 2000000000 % 70001},
    };
    for (const Case& c : cases) {
        Storage sa, sb, sq, sr;
        QeBigInt a(sa.limbs, 128, c.a), b(sb.limbs, 128, c.b), q(sq.limbs, 128), r(sr.limbs, 128);
        EXPECT_EQ(a.divide(b, q, r), QE_OK);
        EXPECT_EQ(toInt64(q), c.q) << c.a << "/" << c.b;
        EXPECT_EQ(toInt64(r), c.r) << c.a << "%" << c.b;
    }
    Storage sa, sb, sq, sr;
    // r starts at 9 so that the zero check below proves the failed division cleared it.
    QeBigInt a(sa.limbs, 128, 7), zero(sb.limbs, 128, 0), q(sq.limbs, 128), r(sr.limbs, 128, 9);
    QeErrnoScope scope;
    EXPECT_EQ(a.divide(zero, q, r), QE_EINVAL);
    EXPECT_TRUE(r.isZero());
    // A negative divisor is refused in the same way as zero.
    zero.setInt(-3);
    EXPECT_EQ(a.divide(zero, q, r), QE_EINVAL);
    EXPECT_EQ(scope.code, QE_EINVAL);
}

TEST(QeBigInt, LargeProductsDivideBackExactly)
{
    // (a * b + c) / b == a remainder c, for random 2048-bit scale operands.
    for (int round = 0; round < 60; ++round) {
        // At most 60 limbs each, so the product needs at most 120 of the 128 limbs and adding c
        // cannot overflow.
        uint32_t aLimbs = 1 + nextLimb() % 60, bLimbs = 1 + nextLimb() % 60;
        std::vector<uint16_t> aw(aLimbs), bw(bLimbs), cw(bLimbs);
        for (auto& w : aw)
            w = nextLimb();
        for (auto& w : bw)
            w = nextLimb();
        if (round % 4 == 0)
            bw.back() = 0x0001; // a divisor with many leading zero bits
        // The top limb of b must not be zero: it keeps b non-zero and, with the top limb of c
        // zero, makes c < b.
        if (bw.back() == 0)
            bw.back() = 1;
        for (uint32_t i = 0; i < bLimbs; ++i)
            cw[i] = i + 1 < bLimbs ? nextLimb() : 0; // c < b
        Storage sa, sb, sc, sp, sq, sr;
        QeBigInt a(sa.limbs, 2048, true, aw.data(), aLimbs * 2);
        QeBigInt b(sb.limbs, 2048, true, bw.data(), bLimbs * 2);
        QeBigInt c(sc.limbs, 2048, true, cw.data(), bLimbs * 2);
        QeBigInt p(sp.limbs, 2048), q(sq.limbs, 2048), r(sr.limbs, 2048);
        ASSERT_EQ(a.multiply(b, p), QE_OK);
        // p += c, limb by limb
        uint32_t carry = 0;
        // Copies the full 2048 bits, so the limbs above the product's length must be zero as well.
        std::vector<uint16_t> pw(p.limbs(), p.limbs() + 128);
        for (uint32_t i = 0; i < 128; ++i) {
            // The sum is formed in 32 bits: 0xFFFF + 1 gives 0x10000, which stores 0 and carries
            // 1.
            uint32_t t = pw[i] + (i < bLimbs ? cw[i] : 0u) + carry;
            pw[i] = uint16_t(t);
            carry = t >> 16;
        }
        // Takes over the storage of p, which must not be used from here on; pw already holds the
        // copy.
        QeBigInt sum(sp.limbs, 2048, true, pw.data(), 256);
        ASSERT_EQ(sum.divide(b, q, r), QE_OK);
        EXPECT_TRUE(q.equals(a)) << round;
        EXPECT_TRUE(r.equals(c)) << round;
        // In place: the quotient may be the dividend itself.
        ASSERT_EQ(sum.divide(b, sum, r), QE_OK);
        EXPECT_TRUE(sum.equals(a)) << round;
    }
}

TEST(QeBigInt, MultiplySignsAndOverflow)
{
    Storage sa, sb, sp;
    QeBigInt a(sa.limbs, 128, -300), b(sb.limbs, 128, 7), p(sp.limbs, 128);
    EXPECT_EQ(a.multiply(b, p), QE_OK);
    EXPECT_EQ(toInt64(p), -2100);
    EXPECT_EQ(a.multiply(a, p), QE_OK);
    EXPECT_EQ(toInt64(p), 90000);
    EXPECT_EQ(a.multiply(b, a), QE_OK); // result may be an operand
    EXPECT_EQ(toInt64(a), -2100);

    std::vector<uint16_t> words(94, 0xFFFF); // 1504 bits
    // 93 full limbs and 12 bits make 1488 + 12 = 1500. The product needs about 3000 bits, more
    // than the 2048 available.
    words.back() = 0x0FFF;                   // 1500 bits
    Storage sx, sy, sr;
    QeBigInt x(sx.limbs, 2048, true, words.data(), 188), y(sy.limbs, 2048, true, words.data(), 188);
    QeBigInt r(sr.limbs, 2048, 12345);
    EXPECT_EQ(x.bitLength(), 1500u);
    QeErrnoScope scope;
    EXPECT_EQ(x.multiply(y, r), QE_EOVERFLOW);
    EXPECT_EQ(scope.code, QE_EOVERFLOW);
    EXPECT_TRUE(r.isZero());
}

TEST(QeBigInt, ShiftRightKeepsTheSign)
{
    Storage sa, sr;
    QeBigInt a(sa.limbs, 128, -0x12345678), r(sr.limbs, 128);
    // The shift works on the magnitude and so rounds towards zero; an arithmetic shift would give
    // -0x1234568 here.
    a.shiftRight(4, r);
    EXPECT_EQ(toInt64(r), -0x1234567);
    a.shiftRight(20, r);
    EXPECT_EQ(toInt64(r), -0x123);
    a.shiftRight(40, r);
    EXPECT_TRUE(r.isZero());
    a.shiftRight(16, a);
    EXPECT_EQ(toInt64(a), -0x1234);
    EXPECT_EQ(a.limbBytes(), 2u);
}

TEST(QeBigInt, StreamFormInBothByteOrders)
{
    for (bool swapped : {false, true}) {
        Storage sa, sb;
        QeBigInt a(sa.limbs, 256, -0x7654321), b(sb.limbs, 256);
        uint8_t block[64];
        QeMemoryStream out(block, sizeof(block));
        ASSERT_EQ(a.write(out, swapped), QE_OK);
        EXPECT_EQ(out.tell(), 4u + 4u + 1u);
        // The form is a 4-byte limb byte count, the limbs lowest first, then a sign byte that is 0
        // for negative. Swapping turns the bytes within the count and within each limb, but keeps
        // the limb order: 0x4321 then 0x0765.
        const uint8_t expectLe[] = {4, 0, 0, 0, 0x21, 0x43, 0x65, 0x07, 0};
        const uint8_t expectBe[] = {0, 0, 0, 4, 0x43, 0x21, 0x07, 0x65, 0};
        EXPECT_EQ(memcmp(block, swapped ? expectBe : expectLe, 9), 0);
        QeMemoryReadStream in(block, 9);
        ASSERT_EQ(b.read(in, swapped), QE_OK);
        EXPECT_TRUE(a.equals(b));
        EXPECT_TRUE(b.isNegative());
    }
}

TEST(QeBigInt, StreamFormRejectsOversizedAndShortInput)
{
    Storage s;
    QeBigInt v(s.limbs, 64, 42); // 8 bytes of storage
    // The count asks for 10 bytes, but the number holds 8.
    const uint8_t tooBig[] = {10, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1};
    QeMemoryReadStream a(tooBig, sizeof(tooBig));
    QeErrnoScope scope;
    EXPECT_EQ(v.read(a, false), QE_EOVERFLOW);
    EXPECT_EQ(scope.code, QE_EOVERFLOW);
    EXPECT_EQ(toInt64(v), 42);
    // The count promises 4 bytes and only 2 follow.
    const uint8_t shortData[] = {4, 0, 0, 0, 1, 2};
    QeMemoryReadStream b(shortData, sizeof(shortData));
    EXPECT_EQ(v.read(b, false), QE_EOVERFLOW);
    EXPECT_EQ(toInt64(v), 42);
    // The limb is complete, but the sign byte is missing.
    const uint8_t noSign[] = {2, 0, 0, 0, 1, 2};
    QeMemoryReadStream c(noSign, sizeof(noSign));
    EXPECT_EQ(v.read(c, false), QE_EOVERFLOW);
    EXPECT_EQ(toInt64(v), 42);
    const uint8_t ok[] = {2, 0, 0, 0, 0x34, 0x12, 1};
    QeMemoryReadStream d(ok, sizeof(ok));
    EXPECT_EQ(v.read(d, false), QE_OK);
    EXPECT_EQ(toInt64(v), 0x1234);
}
