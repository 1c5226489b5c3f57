// A player's platform picture as a render interface: the game side posts the picture's pixels
// once they are fetched; the render side's object makes (or refills) one texture from them and
// reports back through the interface's state word and ready flag. The interface is used from the
// update thread; the render side writes only the completion.
#pragma once
#include "renderer/scene/interfaces/QeRenderInterface.h"
#include "renderer/scene/plugins/QeRnPlugin.h"

#include <atomic>
#include <cstdint>

namespace qevo {
class QeGfxDX11;
class QeGfxTexture2D;
class QeIAllocPool;
} // namespace qevo

namespace game {

enum GamerPicTextureCommand : uint32_t {
    GAMER_PIC_COMMAND_TEXTURE = 2, // a GamerPicTextureRequest, then its pixels
};

// The texture command's fixed part; the BGRA pixels follow it, `bytes` of them.
struct GamerPicTextureRequest {
    class GamerPicTextureInterface* picture; // told when the texture holds the pixels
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

    GamerPicTextureInterface(); // posts the create command
    // Posts width x height BGRA pixels (`bytes` of them, copied into the command); clears the
    // ready flag until the render side has them. False when nothing could be posted (no renderer).
    bool postTexture(uint32_t width, uint32_t height, const uint8_t* pixels, uint32_t bytes);

    bool isReady() const { return ready.load(std::memory_order_acquire) != 0; }
    uint32_t getState() const { return state.load(std::memory_order_acquire); }
    // The texture, also bound as its own shader view; null until the first completion.
    qevo::QeGfxTexture2D* getTexture() const { return texture.load(std::memory_order_acquire); }

    // Render thread: the texture holds the posted pixels.
    void completeTexture(qevo::QeGfxTexture2D* made);

private:
    std::atomic<qevo::QeGfxTexture2D*> texture{nullptr};
    std::atomic<uint32_t> state{0};
    std::atomic<uint32_t> ready{0};
};

// Render side: the object behind each picture interface.
class GamerPicTextureFactory final : public qevo::QeRnObjectFactory {
public:
    GamerPicTextureFactory(qevo::QeIAllocPool& pool, qevo::QeGfxDX11& device) : pool(pool), device(device) {}
    qevo::QeRnObject* createObject(const void* payload) override;
    void destroyObject(qevo::QeRnObject* object) override;

private:
    qevo::QeIAllocPool& pool;
    qevo::QeGfxDX11& device;
};

// The first texture command makes a one-level BGRA texture of the given size with the pixels as
// its contents; later ones of the same size refill it row by row, another size makes it again.
class GamerPicTextureObject final : public qevo::QeRnObject {
public:
    GamerPicTextureObject(qevo::QeIAllocPool& pool, qevo::QeGfxDX11& device) : pool(pool), device(device) {}
    ~GamerPicTextureObject() override;
    void handleCommand(const qevo::QeRnCommandRecord& record, const void* payload) override;
    qevo::QeGfxTexture2D* getTexture() const { return texture; }
    qevo::QeIAllocPool& getPool() const { return pool; } // the object's memory, whichever factory ends it

private:
    bool fill(const GamerPicTextureRequest& request, const uint8_t* pixels);

    qevo::QeIAllocPool& pool;
    qevo::QeGfxDX11& device;
    qevo::QeGfxTexture2D* texture = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
};

} // namespace game
