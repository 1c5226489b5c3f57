// LZMA stages over the SDK's memory encoder and buffer decoder.
#include "architecture/low_level/storage/chain/QeChainLzma.h"

#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"

#include <LzmaDec.h>
#include <LzmaEnc.h>


namespace qevo {

namespace {

// The SDK hands its allocator struct back to the callbacks: the pool sits right behind it.
struct LzmaAlloc {
    // Must stay the first member: the callbacks receive a pointer to it and cast that to
    // LzmaAlloc, which holds only while both share one address.
    ISzAlloc alloc;
    QeIAllocPool* pool;
};

void* lzmaAlloc(void* p, size_t size)
{
    // The pool takes a 32-bit size, so a larger request has to fail here: 0x100000010 would
    // otherwise be cut to 16 and yield a block far too small.
    if (size == 0 || size > 0xFFFFFFFFu)
        return nullptr;
    return static_cast<LzmaAlloc*>(p)->pool->allocate(uint32_t(size), 16);
}

void lzmaFree(void* p, void* address)
{
    static_cast<LzmaAlloc*>(p)->pool->deallocate(address);
}

struct EncoderState {
    // newState and deleteState reach the pool through this member, so each state type they are
    // used with needs one of this name.
    LzmaAlloc alloc;
    CLzmaEncProps props;
};

struct DecoderState {
    LzmaAlloc alloc;
    CLzmaDec decoder;
    bool used;  // decoded since the last reset
    bool ended; // the end marker has been read
};

// Shared by the encoder and by the properties the decoder is built from, so both sides agree
// although the stream carries no header.
CLzmaEncProps level5(uint32_t dictionarySize)
{
    CLzmaEncProps props;
    LzmaEncProps_Init(&props);
    props.level = 5;
    props.dictSize = dictionarySize;
    props.writeEndMark = 1;
    props.numThreads = 1;
    // Fills in what Init left unset according to the level; without it pb, lp and lc would not
    // hold usable values for the properties byte.
    LzmaEncProps_Normalize(&props);
    return props;
}

bool validDictionary(uint32_t size)
{
    // A power of two shares no bit with its predecessor: 65536 & 65535 is 0, while 65537 & 65536
    // is not.
    return size != 0 && (size & (size - 1)) == 0;
}

template <class T>
T* newState(QeIAllocPool* pool)
{
    T* s = qeNewFromPool<T>(pool);
    if (s == nullptr)
        return nullptr;
    s->alloc.alloc.Alloc = lzmaAlloc;
    s->alloc.alloc.Free = lzmaFree;
    s->alloc.pool = pool;
    return s;
}

template <class T>
void deleteState(T* s)
{
    qeDeleteFromPool(s->alloc.pool, s);
}

// The state is tested first, so a second create gets 37 and leaves the existing codec untouched.
QEerrno checkCreate(const void* state, QeIAllocPool* pool, uint32_t dictionarySize)
{
    if (state != nullptr)
        return qeSetErrno(QE_EALREADY);
    if (pool == nullptr || !validDictionary(dictionarySize)) {
        qeTraceChannel("storage", "LZMA dictionary size %u is not a power of two\n", dictionarySize);
        return qeSetErrno(QE_EINVAL);
    }
    return QE_OK;
}

} // namespace

void qeChainLzmaProperties(uint32_t dictionarySize, uint8_t properties[5])
{
    const CLzmaEncProps props = level5(dictionarySize);
    // With pb 2, lp 0 and lc 3 this is (2 * 5 + 0) * 9 + 3 = 93. The dictionary size follows low
    // byte first: 65536 becomes 0, 0, 1, 0.
    properties[0] = uint8_t((props.pb * 5 + props.lp) * 9 + props.lc);
    for (int i = 0; i < 4; ++i)
        properties[1 + i] = uint8_t(props.dictSize >> (8 * i));
}

// ---- encoder ----

QeChainLzmaEncoder::~QeChainLzmaEncoder()
{
    // No SDK handle is kept between steps, so the state block is all there is to free.
    if (codecState != nullptr)
        deleteState(static_cast<EncoderState*>(codecState));
}

QEerrno QeChainLzmaEncoder::create(QeIAllocPool* pool, uint32_t dictionarySize)
{
    QEerrno err = checkCreate(codecState, pool, dictionarySize);
    if (err != QE_OK)
        return err;
    EncoderState* s = newState<EncoderState>(pool);
    if (s == nullptr)
        return qeSetErrno(QE_ENOMEM);
    s->props = level5(dictionarySize);
    codecState = s;
    return QE_OK;
}

QEerrno QeChainLzmaEncoder::reset()
{
    // Each step builds its own encoder, so nothing carries over from one block to the next.
    return QE_OK;
}

QEerrno QeChainLzmaEncoder::step(uint8_t* output, uint32_t capacity, uint32_t* produced)
{
    QEerrno err = checkCodecCall(output, capacity, produced);
    if (err != QE_OK)
        return err;
    EncoderState* s = static_cast<EncoderState*>(codecState);
    CLzmaEncHandle encoder = LzmaEnc_Create(&s->alloc.alloc);
    if (encoder == nullptr)
        return qeSetErrno(QE_ENOMEM);
    SRes res = LzmaEnc_SetProps(encoder, &s->props);
    // Holds the room available on the way in and the bytes written on the way out.
    SizeT written = capacity;
    if (res == SZ_OK)
        res = LzmaEnc_MemEncode(encoder, output, &written, input, inputRemaining, 1, nullptr, &s->alloc.alloc,
                                &s->alloc.alloc);
    // Runs before the result is examined, so the encoder's memory goes back to the pool on failure
    // too.
    LzmaEnc_Destroy(encoder, &s->alloc.alloc, &s->alloc.alloc);
    if (res == SZ_ERROR_MEM)
        return qeSetErrno(QE_ENOMEM);
    if (res != SZ_OK) {
        qeTraceChannel("storage", "LZMA encoder failed (%d) on %u bytes into %u\n", res, inputRemaining, capacity);
        return qeSetErrno(QE_EINVAL);
    }
    advanceInput(inputRemaining);
    *produced = uint32_t(written);
    return QE_OK;
}

// ---- decoder ----

QeChainLzmaDecoder::~QeChainLzmaDecoder()
{
    if (codecState != nullptr) {
        DecoderState* s = static_cast<DecoderState*>(codecState);
        // Has to come before deleteState: lzmaFree finds the pool through the allocator stored
        // inside the state.
        LzmaDec_Free(&s->decoder, &s->alloc.alloc);
        deleteState(s);
    }
}

QEerrno QeChainLzmaDecoder::create(QeIAllocPool* pool, uint32_t dictionarySize)
{
    QEerrno err = checkCreate(codecState, pool, dictionarySize);
    if (err != QE_OK)
        return err;
    DecoderState* s = newState<DecoderState>(pool);
    if (s == nullptr)
        return qeSetErrno(QE_ENOMEM);
    uint8_t properties[LZMA_PROPS_SIZE];
    qeChainLzmaProperties(dictionarySize, properties);
    // Clears the decoder's pointers, which lets LzmaDec_Free run even when the allocation below
    // fails.
    LzmaDec_Construct(&s->decoder);
    SRes res = LzmaDec_Allocate(&s->decoder, properties, LZMA_PROPS_SIZE, &s->alloc.alloc);
    if (res != SZ_OK) {
        LzmaDec_Free(&s->decoder, &s->alloc.alloc);
        deleteState(s);
        return qeSetErrno(res == SZ_ERROR_MEM ? QE_ENOMEM : QE_EINVAL);
    }
    LzmaDec_Init(&s->decoder);
    s->used = false;
    s->ended = false;
    // Set only once everything has succeeded, so a failed create leaves the stage without a state
    // and may be repeated.
    codecState = s;
    return QE_OK;
}

QEerrno QeChainLzmaDecoder::reset()
{
    DecoderState* s = static_cast<DecoderState*>(codecState);
    // A decoder fresh from create or from an earlier reset is already initialised and is left
    // alone.
    if (s != nullptr && s->used) {
        LzmaDec_Init(&s->decoder);
        s->used = false;
        s->ended = false;
    }
    return QE_OK;
}

bool QeChainLzmaDecoder::streamEnded() const
{
    return codecState != nullptr && static_cast<const DecoderState*>(codecState)->ended;
}

static QEerrno decode(DecoderState* s, const uint8_t* in, uint32_t* inLength, uint8_t* output, uint32_t capacity,
                      uint32_t* produced)
{
    SizeT outLen = capacity;
    SizeT inLen = *inLength;
    ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
    // Set before decoding, so that reset also reinitialises a decoder that stopped on corrupt
    // data.
    s->used = true;
    // LZMA_FINISH_ANY lets the output fill up in mid-stream; the decoder keeps its position and
    // dictionary, and the next call carries on from there. Both lengths come back as the amounts
    // actually used.
    SRes res = LzmaDec_DecodeToBuf(&s->decoder, output, &outLen, in, &inLen, LZMA_FINISH_ANY, &status);
    *inLength = uint32_t(inLen);
    *produced = uint32_t(outLen);
    if (res != SZ_OK) {
        qeTraceChannel("storage", "LZMA stream is corrupt (%d)\n", res);
        return qeSetErrno(QE_EINVAL);
    }
    // Running out of input or of output room leaves the flag false; only the marker itself sets
    // it.
    if (status == LZMA_STATUS_FINISHED_WITH_MARK)
        s->ended = true;
    return QE_OK;
}

QEerrno QeChainLzmaDecoder::step(uint8_t* output, uint32_t capacity, uint32_t* produced)
{
    QEerrno err = checkCodecCall(output, capacity, produced);
    if (err != QE_OK)
        return err;
    DecoderState* s = static_cast<DecoderState*>(codecState);
    if (!s->ended) {
        uint32_t consumed = inputRemaining;
        err = decode(s, input, &consumed, output, capacity, produced);
        if (err != QE_OK)
            return err;
        advanceInput(consumed);
    }
    // Also reached when the marker was read in an earlier step. If 128 bytes come in and the
    // stream ends after 90, the other 38 are dropped here, so padding is never decoded as data.
    if (s->ended)
        advanceInput(inputRemaining);
    return QE_OK;
}

QEerrno QeChainLzmaDecoder::flush(uint8_t* output, uint32_t capacity, uint32_t* produced)
{
    QEerrno err = checkCodecCall(output, capacity, produced);
    if (err != QE_OK)
        return err;
    DecoderState* s = static_cast<DecoderState*>(codecState);
    if (s->ended)
        return QE_OK;
    // Gives the decoder a valid address to go with a length of zero; it can still write out match
    // bytes it holds pending.
    static const uint8_t nothing = 0;
    uint32_t none = 0;
    return decode(s, &nothing, &none, output, capacity, produced);
}

QEerrno QeChainLzmaDecoder::checkEnd(uint32_t produced, uint32_t capacity)
{
    const DecoderState* s = static_cast<const DecoderState*>(codecState);
    // A stage that was never created has no stream to judge.
    if (s == nullptr)
        return QE_OK;
    return checkStreamEnd(&s->ended, produced, capacity, "LZMA", "LZMA stream ends without its end marker");
}

} // namespace qevo
