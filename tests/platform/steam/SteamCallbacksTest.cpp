// Platform notifications: delivered only when callbacks run, to the handlers of their id, in
// posting order; a full queue refuses more.
#include "platform/steam/SteamCallbacks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The context is the vector given at registration, so one function can serve several registrations
// and each vector shows which events reached it, how often and in what order.
void record(void* context, int id, const void*, uint32_t)
{
    static_cast<std::vector<int>*>(context)->push_back(id);
}

} // namespace

TEST(SteamCallbacks, PostedNotificationsReachTheirHandlersWhenRun)
{
    std::vector<int> installed, other;
    // Both registrations use the same function and differ in id and context, so an event routed to
    // the wrong id would show up in the wrong vector.
    ASSERT_TRUE(steam::SteamAPI_RegisterCallback(steam::kDlcInstalledCallback, &record, &installed));
    ASSERT_TRUE(steam::SteamAPI_RegisterCallback(7, &record, &other));
    ASSERT_TRUE(steam::SteamAPI_PostCallback(steam::kDlcInstalledCallback));
    ASSERT_TRUE(steam::SteamAPI_PostCallback(7));
    ASSERT_TRUE(steam::SteamAPI_PostCallback(steam::kDlcInstalledCallback));
    EXPECT_TRUE(installed.empty()) << "nothing before the run";
    steam::SteamAPI_RunCallbacks();
    // Two posts of one id give two entries, not one merged delivery, even with id 7 posted between
    // them. The literal also pins kDlcInstalledCallback to 1005.
    EXPECT_EQ(installed, (std::vector<int>{1005, 1005}));
    EXPECT_EQ(other, (std::vector<int>{7}));
    // Removal names the same id, function and context as the registration. The context is a local
    // vector, so a registration still alive after the test would leave the queue holding a
    // dangling pointer.
    steam::SteamAPI_UnregisterCallback(steam::kDlcInstalledCallback, &record, &installed);
    ASSERT_TRUE(steam::SteamAPI_PostCallback(steam::kDlcInstalledCallback));
    steam::SteamAPI_RunCallbacks();
    EXPECT_EQ(installed.size(), 2u) << "an unregistered handler hears nothing";
    steam::SteamAPI_UnregisterCallback(7, &record, &other);
}

TEST(SteamCallbacks, AFullQueueRefusesMore)
{
    // The queue outlives a single test, so these 64 posts all fit only if the tests before this
    // one ran theirs empty. No handler is registered here for id 1, yet each post still takes a
    // place.
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(steam::SteamAPI_PostCallback(1)) << i;
    EXPECT_FALSE(steam::SteamAPI_PostCallback(1));
    // A run frees the places even of events that no handler takes, which is why the next post
    // succeeds.
    steam::SteamAPI_RunCallbacks();
    EXPECT_TRUE(steam::SteamAPI_PostCallback(1));
    // Leaves the shared queue empty for the next test.
    steam::SteamAPI_RunCallbacks();
}

namespace {

struct Answer {
    steam::SteamAPICall_t call;
    std::string data;
    bool ioFailure;
};

// Copies the bytes by their size, so the answer stays readable after the run. Null data becomes an
// empty string instead of being read.
void keepAnswer(void* context, steam::SteamAPICall_t call, const void* data, uint32_t size, bool ioFailure)
{
    static_cast<std::vector<Answer>*>(context)->push_back(
        Answer{call, data != nullptr ? std::string(static_cast<const char*>(data), size) : std::string(), ioFailure});
}

void keepEvent(void* context, int, const void* data, uint32_t size)
{
    static_cast<std::vector<std::string>*>(context)->push_back(std::string(static_cast<const char*>(data), size));
}

} // namespace

TEST(SteamCallbacks, AnAnswerReachesOnlyItsCallAndOnlyWhenRun)
{
    const steam::SteamAPICall_t first = steam::SteamAPI_BeginCall();
    const steam::SteamAPICall_t second = steam::SteamAPI_BeginCall();
    ASSERT_NE(first, 0u);
    ASSERT_NE(first, second);
    std::vector<Answer> answers;
    ASSERT_TRUE(steam::SteamAPI_RegisterCallResult(second, &keepAnswer, &answers));
    EXPECT_FALSE(steam::SteamAPI_RegisterCallResult(0, &keepAnswer, &answers)) << "0 is a refused request";
    // Completing a call that has no handler still succeeds; the answer is discarded later, during
    // the run.
    ASSERT_TRUE(steam::SteamAPI_CompleteCall(first, "one", 3, false)) << "nobody awaits it: dropped when run";
    // The failure flag travels beside the data and does not replace it: "two" is expected to
    // arrive together with true.
    ASSERT_TRUE(steam::SteamAPI_CompleteCall(second, "two", 3, true));
    EXPECT_FALSE(steam::SteamAPI_CompleteCall(0, "zero", 4, false));
    EXPECT_TRUE(answers.empty());
    steam::SteamAPI_RunCallbacks();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].call, second);
    EXPECT_EQ(answers[0].data, "two");
    EXPECT_TRUE(answers[0].ioFailure);
    steam::SteamAPI_UnregisterCallResult(second, &keepAnswer, &answers);
    ASSERT_TRUE(steam::SteamAPI_CompleteCall(second, "again", 5, false));
    steam::SteamAPI_RunCallbacks();
    EXPECT_EQ(answers.size(), 1u);
}

TEST(SteamCallbacks, AnEventCarriesItsDataAndOversizedDataIsRefused)
{
    std::vector<std::string> seen;
    ASSERT_TRUE(steam::SteamAPI_RegisterCallback(steam::kSteamShutdown, &keepEvent, &seen));
    const std::string payload(steam::kMaxCallbackData, 'p');
    ASSERT_TRUE(steam::SteamAPI_PostCallback(steam::kSteamShutdown, payload.data(), uint32_t(payload.size())));
    // One byte past the limit. Reading size() + 1 bytes would still stay inside the string, which
    // keeps a terminating zero after its characters.
    EXPECT_FALSE(steam::SteamAPI_PostCallback(steam::kSteamShutdown, payload.data(), uint32_t(payload.size() + 1)));
    EXPECT_FALSE(steam::SteamAPI_PostCallback(steam::kSteamShutdown, nullptr, 4));
    steam::SteamAPI_RunCallbacks();
    EXPECT_EQ(seen, std::vector<std::string>{payload});
    steam::SteamAPI_UnregisterCallback(steam::kSteamShutdown, &keepEvent, &seen);
}

namespace {

// Posts once more from inside its own delivery: that event waits for the next run.
void repost(void* context, int id, const void*, uint32_t)
{
    int* count = static_cast<int*>(context);
    // Only the first delivery posts again, so the chain ends at two events.
    if (++*count == 1)
        steam::SteamAPI_PostCallback(id);
}

} // namespace

TEST(SteamCallbacks, WhatAHandlerPostsWaitsForTheNextRun)
{
    int count = 0;
    ASSERT_TRUE(steam::SteamAPI_RegisterCallback(steam::kPersonaStateChange, &repost, &count));
    ASSERT_TRUE(steam::SteamAPI_PostCallback(steam::kPersonaStateChange));
    // This run delivers the event the test posted and leaves the handler's own post queued, so
    // count goes to 1 here and to 2 in the next run.
    steam::SteamAPI_RunCallbacks();
    EXPECT_EQ(count, 1);
    steam::SteamAPI_RunCallbacks();
    EXPECT_EQ(count, 2);
    steam::SteamAPI_UnregisterCallback(steam::kPersonaStateChange, &repost, &count);
}
