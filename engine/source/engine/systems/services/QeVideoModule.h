// The video module ("VideoModule"): one full-screen video at a time. Other code posts "playVideo"
// and "stopVideo" to its queue "VideoModuleQueue" from any thread; the module handles them in its
// scheduler entry on the render (main) thread, where it also steps the player and writes the
// pictures into the renderer's textures: on the OpenGL device every device call needs that
// thread, whose context is current, so it is initialised there too. The renderer module calls
// render on the same thread, which only reads the player's state and draws with the textures:
// they are never re-made while a video is open, because a start is refused unless the player is
// closed. The console commands
// "playvideo" and "stopvideo" are registered by the engine application with the module as
// context.
#pragma once
#include "base/core/threads/QeEvent.h"
#include "tasks/messaging/QeMessage.h"
#include "tasks/modules/QeModule.h"

#include <cstdint>

namespace qevo {

struct QeConsoleArgList;
class QeApplicationServices;
class QeGfxContext;
class QeGfxDX11;
class QeIAllocPool;
class QeMessageQueue;
class QeStorageManager;
class QeVideoPlayer;
class QeVideoRenderer;

class QeVideoPlayMessage : public QeMessage {
public:
    static constexpr uint32_t kPathSize = 260;
    const char* getTypeName() const override { return "playVideo"; }
    char path[kPathSize] = {};
    bool looped = false;
    bool streamed = true;
    int32_t audioMode = 2;
};

class QeVideoStopMessage : public QeMessage {
public:
    const char* getTypeName() const override { return "stopVideo"; }
};

class QeVideoModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "VideoModule", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;

    QeVideoModule();
    ~QeVideoModule() override;

    QEerrno resolveDependencies(QeModuleSystem& system) override;
    // Player, renderer (with a device) and queue: 14 when the player or renderer is missing (the
    // rest still made), 12 without the queue.
    QEerrno initialise() override;
    // Dispatches the queue, steps an open video and uploads its picture, stops a finished one.
    QEerrno schedulerEntry(const QeFrameTiming& timing) override;
    // Main thread, update thread idle, no frame drawing: destroys the textures of stopped videos.
    QEerrno synchronise() override;
    QEerrno shutdown() override;

    // Opens (by path when streamed, else the whole file read through storage) and plays. 14 when
    // there is no player or renderer or a video is open; 5 when the file is no video (the player
    // stays closed). The started event is set whatever the result, except for 14.
    QEerrno start(const char* path, bool looped, bool streamed, int32_t audioMode, const uint32_t* tracks,
                  uint32_t trackCount);
    // Closes the player and frees what the video held; sets the stopped event. 14 without a
    // player or renderer.
    QEerrno stop();
    // Render thread: draws the video while the player is open.
    void render(QeGfxContext& context);
    // Whether the renderer module has a video to draw (player open).
    bool isVideoOpen() const;

    // Set before initialise; null finds them through the application.
    void setPool(QeIAllocPool* renderPool) { pool = renderPool; }
    void setDevice(QeGfxDX11* graphicsDevice) { device = graphicsDevice; }
    void setQueuePools(QeIAllocPool* messages, QeIAllocPool* handlers)
    {
        messagePool = messages;
        handlerPool = handlers;
    }
    void setStorageManager(QeStorageManager* manager) { storage = manager; }

    QeEvent& getStartedEvent() { return startedEvent; }
    QeEvent& getStoppedEvent() { return stoppedEvent; }
    QeVideoPlayer* getPlayer() const { return player; }
    QeMessageQueue* getQueue() const { return queue; }

    // "playvideo" ("%s<filename>"): prints "Starting playback of %s", posts "playVideo" (looped
    // false, streamed true, audio mode 2); 14 when there is no queue.
    static QEerrno onPlayVideo(const QeConsoleArgList& args, void* module);
    // "stopvideo": prints "Stopping playback", posts "stopVideo"; 14 when there is no queue.
    static QEerrno onStopVideo(const QeConsoleArgList& args, void* module);

private:
    static uint32_t onPlayMessage(void* context, QeMessage* message);
    static uint32_t onStopMessage(void* context, QeMessage* message);
    QEerrno findResources();
    QEerrno createQueue();
    // The whole file through the storage manager into the module's file buffer: 12 on failure.
    QEerrno readWholeFile(const char* path);
    void freeFileBuffer();

    QeApplicationServices* application = nullptr;
    QeIAllocPool* pool = nullptr;        // "ROR_ERIRERAR" of "RENDER": player, renderer, file buffer
    QeIAllocPool* messagePool = nullptr; // the application's message-queue pools
    QeIAllocPool* handlerPool = nullptr;
    QeGfxDX11* device = nullptr;         // not owned; null in a headless run without a device
    QeStorageManager* storage = nullptr; // not owned
    QeVideoPlayer* player = nullptr;     // from pool
    QeVideoRenderer* renderer = nullptr; // from pool; null without a device
    QeMessageQueue* queue = nullptr;     // from the message pool
    QeEvent stoppedEvent;                // auto-reset: set at every stop
    QeEvent startedEvent;                // auto-reset: set when a start completes
    void* fileBuffer = nullptr;          // the whole video when not streamed, from pool
    uint32_t fileSize = 0;
};

} // namespace qevo
