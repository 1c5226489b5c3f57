// MechEditor requests on arbitrary bytes, one request or a sequence: each request is a 16-bit
// length then its bytes, and the clock moves by the next byte's tenths of a second. No request
// reads or writes outside its bytes or the assembly buffer, nothing asks for more than the
// largest transfer's buffer, and a refused request allocates nothing.
#include "QeFuzzCHeapPool.h"
#include "engine/systems/vehicle/QeMechEditorLink.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace qevo;

namespace {

// The C heap (as the other targets' pool), trapping on any block above the largest transfer's
// and counting live blocks.
class BoundedPool final : public QeIAllocPool {
public:
    BoundedPool() : QeIAllocPool(QeAllocDesc("fuzz")) {}
    void* allocateTagged(const char*, int, uint32_t size, uint32_t alignment) override { return allocate(size, alignment); }
    void* allocate(uint32_t size, uint32_t alignment) override
    {
        if (size > (QE_MEC_MAX_CHUNKS + 1) * QE_MEC_CHUNK_BYTES && size > QE_MEC_MAX_MESSAGE_BYTES)
            __builtin_trap();
        ++live;
        return heap.allocate(size, alignment);
    }
    QEerrno reallocDown(void*, uint32_t) override { return QE_OK; }
    QEerrno deallocate(void* address) override
    {
        --live;
        return heap.deallocate(address);
    }
    QEerrno reset() override { return QE_EPERM; }
    void* getBase() override { return nullptr; }
    uint32_t getSize() override { return 0; }
    uint32_t getFreeBytes() override { return 0; }
    uint32_t getUsedBytes() override { return 0; }
    uint32_t getLargestFreeBlock(uint32_t) override { return 0; }
    uint32_t getAllocationSize(const void*) override { return 0; }
    QEerrno checkIntegrity() override { return QE_OK; }
    bool owns(const void*) const override { return false; }

    int live = 0;

private:
    qefuzz::CHeapPool heap;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BoundedPool pool;
    {
        QeMechEditorLink link(pool);
        double now = 0.0;
        size_t at = 0;
        while (at + 2 <= size) {
            const size_t length = size_t(data[at]) | size_t(data[at + 1]) << 8;
            at += 2;
            const size_t take = length < size - at ? length : size - at;
            // Each request in a block of its exact length, so reads past it are caught.
            std::vector<uint8_t> bytes(data + at, data + at + take);
            at += take;
            const int before = pool.live;
            const bool wasAssembling = link.transferInProgress();
            const uint32_t receivedBefore = link.chunksReceived();
            if (link.handleRequest(bytes.data(), uint32_t(bytes.size()), now) != QE_OK) {
                if (pool.live != before || link.transferInProgress() != wasAssembling ||
                    link.chunksReceived() != receivedBefore)
                    __builtin_trap();
            }
            if (at < size)
                now += double(data[at++]) * 0.1;
            link.takeSelection();
        }
    }
    if (pool.live != 0)
        __builtin_trap();
    return 0;
}
