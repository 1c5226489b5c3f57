// The vehicle assets: their type records, the reads that build them and their factories.
#include "engine/systems/vehicle/QePhysicsVehicleAssets.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/streams/QeStream.h"
#include "base/core/xml/QeXmlDocument.h"
#include "base/core/xml/QeXmlReader.h"

#include <cinttypes>

namespace qevo {

// Turns loaded buffers into the two vehicle assets and frees them again. A factory's
// onAssetBufferCreate makes the asset in the factory's pool and then runs the asset's own read; a
// refused read deletes the asset and returns null with errno set, so an asset that is handed out
// has been read to the end. The damage asset also keeps its parsed document, taken from that same
// pool, until the asset is destroyed.
const QeObjectTypeInfo QePhysicsVehicleMechanicsAsset::typeInfo("PhysVehicleMech", "QePhysicsVehicleMechanicsAsset",
                                                                &QeDSTAsset::typeInfo);
const QeObjectTypeInfo QePhysicsVehicleDamageAsset::typeInfo("PhysVehicleDmg", "QePhysicsVehicleDamageAsset",
                                                             &QeDSTDataBufferAsset::typeInfo);

// The table is not touched until open() has accepted the buffer, so a buffer refused there leaves
// the zeros from construction.
QEerrno QePhysicsVehicleMechanicsAsset::readHandling(const void* data, uint32_t size)
{
    QeCarHandlingReader reader(data, size);
    QEerrno err = reader.open();
    return err != QE_OK ? err : table.read(reader);
}

namespace {

constexpr uint32_t kReaderWorkspace = 1024;   // bytes of the document reader's workspace
constexpr uint32_t kDocumentText = 65536;     // bytes of the kept document's string pool

const void* blockData(const QeDataBlock& data)
{
    return data.data;
}

// A null block counts as empty whatever its size field says, so a reader is not given a length
// without bytes.
uint32_t blockSize(const QeDataBlock& data)
{
    return data.data != nullptr ? data.size : 0;
}

} // namespace

QePhysicsVehicleDamageAsset::~QePhysicsVehicleDamageAsset()
{
    dropDocument();
}

// Also runs with both pointers null, on the first read and after a refused one. The document must
// go back to the pool it came from, which is why documentPool is kept beside it.
void QePhysicsVehicleDamageAsset::dropDocument()
{
    qeDeleteFromPoolAndNull(documentPool, document);
    documentPool = nullptr;
}

// The node belongs to the kept document, so it is gone after the next readDescription or with the
// asset.
const QeIXmlTreeNode* QePhysicsVehicleDamageAsset::tree() const
{
    return document != nullptr ? document->rootElement() : nullptr;
}

QEerrno QePhysicsVehicleDamageAsset::readDescription(const void* data, uint32_t size, QeIAllocPool& pool)
{
    // Cleared before anything can fail: a refused second read leaves hasDescription() false and
    // tree() null, not the earlier document.
    valid = 0;
    dropDocument();
    QeMemoryReadStream in(data, size);
    QeXmlReader reader(&in, &pool, kReaderWorkspace);
    QeXmlDocument* parsed = qeNewFromPool<QeXmlDocument>(&pool, pool, kDocumentText);
    if (parsed == nullptr)
        return qeSetErrno(QE_ENOMEM);
    const QEerrno parseResult = parsed->parse(reader);
    const QeIXmlTreeNode* root = parsed->rootElement();
    // A parse that succeeds without giving a root element is reported as QE_ENOMEM, so block.read
    // is not reached with a null root.
    QEerrno err = parseResult != QE_OK ? parseResult : (root == nullptr ? qeSetErrno(QE_ENOMEM) : QE_OK);
    if (err == QE_OK)
        err = block.read(*root);
    if (err != QE_OK) {
        qeDeleteFromPool(&pool, parsed);
        return err;
    }
    // The members take the document only after every step has passed; until here a failure has
    // just parsed to free.
    document = parsed;
    documentPool = &pool;
    valid = 1;
    return QE_OK;
}

QeDSTAsset* QePhysicsVehicleMechanicsFactory::onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock&,
                                                                  uint64_t assetId, const QeAssetPlacement&)
{
    QePhysicsVehicleMechanicsAsset* asset = qeNewFromPool<QePhysicsVehicleMechanicsAsset>(owner);
    if (asset == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    const QEerrno err = asset->readHandling(blockData(data), blockSize(data));
    if (err != QE_OK) {
        qeTraceChannel("VEHICLE", "Mechanics asset %016" PRIx64 " is refused (error %d); no asset\n", assetId,
                       int(err));
        qeDeleteFromPool(owner, asset);
        // Set after the trace and the delete, as either could have changed errno.
        qeSetErrno(err);
        return nullptr;
    }
    return asset;
}

// Nothing is freed at this stage; the asset goes in onAssetBufferDestroy.
void QePhysicsVehicleMechanicsFactory::onAssetDestroy(QeDSTAsset*, uint64_t) {}

void QePhysicsVehicleMechanicsFactory::onAssetBufferDestroy(QeDSTAsset* asset, uint64_t)
{
    qeDeleteFromPool(owner, static_cast<QePhysicsVehicleMechanicsAsset*>(asset));
}

QeDSTAsset* QePhysicsVehicleDamageFactory::onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock&,
                                                               uint64_t assetId, const QeAssetPlacement&)
{
    QePhysicsVehicleDamageAsset* asset = qeNewFromPool<QePhysicsVehicleDamageAsset>(owner, data);
    if (asset == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    // The document comes from the factory's pool too, so that pool has to outlive the asset.
    const QEerrno err = asset->readDescription(blockData(data), blockSize(data), *owner);
    if (err != QE_OK) {
        qeTraceChannel("VEHICLE", "Damage asset %016" PRIx64 " is refused (error %d); no asset\n", assetId, int(err));
        qeDeleteFromPool(owner, asset);
        qeSetErrno(err);
        return nullptr;
    }
    return asset;
}

void QePhysicsVehicleDamageFactory::onAssetDestroy(QeDSTAsset*, uint64_t) {}

void QePhysicsVehicleDamageFactory::onAssetBufferDestroy(QeDSTAsset* asset, uint64_t)
{
    qeDeleteFromPool(owner, static_cast<QePhysicsVehicleDamageAsset*>(asset));
}

} // namespace qevo
