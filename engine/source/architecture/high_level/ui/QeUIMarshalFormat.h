// Checked printf formats for marshals. A marshal's "format" comes from a layout document, so it
// never reaches printf unchecked: it must hold at most 31 characters and exactly one conversion,
// of the marshal's value kind ("%u" "%x" "%X" "%o" unsigned, "%d" "%i" signed, "%f" "%F" "%e"
// "%E" "%g" "%G" floating, "%s" text), with flags "-+ #0", a width and a precision of at most
// two digits each, and no length modifier; "%%" may appear anywhere. Anything else is refused.
#pragma once
#include <cstdint>

namespace qevo {

class QeUIString;

enum class QeUIValueKind : uint8_t { unsignedInteger, signedInteger, floating, text };

constexpr uint32_t QE_UI_MAX_MARSHAL_FORMAT = 31;

bool qeUICheckMarshalFormat(const char* format, QeUIValueKind kind);
// The marshal's default format of a kind: "%u", "%d", "%f", "%s".
const char* qeUIDefaultMarshalFormat(QeUIValueKind kind);

// A value of one kind, as a marshal hands it to the formatter.
struct QeUIMarshalValue {
    QeUIValueKind kind;
    union {
        uint32_t u;
        int32_t i;
        double f;
        const char* s; // null is ""
    };
};

// Formats the value with `format` when it passes the check, else with the kind's default format
// and a trace line. The result length, or -1 when the string could not take it.
int qeUIFormatMarshalValue(QeUIString& out, const char* format, const QeUIMarshalValue& value);

} // namespace qevo
