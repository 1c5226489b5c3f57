// The skeleton plugin: the render side of QeRenderSkeleton. Each object keeps two bone palettes
// (written alternately, one per frame) in the plugin's skinning style, decided once from the
// first material type whose vertex shader names a palette: style 2 the constant block
// "g_skinningMatrices" (135 registers, at most 45 bones), style 1 the one-dimensional float
// texture "s_skinPalette" (768 texels, at most 256 bones). Style 0 (undecided) makes objects
// without palettes. Render thread only.
#pragma once
#include "renderer/scene/plugins/QeRnPlugin.h"
#include "renderer/scene/resources/QeRnResource.h"

#include <cstdint>

namespace qevo {

class QeGfxDX11;
class QeGfxVSConstantBlock;
class QeRnMaterialTypeResource;
class QeRnSkeletonPlugin;

enum QeRnSkinningStyle : uint32_t {
    QE_RN_SKINNING_UNKNOWN = 0,
    QE_RN_SKINNING_TEXTURE = 1,
    QE_RN_SKINNING_CONSTANTS = 2,
};

constexpr uint32_t QE_RN_CONSTANT_PALETTE_BONES = 45;
constexpr uint32_t QE_RN_CONSTANT_PALETTE_VECTORS = 135;
constexpr uint32_t QE_RN_TEXTURE_PALETTE_BONES = 256;
constexpr uint32_t QE_RN_TEXTURE_PALETTE_VECTORS = 768;
constexpr uint32_t QE_RN_SKINNING_REGISTER = 64;

struct QeRnSkinPalette {
    uint32_t boneCount;
    QeGfxVSConstantBlock* block; // style 2: the plugin's block
    float* matrices;             // style 2: boneCount x 12 floats (three rows per bone)
    QeRnTextureBinding texture;  // style 1: {1, texture, point-clamp sampler}
};

class QeRnSkeletonObject : public QeRnObject {
public:
    void handleCommand(const QeRnCommandRecord& record, const void* payload) override;
    // Makes the other palette current (once per frame).
    void swapPalettes() { current ^= 1u; }
    const QeRnSkinPalette& getPalette() const { return palettes[current]; }
    const QeRnSkinPalette& getPalette(uint32_t index) const { return palettes[index & 1u]; }
    uint32_t getStyle() const { return style; }
    uint32_t getCurrentIndex() const { return current; }

private:
    friend class QeRnSkeletonPlugin;
    void write(QeRnSkinPalette& palette, const uint8_t* vectors, uint32_t count);

    QeGfxDX11* device = nullptr;
    uint32_t style = 0;
    QeRnSkinPalette palettes[2] = {};
    uint32_t current = 0;
    bool bothWritten = false;
    QeRnSkeletonObject* next = nullptr; // the plugin's live list
};

class QeRnSkeletonPlugin : public QeRnPlugin, public QeRnObjectFactory {
public:
    // `pool` null: the host's allocator. Registers itself with the published host, if any.
    QeRnSkeletonPlugin(QeIAllocPool* pool, QeGfxDX11& device);
    ~QeRnSkeletonPlugin() override; // as reset

    // Creates the "g_skinningMatrices" block (135 registers at register 64); 12 when refused.
    QEerrno bindPasses() override;
    // Destroys every live object, forgets the style and destroys the block.
    QEerrno reset() override;

    // Payload: the 32-bit bone count.
    QeRnObject* createObject(const void* payload) override;
    void destroyObject(QeRnObject* object) override;

    // Decides the style from the type's vertex shaders unless it is known: "g_skinningMatrices"
    // as a constant gives 2, else a sampler "s_skinPalette" or texture "s_skinPaletteTex" gives 1.
    void checkSkinningStyle(const QeRnMaterialTypeResource& type);
    uint32_t getSkinningStyle() const { return style; }
    void setSkinningStyle(uint32_t value) { style = value; }
    // Every live object's other palette becomes current (the display-list swap).
    void swapPalettes();
    uint32_t getLiveCount() const { return liveCount; }
    QeGfxVSConstantBlock* getConstantBlock() const { return block; }

private:
    void destroyPalettes(QeRnSkeletonObject& object);

    QeGfxDX11& device;
    QeGfxVSConstantBlock* block = nullptr;
    QeRnSkeletonObject* live = nullptr;
    uint32_t liveCount = 0;
    uint32_t style = QE_RN_SKINNING_UNKNOWN;
};

} // namespace qevo
