// The messages the engine application's queue "application_object" handles, and the helper
// that asks the application to exit. Any thread may post them; the application handles them on
// the main thread in the frame loop's dispatch. The "fence" message is QeFenceMessage.
#pragma once
#include <cstdint>

#include "base/core/QeErrno.h"
#include "tasks/messaging/QeMessage.h"

namespace qevo {

// Asks the application to end the run (once exit is allowed). The flag is not used.
class QeExitNowMessage : public QeMessage {
public:
    explicit QeExitNowMessage(uint8_t value = 0) : flag(value) {}
    const char* getTypeName() const override { return "exitNow"; }
    uint8_t flag;
};

// Whether an exit request may end the run now (false while world work is pending).
class QeExitAllowedMessage : public QeMessage {
public:
    explicit QeExitAllowedMessage(uint8_t value = 1) : flag(value) {}
    const char* getTypeName() const override { return "ExitAllowed"; }
    uint8_t flag;
};

// Pauses (1) or resumes (0) game time from the next frame's records.
class QePauseMessage : public QeMessage {
public:
    explicit QePauseMessage(uint8_t value = 0) : flag(value) {}
    const char* getTypeName() const override { return "pause"; }
    uint8_t flag;
};

// New display settings from the game's options.
class QeWindowSizeChangeMessage : public QeMessage {
public:
    QeWindowSizeChangeMessage() : width(0), height(0), fullscreen(0), secondDisplayFlag(0) {}
    QeWindowSizeChangeMessage(uint32_t w, uint32_t h, uint8_t full, uint8_t second)
        : width(w), height(h), fullscreen(full), secondDisplayFlag(second)
    {
    }
    const char* getTypeName() const override { return "windowsizechange"; }
    uint32_t width;
    uint32_t height;
    uint8_t fullscreen;
    uint8_t secondDisplayFlag; // passed through to the graphics device
};

// A new display brightness for the graphics device.
class QeBrightnessChangeMessage : public QeMessage {
public:
    explicit QeBrightnessChangeMessage(uint32_t v = 0) : value(v) {}
    const char* getTypeName() const override { return "brightnesschange"; }
    uint32_t value;
};

// Writes the next frame the render task draws to "FrameCapture.file" (with
// "FrameCapture.onRequest"), or, when `path` is not empty, to that file whatever the settings
// say. Handled between frames, so the frame written is the one whose scene the update that
// posted it built.
class QeCaptureFrameMessage : public QeMessage {
public:
    static constexpr uint32_t kPathBytes = 260;
    const char* getTypeName() const override { return "captureFrame"; }
    char path[kPathBytes] = {};
};

// The "fence" handler shared by the application's and the tasks' queues: stops the dispatch.
uint32_t qeOnFence(void* context, QeMessage* message);

// Posts "exitNow" (flag false) to "application_object"; nothing when the queue is not found.
void qePostExitNow();
// Posts "captureFrame" to "application_object"; nothing when the queue is not found.
void qePostCaptureFrame();
// The same for a picture of its own: the next frame drawn goes to `path`. 22 for an empty path
// or one over 259 characters, 2 when the queue is not found, else the post's code.
QEerrno qePostCaptureFrameTo(const char* path);

} // namespace qevo
