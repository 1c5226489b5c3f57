// The gamer picture's render interface and its render-side texture object.
#include "gameplay/players/GamerPictureTextures.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QeAllocPool.h"
#include "renderer/device/blitter/QeTgaTexture.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxDescriptions.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "renderer/scene/interfaces/QeRnDisplayList.h"
#include "renderer/scene/plugins/QeRnTextureObjects.h"

#include <cstring>
#include <new>

namespace game {

namespace {

// Avatars are authored as seen: sampled as sRGB into the linear light the UI draws in, as the
// UI's own pictures are.
constexpr uint32_t kFormatBGRA8Srgb = 0x100C;

} // namespace

const qevo::QeObjectTypeInfo GamerPicTextureInterface::typeInfo("GamerPicTextureInterface", "GamerPicTextureInterface",
                                                                &qevo::QeIRnInterface::typeInfo);

const qevo::QeObjectTypeInfo* GamerPicTextureInterface::getTypeInfo() const
{
    return &typeInfo;
}

// The handle is settled in the initializer list, before the create payload is written, so the
// render object lends its texture under the same value getHandle() returns.
GamerPicTextureInterface::GamerPicTextureInterface(uint64_t given)
    : qevo::QeIRnInterface(&typeInfo, uint32_t(sizeof(GamerPicTextureCreate))),
      handle(given != 0 ? given : qevo::qeRnNewTextureObjectHandle())
{
    // The base class may give no payload; the interface then keeps its handle, and nothing is
    // written.
    if (void* payload = getCreatePayload()) {
        const GamerPicTextureCreate create{handle};
        std::memcpy(payload, &create, sizeof create);
    }
}

bool GamerPicTextureInterface::postTexture(uint32_t width, uint32_t height, const uint8_t* pixels, uint32_t bytes)
{
    // The product is taken in 64 bits, so 65536 x 65536 pixels come to 2^34 bytes instead of
    // wrapping to 0. A 64 x 64 picture must bring exactly 16384 bytes.
    if (pixels == nullptr || width == 0 || height == 0 || uint64_t(width) * height * 4 != bytes)
        return false;
    // A failed post returns before `posted` changes, so isReady() and wasRefused() go on speaking
    // for the previous picture.
    void* payload = post(GAMER_PIC_COMMAND_TEXTURE, uint32_t(sizeof(GamerPicTextureRequest)) + bytes);
    if (payload == nullptr)
        return false;
    // From here both isReady() and wasRefused() are false, because `made` and `refused` still hold
    // older serials.
    posted = qevo::qeRnNewTextureObjectHandle(); // never repeats: no older answer matches it
    // The command carries a raw pointer to this interface, so the interface must still exist when
    // the render object answers it.
    const GamerPicTextureRequest request{this, posted, width, height, bytes, 0};
    std::memcpy(payload, &request, sizeof(request));
    std::memcpy(static_cast<uint8_t*>(payload) + sizeof(request), pixels, bytes);
    return true;
}

void GamerPicTextureInterface::answerTexture(uint64_t serial, bool ok)
{
    if (ok) {
        // The state is stored before the serial: a thread that sees isReady() turn true through
        // the acquire load also sees kStateTextureMade. A refusal leaves both alone.
        state.store(kStateTextureMade, std::memory_order_release);
        made.store(serial, std::memory_order_release);
    } else {
        refused.store(serial, std::memory_order_release);
    }
}

qevo::QeRnObject* GamerPicTextureFactory::createObject(const void* payload)
{
    GamerPicTextureCreate create{0};
    if (payload != nullptr)
        std::memcpy(&create, payload, sizeof create);
    // A missing payload ends here as well, since `create` starts with handle 0.
    if (create.handle == 0)
        return nullptr;
    void* block = pool.allocate(uint32_t(sizeof(GamerPicTextureObject)), 16);
    return block != nullptr ? new (block) GamerPicTextureObject(pool, device, lent, create.handle) : nullptr;
}

void GamerPicTextureFactory::destroyObject(qevo::QeRnObject* object)
{
    if (object == nullptr)
        return;
    // The pool must be read before the destructor runs, because the reference is a member of the
    // object being ended.
    qevo::QeIAllocPool& home = static_cast<GamerPicTextureObject*>(object)->getPool();
    object->~QeRnObject();
    home.deallocate(object);
}

GamerPicTextureObject::~GamerPicTextureObject()
{
    if (texture == nullptr)
        return;
    // Withdrawn first, so the handle no longer names the texture when the device destroys it.
    lent.withdraw(handle, texture);
    device.destroy(texture);
}

void GamerPicTextureObject::handleCommand(const qevo::QeRnCommandRecord& record, const void* payload)
{
    const uint32_t header = uint32_t(sizeof(qevo::QeRnCommandRecord));
    // The record's size counts its own header; a smaller size gives 0 here instead of wrapping to
    // a huge payload length.
    const uint32_t bytes = record.size > header ? record.size - header : 0;
    if (record.command != GAMER_PIC_COMMAND_TEXTURE || payload == nullptr || bytes < sizeof(GamerPicTextureRequest))
        return;
    GamerPicTextureRequest request;
    std::memcpy(&request, payload, sizeof(request));
    // The subtraction cannot wrap, since `bytes` was checked against the request's size above. A
    // request that fails here is dropped without an answer.
    if (request.picture == nullptr || request.bytes > bytes - sizeof(request) ||
        uint64_t(request.width) * request.height * 4 != request.bytes)
        return;
    const bool ok = fill(request, static_cast<const uint8_t*>(payload) + sizeof(request));
    request.picture->answerTexture(request.serial, ok);
}

bool GamerPicTextureObject::fill(const GamerPicTextureRequest& request, const uint8_t* pixels)
{
    uint32_t levels = 0;
    const uint64_t chainBytes = qevo::qeTgaMipChainBytes(request.width, request.height, &levels);
    uint8_t* chain =
        chainBytes <= UINT32_MAX ? static_cast<uint8_t*>(pool.allocate(uint32_t(chainBytes), 16)) : nullptr;
    // A chain too large for the pool's 32-bit size and a failed allocation both end here, and the
    // caller reports a refusal.
    if (chain == nullptr)
        return false;
    const qevo::QeTgaImage image{request.width, request.height, const_cast<uint8_t*>(pixels)};
    qevo::qeTgaBuildMipChain(image, chain);
    const qevo::QeGfxInitialData data{chainBytes, chain};
    qevo::QeGfxTexture2D* made = device.createTexture2D(
        qevo::QeGfxTexture2DDesc{0, request.width, request.height, levels, kFormatBGRA8Srgb, 0, 0}, &data);
    // The chain is needed only while the texture is created, so it goes back on success and
    // failure alike.
    pool.deallocate(chain);
    if (made == nullptr || lent.publish(handle, made) != qevo::QE_OK) {
        if (made != nullptr)
            device.destroy(made);
        return false; // the texture lent before stays
    }
    // By now the handle names the new texture, so the old one can go without leaving the handle on
    // a destroyed texture.
    if (texture != nullptr)
        device.destroy(texture);
    texture = made;
    return true;
}

} // namespace game
