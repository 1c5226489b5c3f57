// The window on a scripted port with a device over the null backend: the window procedure's
// system keys, full screen, deferred size changes and close, and opening's failures.
#include "renderer/device/window/QeWindow.h"

#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxNullBackend.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "support/QeFakeWindowPort.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <vector>

using namespace qevo;

namespace {

// Bit 29 of a key message's lParam is the Win32 context code, set while Alt is held. The script
// loop sends it with kWmSysKeyUp only and passes 0 for the rest.
constexpr uint32_t kAlt = 1u << 29;

// One scripted action. The kind decides which fields the loop reads: POST uses message and wParam,
// APPLY uses sizes and fullscreen, REFUSE_MODE uses none. The helpers below zero whatever their
// kind leaves out.
struct Step {
    enum Kind { POST, APPLY, REFUSE_MODE } kind;
    uint32_t message; // POST
    uint64_t wParam;
    uint32_t sizes[4]; // APPLY: windowed and full-screen sizes
    uint8_t fullscreen;
};

Step post(uint32_t message, uint64_t wParam)
{
    return Step{Step::POST, message, wParam, {}, 0};
}
Step apply(uint32_t w, uint32_t h, uint32_t fw, uint32_t fh, uint8_t full)
{
    return Step{Step::APPLY, 0, 0, {w, h, fw, fh}, full};
}
Step refuseMode()
{
    return Step{Step::REFUSE_MODE, 0, 0, {}, 0};
}

// Sizes must point at four values in the order windowed width, windowed height, full-screen width,
// full-screen height. The struct is zeroed first, so a field not set here reads as 0 and not as
// stack garbage.
QeWindowDesc makeDesc(const uint32_t* sizes, uint8_t full)
{
    QeWindowDesc desc;
    memset(&desc, 0, sizeof(desc));
    strcpy(desc.backBufferFormat, "R8G8B8A8_SRGB");
    for (int32_t& limit : desc.resourceLimits)
        limit = 16;
    desc.windowedWidth = sizes[0];
    desc.windowedHeight = sizes[1];
    desc.fullscreenWidth = sizes[2];
    desc.fullscreenHeight = sizes[3];
    desc.fullscreen = full;
    desc.title = "Tumblewheel";
    return desc;
}

// A window on the fake port whose device runs on a null backend the test can refuse with.
struct PortedWindow {
    qetest::QeFakeWindowPort port;
    qetest::QeTestPool pool;
    QeGfxNullBackend* backend = nullptr;
    QeWindow* window = nullptr;
    int closes = 0;
    std::vector<uint32_t> resizes; // width, height of each post-resize

    PortedWindow()
    {
        // The factory and hooks go in before any test calls open(), so the device is built on the
        // null backend and the resize that open() reports is recorded too. Tests that count later
        // resizes clear the vector first.
        window = new QeWindow(&pool, &port);
        window->setBackendFactory(QeGfxBackendFactory{&create, &destroy, this});
        window->setCloseCallback([](void* data) { ++static_cast<PortedWindow*>(data)->closes; }, this);
        window->setResizeHooks(nullptr, &onResize, this);
    }
    ~PortedWindow()
    {
        // The window goes before the count is read, since its device memory comes from the pool.
        // The port and pool are members, destroyed after this body, so they outlive the window. A
        // test that has already deleted the window sets the pointer to null, which makes this
        // delete harmless.
        delete window;
        EXPECT_EQ(pool.getLiveCount(), 0) << "device memory left behind";
        // Signal handling is process-wide: without the reset, a handler set up for this window
        // would still be in place when the next test runs.
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
    }
    // The window gets the backend through out and gives it back through destroy(). The copy kept
    // in self is borrowed, there so that a test can make the backend refuse a call.
    static QEerrno create(void* user, w32::GlSurface* surface, QeGfxBackend** out)
    {
        EXPECT_EQ(surface, nullptr) << "the fake port has no GL context";
        PortedWindow* self = static_cast<PortedWindow*>(user);
        self->backend = new QeGfxNullBackend();
        *out = self->backend;
        return QE_OK;
    }
    // Clearing the pointer lets a test see that the backend has gone, and keeps it from using a
    // deleted one.
    static void destroy(void* user, QeGfxBackend* backend)
    {
        delete backend;
        static_cast<PortedWindow*>(user)->backend = nullptr;
    }
    // Width and height are appended flat, so two entries make one resize: {1600, 900, 1024, 768}
    // means a switch to 1600 x 900 and then one back to 1024 x 768.
    static void onResize(void* user, uint32_t width, uint32_t height, uint32_t, uint32_t)
    {
        static_cast<PortedWindow*>(user)->resizes.push_back(width);
        static_cast<PortedWindow*>(user)->resizes.push_back(height);
    }
    // Needs an open window, because getDevice() is null after close().
    void backBufferSize(uint32_t* width, uint32_t* height) const
    {
        const QeGfxBackBuffer* buffer = window->getDevice()->getOutputBuffer();
        *width = buffer->getWidth();
        *height = buffer->getHeight();
    }
};

} // namespace

