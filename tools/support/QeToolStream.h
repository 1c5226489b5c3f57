// A write-only engine stream that grows a byte vector, for tools whose output size is known only
// once it is written.
#pragma once
#include "base/core/streams/QeStream.h"

#include <vector>

namespace qetool {

class VectorStream : public qevo::QeStream {
public:
    // Output past 4 GiB - 1 cannot be addressed by the stream's 32-bit positions.
    static constexpr uint32_t kLimit = 0xFFFFFFFFu;

    qevo::QEerrno read(void*, uint32_t, uint32_t* count) override;
    qevo::QEerrno copyFrom(qevo::QeStream& source, uint32_t n) override;
    qevo::QEerrno write(const void* buffer, uint32_t n) override;
    qevo::QEerrno writeByte(uint8_t value) override { return write(&value, 1); }
    qevo::QEerrno skip(uint32_t) override;
    qevo::QEerrno rewind() override;
    qevo::QEerrno flush() override;
    qevo::QEerrno close() override;
    uint32_t size() override { return uint32_t(bytes.size()); }
    uint32_t tell() override { return uint32_t(bytes.size()); }
    bool isOpen() const override { return true; }
    bool canSeek() const override { return false; }
    bool canRead() const override { return false; }
    bool canWrite() const override { return true; }

    std::vector<uint8_t> bytes;
};

} // namespace qetool
