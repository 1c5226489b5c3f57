// Big-integer arithmetic on 16-bit limbs; the division is Knuth's algorithm D.
#include "base/core/maths/QeBigInt.h"

#include "base/core/QeAssert.h"
#include "base/core/streams/QeByteSwap.h"
#include "base/core/streams/QeStream.h"

#include <cstring>

namespace qevo {

// Does signed arithmetic on 16-bit limbs in the caller's storage and moves such values to and from
// a stream. Multiply and divide compute in stack scratch, then clear the output, copy the result
// in and call normalise, which derives signedLength from the limbs; that order lets an output
// share storage with an input. equals, limbBytes and write rely on signedLength, so limbs changed
// without a matching length give wrong answers there. The scratch arrays are sized from kMaxLimbs.
static const uint32_t kMaxLimbs = QeBigInt::kMaxBits / 16;

// Drops zero limbs from the top: {5, 0, 0} gives 1. An all-zero array gives 0, so a caller that
// reads limb count - 1 must rule out zero first.
static uint32_t significantLimbs(const uint16_t* limbs, uint32_t count)
{
    while (count > 0 && limbs[count - 1] == 0)
        --count;
    return count;
}

// Limbs past the end read as zero, so values of different lengths can be compared index by index.
static uint32_t limbAt(const uint16_t* limbs, uint32_t count, uint32_t index)
{
    return index < count ? limbs[index] : 0;
}

QeBigInt::QeBigInt(void* storage, uint32_t bits)
    : limbData(static_cast<uint16_t*>(storage)), capacityBits(bits), limbCount((bits + 15) / 16), signedLength(0)
{
    // The stack scratch in multiply, divide and read is sized for this limit; a larger capacity
    // could overrun it.
    QE_ASSERT(bits <= kMaxBits);
    clearLimbs();
}

QeBigInt::QeBigInt(void* storage, uint32_t bits, const QeBigInt& other) : QeBigInt(storage, bits)
{
    if (limbData == nullptr)
        return;
    uint32_t n = other.limbCount < limbCount ? other.limbCount : limbCount;
    if (n != 0)
        memcpy(limbData, other.limbData, n * 2);
    signedLength = other.signedLength;
}

QeBigInt::QeBigInt(void* storage, uint32_t bits, int32_t value) : QeBigInt(storage, bits)
{
    setInt(value);
}

QeBigInt::QeBigInt(void* storage, uint32_t bits, bool nonNegative, const void* bytes, uint32_t byteCount)
    : QeBigInt(storage, bits)
{
    if (limbData == nullptr)
        return;
    uint32_t n = byteCount < limbCount * 2 ? byteCount : limbCount * 2;
    if (n != 0)
        memcpy(limbData, bytes, n);
    // The length comes from the limbs copied, so zero bytes at the top of the input do not count.
    normalise(!nonNegative);
}

QeBigInt::~QeBigInt() = default;

// Leaves signedLength alone; the caller must set it or call normalise afterwards.
void QeBigInt::clearLimbs()
{
    if (limbData != nullptr && limbCount != 0)
        memset(limbData, 0, limbCount * 2);
}

uint32_t QeBigInt::usedLimbs() const
{
    return significantLimbs(limbData, limbCount);
}

uint32_t QeBigInt::magnitudeBits() const
{
    uint32_t used = usedLimbs();
    // With no used limb there is no top limb to read, and __builtin_clz is undefined for 0.
    if (used == 0)
        return 1;
    // The limb widens to 32 bits, so 32 - clz is its own bit count: limbs {0, 5} give 16 + (32 -
    // 29) = 19.
    return (used - 1) * 16 + (32 - uint32_t(__builtin_clz(limbData[used - 1])));
}

void QeBigInt::normalise(bool negative)
{
    int32_t bits = int32_t(magnitudeBits());
    signedLength = negative ? -bits : bits;
}

QEerrno QeBigInt::setInt(int32_t value)
{
    if (limbData == nullptr)
        return qeSetErrno(QE_ENOMEM);
    clearLimbs();
    // Unsigned negation also covers INT32_MIN, whose magnitude 0x80000000 does not fit an int32_t.
    uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
    if (limbCount > 0)
        limbData[0] = uint16_t(magnitude);
    if (limbCount > 1)
        limbData[1] = uint16_t(magnitude >> 16);
    normalise(value < 0);
    return QE_OK;
}

uint32_t QeBigInt::bitLength()
{
    if (limbData == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return 0;
    }
    // Stores the fresh length, so this call turns the 0 of a newly built value into 1.
    normalise(signedLength < 0);
    return uint32_t(signedLength < 0 ? -signedLength : signedLength);
}

bool QeBigInt::isZero() const
{
    return usedLimbs() == 0;
}

bool QeBigInt::isEven() const
{
    return limbCount == 0 || (limbData[0] & 1) == 0;
}

uint32_t QeBigInt::limbBytes() const
{
    uint32_t bits = uint32_t(signedLength < 0 ? -signedLength : signedLength);
    // Rounds up to whole limbs: 17 bits take 4 bytes.
    return 2 * ((bits + 15) / 16);
}

void QeBigInt::assign(const QeBigInt& other)
{
    // Without this test clearLimbs would wipe the source before the copy.
    if (&other == this)
        return;
    uint32_t n = other.limbCount < limbCount ? other.limbCount : limbCount;
    clearLimbs();
    if (n != 0)
        memcpy(limbData, other.limbData, n * 2);
    signedLength = other.signedLength;
}

bool QeBigInt::equals(const QeBigInt& other) const
{
    // A zero can carry length 0, 1 or -1, so differing lengths do not yet prove that the values
    // differ.
    if (signedLength != other.signedLength)
        return isZero() && other.isZero();
    uint32_t bytes = limbBytes();
    return bytes == 0 || memcmp(limbData, other.limbData, bytes) == 0;
}

// -1, 0 or 1 comparing the magnitudes.
static int compareMagnitude(const uint16_t* a, uint32_t aCount, const uint16_t* b, uint32_t bCount)
{
    uint32_t n = aCount > bCount ? aCount : bCount;
    while (n-- > 0) {
        uint32_t x = limbAt(a, aCount, n);
        uint32_t y = limbAt(b, bCount, n);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

bool QeBigInt::lessThan(const QeBigInt& other) const
{
    bool negative = signedLength < 0;
    bool otherNegative = other.signedLength < 0;
    if (negative != otherNegative)
        return negative;
    int order = compareMagnitude(limbData, limbCount, other.limbData, other.limbCount);
    // Of two negatives the one with the larger magnitude is smaller: -5 < -3 because 5 > 3.
    return negative ? order > 0 : order < 0;
}

void QeBigInt::shiftRight(uint32_t n, QeBigInt& result) const
{
    bool negative = signedLength < 0;
    uint32_t whole = n / 16;
    uint32_t part = n % 16;
    uint32_t sourceCount = limbCount;
    // Ascending indices read only at or above the written one, so result may be this value.
    for (uint32_t i = 0; i < result.limbCount; ++i) {
        uint64_t from = uint64_t(i) + whole;
        uint32_t low = from < sourceCount ? limbData[from] : 0;
        uint32_t high = from + 1 < sourceCount ? limbData[from + 1] : 0;
        // Joins two neighbouring limbs and keeps the low 16 bits after the shift. With n = 20,
        // limbs {0x1234, 0x5678, 0x9ABC} give whole = 1, part = 4 and a lowest limb of 0x9ABC5678
        // >> 4, cut to 0xC567.
        result.limbData[i] = uint16_t(((high << 16) | low) >> part);
    }
    // Only the magnitude was shifted, so -5 by 1 gives -2, not the -3 of an arithmetic shift.
    result.normalise(negative);
}

QEerrno QeBigInt::multiply(const QeBigInt& other, QeBigInt& result) const
{
    uint32_t limit = capacityBits < result.capacityBits ? capacityBits : result.capacityBits;
    // The sum is an upper bound on the product's length, so a product that would just fit can be
    // refused: 3 * 2 counts as 4 bits though 6 needs 3.
    if (magnitudeBits() + other.magnitudeBits() > limit) {
        result.clearLimbs();
        result.normalise(false);
        return qeSetErrno(QE_EOVERFLOW);
    }
    // The extra limb covers rounding: factors of 1 and 16383 bits pass the check but take 1 + 1024
    // limbs.
    uint16_t product[kMaxLimbs + 1];
    uint32_t aCount = usedLimbs();
    uint32_t bCount = other.usedLimbs();
    memset(product, 0, sizeof(product));
    for (uint32_t i = 0; i < aCount; ++i) {
        uint32_t carry = 0;
        uint32_t a = limbData[i];
        for (uint32_t j = 0; j < bCount; ++j) {
            // Cannot overflow: 0xFFFF * 0xFFFF + 0xFFFF + 0xFFFF is exactly 0xFFFFFFFF.
            uint32_t t = a * other.limbData[j] + product[i + j] + carry;
            product[i + j] = uint16_t(t);
            carry = t >> 16;
        }
        product[i + bCount] = uint16_t(carry);
    }
    bool negative = (signedLength < 0) != (other.signedLength < 0);
    result.clearLimbs();
    uint32_t used = significantLimbs(product, aCount + bCount);
    memcpy(result.limbData, product, used * 2);
    result.normalise(negative);
    return QE_OK;
}

QEerrno QeBigInt::divide(const QeBigInt& divisor, QeBigInt& quotient, QeBigInt& remainder) const
{
    if (divisor.isZero() || divisor.signedLength < 0) {
        // The quotient keeps its old value on this path.
        remainder.clearLimbs();
        remainder.normalise(false);
        return qeSetErrno(QE_EINVAL);
    }
    bool negative = signedLength < 0;
    uint32_t m = usedLimbs();       // dividend limbs
    uint32_t n = divisor.usedLimbs(); // divisor limbs, at least 1
    // A dividend smaller than the divisor is itself the remainder. Leaving here also ensures m >=
    // n below, so m - n + 1 cannot wrap.
    if (compareMagnitude(limbData, m, divisor.limbData, n) < 0) {
        if (m > remainder.limbCount)
            return qeSetErrno(QE_EOVERFLOW);
        // Clearing the quotient would lose the dividend if they share storage.
        uint16_t copy[kMaxLimbs];
        memcpy(copy, limbData, m * 2);
        quotient.clearLimbs();
        quotient.normalise(false);
        remainder.clearLimbs();
        memcpy(remainder.limbData, copy, m * 2);
        remainder.normalise(negative);
        return QE_OK;
    }

    uint16_t q[kMaxLimbs + 1];
    uint16_t r[kMaxLimbs + 1];
    uint32_t qCount = m - n + 1;
    uint32_t rCount = n;
    memset(q, 0, sizeof(q));
    memset(r, 0, sizeof(r));
    // Short division from the top limb down; the long form needs a second divisor limb. carry
    // stays below d, so t / d fits one limb. For 65541 by 10, limbs {5, 1}: 1 / 10 leaves carry 1,
    // then 65541 / 10 gives 6554 and remainder 1.
    if (n == 1) {
        uint32_t d = divisor.limbData[0];
        uint32_t carry = 0;
        for (uint32_t i = m; i-- > 0;) {
            uint32_t t = (carry << 16) | limbData[i];
            q[i] = uint16_t(t / d);
            carry = t % d;
        }
        r[0] = uint16_t(carry);
    } else {
        uint16_t un[kMaxLimbs + 1]; // normalised dividend, one limb longer
        uint16_t vn[kMaxLimbs];     // normalised divisor
        // Shifting both operands until the divisor's top limb has bit 15 set keeps each estimated
        // digit close to the true one and leaves the quotient unchanged. A top limb of 0x0123
        // gives s = 23 - 16 = 7.
        uint32_t s = uint32_t(__builtin_clz(divisor.limbData[n - 1])) - 16;
        for (uint32_t i = n - 1; i > 0; --i)
            vn[i] = uint16_t((uint32_t(divisor.limbData[i]) << s) | (s ? divisor.limbData[i - 1] >> (16 - s) : 0));
        vn[0] = uint16_t(uint32_t(divisor.limbData[0]) << s);
        // Holds the bits shifted out of the top limb, and gives the first step its leading limb.
        un[m] = uint16_t(s ? limbData[m - 1] >> (16 - s) : 0);
        for (uint32_t i = m - 1; i > 0; --i)
            un[i] = uint16_t((uint32_t(limbData[i]) << s) | (s ? limbData[i - 1] >> (16 - s) : 0));
        un[0] = uint16_t(uint32_t(limbData[0]) << s);

        for (uint32_t j = m - n + 1; j-- > 0;) {
            uint32_t num = (uint32_t(un[j + n]) << 16) | un[j + n - 1];
            uint32_t qhat = num / vn[n - 1];
            uint32_t rhat = num % vn[n - 1];
            // Corrects the estimate with the divisor's second limb, after which it is exact or one
            // too large. The first test keeps the product within 32 bits, and the break keeps rhat
            // << 16 from overflowing. For {0, 0, 1} by {1, 1}, step j = 0 estimates 0x10000, one
            // pass makes it 0xFFFF, and the remainder is 1.
            while (qhat >= 0x10000 || qhat * vn[n - 2] > ((rhat << 16) | un[j + n - 2])) {
                --qhat;
                rhat += vn[n - 1];
                if (rhat >= 0x10000)
                    break;
            }
            int64_t borrow = 0;
            int64_t t;
            for (uint32_t i = 0; i < n; ++i) {
                uint32_t p = qhat * vn[i];
                t = int64_t(un[i + j]) - borrow - int64_t(p & 0xFFFF);
                un[i + j] = uint16_t(t);
                // t >> 16 is zero or negative, so subtracting it adds the borrow to the product's
                // high half.
                borrow = int64_t(p >> 16) - (t >> 16);
            }
            t = int64_t(un[j + n]) - borrow;
            un[j + n] = uint16_t(t);
            if (t < 0) {
                // The estimate was one too large, so the divisor is added back once. The final
                // carry cancels the borrow in the top limb, and the 16-bit cast drops the excess.
                --qhat;
                uint32_t carry = 0;
                for (uint32_t i = 0; i < n; ++i) {
                    uint32_t sum = uint32_t(un[i + j]) + vn[i] + carry;
                    un[i + j] = uint16_t(sum);
                    carry = sum >> 16;
                }
                un[j + n] = uint16_t(un[j + n] + carry);
            }
            q[j] = uint16_t(qhat);
        }
        // un now holds the remainder times 2^s; shifting right undoes the scaling.
        for (uint32_t i = 0; i < n; ++i)
            r[i] = uint16_t((un[i] >> s) | (s ? uint32_t(un[i + 1]) << (16 - s) : 0));
    }

    qCount = significantLimbs(q, qCount);
    rCount = significantLimbs(r, rCount);
    // Tested before either output is touched, so this failure leaves both as they were.
    if (qCount > quotient.limbCount || rCount > remainder.limbCount)
        return qeSetErrno(QE_EOVERFLOW);
    quotient.clearLimbs();
    memcpy(quotient.limbData, q, qCount * 2);
    quotient.normalise(false);
    remainder.clearLimbs();
    memcpy(remainder.limbData, r, rCount * 2);
    remainder.normalise(negative);
    return QE_OK;
}

QEerrno QeBigInt::read(QeStream& stream, bool swapped)
{
    uint32_t count = 0;
    QEerrno err = stream.readExact(&count, 4);
    if (err != QE_OK)
        return err;
    if (swapped)
        count = qeSwap32(count);
    // This also bounds the read into staged, which has at least limbCount limbs.
    if (limbData == nullptr || count > limbCount * 2)
        return qeSetErrno(QE_EOVERFLOW);
    uint16_t staged[kMaxLimbs];
    // The zeros above the bytes read will replace old high limbs in the final copy.
    memset(staged, 0, limbCount * 2);
    err = stream.readExact(staged, count);
    if (err != QE_OK)
        return err;
    uint8_t sign = 0;
    err = stream.readExact(&sign, 1);
    if (err != QE_OK)
        return err;
    if (swapped) {
        for (uint32_t i = 0; i < (count + 1) / 2; ++i)
            staged[i] = qeSwap16(staged[i]);
    }
    // The value changes only now, after the sign byte has arrived too.
    memcpy(limbData, staged, limbCount * 2);
    normalise(sign == 0);
    return QE_OK;
}

QEerrno QeBigInt::write(QeStream& stream, bool swapped) const
{
    // A new value of length 0 writes no limb bytes, while a zero that went through normalise
    // writes one zero limb.
    uint32_t bytes = limbBytes();
    uint32_t count = swapped ? qeSwap32(bytes) : bytes;
    QEerrno err = stream.write(&count, 4);
    for (uint32_t i = 0; err == QE_OK && i < bytes / 2; ++i) {
        uint16_t limb = i < limbCount ? limbData[i] : 0;
        if (swapped)
            limb = qeSwap16(limb);
        err = stream.write(&limb, 2);
    }
    if (err == QE_OK)
        err = stream.writeByte(signedLength < 0 ? 0 : 1);
    return err;
}

} // namespace qevo
