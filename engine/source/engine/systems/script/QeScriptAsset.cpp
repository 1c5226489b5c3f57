// Script assets: the object script's text is the data block as it was loaded.
#include "engine/systems/script/QeScriptAsset.h"

#include "base/core/memory/QeAllocPool.h"
#include "base/core/streams/QeStream.h"
#include "base/core/values/QeValueType.h"

#include <new>

namespace qevo {

static_assert(QeScriptAssetFactory::kTypeId == qeFourCC("LUA~"), "type id of script assets");

const QeObjectTypeInfo QeScriptAsset::typeInfo("ScriptAsset", "QeScriptAsset", &QeDSTDataBufferAsset::typeInfo);

uint32_t QeScriptAsset::getTextLength() const
{
    const uint32_t size = getSize();
    // Content tools may terminate the text; Lua must not see the zero as part of the chunk.
    return size != 0 && getText()[size - 1] == '\0' ? size - 1 : size;
}

QeDSTAsset* QeScriptAssetFactory::onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock&, uint64_t,
                                                      const QeAssetPlacement&)
{
    void* memory = owner != nullptr ? owner->allocate(sizeof(QeScriptAsset), alignof(QeScriptAsset)) : nullptr;
    return memory != nullptr ? new (memory) QeScriptAsset(data) : nullptr;
}

} // namespace qevo
