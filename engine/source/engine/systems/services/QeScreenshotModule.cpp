// The screenshot module: console and tool-link requests, and the per-frame capture that reads
// the back buffer through a CPU texture and writes it as a BMP.
#include "engine/systems/services/QeScreenshotModule.h"

#include "engine/systems/debug/dnet/DnetEndpoint.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/services/QeScreenshotBmp.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "renderer/device/window/QeWindow.h"
#include "tasks/console/QeDebugConsole.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeModuleCreator.h"

#include <cstdio>
#include <cstring>

namespace qevo {

const QeObjectTypeInfo QeScreenshotModule::typeInfo("Screenshot", "QeScreenshotModule", &QeModule::typeInfo);

namespace {
QeModuleCreatorOf<QeScreenshotModule> s_creator("QeScreenshotModule");
const char* const kEndpointName = "DNETSCREENSHOTS";
const char* const kMessageType = "q.scr.st";

QEerrno writeToFile(void* user, const uint8_t* bytes, uint32_t count)
{
    return fwrite(bytes, 1, count, static_cast<FILE*>(user)) == count ? QE_OK : qeSetErrno(QE_EIO);
}

QEerrno writeToEndpoint(void* user, const uint8_t* bytes, uint32_t count)
{
    return static_cast<DnetEndpoint*>(user)->write(bytes, count);
}
} // namespace

const QeObjectTypeInfo* QeScreenshotModule::getTypeInfo() const
{
    return &typeInfo;
}

QeScreenshotModule::~QeScreenshotModule()
{
    shutdown();
}

QEerrno QeScreenshotModule::resolveDependencies(QeModuleSystem& system)
{
    application = qeFindApplicationServices(&system);
    return application != nullptr ? QE_OK : qeSetErrno(QE_EINVAL);
}

QEerrno QeScreenshotModule::initialise()
{
    QeWindow* window = application != nullptr ? application->getWindow() : nullptr;
    if (pool == nullptr && application != nullptr)
        pool = application->getPool("APPLICATION", "IXO_APPLICATION");
    if (pool == nullptr)
        return qeSetErrno(QE_ENOMEM);
    if (device == nullptr && window != nullptr)
        device = window->getDevice();
    // A headless run may have no device at all; it still boots, and asks for a shot fail.
    if (device == nullptr && (window == nullptr || !window->isHeadless()))
        return qeSetErrno(QE_EFAULT);
    if (!commandRegistered) {
        const QEerrno err = QeDebugConsole::registerCommand("screenshot", "Save game to file", "%/s<filename>",
                                                            &QeScreenshotModule::onScreenshotCommand, this);
        if (err != QE_OK)
            return err;
        commandRegistered = true;
    }
    return QE_OK;
}

QEerrno QeScreenshotModule::update(const QeFrameTiming&)
{
    return capture();
}

QEerrno QeScreenshotModule::shutdown()
{
    if (commandRegistered) {
        QeDebugConsole::unregisterCommands(this);
        commandRegistered = false;
    }
    qeDeleteFromPoolAndNull(pool, endpoint);
    return QE_OK;
}

QEerrno QeScreenshotModule::attachToolLink(DnetCore* link)
{
    toolLink = link;
    if (link == nullptr)
        return QE_OK;
    if (pool == nullptr)
        return qeSetErrno(QE_ENOMEM);
    if (endpoint == nullptr) {
        endpoint = qeNewFromPool<DnetEndpoint>(pool, kEndpointName, pool, 1u);
        if (endpoint == nullptr)
            return qeSetErrno(QE_ENOMEM);
        endpoint->setHandler(DnetHandler{&QeScreenshotModule::onToolMessage, this});
    }
    if (!endpoint->isRegistered())
        endpoint->open(link, kMessageType);
    return QE_OK;
}

QEerrno QeScreenshotModule::onScreenshotCommand(const QeConsoleArgList& args, void* context)
{
    QeScreenshotModule* self = static_cast<QeScreenshotModule*>(context);
    if (args.count != 1 || args.args[0].text == nullptr || args.args[0].text[0] == 0) {
        QeDebugConsole::printf("Epic Fail: Wrong number of arguments!");
        return qeSetErrno(QE_EINVAL);
    }
    // A name cut to fit would write some other file, so one that does not fit is refused.
    if (strlen(args.args[0].text) > kMaxFileName) {
        QeDebugConsole::printf("Couldn't save screenshot file");
        return qeSetErrno(QE_ENAMETOOLONG);
    }
    snprintf(self->fileName, sizeof(self->fileName), "%s", args.args[0].text);
    self->ticket = QeDebugConsole::beginAsync();
    return QE_OK;
}

QEerrno QeScreenshotModule::onToolMessage(void* context, const DnetMessage& message)
{
    QeScreenshotModule* self = static_cast<QeScreenshotModule*>(context);
    if (message.values == nullptr || message.count < 3 || message.values[0] != 0)
        return QE_OK;
    self->lock.lock();
    self->toolRequest[0] = message.values[1];
    self->toolRequest[1] = message.values[2];
    self->toolRequestPending = true;
    self->lock.unlock();
    return QE_OK;
}

bool QeScreenshotModule::hasToolRequest()
{
    lock.lock();
    const bool pending = toolRequestPending;
    lock.unlock();
    return pending;
}

bool QeScreenshotModule::takeToolRequest(uint32_t request[2])
{
    lock.lock();
    const bool pending = toolRequestPending;
    request[0] = toolRequest[0];
    request[1] = toolRequest[1];
    toolRequestPending = false;
    lock.unlock();
    return pending;
}

void QeScreenshotModule::dropRequests(QEerrno reason)
{
    uint32_t request[2];
    takeToolRequest(request);
    if (fileName[0] == 0)
        return;
    // The console would otherwise keep the command open until the next line.
    fileName[0] = 0;
    QeDebugConsole::printf("Couldn't save screenshot file");
    QeDebugConsole::completeCommand(ticket, reason);
}

QEerrno QeScreenshotModule::saveFile(const uint8_t* pixels, uint32_t rowPitch, uint32_t width, uint32_t height)
{
    FILE* file = fopen(fileName, "wb");
    if (file == nullptr)
        return qeSetErrno(QE_EIO);
    QEerrno err = qeBmpWrite(pixels, rowPitch, width, height, &writeToFile, file);
    // A full disc often shows only when the last buffer is flushed at close.
    if (fclose(file) != 0 && err == QE_OK)
        err = qeSetErrno(QE_EIO);
    return err;
}

QEerrno QeScreenshotModule::capture()
{
    if (fileName[0] == 0 && !hasToolRequest())
        return QE_OK;
    // This frame was not drawn: the shot waits for the next one, which is.
    if (device != nullptr && device->isFrameUnseen()) {
        device->requestSeenFrame();
        return QE_OK;
    }
    // The image the frame drew: with aspect correction on, present has yet to place it on the
    // real back buffer, so the shot is taken from the virtual one, without the bars.
    QeGfxBackBuffer* backBuffer = device != nullptr ? device->getBackBuffer() : nullptr;
    if (backBuffer == nullptr) {
        dropRequests(QE_EFAULT);
        return qeSetErrno(QE_EFAULT);
    }
    const uint32_t width = backBuffer->getWidth();
    const uint32_t height = backBuffer->getHeight();
    QeGfxCPUTexture2D* texture = device->createCPUTexture2D(QeGfxCPUTexture2DDesc{0, width, height, 1, 0x8001});
    if (texture == nullptr) {
        dropRequests(QE_EFAULT);
        return qeSetErrno(QE_EFAULT);
    }
    device->copy(backBuffer, texture); // both exist here, and the device reports no copy failure
    QeGfxMappedCPUTexture2D* view = device->map(QeGfxMapRequestCPUTexture2D{texture, QE_GFX_MAP_READ});
    if (view == nullptr) {
        dropRequests(QE_EFAULT);
        device->destroy(texture);
        return qeSetErrno(QE_EFAULT);
    }
    const uint8_t* pixels = static_cast<const uint8_t*>(view->getData());
    const uint32_t rowPitch = view->getRowPitch();

    QEerrno fileError = QE_OK;
    if (fileName[0] != 0) {
        fileError = saveFile(pixels, rowPitch, width, height);
        QeDebugConsole::printf(fileError == QE_OK ? "Screenshot successfully saved" : "Couldn't save screenshot file");
        fileName[0] = 0;
        const QEerrno answer = QeDebugConsole::completeCommand(ticket, fileError);
        if (answer != QE_OK) {
            device->unmap(view);
            device->destroy(texture);
            return answer;
        }
    }
    uint32_t request[2];
    if (takeToolRequest(request) && endpoint != nullptr) {
        // A link error ends this request's bytes; the tool is still told it is done.
        qeBmpWrite(pixels, rowPitch, width, height, &writeToEndpoint, endpoint);
        endpoint->completeRequest(request);
    }
    const QEerrno err = device->unmap(view);
    device->destroy(texture);
    return fileError != QE_OK ? fileError : err;
}

} // namespace qevo
