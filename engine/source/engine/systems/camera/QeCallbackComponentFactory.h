// A component factory that hands the registering system's callback and context to every
// component it makes (through T's setter `Set`), for the camera components that report back.
#pragma once
#include "engine/systems/world/components/QeComponentFactory.h"

namespace qevo {

template <class T, class Callback, void (T::*Set)(Callback, void*)>
class QeCallbackComponentFactory : public QeComponentFactoryOf<T> {
public:
    explicit QeCallbackComponentFactory(const char* typeShortName) : QeComponentFactoryOf<T>(typeShortName) {}
    QeGameComponent* create() override
    {
        QeGameComponent* component = QeComponentFactoryOf<T>::create();
        if (component != nullptr)
            (static_cast<T*>(component)->*Set)(callback, callbackContext);
        return component;
    }
    // Stores the callback and adds the record to `factories` with `pool`; the code of the add.
    QEerrno registerWith(QeComponentFactoryList& factories, QeIAllocPool& pool, Callback function, void* context)
    {
        callback = function;
        callbackContext = context;
        return factories.add(*this, pool);
    }

    Callback callback = nullptr;
    void* callbackContext = nullptr;
};

} // namespace qevo
