// The sound module's three asset kinds and their factories. 'SNDC' is a sound configuration
// document: the first one starts the sound system. 'SNDB' is a sound bank document, read into
// the sound system when it arrives (its data is not kept). 'SNDS' is encoded sample or stream
// data that banks name by asset id; it stays in its bundle section's block while loaded.
// Factories run on the thread of the "snds" section, the sound module's update thread.
#pragma once
#include "architecture/high_level/sound/descriptions/QeSoundSampleAsset.h"
#include "architecture/high_level/sound/documents/QeSoundSampleSource.h"
#include "architecture/low_level/assets/QeAssetFactory.h"
#include "architecture/low_level/assets/QeDSTAsset.h"
#include "base/core/containers/QeArray.h"
#include "base/core/values/QeValueType.h"

namespace qevo {

class QeSoundModule;

enum : uint32_t {
    QE_SOUND_CONFIG_ASSET = qeFourCC("SNDC"),
    QE_SOUND_BANK_ASSET = qeFourCC("SNDB"),
    QE_SOUND_STREAM_ASSET = qeFourCC("SNDS"),
};

class QeSoundConfigAsset : public QeDSTAsset {
public:
    static const QeObjectTypeInfo typeInfo; // "SoundConfig", parent "DSTAsset"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }

    // A record over `data` (not copied) from `pool`; null when the pool refuses.
    static QeSoundConfigAsset* construct(QeIAllocPool& pool, const void* data, uint32_t size);

    const void* data = nullptr; // the section's block
    uint32_t size = 0;
    bool startedSystem = false; // this configuration started the sound system, and stops it
};

class QeSoundBankAsset : public QeDSTAsset {
public:
    static const QeObjectTypeInfo typeInfo; // "SoundBank", parent "DSTAsset"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }

    // Reads the bank through the module over a read-only stream of its data. 0 or 78 count as
    // loaded: the record forgets its data and its state becomes ready. Other codes are returned.
    QEerrno load();

    QeSoundModule* module = nullptr;
    uint64_t assetId = 0;
    const void* data = nullptr; // until loaded
    uint32_t size = 0;
    bool inSystem = false; // the sound system holds the bank (read with 0)
    bool released = false;
};

class QeSoundStreamAsset : public QeDSTAsset {
public:
    static const QeObjectTypeInfo typeInfo; // "SoundStream", parent "DSTAsset"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }

    QeSoundSampleAsset sample; // its playable bytes, inside the section's block
    uint32_t assetBytes = 0;   // the whole block, which bank documents give as the sample's size
    uint64_t assetId = 0;
    bool released = false;
};

// The loaded 'SNDS' assets by asset id: the samples a bank reads find their data here.
class QeSoundStreamSet : public QeSoundSampleSource {
public:
    explicit QeSoundStreamSet(QeIAllocPool& pool) : streams(pool) {}
    QEerrno add(QeSoundStreamAsset* stream) { return streams.pushBack(stream); }
    void remove(QeSoundStreamAsset* stream) { streams.removeValue(stream); }
    uint32_t size() const { return streams.size(); }
    QEerrno findSample(uint64_t guid, QeSoundSampleAsset** asset, uint32_t* byteCount) override;

private:
    QeArray<QeSoundStreamAsset*> streams;
};

// The factories' shared part: the module they belong to and the pool their records come from
// (the module's general pool).
class QeSoundAssetFactory : public QeAssetFactory {
public:
    QeSoundAssetFactory(QeIAllocPool* pool, QeSoundModule& module) : QeAssetFactory(pool), module(&module) {}

protected:
    QeSoundModule* module;
};

// 'SNDC': without a sound system the configuration starts it; a start refused with 78 keeps the
// asset without one, any other refusal fails the asset with that code.
class QeSoundConfigAssetFactory : public QeSoundAssetFactory {
public:
    using QeSoundAssetFactory::QeSoundAssetFactory;
    QeDSTAsset* onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock& temp, uint64_t assetId,
                                    const QeAssetPlacement& placement) override;
    void onAssetDestroy(QeDSTAsset* asset, uint64_t assetId) override;
    void onAssetBufferDestroy(QeDSTAsset* asset, uint64_t assetId) override;
};

// 'SNDB': a bank that does not load (a code other than 0 or 78) fails the asset with that code.
class QeSoundBankAssetFactory : public QeSoundAssetFactory {
public:
    using QeSoundAssetFactory::QeSoundAssetFactory;
    QeDSTAsset* onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock& temp, uint64_t assetId,
                                    const QeAssetPlacement& placement) override;
    void onAssetDestroy(QeDSTAsset* asset, uint64_t assetId) override;
    void onAssetBufferDestroy(QeDSTAsset* asset, uint64_t assetId) override;
};

// 'SNDS': a record over the data (a WAVE file's "data" chunk, other data whole), found by the
// banks through the module's stream set; a malformed WAVE file fails the asset with 86.
class QeSoundStreamAssetFactory : public QeSoundAssetFactory {
public:
    QeSoundStreamAssetFactory(QeIAllocPool* pool, QeSoundModule& module, QeSoundStreamSet& streams)
        : QeSoundAssetFactory(pool, module), streams(&streams)
    {
    }
    QeDSTAsset* onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock& temp, uint64_t assetId,
                                    const QeAssetPlacement& placement) override;
    void onAssetDestroy(QeDSTAsset* asset, uint64_t assetId) override;
    void onAssetBufferDestroy(QeDSTAsset* asset, uint64_t assetId) override;

private:
    QeSoundStreamSet* streams;
};

} // namespace qevo
