// Command table, line execution, scroll-back and history of the debug console. The table is
// fixed-size and belongs to the one console object; each command keeps its own copy of its name, help and signature in one
// block of the console's pool, so callers may register texts they build. Text buffers hold
// NUL-terminated lines newest first and always end with whole lines and zeros.
#include "tasks/console/QeDebugConsole.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/core/QeTrace.h"
#include "base/core/memory/QeMemorySystem.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/threads/QeCriticalSection.h"

namespace qevo {

namespace {

// Keeps a table of named commands, runs typed lines against it and holds the text the panel shows.
// A line goes through executeLine(), which records it, to execute(), which finds the command and
// matches its arguments under the lock, then calls the handler without it. tick() feeds in keys
// and characters, moves the panel and takes the copies that draw() reads. The methods share one
// state() record and one lock, which is taken again by calls made while holding it and so must be
// re-entrant. initialise() has to come first: registering, running and storing printed text are
// refused before it.
const uint32_t MAX_COMMANDS = 512;
// Bounds one formatted print and the command word of a line; what is longer is cut.
const uint32_t MAX_LINE = 1024;
const uint32_t MAX_ARGUMENT_TEXT = 256; // 255 characters and the terminator
const uint32_t MAX_BUFFER = 4096;       // the largest scroll-back, history or input size kept

// Used by initialise() when the display in state() has an inputSize of 0, which counts as not set.
const QeDebugConsoleDisplay kDefaultDisplay = {0.4f,  0.25f, 1024, 1024, 0.001f, 0.005f, 0x20FF0000, 0x4000FF00, 0xFFFFFFFF,
                                               0.03f, 1.0f,  0.35f, 0.6f, 12,     1024,   96,         0.5f};

// A table entry owns its text block, and name, helpText and signature point into it. Entries are
// copied as plain values when the table closes a gap, so a block must be released through one
// entry alone.
struct Command {
    char* texts;        // name, help and signature copies in one block, or null
    QeIAllocPool* textPool; // the pool `texts` came from
    const char* name;
    const char* helpText;
    const char* signature;
    QeConsoleCommandHandler handler; // a command has a handler or a member handler
    QeConsoleMemberHandler member;
    void* context; // the handler's context or the member handler's object
    QeConsoleCompletionCallback completion;
    void* completionContext;
};

// The lock guards these fields. tick() and executeInputLine() let it go in the middle of their
// work, so what was read before such a gap may have changed after it.
struct ConsoleState {
    QeCriticalSection lock;
    bool initialised;
    QeIAllocPool* pool;
    QeGfxDX11* device;
    QeDebugConsoleDisplay display;
    DnetCore* toolLink;
    QeConsoleRemote* remote;
    uint32_t lastTicket;    // the execution count: the id of the last command run
    uint32_t pendingTicket; // 0 when no member command waits (the console is not busy)
    QEerrno lastCompletion;
    uint32_t commandCount;
    Command commands[MAX_COMMANDS];

