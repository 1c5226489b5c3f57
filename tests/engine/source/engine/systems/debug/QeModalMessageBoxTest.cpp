// The modal message box: buttons from flags, answers, the wait object.
#include "engine/systems/debug/QeModalMessageBox.h"

#include "base/core/threads/QeEvent.h"
#include "platform/win32/Win32MessageBox.h"
#include "renderer/device/gfx/QeGfxNullBackend.h"
#include "renderer/device/window/QeWindow.h"
#include "support/QeFakeWindowPort.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

using namespace qevo;

TEST(QeModalMessageBox, AnswersByButton)
{
    struct Case {
        uint32_t flags;
        int answer;
        uint32_t expect;
    };
    static const Case cases[] = {
        {1, win32::IDOK, 0},      {0, win32::IDOK, 0},       {3, win32::IDRETRY, 1}, {3, win32::IDCANCEL, 2},
        {7, win32::IDABORT, 0},   {7, win32::IDRETRY, 1},    {7, win32::IDIGNORE, 2},
        {1, win32::IDRETRY, 0}, // not a button of a one-button box: its first button
    };
    for (const Case& c : cases) {
        win32::setMessageBoxAnswer(c.answer);
        EXPECT_EQ(QeModalMessageBox::instance().show("Qevo runtime error", "text", c.flags), c.expect)
            << c.flags << " " << c.answer;
    }
    win32::setMessageBoxAnswer(0);
    EXPECT_EQ(QeModalMessageBox::instance().tryWait(), QE_ETIMEDOUT); // no box up afterwards
}

TEST(QeModalMessageBox, NullWindowIs88)
{
    EXPECT_EQ(QeModalMessageBox::instance().setWindow(nullptr), QE_EDOOFUS);
    EXPECT_EQ(QeModalMessageBox::instance().getWindow(), nullptr);
}

TEST(QeModalMessageBox, WaitWithOtherEndsWhenTheOtherIsSignalled)
{
    QeEvent other(false, false);
    std::thread t([&] { other.set(); });
    EXPECT_EQ(QeModalMessageBox::instance().waitWithOther(&other, 5000), QE_OK);
    t.join();
    QeEvent never(false, false);
    EXPECT_EQ(QeModalMessageBox::instance().waitWithOther(&never, 10), QE_ETIMEDOUT);
}

namespace {

// What the presenter saw: the window's full-screen and visible states while the box was up.
QeWindow* s_boxWindow = nullptr;
int s_fullScreenDuringBox = -1;
int s_visibleDuringBox = -1;
int recordingPresenter(void*, const char*, const char*, uint32_t)
{
    s_fullScreenDuringBox = s_boxWindow->isFullScreen() ? 1 : 0;
    s_visibleDuringBox = s_boxWindow->isVisible() ? 1 : 0;
    return win32::IDRETRY;
}

QEerrno createNullBackend(void*, w32::GlSurface*, QeGfxBackend** out)
{
    *out = new QeGfxNullBackend();
    return QE_OK;
}
void destroyNullBackend(void*, QeGfxBackend* backend)
{
    delete static_cast<QeGfxNullBackend*>(backend);
}

QeWindowDesc windowDesc(uint8_t fullscreen)
{
    QeWindowDesc desc;
    memset(&desc, 0, sizeof(desc));
    strcpy(desc.backBufferFormat, "R8G8B8A8_SRGB");
    desc.windowedWidth = 1280;
    desc.windowedHeight = 720;
    desc.fullscreen = fullscreen;
    desc.title = "Tumblewheel";
    return desc;
}

} // namespace

