// "OSDRACINGLINEMESSAGE", from the kart's track progress to the HUD's racing-line banner.
#pragma once
#include "gameplay/base/GameMessageBus.h"

#include <cstdint>

namespace game {

// "OSDRACINGLINEMESSAGE": for `quadrant`, message `kind` (RacingLineKind); `show` 0 only pulses
// the banner; `value` is the corner shape (kinds 1-4) or the corner id (kind 5).
struct RacingLineMessage {
    GameMessageHeader header;
    int32_t quadrant;
    int32_t kind;
    uint32_t show;
    int32_t value;
};
static_assert(sizeof(RacingLineMessage) == 24, "the HUD reads 24-byte records");

enum RacingLineKind : int32_t {
    kRacingLineNone = 0,
    kRacingLine50m = 1,
    kRacingLine100m = 2,
    kRacingLine150m = 3,
    kRacingLine200m = 4,
    kRacingLineCorner = 5,
    kRacingLineKinds = 6,
};

} // namespace game
