// The game audio's content ids: the cue table's event ids, the kart message kinds' sound events,
// the voice lines' suffixes and the music banks. The names behind the ids are the project's own
// and are what its sound banks call their events.
#pragma once
#include <cstdint>

namespace game {

// Cue slots of the sound cue table.
enum AudioCueRange : uint32_t {
    kCueSlots = 253,
    kCueFrontEndFirst = 0,
    kCueFrontEndLast = 34,
    kCueRaceFirst = 3,
    kCueRaceLast = 205,
    kCueNeverFilled = 206,
};
// The event id of cue slot `slot` (0 past the table).
uint32_t audioCueEventId(uint32_t slot);
// The event name the project's banks give cue slot `slot` ("cue_" and three digits, so that the
// banks can name any slot); the two fixed slots have ids whose names the banks do not use.
void audioCueEventName(uint32_t slot, char* out, uint32_t outBytes);
// The cue slot range filled for a music theme (1-8); false for other themes.
bool audioThemeCueRange(uint32_t theme, uint32_t* first, uint32_t* last);

// Kart message kinds that map to a kart sound event.
enum KartSoundMessageRange : uint32_t {
    kKartSoundMessageFirst = 510,
    kKartSoundMessageLast = 553,
    kKartSoundMessageHumanOnlyLast = 544, // 510-544 local humans only; 545-553 every kart
};
// The sound event id of a kart message kind, 0 for kinds outside 510-553.
uint32_t kartMessageSoundEventId(uint32_t kind);
// The event every kart plays beside a kart message sound that is not for humans only.
constexpr uint32_t kKartMessageAllKartsEvent = 0x98E5AD41u;

// Voice lines of the driver voices; kVoiceLineNone says nothing.
enum VoiceLine : int32_t {
    kVoiceAlright = 0, kVoiceDammit, kVoiceDriverSelect, kVoiceFinishAirKiss, kVoiceFinishLaugh,
    kVoiceFistPumpYeah, kVoiceGrrr, kVoiceHeadShakeSob, kVoiceHeeey, kVoiceJumpYeah, kVoiceLoseOhShoot,
    kVoiceMegaBoostYeah, kVoiceOi, kVoiceOof, kVoiceSeeya, kVoiceSnore, kVoiceTauntLaugh, kVoiceWoah,
    kVoiceYawn, kVoiceYeah, kVoiceLineNone = 20,
};
// "_Alright" ... "_Yeah", "_Empty" for 20 and anything outside.
const char* voiceLineSuffix(int32_t line);

// Music banks: the resident bank of slot 31 and a theme's race bank of slot 32.
constexpr const char* kResidentMusicBank = "bk_Mus_Resident";
// "bk_RM_02" ... "bk_RM_08" for themes 1-7, "bk_RM_01" for theme 8; null for others.
const char* raceMusicBank(uint32_t theme);

} // namespace game
