// Signed integer of up to a few thousand bits in storage its owner provides (usually a stack
// buffer), with the arithmetic a public-key signature check needs. Nothing is allocated.
// Invariant: the limbs hold the magnitude (16-bit, least significant first); the sign lives
// only in the length, which is recomputed after every operation that changes the limbs.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/QeVirtualBase.h"

#include <cstdint>

namespace qevo {

class QeStream;

class QeBigInt : public QeVirtualBase {
public:
    static const uint32_t kMaxBits = 16384; // largest capacity; the division's scratch is sized by it

    // storage: at least (bits + 15) / 16 limbs of 2 bytes, owned by the caller, cleared here.
    QeBigInt(void* storage, uint32_t bits);                          // zero, length 0
    QeBigInt(void* storage, uint32_t bits, const QeBigInt& other);   // copy
    QeBigInt(void* storage, uint32_t bits, int32_t value);           // as setInt
    // Copies min(byteCount, storage bytes) bytes of little-endian limbs.
    QeBigInt(void* storage, uint32_t bits, bool nonNegative, const void* bytes, uint32_t byteCount);
    ~QeBigInt() override;

    QEerrno setInt(int32_t value);  // 12 (recorded) without storage
    // Significant bits of the magnitude (an all-zero value counts 1); 0 and 12 (recorded)
    // without storage.
    uint32_t bitLength();
    bool isZero() const;
    bool isEven() const;
    bool isNegative() const { return signedLength < 0; }
    uint32_t limbBytes() const; // bytes of the significant limbs
    int32_t length() const { return signedLength; }
    uint32_t capacity() const { return capacityBits; }
    const uint16_t* limbs() const { return limbData; }

    void assign(const QeBigInt& other);
    bool equals(const QeBigInt& other) const;
    bool lessThan(const QeBigInt& other) const; // signed
    bool greaterOrEqual(const QeBigInt& other) const { return !lessThan(other); }

    // result = |this| >> n with this value's sign. result may be this value.
    void shiftRight(uint32_t n, QeBigInt& result) const;
    // result = this * other. 84 (recorded) with a zero result when the bit lengths together
    // exceed this value's (or the result's) capacity. result may be an operand.
    QEerrno multiply(const QeBigInt& other, QeBigInt& result) const;
    // Quotient of the magnitudes (non-negative) and remainder with this value's sign.
    // 22 (recorded) and a zero remainder for a zero or negative divisor; 84 (recorded) when
    // the quotient or remainder storage is too small. Outputs may alias the inputs.
    QEerrno divide(const QeBigInt& divisor, QeBigInt& quotient, QeBigInt& remainder) const;

    // Stream form: 32-bit byte count n, n bytes of limbs, then a sign byte (0 = negative).
    // The count and every limb are little-endian, byte-swapped when `swapped` is set.
    // 84 (recorded) when n exceeds the storage; the value is unchanged on any failure.
    QEerrno read(QeStream& stream, bool swapped);
    QEerrno write(QeStream& stream, bool swapped) const;

private:
    void clearLimbs();
    uint32_t magnitudeBits() const;
    void normalise(bool negative);
    uint32_t usedLimbs() const;

    uint16_t* limbData;
    uint32_t capacityBits; // bits
    uint32_t limbCount;
    int32_t signedLength; // significant bits, negated for a negative value
};

} // namespace qevo
