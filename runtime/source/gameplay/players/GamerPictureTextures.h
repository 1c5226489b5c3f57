// A player's platform picture as a render interface: the game side posts the picture's pixels
// once they are fetched; the render side's object makes its mipmapped texture from them, lends it
// to the renderer's other plug-ins under the interface's handle (QeRnTextureObjects) and answers
// through the interface's state word and ready flag. The interface is used from the update
// thread; the render side writes only the answer, and only ever names its texture by the handle,
// since the object makes it again at each new picture and goes with its renderer.
#pragma once
#include "renderer/scene/interfaces/QeRenderInterface.h"
#include "renderer/scene/plugins/QeRnPlugin.h"

#include <atomic>
#include <cstdint>

namespace qevo {
class QeGfxDX11;
class QeGfxTexture2D;
class QeIAllocPool;
class QeRnTextureObjects;
} // namespace qevo

namespace game {

enum GamerPicTextureCommand : uint32_t {
    GAMER_PIC_COMMAND_TEXTURE = 2, // a GamerPicTextureRequest, then its pixels
};

// The create command's payload: the handle the object lends its texture under.
struct GamerPicTextureCreate {
    uint64_t handle;
};

// The texture command's fixed part; the BGRA pixels follow it, `bytes` of them.
struct GamerPicTextureRequest {
    class GamerPicTextureInterface* picture; // answered when the texture holds the pixels
    uint64_t serial;                         // the post's own, so a late answer to an older one is not taken
    uint32_t width;
    uint32_t height;
    uint32_t bytes;
    uint32_t pad;
};

class GamerPicTextureInterface : public qevo::QeIRnInterface {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "GamerPicTextureInterface", parent RnInterface
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;

    static constexpr uint32_t kStateTextureMade = 2;

    // Posts the create command; `handle` 0 takes a new one, a picture made again keeps the one it
    // had, so what names it still does.
    explicit GamerPicTextureInterface(uint64_t handle = 0);
    // Posts width x height BGRA pixels (`bytes` of them, copied into the command); clears the
    // ready flag until the render side has them. False when nothing could be posted (no renderer).
    bool postTexture(uint32_t width, uint32_t height, const uint8_t* pixels, uint32_t bytes);

    // The last post's texture is made and lent under the handle.
    bool isReady() const { return posted != 0 && made.load(std::memory_order_acquire) == posted; }
    // The render side could not make the last post's texture.
    bool wasRefused() const { return posted != 0 && refused.load(std::memory_order_acquire) == posted; }
    uint32_t getState() const { return state.load(std::memory_order_acquire); }
    // What the renderer lends this picture's texture under (QeRnTextureObjects); never 0.
    uint64_t getHandle() const { return handle; }

    // Render thread: the texture of post `serial` is made (or could not be).
    void answerTexture(uint64_t serial, bool ok);

private:
    uint64_t handle;
    uint64_t posted = 0; // the last post's serial; update thread
    std::atomic<uint64_t> made{0};
    std::atomic<uint64_t> refused{0};
    std::atomic<uint32_t> state{0};
};

// Render side: the object behind each picture interface, lending into `lent`.
class GamerPicTextureFactory final : public qevo::QeRnObjectFactory {
public:
    GamerPicTextureFactory(qevo::QeIAllocPool& pool, qevo::QeGfxDX11& device, qevo::QeRnTextureObjects& lent)
        : pool(pool), device(device), lent(lent)
    {
    }
    qevo::QeRnObject* createObject(const void* payload) override;
    void destroyObject(qevo::QeRnObject* object) override;

private:
    qevo::QeIAllocPool& pool;
    qevo::QeGfxDX11& device;
    qevo::QeRnTextureObjects& lent;
};

// Each texture command makes an immutable BGRA texture of the given size with every mip level,
// lends it under the handle in place of the one before, and only then lets the one before go.
class GamerPicTextureObject final : public qevo::QeRnObject {
public:
    GamerPicTextureObject(qevo::QeIAllocPool& pool, qevo::QeGfxDX11& device, qevo::QeRnTextureObjects& lent,
                          uint64_t handle)
        : pool(pool), device(device), lent(lent), handle(handle)
    {
    }
    ~GamerPicTextureObject() override;
    void handleCommand(const qevo::QeRnCommandRecord& record, const void* payload) override;
    qevo::QeGfxTexture2D* getTexture() const { return texture; }
    qevo::QeIAllocPool& getPool() const { return pool; } // the object's memory, whichever factory ends it

private:
    bool fill(const GamerPicTextureRequest& request, const uint8_t* pixels);

    qevo::QeIAllocPool& pool;
    qevo::QeGfxDX11& device;
    qevo::QeRnTextureObjects& lent;
    uint64_t handle;
    qevo::QeGfxTexture2D* texture = nullptr;
};

} // namespace game