    bool open;
    float openFraction;
    float caretTimer;
    QeConsoleKeys held;
    char* historyCursor; // into history, or at input while not browsing
    char history[MAX_BUFFER];
    char scrollBack[MAX_BUFFER];
    char scrollBackCopy[MAX_BUFFER];
    char input[MAX_BUFFER];
    char inputCopy[MAX_BUFFER];
    QeConsoleCompletion completion;
};

// Built on first use, so a command registered or a line printed from another file's start-up
// never meets an unconstructed lock; it lives until the process ends.
ConsoleState& state()
{
    static ConsoleState console;
    return console;
}

char g_builtinOwner; // the context of the built-in commands

// A console initialised without a pool (tools, tests) keeps its command texts here.
QeIAllocPool& fallbackTextPool()
{
    static QeMemorySystem pool{QeAllocDesc("IXO_DEBUG_CONSOLE")};
    return pool;
}

// The block goes back to the pool recorded with it, because state().pool may be another by now;
// shutdown() has already set it to null. The name, help and signature pointers are left dangling,
// so the entry has to leave the table right after.
void releaseTexts(Command& command)
{
    if (command.texts != nullptr)
        command.textPool->deallocate(command.texts);
    command.texts = nullptr;
}

// One block holds the three copies, so a registration either has all of them or none.
QEerrno copyTexts(Command* command, const char* name, const char* helpText, const char* signature)
{
    QeIAllocPool& pool = state().pool != nullptr ? *state().pool : fallbackTextPool();
    // The block is name, help, signature, each with its terminator. A null help takes no bytes:
    // "help" with the signature "%*s=help" needs 5 + 0 + 9 = 14 bytes, and the signature starts at
    // offset 5.
    const size_t nameBytes = std::strlen(name) + 1;
    const size_t helpBytes = helpText != nullptr ? std::strlen(helpText) + 1 : 0;
    const size_t signatureBytes = std::strlen(signature != nullptr ? signature : "") + 1;
    const size_t total = nameBytes + helpBytes + signatureBytes;
    // The pool takes a 32-bit size, so a larger total would be narrowed to a block too small for
    // the copies.
    if (total > 0xFFFFFFFFu)
        return qeSetErrno(QE_ENOMEM);
    char* block = static_cast<char*>(pool.allocate(uint32_t(total), 1));
    if (block == nullptr)
        return qeSetErrno(QE_ENOMEM);
    std::memcpy(block, name, nameBytes);
    std::memcpy(block + nameBytes + helpBytes, signature != nullptr ? signature : "", signatureBytes);
    if (helpText != nullptr)
        std::memcpy(block + nameBytes, helpText, helpBytes);
    // The entry is filled after the last possible failure, so a failed call leaves it as it was.
    command->texts = block;
    command->textPool = &pool;
    command->name = block;
    // A null help stays null, while a null signature has become an empty text, so signature can be
    // read without a test.
    command->helpText = helpText != nullptr ? block + nameBytes : nullptr;
    command->signature = block + nameBytes + helpBytes;
    return QE_OK;
}

// pushLine() computes size - 2, so 2 is the least it can work with, and MAX_BUFFER is the length
// of the arrays. A display size of 0 gives 2 and one of 10000 gives 4096.
uint32_t clampSize(uint32_t size)
{
    return size < 2 ? 2 : size > MAX_BUFFER ? MAX_BUFFER : size;
}

uint32_t scrollBackSize()
{
    return clampSize(state().display.scrollBackSize);
}

uint32_t historySize()
{
    return clampSize(state().display.historySize);
}

uint32_t inputSize()
{
    return clampSize(state().display.inputSize);
}

// Shifts the buffer towards its end, puts `line` first, and cuts a line pushed partly past the end.
void pushLine(const char* line, uint32_t length, char* buffer, uint32_t size)
{
    // Leaves room for the terminator and one byte more, so an overlong line is cut and the shift
    // stays inside the buffer.
    if (length + 1 >= size)
        length = size - 2;
    const uint32_t shift = length + 1;
    std::memmove(buffer + shift, buffer, size - shift);
    std::memcpy(buffer, line, length);
    buffer[length] = 0;
    // A last byte that is not zero belongs to a line that lost its end, and that line is removed
    // whole. With size 8, pushing "xy" onto "abc", "de" moves just the d of "de" into the last
    // byte; start stops at 7 and the buffer ends as "xy", "abc" and zeros.
    if (buffer[size - 1] != 0) {
        uint32_t start = size - 1;
        while (start > 0 && buffer[start - 1] != 0)
            --start;
        std::memset(buffer + start, 0, size - start);
    }
}

// The line after `line` in a buffer, or null at its end.
const char* nextLine(const char* line, const char* buffer, uint32_t size)
{
    // In the zeros behind the last line each step gives an empty line one byte further on, so a
    // walk still ends, but callers that want real lines must test for an empty one.
    const char* next = line + std::strlen(line) + 1;
    return next < buffer + size ? next : nullptr;
}

void storeLines(const char* text)
{
    const char* start = text;
    for (const char* p = text; *p != 0; ++p) {
        // A newline at the very end starts no further line and stays in the last one. "a\nb"
        // pushes a and then b, so the later line ends up newer.
        if (*p == '\n' && p[1] != 0) {
            pushLine(start, uint32_t(p - start), state().scrollBack, scrollBackSize());
            start = p + 1;
        }
    }
    pushLine(start, uint32_t(std::strlen(start)), state().scrollBack, scrollBackSize());
}

// Holds the lock for a scope, so early returns release it as well.
class ConsoleLock {
public:
    ConsoleLock() { state().lock.lock(); }
    ~ConsoleLock() { state().lock.unlock(); }
};

// Names are compared with case. The caller must hold the lock for as long as it uses the result,
// since unregistering moves entries and frees their texts. name must not be null.
const Command* findCommand(const char* name)
{
    for (uint32_t i = 0; i < state().commandCount; ++i)
        if (std::strcmp(state().commands[i].name, name) == 0)
            return &state().commands[i];
    return nullptr;
}

// A member handler that fails has started no work and will complete no ticket: left busy, the
// console would refuse every later line.
void endFailedMemberCommand(uint32_t commandId)
{
    ConsoleLock held;
    // The comparison keeps a newer command busy: if another line ran in the meantime, the pending
    // ticket is no longer this one.
    if (state().pendingTicket == commandId)
        state().pendingTicket = 0;
}

// Appends `command` with its own copies of the three texts.
QEerrno addCommand(Command command, const char* name, const char* helpText, const char* signature)
{
    ConsoleLock held;
    // Refusals here are not recorded: start-up registers with or without a console.
    if (!state().initialised || name == nullptr)
        return QE_EDOOFUS;
    // Names stay unique in the table, which is why lookups can stop at the first match. The check
    // comes before the copy, so a refused command allocates nothing.
    if (findCommand(name) != nullptr) {
        qeTraceChannel("CONSOLE", "Command \"%s\" is registered already; the first stays\n", name);
        return QE_EDOOFUS;
    }
    if (state().commandCount == MAX_COMMANDS)
        return qeSetErrno(QE_ENOMEM);
    const QEerrno err = copyTexts(&command, name, helpText, signature);
    if (err != QE_OK)
        return err;
    // command came in by value, so the table slot is now the one holder of the block.
    state().commands[state().commandCount++] = command;
    return QE_OK;
}

QEerrno onClear(const QeConsoleArgList&, void*)
{
    ConsoleLock held;
    // draw() reads scrollBackCopy, so the panel goes blank once tick() has taken its next copy.
    std::memset(state().scrollBack, 0, sizeof(state().scrollBack));
    return QE_OK;
}

// Prints each value in its text form, one line each.
QEerrno onTestConsole(const QeConsoleArgList& args, void*)
{
    // Goes by matched and not count, so words past the signature are not printed.
    for (uint32_t i = 0; i < args.matched; ++i) {
        const QeConsoleArg& a = args.args[i];
        if (a.type == 'd')
            QeDebugConsole::printf("%d", a.i);
        else if (a.type == 'u')
            QeDebugConsole::printf("%u", a.u);
        else if (a.type == 'f')
            QeDebugConsole::printf("%g", double(a.f));
        else
            QeDebugConsole::printf("%s", a.text);
    }
    return QE_OK;
}

QEerrno onHelp(const QeConsoleArgList& args, void*)
{
    // The signature has "help" as its default, so a bare command asks for the whole list.
    return QeDebugConsole::showHelp(args.count > 0 ? args.args[0].text : "help");
}

void completeCommandNames(int32_t, const char*, QeConsoleCandidateList& list, const QeConsoleArgList&, const char*,
                          void*)
{
    // Takes no lock itself; tick() holds it around its calls into the completion.
    for (uint32_t i = 0; i < state().commandCount; ++i)
        list.addCandidate(state().commands[i].name, true);
}

// The test command's own candidates, one kind of each.
void completeTestArguments(int32_t index, const char* word, QeConsoleCandidateList& list,
                           const QeConsoleArgList& values, const char*, void*)
{
    char text[QE_COMPLETION_TEXT_SIZE];
    std::snprintf(text, sizeof(text), "argumentNumber%u", unsigned(index));
    list.addCandidate(text, true);
    if (std::strcmp(word, "s") == 0)
        list.addCandidate("secretcompletion", true);
    // Tested first because args[0] is unset until a value has matched.
    if (values.matched > 0)
        list.addCandidate(values.args[0].text, true);
    // Counted from 0, arguments 5 and 6 of testautocomplete are its two marked with '*'.
    if (index == 5) {
        list.addCandidate("testa", true);
        list.addCandidate("7", true);
    } else if (index == 6) {
        list.addCandidate("testb", true);
        list.addCandidate("11", true);
    }
    list.sorted = true;
}

// One row of the start-up table; a null completion means that initialise() sets none.
struct Builtin {
    const char* name;
    const char* help;
    const char* signature;
    QeConsoleCommandHandler handler;
    QeConsoleCompletionCallback completion;
};

// A bare testconsole runs on its defaults and prints 6, 15, 25 and somfink. testautocomplete has
// no defaults, so a short line reaches its handler with fewer values.
const Builtin kBuiltins[] = {
    {"cls", "Clear the debug console of text", "", onClear, nullptr},
    {"testconsole", "QeDebugConsoleTesting function",
     "%d[1:5|6|7:9]<number of widgets>=6 %f<meh>[1.0:25.f]=15 %u[1|25]<manky>=25 "
     "%s[\"nuffink\"|\"somfink\"]<hmm>=somfink",
     onTestConsole, nullptr},
    {"testautocomplete", "QeDebugConsoleCompletionTesting function",
     "%/s<filepath> %d[1:3|5|9]<int> %f<float>[1.0:2.f|3.0f|3.5f] %f<float2>[2.5:5.5] %u[5|10|15:20]<uint> "
     "%*s<custom1> %*s<custom2> %s[\"test1\"|\"test2\"]<string>",
     onTestConsole, completeTestArguments},
    {"help", "Display this help info", "%*s=help", onHelp, completeCommandNames},
};

void historyOlder()
{
    // A cursor at input means no browsing yet, so the newest entry comes first.
    const char* candidate = state().historyCursor == state().input
                                ? state().history
                                : nextLine(state().historyCursor, state().history, historySize());
    // Past the oldest entry the zeros read as an empty line; input and cursor then stay as they
    // are.
    if (candidate == nullptr || *candidate == 0)
        return;
    qeStringCopy(state().input, candidate, inputSize());
    state().historyCursor = const_cast<char*>(candidate);
}

void historyNewer()
{
    // Nothing is newer than the first entry, so Arrow Down there keeps the recalled line and does
    // not bring back an empty one.
    if (state().historyCursor == state().input || state().historyCursor == state().history)
        return;
    // The entry before the cursor: walk from the newest.
    const char* previous = state().history;
    // Lines can be walked towards older ones only. With c, b, a stored and the cursor at a, the
    // walk passes c and b and stops with previous at b.
    for (const char* p = state().history; p != nullptr && p != state().historyCursor;
         p = nextLine(p, state().history, historySize()))
        previous = p;
    qeStringCopy(state().input, previous, inputSize());
    state().historyCursor = const_cast<char*>(previous);
}

QeCompletionLine liveLine();

void handleNavigationKeys(const QeConsoleKeys& keys, float frameTime)
{
    // The shown list steps with the keys held (after its repeat delays); the history once per
    // press. The list grows upward from the panel, so Arrow Up goes to the next candidate.
    QeConsoleCompletion& completion = state().completion;
    if (completion.isShown()) {
        using Key = QeConsoleCompletion::ListKey;
        // One key counts per tick, in this order when several are down. The page keys are swapped
        // for the same reason as the arrows.
        const Key key = keys.arrowUp     ? Key::Next
                        : keys.arrowDown ? Key::Previous
                        : keys.pageUp    ? Key::PageDown
                        : keys.pageDown  ? Key::PageUp
                                         : Key::None;
        completion.navigate(liveLine(), key, frameTime);
    } else {
        // With no list shown the completion still gets its frame time, just without a key.
        completion.navigate(liveLine(), QeConsoleCompletion::ListKey::None, frameTime);
        if (keys.arrowUp && !state().held.arrowUp)
            historyOlder();
        if (keys.arrowDown && !state().held.arrowDown)
            historyNewer();
    }
    // Stored after the comparisons above, which need the keys of the tick before.
    state().held = keys;
}

// Runs the live input line as Enter does; the caller holds the lock, which is let go for the run.
void executeInputLine()
{
    // The line is copied out because input is wiped before the command runs; inputs are no longer
    // than MAX_BUFFER, so it fits.
    char line[MAX_BUFFER];
    qeStringCopy(line, state().input, uint32_t(sizeof(line)));
    std::memset(state().input, 0, sizeof(state().input));
    // Gives up one level of the lock, so the caller must hold it once and no deeper, or the
    // command would still run under it.
    state().lock.unlock();
    QeDebugConsole::executeLine(line);
    state().lock.lock();
}

QeCompletionLine liveLine()
{
    return QeCompletionLine{state().input, inputSize()};
}

void handleCharacter(uint8_t c, const QeConsoleKeys& keys)
{
    QeConsoleCompletion& completion = state().completion;
    const QeCompletionParameters& keysOf = completion.getParameters();
    const uint32_t length = uint32_t(std::strlen(state().input));
    // The toggle character is kept out of the line even when it is printable, since it opens and
    // closes the panel.
    if (c >= 32 && c <= 126 && c != state().display.toggleCharacter) {
        if (keys.ctrl && c == keysOf.showCompletionsKey) {
            // With Ctrl this key asks for the list and adds no character.
            completion.show(liveLine());
        } else if (length + 1 < inputSize()) {
            state().input[length] = char(c);
            completion.onTextChanged(liveLine());
        }
    } else if (c == QE_CONSOLE_BACKSPACE) {
        // An empty line has nothing to remove, but the completion is told of the key either way.
        if (length > 0)
            state().input[length - 1] = 0;
        completion.onBackspace(liveLine());
    } else if (c == keysOf.tryToCompleteKey) {
        completion.complete(liveLine(), keys.shift);
    } else if (c == keysOf.hideCompletionsKey) {
        completion.hide(liveLine());
    } else if (c == QE_CONSOLE_ENTER || c == QE_CONSOLE_LINE_FEED) {
        // Enter first takes the candidate of a shown list, and a further Enter runs the line.
        // While a member command is pending, Enter does nothing and the typed line stays.
        if (completion.isShown()) {
            completion.accept(liveLine());
        } else if (state().pendingTicket == 0) {
            executeInputLine();
            // The line the completion was working on is gone once the command has run.
            completion.reset();
        }
    }
}

// Screen fractions become pixels through a wider product before truncation, as the panel's
// layout was tuned on: 0.35f x 720 truncates to 251 this way, to 252 as a float product.
int32_t pixels(float fraction, float size)
{
    return int32_t(double(fraction) * double(size));
}

void slidePanel(float frameTime)
{
    // A slideTime of 0 or less moves the panel in one tick and avoids the division. With slideTime
    // 0.5 and ticks of 0.1 the step is 0.2, about five ticks for the whole way. openFraction stays
    // between 0 and 1.
    const float step = state().display.slideTime > 0.0f ? frameTime / state().display.slideTime : 1.0f;
    if (state().open)
        state().openFraction = state().openFraction + step > 1.0f ? 1.0f : state().openFraction + step;
    else
        state().openFraction = state().openFraction - step < 0.0f ? 0.0f : state().openFraction - step;
}

} // namespace

const QeDebugConsoleDisplay& qeDebugConsoleDefaultDisplay()
{
    return kDefaultDisplay;
}

// The data of the methods here is in state(), not in this object, which serves as the handle given
// to member handlers.
QeDebugConsole& QeDebugConsole::instance()
{
    static QeDebugConsole console;
    return console;
}

QEerrno QeConsoleCommandTicket::complete(QEerrno result)
{
    // A ticket without a console or with a negative id is answered here; whether the id is still
    // the pending one is decided by completeCommand().
    if (console == nullptr || commandId < 0)
        return QE_EPERM;
    return console->completeCommand(uint32_t(commandId), result);
}

QEerrno QeDebugConsole::initialise()
{
    ConsoleLock held;
    // A second call changes nothing and succeeds, so lines and commands are kept.
    if (state().initialised)
        return QE_OK;
    if (state().display.inputSize == 0)
        state().display = kDefaultDisplay;
    std::memset(state().history, 0, sizeof(state().history));
    std::memset(state().scrollBack, 0, sizeof(state().scrollBack));
    std::memset(state().input, 0, sizeof(state().input));
    state().historyCursor = state().input;
    state().open = false;
    state().openFraction = 0.0f;
    state().held = QeConsoleKeys{};
    // Has to be set before the lines below, as printf() stores nothing and registerCommand()
    // refuses while it is false.
    state().initialised = true;
    printf("IXO Console");
    printf("-----------");
    for (const Builtin& b : kBuiltins) {
        registerCommand(b.name, b.help, b.signature, b.handler, &g_builtinOwner);
        // The command is looked up by name, so it must be registered first.
        if (b.completion != nullptr)
            setCompletion(b.name, b.completion, nullptr);
    }
    state().completion.reset();
    return QE_OK;
}

QEerrno QeDebugConsole::initialise(QeIAllocPool* pool, QeGfxDX11* device, const QeDebugConsoleDisplay& display)
{
    ConsoleLock held;
    // Set before the call below so that the built-in commands take their texts from this pool. On
    // a console already running, the three settings are replaced and the rest stays; blocks
    // allocated earlier remember their own pool.
    state().pool = pool;
    state().device = device;
    state().display = display;
    return initialise();
}

const QeDebugConsoleDisplay& QeDebugConsole::getDisplay()
{
    return state().display;
}

QeIAllocPool* QeDebugConsole::getPool()
{
    return state().pool;
}

QEerrno QeDebugConsole::shutdown()
{
    ConsoleLock held;
    state().initialised = false;
    state().pool = nullptr;
    state().device = nullptr;
    // Frees into the pool each block came from, so those pools must still exist at this point.
    for (uint32_t i = 0; i < state().commandCount; ++i)
        releaseTexts(state().commands[i]);
    state().commandCount = 0;
    // A command still running may complete later; with no ticket pending, completeCommand()
    // refuses it. lastTicket is not reset, so ids go on rising after a restart.
    state().pendingTicket = 0;
    state().open = false;
    state().openFraction = 0.0f;
    state().display = QeDebugConsoleDisplay{};
    return QE_OK;
}

bool QeDebugConsole::isInitialised()
{
    return state().initialised;
}

QEerrno QeDebugConsole::setToolLink(DnetCore* link)
{
    state().toolLink = link;
    return QE_OK;
}

DnetCore* QeDebugConsole::getToolLink()
{
    return state().toolLink;
}

void QeDebugConsole::setRemote(QeConsoleRemote* remote)
{
    ConsoleLock held;
    // tick() uses the pointer after letting go of the lock, so a remote has to live until a
    // running step() has returned, even once it is replaced.
    state().remote = remote;
}

void QeDebugConsole::clearInputLine()
{
    ConsoleLock held;
    std::memset(state().input, 0, sizeof(state().input));
}

uint32_t QeDebugConsole::getInputSize()
{
    ConsoleLock held;
    // Gives the clamped size that typing is held to, which may differ from the one in the display.
    return inputSize();
}

QEerrno QeDebugConsole::registerCommand(const char* name, const char* helpText, const char* signature,
                                        QeConsoleCommandHandler handler, void* context, void*, void*)
{
    // Values go by position in Command: the first five are filled in by copyTexts(). The two
    // unnamed parameters are not used.
    Command command = {nullptr, nullptr, nullptr, nullptr, nullptr, handler, nullptr, context, nullptr, nullptr};
    return addCommand(command, name, helpText, signature);
}

QEerrno QeDebugConsole::registerMemberCommand(const char* name, const char* helpText, const char* signature,
                                              QeConsoleMemberHandler member, void* object,
                                              QeConsoleCompletionCallback completion, void* completionContext)
{
    // object is kept as the context, so unregisterCommands(object) drops all commands of that
    // object at once.
    Command command = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, member, object, completion,
                       completionContext};
    return addCommand(command, name, helpText, signature);
}

