// The gamer picture's render interface and its render-side texture object.
#include "gameplay/players/GamerPictureTextures.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QeAllocPool.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxDescriptions.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "renderer/scene/interfaces/QeRnDisplayList.h"

#include <cstring>
#include <new>

namespace game {

namespace {

constexpr uint32_t kFormatBGRA8 = 0x1001;

} // namespace

const qevo::QeObjectTypeInfo GamerPicTextureInterface::typeInfo("GamerPicTextureInterface", "GamerPicTextureInterface",
                                                                &qevo::QeIRnInterface::typeInfo);

const qevo::QeObjectTypeInfo* GamerPicTextureInterface::getTypeInfo() const
{
    return &typeInfo;
}

GamerPicTextureInterface::GamerPicTextureInterface() : qevo::QeIRnInterface(&typeInfo, 0) {}

bool GamerPicTextureInterface::postTexture(uint32_t width, uint32_t height, const uint8_t* pixels, uint32_t bytes)
{
    if (pixels == nullptr || width == 0 || height == 0 || uint64_t(width) * height * 4 != bytes)
        return false;
    void* payload = post(GAMER_PIC_COMMAND_TEXTURE, uint32_t(sizeof(GamerPicTextureRequest)) + bytes);
    if (payload == nullptr)
        return false;
    ready.store(0, std::memory_order_release);
    const GamerPicTextureRequest request{this, width, height, bytes, 0};
    std::memcpy(payload, &request, sizeof(request));
    std::memcpy(static_cast<uint8_t*>(payload) + sizeof(request), pixels, bytes);
    return true;
}

void GamerPicTextureInterface::completeTexture(qevo::QeGfxTexture2D* made)
{
    texture.store(made, std::memory_order_release);
    state.store(kStateTextureMade, std::memory_order_release);
    ready.store(1, std::memory_order_release);
}

qevo::QeRnObject* GamerPicTextureFactory::createObject(const void*)
{
    void* block = pool.allocate(uint32_t(sizeof(GamerPicTextureObject)), 16);
    return block != nullptr ? new (block) GamerPicTextureObject(pool, device) : nullptr;
}

void GamerPicTextureFactory::destroyObject(qevo::QeRnObject* object)
{
    if (object == nullptr)
        return;
    qevo::QeIAllocPool& home = static_cast<GamerPicTextureObject*>(object)->getPool();
    object->~QeRnObject();
    home.deallocate(object);
}

GamerPicTextureObject::~GamerPicTextureObject()
{
    if (texture != nullptr)
        device.destroy(texture);
}

void GamerPicTextureObject::handleCommand(const qevo::QeRnCommandRecord& record, const void* payload)
{
    const uint32_t header = uint32_t(sizeof(qevo::QeRnCommandRecord));
    const uint32_t bytes = record.size > header ? record.size - header : 0;
    if (record.command != GAMER_PIC_COMMAND_TEXTURE || payload == nullptr || bytes < sizeof(GamerPicTextureRequest))
        return;
    GamerPicTextureRequest request;
    std::memcpy(&request, payload, sizeof(request));
    if (request.picture == nullptr || request.bytes > bytes - sizeof(request) ||
        uint64_t(request.width) * request.height * 4 != request.bytes)
        return;
    if (fill(request, static_cast<const uint8_t*>(payload) + sizeof(request)))
        request.picture->completeTexture(texture);
}

bool GamerPicTextureObject::fill(const GamerPicTextureRequest& request, const uint8_t* pixels)
{
    if (texture != nullptr && (request.width != width || request.height != height)) {
        device.destroy(texture);
        texture = nullptr;
    }
    if (texture == nullptr) {
        const qevo::QeGfxInitialData data{request.bytes, pixels};
        texture = device.createTexture2D(
            qevo::QeGfxTexture2DDesc{0, request.width, request.height, 1, kFormatBGRA8, qevo::QE_GFX_FLAG_DYNAMIC, 0}, &data);
        width = request.width;
        height = request.height;
        return texture != nullptr;
    }
    qevo::QeGfxMappedTexture2D* mapped = device.map(qevo::QeGfxMapRequestTexture2D{texture, qevo::QE_GFX_MAP_WRITE});
    if (mapped == nullptr)
        return false;
    uint8_t* row = static_cast<uint8_t*>(mapped->getData());
    const uint32_t rowBytes = width * 4;
    for (uint32_t y = 0; y < height; ++y, row += mapped->getRowPitch())
        std::memcpy(row, pixels + size_t(y) * rowBytes, rowBytes);
    return device.unmap(mapped) == qevo::QE_OK;
}

} // namespace game
