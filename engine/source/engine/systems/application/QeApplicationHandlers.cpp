// The application queue's handlers and their setters, the window's close callback and the
// application's console commands. Handlers run on the main thread inside the frame loop's
// dispatch; console commands touch the application only by posting.
#include "engine/systems/application/QeApplication2.h"

#include "engine/systems/debug/QeModalMessageBox.h"
#include "base/core/QeConfig.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "engine/systems/application/QeApplicationMessages.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/application/QeApplicationModule.h"
#include "engine/systems/application/QeConsoleStorageLister.h"
#include "engine/systems/application/QeRenderTask.h"
#include "engine/systems/services/QeVideoModule.h"
#include "platform/win32/W32Process.h"
#include "renderer/device/debug/QeDebugDraw.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/window/QeWindow.h"
#include "tasks/console/QeDebugConsole.h"
#include "tasks/messaging/QeInterThreadDirectory.h"
#include "tasks/messaging/QeMessageQueue.h"

#include <atomic>
#include <cstring>

namespace qevo {

// The queue is looked up by name on every call, so callers need no application pointer. `ref`
// lives until the post is over. Without a queue the message is dropped and the result is still
// QE_OK, so a caller cannot tell a drop from a post.
template <class T>
static QEerrno postToApplication(const T& message)
{
    QeRef ref = QeInterThreadDirectory::lookup("application_object");
    QeMessageQueue* queue = ref.getQueue();
    return queue != nullptr ? queue->post(message) : QE_OK;
}

// Closing the window only posts the request. The loop ends later, once onExitNow has run and
// `exitAllowed` is true as well.
void QeApplication2::onWindowClose(void*)
{
    postToApplication(QeExitNowMessage(0));
}

// Set with exitRequested, for threads that cannot look at the application.
static std::atomic<bool> s_exitRequested{false};

// True as soon as an exit was asked for or a control event is pending. It does not look at
// `exitAllowed`, so the loop may still run more frames after this turns true.
bool QeApplication2::exitPending()
{
    // Relaxed order is enough because the flag stands alone: no other data is published through
    // it.
    return s_exitRequested.load(std::memory_order_relaxed) || w32::ctrlEventPending();
}

// Sets the loop's own flag and the static copy that exitPending reads, then passes the request on
// to the world's queue. The run goes on until onExitAllowed has stored true too.
uint32_t QeApplication2::onExitNow(void* application, QeMessage*)
{
    static_cast<QeApplication2*>(application)->exitRequested = true;
    s_exitRequested.store(true, std::memory_order_relaxed);
    QeRef ref = QeInterThreadDirectory::lookup("WorldMessages");
    if (QeMessageQueue* world = ref.getQueue())
        world->post(QeExitNowMessage(0));
    return QE_DISPATCH_CONTINUE;
}

// May arrive before or after "exitNow": runFrames tests both flags together before each frame, so
// their order does not matter. A later message with flag 0 holds the exit back again.
uint32_t QeApplication2::onExitAllowed(void* application, QeMessage* message)
{
    static_cast<QeApplication2*>(application)->exitAllowed = static_cast<QeExitAllowedMessage*>(message)->flag != 0;
    return QE_DISPATCH_CONTINUE;
}

// Only stores the state. runOneFrame copies it into the timing records at its next start, so a
// frame never changes between paused and running halfway.
uint32_t QeApplication2::onPause(void* application, QeMessage* message)
{
    static_cast<QeApplication2*>(application)->paused = static_cast<QePauseMessage*>(message)->flag != 0;
    return QE_DISPATCH_CONTINUE;
}

// Builds a whole window description from the message and the configured back buffer format. The
// size goes to one pair of fields only: 1920 x 1080 with `fullscreen` 1 sets the fullscreen pair
// and leaves the windowed pair at 0.
uint32_t QeApplication2::onWindowSizeChange(void* application, QeMessage* message)
{
    QeApplication2* self = static_cast<QeApplication2*>(application);
    const QeWindowSizeChangeMessage* change = static_cast<QeWindowSizeChangeMessage*>(message);
    QeFixedString<20> format;
    if (QeConfig* store = self->applicationConfig())
        store->getText("Window.backBufferFormat", format, "R8G8B8A8_SRGB");
    else
        format.assign(QeFixedString<20>("R8G8B8A8_SRGB"));
    QeWindowDesc desc;
    // Fields that are not assigned below reach the window as zero, so the description must be
    // cleared before the first assignment.
    memset(&desc, 0, sizeof(desc));
    qeFixedStringCopy(desc.backBufferFormat, sizeof(desc.backBufferFormat), format.c_str());
    if (change->fullscreen != 0) {
        desc.fullscreenWidth = change->width;
        desc.fullscreenHeight = change->height;
    } else {
        desc.windowedWidth = change->width;
        desc.windowedHeight = change->height;
    }
    desc.fullscreen = change->fullscreen;
    desc.aspectCorrection = change->secondDisplayFlag;
    desc.title = "Tumblewheel";
    if (self->window != nullptr)
        self->window->applyDisplaySettings(desc);
    return QE_DISPATCH_CONTINUE;
}

// The value is dropped when there is no window or no device yet; nothing keeps it for later.
uint32_t QeApplication2::onBrightnessChange(void* application, QeMessage* message)
{
    QeApplication2* self = static_cast<QeApplication2*>(application);
    if (self->window != nullptr && self->window->getDevice() != nullptr)
        self->window->getDevice()->setBrightness(static_cast<QeBrightnessChangeMessage*>(message)->value);
    return QE_DISPATCH_CONTINUE;
}

uint32_t QeApplication2::onCaptureFrame(void* application, QeMessage* message)
{
    QeApplication2* self = static_cast<QeApplication2*>(application);
    const char* path = static_cast<QeCaptureFrameMessage*>(message)->path;
    if (self->renderTask == nullptr)
        return QE_DISPATCH_CONTINUE;
    // An empty path is what qePostCaptureFrame sends and means a capture by the settings. A named
    // capture can be refused, and as the poster has long gone on, the refusal is only traced.
    if (path[0] == '\0')
        self->renderTask->requestCapture();
    else if (self->renderTask->requestCaptureTo(path) != QE_OK)
        qeTraceChannel("ENGINE", "A capture to %s was refused: too many wait for the next frame\n", path);
    return QE_DISPATCH_CONTINUE;
}

// `this` is registered as the context and comes back as the handler's first argument, which is why
// the handlers cast it to QeApplication2. The queue must exist first, else the result is
// QE_EDOOFUS. `typeName` has to be spelled as the message's getTypeName returns it.
QEerrno QeApplication2::setHandler(const char* typeName, uint32_t (*callback)(void*, QeMessage*))
{
    if (applicationQueue == nullptr)
        return qeSetErrno(QE_EDOOFUS);
    return applicationQueue->registerHandlerFor(typeName, callback, this);
}

// postFences posts one fence per frame to this queue. A callback that returns QE_DISPATCH_STOP, as
// qeOnFence does, ends the dispatch there.
QEerrno QeApplication2::setFenceHandler(uint32_t (*callback)(void*, QeMessage*))
{
    return setHandler("fence", callback);
}

QEerrno QeApplication2::setExitNowHandler(uint32_t (*callback)(void*, QeMessage*))
{
    return setHandler("exitNow", callback);
}

QEerrno QeApplication2::setExitAllowedHandler(uint32_t (*callback)(void*, QeMessage*))
{
    return setHandler("ExitAllowed", callback);
}

QEerrno QeApplication2::setPauseHandler(uint32_t (*callback)(void*, QeMessage*))
{
    return setHandler("pause", callback);
}

QEerrno QeApplication2::setWindowSizeChangeHandler(uint32_t (*callback)(void*, QeMessage*))
{
    return setHandler("windowsizechange", callback);
}

QEerrno QeApplication2::setBrightnessChangeHandler(uint32_t (*callback)(void*, QeMessage*))
{
    return setHandler("brightnesschange", callback);
}

static QEerrno onPauseCommand(const QeConsoleArgList& args, void*)
{
    // Any value but 0 pauses; with no argument the command resumes.
    uint8_t flag = args.count > 0 && args.args[0].i != 0 ? 1 : 0;
    postToApplication(QePauseMessage(flag));
    return QE_OK;
}

static QEerrno onExitCommand(const QeConsoleArgList&, void*)
{
    postToApplication(QeExitNowMessage(0));
    return QE_OK;
}

static QEerrno onQuietCommand(const QeConsoleArgList&, void*)
{
    return QE_OK;
}

static QEerrno onTestErrorCommand(const QeConsoleArgList& args, void*)
{
    // The cast lets one comparison reject both ends: -1 becomes 4294967295, which is over 3. It
    // also keeps the table index below in range.
    uint32_t buttons = args.count > 1 ? uint32_t(args.args[1].i) : 0;
    if (buttons > 3) {
        QeDebugConsole::printf("You want how many buttons?");
        return QE_OK;
    }
    char description[256];
    qeFixedStringCopy(description, sizeof(description), args.count > 0 ? args.args[0].text : "");
    // Indexed by the button count: 0 and 1 both give 1, 2 gives 3 and 3 gives 7, so each further
    // button adds one bit.
    static const uint32_t flagsByButtons[4] = {1, 1, 3, 7};
    uint32_t answer = QeModalMessageBox::instance().show("Qevo runtime error", description, flagsByButtons[buttons]);
    if (answer == 0)
        QeDebugConsole::printf("You pressed OK");
    else if (answer == 1)
        QeDebugConsole::printf("You pressed Retry");
    else if (answer == 2)
        QeDebugConsole::printf("You pressed Cancel");
    return QE_OK;
}

static QEerrno onDebugDrawEnableCommand(const QeConsoleArgList& args, void*)
{
    char group[32];
    qeFixedStringCopy(group, sizeof(group), args.count > 0 ? args.args[0].text : "");
    // Only exactly 1 enables the group; 0, another number or a missing argument disables it.
    int32_t on = args.count > 1 ? args.args[1].i : 0;
    if (on == 1) {
        QeDebugDraw::instance().enableGroup(group);
        QeDebugConsole::printf("[QeDebugDraw] Enable group %s", group);
    } else {
        QeDebugDraw::instance().disableGroupByName(group);
        QeDebugConsole::printf("[QeDebugDraw] Disable group %s", group);
    }
    return QE_OK;
}

QEerrno QeApplication2::registerConsoleCommands()
{
    QeApplicationModule* module = getApplicationModule();
    QeStorageManager* storage = module != nullptr ? module->getStorageManager() : nullptr;
    // The lister is made once: a second call finds it set and skips this block. Without a storage
    // manager or pool the commands below are still registered, just with no directory lister.
    if (storage != nullptr && applicationPool != nullptr && consoleLister == nullptr) {
        consoleLister = qeNewFromPool<QeConsoleStorageLister>(applicationPool, *storage, *applicationPool);
        // Leaves before any command has been registered.
        if (consoleLister == nullptr)
            return qeSetErrno(QE_ENOMEM);
        QeDebugConsole::setDirectoryLister(consoleLister);
    }
    // The results of the single registrations are not looked at; what this scope holds at the end
    // is the return value.
    QeErrnoScope scope;
    QeDebugConsole::registerCommand("pause", "Pause the application", "%d[1|0]<Pause on or off 1/0>",
                                    &onPauseCommand, this);
    QeDebugConsole::registerCommand("exit", "Exit the application", "", &onExitCommand, this);
    QeDebugConsole::registerCommand("assert", "Throw an assertion", "%s<Assertion description>", &onQuietCommand,
                                    this);
    QeDebugConsole::registerCommand("warn", "Throw a warning", "%s<Warning description>", &onQuietCommand, this);
    QeDebugConsole::registerCommand("testerror", "Throw an error",
                                    "%s<Error description> %d[0:3]<Number of buttons>=0", &onTestErrorCommand, this);
    QeDebugConsole::registerCommand("ddenable", "Enable rendering of a debug draw group",
                                    "%s<group name> %d[1|0]<on or off 1/0>", &onDebugDrawEnableCommand, this);
    // These two get the video module as context instead of the application, and exist only if the
    // module system already holds that module when this runs.
    if (QeModule* video = qeFindModuleOfType(moduleSystem, "VideoModule", QeVideoModule::typeInfo)) {
        QeDebugConsole::registerCommand("playvideo", "Plays a bink video", "%s<filename>", &QeVideoModule::onPlayVideo,
                                        video);
        QeDebugConsole::registerCommand("stopvideo", "Stops bink video playback", "", &QeVideoModule::onStopVideo,
                                        video);
    }
    return scope.code;
}

} // namespace qevo
