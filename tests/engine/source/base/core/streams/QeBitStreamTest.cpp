/*
 * Tests a bit stream that packs fields least significant bit first behind one leading mode bit. In
 * tagged mode, typed fields carry 5-bit type tags and ranged fields also their bounds, so a reader
 * can detect a mismatch; in plain mode, writer and reader must agree on order and ranges by
 * themselves. Separate read and write positions let a test write and then read through one object,
 * or bind a second, read-only stream to the written bits. A failed read sets an error that makes
 * later field reads fail, while a failed write leaves the buffer and position alone.
 */
#include "base/core/streams/QeBitStream.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <vector>

using namespace qevo;

TEST(QeBitStream, ModeBitAndLeastSignificantBitFirst)
{
    // Starting from all ones shows that zero bits are really written. Attaching clears bit 0,
    // giving 0xFE, and the value 101 in bits 1 to 3 then gives 0xFA.
    uint8_t buffer[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    QeBitStream s;
    s.attach(buffer, sizeof(buffer), false);
    EXPECT_EQ(s.getWritePosition(), 1u);
    EXPECT_EQ(s.getReadPosition(), 1u);
    uint8_t value = 0x5; // 101
    ASSERT_TRUE(s.writeBits(&value, 3));
    // mode bit 0, then 1,0,1; bits 4..7 keep what the buffer held
    EXPECT_EQ(buffer[0], 0xFA);
    EXPECT_EQ(buffer[1], 0xFF);

    uint8_t tagged[2] = {0, 0};
    s.attach(tagged, sizeof(tagged), true);
    // The mode bit is in the buffer as soon as the stream is attached, before the first field.
    EXPECT_EQ(tagged[0], 0x01);
    EXPECT_TRUE(s.isTagged());
}

TEST(QeBitStream, WritePastTheEndFailsAndLeavesEverything)
{
    uint8_t buffer[4] = {};
    QeBitStream s;
    s.attach(buffer, sizeof(buffer), false);
    uint32_t ones = 0x7FFFFFFF;
    // With the mode bit this fills the 32 bits of the buffer exactly, so one more bit has no room.
    ASSERT_TRUE(s.writeBits(&ones, 31));
    uint8_t before[4];
    memcpy(before, buffer, 4);
    uint8_t one = 1;
    EXPECT_FALSE(s.writeBits(&one, 1));
    EXPECT_EQ(s.getWritePosition(), 32u);
    EXPECT_EQ(memcmp(before, buffer, 4), 0);
    EXPECT_TRUE(s.writeBits(&one, 0)); // nothing to write still succeeds
    EXPECT_FALSE(s.hasError());        // writes never set the read error
}

TEST(QeBitStream, ReadingPastTheEndIsAStickyError)
{
    const uint8_t data[2] = {0xFE, 0x03}; // mode 0, then nine 1 bits
    QeBitStream s;
    s.attachBits(data, 10);
    EXPECT_FALSE(s.isTagged());
    uint16_t v = 0;
    ASSERT_TRUE(s.readBits(&v, 9));
    EXPECT_EQ(v, 0x1FF);
    // A marker value: the failed read below must leave its destination untouched.
    uint8_t b = 0xAA;
    EXPECT_FALSE(s.readBits(&b, 1));
    EXPECT_TRUE(s.hasError());
    EXPECT_EQ(b, 0xAA);
    EXPECT_EQ(s.getReadPosition(), 10u);
    uint8_t nothing[1];
    // A read of zero bits succeeds even with the error set, whereas skipBits(0) in the next test
    // does not.
    EXPECT_TRUE(s.readBits(nothing, 0));
    uint32_t var = 0;
    EXPECT_FALSE(s.readVarUInt(&var));

    QeBitStream empty;
    EXPECT_FALSE(empty.readBits(&b, 1));
    EXPECT_FALSE(empty.writeBits(&b, 1));
    // A null pointer with a nonzero bit count must give a stream that refuses reads rather than
    // following the pointer.
    empty.attachBits(nullptr, 100);
    EXPECT_FALSE(empty.readBits(&b, 1));
}

TEST(QeBitStream, SkipBitsMovesTheReadPositionOrFailsSticky)
{
    const uint8_t data[2] = {0xFE, 0x03};
    QeBitStream s;
    s.attachBits(data, 10);
    ASSERT_TRUE(s.skipBits(4));
    // Positions count the mode bit, so four skipped bits end at 5.
    EXPECT_EQ(s.getReadPosition(), 5u);
    // Moves from 5 to 10, exactly the end, which is still allowed.
    EXPECT_TRUE(s.skipBits(5));
    EXPECT_FALSE(s.skipBits(1));
    EXPECT_TRUE(s.hasError());
    EXPECT_FALSE(s.skipBits(0)) << "the error sticks";
}

TEST(QeBitStream, ReadBitsZeroesTheUnusedHighBits)
{
    uint8_t buffer[16];
    memset(buffer, 0xFF, sizeof(buffer));
    QeBitStream s;
    s.attach(buffer, sizeof(buffer), false);
    uint8_t out[3];
    memset(out, 0xCC, sizeof(out));
    // Thirteen bits fill one byte and five bits of the next, hence 0x1F with its top three bits
    // zeroed. The third byte lies outside the value and keeps its 0xCC.
    ASSERT_TRUE(s.readBits(out, 13));
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0x1F);
    EXPECT_EQ(out[2], 0xCC);
}

