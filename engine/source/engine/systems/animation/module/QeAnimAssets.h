// The keyframe animation assets and their factory. Each kind is a value package in its data
// block: a packet ("ANPA") holds one channel group whose key data lies after the package in the
// same block (the group's key offsets count from the block's start), string data ("ANST") one
// event-track set laid out the same way, a clip ("ANCL") the channel set made of the packets and
// string data it names, a set ("ASET") the channel sets of its clips. Clips and sets hold one
// reference on every asset they name; one whose names do not all resolve to loaded assets of the
// right kind is refused. Factories run on their bundle section's thread.
#pragma once
#include "architecture/low_level/assets/QeAssetFactory.h"
#include "architecture/low_level/assets/QeDSTAsset.h"
#include "base/core/QeErrno.h"
#include "base/core/containers/QeArray.h"
#include "engine/systems/animation/keyframes/QeKeyframeChannelSet.h"

#include <cstdint>

namespace qevo {

class QeDSTAssetSystem;
class QeKeyframeChannelGroup;
class QeKeyframeEventTrackSet;
struct QeValuePackage;

static constexpr uint32_t QE_ASSET_TYPE_ANPA = 0x41504E41u; // "ANPA"
static constexpr uint32_t QE_ASSET_TYPE_ANST = 0x54534E41u; // "ANST"
static constexpr uint32_t QE_ASSET_TYPE_ANCL = 0x4C434E41u; // "ANCL"
static constexpr uint32_t QE_ASSET_TYPE_ASET = 0x54455341u; // "ASET"

// What the four kinds share: built from a checked package, contents released before destruction.
class QeAnimAsset : public QeDSTAsset {
public:
    // block: the whole data block (package, then key data); assets: where named assets are found.
    virtual QEerrno load(const QeValuePackage& package, const QeDataBlock& block, QeDSTAssetSystem* assets) = 0;
    virtual void releaseContents() = 0;
};

class QeAnimPacketAsset final : public QeAnimAsset {
public:
    static const QeObjectTypeInfo typeInfo; // "AnimPacketBase", parent "DSTAsset"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    ~QeAnimPacketAsset() override { releaseContents(); }
    QEerrno load(const QeValuePackage& package, const QeDataBlock& block, QeDSTAssetSystem* assets) override;
    void releaseContents() override;

    QeKeyframeChannelGroup* group = nullptr; // owned
};

class QeAnimStringDataAsset final : public QeAnimAsset {
public:
    static const QeObjectTypeInfo typeInfo; // "AnimStringDataBase", parent "DSTAsset"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    ~QeAnimStringDataAsset() override { releaseContents(); }
    QEerrno load(const QeValuePackage& package, const QeDataBlock& block, QeDSTAssetSystem* assets) override;
    void releaseContents() override;

    QeKeyframeEventTrackSet* tracks = nullptr; // owned, keyframe pool
};

class QeAnimClipAsset final : public QeAnimAsset {
public:
    static const QeObjectTypeInfo typeInfo; // "AnimClipAsset", parent "DSTAsset"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    explicit QeAnimClipAsset(QeIAllocPool& pool) : packets(pool), strings(pool) {}
    ~QeAnimClipAsset() override { releaseContents(); }
    QEerrno load(const QeValuePackage& package, const QeDataBlock& block, QeDSTAssetSystem* assets) override;
    void releaseContents() override;

    QeKeyframeChannelSet channels;           // row i: packet i's group; string row j: string data j
    QeArray<QeAnimPacketAsset*> packets;     // one reference each
    QeArray<QeAnimStringDataAsset*> strings; // one reference each
};

class QeAnimSetAsset final : public QeAnimAsset {
public:
    static const QeObjectTypeInfo typeInfo; // "AnimSetAsset", parent "DSTAsset"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    explicit QeAnimSetAsset(QeIAllocPool& pool) : rows(pool), clips(pool) {}
    ~QeAnimSetAsset() override { releaseContents(); }
    QEerrno load(const QeValuePackage& package, const QeDataBlock& block, QeDSTAssetSystem* assets) override;
    void releaseContents() override;

    QeArray<const QeKeyframeChannelSet*> rows; // row i: clip i's channel set
    QeArray<QeAnimClipAsset*> clips;           // one reference each
};

// The factory of one of the four tags. Assets come from the factory's pool; clips and sets look
// the assets they name up in `assets` (null: every reference fails).
class QeAnimAssetFactory final : public QeAssetFactory {
public:
    QeAnimAssetFactory(QeIAllocPool* pool, uint32_t typeId, QeDSTAssetSystem* assets);
    // Null with the error recorded: 12 when the asset cannot be allocated, else the load's code.
    QeDSTAsset* onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock& temp, uint64_t assetId,
                                    const QeAssetPlacement& placement) override;
    void onAssetDestroy(QeDSTAsset* asset, uint64_t assetId) override;
    void onAssetBufferDestroy(QeDSTAsset* asset, uint64_t assetId) override;

    uint32_t getTypeId() const { return typeId; }
    // The asset of this factory's kind built from one data block, or null with the code in *err.
    QeAnimAsset* create(const QeDataBlock& data, QEerrno* err);
    void destroy(QeDSTAsset* asset);

private:
    uint32_t typeId;
    QeDSTAssetSystem* assets; // not owned
};

} // namespace qevo
