// UI package documents read into node trees through the engine's control factories: every screen
// and stage record either builds or fails with a code, and nothing built stays alive.
#include "QeFuzzUISystem.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/QeUIFactory.h"
#include "architecture/high_level/ui/QeUINodeBase.h"
#include "architecture/high_level/ui/layout/QeUIPackageDocument.h"

#include <vector>

// Sums the counts of the factories registered under the listed tags and skips tags that have none.
// A node kind missing from the list is not counted, so a leak of that kind would go unnoticed.
static uint32_t liveNodes(qevo::QeUIFactoryRegistry& factories)
{
    static const char* const kTags[] = {"UISC", "UIBT", "UIDL", "USDL", "UIDO", "UISE", "UIST", "UIKL", "UILB", "UIEN",
                                        "UINT", "UITG", "UIGP", "UILT", "UILR", "UIGD", "UIGN", "UISL", "UICM", "UICT",
                                        "UICC", "UISN", "UIXA", "UISB", "UISW", "UICN", "UIFD"};
    uint32_t total = 0;
    for (const char* tag : kTags) {
        // The first letter lands in the lowest byte, so "UISC" becomes 0x43534955.
        const uint32_t word = uint32_t(uint8_t(tag[0])) | uint32_t(uint8_t(tag[1])) << 8 |
                              uint32_t(uint8_t(tag[2])) << 16 | uint32_t(uint8_t(tag[3])) << 24;
        if (qevo::QeFactory* factory = factories.find(word))
            total += factory->count();
    }
    return total;
}

// The node is still read after release(), for its tag, and is given up only by destroyNode(). Its
// tag must have a registered factory, as the result of find() is used directly.
static void destroy(qevo::QeUIFactoryRegistry& factories, qevo::QeUINodeBase* node)
{
    node->release();
    factories.find(node->typeTag())->destroyNode(node);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qevo::QeUISystem& system = qefuzz::uiSystem();
    if (size > qevo::QE_PACKAGE_MAX_SIZE)
        return 0;
    std::vector<uint8_t> bytes(data, data + size);
    qevo::QeUIFactoryRegistry& factories = *system.getControlFactories();
    // The final check compares with this count, so nodes alive before the input do not matter.
    const uint32_t before = liveNodes(factories);
    qevo::QeUIPackageDocument reader(*system.getOwner(), factories);
    if (reader.open(bytes.data(), uint32_t(bytes.size())) != qevo::QE_OK)
        return 0;
    qefuzz::check(reader.packageName() != nullptr);
    // Each tree is destroyed before the next is built. When a build fails nothing is destroyed
    // here, so a partial tree left behind shows up in the final count.
    for (uint32_t i = 0; i < reader.screenCount() && i < 64; ++i) {
        qevo::QeUINodeBase* node = nullptr;
        if (reader.buildScreen(i, &node) == qevo::QE_OK)
            destroy(factories, node);
    }
    for (uint32_t i = 0; i < reader.stageCount() && i < 64; ++i) {
        qevo::QeUINodeBase* node = nullptr;
        if (reader.buildStage(i, &node) == qevo::QE_OK)
            destroy(factories, node);
    }
    // Queued events are worked off before the count is taken.
    system.getDispatcher()->drain();
    qefuzz::check(liveNodes(factories) == before);
    return 0;
}
