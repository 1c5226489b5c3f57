// Text tables of the sound documents' enumerations; a text's position is not its value, the
// value column is.
#include "architecture/high_level/sound/documents/QeSoundDocEnums.h"

#include "architecture/high_level/sound/QeSoundSettings.h"
#include "architecture/high_level/sound/QeSoundVirtualVoice.h"
#include "base/core/text/QeStringUtil.h"

#include <cstring>

namespace qevo {

// Turns the words of sound documents into numbers through small static tables of text and value
// pairs. The parse functions hand their table to find, which scans it in order, with or without
// regard to case. What they do with a miss differs: some set and return an error, some return a
// preset default, and the verbosity look-up returns false. The driver text is compared directly,
// without a table.
struct QeSoundEnumText {
    const char* text;
    uint32_t value;
};

static const QeSoundEnumText kActionTypes[] = {
    {"None", 0},         {"Play", 1},       {"Stop", 2},         {"StopAll", 3},     {"SetVolume", 4},
    {"SetTreble", 5},    {"SetPitch", 6},   {"SetLFE", 7},       {"SetWetSend", 8},  {"SetState", 9},
    {"SetListener", 10}, {"SetGlobalInstanceCapLimit", 11},      {"SetListenerDirection", 12},
};
static const QeSoundEnumText kTargetTypes[] = {{"SoundObject", 0}, {"MixGroup", 1}, {"State", 2}, {"Listener", 3}};
static const QeSoundEnumText kVirtualModes[] = {{"Kill", 0}, {"Restart", 1}, {"Resume", 2}, {"Simulate", 3}};
static const QeSoundEnumText kPriorities[] = {{"Optional", 0}, {"Important", 1}, {"Vital", 2}};
static const QeSoundEnumText kCapBehaviours[] = {{"Just_Fail", 0}, {"Steal_Oldest", 1}, {"Steal_Newest", 2}};
static const QeSoundEnumText kSelectionModes[] = {
    {"Random", 0}, {"RandomNoRepeat", 1}, {"Sequential", 2}, {"Shuffle", 3}};
// The plain atrac3 is a second spelling of atrac3_medium, so both give 17. Texts are compared
// whole, so the beginning these entries share does not make their order matter.
static const QeSoundEnumText kCodecs[] = {
    {"pcm", QE_SOUND_CODEC_PCM},
    {"atrac3_low", QE_SOUND_CODEC_ATRAC3_LOW},
    {"atrac3_medium", QE_SOUND_CODEC_ATRAC3_MEDIUM},
    {"atrac3", QE_SOUND_CODEC_ATRAC3_MEDIUM},
    {"atrac3_high", QE_SOUND_CODEC_ATRAC3_HIGH},
    {"xma", QE_SOUND_CODEC_XMA},
    {"ogg-vorbis", QE_SOUND_CODEC_OGG_VORBIS},
    {"ulaw", QE_SOUND_CODEC_ULAW},
    {"adpcm", QE_SOUND_CODEC_ADPCM},
    {"vag", QE_SOUND_CODEC_VAG},
};
static const QeSoundEnumText kVerbosities[] = {{"Detail", 0}, {"Warning", 1}, {"Error", 2}};

// N is deduced from the table passed, so a new row needs no count kept beside it. Without a match
// out is not written, and the callers' defaults and untouched outputs rest on that.
template <uint32_t N>
static bool find(const QeSoundEnumText (&table)[N], const char* text, bool noCase, uint32_t* out)
{
    // Comes before the compares because strcmp must not be given a null; an absent text thus
    // counts as an unknown one.
    if (text == nullptr)
        return false;
    for (const QeSoundEnumText& entry : table) {
        if ((noCase ? qeStringCompareNoCase(entry.text, text) : strcmp(entry.text, text)) == 0) {
            *out = entry.value;
            return true;
        }
    }
    return false;
}

QEerrno qeSoundParseActionType(const char* text, QeSoundActionType* out)
{
    // The table yields a uint32_t while the enumeration is one byte wide, so the value goes
    // through a local and is converted only after a match: "setlfe" gives 7, which is SetLfe.
    uint32_t value = 0;
    if (!find(kActionTypes, text, true, &value))
        return qeSetErrno(QE_EINVAL);
    *out = QeSoundActionType(value);
    return QE_OK;
}

QEerrno qeSoundParseTargetType(const char* text, QeSoundTargetType* out)
{
    uint32_t value = 0;
    if (!find(kTargetTypes, text, true, &value))
        return qeSetErrno(QE_EINVAL);
    *out = QeSoundTargetType(value);
    return QE_OK;
}

QEerrno qeSoundParseSelectionMode(const char* text, uint32_t* out)
{
    return find(kSelectionModes, text, true, out) ? QE_OK : qeSetErrno(QE_EINVAL);
}

QEerrno qeSoundParseCodec(const char* text, uint32_t* out)
{
    return find(kCodecs, text, true, out) ? QE_OK : qeSetErrno(QE_EINVAL);
}

uint32_t qeSoundParseVirtualMode(const char* text)
{
    // Preset because the result of find is not checked: a miss returns this value.
    uint32_t value = QE_SOUND_VIRTUAL_KILL;
    find(kVirtualModes, text, false, &value);
    return value;
}

uint32_t qeSoundParseVoicePriority(const char* text)
{
    uint32_t value = QE_SOUND_PRIORITY_OPTIONAL;
    find(kPriorities, text, false, &value);
    return value;
}

uint32_t qeSoundParseCapBehaviour(const char* text)
{
    // "Steal_Oldest" gives 1, but "steal_oldest" misses the exact compare and stays at this
    // default.
    uint32_t value = QE_SOUND_CAP_JUST_FAIL;
    find(kCapBehaviours, text, false, &value);
    return value;
}

bool qeSoundParseVerbosity(const char* text, int32_t* out)
{
    uint32_t value = 0;
    if (!find(kVerbosities, text, false, &value))
        return false;
    *out = int32_t(value);
    return true;
}

int32_t qeSoundParseDriver(const char* text)
{
    return text != nullptr && strcmp(text, "Software") == 0 ? QE_SOUND_DRIVER_SOFTWARE : QE_SOUND_DRIVER_OTHER;
}

} // namespace qevo
