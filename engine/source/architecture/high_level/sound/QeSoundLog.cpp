// The table of sound messages and the filter every message passes.
#include "architecture/high_level/sound/QeSoundLog.h"

#include "base/core/QeTrace.h"
#include "base/core/text/QeStringUtil.h"

namespace qevo {

// Turns a message number or a caller's own format into one finished line and gives it to the
// current sink. Reports look up level and format in a constant table, then join direct log calls
// in one shared function that drops levels under the verbosity, formats the rest into a stack
// buffer and calls the sink. The verbosity and the sink are the only mutable state, shared without
// a lock, and a change to either applies from the next message on.
struct QeSoundMessageEntry {
    QeSoundLogLevel level;
    // A printf format, not finished text: its conversions fix the number and types of the
    // arguments a report must pass.
    const char* text;
};

// Indexed directly by the value of QeSoundMessage, so rows must stand in the enum's order:
// InitChannelsZero is 0 and takes the first row, DriverVersion is 9 and takes the tenth. A new
// message needs its row at the same position as its enumerator.
static const QeSoundMessageEntry kMessages[] = {
    {QE_SOUND_LOG_ERROR, "QeSound: Initialise failed - config.maxPhysicalChannels is zero!"},
    {QE_SOUND_LOG_WARNING, "QeSound: Initialise - unknown OpenALdriver type (%d), falling back to OpenAL default %s"},
    {QE_SOUND_LOG_WARNING, "QeSound: Initialise - over-riding default to use %s driver"},
    {QE_SOUND_LOG_ERROR, "QeSound: Initialise - failed to find requested driver, falling back to OpenAL default"},
    {QE_SOUND_LOG_ERROR, "QeSound: Initialise - failed to find any OpenAL driver!"},
    {QE_SOUND_LOG_ERROR, "QeSound: Initialise: ALC failed: "},
    {QE_SOUND_LOG_ERROR, "QeSound: Initialise failed to create OpenAL context!"},
    {QE_SOUND_LOG_ERROR, "QeSound: Initialise: failed to set Context: "},
    {QE_SOUND_LOG_ERROR, "QeSound: Initialise: unexpected early AL error: "},
    {QE_SOUND_LOG_DETAIL, "QeSound driver for OpenAL version %d.%d"},
    {QE_SOUND_LOG_WARNING, "Renderer   : %s"},
    {QE_SOUND_LOG_DETAIL, "Vendor     : %s"},
    {QE_SOUND_LOG_DETAIL, "Device used: %s"},
    {QE_SOUND_LOG_DETAIL, "Extensions : %s"},
    {QE_SOUND_LOG_WARNING, "QeSound: Initialise: driver diagnostics failed: "},
    {QE_SOUND_LOG_DETAIL, "ALC Extensions : %s"},
    {QE_SOUND_LOG_DETAIL, "X-RAM is available but disabled"},
    {QE_SOUND_LOG_DETAIL, "No EFX extensions :-("},
    {QE_SOUND_LOG_WARNING, "QeSound: Initialise: no reverb available"},
    {QE_SOUND_LOG_DETAIL, "EFX extensions version %d.%d"},
    {QE_SOUND_LOG_DETAIL, "QeSound: Initialise: extension diagnostics failed: "},
    {QE_SOUND_LOG_WARNING, "QeSound: Initialise: no filters configured"},
    {QE_SOUND_LOG_ERROR, "QeSound: Initialise - failed to set up Ogg Vorbis codec!"},
    {QE_SOUND_LOG_WARNING, "QeSound: Initialise - config.maxPhysicalChannels (%d) capped to library limit of %d!"},
    {QE_SOUND_LOG_ERROR, "QeSound: Initialise: AL GenBuffers failed: "},
    {QE_SOUND_LOG_WARNING, "QeSound: Initialise: eaxSetBufferMode failed when trying to disable X-RAM."},
    {QE_SOUND_LOG_WARNING, "QeSound: Initialise: %d hardware voices were requested but only %d are available"},
    {QE_SOUND_LOG_ERROR, "QeSound: Initialise: AL GenSources failed: "},
    {QE_SOUND_LOG_WARNING, "QeSound: Init: Failed to disable AL Doppler or Rolloff: "},
    {QE_SOUND_LOG_ERROR, "QeSound: Init: ALC initialisation failed: "},
    {QE_SOUND_LOG_DETAIL, "QeSound: Initialise: clamped reverb count from %d to %d due to %d effect limit"},
    {QE_SOUND_LOG_DETAIL, "QeSound: Initialise: assuming OpenALSoft driver supports 2 effect sends"},
    {QE_SOUND_LOG_WARNING, "QeSound: Initialise: EFX auxiliary send setup failed: "},
    {QE_SOUND_LOG_WARNING, "QeSound: Initialise: no reverb available as '%s' driver is not allowing effect sends"},
    {QE_SOUND_LOG_WARNING, "QeSound: Initialise: unable to bind EFX functions"},
    {QE_SOUND_LOG_DETAIL, "QeSound: Initialise: one effect send per voice"},
    {QE_SOUND_LOG_DETAIL, "QeSound: Initialise: %d effect sends per voice"},
    {QE_SOUND_LOG_WARNING, "QeSound: Initialise: AL GenAuxiliaryEffectSlots failed: "},
    {QE_SOUND_LOG_WARNING, "The debugger probably shut down leaving effect slots lockedWORKAROUND: disable Creative hardware then re-enable it ;-)"},
    {QE_SOUND_LOG_WARNING, "QeSound: Initialise: AL GenEffects failed: "},
    {QE_SOUND_LOG_WARNING, "QeSound: Initialise: EFX presetting failed: "},
    {QE_SOUND_LOG_WARNING, "QeSound: Initialise: EFX slot setup failed: "},
    {QE_SOUND_LOG_DETAIL, "QeSound: Initialise: clamped filter count from %d to %d due to %d effect limit"},
    {QE_SOUND_LOG_WARNING, "QeSound: Initialise: GenFilters failed: "},
    {QE_SOUND_LOG_WARNING, "QeSound: Initialise: Filter setup failed: "},
    {QE_SOUND_LOG_WARNING, "QeSound: Initialise: per-voice GenFilter failed: "},
    {QE_SOUND_LOG_WARNING, "QeSound: Initialise: per-voice filter setup failed: "},
    {QE_SOUND_LOG_WARNING, "QeSound: Initialise: failed to create centre filter: "},
    {QE_SOUND_LOG_WARNING, "QeSound: Initialise: failed to create centre effect slot: "},
    {QE_SOUND_LOG_WARNING, "QeSound: Initialise: failed to create centre effect: "},
    {QE_SOUND_LOG_WARNING, "QeSound: Initialise: failed to tweak dedicated Centre channel properties: "},
    {QE_SOUND_LOG_WARNING, "QeSound: Initialise: failed to bind centre effect: "},
    {QE_SOUND_LOG_WARNING, "QeSound: Initialise: failed to create LFE filter: "},
    {QE_SOUND_LOG_WARNING, "QeSound: Initialise: failed to create LFE effect slot: "},
    {QE_SOUND_LOG_WARNING, "QeSound: Initialise: failed to create LFE effect: "},
    {QE_SOUND_LOG_WARNING, "QeSound: Initialise: failed to set LFE dedicated gain: "},
    {QE_SOUND_LOG_WARNING, "QeSound: Initialise: failed to bind LFE effect: "},
    {QE_SOUND_LOG_WARNING, "QeSound: Initialise: failed to tweak LFE channel properties: "},
    {QE_SOUND_LOG_DETAIL, "QeSound: ShutDown: closing OpenAL context"},
    {QE_SOUND_LOG_WARNING, "QeSound: Shutdown: AL DeleteEffects failed: "},
    {QE_SOUND_LOG_WARNING, "QeSound: Shutdown: AL DeleteAuxiliaryEffectSlots failed: "},
    {QE_SOUND_LOG_WARNING, "QeSound: Shutdown: failed to unbind centre effect slot: "},
    {QE_SOUND_LOG_WARNING, "QeSound: Shutdown: failed to delete centre effect: "},
    {QE_SOUND_LOG_WARNING, "QeSound: Shutdown: failed to delete centre effect slot: "},
    {QE_SOUND_LOG_WARNING, "QeSound: Shutdown: failed to unbind LFE effect slot: "},
    {QE_SOUND_LOG_WARNING, "QeSound: Shutdown: failed to delete LFE effect: "},
    {QE_SOUND_LOG_WARNING, "QeSound: Shutdown: failed to delete LFE effect slot: "},
    {QE_SOUND_LOG_WARNING, "QeSound: Shutdown: failed to delete wet send filter: "},
    {QE_SOUND_LOG_WARNING, "QeSound: Shutdown: failed to delete per voice filter: "},
    {QE_SOUND_LOG_WARNING, "QeSound: Shutdown: failed to delete centre aux filter: "},
    {QE_SOUND_LOG_WARNING, "QeSound: Shutdown: failed to delete LFE aux filter: "},
    {QE_SOUND_LOG_ERROR, "QeSound: ShutDown: ALC DestroyContext failed: "},
    {QE_SOUND_LOG_WARNING, "QeSound: SetEffect: EFX reverb filter update failed: "},
    {QE_SOUND_LOG_WARNING, "QeSound: SetEffect: EFX direction update failed: "},
    {QE_SOUND_LOG_WARNING, "QeSound: SetEffect: EFX early reflection level update failed: "},
    {QE_SOUND_LOG_WARNING, "QeSound: SetEffect: EFX early reflection time update failed: "},
    {QE_SOUND_LOG_WARNING, "QeSound: SetEffect: EFX late reverb update failed: "},
    {QE_SOUND_LOG_WARNING, "QeSound: SetEffect: Reverb slot update failed: "},
    {QE_SOUND_LOG_WARNING, "QeSound: SetEffect: filter update failed: "},
    {QE_SOUND_LOG_DETAIL, "QeSound: SetSpeakers - mode unchanged, ignored"},
    {QE_SOUND_LOG_WARNING, "QeSound: SetSpeakers: warning, output mode setting %d ignored as this will be over-ridden by Windows"},
};
// Catches a missing or extra row at compile time, but not two swapped rows; those would still
// build and pair a message with another one's level and format.
static_assert(sizeof(kMessages) / sizeof(kMessages[0]) == uint32_t(QeSoundMessage::Count), "one entry a message");

// With 1 as the start value, detail messages (0) are dropped while warnings (1) and errors (2)
// pass. Being a constant, it is in place before any dynamic initialisation runs.
static int32_t s_verbosity = QE_SOUND_LOG_WARNING;

static void traceSink(QeSoundLogLevel, const char* text)
{
    // The text is passed as an argument, not as the format, so a percent sign left in it after
    // formatting is not interpreted again. The line end is added here because sinks receive the
    // text without one.
    qeTrace("%s\n", text);
}

// Never null: it starts at the trace and the setter replaces null with the trace, which is why the
// log function calls it unchecked.
static QeSoundLogSink s_sink = &traceSink;

// The common end of both variadic functions. The caller keeps ownership of args and must call
// va_end; after a message that was formatted, args must not be read again without a va_copy made
// beforehand.
void qeSoundLogV(int32_t level, const char* format, va_list args)
{
    // Tested before formatting, so a dropped message costs one comparison and its arguments are
    // never read. A level equal to the verbosity passes.
    if (level < s_verbosity)
        return;
    // Lives on the stack for this call only, so a sink that wants to keep the text has to copy it.
    char text[1024];
    qeStringFormatV(text, sizeof(text), format, args);
    // The level is not clamped: a direct caller's value above 2 passes the filter at the usual
    // verbosities and reaches the sink as it is.
    s_sink(QeSoundLogLevel(level), text);
}

void qeSoundLog(int32_t level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    qeSoundLogV(level, format, args);
    va_end(args);
}

// The declaration carries no printf attribute, unlike that of qeSoundLog, so the compiler does not
// check the arguments against the table text. InitUnknownDriver, for example, needs an int and
// then a string, in that order.
void qeSoundReport(QeSoundMessage message, ...)
{
    // There is no range check: message must be below Count, which is itself not a message.
    const QeSoundMessageEntry& entry = kMessages[uint32_t(message)];
    va_list args;
    va_start(args, message);
    qeSoundLogV(entry.level, entry.text, args);
    va_end(args);
}

QeSoundLogLevel qeSoundMessageLevel(QeSoundMessage message)
{
    return kMessages[uint32_t(message)].level;
}

// Returns the raw format with its conversions unfilled, such as "%d.%d" in DriverVersion. It
// points to a string literal, so it stays valid for the whole run and must not be freed.
const char* qeSoundMessageText(QeSoundMessage message)
{
    return kMessages[uint32_t(message)].text;
}

int32_t qeSoundGetVerbosity()
{
    return s_verbosity;
}

// Any value is accepted: 0 or less lets the whole table through, 2 leaves only errors, and 3
// silences every table message because none has a level above 2.
void qeSoundSetVerbosity(int32_t verbosity)
{
    s_verbosity = verbosity;
}

// The returned sink is never null, so a caller can install its own for a while and pass the
// returned one back to restore the earlier state, even when that was the built-in trace.
QeSoundLogSink qeSoundSetLogSink(QeSoundLogSink sink)
{
    QeSoundLogSink previous = s_sink;
    s_sink = sink != nullptr ? sink : &traceSink;
    return previous;
}

} // namespace qevo
