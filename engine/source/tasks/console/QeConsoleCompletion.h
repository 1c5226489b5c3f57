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

// Colours are 0xAABBGGRR; positions and sizes fractions of the screen height unless named.
struct QeCompletionParameters {
    // Display
    float borderSize = 0.002f;
    uint32_t lineHeight = 12; // pixels
    float textBorderPadding = 0.002f;
    float yOffsetFromConsole = -0.01f;
    uint32_t maxEntriesDisplayed = 5;
    float scrollBarWidth = 0.004f;
    float helpYOffsetFromConsole = 0.03f;
    // Behaviour
    bool wrapAround = false;
    bool wrapAroundOnAutoComplete = true;
    bool lockedWidth = true;
    bool lockedToPrompt = false;
    bool resetStringOnHide = true;
    bool sortCompletions = true;
    bool generateCompletionsEveryKeyPress = false;
    bool textOnlyMode = false;
    bool addSpaceOnSingleCompletion = true;
    bool dontAddSpaceOnFilepathCompletion = true;
    // Colours
    uint32_t widgetBorder = 0xFF1EA300u;
    uint32_t widgetBackground = 0xFF157000u;
    uint32_t widgetSelection = 0xFF23BD00u;
    uint32_t widgetScrollBarBackground = 0xFF157000u;
    uint32_t widgetScrollBar = 0xFF29E000u;
    uint32_t helpBorder = 0xFF1EA300u;
    uint32_t helpBackground = 0xFF157000u;
    // Delays (s) of a navigation key held
    float initialDelay = 0.35f;
    float repeatedDelay = 0.03f;
    // Keys
    uint32_t hideCompletionsKey = 27;
    uint32_t showCompletionsKey = 32; // with Ctrl
    uint32_t tryToCompleteKey = 9;
    // Strings
    char consolePrompt[2] = ">";
    char noMatchesFound[128] = "< no match found >";
};

class QeConfig;
class QeConsoleCanvas;

// The "CompletionParameters" group: each key that is absent or does not parse keeps its default.
void qeReadCompletionParameters(const QeConfig& config, QeCompletionParameters* parameters);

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

    // The shown list's keys, held or pressed this frame: a new key acts at once, a held one after
    // the initial delay and then at each repeated delay. A frame time of 0 or less acts at once.
    enum class ListKey { None, Previous, Next, PageUp, PageDown };
    void navigate(QeCompletionLine line, ListKey key, float frameTime);
    // The list box above the panel and the help line under its prompt. `x0` is the panel's
    // left margin and `y0` its top edge, fractions of the screen; the canvas draws.
    void draw(QeConsoleCanvas& canvas, float x0, float y0, uint32_t width, uint32_t height) const;
    const char* getHelpLine() const { return helpLine; }
    int32_t getSelectedRow() const { return selectedRow; }
    int32_t getFirstShown() const { return selected < 0 ? 0 : selected - selectedRow; }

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
    void selectNext(bool wrap);
    void selectPrevious(bool wrap);
    void selectPageDown();
    void selectPageUp();
    void moveSelection(QeCompletionLine line, ListKey key);
    void buildHelpLine();
    void settleSingle(QeCompletionLine line);

    QeCompletionParameters parameters;
    char typed[1024] = {};
    bool generated = false;
    bool shown = false;
    bool filePathMode = false;
    int32_t selected = -1;
    int32_t selectedRow = -1; // within the shown window; 0 is the row nearest the panel
    int32_t argumentIndex = -1;
    ListKey heldKey = ListKey::None;
    float heldTime = 0.0f;
    bool repeating = false;
    char helpLine[1024] = {};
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
