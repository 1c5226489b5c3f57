// The core renderer module ("CoreRenderer"): owns the screen blitter and the debug text screen
// in the pool "RUV_UZIVORE" of the RENDER heap context, and draws both once per rendered frame
// when the renderer asks. Other modules hand it text to draw (the debug OSD its screen) from
// their own threads; the drawing itself is on the render task.
#pragma once
#include "tasks/modules/QeModule.h"

#include <cstdint>

namespace qevo {

class QeApplicationServices;
class QeBlitter;
class QeDebugTextScreen;
class QeGfxContext;
class QeIAllocPool;
class QeTextCommandBuffer;

class QeCoreRendererModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "CoreRenderer", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;

    QeCoreRendererModule() = default;
    ~QeCoreRendererModule() override;

    // Keeps "Application" when it is the engine application (none otherwise); 0.
    QEerrno resolveDependencies(QeModuleSystem& system) override;
    // 88 without the application or the pool. Reads "Renderer.Blitter.maxTexBlits" (4096),
    // "Renderer.Blitter.maxUntexBlits" (512) and "Renderer.Blitter.maxTexSwaps" (64), then makes
    // the blitter and the text screen (0x3000 bytes of commands) on the window's device; one
    // that cannot be made stays absent and is not drawn. 0.
    QEerrno initialise() override;
    QEerrno shutdown() override; // both objects destroyed and returned to the pool; 0

    // The frame draw: the text screen's characters through the blitter, then the blitter's
    // flush into `context`. Render task only.
    void draw(QeGfxContext* context);
    // Adds the commands of `text` to this frame's text (84 when they do not fit) and empties
    // `text` when asked. Any thread.
    QEerrno drawDebugText(QeTextCommandBuffer& text, bool rewindText);

    QeBlitter* getBlitter() const { return blitter; }
    QeDebugTextScreen* getTextScreen() const { return textScreen; }
    uint32_t getMaxTexBlits() const { return maxTexBlits; }
    uint32_t getMaxUntexBlits() const { return maxUntexBlits; }
    uint32_t getMaxTexSwaps() const { return maxTexSwaps; }

private:
    void drawConsolePanel();

    QeApplicationServices* application = nullptr;
    QeIAllocPool* pool = nullptr;         // ("RENDER", "RUV_UZIVORE")
    QeBlitter* blitter = nullptr;         // in `pool`
    QeDebugTextScreen* textScreen = nullptr; // in `pool`
    uint32_t maxTexBlits = 4096;
    uint32_t maxUntexBlits = 512;
    uint32_t maxTexSwaps = 64;
};

} // namespace qevo
