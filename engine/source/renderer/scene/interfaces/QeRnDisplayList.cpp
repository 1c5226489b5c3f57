// Display-list reservation, reading and the swap.
#include "renderer/scene/interfaces/QeRnDisplayList.h"

#include "base/core/QeTrace.h"
#include "base/core/threads/QeSyncObject.h"

#include <cstddef>

namespace qevo {

QeRnDisplayList::QeRnDisplayList(void* block, uint32_t blockBytes)
    : base(static_cast<uint8_t*>(block)), halfSize(halfSizeFor(blockBytes)), writeIndex(0)
{
    cursor[0] = base;
    cursor[1] = base + halfSize;
    end[0] = base + halfSize;
    end[1] = base + 2 * static_cast<size_t>(halfSize);
    readEnd = base + halfSize; // a pass before the first swap executes nothing
}

QEerrno QeRnDisplayList::reserve(uint32_t command, QeRnProxyObject* proxy, uint32_t payloadBytes, void** payload)
{
    *payload = nullptr;
    const uint64_t size = (static_cast<uint64_t>(payloadBytes) + 31u) & ~uint64_t(15);
    // A record must end before the end of an empty half, or the writer would wait for ever
    // (or, after waking, write past its half).
    if (size >= halfSize) {
        qeTraceChannel("RENDER", "QeRnDisplayList: a record of %u payload bytes never fits a half of %u bytes; dropped\n",
                       payloadBytes, halfSize);
        return qeSetErrno(QE_ENOMEM);
    }
    uint32_t i = writeIndex;
    uint8_t* p = cursor[i];
    if (p + size >= end[i]) {
        bufferFull.set();
        bufferFree.wait(QE_WAIT_INFINITE);
        // The render thread swapped meanwhile: we are at the start of an empty half.
        i = writeIndex;
        p = cursor[i];
    }
    QeRnCommandRecord* record = reinterpret_cast<QeRnCommandRecord*>(p);
    record->command = command;
    record->size = static_cast<uint32_t>(size);
    record->proxy = proxy;
    cursor[i] = p + size;
    *payload = p + sizeof(QeRnCommandRecord);
    return QE_OK;
}

const QeRnCommandRecord* QeRnDisplayList::nextRecord()
{
    const uint32_t j = writeIndex ^ 1u;
    if (cursor[j] >= readEnd)
        return nullptr;
    const QeRnCommandRecord* record = reinterpret_cast<const QeRnCommandRecord*>(cursor[j]);
    cursor[j] += record->size;
    return record;
}

const QeRnCommandRecord* QeRnDisplayList::peekRecord(const QeRnCommandRecord* after) const
{
    const uint8_t* at = after != nullptr ? reinterpret_cast<const uint8_t*>(after) + after->size : cursor[writeIndex ^ 1u];
    return at < readEnd ? reinterpret_cast<const QeRnCommandRecord*>(at) : nullptr;
}

void QeRnDisplayList::swap()
{
    readEnd = cursor[writeIndex];
    writeIndex ^= 1u;
    cursor[0] = base;
    cursor[1] = base + halfSize;
}

uint32_t QeRnDisplayList::getWrittenBytes() const
{
    return static_cast<uint32_t>(cursor[writeIndex] - (base + static_cast<size_t>(writeIndex) * halfSize));
}

uint32_t QeRnDisplayList::getPendingBytes() const
{
    const uint8_t* at = cursor[writeIndex ^ 1u];
    return at < readEnd ? static_cast<uint32_t>(readEnd - at) : 0;
}

} // namespace qevo