QEerrno QeDebugConsole::setCompletion(const char* name, QeConsoleCompletionCallback callback, void* context)
{
    ConsoleLock held;
    for (uint32_t i = 0; i < state().commandCount; ++i) {
        if (std::strcmp(state().commands[i].name, name) == 0) {
            // A null callback takes the completion away, as getCompletion() then answers false.
            state().commands[i].completion = callback;
            state().commands[i].completionContext = context;
            return QE_OK;
        }
    }
    return QE_ENOENT;
}

bool QeDebugConsole::getCompletion(const char* name, QeConsoleCompletionCallback* callback, void** context)
{
    ConsoleLock held;
    const Command* command = findCommand(name);
    // On false the two outputs are left untouched.
    if (command == nullptr || command->completion == nullptr)
        return false;
    *callback = command->completion;
    *context = command->completionContext;
    return true;
}

const char* QeDebugConsole::commandName(uint32_t index)
{
    ConsoleLock held;
    // The text belongs to the command and is gone once that is unregistered. Indexes shift then as
    // well, so a walk by index should not drop commands on the way.
    return index < state().commandCount ? state().commands[index].name : nullptr;
}

const char* QeDebugConsole::commandSignature(const char* name)
{
    ConsoleLock held;
    const Command* command = findCommand(name);
    // Null means that there is no such command, an empty text that it takes no arguments.
    return command != nullptr ? (command->signature != nullptr ? command->signature : "") : nullptr;
}

