// PNG writing for the frame capture: chunks with their CRCs, rows through one deflate stream.
#include "engine/systems/services/QeScreenshotPng.h"

#include <zlib.h>

#include <cstring>

namespace qevo {

namespace {

// Turns a frame of 32-bit pixels into PNG bytes handed to a caller's sink piece by piece, so the
// whole file is never held in memory. qePngWrite sends the signature and header, then converts
// each row and feeds it to deflateInto, which passes full buffers to writeChunk. The zlib stream
// and its output buffer carry over between rows, so rows go in order and a finishing call comes
// last. The first sink error ends the writing.
const uint32_t kMaxSide = 16384;
const uint32_t kOutBytes = 16384;

void putBig32(uint8_t* out, uint32_t value)
{
    out[0] = uint8_t(value >> 24);
    out[1] = uint8_t(value >> 16);
    out[2] = uint8_t(value >> 8);
    out[3] = uint8_t(value);
}

// The length field counts only the data, while the CRC covers the type and the data but not the
// length.
QEerrno writeChunk(QePngSink sink, void* user, const char type[4], const uint8_t* data, uint32_t count)
{
    uint8_t head[8];
    putBig32(head, count);
    memcpy(head + 4, type, 4);
    uLong crc = crc32(0L, head + 4, 4);
    // crc32 returns its start value for a null buffer, which would lose the type's CRC, so the
    // empty IEND chunk skips this.
    if (count != 0)
        crc = crc32(crc, data, count);
    uint8_t tail[4];
    putBig32(tail, uint32_t(crc));
    QEerrno err = sink(user, head, 8);
    if (err == QE_OK && count != 0)
        err = sink(user, data, count);
    return err == QE_OK ? sink(user, tail, 4) : err;
}

// Deflates `count` input bytes (flushing everything with `finish`), sending full buffers as IDAT.
QEerrno deflateInto(z_stream& stream, const uint8_t* input, uint32_t count, bool finish, uint8_t* out,
                    QePngSink sink, void* user)
{
    stream.next_in = const_cast<Bytef*>(input);
    stream.avail_in = count;
    for (;;) {
        const int result = deflate(&stream, finish ? Z_FINISH : Z_NO_FLUSH);
        if (result == Z_STREAM_ERROR)
            return qeSetErrno(QE_EFAULT);
        // A full buffer may mean more output is pending, so it is sent and deflate runs again even
        // with no input left; if nothing was pending, that call only returns Z_BUF_ERROR and the
        // loop ends.
        const bool full = stream.avail_out == 0;
        if (full || (finish && result == Z_STREAM_END)) {
            const uint32_t bytes = kOutBytes - stream.avail_out;
            if (bytes != 0) {
                const QEerrno err = writeChunk(sink, user, "IDAT", out, bytes);
                if (err != QE_OK)
                    return err;
            }
            stream.next_out = out;
            stream.avail_out = kOutBytes;
        }
        if (finish ? result == Z_STREAM_END : (stream.avail_in == 0 && !full))
            return QE_OK;
    }
}

} // namespace

QEerrno qePngWrite(const uint8_t* pixels, uint32_t rowPitch, uint32_t width, uint32_t height, QePngSink sink, void* user)
{
    // The side limit is tested before the pitch, so 4 * width is at most 65536 and cannot wrap,
    // and each row fits the fixed row buffer.
    if (pixels == nullptr || sink == nullptr || width == 0 || height == 0 || width > kMaxSide || height > kMaxSide ||
        rowPitch < 4 * width)
        return qeSetErrno(QE_EINVAL);
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    QEerrno err = sink(user, signature, sizeof(signature));
    uint8_t header[13];
    putBig32(header, width);
    putBig32(header + 4, height);
    header[8] = 8;  // bits per channel
    header[9] = 2;  // RGB
    header[10] = 0; // deflate
    header[11] = 0; // adaptive filtering, every row filter 0 here
    header[12] = 0; // no interlace
    if (err == QE_OK)
        err = writeChunk(sink, user, "IHDR", header, sizeof(header));
    if (err != QE_OK)
        return err;

    z_stream stream;
    memset(&stream, 0, sizeof(stream));
    if (deflateInit(&stream, 6) != Z_OK)
        return qeSetErrno(QE_ENOMEM);
    uint8_t out[kOutBytes];
    stream.next_out = out;
    stream.avail_out = kOutBytes;
    uint8_t row[1 + 3 * kMaxSide];
    for (uint32_t y = 0; y < height && err == QE_OK; ++y) {
        const uint8_t* in = pixels + uint64_t(y) * rowPitch;
        row[0] = 0; // filter: none
        for (uint32_t x = 0; x < width; ++x) {
            row[1 + 3 * x] = in[4 * x + 2];
            row[2 + 3 * x] = in[4 * x + 1];
            row[3 + 3 * x] = in[4 * x];
        }
        err = deflateInto(stream, row, 1 + 3 * width, false, out, sink, user);
    }
    if (err == QE_OK)
        err = deflateInto(stream, nullptr, 0, true, out, sink, user);
    // Reached after a sink error too, so zlib's memory is released either way.
    deflateEnd(&stream);
    return err == QE_OK ? writeChunk(sink, user, "IEND", nullptr, 0) : err;
}

} // namespace qevo
