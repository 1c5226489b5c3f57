// The on-screen message record ("OSDONSCREENMESSAGE", 88 bytes with the bus header) that game
// systems send to the HUD: which local view, which message kind, shown or hidden, an optional
// text and a value.
#pragma once
#include "gameplay/base/GameMessageBus.h"

#include <cstdint>
#include <cstring>

namespace game {

struct GameMessage {
    static constexpr uint32_t kTextBytes = 64;

    GameMessageHeader header;
    uint32_t localView;
    uint32_t kind;
    uint8_t shown;
    char text[kTextBytes];
    uint32_t value;

    // Fills every field; the flag keeps its low byte (1 shown, 0 hidden), a null text is "", a
    // longer one is cut to 63 characters.
    void set(uint32_t view, uint32_t messageKind, uint32_t flag, const char* newText, uint32_t newValue)
    {
        header = GameMessageHeader{};
        localView = view;
        kind = messageKind;
        shown = uint8_t(flag & 0xFFu);
        std::memset(text, 0, sizeof(text));
        if (newText != nullptr)
            std::memcpy(text, newText, strnlen(newText, sizeof(text) - 1));
        value = newValue;
    }
};
static_assert(sizeof(GameMessage) == 88, "the HUD reads 88-byte records");

} // namespace game
