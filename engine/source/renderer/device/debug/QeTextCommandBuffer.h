// Positioned debug text as packed commands (one code byte and its payload) in a fixed buffer:
// printing appends, the debug text screen decodes and empties it once a frame. The last byte is
// always kept free for the end code, so a full buffer cuts a print (84) but never the end, and a
// cut text keeps its terminating zero. Every operation takes the buffer's lock: any thread may
// print while the render task draws.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/threads/QeCriticalSection.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;

// The drawing state a print carries: size factor, packed colour (red in the lowest byte) and
// alignment (0 left at x, 1 right-aligned at x, 2 centred on the screen; x then ignored).
struct QeDebugTextStyle {
    float scale;
    uint32_t colour;
    uint32_t alignment;
};

enum QeTextCommandCode : uint8_t {
    QE_TEXT_STATE = 0,       // size (float), colour (u32), alignment (u32)
    QE_TEXT_TITLE_SAFE = 1,  // x, y (floats, normalised inside the title-safe area), text
    QE_TEXT_SCREEN = 2,      // x, y (floats, normalised over the whole screen), text
    QE_TEXT_PIXELS = 3,      // x, y (u32 pixels from the bottom left), text
    QE_TEXT_END = 4,         // written by the screen's render only
};

struct QeTextCommand {
    uint8_t code;
    QeDebugTextStyle state; // QE_TEXT_STATE
    float x, y;             // QE_TEXT_TITLE_SAFE and QE_TEXT_SCREEN
    uint32_t pixelX, pixelY; // QE_TEXT_PIXELS
    const char* text;       // zero-terminated inside the buffer read
};

// Decodes the command at *offset of bytes[0, size) and moves *offset past it. False at the end
// of the bytes, at an unknown code, or for a command or text that runs past the end.
bool qeReadTextCommand(const uint8_t* bytes, uint32_t size, uint32_t* offset, QeTextCommand* out);

class QeTextCommandBuffer {
public:
    // Takes `size` bytes from the allocator; without them (12, recorded) every print is dropped.
    QeTextCommandBuffer(QeIAllocPool& allocator, uint32_t size);
    virtual ~QeTextCommandBuffer();
    QeTextCommandBuffer(const QeTextCommandBuffer&) = delete;
    QeTextCommandBuffer& operator=(const QeTextCommandBuffer&) = delete;
    QEerrno getCreateError() const { return buffer != nullptr ? QE_OK : QE_ENOMEM; }

    // Each print returns the code last recorded during it: 0, or 84 when the text was cut or
    // dropped for want of room. A print with a state draws in that state; a plain print in the
    // buffer's own. A state command goes before the text whenever the state differs from the one
    // the commands before it leave in force (the default after a rewind).
    QEerrno printAtWithState(const char* text, float x, float y, const QeDebugTextStyle& state); // title-safe
    QEerrno printAt(const char* text, float x, float y);
    QEerrno printAtScreenWithState(const char* text, float x, float y, const QeDebugTextStyle& state);
    QEerrno printAtScreen(const char* text, float x, float y);
    QEerrno printAtPixelsWithState(const char* text, uint32_t x, uint32_t y, const QeDebugTextStyle& state);
    QEerrno printAtPixels(const char* text, uint32_t x, uint32_t y);
    // Title-safe print with `style`, or with the buffer's own state when it is null.
    QEerrno drawText(const char* text, float x, float y, const QeDebugTextStyle* style);

    // The buffer's own state, for plain prints.
    void setSize(float factor);
    void setColour(uint32_t packedColour);
    uint32_t setColour(uint8_t r, uint8_t g, uint8_t b, uint8_t a); // returns the packed colour
    void setAlignment(uint32_t alignment);
    void setState(const QeDebugTextStyle& state);
    QeDebugTextStyle getState();

    // Copies every command of `other` to the end of this buffer (84 and nothing copied when they
    // do not fit, 22 for the buffer itself), then empties `other` when asked.
    QEerrno append(QeTextCommandBuffer& other, bool rewindOther);
    void rewind(); // empty; the default state is in force again

    uint32_t getUsed(); // bytes written so far
    // For tests and tools, while no other thread prints: the bytes, and the texts among them in
    // order (a walk over the commands each call).
    const uint8_t* getData() const { return buffer; }
    uint32_t getEntryCount();
    const char* getText(uint32_t index);

protected:
    QeCriticalSection lock; // held by every operation, and by the screen's render
    QeMemoryStream stream;  // over the whole buffer; the last byte stays free for the end code

private:
    QEerrno print(uint8_t code, uint32_t first, uint32_t second, const char* text, const QeDebugTextStyle* given);
    QEerrno writeState(const QeDebugTextStyle& value);
    QEerrno writeText(uint8_t code, uint32_t first, uint32_t second, const char* text);
    uint32_t room() { return stream.getRemaining() > 0 ? stream.getRemaining() - 1 : 0; }

    QeIAllocPool* allocator;
    uint8_t* buffer; // owned; null when the allocator refused
    QeDebugTextStyle state;    // the buffer's own
    QeDebugTextStyle inForce;  // what the commands written so far leave in force
};

} // namespace qevo
