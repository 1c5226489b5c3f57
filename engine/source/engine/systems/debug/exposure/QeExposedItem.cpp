// Exposed items: ids and name copies.
#include "engine/systems/debug/exposure/QeExposedItem.h"

#include <cstring>

#include "base/core/hashing/QeUniqueId.h"
#include "base/core/memory/QeAllocPool.h"

namespace qevo {

QeExposedItem::QeExposedItem(QeIAllocPool* itemPool, uint32_t typeWord, void* valueAddress, uint32_t second,
                             const char* itemName, uint32_t kindA, uint32_t kindB)
    : pool(itemPool), id(0), type(typeWord), kinds{kindA, kindB}, value(valueAddress), secondValue(second),
      name(nullptr)
{
    qeNextUniqueId(&id);
    const size_t length = itemName != nullptr ? strlen(itemName) : 0;
    if (length == 0 || pool == nullptr || length >= 0xFFFFFFFFu)
        return;
    name = static_cast<char*>(pool->allocate(uint32_t(length + 1), 1));
    if (name != nullptr)
        memcpy(name, itemName, length + 1);
}

QeExposedItem::~QeExposedItem()
{
    if (name != nullptr)
        pool->deallocate(name);
}

void qeDestroyExposedItems(QeExposedItem* items, uint32_t count, uint32_t stride)
{
    uint8_t* base = reinterpret_cast<uint8_t*>(items);
    for (uint32_t i = count; i-- > 0;)
        reinterpret_cast<QeExposedItem*>(base + uint64_t(i) * stride)->~QeExposedItem();
}

} // namespace qevo
