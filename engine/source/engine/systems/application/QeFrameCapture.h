// The frame capture: when "FrameCapture.file" names a PNG file, the render task reads the back
// buffer back after the frame "FrameCapture.frame" (counted from 1) is drawn and before it is
// presented, writes the file and, with "FrameCapture.exit" true, asks the application to end.
// With "FrameCapture.onRequest" true the count chooses nothing: the frame drawn after a request
// (the "captureFrame" message) is the one written, so a game can name a frame of its own clock.
// A request by name carries its own file: the next frame drawn goes there, with or without the
// settings, and any number of such requests may come one after another.
// Main thread only.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeConfig;
class QeGfxDX11;

class QeFrameCapture {
public:
    static constexpr uint32_t kMaxPath = 259;
    static constexpr uint32_t kMaxNamedRequests = 8; // waiting for the same frame

    void configure(const QeConfig* config); // null: off
    bool isArmed() const { return file[0] != 0 && !done; }
    // True while a coming frame may be written: armed, taking frames on request, or a request by
    // name waiting.
    bool waitsForAFrame() const { return isArmed() || onRequest || namedCount != 0; }
    // Counts a drawn frame; at the chosen one writes the file (once). 0 when nothing was due; 14
    // without a readable back buffer; 5 when the file cannot be written; else the writer's code.
    QEerrno afterFrame(QeGfxDX11* device);
    uint32_t getFrameCount() const { return frames; }
    // The next frame drawn is written (once), whatever the count says.
    void requestNextFrame() { requested = true; }
    // The next frame drawn is written to `path` as well. 22 for an empty or too long path, 28
    // when kMaxNamedRequests wait already.
    QEerrno requestNextFrameTo(const char* path);
    uint32_t getNamedRequests() const { return namedCount; }

private:
    QEerrno writeNamedRequests(QeGfxDX11* device);

    char file[kMaxPath + 1] = {};
    char named[kMaxNamedRequests][kMaxPath + 1] = {};
    uint32_t namedCount = 0;
    uint32_t frame = 1;
    bool exitAfter = false;
    bool onRequest = false;
    bool requested = false;
    bool done = false;
    uint32_t frames = 0;
};

// Reads the device's back buffer through a CPU texture and writes it to `path` as PNG.
QEerrno qeWriteBackBufferPng(QeGfxDX11& device, const char* path);

} // namespace qevo