TEST(QeBitStream, AttachBitsReadsTheModeBit)
{
    const uint8_t data[1] = {0x01};
    QeBitStream s;
    s.attachBits(data, 8);
    EXPECT_TRUE(s.isTagged());
    EXPECT_EQ(s.getReadPosition(), 1u);
    // For a read-only binding the write position marks the end of the data, here the 8 bits passed
    // in.
    EXPECT_EQ(s.getWritePosition(), 8u);
    uint8_t b = 0;
    EXPECT_FALSE(s.writeBits(&b, 1)); // read-only binding

    QeBitStream none;
    none.attachBits(data, 0);
    // With zero bits there is no mode bit to read, so the stream counts as plain and the read
    // position stays at 0.
    EXPECT_FALSE(none.isTagged());
    EXPECT_EQ(none.getReadPosition(), 0u);
}

// The bits member is the expected width of the value alone, without the mode bit.
struct RangedCase {
    uint32_t min, max;
    uint32_t bits;
};

TEST(QeBitStream, RangedIntegersTakeTheFewestBits)
{
    // The width follows from max - min, not from max: 3 to 10 spans 7 and takes 3 bits, 100 to 355
    // spans 255 and takes 8, and 0 to 256 needs a ninth. Equal bounds need no bits.
    static const RangedCase cases[] = {
        {3, 10, 3}, {0, 0, 0}, {7, 7, 0}, {0, 1, 1}, {0, 255, 8}, {0, 256, 9},
        {100, 355, 8}, {0, 0xFFFFFFFFu, 32}, {0x80000000u, 0x80000001u, 1},
    };
    for (const RangedCase& c : cases) {
        uint8_t buffer[16] = {};
        QeBitStream s;
        s.attach(buffer, sizeof(buffer), false);
        // Writing the maximum stores the largest offset of the range, which needs the full width.
        // The stream is plain, so passing true adds no tag bits.
        ASSERT_TRUE(s.writeRanged(c.max, c.min, c.max, true)) << c.min << ".." << c.max;
        EXPECT_EQ(s.getWritePosition() - 1u, c.bits) << c.min << ".." << c.max;
        uint32_t out = 0;
        ASSERT_TRUE(s.readRanged(&out, c.min, c.max, true));
        EXPECT_EQ(out, c.max);
    }
}

