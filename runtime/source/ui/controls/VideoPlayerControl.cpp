// The layout's video: names, the module's queue and events, the skip.
#include "ui/controls/VideoPlayerControl.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/layout/QeUIPropertyReader.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "engine/systems/input/QeInputSystemModule.h"
#include "engine/systems/services/QeVideoModule.h"
#include "engine/systems/services/video/QeVideoPlayer.h"
#include "gameplay/GameModule.h"
#include "input/system/QeInputActionIdWrapper.h"
#include "tasks/messaging/QeMessageQueue.h"
#include "ui/controls/ControlFactory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ui {

using qevo::qeUIHashName;

namespace {

// Plays a layout's clip by posting play and stop messages to the video module's queue, and turns
// that module's events into UI signals. Activation raises a playing flag, and update polls the
// events and the skip button only while it is up. The flag falls when the stopped event is seen,
// so a stop or a skip is just a request and "finished" follows later. configure must come before
// the first play, since it supplies the queue and splits a numbered name into base and count.
constexpr uint32_t kActivate = qeUIHashName("activate");
constexpr uint32_t kSkippable = qeUIHashName("skippable");
constexpr uint32_t kStop = qeUIHashName("stop");
constexpr uint32_t kStarted = qeUIHashName("started");
constexpr uint32_t kFinished = qeUIHashName("finished");
constexpr uint32_t kSkipped = qeUIHashName("skipped");
// Must not exceed the size of selectWasDown, which update() indexes by player.
constexpr uint32_t kLocalPlayers = 4;

// The count after '%' of a numbered name: decimal, or hexadecimal after "0x"; -1 when unreadable.
int32_t numberedNameCount(const char* text)
{
    // The prefix is stepped over by hand and the base chosen to match: "12" gives 12 and "0x10"
    // gives 16. Empty text, a bare "0x", a zero and trailing characters as in "12a" all give -1.
    // The upper bound keeps the cast valid where long is wider than 32 bits.
    const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    char* end = nullptr;
    const long count = std::strtol(hex ? text + 2 : text, &end, hex ? 16 : 10);
    if (end == nullptr || end == (hex ? text + 2 : text) || *end != '\0' || count <= 0 || count > 0x7FFFFFFF)
        return -1;
    return int32_t(count);
}

} // namespace

const qevo::QeObjectTypeInfo QeUIVideoPlayer::typeInfo("QeUIVideoPlayer", "VideoPlayer", &qevo::QeUIControl::typeInfo);

const char* QeUIVideoPlayer::className() const
{
    return typeInfo.getClassName();
}

qevo::QEerrno QeUIVideoPlayer::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    const qevo::QEerrno err = QeUIControl::readProperties(reader, recordType);
    if (err != qevo::QE_OK)
        return err;
    char text[kNameChars + 1] = "";
    // The results of the reads are ignored on purpose of these defaults: an absent property leaves
    // an empty name or false.
    bool skip = false, stream = false, loop = false;
    reader.readString("video", text, sizeof(text));
    reader.getBool("skippable", &skip);
    reader.getBool("streamed", &stream);
    reader.getBool("looped", &loop);
    const game::GameModule* game = game::GameModule::getInstance();
    qevo::QeModule* videoModule = game != nullptr ? game->getVideoModule() : nullptr;
    qevo::QeModule* inputModule = game != nullptr ? game->getInputModule() : nullptr;
    // Both modules are required here, although configure() accepts a null input. Returning before
    // configure() leaves the members as they were.
    if (videoModule == nullptr || inputModule == nullptr)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    configure(static_cast<qevo::QeVideoModule*>(videoModule), static_cast<qevo::QeInputSystemModule*>(inputModule), text,
              skip, stream, loop);
    return qevo::QE_OK;
}

void QeUIVideoPlayer::configure(qevo::QeVideoModule* videoModule, qevo::QeInputSystemModule* inputModule,
                                const char* videoName, bool skip, bool stream, bool loop)
{
    video = videoModule;
    input = inputModule;
    skippable = skip;
    streamed = stream;
    looped = loop;
    // The name is cut to 31 characters before the '%' is looked for, so base, mark and count must
    // fit in that length together.
    std::snprintf(name, sizeof(name), "%s", videoName != nullptr ? videoName : "");
    numberedCount = -1;
    nextNumber = 0;
    // "intro%3" becomes the base "intro" with count 3, and the plays take intro0, intro1, intro2
    // and then intro0 again. When the count is unreadable the text from '%' on is still removed,
    // so the base is played as an ordinary name.
    if (char* mark = std::strchr(name, '%')) {
        numberedCount = numberedNameCount(mark + 1);
        *mark = '\0';
    }
}

