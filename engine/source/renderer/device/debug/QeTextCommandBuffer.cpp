// Text commands: writing, cutting at a full buffer, appending and decoding.
#include "renderer/device/debug/QeTextCommandBuffer.h"

#include "base/core/memory/QeAllocPool.h"

#include <cstring>

namespace qevo {

namespace {

constexpr uint32_t STATE_BYTES = 13;  // code, size, colour, alignment
constexpr uint32_t HEADER_BYTES = 9;  // code, x, y
// A reader has to start from these same values: a first print in this style puts no state command
// before it.
constexpr QeDebugTextStyle DEFAULT_STATE = {1.0f, 0xFFFFFFFFu, 0};

uint32_t bitsOf(float value)
{
    uint32_t bits;
    memcpy(&bits, &value, 4);
    return bits;
}

float floatOf(const uint8_t* p)
{
    float value;
    memcpy(&value, p, 4);
    return value;
}

uint32_t u32Of(const uint8_t* p)
{
    uint32_t value;
    memcpy(&value, p, 4);
    return value;
}

// Scales compare by their bits, so a NaN matches itself; compared as floats it would cost a state
// command at each print that uses it.
bool sameState(const QeDebugTextStyle& a, const QeDebugTextStyle& b)
{
    return bitsOf(a.scale) == bitsOf(b.scale) && a.colour == b.colour && a.alignment == b.alignment;
}

} // namespace

// On false *offset stays where it was. The text is not copied: out->text points into bytes and
// lives only as long as they do. A print of "Hi" at offset 0 takes 9 + 3 bytes and moves *offset
// to 12.
bool qeReadTextCommand(const uint8_t* bytes, uint32_t size, uint32_t* offset, QeTextCommand* out)
{
    uint32_t at = *offset;
    if (at >= size)
        return false;
    const uint8_t code = bytes[at];
    out->code = code;
    // Stays null for end and state commands, which is how getEntryCount and getText tell prints
    // apart.
    out->text = nullptr;
    if (code == QE_TEXT_END) {
        *offset = at + 1;
        return true;
    }
    if (code == QE_TEXT_STATE) {
        if (size - at < STATE_BYTES)
            return false;
        out->state = {floatOf(bytes + at + 1), u32Of(bytes + at + 5), u32Of(bytes + at + 9)};
        *offset = at + STATE_BYTES;
        return true;
    }
    if (code < QE_TEXT_TITLE_SAFE || code > QE_TEXT_PIXELS || size - at < HEADER_BYTES)
        return false;
    // The same eight bytes read both ways; the code decides which pair means anything.
    out->x = floatOf(bytes + at + 1);
    out->y = floatOf(bytes + at + 5);
    out->pixelX = u32Of(bytes + at + 1);
    out->pixelY = u32Of(bytes + at + 5);
    at += HEADER_BYTES;
    const void* zero = memchr(bytes + at, 0, size - at);
    if (zero == nullptr)
        return false;
    out->text = reinterpret_cast<const char*>(bytes + at);
    *offset = uint32_t(static_cast<const uint8_t*>(zero) - bytes) + 1;
    return true;
}

static QeDataBlock takeBlock(QeIAllocPool& pool, uint32_t size)
{
    // One byte is reserved for the end code, so a block of 0 or 1 bytes could hold no command and
    // counts as a refusal.
    void* data = size > 1 ? pool.allocate(size, 4) : nullptr;
    if (data == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return QeDataBlock{nullptr, 0};
    }
    return QeDataBlock{data, size};
}

// buffer is taken from stream, which works because stream is declared, and so initialised, first;
// keep that order in the class.
QeTextCommandBuffer::QeTextCommandBuffer(QeIAllocPool& pool, uint32_t size)
    : stream(takeBlock(pool, size)), allocator(&pool), buffer(stream.getData()), state(DEFAULT_STATE),
      inForce(DEFAULT_STATE)
{
}

QeTextCommandBuffer::~QeTextCommandBuffer()
{
    allocator->deallocate(buffer);
}

// inForce changes only once the command is written, since print leaves out a state that inForce
// already holds. The caller holds the lock.
QEerrno QeTextCommandBuffer::writeState(const QeDebugTextStyle& value)
{
    if (room() < STATE_BYTES)
        return qeSetErrno(QE_EOVERFLOW);
    uint8_t bytes[STATE_BYTES] = {QE_TEXT_STATE};
    const uint32_t fields[3] = {bitsOf(value.scale), value.colour, value.alignment};
    memcpy(bytes + 1, fields, sizeof(fields));
    const QEerrno err = stream.write(bytes, STATE_BYTES);
    if (err == QE_OK)
        inForce = value;
    return err;
}

QEerrno QeTextCommandBuffer::writeText(uint8_t code, uint32_t first, uint32_t second, const char* text)
{
    // Room for the position and at least the terminating zero, or nothing is written.
    const uint32_t available = room();
    if (available < HEADER_BYTES + 1)
        return qeSetErrno(QE_EOVERFLOW);
    uint8_t header[HEADER_BYTES] = {code};
    memcpy(header + 1, &first, 4);
    memcpy(header + 5, &second, 4);
    const size_t length = strlen(text);
    // With 31 bytes of room, 31 - 9 - 1 = 21 characters fit: a text of 30 is stored as its first
    // 21 and a zero, and 84 is recorded.
    const uint32_t fits = available - HEADER_BYTES - 1;
    const uint32_t kept = length > fits ? fits : uint32_t(length);
    stream.write(header, HEADER_BYTES);
    stream.write(text, kept);
    stream.writeByte(0);
    return kept < length ? qeSetErrno(QE_EOVERFLOW) : QE_OK;
}

// The writers report through the scope, which holds the last code recorded, not through their
// return values. first and second are raw bits, of floats or of pixel counts, so one path serves
// all three kinds of position.
QEerrno QeTextCommandBuffer::print(uint8_t code, uint32_t first, uint32_t second, const char* text,
                                   const QeDebugTextStyle* given)
{
    QeErrnoScope scope;
    lock.lock();
    if (buffer != nullptr) {
        // The state goes first only when the text would otherwise draw in another one.
        const QeDebugTextStyle& wanted = given != nullptr ? *given : state;
        const QEerrno err = sameState(wanted, inForce) ? QE_OK : writeState(wanted);
        // Without its state the text would draw in the wrong style, so it is dropped too. When the
        // state fits but the text does not, the state command stays and inForce already counts it.
        if (err == QE_OK)
            writeText(code, first, second, text != nullptr ? text : "");
    }
    lock.unlock();
    return scope.code;
}

QEerrno QeTextCommandBuffer::printAtWithState(const char* text, float x, float y, const QeDebugTextStyle& given)
{
    return print(QE_TEXT_TITLE_SAFE, bitsOf(x), bitsOf(y), text, &given);
}

QEerrno QeTextCommandBuffer::printAt(const char* text, float x, float y)
{
    return print(QE_TEXT_TITLE_SAFE, bitsOf(x), bitsOf(y), text, nullptr);
}

QEerrno QeTextCommandBuffer::printAtScreenWithState(const char* text, float x, float y, const QeDebugTextStyle& given)
{
    return print(QE_TEXT_SCREEN, bitsOf(x), bitsOf(y), text, &given);
}

QEerrno QeTextCommandBuffer::printAtScreen(const char* text, float x, float y)
{
    return print(QE_TEXT_SCREEN, bitsOf(x), bitsOf(y), text, nullptr);
}

QEerrno QeTextCommandBuffer::printAtPixelsWithState(const char* text, uint32_t x, uint32_t y, const QeDebugTextStyle& given)
{
    return print(QE_TEXT_PIXELS, x, y, text, &given);
}

QEerrno QeTextCommandBuffer::printAtPixels(const char* text, uint32_t x, uint32_t y)
{
    return print(QE_TEXT_PIXELS, x, y, text, nullptr);
}

QEerrno QeTextCommandBuffer::drawText(const char* text, float x, float y, const QeDebugTextStyle* style)
{
    return print(QE_TEXT_TITLE_SAFE, bitsOf(x), bitsOf(y), text, style);
}

// Writes no command: the next plain print does that, if the state then differs from the one in
// force. Texts already in the buffer keep their size.
void QeTextCommandBuffer::setSize(float factor)
{
    lock.lock();
    state.scale = factor;
    lock.unlock();
}

void QeTextCommandBuffer::setColour(uint32_t packedColour)
{
    lock.lock();
    state.colour = packedColour;
    lock.unlock();
}

uint32_t QeTextCommandBuffer::setColour(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    // Red 255, green 128, blue 0, alpha 255 gives 0xFF0080FF. The casts come before the shifts so
    // that alpha does not shift into the sign bit of an int.
    const uint32_t packed = uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
    setColour(packed);
    return packed;
}

void QeTextCommandBuffer::setAlignment(uint32_t alignment)
{
    lock.lock();
    state.alignment = alignment;
    lock.unlock();
}

void QeTextCommandBuffer::setState(const QeDebugTextStyle& value)
{
    lock.lock();
    state = value;
    lock.unlock();
}

QeDebugTextStyle QeTextCommandBuffer::getState()
{
    lock.lock();
    const QeDebugTextStyle copy = state;
    lock.unlock();
    return copy;
}

QEerrno QeTextCommandBuffer::append(QeTextCommandBuffer& other, bool rewindOther)
{
    if (&other == this)
        return qeSetErrno(QE_EINVAL);
    QEerrno err = QE_OK;
    other.lock.lock();
    const uint32_t bytes = other.stream.tell();
    if (bytes != 0) {
        lock.lock();
        // All or nothing: a partial copy could end inside a command, and decoding would stop
        // there.
        if (buffer == nullptr || room() < bytes) {
            err = qeSetErrno(QE_EOVERFLOW);
        } else {
            const uint32_t start = stream.tell();
            err = stream.write(other.buffer, bytes);
            // The appended commands leave the last state among them in force.
            QeTextCommand command;
            for (uint32_t at = start; qeReadTextCommand(buffer, start + bytes, &at, &command);)
                if (command.code == QE_TEXT_STATE)
                    inForce = command.state;
        }
        lock.unlock();
        // rewind takes other.lock again while it is held here, so the lock must let its owner
        // re-enter.
        if (rewindOther)
            other.rewind();
    }
    other.lock.unlock();
    return err;
}

// The buffer's own state survives, so the next plain print writes it again if it differs from the
// default.
void QeTextCommandBuffer::rewind()
{
    lock.lock();
    stream.rewind();
    inForce = DEFAULT_STATE;
    lock.unlock();
}

uint32_t QeTextCommandBuffer::getUsed()
{
    lock.lock();
    const uint32_t used = stream.tell();
    lock.unlock();
    return used;
}

uint32_t QeTextCommandBuffer::getEntryCount()
{
    uint32_t count = 0;
    QeTextCommand command;
    for (uint32_t at = 0; qeReadTextCommand(buffer, getUsed(), &at, &command);)
        count += command.text != nullptr;
    return count;
}

const char* QeTextCommandBuffer::getText(uint32_t index)
{
    QeTextCommand command;
    // index drops only at texts: for index 1 the first text takes it to 0 and the second is
    // returned.
    for (uint32_t at = 0; qeReadTextCommand(buffer, getUsed(), &at, &command);)
        if (command.text != nullptr && index-- == 0)
            return command.text;
    return nullptr;
}

} // namespace qevo
