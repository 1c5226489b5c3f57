// The enumerations sound documents spell as text, and the texts' look-ups. Each look-up says
// how it compares and what an unknown text gives; the tables are in QeSoundDocEnums.cpp.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

enum class QeSoundActionType : uint8_t {
    None = 0,
    Play = 1,
    Stop = 2,
    StopAll = 3,
    SetVolume = 4,
    SetTreble = 5,
    SetPitch = 6,
    SetLfe = 7,
    SetWetSend = 8,
    SetState = 9,
    SetListener = 10,
    SetGlobalInstanceCapLimit = 11,
    SetListenerDirection = 12,
};

enum class QeSoundTargetType : uint32_t { SoundObject = 0, MixGroup = 1, State = 2, Listener = 3 };

enum QeSoundCapBehaviour : uint32_t {
    QE_SOUND_CAP_JUST_FAIL = 0,
    QE_SOUND_CAP_STEAL_OLDEST = 1,
    QE_SOUND_CAP_STEAL_NEWEST = 2,
};

enum QeSoundSelectionMode : uint32_t {
    QE_SOUND_SELECT_RANDOM = 0,
    QE_SOUND_SELECT_RANDOM_NO_REPEAT = 1,
    QE_SOUND_SELECT_SEQUENTIAL = 2,
    QE_SOUND_SELECT_SHUFFLE = 3,
};

enum QeSoundCodec : uint32_t {
    QE_SOUND_CODEC_PCM = 0,
    QE_SOUND_CODEC_ATRAC3_LOW = 16,
    QE_SOUND_CODEC_ATRAC3_MEDIUM = 17,
    QE_SOUND_CODEC_ATRAC3_HIGH = 18,
    QE_SOUND_CODEC_XMA = 32,
    QE_SOUND_CODEC_OGG_VORBIS = 48,
    QE_SOUND_CODEC_ULAW = 64,
    QE_SOUND_CODEC_ADPCM = 80,
    QE_SOUND_CODEC_VAG = 96,
};

// Case-blind; 22 for other texts (out untouched).
QEerrno qeSoundParseActionType(const char* text, QeSoundActionType* out);
QEerrno qeSoundParseTargetType(const char* text, QeSoundTargetType* out);
QEerrno qeSoundParseSelectionMode(const char* text, uint32_t* out);
QEerrno qeSoundParseCodec(const char* text, uint32_t* out);
// Case-sensitive; other texts give 0. Values of QeSoundVirtualMode and QeSoundVoicePriority
// (QeSoundVirtualVoice.h) and QeSoundCapBehaviour.
uint32_t qeSoundParseVirtualMode(const char* text);
uint32_t qeSoundParseVoicePriority(const char* text);
uint32_t qeSoundParseCapBehaviour(const char* text);
// Case-sensitive; false for other texts (the setting stays as it was).
bool qeSoundParseVerbosity(const char* text, int32_t* out);
// Case-sensitive: "Software" 1, anything else 5.
int32_t qeSoundParseDriver(const char* text);

} // namespace qevo
