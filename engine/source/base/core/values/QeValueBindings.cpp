// Attribute bindings over the reader's attribute cursor.
#include "base/core/values/QeValueBindings.h"

#include "base/core/text/QeNumberText.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/values/QeTextValueReader.h"
#include "base/core/xml/QeXmlReader.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace qevo {

// Takes the current element's attributes in one pass and converts each into the variable of a
// matching table entry. A bit per entry records what was matched; it steers repeated names to
// later entries and is compared with the required mask at the end. Variables filled before a
// failing conversion keep their new values.
static bool isTrueText(const char* text)
{
    return qeStringCompareNoCase(text, "true") == 0 || text[0] == '1';
}

// Converts one attribute text into the entry's variable; false when it does not convert.
static bool convert(const QeValueBinding& entry, const char* text)
{
    switch (entry.kind) {
    case QE_BIND_INT:
        // One successful conversion is enough, so trailing characters are ignored: "12px" gives
        // 12, while "px" fails.
        return sscanf(text, "%d", static_cast<int32_t*>(entry.target)) == 1;
    case QE_BIND_SIZE:
        return qeParseSize(text, static_cast<uint32_t*>(entry.target)) == QE_OK;
    case QE_BIND_UINT64_HEX:
        // The x conversion of scanf also accepts a leading "0x".
        return sscanf(text, "%" SCNx64, static_cast<uint64_t*>(entry.target)) == 1;
    case QE_BIND_FLOAT:
        return sscanf(text, "%f", static_cast<float*>(entry.target)) == 1;
    case QE_BIND_DOUBLE:
        return sscanf(text, "%lf", static_cast<double*>(entry.target)) == 1;
    case QE_BIND_BOOL:
        *static_cast<uint8_t*>(entry.target) = isTrueText(text) ? 1 : 0;
        return true;
    case QE_BIND_TEXT_ADDRESS:
        *static_cast<const char**>(entry.target) = text;
        return true;
    case QE_BIND_TEXT_BUFFER:
        qeStringCopy(static_cast<char*>(entry.target), text, entry.bufferSize);
        return true;
    default:
        return true;
    }
}

QEerrno qeParseValueBindings(QeIXmlReader& reader, QeValueBinding* entries, uint32_t count, uint32_t requiredMask,
                             uint32_t* foundMask)
{
    uint32_t found = 0;
    // Each entry needs a bit in a 32-bit mask, and shifting by 32 or more would be undefined;
    // entries past the 32nd are ignored.
    if (count > 32)
        count = 32;
    // A failure here counts as an element without attributes, so the outcome then depends on
    // requiredMask alone.
    if (reader.firstAttribute() == QE_OK) {
        QeTextValueReader attribute;
        while (reader.nextAttribute(&attribute) == QE_OK) {
            const char* value = attribute.value != nullptr ? attribute.value : "";
            for (uint32_t i = 0; i < count; ++i) {
                const uint32_t bit = 1u << i;
                // Skipping found entries lets two entries share a name: the first attribute so
                // named fills the first entry, a second one the next.
                if ((found & bit) != 0 || entries[i].name == nullptr || attribute.name == nullptr || strcmp(entries[i].name, attribute.name) != 0)
                    continue;
                found |= bit;
                const int32_t kind = entries[i].kind;
                if (kind < QE_BIND_INT || kind > QE_BIND_TEXT_BUFFER)
                    continue; // an unknown kind claims its bit and lets later entries try
                if (!convert(entries[i], value))
                    return qeSetErrno(QE_EIO);
                break;
            }
        }
    }
    if (foundMask != nullptr)
        *foundMask = found;
    // With requiredMask 5 and found 1, the result of the mask is 1, not 5, so entry 2 is missing.
    if ((found & requiredMask) != requiredMask)
        return qeSetErrno(QE_ENOATTR);
    return QE_OK;
}

} // namespace qevo
