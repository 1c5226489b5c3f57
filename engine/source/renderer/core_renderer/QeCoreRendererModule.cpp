// Core renderer module: set-up, the frame draw and the text hand-over.
#include "renderer/core_renderer/QeCoreRendererModule.h"

#include "base/core/QeConfig.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QeAllocPool.h"
#include "renderer/core_renderer/QeConsolePanelCanvas.h"
#include "renderer/device/blitter/QeBlitter.h"
#include "renderer/device/debug/QeDebugTextScreen.h"
#include "renderer/device/window/QeWindow.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeModuleCreator.h"

#include <new>

namespace qevo {

// Sets up the screen blitter and the debug text screen, draws them whenever draw is called, and
// takes text from other modules in between. resolveDependencies has to run before initialise,
// which reaches the pool, the configuration and the window's device through the application
// pointer stored there. A blitter or text screen that could not be made does not fail the set-up;
// draw and drawDebugText test the pointers instead. shutdown clears both pointers, and the
// destructor runs it too.
const QeObjectTypeInfo QeCoreRendererModule::typeInfo("CoreRenderer", "QeCoreRendererModule", &QeModule::typeInfo);

namespace {
QeModuleCreatorOf<QeCoreRendererModule> s_creator("QeCoreRendererModule");
constexpr uint32_t TEXT_BUFFER_BYTES = 0x3000;
} // namespace

const QeObjectTypeInfo* QeCoreRendererModule::getTypeInfo() const
{
    return &typeInfo;
}

QeCoreRendererModule::~QeCoreRendererModule()
{
    shutdown();
}

QEerrno QeCoreRendererModule::resolveDependencies(QeModuleSystem& system)
{
    application = qeFindApplicationServices(&system);
    return QE_OK;
}

QEerrno QeCoreRendererModule::initialise()
{
    // A missing application is reported here, since resolveDependencies returns QE_OK either way.
    if (application == nullptr)
        return qeSetErrno(QE_EDOOFUS);
    pool = application->getPool("RENDER", "RUV_UZIVORE");
    if (pool == nullptr)
        return qeSetErrno(QE_EDOOFUS);
    // Configuration is optional: without it the limits keep the defaults from their member
    // initialisers.
    if (const QeConfig* config = application->getConfig()) {
        config->getSize("Renderer.Blitter.maxTexBlits", &maxTexBlits, 4096);
        config->getSize("Renderer.Blitter.maxUntexBlits", &maxUntexBlits, 512);
        config->getSize("Renderer.Blitter.maxTexSwaps", &maxTexSwaps, 64);
    }
    // Without a window the device is null: no blitter is made, yet the text screen is still
    // created with the null device.
    QeGfxDX11* device = application->getWindow() != nullptr ? application->getWindow()->getDevice() : nullptr;
    if (device != nullptr) {
        void* memory = pool->allocate(sizeof(QeBlitter), alignof(QeBlitter));
        if (memory != nullptr) {
            blitter = new (memory) QeBlitter(*pool, *device, maxTexBlits, maxUntexBlits, maxTexSwaps);
            // The constructor reports failure through getCreateError. Placement new needs the
            // destructor called by hand before the memory goes back to the pool.
            if (blitter->getCreateError() != QE_OK) {
                blitter->~QeBlitter();
                pool->deallocate(memory);
                blitter = nullptr;
            }
        }
    }
    textScreen = QeDebugTextScreen::create(*pool, device, TEXT_BUFFER_BYTES);
    return QE_OK;
}

QEerrno QeCoreRendererModule::shutdown()
{
    if (blitter != nullptr) {
        blitter->release();
        blitter->~QeBlitter();
        pool->deallocate(blitter);
        blitter = nullptr;
    }
    QeDebugTextScreen::destroy(textScreen);
    textScreen = nullptr;
    return QE_OK;
}

void QeCoreRendererModule::draw(QeGfxContext* context)
{
    if (blitter == nullptr)
        return;
    if (textScreen != nullptr) {
        drawConsolePanel();
        textScreen->render(*blitter);
    }
    blitter->flush(context);
}

// The panel goes under this frame's text: its quads are added before the text screen's.
void QeCoreRendererModule::drawConsolePanel()
{
    if (!QeDebugConsole::isInitialised() || application == nullptr || application->getWindow() == nullptr)
        return;
    const QeWindowDesc& desc = application->getWindow()->getDesc();
    uint32_t width = desc.fullscreen != 0 ? desc.fullscreenWidth : desc.windowedWidth;
    uint32_t height = desc.fullscreen != 0 ? desc.fullscreenHeight : desc.windowedHeight;
    // If either side is zero, both are replaced by the desktop size.
    if (width == 0 || height == 0)
        application->getWindow()->getDesktopSize(&width, &height);
    QeConsolePanelCanvas canvas(*blitter, *textScreen, width, height);
    QeDebugConsole::draw(width, height, canvas);
}

QEerrno QeCoreRendererModule::drawDebugText(QeTextCommandBuffer& text, bool rewindText)
{
    if (textScreen != nullptr)
        return textScreen->append(text, rewindText);
    if (rewindText) // nothing will draw it, but the giver still starts empty next frame
        text.rewind();
    // The caller gets the error even when its text has just been emptied.
    return qeSetErrno(QE_EDOOFUS);
}

} // namespace qevo
