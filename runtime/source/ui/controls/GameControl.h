// What every front-end control class answers alike: its code (the layout record type it reads and
// the key of the factory it goes back to), its class name and type info, and its registration.
// `Control` derives from GameControl<Control, Base, code> and defines `typeInfo`; the
// registration is defined with the factories (ControlFactory.h), so only the sources that
// register classes build it.
#pragma once
#include "architecture/high_level/ui/QeUINodeBase.h"
#include "base/core/QeObjectTypeInfo.h"

#include <cstdint>

namespace qevo {
class QeUIModule;
} // namespace qevo

namespace ui {

template <class Control, class Base, uint32_t Code>
class GameControl : public Base {
public:
    static constexpr uint32_t kTag = Code;
    explicit GameControl(qevo::QeUIOwner* owner) : Base(owner) {}
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &Control::typeInfo; }
    const char* className() const override { return Control::typeInfo.getClassName(); }
    uint32_t typeTag() const override { return kTag; }
    // The class's factory with `blockCount` pooled blocks, registered with the UI module.
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);
};

} // namespace ui
