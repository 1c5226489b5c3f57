// The per-type factory of the front end's marshals and its registration with the UI module.
// Providers come from the UI allocator, one per data binding. Included only by marshal sources.
#pragma once
#include "architecture/high_level/ui/QeUIMarshals.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/services/QeUIModule.h"
#include "ui/controls/ControlTable.h"

#include <new>

namespace ui {

template <class Provider>
class MarshalFactory final : public qevo::QeUIMarshalFactory {
public:
    MarshalFactory(qevo::QeIAllocPool& allocator, const char* name) : qevo::QeUIMarshalFactory(allocator, name) {}
    uint32_t instanceSize() const override { return static_cast<uint32_t>(sizeof(Provider)); }

protected:
    qevo::QeUIDataSource* construct(void* place) override { return new (place) Provider(); }
};

// Traces a refused marshal registration on "UI".
void traceRefusedMarshal(const char* name, qevo::QEerrno code);

// Makes the factory of `name` (31 characters count) and registers it: 12 when it cannot be made,
// else the registry's answer (22 empty name, 37 with the first kept, 12, 88 without a UI
// system), the factory destroyed on any refusal. Refusals are traced. The registry destroys
// nothing: a caller that passes `made` gets the registered factory, to remove and destroy (from
// the module's pool) when it is done with it.
template <class Provider>
qevo::QEerrno registerMarshalClass(qevo::QeUIModule& module, const char* name, qevo::QeUIMarshalFactory** made = nullptr)
{
    qevo::QeIAllocPool* from = module.getPool();
    auto* factory = from != nullptr ? qevo::qeNewFromPool<MarshalFactory<Provider>>(from, *from, name) : nullptr;
    if (factory == nullptr) {
        traceRefusedMarshal(name, qevo::QE_ENOMEM);
        return qevo::qeSetErrno(qevo::QE_ENOMEM);
    }
    const qevo::QEerrno err = module.registerMarshal(factory);
    if (err != qevo::QE_OK) {
        qevo::qeDeleteFromPool(from, factory);
        traceRefusedMarshal(name, err);
        return qevo::qeSetErrno(err);
    }
    if (made != nullptr)
        *made = factory;
    return qevo::QE_OK;
}

} // namespace ui
