// BMP header fields and the buffered row writer.
#include "engine/systems/services/QeScreenshotBmp.h"

#include <cstring>

namespace qevo {

namespace {

void put16(uint8_t* at, uint32_t value)
{
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

void put32(uint8_t* at, uint32_t value)
{
    // The low half goes first and put16 drops the upper bits: 0x12345678 becomes 78 56 34 12,
    // whatever the host's byte order.
    put16(at, value);
    put16(at + 2, value >> 16);
}

struct Buffered {
    QeBmpSink sink;
    void* user;
    uint32_t used;
    uint8_t bytes[QE_BMP_BUFFER_BYTES];

    QEerrno flush()
    {
        if (used == 0)
            return QE_OK;
        const QEerrno err = sink(user, bytes, used);
        used = 0;
        return err;
    }
    QEerrno put(const uint8_t* data, uint32_t count)
    {
        while (count != 0) {
            // A full buffer is sent only when more bytes arrive, so the writer must end with
            // flush(). With 998 bytes used, a 3-byte pixel puts 2 in, flushes, then puts 1 in the
            // emptied buffer.
            if (used == QE_BMP_BUFFER_BYTES) {
                const QEerrno err = flush();
                if (err != QE_OK)
                    return err;
            }
            const uint32_t n = count < QE_BMP_BUFFER_BYTES - used ? count : QE_BMP_BUFFER_BYTES - used;
            memcpy(bytes + used, data, n);
            used += n;
            data += n;
            count -= n;
        }
        return QE_OK;
    }
};

} // namespace

uint32_t qeBmpRowBytes(uint32_t width)
{
    // Width 5 gives 15 + 3 = 18, masked down to 16; width 4 gives 15, masked to 12, so no padding.
    return (3 * width + 3) & ~3u;
}

uint32_t qeBmpFileBytes(uint32_t width, uint32_t height)
{
    return QE_BMP_HEADER_BYTES + height * qeBmpRowBytes(width);
}

void qeBmpWriteHeader(uint32_t width, uint32_t height, uint8_t out[QE_BMP_HEADER_BYTES])
{
    memset(out, 0, QE_BMP_HEADER_BYTES);
    out[0] = 'B';
    out[1] = 'M';
    put32(out + 2, qeBmpFileBytes(width, height));
    put32(out + 10, QE_BMP_HEADER_BYTES);
    put32(out + 14, 40);
    put32(out + 18, width);
    // A positive height marks the rows as bottom-up, which qeBmpWrite() must match by starting
    // with the last one.
    put32(out + 22, height);
    put16(out + 26, 1);
    put16(out + 28, 24);
}

QEerrno qeBmpWrite(const uint8_t* pixels, uint32_t rowPitch, uint32_t width, uint32_t height, QeBmpSink sink,
                   void* user)
{
    Buffered out;
    out.sink = sink;
    out.user = user;
    out.used = 0;
    uint8_t header[QE_BMP_HEADER_BYTES];
    qeBmpWriteHeader(width, height, header);
    QEerrno err = out.put(header, QE_BMP_HEADER_BYTES);
    const uint8_t padding[3] = {0, 0, 0};
    const uint32_t padBytes = qeBmpRowBytes(width) - 3 * width;
    // The test precedes the decrement, so y runs from height - 1 to 0 and a height of 0 writes no
    // rows.
    for (uint32_t y = height; err == QE_OK && y-- > 0;) {
        // Widened to 64 bits so that the offset of a late row in a large image does not wrap.
        const uint8_t* row = pixels + uint64_t(y) * rowPitch;
        for (uint32_t x = 0; x < width && err == QE_OK; ++x)
            err = out.put(row + 4 * x, 3);
        if (err == QE_OK && padBytes != 0)
            err = out.put(padding, padBytes);
    }
    // After an error the bytes still buffered are dropped, and the sink is not called again.
    if (err == QE_OK)
        err = out.flush();
    return err;
}

} // namespace qevo
