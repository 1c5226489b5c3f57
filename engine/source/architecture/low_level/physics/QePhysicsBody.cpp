// Rigid-body pool blocks.
#include "architecture/low_level/physics/QePhysicsBody.h"

namespace qevo {

uint32_t qePhysicsBodyBlockSize()
{
    return uint32_t((sizeof(QePhysicsListNode) + 15) / 16 * 16 + (sizeof(QePhysicsBody) + 15) / 16 * 16);
}

} // namespace qevo
