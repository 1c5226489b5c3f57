// The navigation script reader. A line is cut into at most four words on blanks; each command
// checks its own word count and words, so a line is either taken whole or refused with a reason.
#include "ui/NavScript.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ui {

using qevo::QeUIMenuAction;

namespace {

// Turns a script's text into an array of steps, one for each line that is neither blank nor a
// comment. parseNavScript() cuts the text into lines, splitWords() cuts a line into words that
// point into the caller's text, and readStep() finds the command and has the small readers check
// and convert its arguments. Those readers write their result only on success, and the first bad
// line ends the parse with its number and a reason.
constexpr uint32_t kMaxWords = 4; // a command and at most three arguments; more is an error

// Indexed by the menu action's value in both directions, by readAction() and navActionName(), so
// the order must follow the enum.
const char* const kActionNames[qevo::QeUIInput::kActionCount] = {
    "left",  "right", "up",        "down",       "select",     "select_not_start", "back",        "button3",
    "button4", "start", "pause", "page_left", "page_right", "scroll_up",        "scroll_down", "left_cursor",
};

struct Word {
    const char* text;
    uint32_t length;
};

struct Line {
    Word words[kMaxWords + 1];
    uint32_t count; // kMaxWords + 1 means "too many"
};

bool isBlank(char c)
{
    // Counting '\r' as a blank lets scripts with CRLF line ends read the same as those with LF.
    return c == ' ' || c == '\t' || c == '\r';
}

Line splitWords(const char* text, uint32_t length)
{
    Line line{};
    uint32_t i = 0;
    // Stops after the fifth word, which is enough to know the line is too long; the array has room
    // for exactly that one extra.
    while (i < length && line.count <= kMaxWords) {
        while (i < length && isBlank(text[i]))
            ++i;
        // Only blanks were left, so trailing blanks do not add an empty word.
        if (i == length)
            break;
        const uint32_t start = i;
        while (i < length && !isBlank(text[i]))
            ++i;
        line.words[line.count++] = Word{text + start, i - start};
    }
    return line;
}

bool is(const Word& word, const char* text)
{
    // Words are not terminated, so the length is compared first; this also keeps "wait" from
    // matching "wait_screen" and memcmp inside the word.
    return word.length == strlen(text) && memcmp(word.text, text, word.length) == 0;
}

// Scene and signal names are what layouts name them: printable, no blanks.
bool isNameChar(char c, bool fileName)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-')
        return true;
    // A file name stops at the set above, so it cannot hold a point or a slash. Other names take
    // any printable ASCII; bytes from 0x80 up fail whether char is signed or not.
    return !fileName && c > ' ' && c < 0x7f;
}

bool readName(const Word& word, bool fileName, char (&out)[NavStep::kNameBytes])
{
    // A name that leaves no room for the terminator is refused, not cut, so a step never waits for
    // a shortened name.
    if (word.length == 0 || word.length >= NavStep::kNameBytes)
        return false;
    for (uint32_t i = 0; i < word.length; ++i) {
        if (!isNameChar(word.text[i], fileName))
            return false;
    }
    memcpy(out, word.text, word.length);
    out[word.length] = '\0';
    return true;
}

// A decimal number of seconds, 0 < s <= kMaxSeconds (0 allowed for waits); no exponent, NaN
// or infinity: only digits and one point.
bool readSeconds(const Word& word, bool zeroAllowed, float* out)
{
    if (word.length == 0 || word.length > 16)
        return false;
    // strtof needs a terminated string and the word has none, so it is copied; 16 characters and
    // the terminator fill this buffer.
    char text[17];
    uint32_t points = 0;
    for (uint32_t i = 0; i < word.length; ++i) {
        const char c = word.text[i];
        if (c == '.')
            ++points;
        else if (c < '0' || c > '9')
            return false;
        text[i] = c;
    }
    text[word.length] = '\0';
    // Refuses "1.2.3" and a lone "."; ".5" and "5." pass.
    if (points > 1 || (points == 1 && word.length == 1))
        return false;
    const float value = strtof(text, nullptr);
    if (!std::isfinite(value) || value > NavScriptLimits::kMaxSeconds || (value == 0.0f && !zeroAllowed))
        return false;
    *out = value;
    return true;
}

bool readPad(const Word& word, uint32_t* out)
{
    // The test against '0' comes first, so the subtraction cannot go negative and wrap to a large
    // unsigned number.
    if (word.length != 1 || word.text[0] < '0' || uint32_t(word.text[0] - '0') >= NavScriptLimits::kMaxPads)
        return false;
    *out = uint32_t(word.text[0] - '0');
    return true;
}

bool readAction(const Word& word, QeUIMenuAction* out)
{
    for (uint32_t i = 0; i < qevo::QeUIInput::kActionCount; ++i) {
        if (is(word, kActionNames[i])) {
            *out = QeUIMenuAction(i);
            return true;
        }
    }
    return false;
}

struct CommandShape {
    const char* name;
    NavCommand command;
    uint32_t minArguments, maxArguments;
};

