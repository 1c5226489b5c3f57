// The Ogg Vorbis decoder library and the decode loop. The library is opened by name so that a
// machine without it still runs (with sound off), and every stream decodes through the one
// table of entry points fetched here.
#include "architecture/high_level/sound/internal/win/QeSoundVorbis.h"

#include "architecture/high_level/sound/internal/win/QeSoundChannels.h"
#include "architecture/high_level/sound/internal/win/QeSoundOggMemoryFile.h"

#include <dlfcn.h>

namespace qevo {

static const char* const kDefaultLibraryName = "libvorbisfile.so.3";

static const char* s_libraryName = kDefaultLibraryName;
static void* s_library = nullptr;
static bool s_loaded = false;
static QeSoundVorbisLibrary s_vorbis;

// ov_read's word layout: little-endian, 16-bit, signed.
static const int kLittleEndian = 0;
static const int kWordBytes = 2;
static const int kSigned = 1;
static const uint32_t kLargestRead = 1u << 30;

void qeSoundOggSetLibraryName(const char* name)
{
    s_libraryName = name != nullptr ? name : kDefaultLibraryName;
}

template <class F>
static bool fetch(const char* name, F* entry)
{
    *entry = reinterpret_cast<F>(dlsym(s_library, name));
    return *entry != nullptr;
}

bool qeSoundOggLoadLibrary()
{
    if (s_loaded)
        return true;
    if (s_library == nullptr)
        s_library = dlopen(s_libraryName, RTLD_NOW | RTLD_LOCAL);
    if (s_library == nullptr)
        return false;
    // Every entry point is fetched, so one missing one does not hide the others.
    bool all = fetch("ov_clear", &s_vorbis.clear);
    all &= fetch("ov_read", &s_vorbis.read);
    all &= fetch("ov_pcm_total", &s_vorbis.pcmTotal);
    all &= fetch("ov_info", &s_vorbis.info);
    all &= fetch("ov_comment", &s_vorbis.comment);
    all &= fetch("ov_open_callbacks", &s_vorbis.openCallbacks);
    all &= fetch("ov_pcm_seek", &s_vorbis.pcmSeek);
    all &= fetch("ov_time_seek", &s_vorbis.timeSeek);
    s_loaded = all;
    return s_loaded;
}

void qeSoundOggUnloadLibrary()
{
    if (s_library != nullptr)
        dlclose(s_library);
    s_library = nullptr;
    s_loaded = false;
    s_vorbis = QeSoundVorbisLibrary();
}

bool qeSoundOggIsLoaded()
{
    return s_loaded;
}

const QeSoundVorbisLibrary& qeSoundVorbis()
{
    return s_vorbis;
}

static size_t readCallback(void* destination, size_t size, size_t count, void* file)
{
    return qeSoundOggMemoryRead(destination, size, count, file);
}

static int seekCallback(void* file, ogg_int64_t offset, int origin)
{
    return qeSoundOggMemorySeek(file, int64_t(offset), origin);
}

ov_callbacks qeSoundOggCallbacks()
{
    ov_callbacks callbacks;
    callbacks.read_func = &readCallback;
    callbacks.seek_func = &seekCallback;
    callbacks.close_func = &qeSoundOggMemoryClose;
    callbacks.tell_func = &qeSoundOggMemoryTell;
    return callbacks;
}

bool qeSoundOggBufferLayout(uint32_t rate, uint32_t channels, int32_t* format, uint32_t* bytes)
{
    // A quarter second of 16-bit frames, whole frames only.
    const uint32_t frameBytes = 2 * channels;
    switch (channels) {
    case 1: *format = QE_SOUND_FORMAT_PCM16_MONO; break;
    case 2: *format = QE_SOUND_FORMAT_PCM16_STEREO; break;
    case 4: *format = QE_SOUND_FORMAT_PCM16_QUAD; break;
    case 6: *format = QE_SOUND_FORMAT_PCM16_51; break;
    case 8: *format = QE_SOUND_FORMAT_PCM16_71; break;
    default: return false;
    }
    // A malformed rate can ask for more than a buffer can hold.
    const uint64_t quarter = uint64_t(rate) * frameBytes / 4;
    if (quarter > 0xFFFFFFFFu)
        return false;
    *bytes = uint32_t(quarter - quarter % frameBytes);
    return true;
}

void qeSoundOggReorder(int16_t* samples, uint32_t frames, uint32_t channels)
{
    // Where each device speaker's sample sits in a Vorbis frame.
    static const uint8_t kFrom51[6] = {0, 2, 1, 5, 3, 4};
    static const uint8_t kFrom71[8] = {0, 2, 1, 7, 5, 6, 3, 4};
    const uint8_t* from = channels == 6 ? kFrom51 : (channels == 8 ? kFrom71 : nullptr);
    if (from == nullptr)
        return;
    for (uint32_t f = 0; f < frames; ++f) {
        int16_t* frame = samples + size_t(f) * channels;
        int16_t vorbis[8];
        for (uint32_t c = 0; c < channels; ++c)
            vorbis[c] = frame[c];
        for (uint32_t c = 0; c < channels; ++c)
            frame[c] = vorbis[from[c]];
    }
}

uint32_t qeSoundOggRead(OggVorbis_File* decoder, uint8_t* buffer, uint32_t offset, uint32_t size, uint32_t channels)
{
    if (offset >= size)
        return 0;
    const uint32_t wanted = size - offset;
    uint32_t total = 0;
    while (total < wanted) {
        int section = 0;
        // The decoder takes an int length: a huge buffer is filled a gigabyte at a time.
        const uint32_t ask = wanted - total < kLargestRead ? wanted - total : kLargestRead;
        const long got = s_vorbis.read(decoder, reinterpret_cast<char*>(buffer + offset + total), int(ask), kLittleEndian,
                                       kWordBytes, kSigned, &section);
        if (got <= 0) // the end, a hole, a bad link or bad arguments
            break;
        total += uint32_t(got);
    }
    // Only what this call decoded is reordered: bytes before `offset` already are.
    if (channels >= 6)
        qeSoundOggReorder(reinterpret_cast<int16_t*>(buffer + offset), total / (2 * channels), channels);
    return total;
}

} // namespace qevo