TEST(QeBitStream, RangedWritesOffsetAndClampsOnRead)
{
    uint8_t buffer[8] = {};
    QeBitStream s;
    s.attach(buffer, sizeof(buffer), false);
    ASSERT_TRUE(s.writeRanged(5, 3, 10, false));
    EXPECT_EQ(s.getWritePosition(), 4u);
    // The value is stored as its offset from the minimum, 5 - 3 = 2, in the three bits after the
    // mode bit.
    EXPECT_EQ((buffer[0] >> 1) & 7, 2);
    uint32_t out = 0;
    ASSERT_TRUE(s.readRanged(&out, 3, 10, false));
    EXPECT_EQ(out, 5u);

    // out-of-range values are clamped when written
    ASSERT_TRUE(s.writeRanged(1, 3, 10, false));
    ASSERT_TRUE(s.writeRanged(99, 3, 10, false));
    ASSERT_TRUE(s.readRanged(&out, 3, 10, false));
    EXPECT_EQ(out, 3u);
    ASSERT_TRUE(s.readRanged(&out, 3, 10, false));
    EXPECT_EQ(out, 10u);

    // a stored 7 read over (3, 8) is above the maximum
    uint8_t raw[1] = {0x7u << 1};
    QeBitStream r;
    r.attachBits(raw, 8);
    // The span of 5 also takes 3 bits, so an offset of 7 can be present in the data. It would give
    // 3 + 7 = 10 and is cut to 8.
    ASSERT_TRUE(r.readRanged(&out, 3, 8, false));
    EXPECT_EQ(out, 8u);
}

TEST(QeBitStream, EmptyRangeWritesOnlyTheTaggedHeader)
{
    uint8_t buffer[16] = {};
    QeBitStream plain;
    plain.attach(buffer, sizeof(buffer), false);
    // The value 42 lies outside the range 9 to 9 and leaves no trace; the reader gets 9 from the
    // bounds alone.
    ASSERT_TRUE(plain.writeRangedInt(42, 9, 9));
    EXPECT_EQ(plain.getWritePosition(), 1u);
    uint32_t out = 0;
    ASSERT_TRUE(plain.readRangedInt(&out, 9, 9));
    EXPECT_EQ(out, 9u);

    QeBitStream tagged;
    tagged.attach(buffer, sizeof(buffer), true);
    ASSERT_TRUE(tagged.writeRangedInt(42, 9, 9));
    // The sum is 80: the mode bit, one 5-bit tag, and a tag with 32 bits for each of the two
    // bounds. The value itself adds nothing.
    EXPECT_EQ(tagged.getWritePosition(), 1u + 5u + 5u + 32u + 5u + 32u);
    ASSERT_TRUE(tagged.readRangedInt(&out, 9, 9));
    EXPECT_EQ(out, 9u);
}

// Here expect differs from value where the input lies outside min and max and is clamped.
struct SignedCase {
    int32_t value, min, max;
    uint32_t bits;
    int32_t expect;
};

TEST(QeBitStream, SignedRanged)
{
    // The span from -8 to 7 is 15 and takes 4 bits. The full int32_t range has a span of
    // 0xFFFFFFFF, too large for a signed difference, and must still fit in 32 bits.
    static const SignedCase cases[] = {
        {-5, -8, 7, 4, -5},  {100, -8, 7, 4, 7},   {-100, -8, 7, 4, -8},
        {0, -128, 127, 8, 0}, {INT_MIN, INT_MIN, INT_MAX, 32, INT_MIN},
        {INT_MAX, INT_MIN, INT_MAX, 32, INT_MAX}, {3, 3, 3, 0, 3},
    };
    for (const SignedCase& c : cases) {
        uint8_t buffer[16] = {};
        QeBitStream s;
        s.attach(buffer, sizeof(buffer), false);
        ASSERT_TRUE(s.writeRangedSigned(c.value, c.min, c.max));
        EXPECT_EQ(s.getWritePosition() - 1u, c.bits) << c.value;
        int32_t out = 0;
        ASSERT_TRUE(s.readRangedSigned(&out, c.min, c.max));
        EXPECT_EQ(out, c.expect) << c.value;
    }
}

// The bits member leaves out the mode bit and the tag, which the test adds itself.
struct VarCase {
    uint32_t value;
    uint32_t bits;
};

