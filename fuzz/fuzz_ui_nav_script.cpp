// Navigation scripts as user text: the input is the script. The reader never reads past the
// bytes, and every step it gives back is one a run can carry out (a known command, names
// terminated and within their room, pads 0-3, times finite and within their range).
#include "ui/NavScript.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

static void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    std::vector<char> text(data, data + size); // exact size: a read past it is caught
    ui::NavStep steps[32];
    uint32_t count = 0;
    ui::NavScriptError error;
    const qevo::QEerrno err = ui::parseNavScript(text.empty() ? nullptr : text.data(), size, steps, 32, &count, &error);
    check(err == qevo::QE_OK || err == qevo::QE_EINVAL || err == qevo::QE_ENOSPC);
    check(count <= 32);
    check(memchr(error.message, '\0', sizeof error.message) != nullptr);
    for (uint32_t i = 0; i < count; ++i) {
        const ui::NavStep& step = steps[i];
        check(uint32_t(step.command) <= uint32_t(ui::NavCommand::quit));
        check(memchr(step.name, '\0', sizeof step.name) != nullptr);
        check(step.pad < ui::NavScriptLimits::kMaxPads);
        check(uint32_t(step.action) < qevo::QeUIInput::kActionCount);
        check(std::isfinite(step.seconds) && step.seconds >= 0.0f && step.seconds <= ui::NavScriptLimits::kMaxSeconds);
        if (step.command == ui::NavCommand::capture)
            check(strchr(step.name, '/') == nullptr && strchr(step.name, '.') == nullptr);
    }
    return 0;
}
