// Document asset factories of the physics module. Both parse the block into a document from the
// factory's pool, hand it to their reader and drop it again: the readers copy what they keep.
#include "engine/systems/physics/qe_physics_asset_factory/QePhysicsAssetFactories.h"

#include "base/core/QeTrace.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/streams/QeStream.h"
#include "base/core/xml/QeXmlDocument.h"
#include "base/core/xml/QeXmlReader.h"
#include "engine/systems/physics/QePhysicsPropertyTemplates.h"
#include "physics/world/world/QePhysicsMaterial.h"

#include <cinttypes>

namespace qevo {

namespace {

// Parses the block and calls read with the document; false (traced) when it does not parse.
template <class Read>
bool readDocument(QeIAllocPool* pool, const QeDataBlock& data, uint32_t workspace, uint32_t text, uint64_t assetId,
                  const char* kind, Read read)
{
    QeMemoryReadStream stream(data.data, data.data != nullptr ? data.size : 0);
    QeXmlReader reader(&stream, pool, workspace);
    QeXmlDocument document(*pool, reader, text);
    if (document.getParseResult() != QE_OK || document.rootElement() == nullptr) {
        qeTrace("%s asset %016" PRIx64 " does not parse (error %d); no asset\n", kind, assetId,
                int(document.getParseResult()));
        return false;
    }
    read(document);
    return true;
}

} // namespace

QeDSTAsset* QePhysicsSurfaceMaterialFactory::onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock& temp,
                                                                 uint64_t assetId, const QeAssetPlacement& placement)
{
    const bool parsed = readDocument(owner, data, kReaderWorkspace, kDocumentText, assetId, "Surface material",
                                     [this](const QeXmlDocument& document) { materials->read(document); });
    return parsed ? QeDataBufferAssetFactory::onAssetBufferCreate(data, temp, assetId, placement) : nullptr;
}

QeDSTAsset* QePhysicsPropertyFactory::onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock& temp,
                                                          uint64_t assetId, const QeAssetPlacement& placement)
{
    const bool parsed = readDocument(owner, data, kReaderWorkspace, kDocumentText, assetId, "Physics property",
                                     [this](const QeXmlDocument& document) { library->readDocument(document); });
    return parsed ? QeDataBufferAssetFactory::onAssetBufferCreate(data, temp, assetId, placement) : nullptr;
}

} // namespace qevo