TEST(QeBitStream, VarUIntLengths)
{
    // The cost is five bits plus the significant bits of the value, at least one: 1000 needs 10
    // and takes 15, while 0 still takes 6.
    static const VarCase cases[] = {{0, 6}, {1, 6}, {2, 7}, {3, 7}, {1000, 15}, {0xFFFFFFFFu, 37}};
    for (bool taggedMode : {false, true}) {
        for (const VarCase& c : cases) {
            uint8_t buffer[8] = {};
            QeBitStream s;
            s.attach(buffer, sizeof(buffer), taggedMode);
            ASSERT_TRUE(s.writeVarUInt(c.value));
            EXPECT_EQ(s.getWritePosition() - 1u, c.bits + (taggedMode ? 5u : 0u)) << c.value;
            // A nonzero start value, so the case 0 cannot pass with an output that was never
            // written.
            uint32_t out = 12345;
            ASSERT_TRUE(s.readVarUInt(&out));
            EXPECT_EQ(out, c.value);
        }
    }
}

// The expect member is the value after rounding to a step and clamping, not the input.
struct QuantCase {
    float value, min, max, step;
    uint32_t bits;
    float expect;
};

TEST(QeBitStream, QuantizedFloatsRoundToTheNearestStep)
{
    // The number of steps sets the width: 10 / 0.5 = 20 steps take 5 bits, and 1000 * 1024 =
    // 1024000 steps still fit in 20. For 3.3 the index is 6.6 rounded to 7, which reads back as
    // 3.5.
    static const QuantCase cases[] = {
        {3.3f, 0.0f, 10.0f, 0.5f, 5, 3.5f},
        {3.2f, 0.0f, 10.0f, 0.5f, 5, 3.0f},
        {0.25f, 0.0f, 10.0f, 0.5f, 5, 0.5f},  // halfway rounds up
        {9.9f, 0.0f, 10.0f, 0.5f, 5, 10.0f},
        {-4.0f, 0.0f, 10.0f, 0.5f, 5, 0.0f},  // clamped to min
        {40.0f, 0.0f, 10.0f, -0.5f, 5, 10.0f}, // negative step taken as its size
        {0.7f, -1.0f, 1.0f, 0.25f, 4, 0.75f},
        {0.2f, 0.0f, 0.3f, 0.5f, 0, 0.0f},     // fewer than one step: min
        {7.0f, 7.0f, 7.0f, 1.0f, 0, 7.0f},
        {1.0f, 0.0f, 1000.0f, 1.0f / 1024.0f, 20, 1.0f},
    };
    for (const QuantCase& c : cases) {
        uint8_t buffer[16] = {};
        QeBitStream s;
        s.attach(buffer, sizeof(buffer), false);
        ASSERT_TRUE(s.writeQuantizedFloat(c.value, c.min, c.max, c.step));
        EXPECT_EQ(s.getWritePosition() - 1u, c.bits) << c.value;
        float out = -99.0f;
        ASSERT_TRUE(s.readQuantizedFloat(&out, c.min, c.max, c.step));
        EXPECT_FLOAT_EQ(out, c.expect) << c.value;
    }
}

TEST(QeBitStream, QuantizedFloatKeepsItsStepIndex)
{
    uint8_t buffer[4] = {};
    QeBitStream s;
    s.attach(buffer, sizeof(buffer), false);
    ASSERT_TRUE(s.writeQuantizedFloat(3.3f, 0.0f, 10.0f, 0.5f));
    // Looks at the stored index itself, since a reader and writer that shared the same mistake
    // would still agree in the round trip.
    EXPECT_EQ((buffer[0] >> 1) & 0x1F, 7);
}

