// Attachment entries. A free slot has no object; its index may be given to the next attach.
#include "engine/systems/attachments/QeAttachmentSystemModule.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QeAllocPool.h"
#include "engine/systems/modules/QeModuleCreator.h"
#include "engine/systems/world/QeWorldObjectComponent.h"

#include <cstring>

namespace qevo {

const QeObjectTypeInfo QeAttachmentSystemModule::typeInfo("AttachmentSys", "QeAttachmentSystemModule",
                                                          &QeModule::typeInfo);

QeAttachmentSystemModule::QeAttachmentSystemModule() : pool(nullptr), entries(nullptr), capacity(0) {}

QeAttachmentSystemModule::~QeAttachmentSystemModule()
{
    if (entries != nullptr)
        pool->deallocate(entries);
}

const QeObjectTypeInfo* QeAttachmentSystemModule::getTypeInfo() const { return &typeInfo; }

QEerrno QeAttachmentSystemModule::setCapacity(QeIAllocPool& newPool, uint32_t maxEntries)
{
    if (entries != nullptr)
        return qeSetErrno(QE_EALREADY);
    void* block = newPool.allocate(maxEntries * uint32_t(sizeof(QeAttachmentEntry)), uint32_t(alignof(QeAttachmentEntry)));
    if (block == nullptr)
        return qeSetErrno(QE_ENOMEM);
    pool = &newPool;
    entries = static_cast<QeAttachmentEntry*>(block);
    capacity = maxEntries;
    for (uint32_t i = 0; i < capacity; ++i) {
        entries[i].parentIndex = QE_ATTACHMENT_NONE;
        entries[i].object = nullptr;
        memset(entries[i].worldMatrix, 0, sizeof(entries[i].worldMatrix));
    }
    return QE_OK;
}

QeAttachmentEntry* QeAttachmentSystemModule::entryAt(uint32_t index) const
{
    return index < capacity ? &entries[index] : nullptr;
}

QEerrno QeAttachmentSystemModule::attach(QeWorldObjectComponent& object, QeWorldObjectComponent* parent)
{
    if (entryAt(object.attachmentIndex) != nullptr && entries[object.attachmentIndex].object == &object)
        return qeSetErrno(QE_EEXIST);
    uint32_t parentIndex = QE_ATTACHMENT_NONE;
    if (parent != nullptr) {
        QeAttachmentEntry* p = entryAt(parent->attachmentIndex);
        if (p == nullptr || p->object != parent)
            return qeSetErrno(QE_EINVAL);
        parentIndex = parent->attachmentIndex;
    }
    for (uint32_t i = 0; i < capacity; ++i) {
        if (entries[i].object != nullptr)
            continue;
        entries[i].parentIndex = parentIndex;
        entries[i].object = &object;
        memcpy(entries[i].worldMatrix, object.worldMatrix, sizeof(entries[i].worldMatrix));
        object.attachmentIndex = i;
        return QE_OK;
    }
    return qeSetErrno(QE_ENOSPC);
}

QEerrno QeAttachmentSystemModule::detach(QeWorldObjectComponent& object)
{
    uint32_t index = object.attachmentIndex;
    QeAttachmentEntry* entry = entryAt(index);
    if (entry == nullptr || entry->object != &object)
        return qeSetErrno(QE_ENOENT);
    entry->object = nullptr;
    entry->parentIndex = QE_ATTACHMENT_NONE;
    for (uint32_t i = 0; i < capacity; ++i) {
        if (entries[i].parentIndex == index)
            entries[i].parentIndex = QE_ATTACHMENT_NONE;
    }
    object.attachmentIndex = QE_ATTACHMENT_NONE;
    return QE_OK;
}

static QeModuleCreatorOf<QeAttachmentSystemModule> s_creator("QeAttachmentSystemModule");

} // namespace qevo
