// The stage base: pulling input through the chain, rewinding, and the copy stage.
#include "architecture/low_level/storage/chain/QeChainTransform.h"

#include "base/core/QeTrace.h"

#include <cstring>

namespace qevo {

// Moves data through a chain by pulling: read on the last stage asks the previous stage for a
// buffer of input, which runs that stage's own read, and so on back to the first stage, whose
// input was set directly. Each stage turns its input into output through step, and through flush
// once no input comes. The input pointer, its remaining count and the codec state carry over
// between reads, so setInput, attach and rewind reset the codec whenever the input changes. A
// stage that feeds another needs its own buffer before the first pull.
QeChainTransform::QeChainTransform()
    : previous(nullptr), input(nullptr), inputRemaining(0), inputStart(nullptr), inputLength(0), buffer(nullptr),
      bufferCapacity(0), codecState(nullptr)
{
}

QeChainTransform::~QeChainTransform() = default;

// Repeats step or flush until the output is full, a flush yields nothing or an error occurs. Even
// on an error *produced gets the bytes of the earlier rounds, without those of the failing call.
QEerrno QeChainTransform::read(uint8_t* output, uint32_t capacity, uint32_t* produced)
{
    uint32_t total = 0;
    QEerrno err = QE_OK;
    while (capacity > 0) {
        // Pulls only when the last piece is used up, since the next pull writes over the same
        // buffer in the previous stage.
        if (previous != nullptr && inputRemaining == 0) {
            const uint8_t* data = nullptr;
            uint32_t length = 0;
            err = previous->pull(&data, &length);
            if (err != QE_OK)
                break;
            inputStart = input = data;
            inputLength = inputRemaining = length;
        }
        uint32_t n = 0;
        if (inputRemaining > 0) {
            uint32_t before = inputRemaining;
            err = step(output, capacity, &n);
            if (err != QE_OK)
                break;
            // A codec that neither consumes nor produces would spin here for ever.
            if (n == 0 && inputRemaining == before) {
                qeTraceChannel("storage", "transform stage made no progress with %u input bytes left\n", before);
                err = qeSetErrno(QE_EINVAL);
                break;
            }
        } else {
            // Reached only when the previous stage, if there is one, returned no bytes, so the
            // codec may treat its input as ended.
            err = flush(output, capacity, &n);
            if (err != QE_OK || n == 0)
                break;
        }
        total += n;
        output += n;
        capacity -= n;
    }
    if (produced != nullptr)
        *produced = total;
    return err;
}

QEerrno QeChainTransform::rewind()
{
    if (previous != nullptr) {
        // Input pulled from the previous stage belongs to the last job: forget it.
        inputStart = input = nullptr;
        inputLength = inputRemaining = 0;
    } else {
        // The first stage still points at the block from setInput, so the same data can be run
        // again.
        input = inputStart;
        inputRemaining = inputLength;
    }
    QEerrno err = reset();
    if (err == QE_OK && previous != nullptr)
        err = previous->rewind();
    return err;
}

// Keeps the pointer, not a copy: the block must stay valid while the stage reads it and for any
// later rewind.
QEerrno QeChainTransform::setInput(const uint8_t* data, uint32_t length)
{
    inputStart = input = data;
    inputLength = inputRemaining = length;
    return reset();
}

// Only this stage is reset; the source keeps its position.
QEerrno QeChainTransform::attach(QeChainTransform* source)
{
    previous = source;
    inputStart = input = nullptr;
    inputLength = inputRemaining = 0;
    return reset();
}

QEerrno QeChainTransform::flush(uint8_t*, uint32_t, uint32_t* produced)
{
    *produced = 0;
    return QE_OK;
}

void QeChainTransform::setBuffer(uint8_t* ownBuffer, uint32_t capacity)
{
    buffer = ownBuffer;
    bufferCapacity = capacity;
}

// A length of 0 with QE_OK means the stage has ended. If read fails, the outputs stay null and 0,
// and bytes already written to the buffer are not handed on.
QEerrno QeChainTransform::pull(const uint8_t** data, uint32_t* length)
{
    *data = nullptr;
    *length = 0;
    if (buffer == nullptr || bufferCapacity == 0) {
        qeTraceChannel("storage", "transform stage feeds another but has no buffer of its own\n");
        return qeSetErrno(QE_EINVAL);
    }
    uint32_t n = 0;
    QEerrno err = read(buffer, bufferCapacity, &n);
    if (err != QE_OK)
        return err;
    *data = buffer;
    *length = n;
    return QE_OK;
}

QEerrno QeChainTransform::checkEnd(uint32_t, uint32_t)
{
    return QE_OK;
}

// The codec is checked before the output, so a stage that was never created reports QE_EPERM even
// for an empty output.
QEerrno QeChainTransform::checkCodecCall(const uint8_t* output, uint32_t capacity, uint32_t* produced) const
{
    *produced = 0;
    if (codecState == nullptr)
        return qeSetErrno(QE_EPERM);
    if (output == nullptr || capacity == 0)
        return qeSetErrno(QE_EINVAL);
    return QE_OK;
}

QEerrno QeChainTransform::checkStreamEnd(const bool* ended, uint32_t produced, uint32_t capacity, const char* stream,
                                         const char* cutShort)
{
    // A codec may have written its last byte without having seen its end mark. With 100 bytes
    // expected and delivered, the probe either gives 0 bytes and lets the codec set *ended, or
    // gives a byte that proves the stream too long. A short output needs no probe, as read already
    // ran until nothing came.
    if (!*ended && produced == capacity) {
        // The output is full: the stream must end here, with no byte left over.
        uint8_t extra = 0;
        uint32_t n = 0;
        QEerrno err = read(&extra, 1, &n);
        if (err != QE_OK)
            return err;
        if (n != 0) {
            qeTraceChannel("storage", "%s stream holds more than the %u bytes expected\n", stream, capacity);
            return qeSetErrno(QE_ENOBUFS);
        }
    }
    if (!*ended) {
        qeTraceChannel("storage", "%s\n", cutShort);
        return qeSetErrno(QE_EINVAL);
    }
    if (produced != capacity) {
        qeTraceChannel("storage", "%s stream holds %u of the %u bytes expected\n", stream, produced, capacity);
        return qeSetErrno(QE_EINVAL);
    }
    return QE_OK;
}

// The copy keeps nothing between calls beyond the input position, which the base class manages.
QEerrno QeChainCopy::reset()
{
    return QE_OK;
}

QEerrno QeChainCopy::step(uint8_t* output, uint32_t capacity, uint32_t* produced)
{
    // Whatever does not fit stays in the input for the next step: 100 bytes into room for 64
    // leaves 36.
    uint32_t n = inputRemaining < capacity ? inputRemaining : capacity;
    memcpy(output, input, n);
    advanceInput(n);
    *produced = n;
    return QE_OK;
}

} // namespace qevo
