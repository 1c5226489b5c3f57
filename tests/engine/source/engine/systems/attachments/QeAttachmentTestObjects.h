// World objects for the attachment tests: each with one transform listener that records what it hears.
#pragma once
#include "engine/systems/world/components/QeGameComponent.h"
#include "engine/systems/world/components/QeITransformListener.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"

#include <memory>
#include <vector>

namespace qetest {

class QeHearingComponent : public qevo::QeGameComponent, public qevo::QeITransformListener {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    void* queryInterface(const qevo::QeObjectTypeInfo* type) override
    {
        return type == &qevo::QeITransformListener::typeInfo ? static_cast<qevo::QeITransformListener*>(this) : nullptr;
    }
    void onTransformChanged(const float* m) override { heard.push_back(std::vector<float>(m, m + 16)); }
    std::vector<std::vector<float>> heard;
};

// `count` objects on `system`, object i translated by (i, 0, 0), each with one listener.
struct QeAttachmentTestObjects {
    QeAttachmentTestObjects(qevo::QeAttachmentSystem* system, uint32_t count);
    ~QeAttachmentTestObjects();
    qevo::QeWorldObjectComponent* operator[](uint32_t i) { return objects[i].get(); }
    QeHearingComponent* listener(uint32_t i) { return listeners[i].get(); }

    std::vector<std::unique_ptr<qevo::QeWorldObjectComponent>> objects;
    std::vector<std::unique_ptr<QeHearingComponent>> listeners;
    std::vector<qevo::QeGameComponent*> slots; // one children array slot per object
};

} // namespace qetest
