// The answer of a platform call result, which arrives only inside the callback pump.
#pragma once
#include "platform/steam/SteamCallbacks.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qetest {

template <typename T>
T awaitSteamCall(steam::SteamAPICall_t call)
{
    struct Box {
        T value{};
        bool arrived = false;
    } box;
    const auto handler = [](void* context, steam::SteamAPICall_t, const void* data, uint32_t size, bool) {
        Box& into = *static_cast<Box*>(context);
        if (size == sizeof(T))
            memcpy(&into.value, data, sizeof(T));
        into.arrived = true;
    };
    EXPECT_NE(call, 0u);
    EXPECT_TRUE(steam::SteamAPI_RegisterCallResult(call, handler, &box));
    EXPECT_FALSE(box.arrived);
    steam::SteamAPI_RunCallbacks();
    EXPECT_TRUE(box.arrived);
    return box.value;
}

} // namespace qetest
