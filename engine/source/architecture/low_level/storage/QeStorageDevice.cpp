// The device-type registry: one process-wide list in registration order.
#include "architecture/low_level/storage/QeStorageDevice.h"

#include "base/core/text/QeStringUtil.h"
#include "base/core/memory/QeAllocPool.h"

namespace qevo {

// Filled by static initialisers before main, read afterwards; no lock.
static QeNamedRegistration* s_firstType = nullptr;

// Keeps the device types as a linked list threaded through the registration objects themselves,
// which join it on construction and leave it on destruction. Creating a device looks up the mount
// description's type name and hands the description to the match's create; an unknown or null name
// yields null.
QeStorageMountDesc::~QeStorageMountDesc() = default;

QeStorageDevice::~QeStorageDevice() = default;

QeNamedRegistration::QeNamedRegistration(const char* typeName, uint32_t typeValue) : value(typeValue), next(nullptr)
{
    qeStringCopy(name, typeName, sizeof(name));
    QeNamedRegistration** link = &s_firstType;
    // Walking the links instead of the nodes lets the head and a middle entry be rewritten by the
    // same assignment.
    while (*link != nullptr) {
        if (qeStringCompare((*link)->name, name) == 0) {
            next = (*link)->next; // replaces the earlier entry in its place
            *link = this;
            return;
        }
        link = &(*link)->next;
    }
    *link = this;
}

QeNamedRegistration::~QeNamedRegistration()
{
    // An entry replaced by a later one of the same name is no longer linked, so its destructor
    // changes nothing.
    for (QeNamedRegistration** link = &s_firstType; *link != nullptr; link = &(*link)->next) {
        if (*link == this) {
            *link = next;
            return;
        }
    }
}

const QeNamedRegistration* qeFindStorageDeviceType(const char* typeName)
{
    if (typeName == nullptr)
        return nullptr;
    for (QeNamedRegistration* r = s_firstType; r != nullptr; r = r->next)
        if (qeStringCompare(r->name, typeName) == 0)
            return r;
    return nullptr;
}

QeStorageDevice* qeCreateStorageDevice(const QeStorageMountDesc& desc)
{
    const QeNamedRegistration* type = qeFindStorageDeviceType(desc.typeName());
    return type != nullptr ? type->create(desc) : nullptr;
}

void qeDestroyStorageDevice(QeStorageDevice* device, QeIAllocPool* pool)
{
    if (device == nullptr)
        return;
    // Destruction and release are separate steps: with a null pool the object is destroyed but its
    // memory is not released here.
    device->~QeStorageDevice();
    if (pool != nullptr)
        pool->deallocate(device);
}

} // namespace qevo