// The limits count arguments without the command word. readStep() checks them before it reads a
// word, so each case may use its required arguments directly.
const CommandShape kCommands[] = {
    {"wait_screen", NavCommand::waitScreen, 1, 2}, {"press", NavCommand::press, 1, 2},
    {"hold", NavCommand::hold, 2, 3},              {"wait", NavCommand::wait, 1, 1},
    {"wait_signal", NavCommand::waitSignal, 1, 2}, {"capture", NavCommand::capture, 1, 1},
    {"quit", NavCommand::quit, 0, 0},
};

// Fills `step` from a line's words; the reason when it cannot.
const char* readStep(const Line& line, NavStep* step)
{
    const CommandShape* shape = nullptr;
    for (const CommandShape& candidate : kCommands) {
        if (is(line.words[0], candidate.name))
            shape = &candidate;
    }
    if (shape == nullptr)
        return "unknown command";
    // The caller skips lines without words, so the count is at least 1 and this cannot wrap.
    const uint32_t arguments = line.count - 1;
    if (arguments < shape->minArguments)
        return "missing argument";
    if (arguments > shape->maxArguments)
        return "too many arguments";
    step->command = shape->command;
    const Word* args = &line.words[1];
    switch (shape->command) {
    case NavCommand::waitScreen:
    case NavCommand::waitSignal:
        if (!readName(args[0], false, step->name))
            return "bad name";
        // Set before the optional argument is read, so "wait_screen main" keeps the default and
        // "wait_screen main 5" replaces it with 5.
        step->seconds = NavScriptLimits::kDefaultTimeout;
        if (arguments == 2 && !readSeconds(args[1], false, &step->seconds))
            return "bad timeout";
        return nullptr;
    case NavCommand::press:
        if (!readAction(args[0], &step->action))
            return "unknown menu action";
        // Without a pad argument the step keeps the pad it was created with.
        if (arguments == 2 && !readPad(args[1], &step->pad))
            return "bad pad (0-3)";
        return nullptr;
    case NavCommand::hold:
        if (!readAction(args[0], &step->action))
            return "unknown menu action";
        if (!readSeconds(args[1], false, &step->seconds))
            return "bad time";
        if (arguments == 3 && !readPad(args[2], &step->pad))
            return "bad pad (0-3)";
        return nullptr;
    case NavCommand::wait:
        return readSeconds(args[0], true, &step->seconds) ? nullptr : "bad time";
    case NavCommand::capture:
        return readName(args[0], true, step->name) ? nullptr : "bad capture name (letters, digits, '_', '-')";
    case NavCommand::quit:
        return nullptr;
    }
    return "unknown command";
}

void fail(NavScriptError* error, uint32_t line, const char* message)
{
    if (error == nullptr)
        return;
    error->line = line;
    // The message goes through "%s", so a percent sign in it is not taken as a format, and a long
    // one is cut to the buffer.
    snprintf(error->message, sizeof error->message, "%s", message);
}

} // namespace

const char* navActionName(QeUIMenuAction action)
{
    const uint32_t index = uint32_t(action);
    return index < qevo::QeUIInput::kActionCount ? kActionNames[index] : nullptr;
}

// Null text is accepted with length 0 and gives no steps. On a failure `count` holds the steps
// read before the bad line, and `error`, which may be null, is written only for a bad line.
qevo::QEerrno parseNavScript(const char* text, size_t length, NavStep* steps, uint32_t maxSteps, uint32_t* count,
                             NavScriptError* error)
{
    *count = 0;
    if (text == nullptr && length != 0)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    uint32_t lineNumber = 0;
    size_t at = 0;
    while (at < length) {
        ++lineNumber;
        size_t end = at;
        while (end < length && text[end] != '\n')
            ++end;
        const size_t lineLength = end - at;
        const char* lineText = text + at;
        at = end < length ? end + 1 : end;
        if (lineLength > NavScriptLimits::kMaxLineBytes) {
            fail(error, lineNumber, "line too long");
            return qevo::qeSetErrno(qevo::QE_EINVAL);
        }
        if (memchr(lineText, '\0', lineLength) != nullptr) {
            fail(error, lineNumber, "NUL byte in the line");
            return qevo::qeSetErrno(qevo::QE_EINVAL);
        }
        const Line line = splitWords(lineText, uint32_t(lineLength));
        // Comes before the word limit, so a comment may have any number of words. Only a '#' that
        // starts the line's first word counts: "press select # go" is refused for too many
        // arguments.
        if (line.count == 0 || line.words[0].text[0] == '#')
            continue;
        if (line.count > kMaxWords) {
            fail(error, lineNumber, "too many arguments");
            return qevo::qeSetErrno(qevo::QE_EINVAL);
        }
        // Tested only when another step is due, so a script with exactly maxSteps steps may still
        // end in comments or blank lines.
        if (*count == maxSteps) {
            fail(error, lineNumber, "too many steps");
            return qevo::qeSetErrno(qevo::QE_ENOSPC);
        }
        NavStep step{};
        step.line = lineNumber;
        if (const char* reason = readStep(line, &step)) {
            fail(error, lineNumber, reason);
            return qevo::qeSetErrno(qevo::QE_EINVAL);
        }
        // Stored only once the whole line is read, so a refused line leaves no half-filled step in
        // the array.
        steps[(*count)++] = step;
    }
    return qevo::QE_OK;
}

} // namespace ui
