// The window port over SDL2's video subsystem: one OpenGL-capable SDL window per created window,
// SDL's window and key events as Win32 messages, full screen through SDL's display modes. SDL's
// own signal handlers stay off (the process's console handlers close the game) and closing the
// last window does not add a quit of its own, so one close is one WM_CLOSE.
#pragma once
#include "platform/window/WindowPort.h"

union SDL_Event;

namespace w32 {

class SdlWindowPort final : public WindowPort {
public:
    SdlWindowPort() = default;
    ~SdlWindowPort() override; // SDL's video stays started for the process
    SdlWindowPort(const SdlWindowPort&) = delete;
    SdlWindowPort& operator=(const SdlWindowPort&) = delete;

    // Starts SDL's video subsystem; false without a reachable display (SDL's offscreen and dummy
    // drivers count only when SDL_VIDEODRIVER names them).
    bool start();

    bool registerClass(const char* className) override;
    void unregisterClass(const char* className) override;
    uint32_t createWindow(const char* className, const char* title, uint32_t width, uint32_t height,
                          WindowHandle* out) override;
    void destroyWindow(WindowHandle window) override;
    uint32_t getDesktopSize(uint32_t* width, uint32_t* height) override;
    void showWindow(WindowHandle window, bool visible) override;
    void showCursor(bool visible) override;
    void setWindowedStyleAndSize(WindowHandle window, uint32_t width, uint32_t height) override;
    bool getClientSize(WindowHandle window, uint32_t* width, uint32_t* height) override;
    void pump(WindowHandle window, WindowMessageSink& sink) override;
    void defaultHandling(const WindowMessage& message) override;
    uint32_t listDisplayModes(DisplayMode* out, uint32_t max) override;
    GlSurface* createGlSurface(WindowHandle window) override;
    void destroyGlSurface(GlSurface* surface) override;

private:
    static constexpr uint32_t kMaxClasses = 4;
    char classes[kMaxClasses][64] = {};
    bool started = false;
};

// The message an SDL event is to the window, if any: close or quit is WM_CLOSE; size changed,
// maximised, restored and minimised are WM_SIZE; focus is WM_ACTIVATE; a key-up is WM_SYSKEYUP
// while Alt is held, else WM_KEYUP, with its virtual key and Win32 key-up bits.
bool windowMessageFromSdl(const SDL_Event& event, WindowHandle window, WindowMessage* out);

} // namespace w32