void QeDebugConsole::setCompletionParameters(const QeCompletionParameters& parameters)
{
    ConsoleLock held;
    state().completion.setParameters(parameters);
}

void QeDebugConsole::setDirectoryLister(QeConsoleDirectoryLister* lister)
{
    ConsoleLock held;
    state().completion.setLister(lister);
}

const QeConsoleCompletion& QeDebugConsole::getCompletionWidget()
{
    return state().completion;
}

uint32_t QeDebugConsole::unregisterCommands(void* context)
{
    ConsoleLock held;
    // Closes the gaps in one pass and keeps the order. Dropping x from a(x), b(y), c(x) moves b to
    // the front and returns 2. kept never passes i, so no entry is overwritten before it has been
    // moved or released.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < state().commandCount; ++i) {
        if (state().commands[i].context != context)
            state().commands[kept++] = state().commands[i];
        else
            releaseTexts(state().commands[i]);
    }
    const uint32_t dropped = state().commandCount - kept;
    state().commandCount = kept;
    return dropped;
}

bool QeDebugConsole::hasCommand(const char* name)
{
    ConsoleLock held;
    // Null is tested here because findCommand() would hand it to strcmp.
    return name != nullptr && findCommand(name) != nullptr;
}

QEerrno QeDebugConsole::executeLine(const char* line)
{
    if (line == nullptr)
        line = "";
    {
        ConsoleLock held;
        if (!state().initialised)
            return qeSetErrno(QE_EDOOFUS);
        // Empty lines are not recorded. The line goes in as typed, with its '!', so recalling it
        // runs it the same way.
        if (*line != 0)
            pushLine(line, uint32_t(std::strlen(line)), state().history, historySize());
        // pushLine() has moved the history, so an old cursor would point into the wrong text.
        state().historyCursor = state().input;
        // A leading '!' closes the panel for the run, and any other line, even an empty one, opens
        // it.
        state().open = *line != '!';
    }
    // Called after the scope above has ended, so the handler runs without the lock.
    return execute(line);
}

