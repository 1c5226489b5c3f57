// The video module over the null graphics backend and generated videos on a fixed player clock:
// the console commands and the queue, playing once and looping, refusals, the events, and the
// speaker routing of each audio mode.
#include "engine/systems/services/QeVideoModule.h"

#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QeMemorySystem.h"
#include "engine/systems/debug/QeVideoMemory.h"
#include "engine/systems/services/video/QeVideoPlayer.h"
#include "maker/QeVideoMaker.h"
#include "platform/video/VideoPlayer.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxNullBackend.h"
#include "tasks/console/QeDebugConsole.h"
#include "tasks/messaging/QeInterThreadDirectory.h"
#include "tasks/messaging/QeMessageQueue.h"
#include "tasks/modules/QeFrameTiming.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace qevo;

namespace {

// The player clock in seconds. Only update() moves it during a test, and SetUp puts it back to
// 10.0, so no test inherits time from the one before.
double s_now = 0.0;
double fixedClock()
{
    return s_now;
}

// Points at the running fixture's console lines, and is null outside a test. The trace hook is a
// plain function with no context argument, so this pointer is its only way to the fixture.
std::vector<std::string>* g_console = nullptr;
// Keeps the lines of the CONSOLE channel and drops the rest. Each message is copied into a
// std::string, so its text need not outlive the call.
void onTrace(const char* channel, const char* message)
{
    if (g_console != nullptr && strcmp(channel, "CONSOLE") == 0)
        g_console->push_back(message);
}

constexpr uint32_t kFps = 30;
constexpr double kPeriod = 1.0 / kFps;

class QeVideoModuleTest : public ::testing::Test {
protected:
    // The clock, the directory, the console and the trace hook are in place before the module
    // initialises, and the module has its pools and device by then. A failed ASSERT here skips the
    // test body, but TearDown still runs.
    void SetUp() override
    {
        // OpenAL Soft reads this variable to choose its output, and "null" lets the sound run
        // without audio hardware. It has to be set before the library opens a device. The final 1
        // replaces a value already in the environment.
        setenv("ALSOFT_DRIVERS", "null", 1);
        s_now = 10.0;
        vp::vpSetClock(&fixedClock);
        QeInterThreadDirectory::initialise(&directoryPool, &directoryPool);
        QeDebugConsole::initialise();
        previousHook = qeSetTraceHook(&onTrace);
        g_console = &console;
        backend = new QeGfxNullBackend();
        QeGfxDeviceDesc desc;
        qeGfxDefaultDeviceDesc(&desc);
        desc.width = 64;
        desc.height = 48;
        device = new QeGfxDX11(devicePool, *backend, desc);
        ASSERT_EQ(device->getCreateError(), QE_OK);
        module.setPool(&pool);
        module.setQueuePools(&queuePool, &queuePool);
        module.setDevice(device);
        ASSERT_EQ(module.initialise(), QE_OK);
        folder = qetest::scratchDir("video_module");
    }
    // Undoes SetUp from the module outwards: the module goes before the device it was given, and
    // the device before the backend it was built on. The console pointer is cleared before the old
    // hook returns, so onTrace never sees a vector about to be destroyed.
    void TearDown() override
    {
        module.shutdown();
        // Counted after shutdown, so a block the module took from this pool and kept fails
        // whichever test is running.
        EXPECT_EQ(pool.getLiveCount(), 0);
        delete device;
        delete backend;
        g_console = nullptr;
        qeSetTraceHook(previousHook);
        QeDebugConsole::shutdown();
        QeInterThreadDirectory::shutdown();
        vp::vpSetClock(nullptr);
    }
    // A generated video written to the scratch folder; its path.
    std::string writeVideo(const char* name, uint32_t frames, uint32_t tracks)
    {
        qetool::QeVideoMakeArgs args;
        args.frames = frames;
        args.tracks = tracks;
        args.width = 32;
        args.height = 32;
        args.fps = kFps;
        std::vector<uint8_t> bytes;
        std::string error;
        // EXPECT is used because ASSERT leaves with a bare return, which a function returning a
        // string cannot compile.
        EXPECT_TRUE(qetool::qeVideoMake(args, &bytes, &error)) << error;
        const std::string path = folder + "/" + name;
        FILE* file = fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), file);
        fclose(file);
        return path;
    }
    // The clock moves before the scheduler entry runs, so the module works at the new time. The
    // timing argument stays at its defaults, and the step lives in s_now alone. update(0.0) runs a
    // pass with the time unchanged, which is how the tests get posted messages handled.
    void update(double seconds)
    {
        s_now += seconds;
        module.schedulerEntry(QeFrameTiming{});
    }
    // Polls without blocking. A successful poll also uses the signal up, so a second call gives
    // false until the event is set again; the "set once" checks depend on that.
    bool signalled(QeEvent& event) { return event.wait(0) == QE_OK; }

    // The module's main pool is separate from the device, queue and directory pools, so its live
    // count in TearDown speaks for the module alone. The pools are declared before the module and
    // so are destroyed after it.
    qetest::QeTestPool pool, devicePool, queuePool, directoryPool;
    QeGfxNullBackend* backend = nullptr;
    QeGfxDX11* device = nullptr;
    QeVideoModule module;
    std::vector<std::string> console;
    QeTraceHook previousHook = nullptr;
    std::string folder;
};

