// SDL has no window classes or default window procedure: classes are names kept so creation can
// refuse an unregistered one, and messages the window leaves are dropped.
#include "platform/window/SdlWindowPort.h"

#include "platform/input/SdlWindowMapping.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace w32 {

namespace {

SDL_Window* sdlWindow(WindowHandle window)
{
    return static_cast<SDL_Window*>(window);
}

// Owns the GL context but only borrows the port and the window. Both must outlive it, because the
// destructor still calls SDL on the window: destroy the surface before the window.
class SdlGlSurface final : public GlSurface {
public:
    SdlGlSurface(SdlWindowPort& port, SDL_Window* window, SDL_GLContext context)
        : port(port), window(window), context(context)
    {
    }
    ~SdlGlSurface() override
    {
        SDL_SetWindowFullscreen(window, 0);
        // Releases the context from the calling thread before it is deleted on the next line.
        SDL_GL_MakeCurrent(window, nullptr);
        SDL_GL_DeleteContext(context);
    }
    bool makeCurrent() override { return SDL_GL_MakeCurrent(window, context) == 0; }
    void swap(uint32_t interval) override
    {
        // The requested interval is remembered, not the one applied: anything above 1 is passed to
        // SDL as 1. The initial -1 makes the first swap set the interval even when 0 is asked for.
        // SDL applies it to the current context, so makeCurrent has to come first.
        if (int(interval) != swapInterval) {
            swapInterval = int(interval);
            SDL_GL_SetSwapInterval(swapInterval > 0 ? 1 : 0);
        }
        SDL_GL_SwapWindow(window);
    }
    // Size in pixels, which on a high-density display can exceed the window size that
    // getClientSize reports. Negative values become 0 before the unsigned conversion.
    void getDrawableSize(uint32_t* width, uint32_t* height) override
    {
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(window, &w, &h);
        *width = uint32_t(w > 0 ? w : 0);
        *height = uint32_t(h > 0 ? h : 0);
    }
    uint32_t listDisplayModes(DisplayMode* out, uint32_t max) override { return port.listDisplayModes(out, max); }
    bool setDisplayMode(uint32_t width, uint32_t height, bool fullscreen) override
    {
        if (!fullscreen)
            return SDL_SetWindowFullscreen(window, 0) == 0;
        // The display the window is on now; a negative index means SDL could not tell, and display
        // 0 is used.
        const int display = SDL_GetWindowDisplayIndex(window);
        SDL_DisplayMode wanted = {};
        wanted.w = int(width);
        wanted.h = int(height);
        SDL_DisplayMode closest;
        // Only the size is given; format and refresh rate stay 0, which leaves them to SDL. The
        // result is null when no mode is large enough.
        if (SDL_GetClosestDisplayMode(display < 0 ? 0 : display, &wanted, &closest) == nullptr)
            return false;
        // The mode is set first because SDL_WINDOW_FULLSCREEN switches the display to the window's
        // stored mode.
        return SDL_SetWindowDisplayMode(window, &closest) == 0 && SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN) == 0;
    }

    SdlGlSurface(const SdlGlSurface&) = delete;
    SdlGlSurface& operator=(const SdlGlSurface&) = delete;

private:
    SdlWindowPort& port;
    SDL_Window* window;
    SDL_GLContext context;
    int swapInterval = -1;
};

// Win32's key-up lParam: repeat count 1, scan code, extended bit, Alt as the context code, the
// key previously down and released.
int64_t keyUpParam(const KeyCode& key, bool alt)
{
    // For make 0x1E without e0 or Alt this is 0xC01E0001; with e0 it is 0xC11E0001.
    const uint32_t bits = 1u | uint32_t(key.make) << 16 | (key.e0 ? 1u << 24 : 0u) | (alt ? 1u << 29 : 0u) | 1u << 30 | 1u << 31;
    // Bit 31 is set in every key-up, so going through int32_t makes the result negative, the sign
    // extension that lParam promises.
    return int64_t(int32_t(bits));
}

} // namespace

