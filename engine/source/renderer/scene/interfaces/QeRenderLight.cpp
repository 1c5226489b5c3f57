/*
 * Fills a light's create record: the base constructor reserves the payload, the fields are
 * gathered in a local struct, and a single copy moves them into the record.
 */
#include "renderer/scene/interfaces/QeRenderLight.h"

#include "base/core/QeObjectTypeInfo.h"

#include <cstring>

namespace qevo {

const QeObjectTypeInfo QeRenderLight::typeInfo("RILight", "QeRenderLight", &QeIRnInterface::typeInfo);

const QeObjectTypeInfo* QeRenderLight::getTypeInfo() const { return &typeInfo; }

namespace {
struct LightCreate {
    uint32_t user;
    uint32_t kind;
    uint64_t meshModelId;
    QeRnResource* model; // resolved here: the render side only reads it
    uint64_t reserved;
};
} // namespace

QeRenderLight::QeRenderLight(const QeRnLightDesc& desc) : QeIRnInterface(&typeInfo, sizeof(LightCreate))
{
    void* payload = getCreatePayload();
    if (payload == nullptr)
        return;
    LightCreate create = {desc.user, desc.kind, desc.meshModelId, nullptr, 0};
    QeRnProxyObjectManager* manager = qeRnGetProxyObjectManager();
    // Model id 0 skips the lookup, so the record goes out with a null model.
    if (desc.meshModelId != 0 && manager != nullptr)
        create.model = manager->findResource(desc.meshModelId);
    memcpy(payload, &create, sizeof(create));
}

} // namespace qevo
