// The OpenAL output device: initialise, shut-down, effect buses and the speaker mode.
// A failed initialise closes whatever it opened before returning, so a device or context never
// outlives a failure, whichever step failed.
#include "architecture/high_level/sound/internal/win/QeSoundDevice.h"

#include "architecture/high_level/sound/QeSoundLog.h"
#include "architecture/high_level/sound/QeSoundSettings.h"
#include "architecture/high_level/sound/QeSoundSystem.h"
#include "architecture/high_level/sound/internal/win/QeSoundAlCalls.h"
#include "architecture/high_level/sound/internal/win/QeSoundStreams.h"
#include "base/core/text/QeStringUtil.h"
#include "platform/win32/Win32MessageBox.h"

#include <AL/alext.h>
#include <AL/efx.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>

namespace qevo {

// Indexed by the settings' driver number, so the rows must keep the order of the driver
// enumeration. chooseDeviceName passes a row to OpenAL only after its range check; askEffectSends
// uses one just for a log text. The space after \xAE also ends the hex escape: a letter from a to
// f placed there would be read as part of it.
static const char* const kDriverDeviceNames[QE_SOUND_DRIVER_COUNT] = {
    "", "Generic Software", "Generic Hardware", "NVIDIA\xAE nForce(TM) Audio",
    "Generic Software", "Rapture3D", "DirectSound Software",
};

static const char* const kNoContextBoxText =
    "No DirectX Compatible Sound Device detected. Please install one before attempting to run the game.";
static const char* const kNoContextBoxCaption = "DirectX Compatible Sound Device not found";
static const char* const kUnusedChannelName = "unspecified sample";

// Output channels asked of the context by the software drivers (5.1).
static const ALCint kSurroundOutputChannels = 6;
// One send for the centre effect and one for the LFE effect that makeDedicatedEffects builds;
// createContext asks for them with the one driver that gets those effects.
static const ALCint kDedicatedEffectSends = 2;
// Written to the LFE effect as its gain, while makeClosedDevice stores the reciprocal, 1 / 250 =
// 0.004, as lfeLevelScale. The product of the two is 1.
static const float kLfeDedicatedGain = 250.0f;
// A level in dB that real treble values are not expected to equal, so the first setSharedFilter
// call after set-up differs from the cached level and is written.
static const float kUnsetObjectLevel = -999.0f;

// One row per reverb slot: reflections delay (s), reflections gain (dB), late gain (dB), decay
// time (s), decay HF ratio. Rows past 3 are zero, which OpenAL refuses, so at most four slots
// take a preset.
struct QeReverbPreset {
    float reflectionsDelay, reflectionsGain, lateGain, decayTime, decayHfRatio;
};
// Row i belongs to reverb slot i, and presetReverbEffects turns the dB columns into amplitudes:
// -20 dB becomes 0.1 and 0 dB becomes 1.0. In the zero rows it is the decay time that is out of
// range, as EAX reverb accepts no less than 0.1 s.
static const QeReverbPreset kReverbPresets[QE_SOUND_MAX_EFFECT_OBJECTS] = {
    {0.054f, -20.0f, -6.0f, 2.6f, 0.44f},
    {0.001f, 0.0f, -96.0f, 0.1f, 1.0f},
    {0.012f, -10.0f, -20.0f, 2.31f, 0.64f},
    {0.007f, -26.0f, -10.0f, 1.5f, 1.0f},
    {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0},
};

// The EFX entry points, fetched by name once a context is current.
struct QeEfxCalls {
    // Doubles as the mark that EFX is bound: set-up, release and qeSound_SetEffect test this one
    // pointer, which is enough because bindEfxCalls fills the whole table or leaves it all null.
    LPALGENEFFECTS genEffects;
    LPALDELETEEFFECTS deleteEffects;
    LPALISEFFECT isEffect;
    LPALEFFECTI effecti;
    LPALEFFECTF effectf;
    LPALEFFECTFV effectfv;
    LPALGENFILTERS genFilters;
    LPALDELETEFILTERS deleteFilters;
    LPALFILTERI filteri;
    LPALFILTERF filterf;
    LPALISFILTER isFilter;
    LPALGENAUXILIARYEFFECTSLOTS genSlots;
    LPALDELETEAUXILIARYEFFECTSLOTS deleteSlots;
    LPALISAUXILIARYEFFECTSLOT isSlot;
    LPALAUXILIARYEFFECTSLOTI sloti;
    LPALAUXILIARYEFFECTSLOTF slotf;
};
// The order must match the members of QeEfxCalls one for one, since bindEfxCalls stores entry i
// into the i-th pointer. Two swapped names would still compile and then call the wrong function.
static const char* const kEfxCallNames[] = {
    "alGenEffects", "alDeleteEffects", "alIsEffect", "alEffecti", "alEffectf", "alEffectfv",
    "alGenFilters", "alDeleteFilters", "alFilteri", "alFilterf", "alIsFilter",
    "alGenAuxiliaryEffectSlots", "alDeleteAuxiliaryEffectSlots", "alIsAuxiliaryEffectSlot",
    "alAuxiliaryEffectSloti", "alAuxiliaryEffectSlotf",
};
// Compares sizes only: 16 names times 8 bytes is 128 bytes in a 64-bit build. It catches a missing
// or extra entry, not a wrong order.
static_assert(sizeof(kEfxCallNames) / sizeof(kEfxCallNames[0]) * sizeof(void*) == sizeof(QeEfxCalls), "one name an entry");

typedef ALboolean (AL_APIENTRY* QeXRamSetBufferMode)(ALsizei count, ALuint* buffers, ALint value);

// The one definition of the closed state, used at start-up and again at the end of shut-down. Zero
// stands for no object in the names and pointers, so the fields set below are those whose resting
// value is not zero. The memset requires QeSoundDevice to stay a plain struct.
static QeSoundDevice makeClosedDevice()
{
    QeSoundDevice closed;
    memset(&closed, 0, sizeof(closed));
    // The same value setUpEfx computes when there are no reverb sends: centre at 0, LFE at 0 + 1.
    closed.lfeSendIndex = 1;
    closed.speakerMode = 2;
    closed.gainFloor = -72.0f;
    closed.speedOfSound = 343.0f;
    closed.lfeLevelScale = 1.0f / kLfeDedicatedGain;
    return closed;
}

static QeSoundDevice s_device = makeClosedDevice();
static QeEfxCalls s_efx;

static ALCdevice* openedDevice()
{
    return static_cast<ALCdevice*>(s_device.device);
}

static ALCcontext* currentContext()
{
    return static_cast<ALCcontext*>(s_device.context);
}

const QeSoundDevice& qeSoundGetDevice()
{
    return s_device;
}

// The same object that qeSoundGetDevice returns, but writable. Shut-down overwrites it in place,
// so a reference stays valid across a restart while the OpenAL names and pointers read from it do
// not.
QeSoundDevice& qeSoundDeviceState()
{
    return s_device;
}

// Records the code in the status word and hands it back, so an error path can do both in its
// return statement.
static QEerrno fail(QEerrno code)
{
    qeSoundSetStatus(code);
    return code;
}

// Twenty dB is a factor of ten: 0 gives 1.0, -6 about 0.5 and -20 gives 0.1. There is no floor, so
// -96 still gives about 0.000016 rather than 0.
static float decibelsToAmplitude(float decibels)
{
    return std::pow(10.0f, decibels / 20.0f);
}

// Logs the message's text, a space and OpenAL's text for the error (at most 511 characters).
static void reportAlError(QeSoundMessage message, ALenum error)
{
    const char* errorText = qeSoundAl().alGetString(error);
    char text[512];
    qeStringFormat(text, sizeof(text), "%s %s", qeSoundMessageText(message), errorText != nullptr ? errorText : "");
    // The finished text goes through "%s" so that a percent sign in OpenAL's wording is not taken
    // for a format directive.
    qeSoundLog(qeSoundMessageLevel(message), "%s", text);
}

// ALC keeps its errors per device, apart from the context's AL error, so this needs the device and
// alFailed does not see these errors.
static void reportAlcError(QeSoundMessage message, ALCdevice* device, ALCenum error)
{
    const char* errorText = qeSoundAl().alcGetString(device, error);
    char text[512];
    qeStringFormat(text, sizeof(text), "%s %s", qeSoundMessageText(message), errorText != nullptr ? errorText : "");
    qeSoundLog(qeSoundMessageLevel(message), "%s", text);
}

// The current AL error, logged with `message` when there is one; true when there was.
static bool alFailed(QeSoundMessage message)
{
    // Reading the error also clears it, and OpenAL keeps the first one until it is read. One check
    // can therefore cover several calls, but an old error would be blamed on the next step; that
    // is why many steps here begin with a bare alGetError.
    const ALenum error = qeSoundAl().alGetError();
    if (error == AL_NO_ERROR)
        return false;
    reportAlError(message, error);
    return true;
}

// Null when devices cannot be enumerated, which alcOpenDevice takes as a request for the default
// device. With a null device the specifier query returns a list of names separated by zero bytes,
// so read as a C string it is the first name.
static const char* defaultDeviceName()
{
    const QeSoundAlCalls& al = qeSoundAl();
    if (al.alcIsExtensionPresent(nullptr, "ALC_ENUMERATION_EXT") != ALC_TRUE)
        return nullptr;
    return al.alcGetString(nullptr, ALC_DEVICE_SPECIFIER);
}

// The device name of the settings' driver; unknown drivers become the default one.
static const char* chooseDeviceName(QeSoundSettings& settings, const char* defaultName)
{
    // Both ends are checked because the number is about to index kDriverDeviceNames. The
    // correction is written back to the settings, so openDevice and createContext work with the
    // driver really chosen.
    if (settings.driver < 0 || settings.driver >= QE_SOUND_DRIVER_COUNT) {
        qeSoundReport(QeSoundMessage::InitUnknownDriver, settings.driver, defaultName != nullptr ? defaultName : "");
        settings.driver = QE_SOUND_DRIVER_DEFAULT;
    }
    if (settings.driver == QE_SOUND_DRIVER_DEFAULT)
        return defaultName;
    qeSoundReport(QeSoundMessage::InitOverrideDriver, kDriverDeviceNames[settings.driver]);
    return kDriverDeviceNames[settings.driver];
}

// The context is also made this thread's own where OpenAL offers it: calls from the thread
// that runs the sound system then find it without taking OpenAL's global list lock.
static void takeThreadContext()
{
    const QeSoundAlCalls& al = qeSoundAl();
    // The second call runs only when the extension is present, and the flag is set only when both
    // succeed. Otherwise the context made current for the whole process goes on serving this
    // thread.
    s_device.threadContext = al.alcIsExtensionPresent(nullptr, "ALC_EXT_thread_local_context") == ALC_TRUE &&
                             al.alcSetThreadContext(currentContext()) == ALC_TRUE;
}

// The setting belongs to the calling thread, so this must run on the thread that ran
// takeThreadContext, and before the context is destroyed. Without a thread context it does
// nothing, so failure paths may call it at any stage.
static void releaseThreadContext()
{
    if (s_device.threadContext)
        qeSoundAl().alcSetThreadContext(nullptr);
    s_device.threadContext = false;
}

// Where the output stands, in seconds since the device's context started mixing. A device that
// reports its clock (ALC_SOFT_device_clock) is read: its mixed samples are exactly what a
// wave-file output has written, however far the writer has fallen behind the wall clock on a
// busy machine. Others are timed by the wall clock from the context's start. Any thread.
static std::mutex s_outputLock;
// This and the next two are guarded by s_outputLock, because qeSoundOutputSeconds may be called
// from any thread.
static std::chrono::steady_clock::time_point s_outputStart;
static bool s_outputStarted = false;
// Kept apart from s_device.device, which is read and written without a lock.
static ALCdevice* s_clockDevice = nullptr; // the open device, when it reports its clock

static void startOutputClock(ALCdevice* device)
{
    const QeSoundAlCalls& al = qeSoundAl();
    // Both the entry point and the device's extension are needed; with either missing the wall
    // clock is used.
    const bool clocked = al.alcGetInteger64vSOFT != nullptr && al.alcIsExtensionPresent(device, "ALC_SOFT_device_clock");
    std::lock_guard<std::mutex> held(s_outputLock);
    s_outputStart = std::chrono::steady_clock::now();
    s_outputStarted = true;
    s_clockDevice = clocked ? device : nullptr;
}

// Before the device closes.
static void stopOutputClock()
{
    // Taking the lock waits for a reader that is in the middle of a clock query. Once this
    // returns, no reader holds the device pointer, and the device can be closed.
    std::lock_guard<std::mutex> held(s_outputLock);
    s_clockDevice = nullptr;
}

// Returns -1 until a context has started the clock for the first time. The lock is held through
// the device query so that stopOutputClock cannot let the device close underneath it.
double qeSoundOutputSeconds()
{
    std::lock_guard<std::mutex> held(s_outputLock);
    if (!s_outputStarted)
        return -1.0;
    if (s_clockDevice != nullptr) {
        int64_t nanoseconds = 0;
        qeSoundAl().alcGetInteger64vSOFT(s_clockDevice, ALC_DEVICE_CLOCK_SOFT, 1, &nanoseconds);
        // The device clock counts nanoseconds: 2,500,000,000 becomes 2.5.
        return double(nanoseconds) * 1e-9;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - s_outputStart).count();
}

// Closes what a failed initialise opened.
static void releaseFailedOpen()
{
    const QeSoundAlCalls& al = qeSoundAl();
    // Teardown runs against the order of opening: the context is taken off the thread and the
    // process, then destroyed, then the clock lets go of the device, and only then is the device
    // closed. The context is null when openDevice or the context's creation failed, and this part
    // is skipped.
    if (s_device.context != nullptr) {
        releaseThreadContext();
        al.alcMakeContextCurrent(nullptr);
        al.alcDestroyContext(currentContext());
    }
    stopOutputClock();
    if (s_device.device != nullptr)
        al.alcCloseDevice(openedDevice());
    s_device.context = nullptr;
    s_device.device = nullptr;
}

static QEerrno openDevice(QeSoundSettings& settings, const char* name)
{
    const QeSoundAlCalls& al = qeSoundAl();
    s_device.device = al.alcOpenDevice(name);
    // A named driver that cannot be opened gets one more try as the default device; the default
    // itself is not retried. Setting the driver to default here makes the later choices of
    // attributes and effects follow the device that was opened.
    if (s_device.device == nullptr && settings.driver != QE_SOUND_DRIVER_DEFAULT) {
        qeSoundReport(QeSoundMessage::InitDriverNotFound);
        s_device.device = al.alcOpenDevice(nullptr);
        settings.driver = QE_SOUND_DRIVER_DEFAULT;
    }
    // Tested after the fallback, so a minimal driver that was replaced by the default device does
    // not set the option here.
    if (s_device.device != nullptr && settings.driver == QE_SOUND_DRIVER_MINIMAL)
        s_device.options |= QE_SOUND_OPTION_MINIMAL;
    if (s_device.device == nullptr) {
        qeSoundReport(QeSoundMessage::InitNoDriver);
        return fail(QE_ENOENT);
    }
    s_device.driver = settings.driver;
    const ALCenum error = al.alcGetError(openedDevice());
    if (error != ALC_NO_ERROR) {
        reportAlcError(QeSoundMessage::InitAlcFailed, openedDevice(), error);
        releaseFailedOpen();
        return fail(QE_EIO);
    }
    return QE_OK;
}

static QEerrno createContext(const QeSoundSettings& settings)
{
    const QeSoundAlCalls& al = qeSoundAl();
    ALCdevice* device = openedDevice();
    // Name and value pairs ended by a 0. Three pairs are fixed and at most one more is added, so 3
    // * 2 + 2 + 1 = 9 of the 12 entries are used; count again before adding pairs.
    ALCint attributes[12];
    int n = 0;
    attributes[n++] = ALC_MAX_AUXILIARY_SENDS;
    attributes[n++] = settings.driver == QE_SOUND_DRIVER_OTHER ? kDedicatedEffectSends : 0;
    attributes[n++] = ALC_MONO_SOURCES;
    attributes[n++] = ALCint(settings.channels);
    attributes[n++] = ALC_STEREO_SOURCES;
    attributes[n++] = settings.stereoVoices;
    if (settings.driver == QE_SOUND_DRIVER_OTHER) {
        if (al.alcIsExtensionPresent(device, "ALC_EXT_DEFAULT_FILTER_ORDER") == ALC_TRUE) {
            // The token is looked up by name at run time. An unknown name yields 0, which as a
            // pair's name would end the list, so the extension is checked first.
            attributes[n++] = al.alcGetEnumValue(device, "ALC_DEFAULT_FILTER_ORDER");
            attributes[n++] = 1;
        }
    } else if (settings.driver == QE_SOUND_DRIVER_MINIMAL || settings.driver == QE_SOUND_DRIVER_SOFTWARE) {
        attributes[n++] = al.alcGetEnumValue(device, "ALC_OUTPUT_CHANNELS");
        attributes[n++] = kSurroundOutputChannels;
    }
    attributes[n] = 0;

    // Drops any older device error, so that the check after alcMakeContextCurrent does not pick up
    // one from before the context was created.
    al.alcGetError(device);
    s_device.context = al.alcCreateContext(device, attributes);
    if (s_device.context == nullptr) {
        qeSoundReport(QeSoundMessage::InitNoContext);
        win32::MessageBoxA(nullptr, kNoContextBoxText, kNoContextBoxCaption, win32::MB_OK);
        releaseFailedOpen();
        return fail(QE_EIO);
    }
    // AL calls, alGetError included, need a current context, so the AL error check further down
    // has to come after this.
    al.alcMakeContextCurrent(currentContext());
    startOutputClock(device);
    const ALCenum contextError = al.alcGetError(device);
    if (contextError != ALC_NO_ERROR) {
        reportAlcError(QeSoundMessage::InitSetContextFailed, device, contextError);
        releaseFailedOpen();
        return fail(QE_EIO);
    }
    if (alFailed(QeSoundMessage::InitEarlyAlError)) {
        releaseFailedOpen();
        return fail(QE_EIO);
    }
    takeThreadContext();
    return QE_OK;
}

// Only writes to the log. An error during the queries is reported and initialisation goes on.
static void logDriverDiagnostics()
{
    const QeSoundAlCalls& al = qeSoundAl();
    ALCdevice* device = openedDevice();
    ALCint major = 0, minor = 0;
    al.alcGetIntegerv(device, ALC_MAJOR_VERSION, 1, &major);
    al.alcGetIntegerv(device, ALC_MINOR_VERSION, 1, &minor);
    qeSoundReport(QeSoundMessage::DriverVersion, major, minor);
    qeSoundReport(QeSoundMessage::DriverRenderer, al.alGetString(AL_RENDERER));
    qeSoundReport(QeSoundMessage::DriverVendor, al.alGetString(AL_VENDOR));
    qeSoundReport(QeSoundMessage::DriverDevice, al.alcGetString(device, ALC_DEVICE_SPECIFIER));
    qeSoundReport(QeSoundMessage::DriverExtensions, al.alGetString(AL_EXTENSIONS));
    const ALCenum error = al.alcGetError(device);
    if (error != ALC_NO_ERROR)
        reportAlcError(QeSoundMessage::DriverDiagnosticsFailed, device, error);
    qeSoundReport(QeSoundMessage::DriverAlcExtensions, al.alcGetString(device, ALC_EXTENSIONS));
}

// Leaves the stored entry point null unless both the extension and the function are there;
// makeChannels tests that pointer before using either X-RAM field.
static void detectXRam()
{
    const QeSoundAlCalls& al = qeSoundAl();
    if (al.alIsExtensionPresent("EAX-RAM") != AL_TRUE)
        return;
    void* setBufferMode = al.alGetProcAddress("EAXSetBufferMode");
    if (setBufferMode == nullptr)
        return;
    qeSoundReport(QeSoundMessage::XRamDisabled);
    s_device.xRamSetBufferMode = setBufferMode;
    s_device.xRamStorageAccessible = al.alGetEnumValue("AL_STORAGE_ACCESSIBLE");
}

// The number of sends a voice may use, before the limit of wanted slots.
static int32_t askEffectSends(int32_t driver)
{
    // Two is assumed for this driver without asking the device.
    if (driver == QE_SOUND_DRIVER_DIRECTSOUND_SOFTWARE) {
        qeSoundReport(QeSoundMessage::AssumeTwoSends);
        return 2;
    }
    const QeSoundAlCalls& al = qeSoundAl();
    ALCint sends = 0;
    // Clears an older device error, which would otherwise make a good query count as failed and
    // cost the device its reverbs.
    al.alcGetError(openedDevice());
    al.alcGetIntegerv(openedDevice(), ALC_MAX_AUXILIARY_SENDS, 1, &sends);
    const ALCenum error = al.alcGetError(openedDevice());
    if (error != ALC_NO_ERROR) {
        reportAlcError(QeSoundMessage::SendSetupFailed, openedDevice(), error);
        return 0;
    }
    if (sends <= 0) {
        qeSoundReport(QeSoundMessage::NoSendsOnDriver, kDriverDeviceNames[driver]);
        return 0;
    }
    return sends;
}

static bool bindEfxCalls()
{
    // Treats the struct as an array of pointers, which works as long as its members are all
    // function pointers in the order of kEfxCallNames.
    void** entries = reinterpret_cast<void**>(&s_efx);
    for (size_t i = 0; i < sizeof(kEfxCallNames) / sizeof(kEfxCallNames[0]); ++i) {
        entries[i] = qeSoundAl().alGetProcAddress(kEfxCallNames[i]);
        if (entries[i] == nullptr) {
            // One missing function clears the whole table, so the rest of the code need test only
            // a single entry and never meets a half-filled one.
            memset(&s_efx, 0, sizeof(s_efx));
            return false;
        }
    }
    return true;
}

// Gives back the reverb effects and slots [from, count): made, but not in use.
static void dropReverbs(int32_t from, int32_t count, bool slots, bool effects)
{
    // Works on the tail of the arrays and leaves sendCount to the caller, which lowers it to
    // `from`. From 3 with a count of 8, five names from entry 3 on are deleted and entries 0 to 2
    // stay in use.
    if (from >= count)
        return;
    if (effects)
        s_efx.deleteEffects(count - from, &s_device.effectObjects[from]);
    if (slots)
        s_efx.deleteSlots(count - from, &s_device.effectSlots[from]);
    for (int32_t i = from; i < count; ++i)
        s_device.effectObjects[i] = s_device.effectSlots[i] = 0;
    // Discards an error from the deletes, so that the next alFailed does not report it under
    // another step's message.
    qeSoundAl().alGetError();
}

static void makeReverbSlots()
{
    const int32_t count = s_device.sendCount;
    if (count == 1)
        qeSoundReport(QeSoundMessage::OneSend);
    else
        qeSoundReport(QeSoundMessage::Sends, count);
    qeSoundAl().alGetError();
    s_efx.genSlots(count, s_device.effectSlots);
    if (alFailed(QeSoundMessage::GenSlotsFailed)) {
        qeSoundReport(QeSoundMessage::SlotsLocked);
        memset(s_device.effectSlots, 0, sizeof(s_device.effectSlots));
        // With no sends, the preset and slot loops that follow have nothing to do, and the first
        // shared filter takes entry 0.
        s_device.sendCount = 0;
        return;
    }
    s_efx.genEffects(count, s_device.effectObjects);
    if (alFailed(QeSoundMessage::GenEffectsFailed)) {
        memset(s_device.effectObjects, 0, sizeof(s_device.effectObjects));
        // No effects were made, so only the slots are given back.
        dropReverbs(0, count, true, false);
        s_device.sendCount = 0;
    }
}

static void presetReverbEffects()
{
    const int32_t count = s_device.sendCount;
    for (int32_t i = 0; i < count; ++i) {
        const QeReverbPreset& preset = kReverbPresets[i];
        const ALuint effect = s_device.effectObjects[i];
        // The type comes first: the reverb parameters exist only on an effect of this type, and
        // setting the type resets them to defaults.
        s_efx.effecti(effect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
        s_efx.effectf(effect, AL_EAXREVERB_GAIN, 1.0f);
        s_efx.effectf(effect, AL_EAXREVERB_GAINHF, 1.0f);
        s_efx.effectf(effect, AL_EAXREVERB_REFLECTIONS_GAIN, decibelsToAmplitude(preset.reflectionsGain));
        s_efx.effectf(effect, AL_EAXREVERB_REFLECTIONS_DELAY, preset.reflectionsDelay);
        s_efx.effectf(effect, AL_EAXREVERB_LATE_REVERB_GAIN, decibelsToAmplitude(preset.lateGain));
        s_efx.effectf(effect, AL_EAXREVERB_DECAY_TIME, preset.decayTime);
        s_efx.effectf(effect, AL_EAXREVERB_DECAY_HFRATIO, preset.decayHfRatio);
        // The first refused preset ends the list and the reverbs before it survive. With eight
        // sends, the decay time of 0 is refused at i = 4, entries 4 to 7 are deleted and sendCount
        // becomes 4.
        if (alFailed(QeSoundMessage::PresetFailed)) {
            dropReverbs(i, count, true, true);
            s_device.sendCount = i;
            return;
        }
    }
}

static void setUpReverbSlots()
{
    const int32_t count = s_device.sendCount;
    for (int32_t i = 0; i < count; ++i) {
        const ALuint slot = s_device.effectSlots[i];
        // A slot copies the effect as it is at this moment, so the presets must already have been
        // written.
        s_efx.sloti(slot, AL_EFFECTSLOT_EFFECT, ALint(s_device.effectObjects[i]));
        s_efx.slotf(slot, AL_EFFECTSLOT_GAIN, 1.0f);
        // Turns off OpenAL's own adjustment of the sends by source position.
        s_efx.sloti(slot, AL_EFFECTSLOT_AUXILIARY_SEND_AUTO, AL_FALSE);
        if (alFailed(QeSoundMessage::SlotSetupFailed)) {
            // The slot may already hold its effect, so it is emptied before both are deleted. The
            // slots before it stay in use.
            s_efx.sloti(slot, AL_EFFECTSLOT_EFFECT, AL_EFFECT_NULL);
            dropReverbs(i, count, true, true);
            s_device.sendCount = i;
            return;
        }
    }
}

// A pass-through lowpass filter; true when it was made and set. A filter made but not set
// stays in *name, so shut-down deletes it.
static bool makeLowpassFilter(ALuint* name, QeSoundMessage genFailed, QeSoundMessage setFailed)
{
    s_efx.genFilters(1, name);
    if (alFailed(genFailed)) {
        *name = 0;
        return false;
    }
    s_efx.filteri(*name, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
    s_efx.filterf(*name, AL_LOWPASS_GAIN, 1.0f);
    s_efx.filterf(*name, AL_LOWPASS_GAINHF, 1.0f);
    return !alFailed(setFailed);
}

static void makeSharedFilters()
{
    // Shared filters live in the same array as the reverb effects, straight after them: with three
    // reverbs the filter is entry 3, which is also its routing bit.
    const int32_t first = s_device.sendCount;
    int32_t count = 1;
    // When reverbs fill every entry the count becomes 0 and there is no shared filter. It cannot
    // go negative, because setUpEfx limits sendCount to the array size.
    if (first + count > QE_SOUND_MAX_EFFECT_OBJECTS) {
        qeSoundReport(QeSoundMessage::FiltersClamped, count, QE_SOUND_MAX_EFFECT_OBJECTS - first, QE_SOUND_MAX_EFFECT_OBJECTS);
        count = QE_SOUND_MAX_EFFECT_OBJECTS - first;
    }
    s_device.filterCount = count;
    if (count <= 0)
        return;
    qeSoundAl().alGetError();
    s_efx.genFilters(count, &s_device.effectObjects[first]);
    if (alFailed(QeSoundMessage::GenFiltersFailed)) {
        s_device.filterCount = 0;
        return;
    }
    for (int32_t k = 0; k < count; ++k) {
        const ALuint filter = s_device.effectObjects[first + k];
        s_efx.filteri(filter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
        s_efx.filterf(filter, AL_LOWPASS_GAIN, 1.0f);
        s_efx.filterf(filter, AL_LOWPASS_GAINHF, 1.0f);
        if (alFailed(QeSoundMessage::FilterSetupFailed)) {
            s_device.filterCount = k;
            break;
        }
    }
    // The shared filters are offered only together with the per-voice filter. If that one fails,
    // filterCount drops to 0 and the filterMask computed later is empty.
    if (s_device.filterCount > 0 &&
        !makeLowpassFilter(&s_device.voiceFilter, QeSoundMessage::PerVoiceGenFilterFailed, QeSoundMessage::PerVoiceFilterSetupFailed))
        s_device.filterCount = 0;
}

static void makeWetSendFilter()
{
    if ((s_device.options & QE_SOUND_OPTION_MINIMAL) != 0)
        return;
    // A failure here also withdraws the shared filters, even though they were set up.
    if (!makeLowpassFilter(&s_device.wetSendFilter, QeSoundMessage::PerVoiceGenFilterFailed, QeSoundMessage::PerVoiceFilterSetupFailed))
        s_device.filterCount = 0;
}

// A dedicated-output effect in a slot of its own; false leaves the effect 0. The gain message,
// when given, is reported without giving up the effect.
static bool makeDedicatedEffect(ALuint* slot, ALuint* effect, ALenum type, float gain, QeSoundMessage slotFailed,
                                QeSoundMessage effectFailed, QeSoundMessage gainFailed, QeSoundMessage bindFailed,
                                QeSoundMessage tweakFailed, bool gainFailureKeepsEffect)
{
    // The order matters: the type must be set before the dedicated gain exists, and the gain must
    // be set before the slot takes its copy of the effect in the last step.
    s_efx.genSlots(1, slot);
    if (alFailed(slotFailed)) {
        *slot = 0;
        return false;
    }
    s_efx.genEffects(1, effect);
    if (alFailed(effectFailed)) {
        *effect = 0;
        return false;
    }
    s_efx.effecti(*effect, AL_EFFECT_TYPE, type);
    // From here on a failure leaves the generated name in *effect, and the caller hands it to
    // dropDedicatedEffect.
    if (alFailed(effectFailed))
        return false;
    s_efx.slotf(*slot, AL_EFFECTSLOT_GAIN, 1.0f);
    s_efx.sloti(*slot, AL_EFFECTSLOT_AUXILIARY_SEND_AUTO, AL_FALSE);
    if (alFailed(tweakFailed))
        return false;
    s_efx.effectf(*effect, AL_DEDICATED_GAIN, gain);
    // alFailed has to stand first: it logs and clears the error even when the flag then lets the
    // effect live on with the gain it had.
    if (alFailed(gainFailed) && !gainFailureKeepsEffect)
        return false;
    s_efx.sloti(*slot, AL_EFFECTSLOT_EFFECT, ALint(*effect));
    return !alFailed(bindFailed);
}

// The effect of a failed dedicated set-up is given back at once; its slot goes at shut-down.
static void dropDedicatedEffect(ALuint* effect)
{
    if (*effect != 0)
        s_efx.deleteEffects(1, effect);
    *effect = 0;
    qeSoundAl().alGetError();
}

static void makeDedicatedEffects()
{
    // The result is ignored on purpose of order only in the sense that nothing below depends on
    // it: a failed filter is logged, and the centre and LFE effects are still tried.
    makeLowpassFilter(&s_device.centreFilter, QeSoundMessage::CentreFilterFailed, QeSoundMessage::CentreFilterFailed);
    if (!makeDedicatedEffect(&s_device.centreSlot, &s_device.centreEffect, AL_EFFECT_DEDICATED_DIALOGUE, 1.0f,
                             QeSoundMessage::CentreSlotFailed, QeSoundMessage::CentreEffectFailed,
                             QeSoundMessage::CentreTweakFailed, QeSoundMessage::CentreBindFailed,
                             QeSoundMessage::CentreTweakFailed, false))
        dropDedicatedEffect(&s_device.centreEffect);
    makeLowpassFilter(&s_device.lfeFilter, QeSoundMessage::LfeFilterFailed, QeSoundMessage::LfeFilterFailed);
    if (!makeDedicatedEffect(&s_device.lfeSlot, &s_device.lfeEffect, AL_EFFECT_DEDICATED_LOW_FREQUENCY_EFFECT,
                             kLfeDedicatedGain, QeSoundMessage::LfeSlotFailed, QeSoundMessage::LfeEffectFailed,
                             QeSoundMessage::LfeGainFailed, QeSoundMessage::LfeBindFailed,
                             QeSoundMessage::LfeTweakFailed, true))
        dropDedicatedEffect(&s_device.lfeEffect);
}

static void setUpEfx(const QeSoundSettings& settings)
{
    int32_t wanted = int32_t(settings.effects);
    // Compared as unsigned, so a huge value that turned negative in the conversion above is caught
    // too and replaced by the maximum.
    if (settings.effects > uint32_t(QE_SOUND_MAX_EFFECT_OBJECTS)) {
        qeSoundReport(QeSoundMessage::ReverbClamped, int32_t(settings.effects), QE_SOUND_MAX_EFFECT_OBJECTS, QE_SOUND_MAX_EFFECT_OBJECTS);
        wanted = QE_SOUND_MAX_EFFECT_OBJECTS;
    }
    int32_t sends = wanted > 0 ? askEffectSends(s_device.driver) : 0;
    // The smaller of the two counts wins: four wanted on a device with two sends gives two
    // reverbs.
    s_device.sendCount = sends < wanted ? sends : wanted;
    if (s_device.sendCount > QE_SOUND_MAX_EFFECT_OBJECTS)
        s_device.sendCount = QE_SOUND_MAX_EFFECT_OBJECTS;

    // Tried even when there are no sends, since the shared filters and the dedicated effects need
    // the same functions.
    if (!bindEfxCalls()) {
        qeSoundReport(QeSoundMessage::EfxBindFailed);
        s_device.sendCount = 0;
        s_device.filterCount = 0;
    } else {
        // The reverb steps can each lower sendCount, and makeSharedFilters places its filters
        // right after the last surviving reverb, so it must run after them.
        if (s_device.sendCount > 0)
            makeReverbSlots();
        presetReverbEffects();
        setUpReverbSlots();
        makeSharedFilters();
        makeWetSendFilter();
    }
    // Computed once sendCount has settled: two reverbs put the centre send at 2 and the LFE send
    // at 3.
    s_device.centreSendIndex = s_device.sendCount;
    s_device.lfeSendIndex = s_device.sendCount + 1;
    if (s_efx.genEffects != nullptr && s_device.driver == QE_SOUND_DRIVER_OTHER)
        makeDedicatedEffects();
    for (float& level : s_device.objectLevels)
        level = kUnsetObjectLevel;
    // One bit for each shared filter, above the reverb bits. With sendCount 3 and filterCount 1
    // this is ((1 << 1) - 1) << 3 = 8; with no filters it is 0.
    s_device.filterMask = ((1u << s_device.filterCount) - 1u) << s_device.sendCount;
}

static void setUpEffects(const QeSoundSettings& settings)
{
    const QeSoundAlCalls& al = qeSoundAl();
    ALCdevice* device = openedDevice();
    const bool efxPresent = al.alcIsExtensionPresent(device, "ALC_EXT_EFX") == ALC_TRUE;
    // These two drivers go without effects even when the extension is reported. The entry points
    // then stay null, so qeSound_SetEffect and the lowpass setters do nothing.
    if (!efxPresent || s_device.driver == QE_SOUND_DRIVER_NFORCE || s_device.driver == QE_SOUND_DRIVER_MINIMAL) {
        qeSoundReport(QeSoundMessage::NoEfx);
        s_device.sendCount = 0;
        s_device.filterCount = 0;
        s_device.filterMask = 0;
        qeSoundReport(QeSoundMessage::NoReverb);
    } else {
        ALCint major = 0, minor = 0;
        al.alcGetIntegerv(device, ALC_EFX_MAJOR_VERSION, 1, &major);
        al.alcGetIntegerv(device, ALC_EFX_MINOR_VERSION, 1, &minor);
        qeSoundReport(QeSoundMessage::EfxVersion, major, minor);
        const ALCenum error = al.alcGetError(device);
        if (error != ALC_NO_ERROR)
            reportAlcError(QeSoundMessage::EfxDiagnosticsFailed, device, error);
        setUpEfx(settings);
        if (s_device.sendCount == 0)
            qeSoundReport(QeSoundMessage::NoReverb);
    }
    if (s_device.filterCount == 0)
        qeSoundReport(QeSoundMessage::NoFilters);
}

static void detectSourceExtensions()
{
    const QeSoundAlCalls& al = qeSoundAl();
    // Both extensions or neither: otherwise the two parameter fields keep the 0 of the closed
    // state.
    if (al.alIsExtensionPresent("AL_EXT_SOURCE_RADIUS") == AL_TRUE && al.alIsExtensionPresent("AL_EXT_STEREO_ANGLES") == AL_TRUE) {
        s_device.sourceRadiusParameter = AL_SOURCE_RADIUS;
        s_device.stereoAnglesParameter = AL_STEREO_ANGLES;
    }
}

static QEerrno makeChannels(QeSoundSettings& settings)
{
    const QeSoundAlCalls& al = qeSoundAl();
    const uint32_t wanted = settings.channels;
    al.alGetError();
    // Two buffers for each channel, made in one call: channel i owns names 2i and 2i + 1, so
    // channel 3 has entries 6 and 7.
    al.alGenBuffers(ALsizei(2 * wanted), s_device.bufferNames);
    if (alFailed(QeSoundMessage::GenBuffersFailed)) {
        memset(s_device.bufferNames, 0, sizeof(s_device.bufferNames));
        qeSound_ShutDown();
        return fail(QE_EIO);
    }
    if (s_device.xRamSetBufferMode != nullptr) {
        QeXRamSetBufferMode setBufferMode = reinterpret_cast<QeXRamSetBufferMode>(s_device.xRamSetBufferMode);
        if (setBufferMode(ALsizei(2 * wanted), s_device.bufferNames, s_device.xRamStorageAccessible) != AL_TRUE)
            qeSoundReport(QeSoundMessage::XRamModeFailed);
    }
    for (uint32_t i = 0; i < wanted; ++i) {
        QeSoundChannel& channel = s_device.channels[i];
        channel.buffers[0] = s_device.bufferNames[2 * i];
        channel.buffers[1] = s_device.bufferNames[2 * i + 1];
        channel.currentBuffer = 0;
        // Made one at a time, so that a device that runs out of sources still leaves a usable
        // count.
        al.alGenSources(1, &channel.source);
        const ALenum error = al.alGetError();
        if (error == AL_NO_ERROR) {
            // Raised after each success, so a shut-down from the failure path below deletes
            // exactly the sources that were made.
            s_device.channelCount = i + 1;
            continue;
        }
        channel.source = 0;
        // Here i is the number of sources made. If 64 were wanted and the one at i = 40 fails, the
        // system runs with 40, provided the minimum is no higher; below the minimum,
        // initialisation fails. The settings receive the real number.
        if (i >= QE_SOUND_MIN_CHANNELS) {
            qeSoundReport(QeSoundMessage::SourcesShort, int32_t(wanted), int32_t(i));
            settings.channels = i;
            break;
        }
        reportAlError(QeSoundMessage::GenSourcesFailed, error);
        qeSound_ShutDown();
        // The code is recorded after the shut-down, so that it is the last one this path writes to
        // the status word.
        return fail(QE_EIO);
    }
    for (uint32_t i = 0; i < s_device.channelCount; ++i) {
        QeSoundChannel& channel = s_device.channels[i];
        channel.name = kUnusedChannelName;
        channel.parametersChanged = channel.inUse = channel.looping = channel.isNew = false;
        channel.nonPositional = channel.filterChanged = channel.stopRequested = channel.centreRouted = false;
    }
    return QE_OK;
}

// Expects a closed device, because openDevice overwrites the stored one without looking. The
// settings are also output: driver and channels are rewritten to what is really used. openDevice
// and createContext clean up after themselves; every later failure goes through qeSound_ShutDown,
// which copes with a half-built device.
QEerrno qeSound_Initialise(QeSoundSettings& settings)
{
    if (settings.channels == 0) {
        qeSoundReport(QeSoundMessage::InitChannelsZero);
        return fail(QE_ENOMEM);
    }
    const char* defaultName = defaultDeviceName();
    const char* name = chooseDeviceName(settings, defaultName);
    QEerrno err = openDevice(settings, name);
    if (err != QE_OK)
        return err;
    err = createContext(settings);
    if (err != QE_OK)
        return err;
    logDriverDiagnostics();
    detectXRam();
    setUpEffects(settings);
    detectSourceExtensions();

    const QeSoundAlCalls& al = qeSoundAl();
    // Failing to load Vorbis is fatal, and the device that is already open is shut down again.
    s_device.vorbisLoaded = al.loadVorbis();
    if (!s_device.vorbisLoaded) {
        qeSoundReport(QeSoundMessage::VorbisFailed);
        qeSound_ShutDown();
        return fail(QE_ENOSYS);
    }
    s_device.gainFloor = settings.noiseFloor;
    // Keeps makeChannels inside the device's fixed channel and buffer arrays.
    if (settings.channels > QE_SOUND_MAX_CHANNELS) {
        qeSoundReport(QeSoundMessage::ChannelsCapped, int32_t(settings.channels), int32_t(QE_SOUND_MAX_CHANNELS));
        settings.channels = QE_SOUND_MAX_CHANNELS;
    }
    err = makeChannels(settings);
    if (err != QE_OK)
        return err;

    // Attenuation and Doppler are the sound system's own work.
    al.alDistanceModel(AL_NONE);
    al.alDopplerFactor(0.0f);
    // A failure here is logged and cleared but does not stop initialisation, unlike the device
    // error checked next.
    alFailed(QeSoundMessage::DopplerFailed);
    const ALCenum error = al.alcGetError(openedDevice());
    if (error != ALC_NO_ERROR) {
        reportAlcError(QeSoundMessage::AlcInitFailed, openedDevice(), error);
        qeSound_ShutDown();
        return fail(QE_EIO);
    }
    return QE_OK;
}

// Name 0 means the object was never made or is already gone. The name is cleared even when the
// delete fails, so a second call does nothing.
static void deleteIfPresent(ALuint* name, void (AL_APIENTRY* remove)(ALsizei, const ALuint*), QeSoundMessage failed)
{
    if (*name == 0)
        return;
    remove(1, name);
    alFailed(failed);
    *name = 0;
}

static void releaseDedicatedEffect(ALuint* slot, ALuint* effect, QeSoundMessage unbindFailed,
                                   QeSoundMessage effectFailed, QeSoundMessage slotFailed)
{
    // The effect is taken out of its slot before it is deleted. The slot is released separately,
    // since a failed set-up can leave a slot whose effect was already dropped.
    if (*effect != 0) {
        s_efx.sloti(*slot, AL_EFFECTSLOT_EFFECT, AL_EFFECT_NULL);
        alFailed(unbindFailed);
        deleteIfPresent(effect, s_efx.deleteEffects, effectFailed);
    }
    deleteIfPresent(slot, s_efx.deleteSlots, slotFailed);
}

static void releaseEfxObjects()
{
    if (s_efx.genEffects == nullptr)
        return;
    if (s_device.sendCount > 0) {
        for (int32_t i = 0; i < s_device.sendCount; ++i)
            s_efx.sloti(s_device.effectSlots[i], AL_EFFECTSLOT_EFFECT, AL_EFFECT_NULL);
        // Covers only the first sendCount entries; the shared filters behind them in the array are
        // filters, not effects, and must not be passed here.
        s_efx.deleteEffects(s_device.sendCount, s_device.effectObjects);
        alFailed(QeSoundMessage::ShutDownDeleteEffectsFailed);
        s_efx.deleteSlots(s_device.sendCount, s_device.effectSlots);
        alFailed(QeSoundMessage::ShutDownDeleteSlotsFailed);
        s_device.sendCount = 0;
    }
    releaseDedicatedEffect(&s_device.centreSlot, &s_device.centreEffect, QeSoundMessage::ShutDownCentreUnbindFailed,
                           QeSoundMessage::ShutDownCentreEffectFailed, QeSoundMessage::ShutDownCentreSlotFailed);
    releaseDedicatedEffect(&s_device.lfeSlot, &s_device.lfeEffect, QeSoundMessage::ShutDownLfeUnbindFailed,
                           QeSoundMessage::ShutDownLfeEffectFailed, QeSoundMessage::ShutDownLfeSlotFailed);
    deleteIfPresent(&s_device.wetSendFilter, s_efx.deleteFilters, QeSoundMessage::ShutDownWetFilterFailed);
    deleteIfPresent(&s_device.voiceFilter, s_efx.deleteFilters, QeSoundMessage::ShutDownVoiceFilterFailed);
    deleteIfPresent(&s_device.centreFilter, s_efx.deleteFilters, QeSoundMessage::ShutDownCentreFilterFailed);
    deleteIfPresent(&s_device.lfeFilter, s_efx.deleteFilters, QeSoundMessage::ShutDownLfeFilterFailed);
}

// Can be called at any stage, from a failed initialise or twice in a row: once the closed state is
// restored, the whole device part is skipped.
void qeSound_ShutDown()
{
    const QeSoundAlCalls& al = qeSoundAl();
    if (s_device.device != nullptr || s_device.context != nullptr) {
        qeSoundReport(QeSoundMessage::ShutDownClosing);
        for (uint32_t i = 0; i < s_device.channelCount; ++i) {
            // Streams and sources go before the effect objects, because OpenAL refuses to delete
            // an effect slot that a source still sends to.
            qeSoundReleaseStream(s_device.channels[i]);
            al.alSourceStop(s_device.channels[i].source);
            al.alDeleteSources(1, &s_device.channels[i].source);
        }
        al.alGetError();
        releaseEfxObjects();
        // Buffers and shared filters go with the context and device.
        releaseThreadContext();
        // The context must no longer be current when it is destroyed.
        al.alcMakeContextCurrent(nullptr);
        al.alcDestroyContext(currentContext());
        // Read while the device is still open, since the error is kept by the device.
        const ALCenum error = al.alcGetError(openedDevice());
        if (error != ALC_NO_ERROR)
            reportAlcError(QeSoundMessage::ShutDownDestroyContextFailed, openedDevice(), error);
        stopOutputClock();
        al.alcCloseDevice(openedDevice());
    }
    // A library found without all its entry points is held too, though not loaded.
    al.unloadVorbis();
    // The speaker mode is the one field carried over the reset, so a chosen mode outlives a
    // restart of the device.
    const int32_t speakerMode = s_device.speakerMode;
    s_device = makeClosedDevice();
    s_device.speakerMode = speakerMode;
    // With the entry points gone, calls to qeSound_SetEffect and the lowpass setters after
    // shut-down return without touching OpenAL.
    memset(&s_efx, 0, sizeof(s_efx));
}

// Each group of parameters has its own check, so the log tells which group was refused. A refused
// value leaves the effect's earlier one in place, and the remaining groups are still written and
// handed to the slot.
static void setReverbEffect(int32_t index, const QeSoundReverbParameters& p)
{
    const ALuint effect = s_device.effectObjects[index];
    qeSoundAl().alGetError();
    s_efx.effectf(effect, AL_EAXREVERB_GAINHF, decibelsToAmplitude(p.treble));
    s_efx.effectf(effect, AL_EAXREVERB_GAINLF, decibelsToAmplitude(p.bass));
    if (alFailed(QeSoundMessage::SetEffectReverbFilterFailed))
        qeSoundSetStatus(QE_ERANGE);
    s_efx.effectfv(effect, AL_EAXREVERB_REFLECTIONS_PAN, p.direction);
    s_efx.effectfv(effect, AL_EAXREVERB_LATE_REVERB_PAN, p.direction);
    if (alFailed(QeSoundMessage::SetEffectDirectionFailed))
        qeSoundSetStatus(QE_ERANGE);
    s_efx.effectf(effect, AL_EAXREVERB_REFLECTIONS_GAIN, decibelsToAmplitude(p.early));
    if (alFailed(QeSoundMessage::SetEffectEarlyLevelFailed))
        qeSoundSetStatus(QE_ERANGE);
    s_efx.effectf(effect, AL_EAXREVERB_REFLECTIONS_DELAY, p.predelay);
    if (alFailed(QeSoundMessage::SetEffectEarlyTimeFailed))
        qeSoundSetStatus(QE_ERANGE);
    s_efx.effectf(effect, AL_EAXREVERB_LATE_REVERB_GAIN, decibelsToAmplitude(p.late));
    s_efx.effectf(effect, AL_EAXREVERB_DECAY_TIME, p.decay);
    s_efx.effectf(effect, AL_EAXREVERB_DECAY_HFRATIO, p.damping);
    if (alFailed(QeSoundMessage::SetEffectLateFailed))
        qeSoundSetStatus(QE_ERANGE);
    // A slot copies its effect when given it, so the changes take hold only now.
    s_efx.sloti(s_device.effectSlots[index], AL_EFFECTSLOT_EFFECT, ALint(effect));
    // The changed bit is set only when the slot accepted the effect; index 2 sets bit 2, value 4.
    if (alFailed(QeSoundMessage::SetEffectSlotFailed))
        qeSoundSetStatus(QE_EINVAL);
    else
        s_device.changedMask |= 1u << index;
}

static void setSharedFilter(int32_t index, float treble)
{
    // An exact comparison with the last level written, so repeating the same treble costs no
    // OpenAL call and does not mark the filter as changed.
    if (s_device.objectLevels[index] == treble)
        return;
    qeSoundAl().alGetError();
    s_efx.filterf(s_device.effectObjects[index], AL_LOWPASS_GAINHF, decibelsToAmplitude(treble));
    if (alFailed(QeSoundMessage::SetEffectFilterFailed)) {
        qeSoundSetStatus(QE_ERANGE);
        return;
    }
    s_device.changedMask |= 1u << index;
    // Stored only after success, so a refused level is tried again on the next call.
    s_device.objectLevels[index] = treble;
}

void qeSound_SetEffect(int32_t objectIndex, const QeSoundReverbParameters& parameters)
{
    if (objectIndex < 0 || objectIndex >= QE_SOUND_MAX_EFFECT_OBJECTS || s_efx.genEffects == nullptr)
        return;
    // The index decides the kind of object. With three reverbs and one shared filter, 0 to 2 are
    // reverbs, 3 is the filter, which uses only the treble, and higher numbers are ignored.
    if (objectIndex < s_device.sendCount)
        setReverbEffect(objectIndex, parameters);
    else if ((s_device.filterMask & (1u << objectIndex)) != 0)
        setSharedFilter(objectIndex, parameters.treble);
}

// Takes linear gains, not dB. True means that EFX is bound and the calls were made; the AL error
// is left for the caller to check. A source keeps the copy it took when the filter was attached,
// so it must be given the filter again to hear the change.
bool qeSoundSetLowpass(uint32_t filter, float gain, float gainHf)
{
    if (s_efx.filterf == nullptr)
        return false;
    s_efx.filterf(filter, AL_LOWPASS_GAIN, gain);
    s_efx.filterf(filter, AL_LOWPASS_GAINHF, gainHf);
    return true;
}

bool qeSoundSetLowpassGainHf(uint32_t filter, float gainHf)
{
    if (s_efx.filterf == nullptr)
        return false;
    s_efx.filterf(filter, AL_LOWPASS_GAINHF, gainHf);
    return true;
}

// Stores and logs the mode without touching the device or its context. Modes 1 to 6 are accepted,
// so 0 and 7 return false and leave the current mode as it was.
bool qeSoundSetSpeakerMode(int32_t mode)
{
    if (mode == s_device.speakerMode) {
        qeSoundReport(QeSoundMessage::SpeakersUnchanged);
        return true;
    }
    if (mode < 1 || mode > 6)
        return false;
    qeSoundReport(QeSoundMessage::SpeakersIgnored, mode);
    s_device.speakerMode = mode;
    return true;
}

int32_t qeSoundGetSpeakerMode()
{
    return s_device.speakerMode;
}

} // namespace qevo
