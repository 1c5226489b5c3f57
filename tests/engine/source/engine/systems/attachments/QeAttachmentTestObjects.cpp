/*
 * Builds the numbered objects for the attachment tests, each at x equal to its number with one
 * listener as its child.
 */
#include "QeAttachmentTestObjects.h"

#include "base/core/QeObjectTypeInfo.h"

namespace qetest {

const qevo::QeObjectTypeInfo QeHearingComponent::typeInfo("TestHearing", "QeHearingComponent",
                                                          &qevo::QeGameComponent::typeInfo);

QeAttachmentTestObjects::QeAttachmentTestObjects(qevo::QeAttachmentSystem* system, uint32_t count) : slots(count)
{
    for (uint32_t i = 0; i < count; ++i) {
        objects.push_back(std::make_unique<qevo::QeWorldObjectComponent>(system));
        listeners.push_back(std::make_unique<QeHearingComponent>());
        slots[i] = listeners[i].get();
        // slots has its full size from the start, so this address stays valid.
        objects[i]->children = &slots[i];
        objects[i]->count = 1;
        objects[i]->worldMatrix[12] = float(i);
    }
}

QeAttachmentTestObjects::~QeAttachmentTestObjects()
{
    for (auto& o : objects) {
        // Unlinks the listeners before the objects are destroyed.
        o->children = nullptr; // the test owns the listeners
        o->count = 0;
    }
}

} // namespace qetest
