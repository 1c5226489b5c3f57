// Marshal formats from layouts: the first byte picks the value kind, the rest is the format. The
// check and the formatter never crash or read past the text, an accepted format holds exactly
// one conversion within 31 characters, and the output always fits the string's 255 bytes.
#include "architecture/high_level/ui/QeUIMarshalFormat.h"
#include "QeFuzzCHeapPool.h"
#include "architecture/high_level/ui/QeUIString.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

uint32_t countConversions(const char* text)
{
    uint32_t n = 0;
    for (const char* at = text; *at != '\0'; ++at) {
        if (*at != '%')
            continue;
        if (at[1] == '%')
            ++at;
        else
            ++n;
    }
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static qefuzz::CHeapPool pool;
    qevo::qeUIStringSetPool(&pool);
    if (size == 0)
        return 0;
    const qevo::QeUIValueKind kind = qevo::QeUIValueKind(data[0] % 4);
    std::vector<char> format(data + 1, data + size);
    format.push_back('\0');
    const bool accepted = qevo::qeUICheckMarshalFormat(format.data(), kind);
    if (accepted) {
        check(strlen(format.data()) <= qevo::QE_UI_MAX_MARSHAL_FORMAT);
        check(countConversions(format.data()) == 1);
    }
    qevo::QeUIMarshalValue value{};
    value.kind = kind;
    switch (kind) {
    case qevo::QeUIValueKind::unsignedInteger: value.u = 4294967295u; break;
    case qevo::QeUIValueKind::signedInteger: value.i = -2147483647 - 1; break;
    case qevo::QeUIValueKind::floating: value.f = -1.7976931348623157e308; break;
    case qevo::QeUIValueKind::text: value.s = "text"; break;
    }
    qevo::QeUIString out;
    const int length = qevo::qeUIFormatMarshalValue(out, format.data(), value);
    check(length >= 0 && length <= 255);
    check(out.length() == uint32_t(length));
    return 0;
}
