// The event-graph template asset and its factory.
#include "engine/systems/event_system/QeEventGraphTemplateAsset.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/streams/QeStream.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"

#include <cstring>
#include <new>

namespace qevo {

const QeObjectTypeInfo QeEventGraphTemplateAsset::typeInfo("EvtGraphAsset", "QeEventGraphTemplateAsset",
                                                           &QeDSTAsset::typeInfo);

QeEventGraphTemplateAsset::QeEventGraphTemplateAsset(QeIAllocPool& pool_, QeEventNodeFactoryRegistry* registry,
                                                     QeEventGraphList* list_)
    : pool(&pool_), package(), view{nullptr, 0, nullptr, registry}, list(list_), instance(nullptr)
{
}

// The connection table from its offset: the words that lie wholly in the data block.
static QEerrno findConnections(const QeDataBlock& data, const QeDataBlock& temp, QeEventGraphTemplateView* view)
{
    if (temp.data == nullptr || temp.size < 4 || data.data == nullptr) {
        qeTrace("Event graph: no connection-table offset\n");
        return QE_EFAULT;
    }
    uint32_t offset = 0;
    memcpy(&offset, temp.data, 4);
    if (offset > data.size) {
        qeTrace("Event graph: connection table at %u outside the %u-byte data block\n", offset, data.size);
        return QE_EFAULT;
    }
    view->connections = static_cast<const uint8_t*>(data.data) + offset;
    view->connectionWords = (data.size - offset) / 4;
    return QE_OK;
}

QeDSTAsset* QeEventGraphTemplateAssetFactory::onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock& temp,
                                                                  uint64_t, const QeAssetPlacement&)
{
    void* memory = owner->allocate(sizeof(QeEventGraphTemplateAsset), alignof(QeEventGraphTemplateAsset));
    if (memory == nullptr)
        return nullptr;
    QeEventGraphTemplateAsset* asset = new (memory) QeEventGraphTemplateAsset(*owner, registry, list);
    QEerrno err = findConnections(data, temp, &asset->view);
    if (err == QE_OK)
        err = qeLoadPackage(data.data, data.size, &asset->package);
    if (err == QE_OK) {
        asset->view.package = &asset->package;
        asset->instance = list != nullptr ? list->createInstance(&asset->view) : nullptr;
        if (asset->instance == nullptr)
            err = QE_EFAULT;
    }
    if (err != QE_OK) {
        qeSetErrno(QE_EDOOFUS);
        asset->~QeEventGraphTemplateAsset();
        owner->deallocate(memory);
        return nullptr;
    }
    return asset;
}

void QeEventGraphTemplateAssetFactory::onAssetBufferDestroy(QeDSTAsset* asset, uint64_t)
{
    if (asset == nullptr)
        return;
    if (asset->getTypeInfo() == &QeEventGraphTemplateAsset::typeInfo) {
        QeEventGraphTemplateAsset* graph = static_cast<QeEventGraphTemplateAsset*>(asset);
        if (graph->instance != nullptr && graph->list != nullptr)
            graph->list->destroyInstance(graph->instance);
        graph->instance = nullptr;
    }
    asset->~QeDSTAsset();
    owner->deallocate(asset);
}

} // namespace qevo
