// Transform codes 8 and 9: raw deflate and raw inflate (zlib, negative window bits, no header).
// The zlib stream and everything zlib allocates come from the codec pool given at creation
// (the inflate window from the window pool); all of it is taken at creation, so running a
// block allocates nothing.
#pragma once
#include "architecture/low_level/storage/chain/QeChainTransform.h"

namespace qevo {

class QeIAllocPool;

// zlib writes no raw stream with a 256-byte window: 8 window bits are taken as 9, whose
// inflater reads every stream an 8-bit one would.
int32_t qeChainZlibWindowBits(int32_t windowBits);

class QeChainDeflater : public QeChainTransform {
public:
    ~QeChainDeflater() override;
    // level -1..9, window bits 8..15, memory level 1..9, else 22; 12 when zlib gets no memory;
    // 37 when created already.
    QEerrno create(QeIAllocPool* pool, int32_t level, int32_t windowBits, int32_t memLevel);
    QEerrno reset() override;
    QEerrno step(uint8_t* output, uint32_t capacity, uint32_t* produced) override;
    // Finishes the stream; output that does not fit comes on the next read.
    QEerrno flush(uint8_t* output, uint32_t capacity, uint32_t* produced) override;
    // 55 when the stream did not end within the output.
    QEerrno checkEnd(uint32_t produced, uint32_t capacity) override;
};

class QeChainInflater : public QeChainTransform {
public:
    ~QeChainInflater() override;
    // window bits 8..15, else 22; 12 when zlib gets no memory; 37 when created already.
    QEerrno create(QeIAllocPool* pool, QeIAllocPool* windowPool, int32_t windowBits);
    QEerrno reset() override;
    // Input after the end of the stream is padding and is dropped.
    QEerrno step(uint8_t* output, uint32_t capacity, uint32_t* produced) override;
    // With no input left: what inflate still holds; a stream cut short is 22.
    QEerrno flush(uint8_t* output, uint32_t capacity, uint32_t* produced) override;
    // The output must be exactly the stream's contents: a stream that ends early is 22, one
    // that still has bytes when the output is full is 55.
    QEerrno checkEnd(uint32_t produced, uint32_t capacity) override;
    bool streamEnded() const;
};

} // namespace qevo
