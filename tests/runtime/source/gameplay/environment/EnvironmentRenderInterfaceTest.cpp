// The environment's hand-over to the render thread, run the way the frame loop runs it: an
// update thread writes the pending frame while the main thread renders from the shown one, and
// the main thread synchronises only while the update thread waits. Every shown frame is whole
// (one frame's number in every word) and the newest one handed over. Under ThreadSanitizer this
// also shows the two halves are never touched by both threads at once.
#include "gameplay/environment/EnvironmentRenderInterface.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace game;

namespace {

void stamp(EnvironmentRenderFrame& frame, uint32_t number)
{
    const float value = float(number);
    for (EnvironmentSkyBlock& sky : frame.sky) {
        float* words = &sky.backgroundColour.x;
        for (uint32_t w = 0; w < sizeof(sky) / sizeof(float); ++w)
            words[w] = value;
    }
    frame.wetAmount = value;
    frame.localPlayerCount = number;
}

// True when every word of the frame holds `number`.
bool whole(const EnvironmentRenderFrame& frame, uint32_t number)
{
    const float value = float(number);
    for (const EnvironmentSkyBlock& sky : frame.sky) {
        const float* words = &sky.backgroundColour.x;
        for (uint32_t w = 0; w < sizeof(sky) / sizeof(float); ++w) {
            if (words[w] != value)
                return false;
        }
    }
    return frame.wetAmount == value && frame.localPlayerCount == number;
}

TEST(EnvironmentRenderHandOver, TheRenderThreadSeesWholeFramesInOrder)
{
    constexpr uint32_t kFrames = 300;
    EnvironmentRenderInterface environment;
    std::mutex lock;
    std::condition_variable changed;
    uint32_t started = 0, finished = 0; // frames the update thread was given and has written

    std::thread update([&] {
        for (uint32_t frame = 1; frame <= kFrames; ++frame) {
            {
                std::unique_lock<std::mutex> hold(lock);
                ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(60), [&] { return started >= frame; }));
            }
            stamp(environment.pending(), frame);
            {
                std::lock_guard<std::mutex> hold(lock);
                finished = frame;
            }
            changed.notify_all();
        }
    });

    for (uint32_t frame = 1; frame <= kFrames; ++frame) {
        {
            std::lock_guard<std::mutex> hold(lock);
            started = frame;
        }
        changed.notify_all();
        // The render task's tick runs while the update thread writes the next frame.
        const EnvironmentRenderFrame& shown = environment.shown();
        EXPECT_TRUE(whole(shown, frame - 1)) << "frame " << frame;
        {
            std::unique_lock<std::mutex> hold(lock);
            ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(60), [&] { return finished >= frame; }));
        }
        environment.synchronise(nullptr); // the update thread is idle here
    }
    update.join();
    EXPECT_TRUE(whole(environment.shown(), kFrames));
    EXPECT_EQ(environment.getSynchroniseCount(), kFrames);
}

} // namespace
