// The ring a flow-controlled message queue draws its messages from. A post that finds the ring
// full is expected (the sender's outbox keeps the message and posts it again once the owner has
// drained some), so that refusal is recorded but not reported; a message that could never fit
// the empty ring, and every other pool failure, is reported as usual.
#pragma once
#include "base/core/memory/QeMemoryCyclic.h"

namespace qevo {

class QeMessageRing final : public QeMemoryCyclic {
public:
    // As QeMemoryCyclic: with a parent, the range came from it and goes back to it at destruction.
    QeMessageRing(void* rangeBase, uint32_t rangeSize, const QeAllocDesc& desc, QeIAllocPool* parent = nullptr)
        : QeMemoryCyclic(rangeBase, rangeSize, desc, parent), capacity(rangeSize)
    {
    }

    void* allocateTagged(const char* tag, int line, uint32_t size, uint32_t alignment) override;
    void* allocate(uint32_t size, uint32_t alignment) override;
    QEerrno reportFailure(QEerrno code, const char* file, int line, const char* function, const char* format,
                          ...) override __attribute__((format(printf, 6, 7)));

    // Posts refused for a full ring since creation; read under the queue's lock or between frames.
    uint32_t getRefusals() const { return refusals; }

private:
    bool fitsEmpty(uint32_t size, uint32_t alignment) const;

    uint32_t capacity; // bytes of the range
    uint32_t refusals = 0;
};

} // namespace qevo
