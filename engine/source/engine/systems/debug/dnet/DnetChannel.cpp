// The channel's stream table and the ring buffers its streams write into. The ring buffer's
// counts change only under its lock, so the link thread's writes and the receiver's consumption
// never see each other half done.
#include "engine/systems/debug/dnet/DnetChannel.h"

#include <cstring>

namespace qevo {

// Moves stream bytes from the link to whoever reads them. openStream takes a free slot and tells
// the callback, which may attach a ring buffer with setStreamDestination; receive then writes into
// that buffer until closeStream frees the slot. The reader asks readableInOnePiece how much lies
// ahead, uses it and calls consume. New storage starts empty, and null storage gets size 0, so
// writes then store nothing.
void DnetRingBuffer::setStorage(uint8_t* bytes, uint32_t bytesSize)
{
    lock.lock();
    storage = bytes;
    size = bytes != nullptr ? bytesSize : 0;
    filled = 0;
    readPosition = 0;
    lock.unlock();
}

uint32_t DnetRingBuffer::readableInOnePiece()
{
    lock.lock();
    // Stops at the end of the storage, so wrapped data takes two rounds. With size 8, read
    // position 6 and 5 bytes filled this gives 2; after consuming those, it gives the other 3.
    const uint32_t toEnd = size - readPosition;
    const uint32_t n = filled < toEnd ? filled : toEnd;
    lock.unlock();
    return n;
}

QEerrno DnetRingBuffer::consume(uint32_t n)
{
    lock.lock();
    QEerrno err = QE_OK;
    if (n > filled) {
        // Asking for more than is filled consumes nothing at all. Consuming 0 is allowed and skips
        // the modulo, which would divide by zero on a buffer without storage.
        err = QE_ERANGE;
    } else if (n != 0) {
        readPosition = (readPosition + n) % size;
        filled -= n;
    }
    lock.unlock();
    return err != QE_OK ? qeSetErrno(err) : QE_OK;
}

QEerrno DnetRingBuffer::write(const void* data, uint32_t n, uint32_t* written)
{
    lock.lock();
    const uint32_t room = size - filled;
    // A full buffer keeps its old bytes and takes only what fits. With size 8 and 3 filled,
    // writing 10 stores 5 and still returns QE_OK, so callers must look at `written`.
    const uint32_t count = n < room ? n : room;
    const uint8_t* from = static_cast<const uint8_t*>(data);
    for (uint32_t i = 0; i < count; ++i)
        storage[(readPosition + filled + i) % size] = from[i];
    filled += count;
    lock.unlock();
    *written = count;
    return QE_OK;
}

uint32_t DnetRingBuffer::filledBytes()
{
    lock.lock();
    const uint32_t n = filled;
    lock.unlock();
    return n;
}

DnetChannel::DnetChannel(const char* channelName, QeIAllocPool* channelPool, uint32_t slotCount)
    : name(channelName), pool(channelPool), slots(slotCount)
{
}

void DnetChannel::setStreamCallback(StreamCallback newCallback, void* context)
{
    callback = newCallback;
    callbackContext = context;
}

QEerrno DnetChannel::subscribe(DnetCore*, const char* messageType)
{
    if (messageType == nullptr)
        return qeSetErrno(QE_EINVAL);
    subscription = messageType;
    return QE_OK;
}

DnetChannel::Stream* DnetChannel::find(uint32_t handle)
{
    // Closed slots keep their old handle, so `open` has to be tested as well.
    for (Stream& s : streams) {
        if (s.open && s.handle == handle)
            return &s;
    }
    return nullptr;
}

bool DnetChannel::holdsStream(uint32_t handle) const
{
    return const_cast<DnetChannel*>(this)->find(handle) != nullptr;
}

QEerrno DnetChannel::setStreamDestination(uint32_t handle, DnetRingBuffer* destination)
{
    Stream* stream = find(handle);
    if (stream == nullptr)
        return qeSetErrno(QE_ENOTCONN);
    stream->destination = destination;
    return QE_OK;
}

QEerrno DnetChannel::openStream(uint32_t handle, uint32_t word)
{
    Stream* free = nullptr;
    for (Stream& s : streams) {
        if (!s.open) {
            free = &s;
            break;
        }
    }
    if (free == nullptr)
        return qeSetErrno(QE_ENOMEM);
    *free = Stream{handle, nullptr, true};
    // The slot is filled before the callback runs, so the callback can already attach a
    // destination to this handle.
    return callback != nullptr ? callback(callbackContext, 0, handle, word) : QE_OK;
}

QEerrno DnetChannel::receive(uint32_t handle, const void* data, uint32_t n, uint32_t* written)
{
    *written = 0;
    Stream* stream = find(handle);
    if (stream == nullptr)
        return qeSetErrno(QE_ENOTCONN);
    // A stream nobody took is dropped as it arrives.
    return stream->destination != nullptr ? stream->destination->write(data, n, written) : QE_OK;
}

QEerrno DnetChannel::closeStream(uint32_t handle)
{
    Stream* stream = find(handle);
    if (stream == nullptr)
        return qeSetErrno(QE_ENOTCONN);
    stream->open = false;
    // Drops the pointer only; the ring buffer belongs to the receiver, and bytes already in it
    // stay readable.
    stream->destination = nullptr;
    return QE_OK;
}

} // namespace qevo
