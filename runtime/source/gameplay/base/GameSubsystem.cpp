// Type records and default operations of the game system bases.
#include "gameplay/base/GameSubsystem.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QeMemoryContext.h"

namespace game {

using qevo::QEerrno;
using qevo::QeObjectTypeInfo;

// Holds the type records of the game system bases, defaults that succeed without doing anything,
// so that a derived system overrides just the operations it needs, and the pool lookup through the
// memory context table. The table has to be set before pools are taken, since without it findPool
// answers null and takePools fails on its first entry.
const QeObjectTypeInfo GameSubsystemBase::typeInfo("GameSubsystemBase", "GameSubsystemBase", &QeObjectTypeInfo::nullClass);
const QeObjectTypeInfo GameSubsystem::typeInfo("GameSubsystem", "GameSubsystem", &GameSubsystemBase::typeInfo);
// A render system shares the slots of a GameSubsystem but sits beside it in the type tree.
const QeObjectTypeInfo GameRenderSubsystem::typeInfo("GameRenderSubsystem", "GameRenderSubsystem",
                                                     &GameSubsystemBase::typeInfo);

const QeObjectTypeInfo* GameSubsystemBase::getType() const
{
    return &typeInfo;
}

const QeObjectTypeInfo* GameSubsystem::getType() const
{
    return &typeInfo;
}

const QeObjectTypeInfo* GameRenderSubsystem::getType() const
{
    return &typeInfo;
}

QEerrno GameSubsystem::initialise()
{
    return qevo::QE_OK;
}

QEerrno GameSubsystem::registerComponentTypes()
{
    return qevo::QE_OK;
}

void GameSubsystem::onGameValuesChanged() {}

QEerrno GameSubsystem::update(float)
{
    return qevo::QE_OK;
}

QEerrno GameSubsystem::shutdown()
{
    return qevo::QE_OK;
}

qevo::QeIAllocPool* GameSubsystem::findPool(const char* context, const char* pool) const
{
    return memoryContexts != nullptr ? memoryContexts->getPool(context, pool) : nullptr;
}

QEerrno GameSubsystem::takePools(const GameSubsystemPools& pools, qevo::QeIAllocPool** out) const
{
    // Stops at the first missing pool: with three listed and the second absent, out[0] is filled,
    // out[1] is null and out[2] stays as the caller left it. A count of 0 succeeds and leaves out
    // alone.
    for (uint32_t i = 0; i < pools.count; ++i) {
        out[i] = findPool(pools.list[i].context, pools.list[i].name);
        if (out[i] == nullptr)
            return qevo::qeSetErrno(qevo::QE_EFAULT);
    }
    return qevo::QE_OK;
}

} // namespace game
