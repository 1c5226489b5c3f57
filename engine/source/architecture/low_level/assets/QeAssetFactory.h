// Asset factories: one per four-character asset type, registered by the module that owns that
// kind of content. A factory runs only on the thread of the bundle section that creates its
// assets, turns a loaded data block into an asset and destroys the asset again.
#pragma once
#include <cstdint>

namespace qevo {

class QeDSTAsset;
class QeIAllocPool;
struct QeDataBlock;

// Where an asset's data sits among the assets of its bundle that have data in its section.
struct QeAssetPlacement {
    uint32_t index; // 0-based, in table-of-contents order
    uint32_t count; // assets of the bundle with data in this section
};

class QeAssetFactory {
public:
    // owner: the pool the factory allocates its asset objects from (not owned).
    explicit QeAssetFactory(QeIAllocPool* owner, uintptr_t userData = 0) : owner(owner), userData(userData) {}
    virtual ~QeAssetFactory();
    QeAssetFactory(const QeAssetFactory&) = delete;
    QeAssetFactory& operator=(const QeAssetFactory&) = delete;

    // data: the asset's permanent block (owned by the section until the asset is destroyed;
    // {null, 0} when the asset has no data there). temp: the asset's part of the bundle's staging
    // data ({null, 0} when none), valid only until the whole bundle has reported creation.
    // Returns the asset in state 0, or in state 1 when the factory finishes it later; null on
    // failure.
    virtual QeDSTAsset* onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock& temp, uint64_t assetId,
                                            const QeAssetPlacement& placement) = 0;
    // The asset left the asset table; others may still hold references.
    virtual void onAssetDestroy(QeDSTAsset* asset, uint64_t assetId) = 0;
    // The last reference is gone: destroy the asset object (the section frees its data block).
    virtual void onAssetBufferDestroy(QeDSTAsset* asset, uint64_t assetId) = 0;

    QeIAllocPool* getOwner() const { return owner; }

protected:
    QeIAllocPool* owner;
    uintptr_t userData; // for the subclass
};

// The factory of types whose asset is only its data block (QeDSTDataBufferAsset).
class QeDataBufferAssetFactory : public QeAssetFactory {
public:
    explicit QeDataBufferAssetFactory(QeIAllocPool* owner) : QeAssetFactory(owner) {}
    QeDSTAsset* onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock& temp, uint64_t assetId,
                                    const QeAssetPlacement& placement) override;
    void onAssetDestroy(QeDSTAsset* asset, uint64_t assetId) override;
    void onAssetBufferDestroy(QeDSTAsset* asset, uint64_t assetId) override;
};

// The memory a bundle section gives its assets' permanent blocks; supplied by the section's owner
// and called on the section's thread only.
class QeIAssetAllocator {
public:
    virtual ~QeIAssetAllocator();
    // Null when the memory cannot be had. *outAlignment receives the alignment actually used.
    virtual void* allocate(uint32_t size, uint32_t alignment, uint32_t* outAlignment) = 0;
    virtual void free(void* block) = 0;
};

// Asset memory from one pool with a minimum alignment (the "syst" section uses 128 over
// IXO_DST_ASSET_SYSTEM_BUNDLE, so blocks never share a cache line).
class QePoolAssetAllocator : public QeIAssetAllocator {
public:
    QePoolAssetAllocator(QeIAllocPool* pool, uint32_t minAlignment) : pool(pool), minAlignment(minAlignment) {}
    void* allocate(uint32_t size, uint32_t alignment, uint32_t* outAlignment) override;
    void free(void* block) override;

private:
    QeIAllocPool* pool;
    uint32_t minAlignment; // a power of two
};

} // namespace qevo
