// The device-type registry (one process-wide list in registration order) and the device
// interface's "not supported" bodies.
#include "architecture/low_level/storage/devices/QeStorageDevice.h"

#include "architecture/low_level/storage/manager/QeStorageRequest.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/text/QeStringUtil.h"

namespace qevo {

// Filled by static initialisers before main, read afterwards; no lock.
static QeNamedRegistration* s_firstType = nullptr;

QeStorageMountDesc::~QeStorageMountDesc() = default;

QeStorageDevice::~QeStorageDevice() = default;

// The synchronous slots answer through their return value alone and leave the request uncompleted.
QEerrno QeStorageDevice::cancel(QeStorageRequest*)
{
    return QE_ENOSYS;
}

QEerrno QeStorageDevice::cancelAll()
{
    return QE_ENOSYS;
}

QEerrno QeStorageDevice::setPriority(QeStorageRequest*, uint32_t)
{
    return QE_ENOSYS;
}

// The request is completed even though nothing was done, because a caller waiting on it would
// otherwise never be released.
void QeStorageDevice::listDirectory(const char*, QeDirectoryListing*, QeStorageRequest* request)
{
    request->complete(QE_ENOSYS);
}

void QeStorageDevice::createDirectory(const char*, QeStorageRequest* request)
{
    request->complete(QE_ENOSYS);
}

void QeStorageDevice::getFreeSpace(const char*, uint64_t* bytes, QeStorageRequest* request)
{
    *bytes = 0;
    // The out-value is set before completion, since a waiting thread may read it as soon as the
    // request completes.
    request->complete(QE_ENOSYS);
}

void QeStorageDevice::readContinue(QeStorageRequest*, QeStorageBuffer, uint64_t, bool, uint32_t, bool,
                                   QeStorageRequest* request)
{
    request->complete(QE_ENOSYS);
}

void QeStorageDevice::write(const char*, QeStorageBuffer, uint32_t, uint32_t, bool, QeStorageRequest* request)
{
    request->complete(QE_ENOSYS);
}

void QeStorageDevice::writeContinue(QeStorageRequest*, QeStorageBuffer, uint32_t, bool, QeStorageRequest* request)
{
    request->complete(QE_ENOSYS);
}

void QeStorageDevice::setFileSize(const char*, uint64_t, QeStorageRequest* request)
{
    request->complete(QE_ENOSYS);
}

void QeStorageDevice::remove(const char*, QeStorageRequest* request)
{
    request->complete(QE_ENOSYS);
}

void QeStorageDevice::openFile(const char*, bool, uint32_t, QeStorageRequest* request)
{
    request->complete(QE_ENOSYS);
}

void QeStorageDevice::closeFile(QeStorageRequest*, QeStorageRequest* request)
{
    request->complete(QE_ENOSYS);
}

// Hints carry no request, so there is nothing to complete and the caller learns nothing of the
// outcome.
void QeStorageDevice::prefetchList(uint32_t, const char* const*, uint32_t, uint32_t)
{
}

void QeStorageDevice::prefetch(uint32_t, const char*, uint32_t)
{
}

void QeStorageDevice::getFileSize(const char*, uint64_t* size, uint64_t* storedSize, uint64_t* roundedSize,
                                  QeStorageRequest* request)
{
    *size = *storedSize = *roundedSize = 0;
    request->complete(QE_ENOSYS);
}

void QeStorageDevice::getAttributes(const char*, uint32_t* flags, QeStorageRequest* request)
{
    *flags = 0;
    request->complete(QE_ENOSYS);
}

void QeStorageDevice::setReadOnly(const char*, uint32_t, QeStorageRequest* request)
{
    request->complete(QE_ENOSYS);
}

// The entry joins the list while its derived class is still unconstructed, so create must not be
// called through the registry until static initialisation is over.
QeNamedRegistration::QeNamedRegistration(const char* typeName, uint32_t typeValue) : value(typeValue), next(nullptr)
{
    qeStringCopy(name, typeName, sizeof(name));
    // Walking the address of each link, not the entry, lets the head and the later entries be
    // changed by the same code.
    QeNamedRegistration** link = &s_firstType;
    while (*link != nullptr) {
        // With A, B, C registered, a second B gives A, new B, C; the old B object lives on outside
        // the list.
        if (qeStringCompare((*link)->name, name) == 0) {
            next = (*link)->next; // replaces the earlier entry in its place
            *link = this;
            return;
        }
        link = &(*link)->next;
    }
    *link = this;
}

// An entry that was replaced is no longer found, so its destruction leaves the list as it is.
// Removing a replacement does not bring the earlier entry back.
QeNamedRegistration::~QeNamedRegistration()
{
    for (QeNamedRegistration** link = &s_firstType; *link != nullptr; link = &(*link)->next) {
        if (*link == this) {
            *link = next;
            return;
        }
    }
}

// A null name is answered with null, as is a name without a registration.
const QeNamedRegistration* qeFindStorageDeviceType(const char* typeName)
{
    if (typeName == nullptr)
        return nullptr;
    for (QeNamedRegistration* r = s_firstType; r != nullptr; r = r->next)
        if (qeStringCompare(r->name, typeName) == 0)
            return r;
    return nullptr;
}

// The type name also settles the descriptor's real class: create may cast desc on the strength of
// it.
QeStorageDevice* qeCreateStorageDevice(const QeStorageMountDesc& desc)
{
    const QeNamedRegistration* type = qeFindStorageDeviceType(desc.typeName());
    return type != nullptr ? type->create(desc) : nullptr;
}

void qeDestroyStorageDevice(QeStorageDevice* device, QeIAllocPool* pool)
{
    if (device == nullptr)
        return;
    // The destructor is called by hand because the memory came from a pool and not from new. With
    // a null pool the device is still destroyed, but its memory is not given back.
    device->~QeStorageDevice();
    if (pool != nullptr)
        pool->deallocate(device);
}

} // namespace qevo