// A full-screen window with a device is windowed while the box is up and full screen again
// after; one without a device cannot change the display mode, so it is hidden and shown again; a
// windowed one is left as it is.
TEST(QeModalMessageBox, FullScreenIsLeftForTheBoxAndRestoredAfter)
{
    struct Case {
        uint8_t fullscreen;
        bool device;
        int fullScreenDuringBox;
        int visibleDuringBox;
    };
    const Case cases[] = {
        {1, true, 0, 1},
        {1, false, 1, 0},
        {0, true, 0, 1},
        {0, false, 0, 1},
    };
    qetest::QeTestPool pool;
    QeModalMessageBox& box = QeModalMessageBox::instance();
    for (const Case& c : cases) {
        qetest::QeFakeWindowPort port;
        QeWindow window(&pool, &port);
        if (c.device)
            window.setBackendFactory(QeGfxBackendFactory{&createNullBackend, &destroyNullBackend, nullptr});
        ASSERT_EQ(window.open(windowDesc(c.fullscreen)), QE_OK);
        ASSERT_EQ(window.getDevice() != nullptr, c.device);
        ASSERT_EQ(window.isFullScreen(), c.fullscreen != 0);
        ASSERT_EQ(box.setWindow(&window), QE_OK);
        s_boxWindow = &window;
        s_fullScreenDuringBox = -1;
        s_visibleDuringBox = -1;
        box.setPresenter(&recordingPresenter);
        EXPECT_EQ(box.show("Qevo runtime error", "text", 7), 1u);
        box.setPresenter(nullptr);
        const std::string what = std::to_string(c.fullscreen) + (c.device ? " with a device" : " without");
        EXPECT_EQ(s_fullScreenDuringBox, c.fullScreenDuringBox) << what;
        EXPECT_EQ(s_visibleDuringBox, c.visibleDuringBox) << what;
        EXPECT_EQ(window.isFullScreen(), c.fullscreen != 0) << what << ": the window's own state comes back";
        EXPECT_TRUE(window.isVisible()) << what;
        EXPECT_TRUE(port.shown) << what << ": the platform window is shown again";
        box.setWindow(nullptr);
        window.close();
    }
}

namespace {

QeEvent* s_release = nullptr;
std::atomic<int> s_boxesUp{0};
std::atomic<int> s_mostBoxesUp{0};
std::atomic<int> s_boxesShown{0};
int blockingPresenter(void*, const char*, const char*, uint32_t)
{
    const int up = ++s_boxesUp;
    int most = s_mostBoxesUp.load();
    while (up > most && !s_mostBoxesUp.compare_exchange_weak(most, up)) {
    }
    ++s_boxesShown;
    s_release->wait(10000);
    --s_boxesUp;
    return win32::IDIGNORE;
}

} // namespace

// A box shown while another is up waits for its answer: never two up at once, and the second
// comes once the first is answered.
TEST(QeModalMessageBox, ASecondBoxWaitsForTheFirst)
{
    QeEvent release(false, false); // auto-reset: each set lets one box go
    s_release = &release;
    s_boxesUp = 0;
    s_mostBoxesUp = 0;
    s_boxesShown = 0;
    QeModalMessageBox& box = QeModalMessageBox::instance();
    box.setPresenter(&blockingPresenter);
    uint32_t answers[2] = {9, 9};
    std::thread first([&] { answers[0] = box.show("Qevo runtime error", "first", 7); });
    ASSERT_EQ(box.wait(10000), QE_OK) << "the first box is up";
    std::atomic<bool> secondCalling{false};
    std::thread second([&] {
        secondCalling = true;
        answers[1] = box.show("Qevo runtime error", "second", 7);
    });
    while (!secondCalling.load())
        std::this_thread::yield();
    for (int i = 0; i < 2; ++i) {
        while (s_boxesShown.load() <= i)
            std::this_thread::yield();
        release.set();
    }
    first.join();
    second.join();
    box.setPresenter(nullptr);
    EXPECT_EQ(s_mostBoxesUp.load(), 1);
    EXPECT_EQ(answers[0], 2u);
    EXPECT_EQ(answers[1], 2u);
    EXPECT_EQ(box.tryWait(), QE_ETIMEDOUT);
}

// A window on screen without SDL's video, or with the answer fixed, gets the stderr box that
// answers at once: by the fixed answer, else with its first button.
TEST(QeModalMessageBox, AWindowOnScreenFallsBackToTheStderrBox)
{
    unsetenv("QE_MESSAGEBOX_ANSWER");
    qetest::QeTestPool pool;
    qetest::QeFakeWindowPort port;
    QeWindow window(&pool, &port);
    ASSERT_EQ(window.open(windowDesc(0)), QE_OK);
    ASSERT_FALSE(window.isHeadless());
    QeModalMessageBox& box = QeModalMessageBox::instance();
    ASSERT_EQ(box.setWindow(&window), QE_OK);
    const struct {
        int fixed;
        uint32_t expect;
    } cases[] = {{0, 0}, {win32::IDRETRY, 1}, {win32::IDIGNORE, 2}, {win32::IDABORT, 0}};
    for (const auto& c : cases) {
        win32::setMessageBoxAnswer(c.fixed);
        EXPECT_EQ(win32::isMessageBoxAnswerFixed(), c.fixed != 0);
        EXPECT_EQ(box.show("Qevo runtime error", "x", 7), c.expect) << c.fixed;
    }
    win32::setMessageBoxAnswer(0);
    box.setWindow(nullptr);
    window.close();
}
