// Exposure manager state.
#include "engine/systems/debug/exposure/QeExposureManager.h"

#include "base/core/memory/QePoolNew.h"

#include <cstdio>
#include <cstring>

namespace qevo {

QeExposureManager& QeExposureManager::instance()
{
    static QeExposureManager object;
    return object;
}

QeExposureManager::QeExposureManager()
    : pool(nullptr), toolLink(nullptr), maxMsgTypes(0), sendBufferSize(0), recvBufferSize(0), updateCount(0),
      initialised(false), instances(), instanceCount(0)
{
}

QEerrno QeExposureManager::initialise(QeIAllocPool* newPool, DnetCore* link, uint32_t msgTypes, uint32_t sendBytes,
                                      uint32_t recvBytes)
{
    pool = newPool;
    toolLink = link;
    maxMsgTypes = msgTypes;
    sendBufferSize = sendBytes;
    recvBufferSize = recvBytes;
    updateCount = 0;
    initialised = true;
    return QE_OK;
}

void QeExposureManager::update()
{
    ++updateCount;
}

QEerrno QeExposureManager::shutdown()
{
    for (uint32_t i = 0; i < instanceCount; ++i)
        qeDeleteFromPool(pool, instances[i]);
    instanceCount = 0;
    pool = nullptr;
    toolLink = nullptr;
    initialised = false;
    return QE_OK;
}

QEerrno QeExposureManager::registerInstance(const void* key, const char* className, const char* label)
{
    if (!initialised)
        return QE_OK;
    if (findInstance(key) != nullptr)
        return qeSetErrno(QE_EEXIST);
    QeExposureInstance* created =
        instanceCount < kMaxInstances && pool != nullptr ? qeNewFromPool<QeExposureInstance>(pool) : nullptr;
    if (created == nullptr)
        return qeSetErrno(QE_ENOMEM);
    memset(created, 0, sizeof(*created));
    created->key = key;
    snprintf(created->className, sizeof(created->className), "%s", className != nullptr ? className : "");
    snprintf(created->label, sizeof(created->label), "%s", label != nullptr ? label : "");
    instances[instanceCount++] = created;
    return QE_OK;
}

QEerrno QeExposureManager::unregisterInstance(const void* key)
{
    for (uint32_t i = 0; i < instanceCount; ++i) {
        if (instances[i]->key == key) {
            qeDeleteFromPool(pool, instances[i]);
            instances[i] = instances[--instanceCount];
            break;
        }
    }
    return QE_OK;
}

QeExposureInstance* QeExposureManager::findInstance(const void* key) const
{
    for (uint32_t i = 0; initialised && i < instanceCount; ++i) {
        if (instances[i]->key == key)
            return instances[i];
    }
    return nullptr;
}

namespace {

// The instance's next item with its name and description, or why there is none.
QEerrno takeItem(QeExposureInstance* instance, const char* name, const char* description, const void* value,
                 QeExposureItem** out)
{
    if (instance == nullptr || value == nullptr)
        return qeSetErrno(QE_EINVAL);
    if (instance->itemCount >= QeExposureInstance::kMaxItems)
        return qeSetErrno(QE_ENOMEM);
    QeExposureItem& item = instance->items[instance->itemCount++];
    snprintf(item.name, sizeof(item.name), "%s", name != nullptr ? name : "");
    snprintf(item.description, sizeof(item.description), "%s", description != nullptr ? description : "");
    *out = &item;
    return QE_OK;
}

} // namespace

QEerrno QeExposureManager::exposeFloat(QeExposureInstance* instance, const char* name, const char* description,
                                       const char* hint, float* value, uint32_t kind, uint32_t element)
{
    if (!initialised)
        return QE_OK;
    QeExposureItem* item = nullptr;
    const QEerrno err = takeItem(instance, name, description, value, &item);
    if (err != QE_OK)
        return err;
    snprintf(item->hint, sizeof(item->hint), "%s", hint != nullptr ? hint : "");
    item->value = value;
    item->flag = nullptr;
    item->kind = kind;
    item->element = element;
    return QE_OK;
}

QEerrno QeExposureManager::exposeBool(QeExposureInstance* instance, const char* name, const char* description,
                                      uint8_t* value)
{
    if (!initialised)
        return QE_OK;
    QeExposureItem* item = nullptr;
    const QEerrno err = takeItem(instance, name, description, value, &item);
    if (err != QE_OK)
        return err;
    item->hint[0] = 0;
    item->value = nullptr;
    item->flag = value;
    item->kind = 0;
    item->element = 0;
    return QE_OK;
}

} // namespace qevo
