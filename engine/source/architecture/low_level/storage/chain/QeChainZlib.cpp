// Raw deflate and inflate stages over zlib with the engine's pools.
#include "architecture/low_level/storage/chain/QeChainZlib.h"

#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"

#define ZLIB_CONST
#include <zlib.h>

#include <cstring>

namespace qevo {

namespace {

// Runs zlib's raw deflate and inflate as chain stages, with zlib's allocations routed to engine
// pools. One state object per stage, held in codecState, carries the stream, the pools and the
// flag that the stream has ended; zlib gets its address as the opaque pointer, so it must stay in
// place until the stream is closed. create sets it up, step and flush pass the stage's input and
// the caller's output to zlib through runCodec, and reset starts a new stream on the same memory.
// After the last read, checkEnd uses the ended flag to judge whether the output was the right
// size.
struct ZlibState {
    z_stream stream;
    QeIAllocPool* pool;
    QeIAllocPool* windowPool;
    QeIAllocPool* nextPool; // where the next zlib allocation comes from
    void* window;           // the inflate window, given back to windowPool
    bool ended;             // the stream's end has been written or read
};

voidpf zlibAlloc(voidpf opaque, uInt items, uInt size)
{
    ZlibState* s = static_cast<ZlibState*>(opaque);
    // Multiplied in 64 bits, so a product over 32 bits is refused rather than cut to a small
    // allocation.
    const uint64_t bytes = uint64_t(items) * size;
    if (bytes == 0 || bytes > 0xFFFFFFFFu)
        return Z_NULL;
    void* p = s->nextPool->allocate(uint32_t(bytes), 16);
    // When both pools are the same, window is set by each allocation, which does no harm: zlibFree
    // then picks the same pool either way.
    if (s->nextPool == s->windowPool)
        s->window = p;
    return p;
}

// zlib passes only the address, so the one recorded as the window is what tells the two pools
// apart.
void zlibFree(voidpf opaque, voidpf address)
{
    ZlibState* s = static_cast<ZlibState*>(opaque);
    (address == s->window ? s->windowPool : s->pool)->deallocate(address);
}

ZlibState* newState(QeIAllocPool* pool, QeIAllocPool* windowPool)
{
    ZlibState* s = qeNewFromPool<ZlibState>(pool);
    if (s == nullptr)
        return nullptr;
    // zlib expects the input fields to be set before inflateInit2; the zeroes stand for no input
    // yet.
    memset(&s->stream, 0, sizeof(s->stream));
    s->stream.zalloc = zlibAlloc;
    s->stream.zfree = zlibFree;
    s->stream.opaque = s;
    s->pool = s->nextPool = pool;
    // Without a window pool the window comes from the codec pool, which is also how the deflater
    // runs.
    s->windowPool = windowPool != nullptr ? windowPool : pool;
    s->window = nullptr;
    s->ended = false;
    return s;
}

// The stream must be ended first: deflateEnd and inflateEnd call zlibFree, which still reads the
// pools from this state.
void deleteState(ZlibState* s)
{
    qeDeleteFromPool(s->pool, s);
}

// Drops a state whose stream failed to start.
QEerrno initFailure(ZlibState* s, const char* what, int ret)
{
    // Does not end the stream. A failed deflateInit2 or inflateInit2 has released its own memory,
    // and the inflater's create calls inflateEnd itself when a later step fails.
    deleteState(s);
    if (ret == Z_MEM_ERROR)
        return qeSetErrno(QE_ENOMEM);
    qeTraceChannel("storage", "%s failed (%d)\n", what, ret);
    return qeSetErrno(QE_EINVAL);
}

bool validWindowBits(int32_t bits)
{
    return bits >= 8 && bits <= 15;
}

// One call of deflate or inflate from `in` into `out`; *consumed and *produced get what moved.
int runCodec(z_stream& stream, int (*codec)(z_streamp, int), int mode, const uint8_t* in, uint32_t inLength,
             uint8_t* out, uint32_t capacity, uint32_t* consumed, uint32_t* produced)
{
    // The pointers are set afresh on each call, so input and output may lie elsewhere next time.
    // The amounts moved follow from what zlib leaves: 100 bytes given and 30 still available means
    // 70 consumed.
    stream.next_in = in;
    stream.avail_in = inLength;
    stream.next_out = out;
    stream.avail_out = capacity;
    int ret = codec(&stream, mode);
    *consumed = inLength - stream.avail_in;
    *produced = capacity - stream.avail_out;
    return ret;
}

QEerrno zlibFailure(const char* what, int ret, const z_stream& stream)
{
    // zlib does not set msg for every error, hence the fallback text.
    qeTraceChannel("storage", "%s failed (%d): %s\n", what, ret, stream.msg != nullptr ? stream.msg : "no message");
    return qeSetErrno(QE_EINVAL);
}

} // namespace

int32_t qeChainZlibWindowBits(int32_t windowBits)
{
    return windowBits == 8 ? 9 : windowBits;
}

// ---- deflate ----

QeChainDeflater::~QeChainDeflater()
{
    if (codecState != nullptr) {
        ZlibState* s = static_cast<ZlibState*>(codecState);
        deflateEnd(&s->stream);
        deleteState(s);
    }
}

QEerrno QeChainDeflater::create(QeIAllocPool* pool, int32_t level, int32_t windowBits, int32_t memLevel)
{
    // A second create is refused, as it would overwrite codecState and lose the first stream.
    if (codecState != nullptr)
        return qeSetErrno(QE_EALREADY);
    if (pool == nullptr || level < -1 || level > 9 || !validWindowBits(windowBits) || memLevel < 1 || memLevel > 9) {
        qeTraceChannel("storage", "deflate settings out of range: level %d, window bits %d, memory level %d\n", level,
                       windowBits, memLevel);
        return qeSetErrno(QE_EINVAL);
    }
    ZlibState* s = newState(pool, nullptr);
    if (s == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // Negative window bits select a raw stream without header or checksum: 15 is passed as -15,
    // and 8 as -9.
    int ret = deflateInit2(&s->stream, level, Z_DEFLATED, -qeChainZlibWindowBits(windowBits), memLevel,
                           Z_DEFAULT_STRATEGY);
    if (ret != Z_OK)
        return initFailure(s, "deflateInit2", ret);
    // Stored only after success, so a failed create leaves the stage uncreated and it can be tried
    // again.
    codecState = s;
    return QE_OK;
}

QEerrno QeChainDeflater::reset()
{
    ZlibState* s = static_cast<ZlibState*>(codecState);
    // setInput and attach call reset, and they may run before create; there is nothing to reset
    // then.
    if (s == nullptr)
        return QE_OK;
    s->ended = false;
    // Keeps the memory and the settings, so the next block starts without allocating.
    int ret = deflateReset(&s->stream);
    return ret == Z_OK ? QE_OK : zlibFailure("deflateReset", ret, s->stream);
}

QEerrno QeChainDeflater::step(uint8_t* output, uint32_t capacity, uint32_t* produced)
{
    QEerrno err = checkCodecCall(output, capacity, produced);
    if (err != QE_OK)
        return err;
    ZlibState* s = static_cast<ZlibState*>(codecState);
    uint32_t consumed = 0;
    // Finishes only when called without input, which happens through flush. While input remains,
    // deflate may take bytes and write none; read accepts that as progress because the input
    // shrank.
    int ret = runCodec(s->stream, deflate, inputRemaining != 0 ? Z_NO_FLUSH : Z_FINISH, input, inputRemaining, output,
                       capacity, &consumed, produced);
    advanceInput(consumed);
    if (ret == Z_STREAM_END)
        s->ended = true;
    else if (ret != Z_OK)
        return zlibFailure("deflate", ret, s->stream);
    return QE_OK;
}

QEerrno QeChainDeflater::flush(uint8_t* output, uint32_t capacity, uint32_t* produced)
{
    // Also sets *produced to 0, so the return for an ended stream below reports no bytes and read
    // stops.
    QEerrno err = checkCodecCall(output, capacity, produced);
    if (err != QE_OK)
        return err;
    // With no input left a step finishes the stream; output that does not fit (deflate's Z_OK)
    // comes on the next read.
    if (static_cast<const ZlibState*>(codecState)->ended)
        return QE_OK;
    return step(output, capacity, produced);
}

QEerrno QeChainDeflater::checkEnd(uint32_t, uint32_t capacity)
{
    const ZlibState* s = static_cast<const ZlibState*>(codecState);
    // ended is set only when deflate reports Z_STREAM_END. A stream still open after the read ran
    // out of room, so the block cannot be used as it is.
    if (s != nullptr && !s->ended) {
        qeTraceChannel("storage", "deflated stream does not fit in %u bytes\n", capacity);
        return qeSetErrno(QE_ENOBUFS);
    }
    return QE_OK;
}

// ---- inflate ----

QeChainInflater::~QeChainInflater()
{
    if (codecState != nullptr) {
        ZlibState* s = static_cast<ZlibState*>(codecState);
        inflateEnd(&s->stream);
        deleteState(s);
    }
}

QEerrno QeChainInflater::create(QeIAllocPool* pool, QeIAllocPool* windowPool, int32_t windowBits)
{
    if (codecState != nullptr)
        return qeSetErrno(QE_EALREADY);
    if (pool == nullptr || !validWindowBits(windowBits)) {
        qeTraceChannel("storage", "inflate window bits %d out of range\n", windowBits);
        return qeSetErrno(QE_EINVAL);
    }
    ZlibState* s = newState(pool, windowPool);
    if (s == nullptr)
        return qeSetErrno(QE_ENOMEM);
    int ret = inflateInit2(&s->stream, -qeChainZlibWindowBits(windowBits));
    if (ret == Z_OK) {
        // An empty dictionary makes inflate take its window now rather than inside a job.
        static const Bytef none = 0;
        // Only the dictionary call runs with the window pool selected, so zlibAlloc records
        // exactly that allocation as the window. The codec pool is put back straight after,
        // whether or not the call succeeded.
        s->nextPool = s->windowPool;
        ret = inflateSetDictionary(&s->stream, &none, 0);
        s->nextPool = s->pool;
        if (ret == Z_OK)
            ret = inflateReset(&s->stream);
        // inflateInit2 has succeeded by this point, so its memory must be released before
        // initFailure drops the state.
        if (ret != Z_OK)
            inflateEnd(&s->stream);
    }
    if (ret != Z_OK)
        return initFailure(s, "inflateInit2", ret);
    codecState = s;
    return QE_OK;
}

QEerrno QeChainInflater::reset()
{
    ZlibState* s = static_cast<ZlibState*>(codecState);
    if (s == nullptr)
        return QE_OK;
    // Cleared together with the stream, otherwise step would discard the next block as padding.
    s->ended = false;
    int ret = inflateReset(&s->stream);
    return ret == Z_OK ? QE_OK : zlibFailure("inflateReset", ret, s->stream);
}

// False before create as well as while the stream is still open.
bool QeChainInflater::streamEnded() const
{
    return codecState != nullptr && static_cast<const ZlibState*>(codecState)->ended;
}

QEerrno QeChainInflater::step(uint8_t* output, uint32_t capacity, uint32_t* produced)
{
    QEerrno err = checkCodecCall(output, capacity, produced);
    if (err != QE_OK)
        return err;
    ZlibState* s = static_cast<ZlibState*>(codecState);
    // After the end inflate is not called again; *produced keeps the 0 from checkCodecCall.
    if (!s->ended) {
        uint32_t consumed = 0;
        int ret =
            runCodec(s->stream, inflate, Z_NO_FLUSH, input, inputRemaining, output, capacity, &consumed, produced);
        advanceInput(consumed);
        if (ret == Z_STREAM_END)
            s->ended = true;
        else if (ret != Z_OK)
            return zlibFailure("inflate", ret, s->stream);
    }
    // Dropping the rest counts as progress in read, which would otherwise report a stage that
    // neither consumes nor produces. read then goes on to flush, and that yields nothing.
    if (s->ended)
        advanceInput(inputRemaining);
    return QE_OK;
}

QEerrno QeChainInflater::flush(uint8_t* output, uint32_t capacity, uint32_t* produced)
{
    QEerrno err = checkCodecCall(output, capacity, produced);
    if (err != QE_OK)
        return err;
    ZlibState* s = static_cast<ZlibState*>(codecState);
    // A finished stream gives zero bytes, which ends the loop in read.
    if (s->ended)
        return QE_OK;
    uint32_t consumed = 0;
    int ret = runCodec(s->stream, inflate, Z_FINISH, nullptr, 0, output, capacity, &consumed, produced);
    if (ret == Z_STREAM_END) {
        s->ended = true;
        return QE_OK;
    }
    // A match cut by the last full output continues without input. Asked to finish, inflate
    // reports that as a buffer error although it wrote bytes; with nothing written, the stream
    // was cut short.
    if ((ret == Z_OK || ret == Z_BUF_ERROR) && *produced != 0)
        return QE_OK;
    // Nothing was written and the end was not reached, so more input would be needed, but none is
    // coming.
    if (ret == Z_BUF_ERROR || ret == Z_OK) {
        qeTraceChannel("storage", "deflated stream ends before its last block\n");
        return qeSetErrno(QE_EINVAL);
    }
    return zlibFailure("inflate", ret, s->stream);
}

QEerrno QeChainInflater::checkEnd(uint32_t produced, uint32_t capacity)
{
    const ZlibState* s = static_cast<const ZlibState*>(codecState);
    if (s == nullptr)
        return QE_OK;
    // Passes the address of the flag, not its value, because the extra read in checkStreamEnd can
    // run step or flush and set it.
    return checkStreamEnd(&s->ended, produced, capacity, "inflated", "deflated stream ends before its last block");
}

} // namespace qevo
