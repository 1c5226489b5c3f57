// The vehicle assets: their type records and the reads that build them.
#include "engine/systems/vehicle/QePhysicsVehicleAssets.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlDocument.h"
#include "base/core/xml/QeXmlReader.h"

namespace qevo {

const QeObjectTypeInfo QePhysicsVehicleMechanicsAsset::typeInfo("PhysVehicleMech", "QePhysicsVehicleMechanicsAsset",
                                                                &QeDSTAsset::typeInfo);
const QeObjectTypeInfo QePhysicsVehicleDamageAsset::typeInfo("PhysVehicleDmg", "QePhysicsVehicleDamageAsset",
                                                             &QeDSTDataBufferAsset::typeInfo);

QEerrno QePhysicsVehicleMechanicsAsset::readHandling(const void* data, uint32_t size)
{
    QeCarHandlingReader reader(data, size);
    QEerrno err = reader.open();
    return err != QE_OK ? err : table.read(reader);
}

QEerrno QePhysicsVehicleDamageAsset::readDescription(const void* data, uint32_t size, QeIAllocPool& pool)
{
    valid = 0;
    QeMemoryReadStream in(data, size);
    QeXmlReader reader(&in, &pool, 1024);
    QeXmlDocument document(pool, reader, 65536);
    const QeIXmlTreeNode* root = document.rootElement();
    if (root == nullptr)
        return document.getParseResult() != QE_OK ? document.getParseResult() : qeSetErrno(QE_ENOMEM);
    const QEerrno err = block.read(*root);
    valid = err == QE_OK ? 1 : 0;
    return err;
}

} // namespace qevo