QEerrno QeDebugConsole::execute(const char* line)
{
    if (line == nullptr)
        line = "";
    {
        ConsoleLock held;
        if (!state().initialised)
            return qeSetErrno(QE_EDOOFUS);
    }
    if (*line == '!')
        ++line;
    // "testconsole 3 2.5" splits into the word testconsole and the arguments "3 2.5". A line that
    // starts with a space has an empty word and just prints a blank line.
    const char* space = std::strchr(line, ' ');
    const uint32_t wordLength = space != nullptr ? uint32_t(space - line) : uint32_t(std::strlen(line));
    if (wordLength == 0) {
        printf(" ");
        return QE_ENOENT;
    }
    char word[MAX_LINE];
    std::snprintf(word, sizeof(word), "%.*s", int(wordLength), line);
    char argumentText[MAX_ARGUMENT_TEXT];
    // Cut to 255 characters, so any word of it fits a slot of QeConsoleArgList whole.
    std::snprintf(argumentText, sizeof(argumentText), "%s", space != nullptr ? space + 1 : "");
    QeConsoleSignature signature;
    QeConsoleArgList args;
    QeConsoleCommandHandler handler = nullptr;
    QeConsoleMemberHandler member = nullptr;
    void* context = nullptr;
    uint32_t commandId = 0;
    {
        // The command's texts are freed when it is unregistered: they are read under the lock.
        ConsoleLock held;
        const Command* found = findCommand(word);
        if (found == nullptr) {
            printf("Command not recognised: %s", word);
            return QE_ENOENT;
        }
        // A command without either handler succeeds with nothing done and uses up no ticket.
        if (found->handler == nullptr && found->member == nullptr)
            return QE_OK;
        QEerrno err = signature.parse(found->signature);
        if (err != QE_OK) {
            printf("Error: Signature failed to parse");
            printf("%s", signature.errorText());
            printf("Signature: %s", found->signature);
            return err;
        }
        // match() refuses until this is set.
        signature.valid = true;
        // Points to a local buffer, and args is local too: a member handler that finishes later
        // must copy what it needs before it returns.
        args.argumentText = argumentText;
        err = signature.match(argumentText, &args);
        if (err != QE_OK) {
            printf("Error: Arguments did not match signature");
            printf("%s", signature.errorText());
            printf("Signature: %s", found->signature);
            printf("Arguments: %s", argumentText);
            return QE_EINVAL;
        }
        // Copied out because found may not be used after the lock is released.
        handler = found->handler;
        member = found->member;
        context = found->context;
        // A new line supersedes a command still waiting on its completion.
        commandId = ++state().lastTicket;
        // Raised first, so ids start at 1 and 0 can mean that nothing is pending. The ticket is
        // set before the call, which lets a member handler complete it while still running.
        state().pendingTicket = member != nullptr ? commandId : 0;
    }
    // Without the lock a handler may take its time, print, or register and unregister commands,
    // its own included.
    if (handler != nullptr)
        return handler(args, context);
    const QEerrno result = member(context, args, int32_t(commandId), instance());
    // On success the ticket stays pending until completeCommand() is called with it.
    if (result != QE_OK)
        endFailedMemberCommand(commandId);
    return result;
}

