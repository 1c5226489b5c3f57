// The field serializer of the network game messages: a message or nested record describes its
// fields in a static table (kind, offset in our own record, range, step), ended by kEnd, and one
// writer and one reader walk that table over a bit stream. The wire order and encodings are
// fixed by the tables; offsets are those of our records (offsetof), never of a foreign layout.
// A read fills a scratch copy and changes the record only when every field arrived, so a
// malformed stream leaves the record as it was.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {
class QeBitStream;
}

namespace network {

enum NetFieldKind : uint8_t {
    kNetSignedRanged = 3,   // int32_t, [min, max]
    kNetUnsignedRanged = 6, // uint32_t, [min, max]
    kNetByte = 8,           // uint8_t, 8 bits
    kNetShort = 10,         // uint16_t, 16 bits
    kNetInt32 = 11,         // int32_t, 32 bits
    kNetUint32 = 12,        // uint32_t, 32 bits
    kNetTwoWords = 13,      // uint32_t[2], the word at the offset first
    kNetFloat = 14,         // float, 32 bits
    kNetQuantized = 15,     // float, [fmin, fmax] at step
    kNetFlag = 16,          // uint8_t; 1 bit, any non-zero sent as 1
    kNetThreeFloats = 17,   // float[4]; the reader sets the fourth to 0
    kNetRotation = 19,      // float[4] unit quaternion, 32 bits
    kNetRecord = 20,        // nested record, by its own table
    kNetText = 22,          // char[max], NUL-terminated: the length (8 bits) then the characters
    kNetList = 24,          // uint16_t count then `max` elements of `recordSize` bytes, by `record`
    kNetUint64 = 25,        // uint64_t, 64 bits
    kNetEnd = 26,
};

struct NetFieldDesc {
    uint8_t kind;
    uint32_t offset;
    int32_t min;       // ranged kinds; the list's element count field offset for kNetList
    int32_t max;       // ranged kinds; the list's capacity for kNetList; the bytes of a kNetText
    float fmin, fmax, step; // kNetQuantized
    const NetFieldDesc* record; // kNetRecord and kNetList: the element's table
    uint32_t recordSize;        // kNetList: bytes of one element in our record
};

// The bits a range of max - min needs: 0 for 0, 7 for 127, 4 for 12 or 13.
uint32_t netRangeBits(uint32_t range);

// 32-bit quaternion packing: the index of the largest component in the low 2 bits (the whole
// quaternion negated first when that component is negative), the other three in order at bits
// 2, 12 and 22 as trunc((c + 1) * 511). The unpacked largest component is the square root of
// 1 - sum of squares, that sum limited to 1 so that no input gives a NaN.
uint32_t netPackRotation(const float q[4]);
void netUnpackRotation(uint32_t bits, float q[4]);

// Writes the record's fields; 55 when the stream has no room (the stream's bits are then
// unspecified).
qevo::QEerrno netWriteFields(qevo::QeBitStream& stream, const NetFieldDesc* table, const void* record);
// Reads into `record` (of `recordSize` bytes, at most kNetMaxRecord): 0, or 5 for a stream that
// ends early, carries the wrong tags or a list count above its capacity; the record is then
// unchanged.
qevo::QEerrno netReadFields(qevo::QeBitStream& stream, const NetFieldDesc* table, void* record, uint32_t recordSize);

constexpr uint32_t kNetMaxRecord = 512;

// The same walks through the stream's typed writers and readers, tags included in a tagged
// stream; netWriteFields and netReadFields use them for tagged streams and pack untagged ones
// themselves, to the same bits.
qevo::QEerrno netWriteFieldsTyped(qevo::QeBitStream& stream, const NetFieldDesc* table, const void* record);
qevo::QEerrno netReadFieldsTyped(qevo::QeBitStream& stream, const NetFieldDesc* table, void* record, uint32_t recordSize);

} // namespace network
