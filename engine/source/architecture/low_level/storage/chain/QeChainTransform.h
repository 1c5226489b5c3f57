// One stage of a data-transform chain. A stage consumes its input (set directly on the first
// stage, pulled from the previous stage's own buffer on later ones) and writes its output into
// whatever the caller of read gives it. Stages belong to one chain lane and run on one thread
// at a time.
#pragma once
#include "base/core/QeErrno.h"
#include <cstdint>

namespace qevo {

class QeChainTransform {
public:
    QeChainTransform();
    // LZMA and zlib stages end and free their codec state; the others own nothing.
    virtual ~QeChainTransform();

    // Fills `output` by stepping this stage, pulling from the previous stage as needed, until
    // the output is full or nothing more comes. *produced gets the total.
    virtual QEerrno read(uint8_t* output, uint32_t capacity, uint32_t* produced);
    // Input back to its start, then reset; rewinds the previous stage too when reset succeeded.
    virtual QEerrno rewind();
    // First stage: the block to transform. Resets the codec.
    virtual QEerrno setInput(const uint8_t* data, uint32_t length);
    // Makes `previous` this stage's source; clears the input and resets.
    virtual QEerrno attach(QeChainTransform* previous);
    virtual QEerrno reset() = 0;
    // Consumes input, writes at most `capacity` bytes.
    virtual QEerrno step(uint8_t* output, uint32_t capacity, uint32_t* produced) = 0;
    // Emits what the codec still holds once no input is left; the default produces nothing.
    virtual QEerrno flush(uint8_t* output, uint32_t capacity, uint32_t* produced);
    // The stage's own output buffer, set on stages that feed another stage.
    virtual void setBuffer(uint8_t* buffer, uint32_t capacity);
    // Reads into the own buffer and hands it out; 22 without a buffer.
    virtual QEerrno pull(const uint8_t** data, uint32_t* length);
    // Run on the last stage after its read: decoders that know where their stream ends check
    // that it ended exactly with the output full. The default accepts.
    virtual QEerrno checkEnd(uint32_t produced, uint32_t capacity);

    QeChainTransform* previous;
    const uint8_t* input;      // current input position
    uint32_t inputRemaining;
    const uint8_t* inputStart;
    uint32_t inputLength;
    uint8_t* buffer;           // own output buffer (stages that feed another), or null
    uint32_t bufferCapacity;
    void* codecState;          // zlib stream, LZMA state or the shared AES key object

protected:
    // Consumes n input bytes.
    void advanceInput(uint32_t n) { input += n; inputRemaining -= n; }
    // Entry check of a codec stage's step and flush: zeroes *produced; 1 before create, 22 for
    // an empty output.
    QEerrno checkCodecCall(const uint8_t* output, uint32_t capacity, uint32_t* produced) const;
    // The end check of a decoder whose stream carries its own end: with a full output, one more
    // byte means the stream is too long (55); a stream that has not ended or left the output
    // short is 22. *ended is the codec's own flag, read again after that probe (which may reach
    // the end); `stream` names the decoded data and `cutShort` a missing end in trace lines.
    QEerrno checkStreamEnd(const bool* ended, uint32_t produced, uint32_t capacity, const char* stream,
                           const char* cutShort);
};

// Code 1: copies its input unchanged.
class QeChainCopy : public QeChainTransform {
public:
    QEerrno reset() override;
    QEerrno step(uint8_t* output, uint32_t capacity, uint32_t* produced) override;
};

} // namespace qevo