void QeUIVideoPlayer::nextPath(char* out, uint32_t capacity)
{
    // Room for 31 characters, the ten digits of the largest int32_t and the terminator.
    char file[kNameChars + 16];
    if (numberedCount > 0) {
        std::snprintf(file, sizeof(file), "%s%d", name, int(nextNumber));
        // The number stays below the count, so adding one cannot overflow. Every call moves it on,
        // which means that calling this just to look at the path changes the next clip.
        nextNumber = nextNumber + 1 >= numberedCount ? 0 : nextNumber + 1;
    } else {
        std::snprintf(file, sizeof(file), "%s", name);
    }
    std::snprintf(out, capacity < kPathBytes ? capacity : kPathBytes, "videos/%s.bik", file);
}

void QeUIVideoPlayer::play()
{
    qevo::QeVideoPlayMessage message;
    // The path is made before the queue is examined so that the trace can name the clip. A
    // numbered name therefore uses up its number even when the post fails.
    nextPath(message.path, sizeof(message.path));
    message.looped = looped;
    message.streamed = streamed;
    message.audioMode = qevo::QE_VIDEO_AUDIO_FROM_FILE;
    qevo::QeMessageQueue* queue = video != nullptr ? video->getQueue() : nullptr;
    if (queue == nullptr || queue->post(message) != qevo::QE_OK)
        qevo::qeTraceChannel("UI", "VideoPlayer: %s not asked for: no video queue\n", message.path);
}

// Only asks for the stop; `playing` stays set until update() sees the stopped event.
void QeUIVideoPlayer::postStop()
{
    if (qevo::QeMessageQueue* queue = video != nullptr ? video->getQueue() : nullptr)
        queue->post(qevo::QeVideoStopMessage());
}

void QeUIVideoPlayer::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                                  uint32_t sourceSignal)
{
    QeUIControl::onLinkEvent(pin, sender, node, sourceSignal);
    if (pin.toPin == kActivate) {
        play();
        playing = true;
    } else if (pin.toPin == kSkippable) {
        // The pin can only switch skipping on; configure() is the one place that can switch it
        // off.
        skippable = true;
    } else if (pin.toPin == kStop) {
        postStop();
    }
}

void QeUIVideoPlayer::skip(uint32_t pressingDevices)
{
    if (!playing || !skippable)
        return;
    // Two devices pressing in one frame send two stops and two "skipped" signals, so a listener
    // must cope with repeats.
    for (uint32_t i = 0; i < pressingDevices; ++i) {
        postStop();
        emitSignal(kSkipped);
    }
}

void QeUIVideoPlayer::update(float frameTime)
{
    QeUIControl::update(frameTime);
    if (!playing || video == nullptr)
        return;
    // Started is polled before stopped, so a clip that begins and ends between two updates still
    // gives its signals in that order.
    if (video->getStartedEvent().tryWait() == qevo::QE_OK)
        emitSignal(kStarted);
    if (video->getStoppedEvent().tryWait() == qevo::QE_OK) {
        // Cleared before the signal, so that a listener which activates the video again is not
        // overruled afterwards. The return then keeps a press in this frame from skipping a clip
        // that has already ended.
        playing = false;
        emitSignal(kFinished);
        return;
    }
    if (input == nullptr)
        return;
    static const qevo::QeInputActionIdWrapper select("Menu Select");
    uint32_t pressing = 0;
    for (uint32_t player = 0; player < kLocalPlayers; ++player) {
        const bool down = input->isActionPressed(player, select);
        // Counts the change from up to down, so a button held over many frames skips once. The
        // state is kept per player, since one player's held button must not hide another's press.
        if (down && !selectWasDown[player])
            ++pressing;
        selectWasDown[player] = down;
    }
    skip(pressing);
}

qevo::QEerrno QeUIVideoPlayer::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<QeUIVideoPlayer>(module, blockCount);
}

} // namespace ui
