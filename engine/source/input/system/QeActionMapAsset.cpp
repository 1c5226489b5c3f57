#include "input/system/QeActionMapAsset.h"

#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlReader.h"
#include "input/system/QeInputSystem.h"

namespace qevo {

const QeObjectTypeInfo QeActionMapAsset::typeInfo("ActionMapAsset", "QeActionMapAsset", &QeDSTAsset::typeInfo);

namespace {
// Action maps carry several long attributes per element; the smallest reader budget is tight.
constexpr uint32_t kReaderWorkspace = 2048;
} // namespace

QEerrno QeActionMapAsset::readInto(QeInputSystem* system, QeIAllocPool& pool)
{
    if (system == nullptr)
        return qeSetErrno(QE_EFAULT);
    QeMemoryReadStream stream(document, documentSize);
    QeXmlReader reader(&stream, &pool, kReaderWorkspace);
    return system->readActionMaps(reader, &lastPresetIndex);
}

} // namespace qevo