TEST(QeBitStream, HugeRangesCarryTheRawFloat)
{
    static const float values[] = {1.5f, -3.0e29f, 12345.678f};
    for (bool taggedMode : {false, true}) {
        for (float v : values) {
            uint8_t buffer[32] = {};
            QeBitStream s;
            s.attach(buffer, sizeof(buffer), taggedMode);
            // Two times 1.0e30 unit steps cannot be counted in 32 bits, so the float's own 32 bits
            // are stored and the comparison below can be exact.
            ASSERT_TRUE(s.writeQuantizedFloat(v, -1.0e30f, 1.0e30f, 1.0f));
            // The tagged header is 121 bits: the field's tag, three parameters of 5 + 32 bits
            // each, and a tag in front of the raw float.
            uint32_t header = taggedMode ? 5u + 3u * 37u + 5u : 0u;
            EXPECT_EQ(s.getWritePosition() - 1u, header + 32u);
            float out = 0.0f;
            ASSERT_TRUE(s.readQuantizedFloat(&out, -1.0e30f, 1.0e30f, 1.0f));
            EXPECT_EQ(out, v);
        }
    }
    // a zero step is an infinite number of steps
    uint8_t buffer[8] = {};
    QeBitStream s;
    s.attach(buffer, sizeof(buffer), false);
    ASSERT_TRUE(s.writeQuantizedFloat(2.25f, 0.0f, 4.0f, 0.0f));
    float out = 0.0f;
    ASSERT_TRUE(s.readQuantizedFloat(&out, 0.0f, 4.0f, 0.0f));
    EXPECT_EQ(out, 2.25f);
}

TEST(QeBitStream, NanValuesAndBoundsStaySafe)
{
    uint8_t buffer[16] = {};
    QeBitStream s;
    s.attach(buffer, sizeof(buffer), false);
    ASSERT_TRUE(s.writeQuantizedFloat(__builtin_nanf(""), 0.0f, 10.0f, 0.5f));
    // A NaN bound makes the step count NaN as well, and the write must still succeed.
    ASSERT_TRUE(s.writeQuantizedFloat(1.0f, __builtin_nanf(""), 10.0f, 0.5f));
    float out = -1.0f;
    ASSERT_TRUE(s.readQuantizedFloat(&out, 0.0f, 10.0f, 0.5f));
    // The NaN value written first comes back as the minimum.
    EXPECT_EQ(out, 0.0f);
    // Only success is checked, because a range with a NaN bound gives no meaningful number to
    // compare.
    ASSERT_TRUE(s.readQuantizedFloat(&out, __builtin_nanf(""), 10.0f, 0.5f));
}

TEST(QeBitStream, TagMismatchSetsTheStickyError)
{
    uint8_t buffer[32] = {};
    QeBitStream s;
    s.attach(buffer, sizeof(buffer), true);
    ASSERT_TRUE(s.writeRangedSigned(-3, -10, 10)); // tag 10
    ASSERT_TRUE(s.writeVarUInt(5));
    uint32_t out = 77;
    // Both ranges span 20 and so have the same width. Without the tag, the stored offset 7 would
    // pass as a valid unsigned value.
    EXPECT_FALSE(s.readRanged(&out, 0, 20, true)); // expects tag 11
    EXPECT_TRUE(s.hasError());
    EXPECT_EQ(out, 77u);
    // every later read fails, even one that would match
    int32_t signedOut = 0;
    EXPECT_FALSE(s.readRangedSigned(&signedOut, -10, 10));
    EXPECT_FALSE(s.readVarUInt(&out));
    // a fresh attach clears it
    QeBitStream r;
    // The bit count comes from the writer, so the new stream covers exactly the two fields,
    // starting again at the mode bit.
    r.attachBits(buffer, s.getWritePosition());
    EXPECT_TRUE(r.isTagged());
    ASSERT_TRUE(r.readRangedSigned(&signedOut, -10, 10));
    EXPECT_EQ(signedOut, -3);
    // The next field is the variable-length 5, so asking for a float tag must fail and set the
    // error.
    EXPECT_FALSE(r.expectTag(QE_BITTAG_FLOAT));
    EXPECT_TRUE(r.hasError());
}

