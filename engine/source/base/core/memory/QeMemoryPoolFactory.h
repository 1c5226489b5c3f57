// The pool attribute record every memory-map element inherits and the seven pool factories, one
// per element kind ("HEAP", "ALLOC_ONLY", "CYCLIC", "PHYSICAL", "SLOT", "BUCKET", "REDIRECT").
// A factory reads one pool element (its attributes, its override children, and for BUCKET its
// bin children), takes the pool's memory from the parent pool or the region, and builds the pool.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/xml/QeXmlReader.h"

#include <cstdint>

namespace qevo {

class QeIAllocTracker;
class QeIAllocPool;
class QeMemoryContext;

// Attributes that pool elements inherit from their enclosing element and may change.
struct QePoolAttributes {
    uint32_t align = 16;        // "align" (size): alignment of the pool's block, a power of two
    uint32_t isVirtual = 0;     // "virtual" (flag): on-demand commitment; inert here
    uint32_t shared = 0;        // "shared" (flag): the locked variant (heap, alloc-only, cyclic, slot)
    uint32_t track = 0;         // "track" (flag): the context's tracker goes into the descriptor
    uint32_t assertOnFail = 0;  // "assertOnFail" (flag)
    uint32_t hasOverride = 0;   // "override" (flag): consult "override" children; not inherited
    uint32_t pagesize = 0;      // "pagesize" (size): region selector; inert here
    uint8_t trashOnAlloc = 0;   // "trashOnAlloc" (boolean)
    uint8_t trashOnFree = 0;    // "trashOnFree" (boolean)
    uint8_t boundsChecking = 0; // "boundsChecking" (boolean)
};

// Applies the common attributes of the reader's current element to `attributes`; a value that
// does not parse leaves the inherited value in place.
void qeReadPoolFlags(QeIXmlReader& reader, QePoolAttributes* attributes);

// Everything a factory needs to build one pool from the reader's current element.
struct QePoolBuild {
    QeIXmlReader* reader;
    QeMemoryContext* context;
    QeIAllocPool* objectPool;       // pool objects come from here
    QeIAllocPool* parent;           // enclosing pool, or null at the top level
    QeIAllocPool* regionRoot;       // where top-level pools take their memory
    const QePoolAttributes* parentAttributes;
    QeIAllocTracker* tracker;       // the context's, or null

    // Filled by create.
    QePoolAttributes attributes;    // the element's own record (children inherit it)
    void* block;                    // memory taken for the pool, or null
    uint32_t blockSize;
    QeIAllocPool* blockSource;      // the pool the block came from
    uint32_t poolSize;              // the size attribute as finally applied
    char name[32];                  // the pool's name as read (for failure reports too)
    bool pendingChild;              // the override search stopped on a child it left entered
    QeXmlToken pending;             // that child
};

class QeMemoryPoolFactory {
public:
    // Builds the pool of the reader's current element into *outPool. 22 for a malformed element
    // (no name, no size, a bad alignment, a REDIRECT without parent, too many bins), 12 when the
    // memory or the pool object cannot be had (the block, if taken, is given back).
    virtual QEerrno create(QePoolBuild& build, QeIAllocPool** outPool) const = 0;
    virtual const char* getKindName() const = 0;
    virtual ~QeMemoryPoolFactory();
    // Destroys a pool this factory built: destructor, then the object back to objectPool.
    void destroyPool(QeIAllocPool* pool, QeIAllocPool& objectPool) const;
};

// The seven factories in their fixed order; created on first use, never destroyed.
uint32_t qeGetMemoryPoolFactoryCount();
const QeMemoryPoolFactory* qeGetMemoryPoolFactory(uint32_t index);
// The factory whose kind name equals `name` without regard to case, or null.
const QeMemoryPoolFactory* qeFindMemoryPoolFactory(const char* name);
// True for the BUCKET factory (its element holds bins, not nested pools).
bool qeIsBucketFactory(const QeMemoryPoolFactory* factory);

} // namespace qevo