QeConsoleArgList textArgument(const char* text)
{
    QeConsoleArgList args{};
    args.count = 1;
    args.args[0].type = 's';
    args.args[0].text = text;
    return args;
}

} // namespace

// "playvideo" prints its line and posts; the queue's handler starts the one-track clip in mode 2.
// It plays once: the update after its last frame closes it, and the stopped event is set once.
TEST_F(QeVideoModuleTest, APlayedClipPlaysOnceAndClosesAfterItsLastFrame)
{
    const std::string path = writeVideo("once.bik", 5, 1);
    ASSERT_EQ(QeVideoModule::onPlayVideo(textArgument(path.c_str()), &module), QE_OK);
    ASSERT_FALSE(console.empty());
    EXPECT_EQ(console.back().find("Starting playback of " + path), 0u);
    // The command only posted a message. This pass takes it from the queue and opens the clip at
    // frame 1, with the clock still at 10.0.
    update(0.0);
    QeVideoPlayer& player = *module.getPlayer();
    ASSERT_EQ(player.getState(), QE_VIDEO_PLAYING);
    EXPECT_TRUE(signalled(module.getStartedEvent()));
    EXPECT_TRUE(module.isVideoOpen());
    EXPECT_EQ(player.getTrackCount(), 1u);

    uint32_t lastFrameSeen = 0;
    int updates = 0;
    // The frame is read before each update, while the video is still open: 1, 2, 3, 4, 5 over five
    // rounds, and the fifth update closes the clip. The limit of 50 ends the loop if the clip
    // never closes.
    while (player.getState() != QE_VIDEO_CLOSED && updates < 50) {
        lastFrameSeen = player.getVideo()->frameNumber;
        update(kPeriod * 1.01);
        ++updates;
    }
    EXPECT_EQ(lastFrameSeen, 5u) << "the last frame was shown before the close";
    EXPECT_EQ(updates, 5) << "four steps to frame 5, then the update that closes it";
    EXPECT_TRUE(signalled(module.getStoppedEvent()));
    EXPECT_FALSE(signalled(module.getStoppedEvent())) << "set once";
    // A further second and another pass after the close must not set the event again.
    update(1.0);
    EXPECT_FALSE(signalled(module.getStoppedEvent()));
}

QeAllocPoolStats systemPoolStats()
{
    QeAllocPoolStats stats{};
    qeGetSystemPool().getStats(&stats);
    return stats;
}

// The codec's own blocks (its state, the demuxed file, its sound) come from the system pool: a
// clip played to its end and closed leaves the pool's live count where it was, having allocated.
TEST_F(QeVideoModuleTest, TheCodecAllocatesFromTheSystemPoolAndGivesItAllBack)
{
    const std::string path = writeVideo("counted.bik", 4, 2);
    const QeAllocPoolStats before = systemPoolStats();
    // Started directly and not through the queue, so the video is already open when the next
    // snapshot is taken.
    ASSERT_EQ(module.start(path.c_str(), false, true, QE_VIDEO_AUDIO_FROM_FILE, nullptr, 0), QE_OK);
    const QeAllocPoolStats playing = systemPoolStats();
    EXPECT_GT(playing.liveCount, before.liveCount) << "the open video holds system-pool blocks";
    QeVideoPlayer& player = *module.getPlayer();
    for (int updates = 0; player.getState() != QE_VIDEO_CLOSED && updates < 50; ++updates)
        update(kPeriod * 1.01);
    ASSERT_EQ(player.getState(), QE_VIDEO_CLOSED);
    const QeAllocPoolStats after = systemPoolStats();
    EXPECT_EQ(after.liveCount, before.liveCount);
    EXPECT_GT(after.allocCount, before.allocCount);
    // Equal live counts would also hold if nothing had been allocated, so the checks also ask for
    // new allocations and for exactly as many frees as allocations since the first snapshot.
    EXPECT_EQ(after.freeCount - before.freeCount, after.allocCount - before.allocCount);
}

