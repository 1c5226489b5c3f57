// "createAP" parameter texts over untrusted bytes, with and without a pose and a model.
#include "engine/systems/attachments/QeAttachmentPointParams.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

using namespace qevo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks which components the object has; the rest is the text.
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    QeAttachmentPointSpec spec;
    qeAttachmentParsePointParams(text.c_str(), (data[0] & 1) != 0, (data[0] & 2) != 0, &spec);
    if (spec.found && strlen(spec.targetName) >= sizeof(spec.targetName))
        __builtin_trap();
    return 0;
}
