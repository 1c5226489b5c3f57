// A table of OpenAL calls in front of OpenAL Soft (null driver): each call goes through to the
// real one, but the double counts the objects made and freed, can fail the n-th call that can
// fail (without making its call, leaving the error for the next error query), and can stand for
// a device with other limits (effect sends, sources, a missing EFX entry point). One at a time;
// installed from construction to destruction.
#pragma once
#include "architecture/high_level/sound/internal/win/QeSoundAlCalls.h"

#include <cstdint>
#include <vector>

namespace qetest {

// One source setting the double saw (integer values as floats).
struct QeSoundAlSourceCall {
    ALuint source;
    ALenum param;
    float values[3];
};

// One buffer upload the double saw.
struct QeSoundAlUpload {
    ALenum format;
    ALsizei rate;
    std::vector<uint8_t> bytes;
};

struct QeSoundAlDouble {
    QeSoundAlDouble();
    ~QeSoundAlDouble();
    QeSoundAlDouble(const QeSoundAlDouble&) = delete;
    QeSoundAlDouble& operator=(const QeSoundAlDouble&) = delete;

    // True once for the call numbered failCall among calls that can fail.
    bool failsNow();

    int failCall = 0;        // 1-based; 0 fails nothing
    int fallibleCalls = 0;   // calls that can fail, seen so far
    int allCalls = 0;        // every call
    bool failed = false;     // the chosen call was failed
    int sends = -1;          // >= 0: what ALC_MAX_AUXILIARY_SENDS reads
    int sourceLimit = -1;    // >= 0: sources beyond it cannot be made
    const char* missingEntryPoint = nullptr; // alGetProcAddress gives null for it
    bool vorbisPresent = true;
    bool anyDeviceName = false; // a named device opens as the default one
    // Objects alive now (buffers and filters go with the device and are not counted).
    int devices = 0, contexts = 0, sources = 0, effects = 0, slots = 0;
    ALenum pendingAlError = AL_NO_ERROR;
    ALCenum pendingAlcError = ALC_NO_ERROR;

    float playSeconds = -1.0f;  // >= 0: what AL_SEC_OFFSET reads
    bool recordSources = false; // alSourcei, alSource3i and alSourcef go to sourceCalls
    std::vector<QeSoundAlSourceCall> sourceCalls;
    bool recordUploads = false; // alBufferData's data goes to uploads, in call order
    std::vector<QeSoundAlUpload> uploads;

    qevo::QeSoundAlCalls calls;
    static QeSoundAlDouble* current;
};

} // namespace qetest