TEST(QeBitStream, ByteBlocks)
{
    uint8_t buffer[64] = {};
    const uint8_t payload[5] = {1, 2, 3, 4, 250};
    for (bool taggedMode : {false, true}) {
        QeBitStream s;
        s.attach(buffer, sizeof(buffer), taggedMode);
        ASSERT_TRUE(s.writeBytes(payload, sizeof(payload)));
        // The second copy is there for the read with too small a buffer below.
        ASSERT_TRUE(s.writeBytes(payload, sizeof(payload)));
        uint8_t out[8] = {};
        // On entry count is the capacity of the output and on success it becomes the stored
        // length. A failed read leaves it as it was.
        uint32_t count = sizeof(out);
        ASSERT_TRUE(s.readBytes(out, &count));
        EXPECT_EQ(count, 5u);
        EXPECT_EQ(memcmp(out, payload, 5), 0);
        count = 4; // too small: fails without reading the bytes
        EXPECT_FALSE(s.readBytes(out, &count));
        EXPECT_EQ(count, 4u);
    }
    // a count beyond the data is a read error, not an overrun
    QeBitStream w;
    w.attach(buffer, sizeof(buffer), false);
    // This lone number stands where a block's length is read, so it announces bytes that do not
    // follow.
    ASSERT_TRUE(w.writeVarUInt(0xFFFFFFFFu));
    QeBitStream r;
    r.attachBits(buffer, w.getWritePosition());
    // The largest possible capacity keeps the size check from refusing first, so the missing data
    // must be what stops the read before it overruns out.
    uint32_t count = 0xFFFFFFFFu;
    uint8_t out[4];
    EXPECT_FALSE(r.readBytes(out, &count));
    EXPECT_TRUE(r.hasError());
}

// One field of the random round trip.
struct Field {
    // Selects the operation and with it the members in use; the others keep their zero values.
    // Kind 0 uses raw and bits, 1 and 3 use u, 2 uses s, 4 uses the floats and the rest use bytes.
    int kind;
    uint64_t raw;
    uint32_t bits;
    uint32_t u, umin, umax;
    int32_t s, smin, smax;
    float f, fmin, fmax, fstep;
    std::vector<uint8_t> bytes;
};

// Draws its values from the caller's generator, so a fixed seed gives the same fields on each run.
static std::vector<Field> randomFields(std::mt19937& rng, int count)
{
    std::vector<Field> fields;
    for (int i = 0; i < count; ++i) {
        Field f{};
        f.kind = int(rng() % 6);
        switch (f.kind) {
        case 0:
            f.bits = 1 + rng() % 64;
            // Shifting a 64-bit value by 64 is undefined, so the full width takes its mask from
            // ~0ull.
            f.raw = (uint64_t(rng()) << 32 | rng()) & (f.bits == 64 ? ~0ull : (1ull << f.bits) - 1);
            break;
        case 1:
            f.umin = rng() % 1000;
            // About one range in four gets a span from the whole 32-bit space, the others stay
            // below 5000. The sum can wrap, which the next check turns into the largest maximum.
            f.umax = f.umin + (rng() % 4 == 0 ? rng() : rng() % 5000);
            if (f.umax < f.umin)
                f.umax = 0xFFFFFFFFu;
            // For the full range, span + 1 would wrap to 0 and the modulo would divide by zero, so
            // the raw random number is used.
            f.u = f.umin + (f.umax - f.umin == 0xFFFFFFFFu ? rng() : rng() % (f.umax - f.umin + 1));
            break;
        case 2:
            f.smin = -int32_t(rng() % 100000);
            f.smax = int32_t(rng() % 100000);
            // The minimum is never above 0 nor the maximum below it, and the span stays under
            // 200000, so the signed arithmetic cannot overflow.
            f.s = f.smin + int32_t(rng() % uint32_t(f.smax - f.smin + 1));
            break;
        case 3:
            // A random shift of 0 to 31 spreads the values over short and long encodings;
            // unshifted numbers would nearly all be long.
            f.u = rng() >> (rng() % 32);
            break;
        case 4:
            f.fmin = -float(rng() % 1000);
            f.fmax = float(rng() % 1000) + 1.0f;
            f.fstep = 1.0f / float(1 + rng() % 64);
            f.f = f.fmin + float(rng() % 1000) * f.fstep;
            // Up to 999 steps above the minimum can pass the maximum. The writer would clamp such
            // a value, and the tolerance check on reading would then fail.
            if (f.f > f.fmax)
                f.f = f.fmax;
            break;
        default:
            // Gives 0 to 11 bytes, which covers the empty block and stays within the 16-byte
            // buffer used for reading.
            f.bytes.resize(rng() % 12);
            for (uint8_t& b : f.bytes)
                b = uint8_t(rng());
            break;
        }
        fields.push_back(f);
    }
    return fields;
}

