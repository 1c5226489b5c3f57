// Transform codes 6 and 7: LZMA (the LZMA SDK) with the properties of level 5 and the chain's
// dictionary size; streams carry an end marker and no properties header. Codec memory comes
// from the pool given at creation; the encoder also takes its working memory from it during each
// step (possibly on several worker threads at once, so that pool must be thread-safe).
#pragma once
#include "architecture/low_level/storage/chain/QeChainTransform.h"

namespace qevo {

class QeIAllocPool;

// The properties byte of level 5 (literal context bits 3, literal position bits 0, position
// bits 2) followed by the dictionary size, as the decoder takes them.
void qeChainLzmaProperties(uint32_t dictionarySize, uint8_t properties[5]);

class QeChainLzmaEncoder : public QeChainTransform {
public:
    ~QeChainLzmaEncoder() override;
    // 22 for a dictionary size that is 0 or not a power of two; 12 without memory; 37 when
    // created already.
    QEerrno create(QeIAllocPool* pool, uint32_t dictionarySize);
    QEerrno reset() override;
    // Encodes all remaining input at once as one stream; 22 when it does not fit the output,
    // 12 when the encoder gets no memory.
    QEerrno step(uint8_t* output, uint32_t capacity, uint32_t* produced) override;
};

class QeChainLzmaDecoder : public QeChainTransform {
public:
    ~QeChainLzmaDecoder() override;
    // As the encoder; the decoder's dictionary (dictionarySize bytes) is taken here.
    QEerrno create(QeIAllocPool* pool, uint32_t dictionarySize);
    QEerrno reset() override;
    // Decodes what fits; input after the end marker is padding and is dropped. Bad data: 22.
    QEerrno step(uint8_t* output, uint32_t capacity, uint32_t* produced) override;
    // With no input left: the rest of a match cut by a full output.
    QEerrno flush(uint8_t* output, uint32_t capacity, uint32_t* produced) override;
    // The output must be exactly the stream's contents: a stream that ends early, or has no end
    // marker, is 22; one that still has bytes when the output is full is 55.
    QEerrno checkEnd(uint32_t produced, uint32_t capacity) override;
    bool streamEnded() const;
};

} // namespace qevo