// The system pool is shared by the whole process, so its counters are compared with a snapshot and
// not with zero.
TEST(QeVideoMemoryTest, FreeingNullChangesNoCounterAndABlockCountsOnce)
{
    const QeAllocPoolStats before = systemPoolStats();
    qeVideoMemoryFree(nullptr);
    QeAllocPoolStats now = systemPoolStats();
    EXPECT_EQ(now.freeCount, before.freeCount);
    EXPECT_EQ(now.liveCount, before.liveCount);

    void* block = qeVideoMemoryAllocate(3);
    ASSERT_NE(block, nullptr);
    // Writes the last of the three bytes asked for, so the block is used to its full size.
    static_cast<unsigned char*>(block)[2] = 7;
    now = systemPoolStats();
    EXPECT_EQ(now.allocCount, before.allocCount + 1);
    EXPECT_EQ(now.liveCount, before.liveCount + 1);
    qeVideoMemoryFree(block);
    now = systemPoolStats();
    EXPECT_EQ(now.freeCount, before.freeCount + 1);
    EXPECT_EQ(now.liveCount, before.liveCount);

    // The sum is made in size_t, giving 4294967296 where that type has 64 bits. Cut to 32 bits it
    // would become a request for 0 bytes, so the size has to be refused before any narrowing.
    EXPECT_EQ(qeVideoMemoryAllocate(size_t(UINT32_MAX) + 1), nullptr);
    EXPECT_EQ(systemPoolStats().allocCount, before.allocCount + 1) << "a size the pool cannot hold counts nothing";
}

// A looped clip goes back to its first frame after its last and never stops by itself.
TEST_F(QeVideoModuleTest, ALoopedClipStartsAgainAndNeverStopsByItself)
{
    const std::string path = writeVideo("loop.bik", 4, 1);
    QeVideoPlayMessage message;
    // Bounded by the message's fixed array: a longer path is cut short and still terminated.
    snprintf(message.path, sizeof(message.path), "%s", path.c_str());
    message.looped = true;
    ASSERT_EQ(module.getQueue()->post(message), QE_OK);
    update(0.0);
    QeVideoPlayer& player = *module.getPlayer();
    std::vector<uint32_t> frames;
    // update(0.0) left frame 1 showing, so the first frame recorded is 2 and the fourth is 1
    // again. Twelve updates make three full rounds of four frames.
    for (int i = 0; i < 12; ++i) {
        update(kPeriod * 1.01);
        ASSERT_TRUE(player.isOpen()) << "update " << i;
        frames.push_back(player.getVideo()->frameNumber);
    }
    const std::vector<uint32_t> expected = {2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1};
    EXPECT_EQ(frames, expected) << "frame 4 stays up for its period, then frame 1 again";
    EXPECT_FALSE(signalled(module.getStoppedEvent()));
    ASSERT_EQ(QeVideoModule::onStopVideo(QeConsoleArgList{}, &module), QE_OK);
    EXPECT_EQ(console.back().find("Stopping playback"), 0u);
    // The clock stands still here, so the stop request closes the clip and not the passing of
    // time.
    update(0.0);
    EXPECT_EQ(player.getState(), QE_VIDEO_CLOSED);
    EXPECT_TRUE(signalled(module.getStoppedEvent()));
}

