// Vectors written as comma lists ("1.5,2,3"): no crash, no undefined behaviour, never more than
// three parts read and w never touched.
#include "utils/TextHelpers.h"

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
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    qevo::QeVector4 v{0.0f, 0.0f, 0.0f, 42.0f};
    const uint32_t read = game::vectorFromText(text.data(), &v);
    check(read >= 1 && read <= 3);
    check(v.w == 42.0f);
    return 0;
}
