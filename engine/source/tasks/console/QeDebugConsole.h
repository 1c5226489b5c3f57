// The process-wide debug console: named commands with typed signatures, registered by the
// systems that own them and run from the panel's input line or a tool; the scroll-back text,
// the typed line and its history, and the panel drawn over the bottom of the screen.
// One lock guards the command table, the buffers and the render copies, so printf and
// registration may come from any thread. Handlers run without the lock held, on the thread that
// executes the line (the update thread for typed lines).
#pragma once
#include <cstdint>

#include "base/core/QeErrno.h"
#include "tasks/console/QeConsoleCompletion.h"
#include "tasks/console/QeConsoleSignature.h"

namespace qevo {

typedef QEerrno (*QeConsoleCommandHandler)(const QeConsoleArgList& args, void* context);

class DnetCore;
class QeDebugConsole;
class QeGfxDX11;
class QeIAllocPool;

// A member command's handler, called with its object, the values, the command's id and the
// console. The console is busy from the call until the owner completes a ticket of that id; a
// non-zero result says no work was started, and the console is not left busy.
typedef QEerrno (*QeConsoleMemberHandler)(void* object, const QeConsoleArgList& args, int32_t commandId,
                                          QeDebugConsole& console);

// Kept by the owner of a member command whose work finishes after its handler returns.
struct QeConsoleCommandTicket {
    int32_t commandId = -1;            // -1: unset
    QeDebugConsole* console = nullptr; // null: unset
    // Ends the console's busy state with `result` (printed when it is not 0): 0; 1 when the
    // ticket is unset or no longer the running command (nothing is recorded then).
    QEerrno complete(QEerrno result = QE_OK);
};

// Calls T::Method on the registered object, so a class can register its own member function.
template <class T, QEerrno (T::*Method)(const QeConsoleArgList&, int32_t, QeDebugConsole&)>
QEerrno qeConsoleMemberCall(void* object, const QeConsoleArgList& args, int32_t commandId, QeDebugConsole& console)
{
    return (static_cast<T*>(object)->*Method)(args, commandId, console);
}

// How the panel looks. Positions are fractions of the screen (0 at the top left); colours are
// 0xAABBGGRR.
struct QeDebugConsoleDisplay {
    float panelHeight;       // of the open panel
    float slideTime;         // s for a full open or close
    uint32_t scrollBackSize; // bytes of each scroll-back buffer
    uint32_t historySize;    // bytes of the history
    float borderWidth, borderHeight;
    uint32_t backgroundColour, borderColour, spareColour;
    float leftMargin;
    float outputBottom, outputHeight; // the scroll-back area
    float promptLine;
    uint32_t lineHeight; // pixels between scroll-back lines
    uint32_t inputSize;  // bytes of the input line
    uint32_t toggleCharacter;
    float caretHalfPeriod; // s
};

const QeDebugConsoleDisplay& qeDebugConsoleDefaultDisplay();

// The keys the panel reads each frame; the input module fills them from its actions
// "Arrow Up", "Arrow Down", "Page Up", "Page Down", "Shift" and "Ctrl".
struct QeConsoleKeys {
    bool arrowUp, arrowDown, pageUp, pageDown, shift, ctrl;
};

enum QeConsoleCharacter : uint32_t {
    QE_CONSOLE_BACKSPACE = 8,
    QE_CONSOLE_TAB = 9,
    QE_CONSOLE_LINE_FEED = 10,
    QE_CONSOLE_ENTER = 13,
    QE_CONSOLE_ESCAPE = 27,
    QE_CONSOLE_SPACE = 32,
};

// The draw side's surface, implemented over the blitter and the debug text screen by the layer
// that owns them (a recorder in tests).
class QeConsoleCanvas {
public:
    virtual ~QeConsoleCanvas() = default;
    virtual void solidQuad(float x, float y, float width, float height, uint32_t colour) = 0; // fractions
    virtual void text(int32_t x, int32_t y, const char* line) = 0;                          // pixels
    virtual float measureText(const char* line) = 0; // fraction of the screen width at scale 1
};

// The remote console's side of the console, implemented over the tool link by the layer that
// owns it.
class QeConsoleRemote {
public:
    virtual ~QeConsoleRemote() = default;
    // Once a frame on the update thread, without the console lock: at most one request.
    virtual QEerrno step() = 0;
    // Every printed text, from any thread under the console lock; must never block.
    virtual void mirror(const char* text) = 0;
};

class QeDebugConsole {
public:
    // The process's one console, built on first use; it lives until the process ends. Every
    // operation below acts on it.
    static QeDebugConsole& instance();