QEerrno QeDebugConsole::showHelp(const char* name)
{
    // "help" stands for the list, so asking for help on help shows the commands and not its own
    // arguments.
    if (name == nullptr || std::strcmp(name, "help") == 0) {
        printf(" ");
        printf("Console commands");
        printf("----------------");
        // Held over the whole list, so the table stays put and lines of other threads do not fall
        // in between.
        ConsoleLock held;
        for (uint32_t i = 0; i < state().commandCount; ++i) {
            const Command& c = state().commands[i];
            if (c.helpText != nullptr && c.helpText[0] != 0)
                printf("  %s : %s", c.name, c.helpText);
            else
                printf("  %s", c.name);
        }
        printf(" ");
        printf("Use \"help <cmd>\" for argument details");
        return QE_OK;
    }
    ConsoleLock held;
    const Command* found = findCommand(name);
    if (found == nullptr) {
        printf("%s : command not found", name);
        return qeSetErrno(QE_EINVAL);
    }
    const Command& command = *found;
    QeConsoleSignature signature;
    if (signature.parse(command.signature) != QE_OK) {
        printf("%s : failed to parse signature description", name);
        printf("%s", signature.errorText());
        return QE_OK;
    }
    signature.valid = true;
    char description[1024];
    // describe() also refuses a signature without arguments, so such commands end here with the
    // short answer.
    if (signature.describe(description, sizeof(description)) != QE_OK) {
        printf("Original Signature = %s", command.signature != nullptr ? command.signature : "");
        printf("%s : no extra help available", name);
        return QE_OK;
    }
    const bool hasHelp = command.helpText != nullptr && command.helpText[0] != 0;
    const char* lines[] = {" ", "Command", "-------", command.name, " ", "Description", "-----------",
                           hasHelp ? command.helpText : " ", " ", "Parameters", "----------", description, " ",
                           "Signature", "----------", command.signature};
    // Each entry goes out as a print of its own; the description holds one line for each argument
    // and is split when stored.
    for (const char* l : lines)
        printf("%s", l);
    return QE_OK;
}

