// The per-class factory of the front end's controls and its registration. A factory is made from
// the UI module's pool and owns a fixed-block pool of its class's size: with zero blocks every
// control comes from the UI allocator; with n blocks the first n live controls share the pool's
// storage and the rest come from the UI allocator, each block going back where it came from.
// Included only by the control sources that register a class.
#pragma once
#include "base/core/QeTrace.h"
#include "base/core/memory/QeFixedBlockPool.h"
#include "base/core/memory/QePoolNew.h"
#include "architecture/high_level/ui/QeUIFactory.h"
#include "architecture/high_level/ui/QeUINodeBase.h"
#include "architecture/high_level/ui/QeUIOwner.h"
#include "engine/systems/services/QeUIModule.h"
#include "ui/controls/GameControl.h"

#include <new>

namespace ui {

// Controls are built 16-byte aligned, as the engine's own nodes are.
inline constexpr uint32_t kControlAlignment = 16;

template <class Control>
class QeUIControlFactory final : public qevo::QeFactory {
public:
    static constexpr uint32_t kBlockSize = static_cast<uint32_t>(sizeof(Control));

    QeUIControlFactory(qevo::QeUIOwner* uiOwner, uint32_t blockCount)
        : qevo::QeFactory(uiOwner, Control::kTag),
          pool(uiOwner->getAllocator(), blockCount, qevo::QeAllocDesc("unknown"))
    {
    }

    qevo::QeUINodeBase* create() override
    {
        // Counted even when no memory was found: the count follows the calls, as the engine reads it.
        ++instances;
        void* place = pool.allocateBlock(kBlockSize, kControlAlignment);
        return place != nullptr ? new (place) Control(owner) : nullptr;
    }
    void destroyNode(qevo::QeUINodeBase* node) override
    {
        --instances;
        if (node == nullptr)
            return;
        node->~QeUINodeBase();
        pool.deallocateBlock(node);
    }
    uint32_t count() const override { return static_cast<uint32_t>(instances); }
    uint32_t objectSize() const override { return kBlockSize; }
    int32_t getInstanceCount() const { return instances; }
    qevo::QePooledFactoryPool<kBlockSize>& getPool() { return pool; }

private:
    qevo::QePooledFactoryPool<kBlockSize> pool;
    int32_t instances = 0;
};

// The reader of controls that take game services: the base class's properties, then what `find`
// gathers, handed to the control's `configure`; 22 without the game module (the base properties
// already read).
template <class Base, class Services, class Control>
qevo::QEerrno readPropertiesWithServices(Control& control, const qevo::QeUIPropertyReader& reader, uint32_t recordType,
                                         qevo::QEerrno (*find)(Services*))
{
    const qevo::QEerrno err = control.Base::readProperties(reader, recordType);
    if (err != qevo::QE_OK)
        return err;
    Services found;
    if (find(&found) != qevo::QE_OK)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    control.configure(found);
    return qevo::QE_OK;
}

// Traces a refused registration on "UI" (the caller's result is the code itself).
void traceRefusedRegistration(uint32_t tag, const char* className, qevo::QEerrno code);

// Makes the class's factory with `blockCount` blocks and registers it with the UI module. 12 when
// the factory cannot be made; otherwise the registry's answer (22, 37 with the first factory
// kept, 12, or 88 without a UI system), the factory destroyed on any refusal. Refusals are traced.
template <class Control>
qevo::QEerrno registerControlClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    qevo::QeIAllocPool* from = module.getPool();
    auto* factory = from != nullptr ? qevo::qeNewFromPool<QeUIControlFactory<Control>>(from, &module, blockCount)
                                    : nullptr;
    if (factory == nullptr) {
        traceRefusedRegistration(Control::kTag, Control::typeInfo.getClassName(), qevo::QE_ENOMEM);
        return qevo::qeSetErrno(qevo::QE_ENOMEM);
    }
    const qevo::QEerrno err = module.registerControlType(factory);
    if (err != qevo::QE_OK) {
        qevo::qeDeleteFromPool(from, factory);
        traceRefusedRegistration(Control::kTag, Control::typeInfo.getClassName(), err);
        return qevo::qeSetErrno(err);
    }
    return qevo::QE_OK;
}

template <class Control, class Base, uint32_t Code>
qevo::QEerrno GameControl<Control, Base, Code>::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<Control>(module, blockCount);
}

} // namespace ui