TEST(QeBitStream, RandomMixedFieldsRoundTrip)
{
    std::mt19937 rng(20240611);
    for (int round = 0; round < 40; ++round) {
        // Even rounds are plain and odd rounds tagged.
        bool taggedMode = (round & 1) != 0;
        std::vector<Field> fields = randomFields(rng, 200);
        // The nonzero fill exposes a writer that sets bits without clearing the old ones.
        std::vector<uint8_t> buffer(8192, 0xA5);
        QeBitStream w;
        w.attach(buffer.data(), uint32_t(buffer.size()), taggedMode);
        for (const Field& f : fields) {
            bool ok = false;
            switch (f.kind) {
            // Raw bits carry no tag of their own, so it is written separately and the reader calls
            // expectTag at the same place. Both calls must also succeed in plain mode.
            case 0: ok = w.writeTag(QE_BITTAG_UINT64) && w.writeBits(&f.raw, f.bits); break;
            case 1: ok = w.writeRangedInt(f.u, f.umin, f.umax); break;
            case 2: ok = w.writeRangedSigned(f.s, f.smin, f.smax); break;
            case 3: ok = w.writeVarUInt(f.u); break;
            case 4: ok = w.writeQuantizedFloat(f.f, f.fmin, f.fmax, f.fstep); break;
            default: ok = w.writeBytes(f.bytes.data(), uint32_t(f.bytes.size())); break;
            }
            ASSERT_TRUE(ok);
        }
        QeBitStream r;
        // Binding exactly the written bits makes the extra one-bit read after the last field fail.
        r.attachBits(buffer.data(), w.getWritePosition());
        ASSERT_EQ(r.isTagged(), taggedMode);
        for (const Field& f : fields) {
            switch (f.kind) {
            case 0: {
                uint64_t v = 0;
                ASSERT_TRUE(r.expectTag(QE_BITTAG_UINT64));
                ASSERT_TRUE(r.readBits(&v, f.bits));
                EXPECT_EQ(v, f.raw);
                break;
            }
            case 1: {
                uint32_t v = 0;
                ASSERT_TRUE(r.readRangedInt(&v, f.umin, f.umax));
                EXPECT_EQ(v, f.u);
                break;
            }
            case 2: {
                int32_t v = 0;
                ASSERT_TRUE(r.readRangedSigned(&v, f.smin, f.smax));
                EXPECT_EQ(v, f.s);
                break;
            }
            case 3: {
                uint32_t v = 0;
                ASSERT_TRUE(r.readVarUInt(&v));
                EXPECT_EQ(v, f.u);
                break;
            }
            case 4: {
                float v = 0;
                ASSERT_TRUE(r.readQuantizedFloat(&v, f.fmin, f.fmax, f.fstep));
                // Rounding to the nearest step is off by at most half a step; the extra hundredth
                // allows for float rounding.
                EXPECT_NEAR(v, f.f, f.fstep * 0.51f);
                break;
            }
            default: {
                uint8_t out[16];
                uint32_t count = sizeof(out);
                ASSERT_TRUE(r.readBytes(out, &count));
                ASSERT_EQ(count, f.bytes.size());
                // An empty vector may return a null data pointer, which memcmp must not be given,
                // so a count of 0 is accepted first.
                EXPECT_TRUE(count == 0 || memcmp(out, f.bytes.data(), count) == 0);
                break;
            }
            }
        }
        // Equal positions show that the reader took the same number of bits as the writer, which
        // matching values alone would not prove.
        EXPECT_EQ(r.getReadPosition(), w.getWritePosition());
        EXPECT_FALSE(r.hasError());
        uint8_t extra = 0;
        EXPECT_FALSE(r.readBits(&extra, 1));
    }
}

