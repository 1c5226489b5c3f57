// The counting, failing OpenAL double over OpenAL Soft.
#include "QeSoundAlDouble.h"

#include <AL/alext.h>
#include <AL/efx.h>

#include <cstring>

using namespace qevo;

namespace qetest {

// OpenAL's functions carry no user pointer, so the wrappers find their double through this. One
// double can be in place at a time, and a wrapper called without one would dereference null.
QeSoundAlDouble* QeSoundAlDouble::current = nullptr;

namespace {

// Counts the call and gives the double in place. A wrapper goes through here once per call,
// directly or through `record`, or allCalls would count it twice.
QeSoundAlDouble& d()
{
    ++QeSoundAlDouble::current->allCalls;
    return *QeSoundAlDouble::current;
}

const QeSoundAlCalls& real()
{
    return qeSoundRealAlCalls();
}

ALCboolean isAlcExtensionPresent(ALCdevice* device, const ALCchar* name)
{
    d();
    return real().alcIsExtensionPresent(device, name);
}
const ALCchar* alcText(ALCdevice* device, ALCenum param)
{
    d();
    return real().alcGetString(device, param);
}
ALCdevice* openDevice(const ALCchar* name)
{
    QeSoundAlDouble& dbl = d();
    if (dbl.failsNow())
        return nullptr;
    // A null name asks OpenAL for its default device, so a test can name a device the machine
    // doesn't have.
    ALCdevice* device = real().alcOpenDevice(dbl.anyDeviceName ? nullptr : name);
    if (device != nullptr)
        ++dbl.devices;
    return device;
}
ALCboolean closeDevice(ALCdevice* device)
{
    QeSoundAlDouble& dbl = d();
    const ALCboolean closed = real().alcCloseDevice(device);
    // A device counts as closed only when the real call agrees, so `devices` above zero at the end
    // means one was left open.
    if (closed == ALC_TRUE)
        --dbl.devices;
    return closed;
}
ALCenum alcError(ALCdevice* device)
{
    QeSoundAlDouble& dbl = d();
    // The real error is fetched even when an injected one is waiting, since reading it also clears
    // it. Otherwise it would surface at a later, unrelated check.
    const ALCenum error = real().alcGetError(device);
    if (dbl.pendingAlcError != ALC_NO_ERROR) {
        const ALCenum pending = dbl.pendingAlcError;
        // Cleared on reading, as OpenAL does, so an injected error is reported once.
        dbl.pendingAlcError = ALC_NO_ERROR;
        return pending;
    }
    return error;
}
ALCenum alcEnum(ALCdevice* device, const ALCchar* name)
{
    d();
    return real().alcGetEnumValue(device, name);
}
void alcIntegers(ALCdevice* device, ALCenum param, ALCsizei size, ALCint* values)
{
    QeSoundAlDouble& dbl = d();
    // A negative `sends` leaves the answer to the real device. The size is checked because
    // values[0] is about to be written.
    if (param == ALC_MAX_AUXILIARY_SENDS && dbl.sends >= 0 && size >= 1) {
        values[0] = dbl.sends;
        return;
    }
    real().alcGetIntegerv(device, param, size, values);
}
ALCcontext* createContext(ALCdevice* device, const ALCint* attributes)
{
    QeSoundAlDouble& dbl = d();
    if (dbl.failsNow())
        return nullptr;
    ALCcontext* context = real().alcCreateContext(device, attributes);
    if (context != nullptr)
        ++dbl.contexts;
    return context;
}
ALCboolean makeCurrent(ALCcontext* context)
{
    QeSoundAlDouble& dbl = d();
    // Letting go of the context passes null and can't be made to fail. The test for null comes
    // first, so such a call doesn't use up a number in failsNow either.
    if (context != nullptr && dbl.failsNow()) {
        dbl.pendingAlcError = ALC_INVALID_CONTEXT;
        return ALC_FALSE;
    }
    return real().alcMakeContextCurrent(context);
}
void destroyContext(ALCcontext* context)
{
    QeSoundAlDouble& dbl = d();
    real().alcDestroyContext(context);
    // Destroying null is no release, so it leaves the count alone.
    if (context != nullptr)
        --dbl.contexts;
}
ALenum alError()
{
    QeSoundAlDouble& dbl = d();
    // As with the device error, the real one is read and cleared first, and an injected one takes
    // its place once.
    const ALenum error = real().alGetError();
    if (dbl.pendingAlError != AL_NO_ERROR) {
        const ALenum pending = dbl.pendingAlError;
        dbl.pendingAlError = AL_NO_ERROR;
        return pending;
    }
    return error;
}
const ALchar* alText(ALenum param)
{
    d();
    return real().alGetString(param);
}
ALboolean isAlExtensionPresent(const ALchar* name)
{
    d();
    return real().alIsExtensionPresent(name);
}
ALenum alEnum(const ALchar* name)
{
    d();
    return real().alGetEnumValue(name);
}
// The AL error a failed call leaves.
void failAl()
{
    // Goes to the double directly and not through d(), because the failing wrapper has already
    // counted its call.
    QeSoundAlDouble::current->pendingAlError = AL_OUT_OF_MEMORY;
}
void genBuffers(ALsizei count, ALuint* names)
{
    // On failure the names are left unwritten, and the caller learns of it only by asking for the
    // error.
    if (d().failsNow())
        return failAl();
    real().alGenBuffers(count, names);
}
void genSources(ALsizei count, ALuint* names)
{
    QeSoundAlDouble& dbl = d();
    // With a limit of 16 and 15 sources alive, a request for 2 fails as a whole, since 17 is over
    // the limit. failsNow comes first, so the call takes its number even when the limit would
    // refuse it; a refusal by the limit doesn't set `failed`.
    if (dbl.failsNow() || (dbl.sourceLimit >= 0 && dbl.sources + count > dbl.sourceLimit))
        return failAl();
    real().alGenSources(count, names);
    dbl.sources += count;
}
void stopSource(ALuint source)
{
    d();
    real().alSourceStop(source);
}
void deleteSources(ALsizei count, const ALuint* names)
{
    QeSoundAlDouble& dbl = d();
    real().alDeleteSources(count, names);
    dbl.sources -= count;
}
void distanceModel(ALenum model)
{
    d();
    real().alDistanceModel(model);
}
void dopplerFactor(ALfloat factor)
{
    d();
    real().alDopplerFactor(factor);
}
void bufferData(ALuint buffer, ALenum format, const ALvoid* data, ALsizei size, ALsizei frequency)
{
    QeSoundAlDouble& dbl = d();
    if (dbl.failsNow())
        return failAl();
    // A call made to fail has already returned, so uploads holds just the data passed on to
    // OpenAL. The bytes are copied because the caller may reuse its memory after the call.
    if (dbl.recordUploads && data != nullptr && size > 0) {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        dbl.uploads.push_back({format, frequency, std::vector<uint8_t>(bytes, bytes + size)});
    }
    real().alBufferData(buffer, format, data, size, frequency);
}
// Logs a source setting in one form for all three setters, with unused values as 0 and integers
// turned into floats. It also counts the call through d(), so those setters must not do so
// themselves.
void record(ALuint source, ALenum param, float v1, float v2, float v3)
{
    QeSoundAlDouble& dbl = d();
    if (dbl.recordSources)
        dbl.sourceCalls.push_back({source, param, {v1, v2, v3}});
}
void sourcei(ALuint source, ALenum param, ALint value)
{
    record(source, param, float(value), 0.0f, 0.0f);
    real().alSourcei(source, param, value);
}
void source3i(ALuint source, ALenum param, ALint v1, ALint v2, ALint v3)
{
    record(source, param, float(v1), float(v2), float(v3));
    real().alSource3i(source, param, v1, v2, v3);
}
void sourcef(ALuint source, ALenum param, ALfloat value)
{
    record(source, param, value, 0.0f, 0.0f);
    real().alSourcef(source, param, value);
}
void getSourcef(ALuint source, ALenum param, ALfloat* value)
{
    QeSoundAlDouble& dbl = d();
    // A playSeconds of 0 or more stands in for the real play position, so a test can place a
    // source in time without waiting for sound. Other parameters still come from OpenAL.
    if (param == AL_SEC_OFFSET && dbl.playSeconds >= 0.0f) {
        *value = dbl.playSeconds;
        return;
    }
    real().alGetSourcef(source, param, value);
}
bool loadVorbis()
{
    QeSoundAlDouble& dbl = d();
    // failsNow is asked first, so the attempt takes a number even when vorbisPresent is false.
    if (dbl.failsNow() || !dbl.vorbisPresent)
        return false;
    return real().loadVorbis();
}
void unloadVorbis()
{
    d();
    real().unloadVorbis();
}

// EFX: the real entry points, fetched when the double hands out its own.
struct RealEfx {
    LPALGENEFFECTS genEffects;
    LPALDELETEEFFECTS deleteEffects;
    LPALGENAUXILIARYEFFECTSLOTS genSlots;
    LPALDELETEAUXILIARYEFFECTSLOTS deleteSlots;
    LPALGENFILTERS genFilters;
    LPALEFFECTF effectf;
    LPALAUXILIARYEFFECTSLOTI sloti;
    LPALFILTERF filterf;
};
// Filled by procAddress, one pointer for each name looked up. A wrapper below may be called only
// after its own name has been, as its pointer is null until then.
RealEfx s_real;

// These wrappers are called through the LPAL pointer types, so they need the AL_APIENTRY calling
// convention.
void AL_APIENTRY genEffects(ALsizei count, ALuint* names)
{
    QeSoundAlDouble& dbl = d();
    if (dbl.failsNow())
        return failAl();
    s_real.genEffects(count, names);
    // Counted after the failure check, so effects that were never made don't look like a leak.
    dbl.effects += count;
}
void AL_APIENTRY deleteEffects(ALsizei count, const ALuint* names)
{
    QeSoundAlDouble& dbl = d();
    s_real.deleteEffects(count, names);
    dbl.effects -= count;
}
void AL_APIENTRY genSlots(ALsizei count, ALuint* names)
{
    QeSoundAlDouble& dbl = d();
    if (dbl.failsNow())
        return failAl();
    s_real.genSlots(count, names);
    dbl.slots += count;
}
void AL_APIENTRY deleteSlots(ALsizei count, const ALuint* names)
{
    QeSoundAlDouble& dbl = d();
    s_real.deleteSlots(count, names);
    dbl.slots -= count;
}
void AL_APIENTRY genFilters(ALsizei count, ALuint* names)
{
    // Filters can fail but aren't counted, unlike effects and slots.
    if (d().failsNow())
        return failAl();
    s_real.genFilters(count, names);
}
void AL_APIENTRY effectf(ALuint effect, ALenum param, ALfloat value)
{
    // Setting a parameter can fail too. The value then never reaches OpenAL, and the error waits
    // for the next alGetError.
    if (d().failsNow())
        return failAl();
    s_real.effectf(effect, param, value);
}
void AL_APIENTRY sloti(ALuint slot, ALenum param, ALint value)
{
    if (d().failsNow())
        return failAl();
    s_real.sloti(slot, param, value);
}
void AL_APIENTRY filterf(ALuint filter, ALenum param, ALfloat value)
{
    if (d().failsNow())
        return failAl();
    s_real.filterf(filter, param, value);
}

void* procAddress(const ALchar* name)
{
    QeSoundAlDouble& dbl = d();
    // Lets a test pretend one entry point is missing. The lookup returns before s_real is touched.
    if (dbl.missingEntryPoint != nullptr && strcmp(name, dbl.missingEntryPoint) == 0)
        return nullptr;
    // Ties a looked-up name to the place in s_real for the real pointer and to the wrapper handed
    // out instead.
    struct Wrapped {
        const char* name;
        void** real;
        void* wrapper;
    };
    const Wrapped wrapped[] = {
        {"alGenEffects", reinterpret_cast<void**>(&s_real.genEffects), reinterpret_cast<void*>(&genEffects)},
        {"alDeleteEffects", reinterpret_cast<void**>(&s_real.deleteEffects), reinterpret_cast<void*>(&deleteEffects)},
        {"alGenAuxiliaryEffectSlots", reinterpret_cast<void**>(&s_real.genSlots), reinterpret_cast<void*>(&genSlots)},
        {"alDeleteAuxiliaryEffectSlots", reinterpret_cast<void**>(&s_real.deleteSlots), reinterpret_cast<void*>(&deleteSlots)},
        {"alGenFilters", reinterpret_cast<void**>(&s_real.genFilters), reinterpret_cast<void*>(&genFilters)},
        {"alEffectf", reinterpret_cast<void**>(&s_real.effectf), reinterpret_cast<void*>(&effectf)},
        {"alAuxiliaryEffectSloti", reinterpret_cast<void**>(&s_real.sloti), reinterpret_cast<void*>(&sloti)},
        {"alFilterf", reinterpret_cast<void**>(&s_real.filterf), reinterpret_cast<void*>(&filterf)},
    };
    // The real lookup comes first: an entry point OpenAL lacks must stay null for the caller, or
    // the wrapper would be called with nothing behind it.
    void* entry = real().alGetProcAddress(name);
    for (const Wrapped& w : wrapped)
        if (strcmp(name, w.name) == 0 && entry != nullptr) {
            *w.real = entry;
            return w.wrapper;
        }
    // Names outside the table get the real pointer, so calls through it are neither counted nor
    // made to fail.
    return entry;
}

} // namespace

// Numbers the calls that can fail, from 1, and fails the one whose number is failCall. With
// failCall 3 the first two go through, the third fails and the fourth goes through again. A test
// can raise failCall step by step until `failed` stays false, which means the run had no call of
// that number.
bool QeSoundAlDouble::failsNow()
{
    ++fallibleCalls;
    if (fallibleCalls != failCall)
        return false;
    failed = true;
    return true;
}

QeSoundAlDouble::QeSoundAlDouble()
{
    // Starts from a copy of the real table, so entries not replaced below go straight to OpenAL.
    calls = real();
    calls.alcIsExtensionPresent = &isAlcExtensionPresent;
    calls.alcGetString = &alcText;
    calls.alcOpenDevice = &openDevice;
    calls.alcCloseDevice = &closeDevice;
    calls.alcGetError = &alcError;
    calls.alcGetEnumValue = &alcEnum;
    calls.alcGetIntegerv = &alcIntegers;
    calls.alcCreateContext = &createContext;
    calls.alcMakeContextCurrent = &makeCurrent;
    calls.alcDestroyContext = &destroyContext;
    calls.alGetError = &alError;
    calls.alGetString = &alText;
    calls.alIsExtensionPresent = &isAlExtensionPresent;
    calls.alGetProcAddress = &procAddress;
    calls.alGetEnumValue = &alEnum;
    calls.alGenBuffers = &genBuffers;
    calls.alGenSources = &genSources;
    calls.alSourceStop = &stopSource;
    calls.alDeleteSources = &deleteSources;
    calls.alDistanceModel = &distanceModel;
    calls.alDopplerFactor = &dopplerFactor;
    calls.alBufferData = &bufferData;
    calls.alSourcei = &sourcei;
    calls.alSource3i = &source3i;
    calls.alSourcef = &sourcef;
    calls.alGetSourcef = &getSourcef;
    calls.loadVorbis = &loadVorbis;
    calls.unloadVorbis = &unloadVorbis;
    // Must be set before the table is installed, as the wrappers dereference it on their first
    // call.
    current = this;
    qeSoundSetAlCalls(&calls);
}

QeSoundAlDouble::~QeSoundAlDouble()
{
    // The installed table is a member of this object, so it has to be taken out before the object
    // ends, and before `current` is cleared.
    qeSoundSetAlCalls(nullptr);
    current = nullptr;
}

} // namespace qetest
