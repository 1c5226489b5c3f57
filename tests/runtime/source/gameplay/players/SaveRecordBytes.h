// A save record whose payload is a byte string: what the save tests and the fuzz target store.
#pragma once
#include "base/core/streams/QeStream.h"
#include "gameplay/players/SaveCollection.h"

#include <functional>
#include <string>

namespace savetest {

// Distinct bytes for each seed.
inline std::string pattern(size_t size, int seed)
{
    // Byte i is (31 * i + 7 * seed) mod 256, so seed 1 starts 7, 38, 69. The sequence repeats
    // after 256 bytes, and seeds that differ by a multiple of 256 give the same bytes.
    std::string bytes(size, 0);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + size_t(seed) * 7) & 0xFF);
    return bytes;
}

// Loads go to readBack and never touch payload, so a test can compare what was stored with what
// came back.
class BytesRecord final : public game::SaveRecord {
public:
    BytesRecord(const char* name, std::string bytes) : SaveRecord(name), payload(std::move(bytes)) {}

    uint32_t write(int32_t, qevo::QeStream& out, void*) override
    {
        if (failWrite)
            return 1;
        return out.write(payload.data(), uint32_t(payload.size())) == qevo::QE_OK ? 0 : 1;
    }
    uint32_t read(int32_t, qevo::QeStream& in, void*, uint32_t version) override
    {
        // Counted before anything can fail, so a test sees that a read was attempted even if it
        // returned an error.
        ++reads;
        std::string got(getSize(version), 0);
        if (!got.empty() && in.readExact(got.data(), uint32_t(got.size())) != qevo::QE_OK)
            return 1;
        // Fails after the bytes are consumed but before readBack changes.
        if (failRead)
            return 1;
        readBack = got;
        readVersion = version;
        return 0;
    }
    void onLoaded(int32_t platformIndex, void*) override
    {
        if (whenLoaded)
            whenLoaded(platformIndex);
    }
    uint32_t getSize(uint32_t version) const override
    {
        // Format 0 has its own size once oldSize is set; other versions use the payload's current
        // length.
        return version == 0 && oldSize != kSameSize ? oldSize : uint32_t(payload.size());
    }

    static constexpr uint32_t kSameSize = 0xFFFFFFFFu;
    std::string payload;
    std::string readBack;
    // Stays 99 until a read succeeds.
    uint32_t readVersion = 99;
    uint32_t oldSize = kSameSize; // the payload's size in format 0
    int reads = 0;
    bool failWrite = false;
    bool failRead = false;
    std::function<void(int32_t platformIndex)> whenLoaded;
};

} // namespace savetest
