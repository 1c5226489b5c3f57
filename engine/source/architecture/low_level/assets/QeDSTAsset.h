// The base of every loaded asset: a reference count and a state word, both changed only by
// atomic operations so any thread may take references or finish an asset. Releasing the last
// reference never destroys the asset: its factory does that (see QeAssetFactory).
#pragma once
#include "base/core/QeObjectTypeInfo.h"

#include <atomic>
#include <cstdint>

namespace qevo {

struct QeDataBlock;

enum QeAssetState : uint32_t {
    QE_ASSET_READY = 0,     // complete: may enter the asset table
    QE_ASSET_PREPARING = 1, // its factory finishes it later (for example on the render thread)
};

class QeDSTAsset {
public:
    static const QeObjectTypeInfo typeInfo; // "DSTAsset", no parent

    QeDSTAsset() : refCount(0), state(QE_ASSET_READY) {}
    virtual ~QeDSTAsset();
    virtual const QeObjectTypeInfo* getTypeInfo() const { return &typeInfo; }
    QeDSTAsset(const QeDSTAsset&) = delete;
    QeDSTAsset& operator=(const QeDSTAsset&) = delete;

    uint32_t addRef() { return refCount.fetch_add(1, std::memory_order_acq_rel) + 1; } // the new count
    uint32_t release() { return refCount.fetch_sub(1, std::memory_order_acq_rel) - 1; } // the new count
    // Stores the low 8 bits of value; returns the previous word.
    uint32_t setState(uint32_t value) { return state.exchange(value & 0xFFu, std::memory_order_acq_rel); }
    uint32_t getState() const { return state.load(std::memory_order_acquire) & 0xFFu; }
    uint32_t getRefCount() const { return refCount.load(std::memory_order_acquire); }

private:
    std::atomic<uint32_t> refCount;
    std::atomic<uint32_t> state; // low byte: QeAssetState
};

// An asset that only wraps a block of loaded data; the block belongs to the bundle section
// that allocated it, not to the asset.
class QeDSTDataBufferAsset : public QeDSTAsset {
public:
    static const QeObjectTypeInfo typeInfo; // "DSTDataBufAsset", parent "DSTAsset"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }

    explicit QeDSTDataBufferAsset(const QeDataBlock& block);
    void* getData() const { return data; }
    uint32_t getSize() const { return size; } // bytes

private:
    void* data;
    uint32_t size;
};

} // namespace qevo