uint32_t QeDebugConsole::beginAsync()
{
    ConsoleLock held;
    // For a plain handler that goes on working after it returns, as execute() has left nothing
    // pending for it. It has to be called while its command is the last one run, or the ticket is
    // that of a later line. A failing plain handler is not tidied up by execute(), so once begun
    // the ticket must be completed.
    state().pendingTicket = state().lastTicket;
    return state().lastTicket;
}

QEerrno QeDebugConsole::completeCommand(uint32_t ticket, QEerrno result)
{
    {
        ConsoleLock held;
        // If 7 was pending and a new member command took 8, completing 7 is refused. So is
        // completing 8 twice, since the first time sets pendingTicket to 0.
        if (ticket == 0 || ticket != state().pendingTicket)
            return QE_EPERM;
        state().pendingTicket = 0;
        state().lastCompletion = result;
    }
    if (result != QE_OK)
        printf("Command failed (%d)", int(result));
    // Tells that the ticket was accepted; the command's own result is in lastCompletion.
    return QE_OK;
}

bool QeDebugConsole::isCommandPending()
{
    ConsoleLock held;
    return state().pendingTicket != 0;
}

QEerrno QeDebugConsole::getLastCompletion()
{
    ConsoleLock held;
    // Holds the result of the last accepted ticket. A member handler that fails at once leaves it
    // unchanged.
    return state().lastCompletion;
}

QEerrno QeDebugConsole::tick(float frameTime, const QeConsoleKeys& keys, const uint32_t* typed, uint32_t typedCount,
                             bool* consumed)
{
    ConsoleLock held;
    *consumed = false;
    for (uint32_t i = 0; i < typedCount; ++i) {
        // Just the low byte takes part, as in the characters handed on below. The toggle works
        // while the panel is closed too, so it is looked for before the open test.
        if ((typed[i] & 0xFFu) == (state().display.toggleCharacter & 0xFFu)) {
            if (!state().initialised)
                return qeSetErrno(QE_EDOOFUS);
            state().open = !state().open;
            *consumed = true;
            typedCount = 0; // the rest of this frame's characters go with the toggle
        }
    }
    if (!state().initialised)
        return qeSetErrno(QE_EDOOFUS);
    // In the tick of a toggle, keys and characters are both left out. In other ticks an open panel
    // claims the input even when nothing was typed.
    if (state().open && !*consumed) {
        handleNavigationKeys(keys, frameTime);
        for (uint32_t i = 0; i < typedCount; ++i)
            handleCharacter(uint8_t(typed[i] & 0xFFu), keys);
        *consumed = true;
    } else if (!state().open) {
        // Followed while closed too, so an arrow key already held when the panel opens does not
        // count as a new press.
        state().held = keys;
    }
    if (state().open)
        state().completion.poll(liveLine());
    slidePanel(frameTime);
    QEerrno result = QE_OK;
    if (state().remote != nullptr) {
        // The step runs a command and may wait on the link: printing threads must not wait on it.
        QeConsoleRemote* remote = state().remote;
        // Gives up one level, so tick() must not be called by a thread that already holds the
        // lock. The local pointer is needed because setRemote() may change the field meanwhile.
        state().lock.unlock();
        result = remote->step();
        state().lock.lock();
    }
    state().caretTimer += frameTime;
    // A full blink is two half periods and draw() shows the caret in the first: with 0.5 it is on
    // up to 0.5 and off until 1.0.
    if (state().caretTimer > 2.0f * state().display.caretHalfPeriod)
        state().caretTimer = 0.0f;
    // draw() works from these copies, so text printed after this point shows after the next tick.
    std::memcpy(state().scrollBackCopy, state().scrollBack, sizeof(state().scrollBack));
    std::memcpy(state().inputCopy, state().input, sizeof(state().input));
    return result;
}