    // Initialises with the default display and registers the built-in commands cls,
    // testconsole, testautocomplete and help; again while initialised it only keeps what it is
    // given.
    static QEerrno initialise();
    static QEerrno initialise(QeIAllocPool* pool, QeGfxDX11* device, const QeDebugConsoleDisplay& display);
    static const QeDebugConsoleDisplay& getDisplay();
    static QeIAllocPool* getPool();
    static QEerrno shutdown();
    static bool isInitialised();
    // Attaches the console to the tool link (null detaches it); 0.
    static QEerrno setToolLink(DnetCore* link);
    static DnetCore* getToolLink();
    // Attaches the remote console (null detaches it); the object outlives its attachment.
    static void setRemote(QeConsoleRemote* remote);
    // Empties the live input line (a remote request replaces whatever was being typed).
    static void clearInputLine();
    static uint32_t getInputSize();

    // `signature` is a sequence of argument tokens "%d<help>=6[1:5|6]" (see QeConsoleSignature),
    // checked at each execution. The console keeps copies of the three texts (from its pool, or
    // a system pool when it has none). 0; 88 when the console is not initialised or the name is
    // taken (the first command stays); 12 when the table is full or the copies cannot be had
    // (nothing registered).
    static QEerrno registerCommand(const char* name, const char* helpText, const char* signature,
                                   QeConsoleCommandHandler handler, void* context,
                                   void* reserved0 = nullptr, void* reserved1 = nullptr);
    // The same for a command with a member handler (`object` is its context for unregistering);
    // `completion` serves its '*' arguments.
    static QEerrno registerMemberCommand(const char* name, const char* helpText, const char* signature,
                                         QeConsoleMemberHandler member, void* object,
                                         QeConsoleCompletionCallback completion = nullptr,
                                         void* completionContext = nullptr);
    // The completion callback of a command's '*' arguments; 2 when the command is not registered.
    static QEerrno setCompletion(const char* name, QeConsoleCompletionCallback callback, void* context);
    static bool getCompletion(const char* name, QeConsoleCompletionCallback* callback, void** context);
    // Registered names in registration order (null past the end) and a command's signature.
    static const char* commandName(uint32_t index);
    static const char* commandSignature(const char* name);
    // The completion widget's parameters and state (read by tests and the draw).
    static void setCompletionParameters(const QeCompletionParameters& parameters);
    static const QeConsoleCompletion& getCompletionWidget();
    // Lists folders for file-path arguments (the application's, over its storage); null: none.
    static void setDirectoryLister(QeConsoleDirectoryLister* lister);
    // Drops every command registered with this context (its owner is going away); how many.
    static uint32_t unregisterCommands(void* context);
    static bool hasCommand(const char* name);
    // Runs one line "name arg arg ..." (a leading '!' is dropped): the handler's result; 2 for an
    // unknown command or an empty word, the signature's code when it does not parse, 22 when the
    // arguments do not match it (the handler is not called then).
    static QEerrno execute(const char* line);
    // As Enter runs a typed line and as a tool's line runs: into the history first, and a line
    // starting with '!' closes the panel, any other opens it; then execute.
    static QEerrno executeLine(const char* line);
    // Prints the command list ("help") or one command's details; 22 when it is not registered.
    static QEerrno showHelp(const char* name);
    // Asynchronous commands: inside its handler a command takes the ticket of the line that runs
    // and stays the console's current command until it completes, or until another line runs.
    static uint32_t beginAsync();
    // 0; 1 when the ticket is no longer the current command (nothing is recorded then).
    static QEerrno completeCommand(uint32_t ticket, QEerrno result);
    static bool isCommandPending();
    static QEerrno getLastCompletion(); // the result the last completed ticket carried

    // The panel's frame step on the update thread: the typed characters (low 8 bits read) and
    // keys, then the slide, caret and render copies. *consumed says whether the console took the
    // characters (false while closed: other consumers may read them). 88 when not initialised.
    static QEerrno tick(float frameTime, const QeConsoleKeys& keys, const uint32_t* typed, uint32_t typedCount,
                        bool* consumed);
    // Draws the panel from the render copies on a W x H pixel screen; 88 when not initialised.
    static QEerrno draw(uint32_t width, uint32_t height, QeConsoleCanvas& canvas);
    static bool isOpen();
    static float getOpenFraction();
    static void setOpen(bool open);
    // The live input line (a copy of at most size - 1 bytes) and the newest scroll-back line
    // `age` lines back (0 the newest); both false when absent.
    static bool getInputLine(char* buffer, uint32_t size);
    static bool getScrollBackLine(uint32_t age, char* buffer, uint32_t size);

    // Prints formatted text (at most 1023 bytes) into the scroll-back, one line per newline, and
    // to the "CONSOLE" trace channel; 88 (traced only) when not initialised.
    static QEerrno printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

private:
    QeDebugConsole() = default;
    QeDebugConsole(const QeDebugConsole&) = delete;
    QeDebugConsole& operator=(const QeDebugConsole&) = delete;
};

} // namespace qevo
