// Shared front-end services.
#include "ui/controls/FrontEndSupport.h"

#include "architecture/high_level/ui/QeUIDataBinding.h"
#include "architecture/high_level/ui/QeUIOwner.h"

#include <cstdio>

namespace ui {

qevo::QEerrno readShortText(const qevo::QeUIPropertySet& settings, const char* name, char (&out)[kShortTextBytes])
{
    // Read into a local buffer first, so a failed read cannot leave anything in the caller's
    // array.
    char held[kShortTextBytes] = {};
    if (name == nullptr || !settings.getText(name, held, sizeof(held)))
        return qevo::qeSetErrno(qevo::QE_ESRCH);
    for (uint32_t i = 0; i < kShortTextBytes; ++i)
        out[i] = held[i];
    out[kShortTextBytes - 1] = '\0';
    return qevo::QE_OK;
}

void localiseKey(qevo::QeUIOwner& owner, const char* key, char* out, uint32_t capacity)
{
    if (out == nullptr || capacity == 0)
        return;
    // A null key skips the lookup and comes out as "<>", so a missing key still shows on screen.
    const char* text = key != nullptr ? owner.localise(key) : nullptr;
    if (text != nullptr)
        std::snprintf(out, capacity, "%s", text);
    else
        std::snprintf(out, capacity, "<%s>", key != nullptr ? key : "");
}

bool exclusiveInputIndex(uint32_t mask, uint32_t* index)
{
    if (mask == 0)
        return false;
    uint32_t bit = 0;
    // The zero mask was turned away above, so a set bit is found before the shift runs past 31.
    // Mask 12 (binary 1100) fails at bits 0 and 1 and gives index 2.
    while ((mask & (1u << bit)) == 0)
        ++bit;
    *index = bit;
    return true;
}

} // namespace ui
