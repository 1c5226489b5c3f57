// Block decoding of archive entries on the chain lanes.
#include "architecture/low_level/storage/archive/QeFSDecoder.h"

#include "architecture/low_level/storage/archive/QeFSIndex.h"
#include "architecture/low_level/storage/chain/QeChain.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"
#include "platform/win32/W32Clock.h"

#include <cstring>

namespace qevo {

// Decodes runs of archive blocks in parallel by submitting each to a lane of the chain for its
// encoding, then collecting the results in batches. Creation builds the chains first and the
// scratch block last, so a non-null scratch means the decoder is complete. Whole blocks decode
// straight into the destination; one that the destination cuts short goes through the scratch
// block, which all decoding threads share under a lock.
QeFSDecoder::QeFSDecoder() : pool(nullptr), blockSize(0), scratch(nullptr)
{
    for (QeChain*& c : chains)
        c = nullptr;
}

QeFSDecoder::~QeFSDecoder()
{
    destroy();
}

void QeFSDecoder::destroy()
{
    for (QeChain*& c : chains)
        qeDeleteFromPoolAndNull(pool, c);
    if (scratch != nullptr)
        pool->deallocate(scratch);
    scratch = nullptr;
}

QEerrno QeFSDecoder::create(QeIAllocPool* owner, const char* keyText, uint32_t bytesPerBlock)
{
    // Runs before the pool is replaced, since the old chains and scratch must go back to the pool
    // they came from.
    destroy();
    pool = owner;
    blockSize = bytesPerBlock;
    if (blockSize == 0 || aesKey.setHexKey(256, keyText) != QE_OK)
        return qeSetErrno(QE_EIO);
    QeChainParams params = qeChainDefaultParams();
    params.codecPool = pool;
    params.aesKey = &aesKey;
    struct Kind {
        uint32_t encoding;
        const char* description;
    };
    static const Kind kinds[] = {{QE_FS_BLOCK_PLAIN, "\x01"}, {QE_FS_BLOCK_AES, "\x05"}, {QE_FS_BLOCK_DEFLATE, "\x09"}};
    QEerrno err = QE_OK;
    for (const Kind& k : kinds) {
        // Chains are stored by encoding value; the slots left null are how decode recognises an
        // encoding it cannot handle.
        chains[k.encoding] = qeNewFromPool<QeChain>(pool, k.description, nullptr, QE_FS_CHAIN_LANES, pool, pool, params);
        if (chains[k.encoding] == nullptr) {
            err = QE_ENOMEM;
            break;
        }
        if (chains[k.encoding]->getError() != QE_OK) {
            err = chains[k.encoding]->getError() == QE_ENOMEM ? QE_ENOMEM : QE_EIO;
            break;
        }
    }
    if (err == QE_OK) {
        scratch = static_cast<uint8_t*>(pool->allocate(blockSize, 16));
        if (scratch == nullptr)
            err = QE_ENOMEM;
    }
    if (err != QE_OK) {
        destroy();
        return qeSetErrno(err);
    }
    return QE_OK;
}

void QeFSDecoder::setWorkerSet(QeWorkerSet* set)
{
    // Reaches only chains that exist now; a later create builds new ones, which need the call
    // again.
    for (QeChain* c : chains)
        if (c != nullptr)
            c->setWorkerSet(set);
}

QEerrno QeFSDecoder::decode(const QeFSIndex& index, uint32_t e, uint32_t first, uint32_t count, const uint8_t* source,
                            uint8_t* destination, uint32_t capacity, uint32_t* bytes)
{
    *bytes = 0;
    uint32_t blocks = index.blockCount(e);
    if (scratch == nullptr || first >= blocks || count == 0)
        return qeSetErrno(QE_EINVAL);
    // Comparing with the blocks left, not first + count, cannot overflow, and first < blocks was
    // checked above.
    if (count > blocks - first)
        count = blocks - first;

    struct Job {
        QeChainLaneRef lane;
        uint32_t produced;
        uint32_t expected;
        uint32_t room; // bytes that land in the destination
        uint8_t* to;
        bool viaScratch;
    };
    Job jobs[QE_FS_CHAIN_LANES];
    uint32_t pending = 0;
    uint32_t total = 0;
    QEerrno err = QE_OK;
    // Waits for every submitted block; the first failure is kept.
    auto drain = [&]() {
        // Goes through all pending jobs even after a failure, as their lanes may still be writing
        // to the destination and to the jobs array.
        for (uint32_t i = 0; i < pending; ++i) {
            Job& j = jobs[i];
            j.lane->wait();
            QEerrno r = j.lane->getResult();
            if (r == QE_OK && j.produced != j.expected) {
                qeTraceChannel("storage", "archive block of %s decodes to %u bytes, not %u\n", index.name(e),
                               j.produced, j.expected);
                r = QE_EIO;
            }
            if (r == QE_OK) {
                if (j.viaScratch) {
                    memcpy(j.to, scratch, j.room);
                    scratchLock.unlock();
                }
                total += j.room;
            } else if (j.viaScratch) {
                scratchLock.unlock();
            }
            if (err == QE_OK && r != QE_OK)
                err = r;
            j.lane.reset();
        }
        pending = 0;
    };
    const uint8_t* from = source;
    uint8_t* to = destination;
    uint32_t left = capacity;
    uint32_t fileSize = index.fileSize(e);
    for (uint32_t k = first; err == QE_OK && k < first + count && left > 0; ++k) {
        uint32_t encoding = index.blockEncoding(e, k);
        QeChain* chain = encoding < 8 ? chains[encoding] : nullptr;
        if (chain == nullptr) {
            qeTraceChannel("storage", "archive block encoding %u of %s has no decoder\n", encoding, index.name(e));
            err = QE_EINVAL;
            break;
        }
        uint32_t stored = index.blockStoredSize(e, k);
        uint64_t at = uint64_t(k) * blockSize;
        // Only the file's last block may be shorter: with blocks of 65536, block 2 of a
        // 150000-byte file starts at 131072 and holds 18928 bytes.
        uint32_t expected = fileSize - at < blockSize ? uint32_t(fileSize - at) : blockSize;
        // With 100000 bytes of room and blocks of 65536, block 0 goes direct and leaves 34464, so
        // block 1 decodes into scratch and 34464 bytes are copied. That uses up the room and ends
        // the loop.
        bool viaScratch = left < expected;
        if (viaScratch) {
            // Gives back this thread's lanes before it blocks on the lock, so it does not hold
            // lanes that the lock's owner may be waiting for.
            drain();
            if (err != QE_OK)
                break;
            scratchLock.lock();
        }
        uint32_t slot = pending;
        for (;;) {
            Job& j = jobs[slot];
            j.produced = 0;
            j.expected = expected;
            j.room = viaScratch ? left : expected;
            j.to = to;
            j.viaScratch = viaScratch;
            j.lane = chain->submit(from, stored, viaScratch ? scratch : to, expected, &j.produced);
            if (j.lane)
                break;
            // Every lane is busy: finish this thread's blocks, or give other threads time.
            if (pending != 0) {
                drain();
                // The drain emptied the array, so the block is set up again in the first slot.
                slot = 0;
                if (err != QE_OK)
                    break;
            } else {
                w32::sleep(0);
            }
        }
        if (err != QE_OK) {
            if (viaScratch)
                scratchLock.unlock();
            break;
        }
        ++pending;
        uint32_t room = jobs[slot].room;
        // A scratch block is collected at once to copy it out and free the lock; otherwise the
        // batch runs until the jobs array is full.
        if (viaScratch || pending == QE_FS_CHAIN_LANES)
            drain();
        // Stored blocks lie back to back in the source, so the stored size, not the decoded one,
        // leads to the next.
        from += stored;
        to += room;
        left -= room;
    }
    // Also needed after an error: submitted lanes hold pointers into this stack frame.
    drain();
    *bytes = total;
    return err != QE_OK ? qeSetErrno(err) : QE_OK;
}

} // namespace qevo
