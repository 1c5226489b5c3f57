// The double-buffered record list between the update thread (the only writer) and the render
// thread (the only executor). One block is split into two halves: the writer fills the write
// half by bump reservation while the render thread executes the other. A writer whose half is
// full sets "buffer full" and waits on "buffer free"; the render thread hands the halves over,
// executes the full one and sets "buffer free", so the writer resumes in an empty half. The
// cursors are plain words: the two events and the frame-sync swap (run while no writer is
// active) order every access to them.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/threads/QeEvent.h"

#include <cstdint>

namespace qevo {

struct QeRnProxyObject;

// The 16-byte record header; the payload follows it, 16-byte aligned.
struct QeRnCommandRecord {
    uint32_t command;        // 0 create, 1 destroy, 2 and up per kind
    uint32_t size;           // whole record, header included
    QeRnProxyObject* proxy;  // the posting interface's proxy
};
static_assert(sizeof(QeRnCommandRecord) == 16, "records start 16-byte aligned");

class QeRnDisplayList {
public:
    // 16 bytes plus the payload rounded up to 16.
    static uint32_t recordSize(uint32_t payloadBytes) { return (payloadBytes + 31u) & ~15u; }
    // Half of the block rounded down to a multiple of 64.
    static uint32_t halfSizeFor(uint32_t blockBytes) { return (blockBytes / 2u) & ~63u; }

    // `block` (at least 16-byte aligned, owned by the caller) holds both halves.
    QeRnDisplayList(void* block, uint32_t blockBytes);
    QeRnDisplayList(const QeRnDisplayList&) = delete;
    QeRnDisplayList& operator=(const QeRnDisplayList&) = delete;

    // Writer. Writes the header and returns the payload in *payload for the caller to fill
    // before its next reserve. Blocks while the half is full, until the render thread has
    // handed over. 12 (traced, nothing written, *payload null) for a record that cannot fit
    // in an empty half.
    QEerrno reserve(uint32_t command, QeRnProxyObject* proxy, uint32_t payloadBytes, void** payload);

    // Render thread. The next record of the half being executed, its cursor already past it;
    // null at the read end.
    const QeRnCommandRecord* nextRecord();
    // Render thread, read only: the record after `after` (null: the next one nextRecord would
    // give) in the half being executed; null at the read end.
    const QeRnCommandRecord* peekRecord(const QeRnCommandRecord* after) const;
    // Makes the written half the one to execute (up to where writing stopped) and starts the
    // other half empty. Only while the writer is idle or blocked on "buffer free".
    void swap();

    QeEvent& getBufferFull() { return bufferFull; }
    QeEvent& getBufferFree() { return bufferFree; }
    uint32_t getHalfSize() const { return halfSize; }
    uint32_t getWriteIndex() const { return writeIndex; }
    // Bytes written into the write half so far (writer's view).
    uint32_t getWrittenBytes() const;
    // Bytes of the read half not executed yet.
    uint32_t getPendingBytes() const;
    const uint8_t* getBase() const { return base; }

private:
    uint8_t* base;
    uint8_t* cursor[2];
    uint8_t* end[2];
    uint8_t* readEnd;
    uint32_t halfSize;
    uint32_t writeIndex;
    QeEvent bufferFull; // auto-reset; set by a writer whose half is full
    QeEvent bufferFree; // auto-reset; set by the render thread after executing the handed-over half
};

} // namespace qevo