// Resets *out before looking at the event, so the caller's old record is lost even when the result
// is false. Key-down events have no case here and give false.
bool windowMessageFromSdl(const SDL_Event& event, WindowHandle window, WindowMessage* out)
{
    *out = WindowMessage{window, 0, 0, 0};
    switch (event.type) {
    case SDL_QUIT:
        out->message = kWmClose;
        return true;
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            out->message = kWmClose;
            return true;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            out->message = kWmSize;
            out->wParam = kSizeRestored;
            // 1280 x 720 packs to 0x02D00500: 720 is 0x2D0 in the high word, 1280 is 0x500 in the
            // low word.
            out->lParam = makeSizeParam(uint32_t(event.window.data1), uint32_t(event.window.data2));
            return true;
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MINIMIZED:
            // These events bring no size, so lParam keeps the 0 from the reset above and wParam
            // alone tells the three states apart.
            out->message = kWmSize;
            out->wParam = event.window.event == SDL_WINDOWEVENT_MAXIMIZED   ? kSizeMaximized
                          : event.window.event == SDL_WINDOWEVENT_MINIMIZED ? kSizeMinimized
                                                                            : kSizeRestored;
            return true;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_FOCUS_LOST:
            out->message = kWmActivate;
            out->wParam = event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED ? kWaActive : kWaInactive;
            return true;
        default:
            return false;
        }
    case SDL_KEYUP: {
        KeyCode key;
        // A key without a mapping produces no message at all.
        if (!keyFromSdlScancode(int(event.key.keysym.scancode), &key))
            return false;
        const bool alt = (event.key.keysym.mod & KMOD_ALT) != 0;
        out->message = alt ? kWmSysKeyUp : kWmKeyUp;
        out->wParam = key.vk;
        out->lParam = keyUpParam(key, alt);
        return true;
    }
    default:
        return false;
    }
}

// SDL's video and GL library stay loaded for the process: unloading them unloads the GL driver,
// which the next window would load again (and a leak check could no longer name what it kept).
SdlWindowPort::~SdlWindowPort() {}

// Can be called repeatedly: success is remembered, while a failed start is tried again on the next
// call. createWindow, getDesktopSize, pump and listDisplayModes do no SDL work until it has
// succeeded.
bool SdlWindowPort::start()
{
    if (started)
        return true;
    // The hints must be in place before SDL_InitSubSystem, which reads the driver and signal
    // settings as it starts.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // The device's GL calls go through the same EGL the headless path uses.
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    // With no display SDL falls back to its offscreen driver by itself: that is no display unless
    // the environment asked for it.
    const char* driver = started ? SDL_GetCurrentVideoDriver() : nullptr;
    const char* asked = getenv("SDL_VIDEODRIVER");
    // A substring test, because the variable may hold a list: "x11,offscreen" accepts the
    // offscreen driver, while an unset variable or plain "x11" rejects it.
    if (driver != nullptr && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0) &&
        (asked == nullptr || strstr(asked, driver) == nullptr)) {
        // Gives back the reference just taken, so a later start begins afresh.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        started = false;
    }
    // One reference of our own keeps the GL library loaded when the last window goes.
    if (started)
        SDL_GL_LoadLibrary(nullptr);
    return started;
}

bool SdlWindowPort::registerClass(const char* className)
{
    // A name may have at most 63 characters, which leaves room for the terminator and makes the
    // strcpy below fit its slot.
    if (className == nullptr || strlen(className) >= sizeof(classes[0]))
        return false;
    // Takes the first slot that is free or already has the name, so registering twice normally
    // reuses one slot. With all four slots holding other names the result is false.
    for (char* slot : classes)
        if (slot[0] == '\0' || strcmp(slot, className) == 0) {
            strcpy(slot, className);
            return true;
        }
    return false;
}

void SdlWindowPort::unregisterClass(const char* className)
{
    // Goes on after a match, because a name can sit in two slots: register A and B, unregister A,
    // register B again, and B fills slots 0 and 1.
    for (char* slot : classes)
        if (className != nullptr && strcmp(slot, className) == 0)
            slot[0] = '\0';
}

