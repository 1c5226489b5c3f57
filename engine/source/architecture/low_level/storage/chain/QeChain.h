// A data-transform chain: one block of bytes pushed through an ordered list of stages, each
// pulling its input from the stage before. The description is a zero-terminated string of
// transform codes, first stage first. Every lane owns its own stages and intermediate buffers,
// so up to lane-count blocks are in flight at once; each runs as a job on the chain's worker set
// (or at once on the submitting thread when it has none). Everything is allocated when the
// chain is built: submitting allocates nothing.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/text/QeString.h"
#include "base/core/threads/QeEvent.h"

#include <cstdint>

namespace qevo {

class QeAesKey;
class QeChain;
class QeChainTransform;
class QeIAllocPool;
class QeWorkerJob;
class QeWorkerSet;

enum QeChainCode : uint8_t {
    QE_CHAIN_COPY = 1,
    QE_CHAIN_LZSS_ENCODE = 2,
    QE_CHAIN_LZSS_DECODE = 3,
    QE_CHAIN_AES_ENCRYPT = 4,
    QE_CHAIN_AES_DECRYPT = 5,
    QE_CHAIN_LZMA_ENCODE = 6,
    QE_CHAIN_LZMA_DECODE = 7,
    QE_CHAIN_DEFLATE = 8,
    QE_CHAIN_INFLATE = 9,
};
constexpr uint32_t QE_CHAIN_CODE_LIMIT = 10; // per-code tables are indexed by code; [0] unused

struct QeChainParams {
    QeIAllocPool* codecPool;     // LZMA and zlib state; thread-safe when an LZMA encoder runs on workers
    const QeAesKey* aesKey;      // codes 4 and 5; owned by the creator, outlives the chain
    uint32_t lzmaDictionarySize; // bytes, a power of two
    int32_t deflateLevel;        // -1 to 9
    int32_t windowBits;          // 8 to 15 (8 is taken as 9), deflate and inflate
    int32_t memLevel;            // 1 to 9
};
// No pool or key, dictionary 64 KiB, level 6, window bits 15, memory level 8.
QeChainParams qeChainDefaultParams();

// One lane: claimed by submit, released when its last reference goes. The job stores the
// result before setting the event; a waiter reads it after waking. Each lane has a cache line
// of its own: a worker finishing one lane must not disturb the thread polling the next.
class alignas(64) QeChainLane {
public:
    QeChainLane();
    virtual ~QeChainLane();
    // The last reference went: waits until the job is finished with the lane, then frees it.
    virtual void release();
    // No time limit. While this block waits, the caller decodes blocks of the same chain that no
    // worker has taken yet; then it polls briefly before sleeping. After it, the result and the
    // produced count are final.
    virtual QEerrno wait();
    virtual QEerrno tryWait(); // 0 when finished, 60 while the job runs

    QEerrno getResult() const; // 36 while pending
    void addReference();
    void dropReference();      // the last one calls release

private:
    friend class QeChain;
    static const uint64_t SPIN_NS = 20000;
    static const uint32_t MAX_NAPS = 2; // timed sleeps before a late block is waited for on the event
    void finish(QEerrno err); // stores the result, then sets the event
    bool hasResult() const;

    uint32_t refCount; // interlocked
    QeEvent event;     // manual reset
    int32_t result;    // interlocked
    uint32_t busy;     // 0 idle, 1 taken; claimed by compare-and-exchange
    QeWorkerJob* job;  // the lane's job, finished only once the worker lets go of it
    QeChain* chain;    // the chain the lane belongs to
    // Steady-clock nanoseconds, atomic: when the running job started (0 before it starts) and
    // how long the lane's last job took; they tell a waiter when the block should be done.
    uint64_t startNs;
    uint64_t lastNs;
};

// A counted reference to a lane; dropping the last one frees the lane for the next block.
class QeChainLaneRef {
public:
    QeChainLaneRef() : lane(nullptr) {}
    explicit QeChainLaneRef(QeChainLane* l);
    QeChainLaneRef(const QeChainLaneRef& other);
    QeChainLaneRef(QeChainLaneRef&& other) : lane(other.lane) { other.lane = nullptr; }
    QeChainLaneRef& operator=(const QeChainLaneRef& other);
    QeChainLaneRef& operator=(QeChainLaneRef&& other);
    ~QeChainLaneRef() { reset(); }
    void reset();
    QeChainLane* get() const { return lane; }
    QeChainLane* operator->() const { return lane; }
    explicit operator bool() const { return lane != nullptr; }

private:
    QeChainLane* lane;
};

class QeChain {
public:
    class TransformJob;

    // `description`: transform codes ending with 0. `bufferSizes` (QE_CHAIN_CODE_LIMIT entries,
    // indexed by code, null for none): the own output buffer of each stage that feeds another;
    // a stage whose code has size 0 gets none, and pulling from it fails (22). Storage comes
    // from `allocator`, the inflate window from `windowAllocator` (null: the codec pool). A
    // failure stays in getError(): 22 for an empty description, an unknown code, an AES code
    // without a key or a codec setting out of range; 12 when memory runs out.
    QeChain(const char* description, const uint32_t* bufferSizes, uint32_t laneCount, QeIAllocPool* allocator,
            QeIAllocPool* windowAllocator, const QeChainParams& params);
    // Every lane must be released.
    ~QeChain();
    QeChain(const QeChain&) = delete;
    QeChain& operator=(const QeChain&) = delete;

    QEerrno getError() const { return error; }
    uint32_t getLaneCount() const { return laneCount; }
    uint32_t getStageCount() const { return stageCount; }
    // Jobs of later submissions go to `set` (null: run at once on the submitting thread).
    void setWorkerSet(QeWorkerSet* set) { workerSet = set; }

    // Transforms `inputLength` bytes at `input` into `output`; *produced gets the bytes written.
    // Input, output and counter must stay valid until the lane has finished. Null when the
    // chain is unusable or every lane is busy. Zero lengths or pointers give a lane whose
    // result is 22. Any thread may submit. A last stage that knows where its stream ends
    // (inflate, LZMA decode) wants `capacity` to be exactly the block's decoded size: a stream
    // that ends early is 22, one with bytes left when the output is full is 55, so a partial
    // read must decode the whole block elsewhere and copy what it needs.
    QeChainLaneRef submit(const uint8_t* input, uint32_t inputLength, uint8_t* output, uint32_t capacity,
                          uint32_t* produced);

    // Runs on the calling thread the oldest block of this chain still queued on its worker set;
    // false when there is none. Codes its stages record stay out of the caller's error scopes.
    bool runQueuedBlock();

    // Lane `lane`'s stage `index`, for tests and tools.
    QeChainTransform* getStage(uint32_t lane, uint32_t index) const;

private:
    QEerrno build();
    QEerrno buildLane(uint32_t lane);
    QEerrno createStage(uint8_t code, QeChainTransform** out);

    QeString description;
    uint32_t bufferSizes[QE_CHAIN_CODE_LIMIT];
    uint32_t laneCount;
    QeIAllocPool* allocator;
    QeIAllocPool* windowAllocator;
    QeChainLane* lanes;
    QeWorkerSet* workerSet;
    TransformJob* jobs;
    uint32_t stageCount;
    QEerrno error;
    QeChainParams params;
};

} // namespace qevo
