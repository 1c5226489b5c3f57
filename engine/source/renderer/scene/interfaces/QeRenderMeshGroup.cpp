/*
 * Fills the records that create mesh groups and models and those that later change a model's
 * levels and tree. The constructors write into the payload the base constructor reserved, while
 * the later posts reserve their own, and code that fills a payload is skipped when there is none.
 * Pieces and child models are passed as their proxies, because the render thread works with
 * proxies and not with interfaces.
 */
#include "renderer/scene/interfaces/QeRenderMeshGroup.h"

#include "base/core/QeObjectTypeInfo.h"
#include "renderer/scene/plugins/QeRnMeshGroupPlugin.h"
#include "renderer/scene/plugins/QeRnModelPlugin.h"

#include <cstring>

namespace qevo {

const QeObjectTypeInfo QeRenderMeshGroup::typeInfo("RIMeshGroup", "QeRenderMeshGroup", &QeIRnInterface::typeInfo);
const QeObjectTypeInfo QeRenderModel::typeInfo("RIModel", "QeRenderModel", &QeIRnInterface::typeInfo);

const QeObjectTypeInfo* QeRenderMeshGroup::getTypeInfo() const { return &typeInfo; }
const QeObjectTypeInfo* QeRenderModel::getTypeInfo() const { return &typeInfo; }

QeRenderMeshGroup::QeRenderMeshGroup(QeRnMeshGroupResource* group, bool secondPool, uint8_t slotByte,
                                     QeRnSkeletonObject* skeleton)
    : QeIRnInterface(&typeInfo, sizeof(QeRnMeshGroupCreate))
{
    if (void* payload = getCreatePayload()) {
        QeRnMeshGroupCreate create = {};
        create.secondPool = secondPool ? 1 : 0;
        create.slotByte = slotByte;
        create.group = group;
        create.skeleton = skeleton;
        memcpy(payload, &create, sizeof(create));
    }
}

QeRenderModel::QeRenderModel(uint32_t levelCount, const QeRnModelLevelDesc* levels, bool detached, uint32_t poolCapacity)
    : QeIRnInterface(&typeInfo, uint32_t(sizeof(QeRnModelCreate) + sizeof(QeRnModelLevelDesc) * levelCount))
{
    if (uint8_t* payload = static_cast<uint8_t*>(getCreatePayload())) {
        // The entries travel in the record, so the caller's array need not outlive the post.
        QeRnModelLevelDesc* copied = reinterpret_cast<QeRnModelLevelDesc*>(payload + sizeof(QeRnModelCreate));
        // With no levels the array is not read, so it may be null.
        if (levelCount != 0)
            memcpy(copied, levels, sizeof(QeRnModelLevelDesc) * levelCount);
        // The level pointer leads into this same payload, so it holds only as long as the record's
        // memory does.
        const QeRnModelCreate create = {levelCount, levelCount != 0 ? copied : nullptr, detached ? 1u : 0u,
                                        poolCapacity};
        memcpy(payload, &create, sizeof(create));
    }
}

void QeRenderModel::postRowValues(uint32_t level, uint32_t count, QeIRnInterface* const* pieces)
{
    // With 8-byte pointers the level is at 0, the count at 4, the address of the handle array at 8
    // and the handles from 16; three pieces take 16 + 24 = 40 bytes.
    const uint32_t head = 8 + uint32_t(sizeof(void*));
    uint8_t* out = static_cast<uint8_t*>(post(QE_RN_MODEL_ENTRIES, head + uint32_t(sizeof(QeRnProxyObject*)) * count));
    if (out == nullptr)
        return;
    uint8_t* handles = out + head;
    memcpy(out, &level, 4);
    memcpy(out + 4, &count, 4);
    memcpy(out + 8, &handles, sizeof(handles));
    for (uint32_t i = 0; i < count; ++i) {
        // A null piece, or one without a proxy, still fills its place with a null handle, so later
        // pieces keep their index.
        QeRnProxyObject* proxy = pieces[i] != nullptr ? pieces[i]->getProxy() : nullptr;
        memcpy(handles + sizeof(proxy) * i, &proxy, sizeof(proxy));
    }
}

void QeRenderModel::postBound() { post(QE_RN_MODEL_BOUND, 0); }

void QeRenderModel::postAttach(const QeRenderModel& child)
{
    // The address of the local is passed on purpose: the payload is the pointer value, not the
    // proxy object's contents.
    const QeRnProxyObject* handle = child.getProxy();
    if (handle != nullptr)
        postCopy(QE_RN_MODEL_ATTACH, &handle, uint32_t(sizeof(handle)));
}

void QeRenderModel::postDetach(const QeRenderModel& child)
{
    const QeRnProxyObject* handle = child.getProxy();
    if (handle != nullptr)
        postCopy(QE_RN_MODEL_DETACH, &handle, uint32_t(sizeof(handle)));
}

} // namespace qevo