uint32_t SdlWindowPort::createWindow(const char* className, const char* title, uint32_t width, uint32_t height,
                                     WindowHandle* out)
{
    bool known = false;
    // A free slot is an empty string, so the first-character test keeps an empty class name from
    // matching one.
    for (const char* slot : classes)
        known = known || (className != nullptr && slot[0] != '\0' && strcmp(slot, className) == 0);
    if (!known)
        return kErrorClassDoesNotExist;
    if (!started)
        return kErrorInvalidWindowHandle;
    // Attributes go before SDL_CreateWindow because the window's pixel format is chosen from them.
    // The version and profile are used later, when createGlSurface makes the context.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_FRAMEBUFFER_SRGB_CAPABLE, 1);
    // Without the resizable flag the size is fixed for the user, and the OpenGL flag is what lets
    // createGlSurface work on this window. On failure *out is left untouched.
    SDL_Window* window = SDL_CreateWindow(title != nullptr ? title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          int(width), int(height), SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
    if (window == nullptr)
        return kErrorNotEnoughMemory;
    *out = window;
    return 0;
}

// A GlSurface made for this window must already be destroyed, as its destructor uses the window.
// Null is accepted.
void SdlWindowPort::destroyWindow(WindowHandle window)
{
    if (window != nullptr)
        SDL_DestroyWindow(sdlWindow(window));
}

uint32_t SdlWindowPort::getDesktopSize(uint32_t* width, uint32_t* height)
{
    SDL_DisplayMode mode;
    if (!started || SDL_GetDesktopDisplayMode(0, &mode) != 0)
        return kErrorInvalidWindowHandle;
    *width = uint32_t(mode.w);
    *height = uint32_t(mode.h);
    return 0;
}

void SdlWindowPort::showWindow(WindowHandle window, bool visible)
{
    if (visible)
        SDL_ShowWindow(sdlWindow(window));
    else
        SDL_HideWindow(sdlWindow(window));
}

void SdlWindowPort::showCursor(bool visible)
{
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

// SDL sizes the client area and adds the frame itself, so no outer size has to be worked out.
void SdlWindowPort::setWindowedStyleAndSize(WindowHandle window, uint32_t width, uint32_t height)
{
    SDL_SetWindowBordered(sdlWindow(window), SDL_TRUE);
    SDL_SetWindowResizable(sdlWindow(window), SDL_FALSE);
    SDL_SetWindowSize(sdlWindow(window), int(width), int(height));
}

// Both outputs are written even when the result is false, which means that a side is 0.
bool SdlWindowPort::getClientSize(WindowHandle window, uint32_t* width, uint32_t* height)
{
    int w = 0, h = 0;
    SDL_GetWindowSize(sdlWindow(window), &w, &h);
    *width = uint32_t(w > 0 ? w : 0);
    *height = uint32_t(h > 0 ? h : 0);
    return w > 0 && h > 0;
}

void SdlWindowPort::pump(WindowHandle window, WindowMessageSink& sink)
{
    if (!started)
        return;
    // SDL_PeepEvents only reads the queue, so native events have to be gathered first. Events
    // outside the range below stay queued for other readers.
    SDL_PumpEvents();
    SDL_Event e;
    // The input backend's range: it translates first, as raw input precedes a key's message.
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_QUIT, SDL_MOUSEWHEEL) > 0) {
        translateWindowInputEvent(&e, sink);
        WindowMessage message;
        if (windowMessageFromSdl(e, window, &message))
            sink.onMessage(message.message, message.wParam, message.lParam);
    }
}

// Win32's default procedure destroys the window on WM_CLOSE; here nothing happens, so closing
// needs an explicit destroyWindow.
void SdlWindowPort::defaultHandling(const WindowMessage& message)
{
    (void)message;
}

uint32_t SdlWindowPort::listDisplayModes(DisplayMode* out, uint32_t max)
{
    if (!started)
        return 0;
    // Negative on failure, in which case the loop does not run and the result is 0. When max is
    // below count, the modes cut off are the largest: with 5 modes and max 3, indices 4, 3 and 2
    // are listed.
    const int count = SDL_GetNumDisplayModes(0);
    uint32_t n = 0;
    // SDL lists the largest mode first; Win32 lists it last, where the target shape is read.
    for (int i = count - 1; i >= 0 && n < max; --i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(0, i, &mode) == 0)
            out[n++] = DisplayMode{uint32_t(mode.w), uint32_t(mode.h), uint32_t(mode.refresh_rate)};
    }
    return n;
}

// The new context is current on the calling thread. The caller gives the surface back through
// destroyGlSurface; if its allocation fails, the context is deleted here so that it does not leak.
GlSurface* SdlWindowPort::createGlSurface(WindowHandle window)
{
    SDL_GLContext context = SDL_GL_CreateContext(sdlWindow(window));
    if (context == nullptr)
        return nullptr;
    GlSurface* surface = new (std::nothrow) SdlGlSurface(*this, sdlWindow(window), context);
    if (surface == nullptr)
        SDL_GL_DeleteContext(context);
    return surface;
}

void SdlWindowPort::destroyGlSurface(GlSurface* surface)
{
    delete surface;
}

} // namespace w32
