/*
 * Gives the device interface its destructor and finds a library by walking the list in order,
 * where a missing list or a null id finds nothing.
 */
#include "input/system/QeInputDevice.h"

#include "base/core/containers/QeArray.h"
#include "input/system/QeInputActionIdWrapper.h"

namespace qevo {

QeInputDevice::~QeInputDevice() {}

QeInputDevice* qeInputFindLibrary(const QeArray<QeInputDevice*>* libraries, const QeInputActionIdWrapper& library)
{
    if (libraries == nullptr || library.isNull())
        return nullptr;
    for (QeInputDevice* device : *libraries)
        if (*device->getLibraryId() == library)
            return device;
    return nullptr;
}

} // namespace qevo
