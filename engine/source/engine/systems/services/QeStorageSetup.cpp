// Storage set-up life cycle.
#include "engine/systems/services/QeStorageSetup.h"

namespace qevo {

// Keeps the owner's pool and one flag that initialise sets and shutdown clears; the destructor
// calls shutdown, and update only reports success.
QeStorageSetup::QeStorageSetup(QeIAllocPool* owner) : pool(owner), initialised(false) {}

QeStorageSetup::~QeStorageSetup()
{
    shutdown();
}

QEerrno QeStorageSetup::initialise(QeApplicationModule&)
{
    initialised = true;
    return QE_OK;
}

QEerrno QeStorageSetup::update()
{
    return QE_OK;
}

QEerrno QeStorageSetup::shutdown()
{
    initialised = false;
    return QE_OK;
}

} // namespace qevo
