// Records hold the section's block by address only: the section frees it after the buffer
// destroy, so nothing here may outlive that call.
#include "engine/systems/sound/QeSoundAssets.h"

#include "architecture/high_level/sound/QeSoundSystem.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/streams/QeMemoryStream.h"
#include "engine/systems/sound/QeSoundModule.h"
#include "engine/systems/sound/QeSoundWaveData.h"

#include <cinttypes>

namespace qevo {

// Turns loaded sound blocks into records and ties each record to the sound system's life. A
// configuration may start the system, a bank is read into it during creation, and a stream joins
// the set in which samples are looked up by asset id. Removal takes two calls: onAssetDestroy
// withdraws the asset from use, then onAssetBufferDestroy gives the record back to the pool. A
// bank that arrives before the sound system is accepted but drops its data, so the configuration
// has to come first for the bank to be heard.
const QeObjectTypeInfo QeSoundConfigAsset::typeInfo("SoundConfig", "QeSoundConfigAsset", &QeDSTAsset::typeInfo);
const QeObjectTypeInfo QeSoundBankAsset::typeInfo("SoundBank", "QeSoundBankAsset", &QeDSTAsset::typeInfo);
const QeObjectTypeInfo QeSoundStreamAsset::typeInfo("SoundStream", "QeSoundStreamAsset", &QeDSTAsset::typeInfo);

namespace {

// 0 and 78 (no sound system to read into) leave a usable record.
bool isAccepted(QEerrno code)
{
    return code == QE_OK || code == QE_ENOSYS;
}

} // namespace

// Sets no error code when the pool refuses; the factory turns the null into 12.
QeSoundConfigAsset* QeSoundConfigAsset::construct(QeIAllocPool& pool, const void* data, uint32_t size)
{
    QeSoundConfigAsset* asset = qeNewFromPool<QeSoundConfigAsset>(&pool);
    if (asset == nullptr)
        return nullptr;
    asset->data = data;
    asset->size = size;
    return asset;
}

QEerrno QeSoundBankAsset::load()
{
    QeMemoryReadStream stream(data, size);
    const QEerrno err = module->loadBank(stream, &assetId, module->getSamples());
    if (!isAccepted(err))
        return err;
    // With 78 the record is kept but the system holds no bank, so this stays false and
    // onAssetDestroy has nothing to unload.
    inSystem = err == QE_OK;
    data = nullptr;
    size = 0;
    setState(QE_ASSET_READY);
    return QE_OK;
}

// A linear search in which the first match wins; on a miss the outputs are left untouched. The
// size given is that of the whole block, not of the playable part: a WAVE file of 1044 bytes with
// 1000 bytes of sound reports 1044.
QEerrno QeSoundStreamSet::findSample(uint64_t guid, QeSoundSampleAsset** asset, uint32_t* byteCount)
{
    for (QeSoundStreamAsset* stream : streams) {
        if (stream->assetId == guid && !stream->released) {
            *asset = &stream->sample;
            *byteCount = stream->assetBytes;
            return QE_OK;
        }
    }
    return QE_ENOENT;
}

QeDSTAsset* QeSoundConfigAssetFactory::onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock&, uint64_t assetId,
                                                           const QeAssetPlacement&)
{
    // The record is made before the system is started, so a refusing pool cannot leave a running
    // system with no configuration to stop it.
    QeSoundConfigAsset* asset = QeSoundConfigAsset::construct(*owner, data.data, data.size);
    if (asset == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    if (module->isInitialised())
        return asset; // a further configuration changes nothing
    const QEerrno err = module->createSoundSystem(data);
    if (err == QE_OK) {
        asset->startedSystem = true;
    } else if (err != QE_ENOSYS) {
        // Reached for codes other than 0 and 78. With 78 the asset is returned with startedSystem
        // still false, so its removal stops nothing.
        qeTrace("SoundModule: configuration 0x%016" PRIx64 " refused (%d)\n", assetId, int(err));
        qeDeleteFromPool(owner, asset);
        qeSetErrno(err);
        return nullptr;
    }
    return asset;
}

void QeSoundConfigAssetFactory::onAssetDestroy(QeDSTAsset* asset, uint64_t)
{
    QeSoundConfigAsset* config = static_cast<QeSoundConfigAsset*>(asset);
    // Only the configuration the system was started from stops it: a second one going leaves
    // the running system alone.
    if (config->startedSystem) {
        // Cleared before the stop, so a repeated call does not stop a system that another
        // configuration has started since.
        config->startedSystem = false;
        if (!module->destroySoundSystem())
            qeSetErrno(QE_ENOSYS);
    }
    config->data = nullptr;
    config->size = 0;
}

void QeSoundConfigAssetFactory::onAssetBufferDestroy(QeDSTAsset* asset, uint64_t)
{
    qeDeleteFromPool(owner, static_cast<QeSoundConfigAsset*>(asset));
}

QeDSTAsset* QeSoundBankAssetFactory::onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock&, uint64_t assetId,
                                                         const QeAssetPlacement&)
{
    QeSoundBankAsset* bank = qeNewFromPool<QeSoundBankAsset>(owner);
    if (bank == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    // load reads the module, the id and the data from the record, so they are filled in first.
    bank->module = module;
    bank->assetId = assetId;
    bank->data = data.data;
    bank->size = data.size;
    // A bank that was not read would stay as a record that plays nothing and reported success.
    const QEerrno err = bank->load();
    // load has already turned 78 into 0, so what is left here is a real failure.
    if (err != QE_OK) {
        qeTrace("SoundModule: bank 0x%016" PRIx64 " not loaded (%d)\n", assetId, int(err));
        qeDeleteFromPool(owner, bank);
        qeSetErrno(err);
        return nullptr;
    }
    return bank;
}

void QeSoundBankAssetFactory::onAssetDestroy(QeDSTAsset* asset, uint64_t)
{
    QeSoundBankAsset* bank = static_cast<QeSoundBankAsset*>(asset);
    if (bank->inSystem)
        qeSoundUnloadBank(bank->assetId);
    bank->inSystem = false;
    bank->released = true;
}

void QeSoundBankAssetFactory::onAssetBufferDestroy(QeDSTAsset* asset, uint64_t)
{
    qeDeleteFromPool(owner, static_cast<QeSoundBankAsset*>(asset));
}

QeDSTAsset* QeSoundStreamAssetFactory::onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock&,
                                                           uint64_t assetId, const QeAssetPlacement&)
{
    // The playable bytes are found before anything is allocated, so a refused file leaves nothing
    // to undo.
    const void* playable = nullptr;
    uint32_t playableBytes = 0;
    const QEerrno err = qeSoundFindPlayableBytes(data.data, data.size, &playable, &playableBytes);
    if (err != QE_OK) {
        qeTrace("SoundModule: stream 0x%016" PRIx64 " refused (%d)\n", assetId, int(err));
        return nullptr;
    }
    QeSoundStreamAsset* stream = qeNewFromPool<QeSoundStreamAsset>(owner);
    // The order of the test keeps a null record out of the set; a set that cannot grow ends the
    // same way as a pool that refuses.
    if (stream == nullptr || streams->add(stream) != QE_OK) {
        qeDeleteFromPool(owner, stream);
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    stream->assetId = assetId;
    stream->assetBytes = data.size;
    stream->sample.data = playable;
    stream->sample.byteCount = playableBytes;
    return stream;
}

void QeSoundStreamAssetFactory::onAssetDestroy(QeDSTAsset* asset, uint64_t)
{
    QeSoundStreamAsset* stream = static_cast<QeSoundStreamAsset*>(asset);
    // Clips refuse to start on it from here, and playing ones stop at their next update.
    stream->sample.unloading = true;
    stream->released = true;
    streams->remove(stream);
}

// The set holds plain pointers, so the stream must be out of it before the record is freed. After
// the usual onAssetDestroy it has left already.
void QeSoundStreamAssetFactory::onAssetBufferDestroy(QeDSTAsset* asset, uint64_t)
{
    QeSoundStreamAsset* stream = static_cast<QeSoundStreamAsset*>(asset);
    streams->remove(stream); // a stream destroyed without leaving the table first
    qeDeleteFromPool(owner, stream);
}

} // namespace qevo
