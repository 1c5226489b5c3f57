// The sound log: every message of the sound system and its device, with its level, in one table
// (QeSoundLog.cpp), filtered by the verbosity and handed to a sink (the engine trace by default).
// Sound update thread only.
#pragma once
#include <cstdarg>
#include <cstdint>

namespace qevo {

enum QeSoundLogLevel : int32_t {
    QE_SOUND_LOG_DETAIL = 0,
    QE_SOUND_LOG_WARNING = 1,
    QE_SOUND_LOG_ERROR = 2,
};

// Messages of the table; the ones whose text ends in ": " are followed by an OpenAL error text.
enum class QeSoundMessage : uint32_t {
    InitChannelsZero,
    InitUnknownDriver,
    InitOverrideDriver,
    InitDriverNotFound,
    InitNoDriver,
    InitAlcFailed,
    InitNoContext,
    InitSetContextFailed,
    InitEarlyAlError,
    DriverVersion,
    DriverRenderer,
    DriverVendor,
    DriverDevice,
    DriverExtensions,
    DriverDiagnosticsFailed,
    DriverAlcExtensions,
    XRamDisabled,
    NoEfx,
    NoReverb,
    EfxVersion,
    EfxDiagnosticsFailed,
    NoFilters,
    VorbisFailed,
    ChannelsCapped,
    GenBuffersFailed,
    XRamModeFailed,
    SourcesShort,
    GenSourcesFailed,
    DopplerFailed,
    AlcInitFailed,
    ReverbClamped,
    AssumeTwoSends,
    SendSetupFailed,
    NoSendsOnDriver,
    EfxBindFailed,
    OneSend,
    Sends,
    GenSlotsFailed,
    SlotsLocked,
    GenEffectsFailed,
    PresetFailed,
    SlotSetupFailed,
    FiltersClamped,
    GenFiltersFailed,
    FilterSetupFailed,
    PerVoiceGenFilterFailed,
    PerVoiceFilterSetupFailed,
    CentreFilterFailed,
    CentreSlotFailed,
    CentreEffectFailed,
    CentreTweakFailed,
    CentreBindFailed,
    LfeFilterFailed,
    LfeSlotFailed,
    LfeEffectFailed,
    LfeGainFailed,
    LfeBindFailed,
    LfeTweakFailed,
    ShutDownClosing,
    ShutDownDeleteEffectsFailed,
    ShutDownDeleteSlotsFailed,
    ShutDownCentreUnbindFailed,
    ShutDownCentreEffectFailed,
    ShutDownCentreSlotFailed,
    ShutDownLfeUnbindFailed,
    ShutDownLfeEffectFailed,
    ShutDownLfeSlotFailed,
    ShutDownWetFilterFailed,
    ShutDownVoiceFilterFailed,
    ShutDownCentreFilterFailed,
    ShutDownLfeFilterFailed,
    ShutDownDestroyContextFailed,
    SetEffectReverbFilterFailed,
    SetEffectDirectionFailed,
    SetEffectEarlyLevelFailed,
    SetEffectEarlyTimeFailed,
    SetEffectLateFailed,
    SetEffectSlotFailed,
    SetEffectFilterFailed,
    SpeakersUnchanged,
    SpeakersIgnored,
    Count
};

// Receives each produced message (without a line end).
typedef void (*QeSoundLogSink)(QeSoundLogLevel level, const char* text);

// Formats (at most 1023 characters) and hands on a message whose level is at least the
// verbosity.
void qeSoundLog(int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void qeSoundLogV(int32_t level, const char* format, va_list args);
// A message of the table, at its level, with the table text's arguments.
void qeSoundReport(QeSoundMessage message, ...);
// The table's level and text.
QeSoundLogLevel qeSoundMessageLevel(QeSoundMessage message);
const char* qeSoundMessageText(QeSoundMessage message);

// The lowest level produced; 1 until the sound system's initialise copies the settings'.
int32_t qeSoundGetVerbosity();
void qeSoundSetVerbosity(int32_t verbosity);
// Installs a sink (null restores the trace); returns the previous one.
QeSoundLogSink qeSoundSetLogSink(QeSoundLogSink sink);

} // namespace qevo
