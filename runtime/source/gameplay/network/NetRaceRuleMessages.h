// The race-rule messages of the online game: eliminations begin (40) and eliminate kart (41) of
// the Elimination rules, a corner claim (47) and a corner's change of owner (48) of Own The
// Corners, the nemesis pair message (49), and the Gates rules' pass request (62), pass (63), chain
// lapse (64) and star (65). Karts and players are named by index (0 to 11, 12 none), never by address. The
// checks here are what a received record must pass before any handler reads it; whether a
// corner id names a corner of the race is the corner system's check. Update thread.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace network {

struct NetGameMessage;

// A received race-rule record is sound: a finite, non-negative time; a kart to eliminate or a
// claiming kart 0 to 11 with a race position 0 to 11; a new owner 0 to 11 and a previous owner 0
// to 12; a nemesis mark between two different players 0 to 11 with a reason 0 to 4. Any other id
// is refused.
bool netRaceRuleMessageValid(const NetGameMessage& message);
// Decodes one of ids 40, 41, 47, 48 and 49 from `bits` bits at `data` into `record` (8-aligned, at
// least the largest of the five): netDecodeCheckedMessage's codes, 5 for a record that
// netRaceRuleMessageValid refuses, 79 for any other id. The record and *outId change only on
// success.
qevo::QEerrno netDecodeRaceRuleMessage(const uint8_t* data, uint32_t bits, void* record, uint32_t recordSize,
                                       uint32_t* outId);

// A received gate record is sound: a passing or lapsing kart 0 to 11, a gate of spawnable type
// 11 to 13 (the three gate sizes), a level 1 to 5 and a finite, non-negative chain time. Any
// other id is refused.
bool netGateMessageValid(const NetGameMessage& message);
// Decodes one of ids 62 to 65 as netDecodeRaceRuleMessage does, with netGateMessageValid's checks.
qevo::QEerrno netDecodeGateMessage(const uint8_t* data, uint32_t bits, void* record, uint32_t recordSize, uint32_t* outId);

} // namespace network
