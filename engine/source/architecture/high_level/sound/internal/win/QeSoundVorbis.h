// The Ogg Vorbis decoder library, loaded by its file name at run time, and the decode steps every
// Ogg stream shares: the buffer layout a stream's channel count gives, the decode loop that fills
// a buffer and the reorder of multi-channel frames into the device's speaker order. The library
// counts as loaded only when all eight entry points were found. Sound update thread only.
#pragma once
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <cstdint>

namespace qevo {

struct QeSoundVorbisLibrary {
    int (*clear)(OggVorbis_File* decoder);
    long (*read)(OggVorbis_File* decoder, char* buffer, int length, int bigEndian, int wordSize, int isSigned,
                 int* section);
    ogg_int64_t (*pcmTotal)(OggVorbis_File* decoder, int link);
    vorbis_info* (*info)(OggVorbis_File* decoder, int link);
    vorbis_comment* (*comment)(OggVorbis_File* decoder, int link); // required, never called
    int (*openCallbacks)(void* source, OggVorbis_File* decoder, const char* initial, long initialBytes,
                         ov_callbacks callbacks);
    int (*pcmSeek)(OggVorbis_File* decoder, ogg_int64_t frame);
    int (*timeSeek)(OggVorbis_File* decoder, double seconds);
};

// The library file opened by qeSoundOggLoadLibrary: "libvorbisfile.so.3" unless set; null
// restores it. Takes effect at the next load.
void qeSoundOggSetLibraryName(const char* name);
// Opens the library and fetches its entry points; nothing when already loaded. True when loaded.
bool qeSoundOggLoadLibrary();
// Closes the library when it is held, loaded or not.
void qeSoundOggUnloadLibrary();
bool qeSoundOggIsLoaded();
// The entry points; only meaningful while loaded.
const QeSoundVorbisLibrary& qeSoundVorbis();
// Read, seek, close, tell over a QeSoundOggMemoryFile.
ov_callbacks qeSoundOggCallbacks();

// A quarter of a second of 16-bit frames of a stream of `channels` at `rate` Hz, and the OpenAL
// format to play it as; false for a channel count the device cannot play (3, 5, 7, above 8).
bool qeSoundOggBufferLayout(uint32_t rate, uint32_t channels, int32_t* format, uint32_t* bytes);
// Decodes into buffer[offset, size) until it is full or the stream gives nothing more; returns
// the bytes decoded, with frames of six or eight channels already in the device's order.
uint32_t qeSoundOggRead(OggVorbis_File* decoder, uint8_t* buffer, uint32_t offset, uint32_t size, uint32_t channels);
// Vorbis order (L, C, R, rear L, rear R, LFE; with eight: L, C, R, side L, side R, rear L,
// rear R, LFE) to OpenAL order (L, R, C, LFE, rear L, rear R; with eight: then side L, side R).
void qeSoundOggReorder(int16_t* samples, uint32_t frames, uint32_t channels);

} // namespace qevo
