// Checked marshal formats. The check walks the text once; a conversion is parsed as flags, width,
// precision and the conversion character, so "%n", "*" widths, length modifiers and a second
// conversion all fail on the character they start with.
#include "architecture/high_level/ui/QeUIMarshalFormat.h"

#include "architecture/high_level/ui/QeUIString.h"
#include "base/core/QeTrace.h"

#include <cstring>

namespace qevo {

static constexpr uint32_t kMaxFieldDigits = 2;

static bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

static bool conversionFits(char conversion, QeUIValueKind kind)
{
    switch (kind) {
    case QeUIValueKind::unsignedInteger:
        return strchr("uxXo", conversion) != nullptr;
    case QeUIValueKind::signedInteger:
        return conversion == 'd' || conversion == 'i';
    case QeUIValueKind::floating:
        return strchr("fFeEgG", conversion) != nullptr;
    case QeUIValueKind::text:
        return conversion == 's';
    }
    return false;
}

// Parses digits at *at (at most kMaxFieldDigits); false when there are more.
static bool skipField(const char*& at)
{
    uint32_t digits = 0;
    while (isDigit(*at)) {
        ++at;
        if (++digits > kMaxFieldDigits)
            return false;
    }
    return true;
}

bool qeUICheckMarshalFormat(const char* format, QeUIValueKind kind)
{
    if (format == nullptr || strnlen(format, QE_UI_MAX_MARSHAL_FORMAT + 1) > QE_UI_MAX_MARSHAL_FORMAT)
        return false;
    uint32_t conversions = 0;
    for (const char* at = format; *at != '\0'; ++at) {
        if (*at != '%')
            continue;
        ++at;
        if (*at == '%')
            continue;
        while (*at != '\0' && strchr("-+ #0", *at) != nullptr)
            ++at;
        if (!skipField(at))
            return false;
        if (*at == '.') {
            ++at;
            if (!skipField(at))
                return false;
        }
        if (*at == '\0' || !conversionFits(*at, kind) || ++conversions > 1)
            return false;
    }
    return conversions == 1;
}

const char* qeUIDefaultMarshalFormat(QeUIValueKind kind)
{
    switch (kind) {
    case QeUIValueKind::unsignedInteger:
        return "%u";
    case QeUIValueKind::signedInteger:
        return "%d";
    case QeUIValueKind::floating:
        return "%f";
    case QeUIValueKind::text:
        return "%s";
    }
    return "%s";
}

// The format is checked (or a constant) before it gets here, so the warning does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
static int formatChecked(QeUIString& out, const char* format, const QeUIMarshalValue& value)
{
    switch (value.kind) {
    case QeUIValueKind::unsignedInteger:
        return out.format(format, value.u);
    case QeUIValueKind::signedInteger:
        return out.format(format, value.i);
    case QeUIValueKind::floating:
        return out.format(format, value.f);
    case QeUIValueKind::text:
        return out.format(format, value.s != nullptr ? value.s : "");
    }
    return -1;
}
#pragma GCC diagnostic pop

int qeUIFormatMarshalValue(QeUIString& out, const char* format, const QeUIMarshalValue& value)
{
    if (!qeUICheckMarshalFormat(format, value.kind)) {
        qeTraceChannel("UI", "Marshal format \"%.31s\" refused; using \"%s\"\n", format != nullptr ? format : "",
                       qeUIDefaultMarshalFormat(value.kind));
        format = qeUIDefaultMarshalFormat(value.kind);
    }
    return formatChecked(out, format, value);
}

} // namespace qevo
