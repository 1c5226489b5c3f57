// UTF-8/UTF-16 checking and conversion on arbitrary bytes: no crash, no read past a terminator,
// no write past a capacity, and conversions that succeed round-trip.
#include "base/core/text/QeUtf8.h"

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
    if (size == 0)
        return 0;
    // The first byte steers the run: 0x45 gives capacity 5, U+FFFD as the replacement and true for
    // the last argument of the loose conversion.
    uint8_t control = data[0];
    ++data;
    --size;
    std::vector<char> text(data, data + size);
    text.push_back('\0');

    bool valid = qeUtf8Validate(text.data(), false);
    qeUtf8Validate(text.data(), true);

    // Exact-size buffers, so a sanitizer sees any write past the capacity.
    uint32_t capacity = uint32_t(control & 0x3F);
    std::vector<char16_t> wide(capacity ? capacity : 1);
    QEerrno err = qeUtf8ToUtf16Strict(capacity ? wide.data() : nullptr, capacity, text.data());
    check(err == QE_OK || err == QE_EINVAL || err == QE_ERANGE);
    // Invalid text must give QE_EINVAL even when the capacity is too small as well.
    if (!valid)
        check(err == QE_EINVAL);
    if (err == QE_OK) {
        check(qeUtf16Validate(wide.data()));
        // The input may hold a zero byte, so only the part before the first one is converted and
        // compared; size + 1 is always room enough for it.
        std::vector<char> back(size + 1);
        check(qeUtf16ToUtf8(back.data(), uint32_t(back.size()), wide.data()) == QE_OK);
        check(strcmp(back.data(), text.data()) == 0);
    }

    std::vector<char16_t> loose(size + 2);
    // "\x80" is a lone continuation byte, so the replacement itself can be invalid UTF-8; bit 0x40
    // wins over 0x80.
    const char* replacement = (control & 0x40) ? "\xEF\xBF\xBD" : ((control & 0x80) ? "\x80" : nullptr);
    err = qeUtf8ToUtf16(loose.data(), uint32_t(loose.size()), text.data(), replacement, (control & 1) != 0);
    // QE_ERANGE is not accepted here: the buffer has a unit for each input byte and two to spare.
    check(err == QE_OK || err == QE_EILSEQ);
    check(qeUtf16Validate(loose.data()));
    std::vector<char16_t> small(capacity ? capacity : 1);
    err = qeUtf8ToUtf16(capacity ? small.data() : nullptr, capacity, text.data(), replacement, true);
    check(err == QE_OK || err == QE_ERANGE);

    // The same bytes as UTF-16 units.
    std::vector<char16_t> units(size / 2 + 1);
    memcpy(units.data(), data, (size / 2) * 2);
    units[size / 2] = 0;
    bool unitsValid = qeUtf16Validate(units.data());
    std::vector<char> narrow(capacity ? capacity : 1);
    err = qeUtf16ToUtf8(capacity ? narrow.data() : nullptr, capacity, units.data());
    check(unitsValid ? (err == QE_OK || err == QE_ERANGE) : err == QE_EINVAL);
    // A conversion cut short by the capacity must still leave valid, terminated text, not half a
    // character. With capacity 0 no buffer was passed.
    if (err == QE_OK || (err == QE_ERANGE && capacity > 0))
        check(qeUtf8Validate(narrow.data(), false));
    QeUtf8Char ch;
    if (size >= 4) {
        uint32_t cp;
        memcpy(&cp, data, 4);
        // 21 bits reach past U+10FFFF and include the surrogates, so set() also meets values that
        // are no code point.
        ch.set(cp & 0x1FFFFF);
        ch.matchesUtf16(units.data());
    }
    return 0;
}
