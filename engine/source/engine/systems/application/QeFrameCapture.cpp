// The frame capture: the back buffer read as the screenshot module reads it, written as PNG.
#include "engine/systems/application/QeFrameCapture.h"

#include "base/core/QeConfig.h"
#include "base/core/QeTrace.h"
#include "engine/systems/application/QeApplicationMessages.h"
#include "engine/systems/services/QeScreenshotPng.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxObjects.h"

#include <cstdio>
#include <cstring>

namespace qevo {

namespace {
// A short count from fwrite is a failure, so the PNG writer learns of a partial write through the
// returned code.
QEerrno writeToFile(void* user, const uint8_t* bytes, uint32_t count)
{
    return fwrite(bytes, 1, count, static_cast<FILE*>(user)) == count ? QE_OK : qeSetErrno(QE_EIO);
}
} // namespace

QEerrno qeWriteBackBufferPng(QeGfxDX11& device, const char* path)
{
    QeGfxBackBuffer* backBuffer = device.getBackBuffer();
    if (backBuffer == nullptr)
        return qeSetErrno(QE_EFAULT);
    const uint32_t width = backBuffer->getWidth();
    const uint32_t height = backBuffer->getHeight();
    QeGfxCPUTexture2D* texture = device.createCPUTexture2D(QeGfxCPUTexture2DDesc{0, width, height, 1, 0x8001});
    if (texture == nullptr)
        return qeSetErrno(QE_EFAULT);
    // The back buffer is copied into a CPU texture of the same size, and only that copy is mapped
    // for reading. From here on each exit must destroy the texture, and unmap the view first if
    // there is one.
    device.copy(backBuffer, texture);
    QeGfxMappedCPUTexture2D* view = device.map(QeGfxMapRequestCPUTexture2D{texture, QE_GFX_MAP_READ});
    if (view == nullptr) {
        device.destroy(texture);
        return qeSetErrno(QE_EFAULT);
    }
    QEerrno err = QE_OK;
    FILE* file = fopen(path, "wb");
    if (file == nullptr) {
        err = qeSetErrno(QE_EIO);
    } else {
        // The row pitch goes along with the width because a mapped row may take more bytes than
        // its pixels need.
        err = qePngWrite(static_cast<const uint8_t*>(view->getData()), view->getRowPitch(), width, height,
                         &writeToFile, file);
        // A full disc often shows only when the last buffer is flushed at close.
        if (fclose(file) != 0 && err == QE_OK)
            err = qeSetErrno(QE_EIO);
    }
    device.unmap(view);
    device.destroy(texture);
    return err;
}

void QeFrameCapture::configure(const QeConfig* config)
{
    // Every field is reset before the null check, so a null config switches the capture off and
    // also drops named requests still waiting.
    file[0] = 0;
    frame = 1;
    exitAfter = false;
    onRequest = false;
    requested = false;
    done = false;
    frames = 0;
    namedCount = 0;
    if (config == nullptr)
        return;
    config->getString("FrameCapture.file", file, sizeof(file), "");
    config->getSize("FrameCapture.frame", &frame, 1);
    config->getBool("FrameCapture.exit", &exitAfter, false);
    config->getBool("FrameCapture.onRequest", &onRequest, false);
    // afterFrame counts before it compares, so a frame number of 0 could not match the first
    // frame; it is raised to 1.
    if (frame == 0)
        frame = 1;
}

QEerrno QeFrameCapture::requestNextFrameTo(const char* path)
{
    // A path of 259 characters still fits, since its terminator fills the last of the 260 bytes.
    if (path == nullptr || path[0] == 0 || strlen(path) > kMaxPath)
        return qeSetErrno(QE_EINVAL);
    if (namedCount == kMaxNamedRequests)
        return qeSetErrno(QE_ENOSPC);
    memcpy(named[namedCount], path, strlen(path) + 1);
    ++namedCount;
    return QE_OK;
}

// Every waiting request sees the same frame; the first failure is the answer.
QEerrno QeFrameCapture::writeNamedRequests(QeGfxDX11* device)
{
    QEerrno first = QE_OK;
    for (uint32_t i = 0; i < namedCount; ++i) {
        const QEerrno err = device != nullptr ? qeWriteBackBufferPng(*device, named[i]) : qeSetErrno(QE_EFAULT);
        if (err == QE_OK)
            qeTraceChannel("ENGINE", "Frame %u written to %s\n", frames, named[i]);
        else
            qeTraceChannel("ENGINE", "Frame %u could not be written to %s (%d)\n", frames, named[i], int(err));
        if (first == QE_OK)
            first = err;
    }
    // Cleared after failures too: a request that could not be written is not tried again on the
    // next frame.
    namedCount = 0;
    return first;
}

QEerrno QeFrameCapture::afterFrame(QeGfxDX11* device)
{
    // Counted before the comparison below, so the first call is frame 1.
    ++frames;
    const QEerrno namedResult = writeNamedRequests(device);
    const bool due = onRequest ? requested : frames == frame;
    if (!isArmed() || !due)
        return namedResult;
    // Set before the write, so a failed capture is not repeated; isArmed is false from here until
    // configure runs again.
    done = true;
    const QEerrno err = device != nullptr ? qeWriteBackBufferPng(*device, file) : qeSetErrno(QE_EFAULT);
    if (err == QE_OK)
        qeTraceChannel("ENGINE", "Frame %u written to %s\n", frames, file);
    else
        qeTraceChannel("ENGINE", "Frame %u could not be written to %s (%d)\n", frames, file, int(err));
    // The exit is posted even when the write failed, so an unattended run still ends.
    if (exitAfter)
        qePostExitNow();
    // The configured capture's error wins over one from the named requests.
    return err != QE_OK ? err : namedResult;
}

} // namespace qevo
