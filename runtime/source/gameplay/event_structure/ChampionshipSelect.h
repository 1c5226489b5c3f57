// The championship select screen's two choices: a track made the lead's custom championship's
// single event with the default rules, or a preset career championship made every career's
// current one, refused while the lead's record of it is locked.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace game {

class CareerProfileComponent;
class CustomChampionship;

// Race, no grid order, normal damage, the "Standard" power-ups, no modifiers, the track's laps;
// the points target stays the event's own. The championship's answer (2 full, 12 no memory).
qevo::QEerrno makeCustomTrackEvent(CustomChampionship& championship, const char* trackName, int32_t defaultLaps,
                                   int32_t kartClass);

enum PresetChoice : uint32_t { kPresetAccepted, kPresetLocked, kPresetNoCareer };
// `careers[i]` every player slot's career (null where none), `lead` the lead's. A locked (or
// missing) record of `championship` in the lead's career changes no career.
PresetChoice choosePresetChampionship(const CareerProfileComponent* lead, CareerProfileComponent* const* careers,
                                      uint32_t count, int32_t championship);

} // namespace game