QEerrno QeDebugConsole::draw(uint32_t width, uint32_t height, QeConsoleCanvas& canvas)
{
    ConsoleLock held;
    if (!state().initialised)
        return qeSetErrno(QE_EDOOFUS);
    const QeDebugConsoleDisplay& d = state().display;
    if (state().openFraction <= 0.0f)
        return QE_OK;
    const float panel = d.panelHeight;
    // The panel comes up from the lower edge. With panelHeight 0.4 and half open, slide is 0.2 and
    // top 0.8; fully open top is 0.6, and closed it is 1, just below the screen.
    const float slide = (1.0f - state().openFraction) * panel;
    const float top = 1.0f - panel + slide;
    canvas.solidQuad(0.0f, top, 1.0f, panel, d.borderColour);
    // Drawn over the first quad and smaller by the border on each side, which leaves the border
    // visible.
    canvas.solidQuad(d.borderWidth, top + d.borderHeight, 1.0f - 2.0f * d.borderWidth, panel - 2.0f * d.borderHeight,
                     d.backgroundColour);
    const float promptWidth = canvas.measureText(">");
    const float w = float(width), h = float(height);
    const int32_t x0 = pixels(d.leftMargin, w);
    const int32_t s = pixels(slide, h);
    const int32_t bottom = pixels(d.outputBottom, h);
    // y and bottom are those of the fully open panel, and s is added when drawing, so the same
    // number of lines shows during the slide.
    int32_t y = bottom - pixels(d.outputHeight, h);
    for (const char* line = state().scrollBackCopy; line != nullptr && y < bottom;
         line = nextLine(line, state().scrollBackCopy, scrollBackSize())) {
        // Empty lines draw nothing but still take their height. The newest line comes first, with
        // older ones below it.
        if (*line != 0)
            canvas.text(x0, y + s, line);
        y += int32_t(d.lineHeight);
    }
    const int32_t promptY = pixels(d.promptLine, h) + s;
    canvas.text(x0, promptY, ">");
    // measureText() gives a fraction of the width, so it goes through pixels() like the margins.
    const int32_t inputX = x0 + pixels(promptWidth, w);
    if (state().inputCopy[0] != 0)
        canvas.text(inputX, promptY, state().inputCopy);
    if (state().caretTimer < d.caretHalfPeriod)
        canvas.text(inputX + pixels(canvas.measureText(state().inputCopy), w), promptY, "_");
    state().completion.draw(canvas, d.leftMargin, top, width, height);
    return QE_OK;
}

bool QeDebugConsole::isOpen()
{
    ConsoleLock held;
    return state().open;
}

float QeDebugConsole::getOpenFraction()
{
    ConsoleLock held;
    return state().openFraction;
}

void QeDebugConsole::setOpen(bool open)
{
    ConsoleLock held;
    // Sets the goal alone; slidePanel() moves openFraction there over the next ticks, so isOpen()
    // changes before the panel does.
    state().open = open;
}

bool QeDebugConsole::getInputLine(char* buffer, uint32_t size)
{
    ConsoleLock held;
    // Reads the live line, not the copy that draw() uses, and cuts it to size.
    std::snprintf(buffer, size, "%s", state().input);
    return state().input[0] != 0;
}

bool QeDebugConsole::getScrollBackLine(uint32_t age, char* buffer, uint32_t size)
{
    ConsoleLock held;
    const char* line = state().scrollBack;
    // Age 0 is the newest line. Ages past the last stored line give empty texts and true, until
    // the end of the buffer gives false.
    for (uint32_t i = 0; i < age && line != nullptr; ++i)
        line = nextLine(line, state().scrollBack, scrollBackSize());
    if (line == nullptr)
        return false;
    std::snprintf(buffer, size, "%s", line);
    return true;
}

QEerrno QeDebugConsole::printf(const char* format, ...)
{
    char text[MAX_LINE];
    va_list list;
    va_start(list, format);
    // Formatted before the lock is taken, so other threads do not wait for it.
    std::vsnprintf(text, sizeof(text), format, list);
    va_end(list);
    // The trace gets the text even when the console is not initialised.
    qeTraceChannel("CONSOLE", "%s\n", text);
    ConsoleLock held;
    if (!state().initialised)
        return QE_EDOOFUS;
    storeLines(text);
    // Called under the lock, so texts are mirrored in the order in which they were stored; the
    // text goes out whole, not split into lines.
    if (state().remote != nullptr)
        state().remote->mirror(text);
    return QE_OK;
}

} // namespace qevo
