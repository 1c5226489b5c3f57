// The engine window on SDL's offscreen video driver with its device on the OpenGL backend: open,
// frames pumped and presented, close, nothing left behind.
#include "platform/window/SdlWindowPort.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "renderer/device/window/QeWindow.h"
#include "renderer/gl/QeGfxGLBackend.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

using namespace qevo;

namespace {

// The unnamed first parameter fills a place in the factory's signature and is not needed here, as
// the surface alone ties the backend to the window.
QEerrno createBackend(void*, w32::GlSurface* surface, QeGfxBackend** out)
{
    return qeGfxCreateGLBackend(nullptr, surface, out);
}

void destroyBackend(void*, QeGfxBackend* backend)
{
    qeGfxDestroyBackend(backend);
}

} // namespace

TEST(QeGfxGLWindow, OffscreenWindowPumpsPresentsAndCloses)
{
    // SDL chooses its video driver when it starts, so this must precede port.start. The final 1
    // replaces a value already in the environment.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    w32::SdlWindowPort port;
    ASSERT_TRUE(port.start());
    qetest::QeTestPool pool;
    {
        // The inner scope destroys the window before the pool's live count is checked, while the
        // port and pool outlive it.
        QeWindow window(&pool, &port);
        window.setBackendFactory(QeGfxBackendFactory{&createBackend, &destroyBackend, nullptr});
        QeWindowDesc desc;
        // Fields not filled in below stay zero.
        memset(&desc, 0, sizeof(desc));
        strcpy(desc.backBufferFormat, "R8G8B8A8_SRGB");
        for (int32_t& limit : desc.resourceLimits)
            limit = 16;
        desc.windowedWidth = 320;
        desc.windowedHeight = 180;
        desc.title = "Tumblewheel";
        ASSERT_EQ(window.open(desc), QE_OK);
        ASSERT_NE(window.getDevice(), nullptr);
        EXPECT_FALSE(window.isHeadless());
        EXPECT_EQ(window.getDevice()->getOutputBuffer()->getWidth(), 320u);
        for (int frame = 0; frame < 10; ++frame) {
            ASSERT_EQ(window.pumpMessages(), QE_OK);
            ASSERT_EQ(window.present(), QE_OK);
        }
        EXPECT_EQ(window.getPresentCount(), 10u);
        EXPECT_EQ(window.close(), QE_OK);
        // A closed window must no longer hand out its device.
        EXPECT_EQ(window.getDevice(), nullptr);
    }
    EXPECT_EQ(pool.getLiveCount(), 0);
    // Default handling is put back so that signal handlers installed during the run cannot outlast
    // this test.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
}
