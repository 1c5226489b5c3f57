// The process-wide debug console: named commands with typed arguments, registered by the
// systems that own them and run from the console's input line. Commands are registered and
// run on the main thread.
#pragma once
#include <cstdint>

#include "base/core/QeErrno.h"

namespace qevo {

const uint32_t QE_CONSOLE_MAX_ARGS = 8;

// One parsed argument; `type` is the letter of its argument format ('f', 'd' or 's'; 's' for
// arguments beyond the format). `text` points into the parsed line.
struct QeConsoleArg {
    char type;
    float f;
    int32_t i;
    const char* text;
};

struct QeConsoleArgList {
    uint32_t count; // arguments given, also when they differ from the argument format
    QeConsoleArg args[QE_CONSOLE_MAX_ARGS];
};

typedef QEerrno (*QeConsoleCommandHandler)(const QeConsoleArgList& args, void* context);

class DnetCore;
class QeGfxDX11;
class QeIAllocPool;
class QeInputSystem;
template <class T>
class QeArray;

// How the console draws itself: 17 values whose meaning is the renderer's (sizes and margins as
// fractions of the screen, buffer sizes, colours 0xAARRGGBB, line counts).
struct QeDebugConsoleDisplay {
    float v0, v1;
    uint32_t v2, v3;
    float v4, v5;
    uint32_t v6, v7, v8;
    float v9, v10, v11, v12;
    uint32_t v13, v14, v15;
    float v16;
};

class QeDebugConsole {
public:
    static QEerrno initialise();
    // As initialise, keeping what drawing needs: the pool, the device (null when headless) and
    // the display record.
    static QEerrno initialise(QeIAllocPool* pool, QeGfxDX11* device, const QeDebugConsoleDisplay& display);
    static const QeDebugConsoleDisplay& getDisplay();
    static QeIAllocPool* getPool();
    static QEerrno shutdown();
    static bool isInitialised();
    // Attaches the console to the tool link (null detaches it); 0.
    static QEerrno setToolLink(DnetCore* link);
    static DnetCore* getToolLink();

    // `argFormat` lists the arguments as "%f<name>%d<name>%s<name>"; the texts are not copied and
    // must outlive the console. 0, 88 when the console is not initialised, 12 when full.
    static QEerrno registerCommand(const char* name, const char* helpText, const char* argFormat,
                                   QeConsoleCommandHandler handler, void* context,
                                   void* reserved0 = nullptr, void* reserved1 = nullptr);
    // Drops every command registered with this context (its owner is going away); how many.
    static uint32_t unregisterCommands(void* context);
    // Runs one input line "name arg arg ..."; the handler's result, 2 for an unknown command.
    static QEerrno execute(const char* line);
    // Asynchronous commands: inside its handler a command takes the ticket of the line that runs
    // and stays the console's current command until it completes, or until another line runs.
    static uint32_t beginAsync();
    // 0; 1 when the ticket is no longer the current command (nothing is recorded then).
    static QEerrno completeCommand(uint32_t ticket, QEerrno result);
    static bool isCommandPending();
    static QEerrno getLastCompletion(); // the result the last completed ticket carried
    // The console's share of each input update, on the input module's thread: the real frame
    // time (s), the input system (its default map) and the characters typed since the last step,
    // which the caller empties afterwards. Until the console panel is drawn nothing reads them.
    static void processInput(float realFrameTime, QeInputSystem* input, const QeArray<uint32_t>* typed);
    // Prints formatted text (at most 1024 bytes) as console lines.
    static void printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
};

} // namespace qevo
