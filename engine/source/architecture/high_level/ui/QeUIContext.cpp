// Process-wide UI state and the shared pools.
#include "architecture/high_level/ui/QeUIContext.h"

#include "architecture/high_level/ui/QeUIBlockPool.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/QeUINodeBase.h"
#include "architecture/high_level/ui/QeUIOwner.h"
#include "architecture/high_level/ui/player_input/QeUIInputContext.h"
#include "base/core/memory/QePoolNew.h"

namespace qevo {

// Holds the one UI context, builds and tears down the block pools inside it, and gives the owner
// interface its base defaults. qeUICreatePools fills the pool slots that are still null from one
// parent allocator; qeUIContextReset hands the pools back to that same allocator before clearing
// the whole context.
QeUIOwner::~QeUIOwner() {}

QeUIInputContext* QeUIOwner::getInputContext()
{
    return qeUIGetInputContext();
}

const char* QeUIOwner::localise(const char*)
{
    return nullptr;
}

static QeUIContext context;

QeUIContext& qeUIContext()
{
    return context;
}

enum UIPoolCapacity : uint32_t {
    kBoundDataRefs = 3100,
    kEventLinks = 16100,
    kCommandLinks = 4850,
    kPins = 27200,
};

static QEerrno makePool(QeIAllocPool& parent, QeUIBlockPool*& pool, uint32_t blockSize, uint32_t count,
                        const char* name)
{
    // A slot that is already filled counts as success, so a call repeated after a failure makes
    // just the pools that are still null.
    if (pool == nullptr)
        pool = qeNewFromPool<QeUIBlockPool>(&parent, parent, blockSize, count, QeAllocDesc(name));
    return pool != nullptr ? QE_OK : qeSetErrno(QE_ENOMEM);
}

QEerrno qeUICreatePools(QeIAllocPool& parent)
{
    QeUIPools& pools = context.pools;
    // The first caller's allocator is kept, even if a pool then fails. Later calls draw from it
    // whatever they pass, because the reset returns the pools through this one pointer.
    if (pools.parent == nullptr)
        pools.parent = &parent;
    QeIAllocPool& from = *pools.parent;
    QEerrno err = makePool(from, pools.boundDataRefs, sizeof(QeUIBoundDataRef), kBoundDataRefs, "UIBoundDataRefs");
    if (err == QE_OK)
        err = makePool(from, pools.eventLinks, sizeof(QeUILink), kEventLinks, "UIEventLinks");
    if (err == QE_OK)
        err = makePool(from, pools.commandLinks, sizeof(QeUILink), kCommandLinks, "UICommandLinks");
    if (err == QE_OK)
        err = makePool(from, pools.pins, sizeof(QeUIPin), kPins, "UIPins");
    return err;
}

void qeUIContextReset()
{
    QeUIPools& pools = context.pools;
    if (pools.parent != nullptr) {
        qeDeleteFromPool(pools.parent, pools.boundDataRefs);
        qeDeleteFromPool(pools.parent, pools.eventLinks);
        qeDeleteFromPool(pools.parent, pools.commandLinks);
        qeDeleteFromPool(pools.parent, pools.pins);
    }
    // Has to come after the deletes, which read the parent and pool pointers that this clears.
    context = QeUIContext{};
}

} // namespace qevo
