// Typed console lines against commands of every argument kind: a line either runs its handler
// with one value per signature argument or is refused, and never reads or writes out of bounds.
#include "tasks/console/QeDebugConsole.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

qevo::QEerrno checkValues(const qevo::QeConsoleArgList& args, void*)
{
    for (uint32_t i = 0; i < args.count; ++i)
        if (args.args[i].text == nullptr || std::strlen(args.args[i].text) >= qevo::QE_CONSOLE_WORD_SIZE)
            std::abort();
    return qevo::QE_OK;
}

uint32_t g_ticket;

qevo::QEerrno startAsync(const qevo::QeConsoleArgList&, void*)
{
    g_ticket = qevo::QeDebugConsole::beginAsync();
    return qevo::QE_OK;
}

qevo::QeConsoleCommandTicket g_memberTicket;

// A member command that keeps its ticket, so busy and idle consoles both meet the input.
qevo::QEerrno startMember(void*, const qevo::QeConsoleArgList& args, int32_t commandId, qevo::QeDebugConsole& console)
{
    checkValues(args, nullptr);
    g_memberTicket = qevo::QeConsoleCommandTicket{commandId, &console};
    return args.args[0].i == 0 ? qevo::QE_EINVAL : qevo::QE_OK;
}

struct Command {
    const char* name;
    const char* signature;
};

const Command kCommands[] = {
    {"ints", "%d[1:5|6|7:9]<n>=6 %d"},
    {"uints", "%u[1|25:30] %u=4K"},
    {"floats", "%f[1.0:25.f]=15 %f"},
    {"strings", "%s[\"nuffink\"|\"somfink\"] %^s %s=\"a b\""},
    {"paths", "%/s<file> %*s=help"},
    {"none", ""},
};

bool registerOnce()
{
    qevo::QeDebugConsole::initialise();
    for (const Command& c : kCommands)
        qevo::QeDebugConsole::registerCommand(c.name, "fuzz", c.signature, checkValues, nullptr);
    qevo::QeDebugConsole::registerCommand("async", "fuzz", "%d=1", startAsync, nullptr);
    qevo::QeDebugConsole::registerMemberCommand("member", "fuzz", "%d=1 %s=x", startMember, nullptr);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool registered = registerOnce();
    (void)registered;
    const std::string input(reinterpret_cast<const char*>(data), size);
    // The first byte picks the route: a whole line, or characters typed into the panel.
    if (size > 0 && data[0] % 2 == 0) {
        qevo::QeDebugConsole::execute(input.c_str() + 1);
    } else {
        uint32_t typed[512];
        uint32_t count = 0;
        for (size_t i = 1; i < size && count < 512; ++i)
            typed[count++] = data[i];
        const qevo::QeConsoleKeys keys = {size % 3 == 0, size % 5 == 0, false, false, size % 7 == 0, size % 11 == 0};
        bool consumed = false;
        qevo::QeDebugConsole::setOpen(true);
        qevo::QeDebugConsole::tick(0.016f, keys, typed, count, &consumed);
    }
    qevo::QeDebugConsole::completeCommand(g_ticket, qevo::QE_OK);
    g_memberTicket.complete();
    return 0;
}
