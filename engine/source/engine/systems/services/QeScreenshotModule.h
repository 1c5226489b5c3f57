// The screenshot module ("ScreenshotModule"): saves the frame the device is about to present as a
// 24-bit BMP when the console's "screenshot" command asks for a file, or streams the same bytes
// to a connected tool that asks through the tool-link endpoint "DNETSCREENSHOTS". The console
// command and the capture run on the main thread (the render task); tool requests arrive on the
// link's thread and are kept under a lock.
#pragma once
#include "base/core/threads/QeCriticalSection.h"
#include "tasks/modules/QeModule.h"

#include <cstdint>

namespace qevo {

class DnetCore;
class DnetEndpoint;
class QeApplicationServices;
class QeGfxDX11;
class QeIAllocPool;
struct DnetMessage;
struct QeConsoleArgList;

class QeScreenshotModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "Screenshot", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;

    static constexpr uint32_t kMaxFileName = 127;

    ~QeScreenshotModule() override;
    // Before initialise; otherwise "IXO_APPLICATION" of "APPLICATION" and the window's device.
    void setPool(QeIAllocPool* newPool) { pool = newPool; }
    void setDevice(QeGfxDX11* newDevice) { device = newDevice; }

    QEerrno resolveDependencies(QeModuleSystem& system) override; // 22 without "Application"
    // 12 without the pool; 14 without a device, unless the run is headless (captures then fail
    // with 14). Registers the console command "screenshot".
    QEerrno initialise() override;
    QEerrno update(const QeFrameTiming& timing) override; // the render task's frame: capture
    QEerrno shutdown() override;                          // destroys the endpoint

    // Creates the endpoint with one channel, sets its handler and opens it for "q.scr.st" on the
    // link. 12 without the pool; 0 for a null link (nothing to attach to).
    QEerrno attachToolLink(DnetCore* link);
    void setToolLink(DnetCore* link) { attachToolLink(link); }
    DnetCore* getToolLink() const { return toolLink; }
    DnetEndpoint* getEndpoint() const { return endpoint; }

    // After the frame's image is complete and before it is presented: saves the requested file
    // and answers the tool's request, then drops both. 0 at once when nothing is requested; 14
    // when the back buffer cannot be read; a file that cannot be written completes the console
    // command with its error (5) and is returned.
    QEerrno capture();

    // The console command "screenshot <file>": keeps the name and the command's ticket; a later
    // request replaces an earlier one. 22 without a name; 63 for a name longer than 127
    // characters, which prints "Couldn't save screenshot file" and keeps the earlier request.
    static QEerrno onScreenshotCommand(const QeConsoleArgList& args, void* self);
    // The endpoint's handler: a message whose first value is 0 keeps the next two as the pending
    // request; other messages, and short ones, are ignored. 0.
    static QEerrno onToolMessage(void* self, const DnetMessage& message);

    const char* getRequestedFileName() const { return fileName; }
    bool hasToolRequest();

private:
    bool takeToolRequest(uint32_t request[2]);
    void dropRequests(QEerrno reason);
    QEerrno saveFile(const uint8_t* pixels, uint32_t rowPitch, uint32_t width, uint32_t height);

    QeApplicationServices* application = nullptr;
    QeIAllocPool* pool = nullptr;
    QeGfxDX11* device = nullptr;   // not owned; null in a headless run without a device
    DnetCore* toolLink = nullptr;  // not owned
    DnetEndpoint* endpoint = nullptr; // from pool
    bool commandRegistered = false;
    char fileName[kMaxFileName + 1] = {}; // empty: no file request
    uint32_t ticket = 0;                  // the console command waiting on the file
    QeCriticalSection lock;               // the tool request
    uint32_t toolRequest[2] = {};
    bool toolRequestPending = false;
};

} // namespace qevo
