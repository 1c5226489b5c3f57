// Number and boolean parsing of arbitrary text: no crash and no undefined behaviour; integers
// printed in any base read back unchanged.
#include "base/core/text/QeNumberText.h"
#include "base/core/text/QeWildcard.h"

#include <cstdint>
#include <cstring>
#include <vector>

using namespace qevo;

static void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    const char* t = text.data();

    uint32_t sizeValue = 0;
    QEerrno err = qeParseSize(t, &sizeValue);
    check(err == QE_OK || err == QE_EINVAL || err == QE_ENOATTR);
    bool flag = false;
    err = qeParseBool(t, &flag);
    check(err == QE_OK || err == QE_EINVAL);

    static const int bases[] = {0, 2, 8, 10, 16, 36};
    for (int base : bases) {
        char* end = nullptr;
        qeStringToLong(t, &end, base);
        check(end >= t && end <= t + size);
        qeStringToULong(t, &end, base);
        check(end >= t && end <= t + size);
        qeStringToInt64(t, &end, base);
        qeStringToUInt64(t, &end, base);
    }
    qeStringToFloat(t);
    qeStringToDouble(t);

    int64_t value = qeStringToInt64(t, nullptr, 10);
    int base = size ? 2 + data[0] % 34 : 10;
    char printed[80];
    uint32_t room = size ? 1 + data[size - 1] % 70 : 70;
    if (qeIntToString(value, printed, room, base) == 0)
        check(qeStringToInt64(printed, nullptr, base) == value);
    else
        check(room == 0 || printed[0] == '\0');

    // Split the text into a pattern and a name; patterns are short in practice.
    size_t split = size ? data[0] % (size + 1) : 0;
    if (split <= 24) {
        std::vector<char> pattern(data, data + split);
        pattern.push_back('\0');
        qeWildcardMatch(pattern.data(), t + split);
    }
    return 0;
}
