// Decodes the stored blocks of an archive entry (plain, AES, raw deflate) on the lanes of three
// decoding chains, one per block encoding. Any number of threads may decode at once: lanes are
// claimed per block, and a thread that finds every lane busy waits for its own blocks first.
// Every block must decode to exactly its expected size (the block size, or the file's tail).
#pragma once
#include "architecture/low_level/storage/crypto/QeAesKey.h"
#include "base/core/QeErrno.h"
#include "base/core/threads/QeCriticalSection.h"

#include <cstdint>

namespace qevo {

class QeChain;
class QeFSIndex;
class QeIAllocPool;
class QeWorkerSet;

constexpr uint32_t QE_FS_CHAIN_LANES = 16;

class QeFSDecoder {
public:
    QeFSDecoder();
    ~QeFSDecoder();
    QeFSDecoder(const QeFSDecoder&) = delete;
    QeFSDecoder& operator=(const QeFSDecoder&) = delete;

    // Builds the chains over `pool` with the index's 64 key characters. 5 for a key text that
    // does not read or a block size of 0; 12 without memory.
    QEerrno create(QeIAllocPool* pool, const char* keyText, uint32_t blockSize);
    void destroy();
    bool isCreated() const { return scratch != nullptr; }
    void setWorkerSet(QeWorkerSet* set);

    // Decodes `count` blocks from block `first` of entry `e` of `index` (read side of its lock
    // held by the caller), the stored bytes starting at `source`, into `destination` of
    // `capacity` bytes. A block cut by the destination's end decodes whole aside and the part
    // that fits is copied. *bytes: the bytes written. 22 for an encoding without a decoder,
    // 5 for a block that decodes to another size, the chain's own code.
    QEerrno decode(const QeFSIndex& index, uint32_t e, uint32_t first, uint32_t count, const uint8_t* source,
                   uint8_t* destination, uint32_t capacity, uint32_t* bytes);

private:
    QeIAllocPool* pool;
    uint32_t blockSize;
    QeAesKey aesKey;
    QeChain* chains[8];      // by block encoding: 0 copy, 4 AES, 7 inflate
    uint8_t* scratch;        // one block, for a block cut by the destination's end
    QeCriticalSection scratchLock;
};

} // namespace qevo
