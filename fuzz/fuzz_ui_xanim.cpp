// XAnim databases through the UI system's loader, then every sequence run for a few frames on an
// XAnim node without an element: any bytes either register a database or are refused with a
// code, never crash or hang, and the database and node leave nothing behind.
#include "QeFuzzUISystem.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/QeUIFactory.h"
#include "architecture/high_level/ui/animation/QeUIXAnimDatabase.h"
#include "architecture/high_level/ui/animation/QeUIXAnimNode.h"
#include "base/core/values/QeValuePackage.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qevo::QeUISystem& system = qefuzz::uiSystem();
    if (size > qevo::QE_PACKAGE_MAX_SIZE)
        return 0;
    std::vector<uint8_t> bytes(data, data + size);
    int32_t animId = 0;
    if (system.onXAnimAssetload(bytes.data(), uint32_t(bytes.size()), &animId) != qevo::QE_OK) {
        qefuzz::check(system.getXAnimDatabaseCount() == 0);
        return 0;
    }
    qevo::QeFactory* factory = system.getControlFactories()->find(qevo::QeUIXAnimNode::kTag);
    qevo::QeUIXAnimNode* node = static_cast<qevo::QeUIXAnimNode*>(factory->create());
    qefuzz::check(node != nullptr);
    node->setAnimId(animId);
    qefuzz::check(node->findDatabase() == qevo::QE_OK);
    const uint32_t sequences = system.findXAnimDatabase(animId)->sequenceCount;
    for (uint32_t s = 0; s < sequences && s < 16; ++s) {
        node->startSequence(int32_t(s));
        for (int frame = 0; frame < 8 && node->getCurrentSequence() != -1; ++frame) {
            node->update(1.0f / 60.0f);
            system.getDispatcher()->drain();
        }
    }
    node->release();
    factory->destroyNode(node);
    qefuzz::check(system.removeXAnimDatabase(animId) == qevo::QE_OK);
    qefuzz::check(system.getXAnimDatabaseCount() == 0);
    return 0;
}
