// The console's completion widget: candidates for the word under the cursor (command names, an
// argument's picks and ranges, a custom argument's callback), stepped through with Tab and taken
// with Enter. It works on the console's live input line and runs inside the console's frame
// step with the console lock held.
#pragma once
#include <cstdint>

#include "base/core/QeErrno.h"

namespace qevo {

const uint32_t QE_COMPLETION_MAX_CANDIDATES = 512;
const uint32_t QE_COMPLETION_TEXT_SIZE = 128; // maxCompletionLength
const uint32_t QE_COMPLETION_MAX_RANGE = 256; // an int range of more values is shown as one line

struct QeConsoleCandidate {
    char text[QE_COMPLETION_TEXT_SIZE];
    bool selectable; // false for information lines ("< no match found >", float ranges)
};

// The candidates a completion callback fills.
class QeConsoleCandidateList {
public:
    // Cut to QE_COMPLETION_TEXT_SIZE - 1 characters; false when the list is full.
    bool addCandidate(const char* text, bool selectable);
    void clear();
    void sort(); // by text, byte order, stable
    uint32_t count = 0;
    bool sorted = false; // a callback that sets it keeps its own order
    QeConsoleCandidate entries[QE_COMPLETION_MAX_CANDIDATES];
};

struct QeCompletionParameters {
    bool wrapAround = false;
    bool wrapAroundOnAutoComplete = true;
    bool sortCompletions = true;
    bool textOnlyMode = false;
    bool addSpaceOnSingleCompletion = true;
    bool dontAddSpaceOnFilepathCompletion = true;
    uint32_t showCompletionsKey = 32; // with Ctrl
    uint32_t tryToCompleteKey = 9;
    uint32_t hideCompletionsKey = 27;
};

const char* const QE_COMPLETION_NO_MATCH = "< no match found >";
const char* const QE_COMPLETION_NO_STORAGE = "< cannot search file system, no storage manager provided >";
const char* const QE_COMPLETION_LISTING = "..."; // shown while a folder is being listed

// The storage manager's folder listing as the widget needs it. Listing is asynchronous and
// polled once a frame, so a slow device never holds up the console's frame.
class QeConsoleDirectoryLister {
public:
    enum class State { Pending, Done, Failed };
    virtual ~QeConsoleDirectoryLister();
    // Starts listing `pattern`: a folder path ending in "/", then the start of a name, then "*".
    // False when it cannot start (one listing runs at a time).
    virtual bool begin(const char* pattern) = 0;
    virtual State poll() = 0;
    // The names of the finished listing (without their folder), each list in its own order.
    virtual uint32_t folderCount() const = 0;
    virtual const char* folder(uint32_t index) const = 0;
    virtual uint32_t fileCount() const = 0;
    virtual const char* file(uint32_t index) const = 0;
};

// The line being edited, as the widget sees and writes it.
struct QeCompletionLine {
    char* text;
    uint32_t size;
};

struct QeConsoleArgList;

// A command's own candidates for its '*' arguments: (argument index, current word, the list to
// fill, the values matched before the argument, the typed line, context).
typedef void (*QeConsoleCompletionCallback)(int32_t index, const char* word, QeConsoleCandidateList& list,
                                            const QeConsoleArgList& values, const char* line, void* context);

class QeConsoleCompletion {
public:
    void setParameters(const QeCompletionParameters& p) { parameters = p; }
    const QeCompletionParameters& getParameters() const { return parameters; }

    // Tab (backwards with Shift): generates on the first press, then steps; writes the line.
    void complete(QeCompletionLine line, bool backwards);
    // Ctrl with the show key: generates and shows; in text-only mode prints the candidates.
    void show(QeCompletionLine line);
    void hide(QeCompletionLine line); // Escape: the typed line comes back
    // Enter while shown: the selection replaces the current word, followed by a space.
    void accept(QeCompletionLine line);
    // A typed character or a deletion; in a file-path argument a typed "/" lists that folder.
    void onTextChanged(QeCompletionLine line);
    void onBackspace(QeCompletionLine line);
    // Once a frame: takes a finished folder listing and goes on with what was waiting for it.
    void poll(QeCompletionLine line);
    void reset();
    void setLister(QeConsoleDirectoryLister* newLister) { lister = newLister; }
    bool isListing() const { return listing; }

    bool isShown() const { return shown; }
    int32_t getSelected() const { return selected; }
    const QeConsoleCandidateList& getCandidates() const { return filtered; }

private:
    // What a generation whose folder listing is still running does once the listing is in.
    enum class AfterListing { Show, StepFromTab, SettleSingle };

    void generate();
    void addCommandCandidates();
    void addArgumentCandidates(int32_t index);
    void beginListing(const char* word);
    void takeListing();
    void filter();
    void writeLine(QeCompletionLine line, const char* candidate);
    void applySelection(QeCompletionLine line);
    void followLine(QeCompletionLine line, bool typedCharacter);
    void settleSingle(QeCompletionLine line);

    QeCompletionParameters parameters;
    char typed[1024] = {};
    bool generated = false;
    bool shown = false;
    bool filePathMode = false;
    int32_t selected = -1;
    int32_t argumentIndex = -1;
    QeConsoleDirectoryLister* lister = nullptr; // not owned; null: no storage manager
    bool listing = false;                       // the lister works for this generation
    bool relist = false;                        // a newer listing waits for the running one
    AfterListing afterListing = AfterListing::Show;
    char directoryPart[QE_COMPLETION_TEXT_SIZE] = {};
    char wantedPattern[QE_COMPLETION_TEXT_SIZE + 1] = {};
    QeConsoleCandidateList all;
    QeConsoleCandidateList filtered;
};

// The argument under the cursor: spaces outside double quotes, minus one (-1: the command word).
int32_t qeCompletionArgumentIndex(const char* line);

} // namespace qevo