TEST(QeBitStream, OwnedBuffersAndCopies)
{
    qetest::QeTestPool pool;
    {
        QeBitStream owned;
        ASSERT_TRUE(owned.attachOwned(pool, 2, true));
        EXPECT_EQ(pool.getLiveCount(), 1);
        EXPECT_TRUE(owned.isTagged());
        // The mode bit, a 5-bit tag and 5 + 2 bits for the value 3 make 13 of the 16 bits
        // available.
        ASSERT_TRUE(owned.writeVarUInt(3));

        uint8_t big[64] = {};
        QeBitStream source;
        source.attach(big, sizeof(big), false);
        // Twenty values of 5 bits and the mode bit make 101 bits, far more than the two owned
        // bytes hold.
        for (uint32_t i = 0; i < 20; ++i)
            ASSERT_TRUE(source.writeRanged(i, 0, 31, false));
        // the owned buffer is too small: it is replaced by one of the source's size
        ASSERT_TRUE(owned.copyFrom(source));
        // Still one live block, so the old buffer went back to the pool when the larger one
        // replaced it.
        EXPECT_EQ(pool.getLiveCount(), 1);
        EXPECT_EQ(owned.getSizeInBytes(), sizeof(big));
        // The copy brings the source's mode with it, replacing the tagged mode chosen at
        // attachOwned.
        EXPECT_FALSE(owned.isTagged());
        EXPECT_EQ(owned.getWritePosition(), source.getWritePosition());
        for (uint32_t i = 0; i < 20; ++i) {
            uint32_t v = 99;
            ASSERT_TRUE(owned.readRanged(&v, 0, 31, false));
            EXPECT_EQ(v, i);
        }
        // a caller's buffer is never replaced: only what fits is copied
        uint8_t small[2] = {};
        QeBitStream caller;
        caller.attach(small, sizeof(small), false);
        ASSERT_TRUE(caller.copyFrom(source));
        EXPECT_EQ(caller.getSizeInBytes(), 2u);
        uint8_t b = 0;
        EXPECT_TRUE(caller.readBits(&b, 8));
        // Of the 16 bits that fit, the mode bit and the first read used 9, so 7 are left.
        EXPECT_FALSE(caller.readBits(&b, 16));
        // attaching a caller's buffer returns the owned one
        uint8_t mine[4] = {};
        owned.attach(mine, sizeof(mine), false);
        EXPECT_EQ(pool.getLiveCount(), 0);
        // a read-only stream cannot take a copy
        QeBitStream reader;
        reader.attachBits(big, 40);
        EXPECT_FALSE(reader.copyFrom(source));
    }
    EXPECT_EQ(pool.getLiveCount(), 0);

    pool.failAfter(0);
    QeBitStream none;
    EXPECT_FALSE(none.attachOwned(pool, 8, false));
    EXPECT_FALSE(none.writeVarUInt(1));
    // One allocation is granted and the next refused: attachOwned succeeds and the growth inside
    // copyFrom fails.
    pool.failAfter(1);
    QeBitStream once;
    ASSERT_TRUE(once.attachOwned(pool, 1, false));
    uint8_t data[32] = {};
    QeBitStream source;
    source.attach(data, sizeof(data), false);
    // These 38 bits, mode bit included, do not fit the one-byte owned buffer, so the copy has to
    // ask for a larger one.
    source.writeVarUInt(0xFFFFFFFFu);
    EXPECT_FALSE(once.copyFrom(source));
    // The stream once is still in scope here, so the failed copy itself must have returned the old
    // one-byte buffer.
    EXPECT_EQ(pool.getLiveCount(), 0);
}
