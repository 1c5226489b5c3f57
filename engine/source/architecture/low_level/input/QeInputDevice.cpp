/*
 * Finds an input device by its library id with a linear scan: the first match wins, and a null
 * list, a null id or no match gives null.
 */
#include "architecture/low_level/input/QeInputDevice.h"

#include "architecture/low_level/input/QeInputActionIdWrapper.h"
#include "base/core/containers/QeArray.h"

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
