// Channel names shared by all keyframe data: one process-wide table of counted name copies,
// addressed by index (-1 = none), and the keyframe pool every part of the keyframe layer uses.
// Every table access takes the table lock; the binding lock may be held around it, never inside.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;

// The pool of all keyframe memory; the animation module sets it before anything else is used.
void qeKeyframeSetPool(QeIAllocPool* pool);
QeIAllocPool* qeKeyframePool();

const uint32_t QE_KEYFRAME_DEFAULT_STRINGS = 512;

// Creates the table with room for `capacity` names (no maximum); 12 when out of memory, 0 when
// a table already exists.
QEerrno qeKeyframeSemanticTableCreate(uint32_t capacity);
// Index of the name, holding one more reference; -1 with 12 recorded when out of memory.
int32_t qeKeyframeSemanticAcquire(const char* text);
// As above for the first `length` bytes of text.
int32_t qeKeyframeSemanticAcquireN(const char* text, uint32_t length);
void qeKeyframeSemanticAddRef(int32_t index); // one more reference on a live index
void qeKeyframeSemanticRelease(int32_t index); // -1 is ignored
// Text of a live index; null for -1 or with no table. Valid while the caller holds a reference.
const char* qeKeyframeSemanticName(int32_t index);
// Live names and the table's capacity (0 when there is no table); for tests and debug display.
uint32_t qeKeyframeSemanticLiveCount();
uint32_t qeKeyframeSemanticCapacity();

// Length of the base name: the text before the last '[' (the whole text when there is none).
uint32_t qeKeyframeBaseNameLength(const char* name);
// Component a scalar channel of that name writes: "[y" 1, "[z" 2, "[w" 3, anything else 0.
uint32_t qeKeyframeNameComponent(const char* name);

// One reference on a table entry (-1 holds none).
class QeKeyframeSemanticRef {
public:
    QeKeyframeSemanticRef() : index(-1) {}
    explicit QeKeyframeSemanticRef(const char* text) : index(qeKeyframeSemanticAcquire(text)) {}
    QeKeyframeSemanticRef(const QeKeyframeSemanticRef& other) : index(-1) { assign(other); }
    QeKeyframeSemanticRef& operator=(const QeKeyframeSemanticRef& other) { assign(other); return *this; }
    ~QeKeyframeSemanticRef() { release(); }

    void assign(const QeKeyframeSemanticRef& other) { assignIndex(other.index); }
    void assignIndex(int32_t other); // takes a reference on `other`, drops the old one
    void release();
    int32_t getIndex() const { return index; }
    const char* name() const { return qeKeyframeSemanticName(index); }

private:
    int32_t index;
};

} // namespace qevo
