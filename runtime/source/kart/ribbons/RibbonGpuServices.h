// The renderer services of ribbon instances and skid styles over the engine's renderer: materials
// found among the renderer's resources by the asset id of their URI, their passes and constant
// registers, and vertex buffers made on the device. Render thread only.
#pragma once
#include "kart/ribbons/RibbonInstance.h"

namespace qevo {
class QeGfxDX11;
class QeRnResourceLookup;
} // namespace qevo

namespace game {

class RibbonGpuServices : public RibbonRenderServices {
public:
    // Either may be null: no materials are then found, or the buffers are tokens without a device.
    RibbonGpuServices(qevo::QeRnResourceLookup* resources, qevo::QeGfxDX11* device)
        : resources(resources), device(device) {}

    // The device went with its renderer: buffers are forgotten rather than destroyed from now on.
    void forgetDevice() { device = nullptr; }

    bool findMaterial(const char* uri, RibbonMaterialInfo* out) override;
    void* createVertexBuffer(const float* vertices, uint32_t bytes) override;
    void destroyVertexBuffer(void* buffer) override;

    // The register of a named constant of the material `uri` in a stage (0 vertex, 1 pixel);
    // -1 when the material or the constant is absent.
    int32_t findRegister(const char* uri, const char* name, uint32_t stage) const;

private:
    qevo::QeRnResourceLookup* resources;
    qevo::QeGfxDX11* device;
    uint8_t token = 0; // stands for buffers while there is no device
};

} // namespace game
