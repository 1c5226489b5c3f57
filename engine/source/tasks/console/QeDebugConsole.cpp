// Command table and line parsing of the debug console. The table is fixed-size and static,
// so registering allocates nothing.
#include "tasks/console/QeDebugConsole.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/core/QeTrace.h"

namespace qevo {

namespace {

const uint32_t MAX_COMMANDS = 256;
const uint32_t MAX_LINE = 1024;

struct Command {
    const char* name;
    const char* helpText;
    const char* argFormat;
    QeConsoleCommandHandler handler;
    void* context;
};

struct ConsoleState {
    bool initialised;
    QeIAllocPool* pool;
    QeGfxDX11* device;
    QeDebugConsoleDisplay display;
    DnetCore* toolLink;
    uint32_t lastTicket;    // of the last line run
    uint32_t pendingTicket; // 0 when no asynchronous command waits
    QEerrno lastCompletion;
    uint32_t commandCount;
    Command commands[MAX_COMMANDS];
};

ConsoleState g_console;

// The type letter of argument `index` of an argument format, 's' beyond its end. The modifiers
// '^' and '/' may stand between '%' and the letter ("%^s<option>", "%/s<file>").
char argumentType(const char* format, uint32_t index)
{
    uint32_t n = 0;
    for (const char* p = format; p != nullptr && *p != 0; ++p) {
        if (*p != '%')
            continue;
        while (p[1] == '^' || p[1] == '/')
            ++p;
        if (p[1] == 0)
            break;
        if (n == index)
            return p[1];
        ++n;
    }
    return 's';
}

} // namespace

QEerrno QeDebugConsole::initialise()
{
    g_console.initialised = true;
    return QE_OK;
}

QEerrno QeDebugConsole::initialise(QeIAllocPool* pool, QeGfxDX11* device, const QeDebugConsoleDisplay& display)
{
    g_console.pool = pool;
    g_console.device = device;
    g_console.display = display;
    return initialise();
}

const QeDebugConsoleDisplay& QeDebugConsole::getDisplay()
{
    return g_console.display;
}

QeIAllocPool* QeDebugConsole::getPool()
{
    return g_console.pool;
}

QEerrno QeDebugConsole::shutdown()
{
    g_console.initialised = false;
    g_console.pool = nullptr;
    g_console.device = nullptr;
    g_console.commandCount = 0;
    return QE_OK;
}

bool QeDebugConsole::isInitialised()
{
    return g_console.initialised;
}

QEerrno QeDebugConsole::setToolLink(DnetCore* link)
{
    g_console.toolLink = link;
    return QE_OK;
}

DnetCore* QeDebugConsole::getToolLink()
{
    return g_console.toolLink;
}

QEerrno QeDebugConsole::registerCommand(const char* name, const char* helpText, const char* argFormat,
                                        QeConsoleCommandHandler handler, void* context, void*, void*)
{
    if (!g_console.initialised)
        return QE_EDOOFUS;
    if (g_console.commandCount == MAX_COMMANDS)
        return qeSetErrno(QE_ENOMEM);
    g_console.commands[g_console.commandCount++] = Command{name, helpText, argFormat, handler, context};
    return QE_OK;
}

uint32_t QeDebugConsole::unregisterCommands(void* context)
{
    uint32_t kept = 0;
    for (uint32_t i = 0; i < g_console.commandCount; ++i) {
        if (g_console.commands[i].context != context)
            g_console.commands[kept++] = g_console.commands[i];
    }
    const uint32_t dropped = g_console.commandCount - kept;
    g_console.commandCount = kept;
    return dropped;
}

QEerrno QeDebugConsole::execute(const char* line)
{
    char buffer[MAX_LINE];
    std::snprintf(buffer, sizeof(buffer), "%s", line != nullptr ? line : "");
    char* save = nullptr;
    const char* name = strtok_r(buffer, " \t", &save);
    if (name == nullptr)
        return QE_ENOENT;
    const Command* command = nullptr;
    for (uint32_t i = g_console.commandCount; i-- > 0;) {
        if (std::strcmp(g_console.commands[i].name, name) == 0) {
            command = &g_console.commands[i];
            break;
        }
    }
    if (command == nullptr) {
        printf("Unknown command \"%s\"", name);
        return QE_ENOENT;
    }
    // A new line supersedes a command still waiting on its completion.
    ++g_console.lastTicket;
    g_console.pendingTicket = 0;
    QeConsoleArgList args = {};
    for (const char* token = strtok_r(nullptr, " \t", &save); token != nullptr && args.count < QE_CONSOLE_MAX_ARGS;
         token = strtok_r(nullptr, " \t", &save)) {
        QeConsoleArg& a = args.args[args.count];
        a.type = argumentType(command->argFormat, args.count);
        a.text = token;
        a.f = std::strtof(token, nullptr);
        a.i = static_cast<int32_t>(std::strtol(token, nullptr, 0));
        ++args.count;
    }
    return command->handler(args, command->context);
}

uint32_t QeDebugConsole::beginAsync()
{
    g_console.pendingTicket = g_console.lastTicket;
    return g_console.lastTicket;
}

QEerrno QeDebugConsole::completeCommand(uint32_t ticket, QEerrno result)
{
    if (ticket == 0 || ticket != g_console.pendingTicket)
        return QE_EPERM;
    g_console.pendingTicket = 0;
    g_console.lastCompletion = result;
    if (result != QE_OK)
        printf("Command failed (%d)", int(result));
    return QE_OK;
}

bool QeDebugConsole::isCommandPending()
{
    return g_console.pendingTicket != 0;
}

QEerrno QeDebugConsole::getLastCompletion()
{
    return g_console.lastCompletion;
}

void QeDebugConsole::processInput(float, QeInputSystem*, const QeArray<uint32_t>*) {}

void QeDebugConsole::printf(const char* format, ...)
{
    char text[MAX_LINE];
    va_list list;
    va_start(list, format);
    std::vsnprintf(text, sizeof(text), format, list);
    va_end(list);
    qeTraceChannel("CONSOLE", "%s\n", text);
}

} // namespace qevo