// A start while a video is open gives 14 and the open one goes on; a stop with nothing open closes
// nothing and sets the stopped event; an unopenable file leaves the player closed with 5, and the
// started event is still set.
TEST_F(QeVideoModuleTest, RefusalsAndTheEvents)
{
    // Thirty frames last one second, so the two steps below stay far from the end and the clip
    // cannot close by itself.
    const std::string path = writeVideo("open.bik", 30, 1);
    ASSERT_EQ(module.start(path.c_str(), false, true, QE_VIDEO_AUDIO_STEREO, nullptr, 0), QE_OK);
    // Uses up the first start's signal, so that the later check speaks for the refused start
    // alone.
    ASSERT_TRUE(signalled(module.getStartedEvent()));
    update(kPeriod * 1.01);
    EXPECT_EQ(module.start(path.c_str(), false, true, QE_VIDEO_AUDIO_STEREO, nullptr, 0), QE_EFAULT);
    EXPECT_FALSE(signalled(module.getStartedEvent()));
    update(kPeriod * 1.01);
    // Frame 1 at the start, 2 after the first step, 3 after the second. Had the refused start
    // reopened the clip, this would be 2.
    EXPECT_EQ(module.getPlayer()->getVideo()->frameNumber, 3u) << "the open video went on";
    ASSERT_EQ(module.stop(), QE_OK);
    EXPECT_TRUE(signalled(module.getStoppedEvent()));

    EXPECT_EQ(module.stop(), QE_OK) << "nothing open";
    EXPECT_EQ(module.getPlayer()->getState(), QE_VIDEO_CLOSED);
    EXPECT_TRUE(signalled(module.getStoppedEvent()));

    const std::string notVideo = folder + "/not_a_video.bik";
    FILE* file = fopen(notVideo.c_str(), "wb");
    fputs("this is no video", file);
    fclose(file);
    const std::string missing = folder + "/missing.bik";
    // One file exists but holds plain text, the other is never written. Each round uses up its
    // started signal, so the second file's signal comes from its own start.
    for (const std::string& bad : {notVideo, missing}) {
        EXPECT_EQ(module.start(bad.c_str(), false, true, QE_VIDEO_AUDIO_STEREO, nullptr, 0), QE_EIO) << bad;
        EXPECT_EQ(module.getPlayer()->getState(), QE_VIDEO_CLOSED) << bad;
        EXPECT_TRUE(signalled(module.getStartedEvent())) << bad;
        EXPECT_FALSE(module.isVideoOpen());
    }
}

// Mode 5 takes every track of the file: four are routed as mode 3 (track 0 front, 1 the
// low-frequency speaker, 2 the back, 3 the centre), six are not routed. Mode 3 with a track count
// other than four gives 22 and routes nothing.
TEST_F(QeVideoModuleTest, SpeakerRoutingFollowsTheAudioMode)
{
    const std::string four = writeVideo("four.bik", 3, 4);
    const std::string six = writeVideo("six.bik", 3, 6);
    ASSERT_EQ(module.start(four.c_str(), false, true, QE_VIDEO_AUDIO_FROM_FILE, nullptr, 0), QE_OK);
    // The reference is used across the stops and starts below, so the test relies on the module
    // keeping one player object.
    QeVideoPlayer& player = *module.getPlayer();
    ASSERT_EQ(player.getTrackCount(), 4u);
    const int32_t full = vp::kFullVolume;
    // A row for each track and a column for each speaker. Columns 0 and 1 are the front pair, 2
    // the centre, 3 the low-frequency speaker, 4 and 5 the back pair; the last two stay silent.
    const int32_t expected[4][vp::kSpeakerCount] = {
        {full, full, 0, 0, 0, 0, 0, 0}, {0, 0, 0, full, 0, 0, 0, 0}, {0, 0, 0, 0, full, full, 0, 0}, {0, 0, full, 0, 0, 0, 0, 0}};
    for (uint32_t track = 0; track < 4; ++track) {
        int32_t routed[vp::kSpeakerCount];
        ASSERT_TRUE(vp::vpGetSpeakerVolumes(player.getVideo(), track, routed)) << track;
        // Copied into vectors so that the contents are compared and printed; bare arrays would be
        // compared by address.
        EXPECT_EQ(std::vector<int32_t>(routed, routed + vp::kSpeakerCount),
                  std::vector<int32_t>(expected[track], expected[track] + vp::kSpeakerCount))
            << "track " << track;
    }
    const uint32_t three[3] = {0, 1, 2};
    EXPECT_EQ(player.routeSpeakers(three, 3, QE_VIDEO_AUDIO_QUAD), QE_EINVAL);
    ASSERT_EQ(module.stop(), QE_OK);

    ASSERT_EQ(module.start(six.c_str(), false, true, QE_VIDEO_AUDIO_FROM_FILE, nullptr, 0), QE_OK);
    ASSERT_EQ(player.getTrackCount(), 6u);
    int32_t routed[vp::kSpeakerCount];
    for (uint32_t track = 0; track < 6; ++track)
        EXPECT_FALSE(vp::vpGetSpeakerVolumes(player.getVideo(), track, routed)) << "six tracks: no routing";
    ASSERT_EQ(module.stop(), QE_OK);

    // Here the caller names the tracks instead of taking them from the file. The third one goes to
    // the back, as in the table above.
    const uint32_t quad[4] = {0, 1, 2, 3};
    ASSERT_EQ(module.start(four.c_str(), false, true, QE_VIDEO_AUDIO_QUAD, quad, 4), QE_OK);
    ASSERT_TRUE(vp::vpGetSpeakerVolumes(player.getVideo(), 2, routed));
    EXPECT_EQ(routed[vp::kSpeakerBackLeft], full);
    ASSERT_EQ(module.stop(), QE_OK);
}
