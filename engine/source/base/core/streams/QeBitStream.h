// Bit-packed wire stream for network messages. Bit p of the stream is bit (p mod 8) of byte
// (p div 8); fields go least significant bit first. Bit 0 is the mode bit (1 = tagged: every item
// carries a 5-bit type tag that the reader checks). Operations return true on success; a failed
// read or a tag mismatch sets a sticky error flag that only the next attach clears.
// One thread at a time; no locks, no allocation outside attachOwned and copyFrom.
#pragma once
#include <cstdint>

namespace qevo {

class QeIAllocPool;

// Type tags of tagged streams. The stream writes 10, 11, 12 and 15 itself; the rest are written
// by callers as writeTag followed by a raw field of the listed width.
enum QeBitTag : uint32_t {
    QE_BITTAG_BOOL = 1,    // 1 bit
    QE_BITTAG_INT8 = 2,    // 8 bits
    QE_BITTAG_UINT8 = 3,   // 8 bits
    QE_BITTAG_INT16 = 4,   // 16 bits
    QE_BITTAG_UINT16 = 5,  // 16 bits
    QE_BITTAG_INT32 = 6,   // 32 bits
    QE_BITTAG_UINT32 = 7,  // 32 bits
    QE_BITTAG_INT64 = 8,   // 64 bits
    QE_BITTAG_UINT64 = 9,  // 64 bits
    QE_BITTAG_RANGED_SIGNED = 10,
    QE_BITTAG_RANGED = 11,
    QE_BITTAG_VARUINT = 12,
    QE_BITTAG_FLOAT = 13,  // 32 bits
    QE_BITTAG_DOUBLE = 14, // 64 bits
    QE_BITTAG_QUANTIZED = 15,
    QE_BITTAG_TEXT = 16,   // characters and terminator, 8 bits each
    QE_BITTAG_BYTES = 17,  // var-uint count, then the bytes
    QE_BITTAG_LAST = 17,
};

class QeBitStream {
public:
    QeBitStream();
    ~QeBitStream(); // releases an owned buffer
    QeBitStream(const QeBitStream&) = delete;
    QeBitStream& operator=(const QeBitStream&) = delete;

    // Binds a caller's buffer (kept by the caller) for writing and reading and writes the mode bit.
    // At most 0x1FFFFFFF bytes are used, so bit positions fit 32 bits.
    void attach(void* buffer, uint32_t bytes, bool tagged);
    // As attach over `bytes` taken from `pool`; false (nothing bound) when the pool is exhausted.
    bool attachOwned(QeIAllocPool& pool, uint32_t bytes, bool tagged);
    // Binds received data (kept by the caller) for reading only; the mode bit gives the tagged flag.
    void attachBits(const void* buffer, uint32_t bits);
    // Takes over `other`'s written bits, positions and flags. An owned buffer too small for them
    // is replaced by one of other's size; false when that allocation fails or when this stream
    // has no writable buffer.
    bool copyFrom(const QeBitStream& other);
    // Returns an owned buffer to its pool and unbinds the stream.
    void release();

    bool isTagged() const { return tagged; }
    bool hasError() const { return error; }
    uint32_t getWritePosition() const { return writePosition; } // bits
    uint32_t getReadPosition() const { return readPosition; }   // bits
    uint32_t getSizeInBits() const { return sizeInBits; }
    uint32_t getSizeInBytes() const { return sizeInBytes; }
    uint32_t getWrittenBytes() const { return (writePosition + 7u) / 8u; }
    const uint8_t* getData() const { return readBuffer; }

    // n bits of `source`, least significant first; false (nothing written) when they do not fit.
    bool writeBits(const void* source, uint32_t n);
    // n bits into ceil(n / 8) bytes of `destination`; unused high bits of the last byte are zero.
    bool readBits(void* destination, uint32_t n);
    // Moves the read position on by n bits that the caller decoded from getData() itself; past
    // the end it sets the error flag and answers false.
    bool skipBits(uint32_t n);

    bool writeTag(uint32_t tag);  // tagged streams only; true at once otherwise
    bool expectTag(uint32_t tag); // tagged streams only; a different tag sets the error flag

    // Unsigned integer in bitLength(max - min) bits, clamped to [min, max]. withHeader: in tagged
    // streams the item carries tag 11 and both bounds.
    bool writeRanged(uint32_t value, uint32_t min, uint32_t max, bool withHeader);
    bool readRanged(uint32_t* out, uint32_t min, uint32_t max, bool withHeader);
    bool writeRangedInt(uint32_t value, uint32_t min, uint32_t max) { return writeRanged(value, min, max, tagged); }
    bool readRangedInt(uint32_t* out, uint32_t min, uint32_t max) { return readRanged(out, min, max, tagged); }
    bool writeRangedSigned(int32_t value, int32_t min, int32_t max);
    bool readRangedSigned(int32_t* out, int32_t min, int32_t max);

    // 5-bit length c, then the value in c + 1 bits.
    bool writeVarUInt(uint32_t value);
    bool readVarUInt(uint32_t* out);

    // Nearest multiple of |step| above min, clamped to [min, max]; ranges of more than 2^32 steps
    // carry the raw float instead.
    bool writeQuantizedFloat(float value, float min, float max, float step);
    bool readQuantizedFloat(float* out, float min, float max, float step);

    // Byte block: tag 17, var-uint count, the bytes. readBytes reads at most *inOutCount bytes and
    // fails without reading them when the block is larger; *inOutCount becomes the block's size.
    bool writeBytes(const void* source, uint32_t count);
    bool readBytes(void* destination, uint32_t* inOutCount);

private:
    bool putBits(uint64_t value, uint32_t n); // n <= 64; checks room
    bool getBits(uint64_t* value, uint32_t n); // n <= 64; checks room and the error flag
    void storeChunk(uint64_t value, uint32_t n); // n <= 57, room already checked
    uint64_t loadChunk(uint32_t n);             // n <= 57, room already checked
    bool fitsWrite(uint32_t n) const;
    bool readRangedBits(uint32_t* out, uint32_t range);
    // Tagged streams: {tag, boundTag, min, boundTag, max} in front of a ranged value. The reader
    // checks the tags and passes over the bounds.
    bool writeRangeHeader(uint32_t tag, uint32_t boundTag, uint32_t min, uint32_t max);
    bool skipRangeHeader(uint32_t tag, uint32_t boundTag);

    QeIAllocPool* pool;     // owner of the buffer, or null when the caller owns it
    uint8_t* writeBuffer;   // null for a stream bound with attachBits
    const uint8_t* readBuffer;
    uint32_t sizeInBits;
    uint32_t sizeInBytes;
    uint32_t writePosition; // bits
    uint32_t readPosition;  // bits
    bool error;
    bool tagged;
};

} // namespace qevo
