// The video module: queue, start and stop, the per-update step, console handlers.
#include "engine/systems/services/QeVideoModule.h"

#include "architecture/low_level/storage/manager/QeStorageManager.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/services/video/QeVideoPlayer.h"
#include "engine/systems/services/video/QeVideoRenderer.h"
#include "renderer/device/window/QeWindow.h"
#include "tasks/console/QeDebugConsole.h"
#include "tasks/messaging/QeInterThreadDirectory.h"
#include "tasks/messaging/QeMessageQueue.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeModuleCreator.h"

#include <cstdio>
#include <cstring>

namespace qevo {

// Plays one video at a time, driven by messages. The console handlers only post to the queue;
// schedulerEntry dispatches it, so posted starts and stops run there, then it advances the player
// and uploads the picture that render draws. The player, renderer, queue and file buffer are pool
// pointers shared by these methods, and null means not made. A video must be stopped before
// another can start. Its textures go in two steps: stop releases them and synchronise destroys
// them.
const QeObjectTypeInfo QeVideoModule::typeInfo("VideoModule", "QeVideoModule", &QeModule::typeInfo);

namespace {

QeModuleCreatorOf<QeVideoModule> s_creator("QeVideoModule");

constexpr uint32_t kFileAlignment = 4096;
const char* const kQueueName = "VideoModuleQueue";

// The track lists the "playVideo" handler passes for modes 3 and 4.
const uint32_t kQuadTracks[4] = {0, 1, 2, 3};
const uint32_t kFiveTracks[5] = {0, 1, 2, 3, 4};

} // namespace

const QeObjectTypeInfo* QeVideoModule::getTypeInfo() const
{
    return &typeInfo;
}

QeVideoModule::QeVideoModule() : stoppedEvent(true, false), startedEvent(true, false) {}

QeVideoModule::~QeVideoModule()
{
    // After an explicit shutdown this frees nothing more, because shutdown nulls each pointer it
    // deletes.
    shutdown();
}

QEerrno QeVideoModule::resolveDependencies(QeModuleSystem& system)
{
    application = qeFindApplicationServices(&system);
    return application != nullptr ? QE_OK : qeSetErrno(QE_EINVAL);
}

// Fills in only what is still null, so anything given through the setters wins over the
// application's. Only a missing render pool is an error here: createQueue checks the message
// pools, readWholeFile the storage manager, and initialise copes with a missing device.
QEerrno QeVideoModule::findResources()
{
    if (application != nullptr) {
        if (pool == nullptr)
            pool = application->getPool("RENDER", "ROR_ERIRERAR");
        if (messagePool == nullptr)
            messagePool = application->getPool("APPLICATION", "IXO_APPLICATION_MESSAGE_QUEUE");
        if (handlerPool == nullptr)
            handlerPool = application->getPool("APPLICATION", "IXO_APPLICATION_MESSAGE_HANDLERMAP");
        if (device == nullptr && application->getWindow() != nullptr)
            device = application->getWindow()->getDevice();
        if (storage == nullptr)
            storage = application->getStorageManager();
    }
    return pool != nullptr ? QE_OK : qeSetErrno(QE_ENOMEM);
}

QEerrno QeVideoModule::createQueue()
{
    if (queue != nullptr)
        return QE_OK;
    if (messagePool == nullptr || handlerPool == nullptr || !QeInterThreadDirectory::isInitialised())
        return qeSetErrno(QE_ENOMEM);
    queue = qeNewFromPool<QeMessageQueue>(messagePool, messagePool, handlerPool, kQueueName);
    if (queue == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // Both handlers or no queue: a queue that knew only one message type would start videos it
    // could not stop, so a failed registration deletes it again.
    if (queue->registerHandler<QeVideoPlayMessage>(&onPlayMessage, this) != QE_OK ||
        queue->registerHandler<QeVideoStopMessage>(&onStopMessage, this) != QE_OK) {
        qeDeleteFromPool(messagePool, queue);
        queue = nullptr;
        return qeSetErrno(QE_ENOMEM);
    }
    return QE_OK;
}

// Can be called again after a partial failure, since each object is made only while its pointer is
// null.
QEerrno QeVideoModule::initialise()
{
    QEerrno err = findResources();
    if (err != QE_OK)
        return err;
    if (player == nullptr)
        player = qeNewFromPool<QeVideoPlayer>(pool, *pool);
    if (renderer == nullptr && device != nullptr && player != nullptr) {
        // The renderer is built on the player, so the player has to exist first. A renderer with a
        // create error is kept and only traced.
        renderer = qeNewFromPool<QeVideoRenderer>(pool, *device, *player);
        if (renderer != nullptr && renderer->getCreateError() != QE_OK)
            qeTrace("Video: the renderer's device objects were not all made (%d)\n", int(renderer->getCreateError()));
    }
    err = player == nullptr || renderer == nullptr ? qeSetErrno(QE_EFAULT) : QE_OK;
    // A headless run may have no device at all: it still boots, and every start fails with 14.
    const QeWindow* window = application != nullptr ? application->getWindow() : nullptr;
    if (player != nullptr && device == nullptr && (window == nullptr || window->isHeadless())) {
        qeTrace("Video: no graphics device, videos will not play\n");
        err = QE_OK;
    }
    // Tried even when the player or renderer is missing. Its error takes precedence over theirs.
    const QEerrno queueErr = createQueue();
    return queueErr != QE_OK ? queueErr : err;
}

QEerrno QeVideoModule::schedulerEntry(const QeFrameTiming&)
{
    // Dispatched before stepping, so a video started by a message is already advanced and uploaded
    // in this same update.
    if (queue != nullptr)
        queue->dispatch();
    if (player == nullptr)
        return QE_OK;
    QEerrno result = QE_OK;
    if (player->isOpen()) {
        const QEerrno advanced = player->advance();
        const QEerrno uploaded = renderer != nullptr ? renderer->upload() : QE_OK;
        // An upload error hides an advance error. The upload runs even when advance failed.
        result = uploaded != QE_OK ? uploaded : advanced;
    }
    // Reached by the end of an unlooped video and also by a read error, which advance turns into
    // the finished state. The error is still returned after the stop.
    if (player->getState() == QE_VIDEO_FINISHED)
        stop();
    return result;
}

QEerrno QeVideoModule::synchronise()
{
    if (renderer != nullptr)
        renderer->destroyReleased();
    return QE_OK;
}

QEerrno QeVideoModule::readWholeFile(const char* path)
{
    if (storage == nullptr)
        return qeSetErrno(QE_ENOMEM);
    QeStorageBuffer buffer = {nullptr, 0};
    QeStorageRequestRef reading = storage->requestRead(path, pool, &buffer, 0, 0, 0, 0, kFileAlignment);
    // Blocks the calling thread until the read ends. A request that could not be made counts as
    // out of memory.
    const QEerrno err = reading ? reading->wait(QE_WAIT_INFINITE) : QE_ENOMEM;
    if (err != QE_OK || buffer.data == nullptr) {
        if (buffer.data != nullptr)
            pool->deallocate(buffer.data);
        return qeSetErrno(QE_ENOMEM);
    }
    // The module now owns the buffer and must give it back to the same pool. It stays allocated
    // while the video plays, because the player was opened on this memory.
    fileBuffer = buffer.data;
    fileSize = uint32_t(reading->getResult());
    return QE_OK;
}

QEerrno QeVideoModule::start(const char* path, bool looped, bool streamed, int32_t audioMode, const uint32_t* tracks,
                             uint32_t trackCount)
{
    // A finished video also counts as open here: the player is closed only once stop has run.
    if (player == nullptr || renderer == nullptr || player->getState() != QE_VIDEO_CLOSED)
        return qeSetErrno(QE_EFAULT);
    player->looped = looped;
    // Paths may be written with '\' (D5).
    char file[QeVideoPlayMessage::kPathSize];
    // Works on a copy, so the caller's string keeps its separators. A path longer than 259
    // characters is cut.
    snprintf(file, sizeof(file), "%s", path);
    for (char* c = file; *c != '\0'; ++c)
        if (*c == '\\')
            *c = '/';
    QEerrno result = QE_OK;
    if (streamed) {
        result = player->openPath(file, audioMode, tracks, trackCount);
    } else {
        result = readWholeFile(file);
        if (result == QE_OK) {
            result = player->openMemory(fileBuffer, fileSize, audioMode, tracks, trackCount);
        }
    }
    if (player->isOpen()) {
        const QEerrno made = renderer->createTextures();
        if (made != QE_OK)
            result = made;
    }
    // Called even when opening failed. There is then no video, play returns QE_EIO, and that
    // replaces the earlier result, such as the QE_ENOMEM of a failed read.
    const QEerrno played = player->play();
    if (played != QE_OK)
        result = played;
    startedEvent.set();
    return result;
}

// Works with nothing open too, and still sets the stopped event.
QEerrno QeVideoModule::stop()
{
    if (player == nullptr || renderer == nullptr)
        return qeSetErrno(QE_EFAULT);
    renderer->releaseTextures();
    const QEerrno closed = player->close();
    // Only after close, since a video opened from memory may read this buffer until its handle is
    // gone.
    freeFileBuffer();
    stoppedEvent.set();
    return closed;
}

void QeVideoModule::freeFileBuffer()
{
    if (fileBuffer != nullptr)
        pool->deallocate(fileBuffer);
    fileBuffer = nullptr;
    fileSize = 0;
}

void QeVideoModule::render(QeGfxContext& context)
{
    if (renderer != nullptr && isVideoOpen())
        renderer->draw(context);
}

bool QeVideoModule::isVideoOpen() const
{
    return player != nullptr && player->isOpen();
}

QEerrno QeVideoModule::shutdown()
{
    // Taken before anything is deleted, so a second shutdown with the pool still set reports
    // QE_EFAULT though there is nothing left to do.
    QEerrno result = player == nullptr || renderer == nullptr ? QE_EFAULT : QE_OK;
    if (pool == nullptr)
        return player == nullptr && queue == nullptr ? QE_OK : qeSetErrno(QE_ENOMEM);
    if (queue != nullptr)
        qeDeleteFromPool(messagePool, queue);
    queue = nullptr;
    // Before the player, which the renderer was constructed with.
    if (renderer != nullptr)
        qeDeleteFromPool(pool, renderer);
    renderer = nullptr;
    if (player != nullptr)
        qeDeleteFromPool(pool, player); // closes an open video
    player = nullptr;
    freeFileBuffer();
    return result;
}

// A failed start is only traced, and dispatching goes on. A play message that arrives during
// playback is refused by start and not kept for later.
uint32_t QeVideoModule::onPlayMessage(void* context, QeMessage* message)
{
    QeVideoModule& module = *static_cast<QeVideoModule*>(context);
    const QeVideoPlayMessage& play = *static_cast<const QeVideoPlayMessage*>(message);
    char path[QeVideoPlayMessage::kPathSize];
    memcpy(path, play.path, sizeof(path));
    // The sender fills the array itself, so the copy is terminated here in case all 260 bytes were
    // used.
    path[sizeof(path) - 1] = '\0';
    // Modes other than these two pass no list, which leaves the choice of tracks to the player's
    // open.
    const uint32_t* tracks = nullptr;
    uint32_t count = 0;
    if (play.audioMode == QE_VIDEO_AUDIO_QUAD) {
        tracks = kQuadTracks;
        count = 4;
    } else if (play.audioMode == QE_VIDEO_AUDIO_FIVE) {
        tracks = kFiveTracks;
        count = 5;
    }
    const QEerrno err = module.start(path, play.looped, play.streamed, play.audioMode, tracks, count);
    if (err != QE_OK)
        qeTrace("Video: \"%s\" did not start (%d)\n", path, int(err));
    return QE_DISPATCH_CONTINUE;
}

uint32_t QeVideoModule::onStopMessage(void* context, QeMessage*)
{
    static_cast<QeVideoModule*>(context)->stop();
    return QE_DISPATCH_CONTINUE;
}

// Posts instead of calling start, so the video opens in schedulerEntry. The result therefore tells
// only whether the message was posted, not whether the video opened.
QEerrno QeVideoModule::onPlayVideo(const QeConsoleArgList& args, void* context)
{
    QeVideoModule& module = *static_cast<QeVideoModule*>(context);
    const char* name = args.count > 0 ? args.args[0].text : "";
    QeDebugConsole::printf("Starting playback of %s", name);
    if (module.queue == nullptr)
        return qeSetErrno(QE_EFAULT);
    QeVideoPlayMessage message;
    snprintf(message.path, sizeof(message.path), "%s", name);
    return module.queue->post(message);
}

QEerrno QeVideoModule::onStopVideo(const QeConsoleArgList&, void* context)
{
    QeVideoModule& module = *static_cast<QeVideoModule*>(context);
    QeDebugConsole::printf("Stopping playback");
    if (module.queue == nullptr)
        return qeSetErrno(QE_EFAULT);
    return module.queue->post(QeVideoStopMessage{});
}

} // namespace qevo
