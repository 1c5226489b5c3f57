// File stream over the C runtime's buffered files. Paths are relative to the working folder:
// leading separators are dropped and '\' becomes '/'; a read of a name that is absent as
// written is retried case-insensitively. Every failure of the file layer is 5.
#pragma once
#include "base/core/streams/QeStream.h"

namespace qevo {

class QeCrtFileStream : public QeStream {
public:
    enum Mode : uint32_t { ModeRead = 0, ModeWrite = 1, ModeNone = 2 };

    QeCrtFileStream();
    ~QeCrtFileStream() override; // closes (recording 5 when it was not open)

    QEerrno read(void* buffer, uint32_t n, uint32_t* outCount) override;
    QEerrno copyFrom(QeStream& source, uint32_t n) override; // chunks of at most 1024 bytes
    QEerrno write(const void* buffer, uint32_t n) override;
    QEerrno writeByte(uint8_t value) override;
    QEerrno skip(uint32_t n) override;
    QEerrno rewind() override;
    QEerrno flush() override;
    QEerrno close() override;
    uint32_t size() override; // 0 in write mode or when closed; measured once
    uint32_t tell() override; // records and returns 5 when closed
    bool isOpen() const override;
    bool canSeek() const override;
    bool canRead() const override;
    bool canWrite() const override;

    // mode 1 creates or truncates the file for writing; anything else reads. 5 when the path is
    // null, empty or longer than 511 characters, when already open, or when the file cannot be opened.
    QEerrno open(const char* path, uint32_t mode);

private:
    void* file; // FILE*, null when closed
    uint32_t mode;
    uint32_t position;
    uint32_t cachedSize; // 0 = not yet known
};

} // namespace qevo
