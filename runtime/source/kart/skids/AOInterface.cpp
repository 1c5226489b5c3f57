// The skid-mark renderer's render interface.
#include "kart/skids/AOInterface.h"

#include "base/core/QeObjectTypeInfo.h"
#include "kart/skids/SkidBlobs.h"

namespace game {

// Posts blob records and freed slot numbers as commands of raw bytes, whose size the render side's
// object checks before it reads them.
const qevo::QeObjectTypeInfo AOInterface::typeInfo("RIAO", "AOInterface", &qevo::QeIRnInterface::typeInfo);

const qevo::QeObjectTypeInfo* AOInterface::getTypeInfo() const
{
    return &typeInfo;
}

AOInterface::AOInterface() : qevo::QeIRnInterface(&typeInfo, 0) {}

void AOInterface::postBlob(const SkidBlobRecord& record)
{
    postCopy(AO_COMMAND_BLOB, &record, uint32_t(sizeof(record)));
}

void AOInterface::postFreeBlob(uint16_t slot)
{
    // Widened to 32 bits because the receiving object reads four payload bytes.
    const uint32_t word = slot;
    postCopy(AO_COMMAND_FREE_BLOB, &word, uint32_t(sizeof(word)));
}

} // namespace game
