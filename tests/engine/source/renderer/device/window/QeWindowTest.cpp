// The headless window: settings kept, frames counted, control events close it.
#include "renderer/device/window/QeWindow.h"

#include "support/QeFakeWindowInput.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

using namespace qevo;

namespace {

// Leaves resourceLimits at zero, which is enough here because a headless window has no device.
QeWindowDesc makeDesc(uint32_t w, uint32_t h, uint32_t fw, uint32_t fh, uint8_t full)
{
    QeWindowDesc desc;
    memset(&desc, 0, sizeof(desc));
    strcpy(desc.backBufferFormat, "R8G8B8A8_SRGB");
    desc.windowedWidth = w;
    desc.windowedHeight = h;
    desc.fullscreenWidth = fw;
    desc.fullscreenHeight = fh;
    desc.fullscreen = full;
    desc.title = "Tumblewheel";
    return desc;
}

// Data must point at an int that lives as long as the window may call back.
void onClose(void* data)
{
    ++*static_cast<int*>(data);
}

} // namespace

TEST(QeWindow, CreateFromPoolAndRefusal)
{
    qetest::QeTestPool pool;
    QeWindow* window = QeWindow::create(pool);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isHeadless());
    EXPECT_EQ(window->getDevice(), nullptr);
    // The object sits in pool memory, so it is destroyed by hand and its block returned to the
    // pool; a plain delete would hand the block to the wrong allocator.
    window->~QeWindow();
    pool.deallocate(window);
    EXPECT_EQ(pool.getLiveCount(), 0);
    // Makes the next allocation fail, and create() has to answer with null.
    pool.failAfter(0);
    EXPECT_EQ(QeWindow::create(pool), nullptr);
}

TEST(QeWindow, PumpBeforeOpenIs14AndPresentCounts)
{
    QeWindow window(nullptr);
    EXPECT_EQ(window.pumpMessages(), QE_EFAULT);
    // Full screen is accepted with a 0 x 0 size, as no display mode is switched without a device.
    ASSERT_EQ(window.open(makeDesc(1280, 720, 0, 0, 1)), QE_OK);
    EXPECT_TRUE(window.isFullScreen());
    EXPECT_EQ(window.pumpMessages(), QE_OK);
    EXPECT_EQ(window.present(), QE_OK);
    EXPECT_EQ(window.present(), QE_OK);
    EXPECT_EQ(window.getPresentCount(), 2u);
    window.close();
    EXPECT_FALSE(window.isOpen());
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
}

// A zero size means "keep the current one". With nothing to keep, windowed becomes 1280 x 720,
// while full screen stays 0 x 0 because there is no desktop to take it from. Non-zero sizes
// replace the current ones, as in the third case.
TEST(QeWindow, ApplyCompletesZeroSizes)
{
    struct Case {
        uint32_t current[4];
        uint32_t requested[4];
        uint32_t expect[4];
    };
    static const Case cases[] = {
        {{0, 0, 0, 0}, {0, 0, 0, 0}, {1280, 720, 0, 0}},
        {{1600, 900, 1920, 1080}, {0, 0, 0, 0}, {1600, 900, 1920, 1080}},
        {{1600, 900, 1920, 1080}, {800, 600, 2560, 1440}, {800, 600, 2560, 1440}},
    };
    for (const Case& c : cases) {
        QeWindow window(nullptr);
        window.open(makeDesc(c.current[0], c.current[1], c.current[2], c.current[3], 0));
        window.applyDisplaySettings(makeDesc(c.requested[0], c.requested[1], c.requested[2], c.requested[3], 1));
        const QeWindowDesc& d = window.getDesc();
        EXPECT_EQ(d.windowedWidth, c.expect[0]);
        EXPECT_EQ(d.windowedHeight, c.expect[1]);
        EXPECT_EQ(d.fullscreenWidth, c.expect[2]);
        EXPECT_EQ(d.fullscreenHeight, c.expect[3]);
        // Opened with 0 and applied with 1: the flag is taken as requested, with no completion.
        EXPECT_EQ(d.fullscreen, 1);
    }
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
}