TEST(QeWindowOnPort, ScriptedSequences)
{
    struct Case {
        const char* name;
        uint32_t open[4];
        uint8_t openFullscreen;
        std::vector<Step> steps;
        // Size after the last step only; sizes passed through on the way show up in expectResizes.
        uint32_t expectBackBuffer[2];
        bool expectFullscreen;
        std::vector<uint32_t> expectResizes; // after open's own
        // Messages the window handed on to the port's default handling, in order. A swallowed
        // message is missing here: in the key-up case only the plain 'A' is listed, not Escape and
        // not the 'A' sent as a system key-up.
        std::vector<uint32_t> expectDefaulted;
        int expectCloses;
    };
    // The fake desktop is 1600 x 900, and open() fills a 0 x 0 full-screen size from it. That is
    // why apply(1024, 768, 1600, 900, 0) counts as the current settings after opening with {1024,
    // 768, 0, 0}. A refused full-screen switch still reports one resize, to the windowed size it
    // falls back to, so those cases expect {1024, 768} and not an empty list.
    const Case cases[] = {
        {"a 0 x 0 window with no previous size is 1280 x 720", {0, 0, 0, 0}, 0, {}, {1280, 720}, false, {}, {}, 0},
        {"the current settings again do nothing", {1024, 768, 0, 0}, 0, {apply(1024, 768, 1600, 900, 0)}, {1024, 768},
         false, {}, {}, 0},
        {"zero sizes complete to the current ones: nothing", {1024, 768, 0, 0}, 0, {apply(0, 0, 0, 0, 0)}, {1024, 768},
         false, {}, {}, 0},
        {"new settings resize once", {1024, 768, 0, 0}, 0, {apply(800, 600, 0, 0, 0)}, {800, 600}, false, {800, 600}, {}, 0},
        {"Alt+Enter windowed with a 0 x 0 full screen takes the desktop", {1024, 768, 0, 0}, 0,
         {post(w32::kWmSysKeyUp, w32::kVkReturn)}, {1600, 900}, true, {1600, 900}, {}, 0},
        {"Alt+Enter twice comes back windowed", {1024, 768, 0, 0}, 0,
         {post(w32::kWmSysKeyUp, w32::kVkReturn), post(w32::kWmSysKeyUp, w32::kVkReturn)}, {1024, 768}, false,
         {1600, 900, 1024, 768}, {}, 0},
        {"Alt+Tab windowed is swallowed", {1024, 768, 0, 0}, 0, {post(w32::kWmSysKeyUp, w32::kVkTab)}, {1024, 768}, false,
         {}, {}, 0},
        {"Alt+Tab in full screen goes windowed", {1024, 768, 1280, 720}, 1, {post(w32::kWmSysKeyUp, w32::kVkTab)},
         {1024, 768}, false, {1024, 768}, {}, 0},
        {"a refused full-screen switch falls back to windowed", {1024, 768, 0, 0}, 0,
         {refuseMode(), post(w32::kWmSysKeyUp, w32::kVkReturn)}, {1024, 768}, false, {1024, 768}, {}, 0},
        {"refused full-screen settings apply windowed", {1024, 768, 0, 0}, 0,
         {refuseMode(), apply(1024, 768, 1280, 720, 1)}, {1024, 768}, false, {1024, 768}, {}, 0},
        {"Escape's key-up is consumed, other key-ups are not", {1024, 768, 0, 0}, 0,
         {post(w32::kWmKeyUp, w32::kVkEscape), post(w32::kWmKeyUp, 'A'), post(w32::kWmSysKeyUp, 'A')}, {1024, 768},
         false, {}, {w32::kWmKeyUp}, 0},
        {"a minimise never resizes", {1024, 768, 0, 0}, 0, {post(w32::kWmSize, w32::kSizeMinimized)}, {1024, 768},
         false, {}, {w32::kWmSize}, 0},
        {"a restore inside a size/move is left to its end", {1024, 768, 0, 0}, 0,
         {post(w32::kWmEnterSizeMove, 0), post(w32::kWmSize, w32::kSizeRestored), post(w32::kWmExitSizeMove, 0)},
         {1024, 768}, false, {}, {w32::kWmEnterSizeMove, w32::kWmSize, w32::kWmExitSizeMove}, 0},
        {"WM_CLOSE calls the close callback once", {1024, 768, 0, 0}, 0, {post(w32::kWmClose, 0)}, {1024, 768}, false, {},
         {}, 1},
        {"activation is consumed; other system commands are not", {1024, 768, 0, 0}, 0,
         {post(w32::kWmActivate, w32::kWaActive), post(w32::kWmSysCommand, w32::kScKeyMenu),
          post(w32::kWmSysCommand, 0xF060)},
         {1024, 768}, false, {}, {w32::kWmSysCommand}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window, port and pool for each case, so that no state carries over; the destructor
        // also checks each case for leaked device memory.
        PortedWindow w;
        ASSERT_EQ(w.window->open(makeDesc(c.open, c.openFullscreen)), QE_OK);
        ASSERT_NE(w.window->getDevice(), nullptr);
        // Drops the sizes reported while opening, leaving only those the steps cause.
        w.resizes.clear();
        for (const Step& step : c.steps) {
            if (step.kind == Step::POST) {
                w.port.post(step.message, step.wParam, step.message == w32::kWmSysKeyUp ? kAlt : 0);
                // Each message gets a pump of its own, so state such as being inside a size/move
                // has to survive from one pump to the next.
                EXPECT_EQ(w.window->pumpMessages(), QE_OK);
            } else if (step.kind == Step::APPLY) {
                EXPECT_EQ(w.window->applyDisplaySettings(makeDesc(step.sizes, step.fullscreen)), QE_OK);
            } else {
                // The backend exists only once open() has run, so a refusal can hit a later switch
                // but never the opening itself.
                w.backend->refuse("setDisplayMode", 1);
            }
        }
        uint32_t width = 0, height = 0;
        w.backBufferSize(&width, &height);
        EXPECT_EQ(width, c.expectBackBuffer[0]);
        EXPECT_EQ(height, c.expectBackBuffer[1]);
        EXPECT_EQ(w.window->isFullScreen(), c.expectFullscreen);
        // The window and its device each report the mode, and the two must agree, also after a
        // refused switch.
        EXPECT_EQ(w.window->getDevice()->isFullScreen(), c.expectFullscreen);
        EXPECT_EQ(w.port.cursorShown, !c.expectFullscreen);
        EXPECT_EQ(w.resizes, c.expectResizes);
        EXPECT_EQ(w.port.defaulted, c.expectDefaulted);
        EXPECT_EQ(w.closes, c.expectCloses);
        // WM_CLOSE only calls the callback; destroying the window is left to whoever receives it.
        EXPECT_TRUE(w.port.alive) << "the window stays until closed";
    }
}

TEST(QeWindowOnPort, OpenCreatesCentredWindowAndDeviceCloseDestroysBoth)
{
    PortedWindow w;
    const uint32_t sizes[4] = {1024, 768, 0, 0};
    ASSERT_EQ(w.window->open(makeDesc(sizes, 1)), QE_OK);
    EXPECT_EQ(w.port.created, 1);
    EXPECT_EQ(w.port.windowTitle, "Tumblewheel");
    EXPECT_EQ(w.port.registered, "TMBW_WindowClass");
    EXPECT_TRUE(w.port.shown);
    EXPECT_FALSE(w.port.cursorShown) << "full screen hides the cursor";
    EXPECT_EQ(w.window->getDesc().fullscreenWidth, 1600u) << "0 x 0 is the desktop's";
    // The fake port uses the address of its alive flag as the window handle.
    EXPECT_EQ(w.window->getHandle(), &w.port.alive);
    ASSERT_NE(w.window->getDevice(), nullptr);
    EXPECT_TRUE(w.window->getDevice()->isFullScreen());
    EXPECT_EQ(w.window->present(), QE_OK);
    // Closing ends the device, its backend and the port's window, but the QeWindow object lives on
    // and can still be asked, hence the pump below that returns an error.
    EXPECT_EQ(w.window->close(), QE_OK);
    EXPECT_EQ(w.window->getDevice(), nullptr);
    EXPECT_EQ(w.backend, nullptr) << "the backend goes with the device";
    EXPECT_FALSE(w.port.alive);
    EXPECT_EQ(w.window->pumpMessages(), QE_EFAULT) << "no window: 14";
    // Deleted here and not in the fixture's destructor, so that the port can still be checked for
    // the class being unregistered. The null afterwards prevents a second delete.
    delete w.window;
    w.window = nullptr;
    EXPECT_TRUE(w.port.registered.empty()) << "the class goes with the window object";
}

// Uses a bare port without the fixture, as opening must fail before a window is created: created
// stays 0 and no pool or backend factory is supplied.
TEST(QeWindowOnPort, RefusedClassRegistrationMakesOpenFail)
{
    qetest::QeFakeWindowPort port;
    port.refuseRegistration = true;
    QeWindow window(nullptr, &port);
    const uint32_t sizes[4] = {1280, 720, 0, 0};
    EXPECT_NE(window.open(makeDesc(sizes, 0)), QE_OK);
    EXPECT_EQ(port.created, 0);
    EXPECT_FALSE(window.isOpen());
    EXPECT_EQ(window.pumpMessages(), QE_EFAULT);
}

TEST(QeWindowOnPort, OutsideMaximiseTakesTheClientSizeAtTheNextPump)
{
    PortedWindow w;
    const uint32_t sizes[4] = {1024, 768, 0, 0};
    ASSERT_EQ(w.window->open(makeDesc(sizes, 0)), QE_OK);
    w.resizes.clear();
    // The port's client area and the message's size parameter are given the same values, so the
    // test holds whichever of them the window reads.
    w.port.clientWidth = 1280;
    w.port.clientHeight = 1000;
    w.port.post(w32::kWmSize, w32::kSizeMaximized, w32::makeSizeParam(1280, 1000));
    EXPECT_EQ(w.window->pumpMessages(), QE_OK);
    EXPECT_EQ(w.window->getDesc().windowedWidth, 1280u);
    EXPECT_EQ(w.window->getDesc().windowedHeight, 1000u);
    EXPECT_EQ(w.resizes, (std::vector<uint32_t>{1280, 1000}));
    // A second pump with nothing posted shows that the pending change was cleared: still two
    // entries, one width and one height.
    EXPECT_EQ(w.window->pumpMessages(), QE_OK);
    EXPECT_EQ(w.resizes.size(), 2u) << "the change is applied once";
}

namespace {

// One object serves both listener lists, so a single test can compare what was heard per message
// with what was counted per pump.
struct Heard final : QeWindowMessageListener, QeWindowFrameListener {
    std::vector<uint32_t> messages;
    int frames = 0;
    QEerrno onMessage(QeWindowHandle, uint32_t message, uint64_t, int64_t) override
    {
        messages.push_back(message);
        return QE_OK;
    }
    void onFrame(QeWindowHandle) override { ++frames; }
};

} // namespace

// A message passes the filter first, then the listeners, then the window's own handling. Returning
// true from the filter ends the trip, so the key-up shows up neither in heard.messages nor in
// port.defaulted.
TEST(QeWindowOnPort, FilterThenListenersThenTheWindow)
{
    PortedWindow w;
    const uint32_t sizes[4] = {1024, 768, 0, 0};
    ASSERT_EQ(w.window->open(makeDesc(sizes, 0)), QE_OK);
    Heard heard;
    ASSERT_EQ(w.window->addMessageListener(&heard), QE_OK);
    ASSERT_EQ(w.window->addFrameListener(&heard), QE_OK);
    // The filter eats key-ups: Escape then reaches nobody, and a close still gets through.
    w.window->setMessageFilter([](void*, const w32::WindowMessage& m) { return m.message == w32::kWmKeyUp; }, nullptr);
    w.port.post(w32::kWmKeyUp, 'A');
    w.port.post(w32::kWmClose);
    EXPECT_EQ(w.window->pumpMessages(), QE_OK);
    // Frames count pumps and not messages: two were posted, one pump ran.
    EXPECT_EQ(heard.frames, 1);
    EXPECT_EQ(heard.messages, (std::vector<uint32_t>{w32::kWmClose}));
    EXPECT_TRUE(w.port.defaulted.empty());
    EXPECT_EQ(w.closes, 1);
    EXPECT_EQ(w.window->removeFrameListener(&heard), QE_OK);
    // The first removal emptied the list, so the same listener is no longer found, and the next
    // pump leaves its count at 1.
    EXPECT_EQ(w.window->removeFrameListener(&heard), QE_ENOENT);
    EXPECT_EQ(w.window->pumpMessages(), QE_OK);
    EXPECT_EQ(heard.frames, 1);
}

TEST(QeWindowOnPort, SignalsStillReachTheCloseCallback)
{
    PortedWindow w;
    const uint32_t sizes[4] = {1024, 768, 0, 0};
    ASSERT_EQ(w.window->open(makeDesc(sizes, 0)), QE_OK);
    // raise() returns only after the handler has run, so a count of 0 on the next line shows that
    // the handler itself does not call the callback.
    raise(SIGTERM);
    EXPECT_EQ(w.closes, 0); // only the pump calls it, on the main thread
    EXPECT_EQ(w.window->pumpMessages(), QE_OK);
    EXPECT_EQ(w.closes, 1);
    EXPECT_TRUE(w.port.alive);
}
