// Test double of the window port: tests script the messages the next pump delivers and read back
// what reached default handling, which windows exist and what was asked of them.
#pragma once
#include "platform/window/WindowPort.h"

#include <cstring>
#include <string>
#include <vector>

namespace qetest {

// Models a single window as plain public fields: requests change them, and tests read them back or
// preset them. A class must be registered before createWindow succeeds. Messages travel from post
// to the queue, and from there to the sink at the next pump; the ids passed to defaultHandling are
// logged apart. There is no lock, so the test and the code it drives must not use it from two
// threads at once.
class QeFakeWindowPort final : public w32::WindowPort {
public:
    bool registerClass(const char* className) override
    {
        if (refuseRegistration)
            return false;
        // One name is kept, so a second registration replaces the first.
        registered = className;
        return true;
    }
    void unregisterClass(const char* className) override
    {
        if (registered == className)
            registered.clear();
    }
    uint32_t createWindow(const char* className, const char* title, uint32_t width, uint32_t height,
                          w32::WindowHandle* out) override
    {
        // The empty check matters when nothing is registered, because an empty class name would
        // otherwise compare equal.
        if (registered.empty() || registered != className)
            return w32::kErrorClassDoesNotExist;
        ++created;
        windowTitle = title;
        clientWidth = width;
        clientHeight = height;
        // The address of this flag serves as the window handle, so each creation gives out the
        // same handle, and messages queued by post carry it as well.
        alive = true;
        *out = &alive;
        return 0;
    }
    void destroyWindow(w32::WindowHandle) override { alive = false; }
    uint32_t getDesktopSize(uint32_t* width, uint32_t* height) override
    {
        *width = desktopWidth;
        *height = desktopHeight;
        return 0;
    }
    void showWindow(w32::WindowHandle, bool visible) override { shown = visible; }
    void showCursor(bool visible) override { cursorShown = visible; }
    void setWindowedStyleAndSize(w32::WindowHandle, uint32_t width, uint32_t height) override
    {
        // Counted on each call, so a test can notice a restyle that leaves the size unchanged.
        ++restyled;
        clientWidth = width;
        clientHeight = height;
    }
    bool getClientSize(w32::WindowHandle, uint32_t* width, uint32_t* height) override
    {
        *width = clientWidth;
        *height = clientHeight;
        return true;
    }
    void pump(w32::WindowHandle, w32::WindowMessageSink& sink) override
    {
        // The queue is emptied before delivery. A message posted by the sink while it handles
        // another one waits for the next pump and cannot disturb the vector being walked.
        std::vector<w32::WindowMessage> due;
        due.swap(queued);
        for (const w32::WindowMessage& m : due)
            sink.onMessage(m.message, m.wParam, m.lParam);
    }
    void defaultHandling(const w32::WindowMessage& message) override { defaulted.push_back(message.message); }
    uint32_t listDisplayModes(w32::DisplayMode* out, uint32_t max) override
    {
        const w32::DisplayMode modes[] = {{1280, 720, 60}, {1600, 900, 60}, {1920, 1080, 60}};
        uint32_t n = 0;
        // Returns the number written, not the number available: with `max` 2 the result is 2,
        // though three modes exist.
        for (; n < max && n < 3; ++n)
            out[n] = modes[n];
        return n;
    }

    void post(uint32_t message, uint64_t wParam = 0, int64_t lParam = 0)
    {
        queued.push_back(w32::WindowMessage{&alive, message, wParam, lParam});
    }

    bool refuseRegistration = false;
    uint32_t desktopWidth = 1600, desktopHeight = 900;
    uint32_t clientWidth = 0, clientHeight = 0;
    std::string registered;
    std::string windowTitle;
    std::vector<uint32_t> defaulted; // messages that reached default handling, in order
    int created = 0;
    int restyled = 0;
    bool alive = false;
    bool shown = false;
    bool cursorShown = true;

private:
    std::vector<w32::WindowMessage> queued;
};

} // namespace qetest
