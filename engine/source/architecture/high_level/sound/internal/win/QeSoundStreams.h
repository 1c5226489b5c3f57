// Streaming voices: channels that do not upload their sample whole. An Ogg Vorbis sample is
// decoded a quarter second at a time into the channel's two buffers; a very large PCM or IMA4
// sample is fed a chunk at a time. The device update refills a buffer each time the source has
// played one. A stream's decode buffer and decoder belong to its channel from preparation until
// the stream ends or the channel stops. Sound update thread only.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

struct QeSoundChannel;

// A PCM or IMA4 sample of at least three chunks streams in chunks of this many bytes.
constexpr uint32_t QE_SOUND_STREAM_CHUNK_BYTES = 37748736;

// Sets the chunk size (0 restores QE_SOUND_STREAM_CHUNK_BYTES), so tests can stream a small
// sample. Only while no chunk stream plays.
void qeSoundSetStreamChunkSize(uint32_t bytes);
uint32_t qeSoundStreamChunkSize();

// Opens the channel's memory file as an Ogg Vorbis stream, seeks to `startOffset` (us) and
// queues its first two buffers. 78 no decoder library or not a stream it can open, 16 the
// channel still holds a decode buffer, 34 a channel count it cannot play (or no stream
// information), 22 the seek failed, 12 no memory, 5 nothing decoded or OpenAL failed. On failure
// the channel holds no decoder, decode buffer or queued buffer.
QEerrno qeSound_PrepareOggStream(QeSoundChannel& channel, uint32_t startOffset);
// First fill of a PCM chunk stream from its memory file's position: 2 no data, 78 no rate, 19
// OpenAL failed.
QEerrno qeSound_PrimeStream(QeSoundChannel& channel);
// Fills the channel's decode buffer from byte `offset`; the bytes decoded.
uint32_t qeSoundOggDecode(QeSoundChannel& channel, uint32_t offset);
// The device update's step for a playing stream (stream state not 0).
void qeSoundRunStreamStep(QeSoundChannel& channel);
// The stopped step of a stream whose source stopped; returns the state the source counts as
// (AL_PLAYING when it was restarted, else AL_STOPPED with the channel freed).
int32_t qeSoundRunStreamStoppedStep(QeSoundChannel& channel);
// Frees the channel's decode buffer and decoder and forgets its data, if it has them.
void qeSoundReleaseStream(QeSoundChannel& channel);
// Total length in us of an Ogg Vorbis sample: 0, or 2 when it cannot be opened.
QEerrno qeSoundOggDuration(const void* data, uint32_t byteCount, uint32_t* microseconds);

} // namespace qevo