TEST(QeWindow, SignalsReachTheCloseCallbackInThePump)
{
    QeWindow window(nullptr);
    int closes = 0;
    window.setCloseCallback(&onClose, &closes);
    window.open(makeDesc(1280, 720, 0, 0, 0));
    raise(SIGTERM);
    EXPECT_EQ(closes, 0); // only the pump calls it, on the main thread
    window.pumpMessages();
    EXPECT_EQ(closes, 1);
    // The first pump used up the request, so a second one must not report the close again.
    window.pumpMessages();
    EXPECT_EQ(closes, 1);
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
}

namespace {

// Notes each message it hears as "<name>:<message>".
class NamedListener final : public QeWindowMessageListener {
public:
    // Log and seen are borrowed and shared between listeners, so the log shows the order in which
    // they were called.
    NamedListener(const char* name, std::string* log, QeWindowHandle* seen) : name(name), log(log), seen(seen) {}
    QEerrno onMessage(QeWindowHandle window, uint32_t message, uint64_t, int64_t) override
    {
        *log += std::string(name) + ":" + std::to_string(message) + " ";
        *seen = window;
        return QE_EINVAL; // ignored by the window
    }

private:
    const char* name;
    std::string* log;
    QeWindowHandle* seen;
};

} // namespace

// Message 8 is WM_KILLFOCUS and 7 is WM_SETFOCUS. The list holds a, b, a, so losing focus logs
// "a:8 b:8 a:8 ", and each listener is called although the one before it returned an error.
TEST(QeWindow, ListenersHearTheBackendsMessagesInListOrder)
{
    qetest::QeFakeWindowInput input;
    QeWindow window(nullptr);
    window.open(makeDesc(1280, 720, 0, 0, 0));
    std::string log;
    QeWindowHandle seen = nullptr;
    NamedListener a("a", &log, &seen), b("b", &log, &seen);
    ASSERT_EQ(window.addMessageListener(&a), QE_OK);
    ASSERT_EQ(window.addMessageListener(&b), QE_OK);
    ASSERT_EQ(window.addMessageListener(&a), QE_OK); // no duplicate test
    EXPECT_TRUE(window.hasFocus()) << "a headless window counts as focused";
    input.focus(false);
    window.pumpMessages();
    EXPECT_EQ(log, "a:8 b:8 a:8 ");
    EXPECT_NE(window.getHandle(), nullptr);
    EXPECT_EQ(seen, window.getHandle());
    EXPECT_FALSE(window.hasFocus());

    log.clear();
    // Takes out the first a only: a, b, a becomes b, a, which gives the "b:7 a:7 " below.
    EXPECT_EQ(window.removeMessageListener(&a), QE_OK); // the first occurrence
    input.focus(true);
    window.pumpMessages();
    EXPECT_EQ(log, "b:7 a:7 ");
    EXPECT_TRUE(window.hasFocus());
    EXPECT_EQ(window.removeMessageListener(&a), QE_OK);
    EXPECT_EQ(window.removeMessageListener(&a), QE_ENOENT);
    // Only b is left, holding one slot, so the loop starts at 1 and adds QE_WINDOW_MAX_LISTENERS -
    // 1 entries. The list is then full and one more is refused.
    for (uint32_t i = 1; i < QE_WINDOW_MAX_LISTENERS; ++i)
        ASSERT_EQ(window.addMessageListener(&a), QE_OK);
    EXPECT_EQ(window.addMessageListener(&a), QE_ENOMEM);
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
}

TEST(QeWindow, BackendQuitClosesOnce)
{
    qetest::QeFakeWindowInput input;
    QeWindow window(nullptr);
    int closes = 0;
    window.setCloseCallback(&onClose, &closes);
    window.open(makeDesc(1280, 720, 0, 0, 0));
    window.pumpMessages();
    EXPECT_EQ(closes, 0);
    // Set once and followed by two pumps, yet the callback may run only once.
    input.quit = true;
    window.pumpMessages();
    window.pumpMessages();
    EXPECT_EQ(closes, 1);
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
}
