// The driver roster's voice names: the text the voice banks ("bk_voc_P_" / "bk_voc_AI_" + name)
// and the voice events ("play_" + name + line) are named by, one per driver of the roster.
#pragma once
#include <cstdint>

namespace game {

constexpr uint32_t kRosterDrivers = 28;
// The voice name of roster index 0-27; null for other indexes.
const char* driverVoiceName(int32_t rosterIndex);

} // namespace game
