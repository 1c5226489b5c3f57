// Layout documents through the stepwise loader with the engine's element kinds: any bytes either
// load into a tree or stop with a code, never crash or hang, and leave no element and no element
// binding behind once the tree (if any) is destroyed.
#include "QeFuzzUISystem.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/elements/QeUIElement.h"
#include "architecture/high_level/ui/elements/QeUIElementFactory.h"
#include "architecture/high_level/ui/layout/QeUIDocument.h"
#include "architecture/high_level/ui/layout/QeUILayoutLoader.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qevo::QeUISystem& system = qefuzz::uiSystem();
    if (size > qevo::QE_PACKAGE_MAX_SIZE)
        return 0;
    std::vector<uint8_t> bytes(data, data + size); // the loader never writes, but keep the input apart
    qevo::QeValuePackage package;
    if (qevo::qeUIOpenDocument(bytes.data(), uint32_t(bytes.size()), &package) != qevo::QE_OK)
        return 0;
    qevo::QeUIElementFactoryRegistry& factories = *system.getElementFactories();
    {
        qevo::QeUILayoutLoader loader(*system.getOwner(), factories, system.getOverrides(), package);
        qevo::QEerrno err = loader.begin();
        uint32_t steps = 0;
        while (err == qevo::QE_EAGAIN) {
            err = loader.step();
            qefuzz::check(++steps <= size); // each step reads one element dictionary of the input
        }
        qevo::QeUIElementBase* root = err == qevo::QE_OK ? loader.takeRoot() : nullptr;
        if (root != nullptr) {
            root->applyInheritedSettings();
            root->raiseTextLayers();
            factories.destroyTree(root);
        }
    }
    qefuzz::check(factories.liveElements() == 0);
    return 0;
}
