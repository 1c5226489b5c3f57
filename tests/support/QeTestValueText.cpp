// valueText apart from the other helpers: it alone needs the engine (qevo_base), so the helpers
// stay usable by every test program, the platform's too.
#include "support/QeTestSupport.h"

#include "base/core/values/QeTypedValue.h"

namespace qetest {

std::string valueText(const qevo::QeTypedValue* value)
{
    if (value == nullptr)
        return "<none>";
    char buffer[512];
    value->toText(buffer, sizeof(buffer));
    return buffer;
}

} // namespace qetest
