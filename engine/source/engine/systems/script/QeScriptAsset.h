// Script assets (type 'LUA~'): the Lua source text of an object script, kept in the asset's
// loaded data block. The factory belongs to the script system and runs on the thread of the
// bundle section that creates the assets.
#pragma once
#include "architecture/low_level/assets/QeAssetFactory.h"
#include "architecture/low_level/assets/QeDSTAsset.h"

#include <cstdint>

namespace qevo {

class QeScriptEnvironment;

class QeScriptAsset : public QeDSTDataBufferAsset {
public:
    static const QeObjectTypeInfo typeInfo; // "ScriptAsset", parent "DSTDataBufAsset"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }

    explicit QeScriptAsset(const QeDataBlock& block) : QeDSTDataBufferAsset(block) {}
    // The source text (not terminated) and its length; a trailing zero byte is not counted.
    const char* getText() const { return static_cast<const char*>(getData()); }
    uint32_t getTextLength() const;
};

// Destroys its assets as the plain data-buffer factory does.
class QeScriptAssetFactory : public QeDataBufferAssetFactory {
public:
    static constexpr uint32_t kTypeId = 0x7E41554C; // "LUA~"

    // owner: the pool asset objects come from; environment: the state the scripts run in.
    QeScriptAssetFactory(QeIAllocPool* owner, QeScriptEnvironment* environment)
        : QeDataBufferAssetFactory(owner), environment(environment)
    {
    }
    // Null when the pool is exhausted.
    QeDSTAsset* onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock& temp, uint64_t assetId,
                                    const QeAssetPlacement& placement) override;

    QeScriptEnvironment* getEnvironment() const { return environment; }

private:
    QeScriptEnvironment* environment; // not owned
};

} // namespace qevo
