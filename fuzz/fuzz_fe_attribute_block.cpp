// Event attribute blocks as the front end's controls read them: the input is the block, its
// length the bytes held. Reads and writes never leave those bytes, and a value written to an
// integer attribute is read back.
#include "ui/controls/EventAttributes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

static void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    // An exact-size copy, so any read past the held bytes is caught.
    std::vector<uint8_t> bytes(data, data + size);
    uint8_t* block = bytes.empty() ? nullptr : bytes.data();
    const uint32_t available = uint32_t(size);
    static const uint32_t kIds[] = {0, 1, 11, 12, 0x7c964555u, 0xFFFFFFFFu};
    for (uint32_t id : kIds) {
        int32_t value = 0;
        ui::readEventFlag(block, available, id, &value);
        if (ui::writeEventInt(block, available, id, 0x5A5A1234) == qevo::QE_OK) {
            check(ui::readEventInt(block, available, id, &value) == qevo::QE_OK);
            check(value == 0x5A5A1234);
        }
    }
    return 0;
}
