// Completion candidates and their stepping. The full list holds what the argument allows; the
// filtered list what still starts with the word being typed, and is what Tab steps through.
#include "tasks/console/QeConsoleCompletion.h"

#include <cstdio>
#include <initializer_list>
#include <cstring>

#include "base/core/QeConfig.h"
#include "base/core/text/QeString.h"
#include "tasks/console/QeDebugConsole.h"

namespace qevo {

namespace {

// Completes the word being typed on the console line. generate fills the full list from command
// names, a command's signature, its own callback or a folder listing, and filter narrows it to
// what the word allows. The text as the user typed it is kept apart from the line: stepping writes
// a candidate into the line only, so the typed text can come back. Folder listings finish later,
// so poll must be called regularly; it takes the names and resumes the step that was waiting for
// them. The flag generated tells whether the lists still belong to the typed text.
void lowerCopy(char* out, uint32_t size, const char* text)
{
    uint32_t i = 0;
    for (; text[i] != 0 && i + 1 < size; ++i)
        out[i] = text[i] >= 'A' && text[i] <= 'Z' ? char(text[i] - 'A' + 'a') : text[i];
    out[i] = 0;
}

// Case counts here, and an empty prefix matches every text, so a word not yet begun lets all
// candidates through.
bool startsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The text after the last space: the word being completed.
const char* currentWord(const char* line)
{
    const char* space = std::strrchr(line, ' ');
    return space != nullptr ? space + 1 : line;
}

// Numbers become text because the filter compares them with the typed word by their first
// characters. Single values come first, then ranges; the bounds of a range are a hint the user can
// read but not select.
void addNumbers(QeConsoleCandidateList& list, const QeConsoleArgument& arg)
{
    char text[QE_COMPLETION_TEXT_SIZE];
    for (uint32_t i = 0; i < arg.pickCount; ++i) {
        // "%f" writes six decimals, so 0.5 is offered as "0.500000".
        if (arg.type == 'f')
            std::snprintf(text, sizeof(text), "%f", double(arg.picks[i].f));
        else if (arg.type == 'u')
            std::snprintf(text, sizeof(text), "%u", arg.picks[i].u);
        else
            std::snprintf(text, sizeof(text), "%d", arg.picks[i].i);
        list.addCandidate(text, true);
    }
    for (uint32_t i = 0; i < arg.rangeCount; ++i) {
        const QeConsoleNumber low = arg.ranges[i][0], high = arg.ranges[i][1];
        if (arg.type == 'f') {
            std::snprintf(text, sizeof(text), "%f - %f", double(low.f), double(high.f));
            list.addCandidate(text, false);
            continue;
        }
        // A wide range would be one candidate per integer: it is shown as its bounds instead.
        const int64_t first = arg.type == 'u' ? int64_t(low.u) : int64_t(low.i);
        const int64_t last = arg.type == 'u' ? int64_t(high.u) : int64_t(high.i);
        // Both bounds belong to the range, so the difference is one less than the number of
        // values: a range of exactly QE_COMPLETION_MAX_RANGE integers is still listed one by one.
        // The 64-bit type holds the difference of any two 32-bit bounds.
        if (last - first >= int64_t(QE_COMPLETION_MAX_RANGE)) {
            std::snprintf(text, sizeof(text), "%lld - %lld", (long long)first, (long long)last);
            list.addCandidate(text, false);
            continue;
        }
        for (int64_t v = first; v <= last; ++v) {
            std::snprintf(text, sizeof(text), "%lld", (long long)v);
            list.addCandidate(text, true);
        }
    }
}

// A listed name after its folder, cut to a candidate's size.
void addPathCandidate(QeConsoleCandidateList& list, const char* folder, const char* name, const char* end)
{
    char text[QE_COMPLETION_TEXT_SIZE];
    size_t used = 0;
    for (const char* part : {folder, name, end})
        for (const char* c = part; *c != 0 && used + 1 < sizeof(text); ++c)
            text[used++] = *c;
    text[used] = 0;
    list.addCandidate(text, true);
}

} // namespace

// Zero-based index of the argument at the end of the line, -1 while the command itself is typed.
// Spaces inside quotes do not separate: "give" gives -1, "give " gives 0, and say "a b" c has two
// separating spaces and gives 1.
int32_t qeCompletionArgumentIndex(const char* line)
{
    int32_t spaces = 0;
    bool quoted = false;
    for (const char* p = line; *p != 0; ++p) {
        if (*p == '"')
            quoted = !quoted;
        else if (*p == ' ' && !quoted)
            ++spaces;
    }
    return spaces - 1;
}

QeConsoleDirectoryLister::~QeConsoleDirectoryLister() = default;

// A null text is stored as an empty one and a long text is cut to the entry's size. False means
// the list is full and the candidate was dropped.
bool QeConsoleCandidateList::addCandidate(const char* text, bool selectable)
{
    if (count == QE_COMPLETION_MAX_CANDIDATES)
        return false;
    std::snprintf(entries[count].text, sizeof(entries[count].text), "%s", text != nullptr ? text : "");
    entries[count].selectable = selectable;
    ++count;
    return true;
}

// Only the count goes back to 0; the old entries stay in memory until they are overwritten.
void QeConsoleCandidateList::clear()
{
    count = 0;
    sorted = false;
}

// Orders by character code, so capitals come before small letters. The flag set at the end is also
// set by the path branch, to keep generate from reordering a listing.
void QeConsoleCandidateList::sort()
{
    // Insertion sort: stable, and the lists are short.
    for (uint32_t i = 1; i < count; ++i) {
        const QeConsoleCandidate moving = entries[i];
        uint32_t j = i;
        for (; j > 0 && std::strcmp(entries[j - 1].text, moving.text) > 0; --j)
            entries[j] = entries[j - 1];
        entries[j] = moving;
    }
    sorted = true;
}

// Both sides are lowered before the comparison, so "He" finds "help"; what is offered, and later
// written into the line, is the lower-case name.
void QeConsoleCompletion::addCommandCandidates()
{
    char prefix[sizeof(typed)];
    lowerCopy(prefix, sizeof(prefix), typed);
    char name[QE_COMPLETION_TEXT_SIZE];
    for (uint32_t i = 0; QeDebugConsole::commandName(i) != nullptr; ++i) {
        lowerCopy(name, sizeof(name), QeDebugConsole::commandName(i));
        if (startsWith(name, prefix))
            all.addCandidate(name, true);
    }
}

// The kinds are tried in a fixed order: a command's own callback, numbers, file paths, then the
// listed texts. An unknown command, a signature that does not parse or an argument past its end
// adds nothing.
void QeConsoleCompletion::addArgumentCandidates(int32_t index)
{
    char command[sizeof(typed)];
    std::snprintf(command, sizeof(command), "%s", typed);
    char* space = std::strchr(command, ' ');
    if (space != nullptr)
        *space = 0;
    const char* signatureText = QeDebugConsole::commandSignature(command);
    QeConsoleSignature signature;
    if (signatureText == nullptr || index < 0 || signature.parse(signatureText) != QE_OK)
        return;
    const QeConsoleArgument* arg = signature.argument(uint32_t(index));
    if (arg == nullptr)
        return;
    if (arg->customCompletion) {
        QeConsoleCompletionCallback callback = nullptr;
        void* context = nullptr;
        if (!QeDebugConsole::getCompletion(command, &callback, &context))
            return;
        signature.valid = true;
        QeConsoleArgList values;
        // The search for the space cannot fail here: generate calls this method only when the
        // typed text holds one.
        signature.match(std::strchr(typed, ' ') + 1, &values); // errors ignored: values before the cursor count
        callback(index, currentWord(typed), all, values, typed, context);
        return;
    }
    if (arg->type != 's') {
        addNumbers(all, *arg);
        return;
    }
    if (arg->filePath) {
        filePathMode = true;
        // Marked as sorted although it is not ordered by text, so that generate leaves the folders
        // ahead of the files.
        all.sorted = true;
        if (lister == nullptr)
            all.addCandidate(QE_COMPLETION_NO_STORAGE, false);
        else
            beginListing(currentWord(typed));
        return;
    }
    for (uint32_t i = 0; i < arg->pickCount; ++i)
        all.addCandidate(signature.pickText(*arg, i), true);
}

// The storage manager sees rooted paths with forward slashes: the word becomes one, and what
// is listed is its folder's names that start with the rest.
void QeConsoleCompletion::beginListing(const char* word)
{
    char path[QE_COMPLETION_TEXT_SIZE];
    uint32_t length = 0;
    if (word[0] != '/' && word[0] != '\\')
        path[length++] = '/';
    for (const char* c = word; *c != 0 && length + 1 < sizeof(path); ++c)
        path[length++] = *c == '\\' ? '/' : *c;
    path[length] = 0;
    const char* lastSlash = std::strrchr(path, '/');
    // The path starts with a slash by now, so the last slash is found. For the word "maps\a" the
    // path is "/maps/a", the folder part "/maps/" and the pattern "/maps/a*".
    std::snprintf(directoryPart, sizeof(directoryPart), "%.*s", int(lastSlash - path + 1), path);
    std::snprintf(wantedPattern, sizeof(wantedPattern), "%s*", path);
    // A row that cannot be selected stands in for the names until poll brings them.
    all.addCandidate(QE_COMPLETION_LISTING, false);
    // One listing runs at a time. The new pattern is already stored, so poll can start it as soon
    // as the old one has ended.
    if (listing) {
        relist = true; // the running listing's answer is for an older word
        return;
    }
    listing = lister->begin(wantedPattern);
    if (!listing) {
        all.clear();
        all.addCandidate(QE_COMPLETION_NO_MATCH, false);
    }
}

// Folders first, then files, each in the listing's order; the only folder of a listing without
// files ends in "/", so completing it goes on into that folder.
void QeConsoleCompletion::takeListing()
{
    all.clear();
    all.sorted = true;
    const uint32_t folders = lister->folderCount(), files = lister->fileCount();
    // The listing returns bare names, so the folder is put back in front: a candidate replaces the
    // whole typed word.
    for (uint32_t i = 0; i < folders; ++i)
        addPathCandidate(all, directoryPart, lister->folder(i), folders == 1 && files == 0 ? "/" : "");
    for (uint32_t i = 0; i < files; ++i)
        addPathCandidate(all, directoryPart, lister->file(i), "");
    filtered = all; // listed by the word's own start already
}

// Has no effect unless a listing runs. Once it ends, the lists are filled or emptied, and the step
// that was waiting, if there is one, is carried out on the line.
void QeConsoleCompletion::poll(QeCompletionLine line)
{
    if (!listing)
        return;
    const QeConsoleDirectoryLister::State state = lister->poll();
    if (state == QeConsoleDirectoryLister::State::Pending)
        return;
    listing = false;
    if (relist) {
        relist = false;
        listing = lister->begin(wantedPattern);
        if (listing)
            return;
    }
    // When the line has moved on to another argument or was reset, generated is false: the answer
    // is dropped instead of being shown for the wrong word.
    if (state == QeConsoleDirectoryLister::State::Done && generated) {
        takeListing();
    } else {
        all.clear();
        filtered.clear();
    }
    // Copied and reset before it is acted on, because applySelection can start another listing and
    // store a new follow-up that must survive.
    const AfterListing after = afterListing;
    afterListing = AfterListing::Show;
    if (!generated)
        return;
    if (after == AfterListing::StepFromTab) {
        selected = -1;
        selectedRow = -1;
        selectedRow = -1;
        selectNext(false);
        applySelection(line);
    } else if (after == AfterListing::SettleSingle) {
        settleSingle(line);
    } else {
        shown = !parameters.textOnlyMode;
    }
}

// Rebuilds both lists from the typed text and drops the selection. A path argument may leave only
// the waiting row behind, so callers look at the listing flag before they use the result.
void QeConsoleCompletion::generate()
{
    all.clear();
    filtered.clear();
    generated = true;
    filePathMode = false;
    selected = -1;
    selectedRow = -1;
    afterListing = AfterListing::Show;
    // Remembered so that followLine can tell when the cursor has gone on to another argument.
    argumentIndex = qeCompletionArgumentIndex(typed);
    if (std::strchr(typed, ' ') == nullptr)
        addCommandCandidates();
    else
        addArgumentCandidates(argumentIndex);
    if (parameters.sortCompletions && !all.sorted)
        all.sort();
    // Paths were already chosen by the listing's pattern, and a message row has to stay, so
    // nothing is filtered out.
    if (filePathMode)
        filtered = all;
    else
        filter();
}

// Listed paths are rooted: the typed word is compared rooted alike.
void QeConsoleCompletion::filter()
{
    char rooted[sizeof(typed) + 1];
    const char* word = currentWord(typed);
    if (filePathMode) {
        std::snprintf(rooted, sizeof(rooted), "%s%s", word[0] == '/' ? "" : "/", word);
        word = rooted;
    }
    // Command names were already matched without regard to case when they were added; the exact
    // comparison below would lose "help" for a typed "He".
    const bool commandWord = !filePathMode && std::strchr(typed, ' ') == nullptr;
    filtered.clear();
    filtered.sorted = all.sorted;
    // Rows that cannot be selected, such as a range's bounds, are kept whatever is typed, as they
    // describe the argument instead of completing the word.
    for (uint32_t i = 0; i < all.count; ++i)
        if (!all.entries[i].selectable || startsWith(all.entries[i].text, word) || commandWord)
            filtered.addCandidate(all.entries[i].text, all.entries[i].selectable);
    // The selection is an index into the filtered list, which may just have become shorter.
    if (selected >= int32_t(filtered.count)) {
        selected = -1;
        selectedRow = -1;
    }
}

// Replaces the last word of the typed text: with "spawn or" typed, the candidate "orc" gives
// "spawn orc". It starts from the typed text and not from the line, which may still hold the
// candidate of the previous step.
void QeConsoleCompletion::writeLine(QeCompletionLine line, const char* candidate)
{
    const char* space = std::strrchr(typed, ' ');
    const int prefix = space != nullptr ? int(space - typed + 1) : 0;
    std::snprintf(line.text, line.size, "%.*s%s", prefix, typed, candidate);
}

// The first press builds the lists from the line and selects the first candidate, whichever
// direction was asked for; later presses step through the same lists. The typed text stays as it
// was, unless a single candidate is taken.
void QeConsoleCompletion::complete(QeCompletionLine line, bool backwards)
{
    const bool wrap = parameters.wrapAround || parameters.wrapAroundOnAutoComplete;
    if (listing)
        return; // the step waits for the folder's names
    if (!generated) {
        std::snprintf(typed, sizeof(typed), "%s", line.text);
        generate();
        if (listing) {
            // The names are not there yet, so poll makes this first step once they are.
            afterListing = AfterListing::StepFromTab;
            shown = !parameters.textOnlyMode;
            return;
        }
        selectNext(false);
    } else if (!backwards) {
        selectNext(wrap);
    } else {
        selectPrevious(wrap);
    }
    applySelection(line);
    // Comes after applySelection, which may change the typed text and with it the argument under
    // the cursor.
    buildHelpLine();
}

// The list's window of maxEntriesDisplayed rows follows the selection: the row stays at the
// window's edge while the selection moves past it.
void QeConsoleCompletion::selectNext(bool wrap)
{
    const int32_t n = int32_t(filtered.count), m = int32_t(parameters.maxEntriesDisplayed);
    if (n == 0)
        return;
    if (selected < 0) {
        selected = 0;
        selectedRow = 0;
    } else if (selected < n - 1) {
        ++selected;
        if (selectedRow < m - 1)
            ++selectedRow;
    } else if (wrap) {
        selected = -1;
        selectedRow = -1;
    }
}

// From no selection, wrapping jumps to the last entry: with 8 entries and 5 rows that is entry 7
// on row 4. From entry 0 it returns to no selection, with or without wrapping.
void QeConsoleCompletion::selectPrevious(bool wrap)
{
    const int32_t n = int32_t(filtered.count), m = int32_t(parameters.maxEntriesDisplayed);
    if (n == 0)
        return;
    if (selected < 0) {
        if (wrap) {
            selected = n - 1;
            selectedRow = (n < m ? n : m) - 1;
        }
    } else if (selected == 0) {
        selected = -1;
        selectedRow = -1;
    } else {
        --selected;
        if (selectedRow > 0)
            --selectedRow;
    }
}

// Moves one entry less than a page, so an entry of the old page stays in view. With 5 rows and 20
// entries, 0 goes to 4 and then to 8, where entries 4 to 8 are shown. It stops at the last entry
// and never wraps.
void QeConsoleCompletion::selectPageDown()
{
    const int32_t n = int32_t(filtered.count), m = int32_t(parameters.maxEntriesDisplayed);
    if (n == 0)
        return;
    if (selected < 0) {
        selected = 0;
        selectedRow = 0;
    } else if (selected < n - 1) {
        selected = selected + m - 1 < n - 1 ? selected + m - 1 : n - 1;
        selectedRow = (n < m ? n : m) - 1;
    }
}

// The mirror of selectPageDown, with the selection on row 0 of the window: 8 goes to 4, then to 0,
// and one more press leaves the list for the typed text.
void QeConsoleCompletion::selectPageUp()
{
    const int32_t m = int32_t(parameters.maxEntriesDisplayed);
    if (selected < 0)
        return;
    if (selected == 0) {
        selected = -1;
        selectedRow = -1;
        return;
    }
    selected = selected - (m - 1) > 0 ? selected - (m - 1) : 0;
    selectedRow = 0;
}

// Writes the selected candidate into the line as a preview only. Unlike applySelection it does not
// take a single candidate, so the typed text and the lists stay as they are.
void QeConsoleCompletion::moveSelection(QeCompletionLine line, ListKey key)
{
    const bool wrap = parameters.wrapAround || parameters.wrapAroundOnAutoComplete;
    if (key == ListKey::Next)
        selectNext(wrap);
    else if (key == ListKey::Previous)
        selectPrevious(wrap);
    else if (key == ListKey::PageDown)
        selectPageDown();
    else if (key == ListKey::PageUp)
        selectPageUp();
    // With nothing selected, or a row that is only a hint, the line goes back to what was typed.
    if (selected >= 0 && filtered.entries[selected].selectable)
        writeLine(line, filtered.entries[selected].text);
    else
        std::snprintf(line.text, line.size, "%s", typed);
}

// Turns a held key into repeated steps. A new key acts at once, the next step comes when it has
// been held longer than initialDelay, and further ones each time repeatedDelay has passed. A frame
// time of 0 or less makes every call a step. The caller passes None when no key is down, which
// ends the repeat.
void QeConsoleCompletion::navigate(QeCompletionLine line, ListKey key, float frameTime)
{
    if (key == ListKey::None) {
        heldKey = ListKey::None;
        repeating = false;
        heldTime = 0.0f;
        return;
    }
    if (!shown)
        return;
    bool act = frameTime <= 0.0f || key != heldKey;
    if (!act) {
        heldTime += frameTime;
        const float gate = repeating ? parameters.repeatedDelay : parameters.initialDelay;
        if (heldTime > gate) {
            act = true;
            repeating = true;
        }
    } else {
        // A fresh press has to wait out the longer first delay again, even straight after another
        // key was repeating.
        repeating = false;
    }
    // Stored before the return below, so that the next frame sees the same key as held.
    heldKey = key;
    if (!act)
        return;
    // Counting starts again from 0 after each step, so a long frame causes one step and not
    // several.
    heldTime = 0.0f;
    moveSelection(line, key);
}

// Shows the selection in the line. When it is the only candidate it is also taken as typed text,
// and the lists are generated again to learn whether the word is finished or leads on, as a folder
// does.
void QeConsoleCompletion::applySelection(QeCompletionLine line)
{
    const bool selectable = selected >= 0 && filtered.entries[selected].selectable;
    if (selectable)
        writeLine(line, filtered.entries[selected].text);
    else
        std::snprintf(line.text, line.size, "%s", typed);
    if (filtered.count == 1 && selectable) {
        // One candidate: take it, and see whether it is a whole word.
        std::snprintf(typed, sizeof(typed), "%s", line.text);
        generate();
        if (listing) {
            // The lists needed to judge the taken word arrive later; poll then calls settleSingle.
            afterListing = AfterListing::SettleSingle;
            shown = !parameters.textOnlyMode;
            return;
        }
        settleSingle(line);
        return;
    }
    shown = !parameters.textOnlyMode;
}

// After a single candidate was taken: a whole word ends the completion (with a space, unless it
// is a path), anything else shows what follows it (a completed folder shows its contents).
void QeConsoleCompletion::settleSingle(QeCompletionLine line)
{
    // The list was generated again for the completed text, so a single selectable entry means that
    // nothing further follows.
    if (filtered.count == 1 && filtered.entries[0].selectable) {
        const bool space =
            parameters.addSpaceOnSingleCompletion && !(filePathMode && parameters.dontAddSpaceOnFilepathCompletion);
        if (space) {
            const uint32_t length = uint32_t(std::strlen(line.text));
            // Needs room for both the space and the end mark; a full line is left without the
            // space.
            if (length + 1 < line.size) {
                line.text[length] = ' ';
                line.text[length + 1] = 0;
            }
            std::snprintf(typed, sizeof(typed), "%s", line.text);
        }
        // Makes the next completion read the line afresh instead of stepping through the finished
        // list.
        generated = false;
        selected = -1;
        selectedRow = -1;
        shown = false;
        return;
    }
    shown = !parameters.textOnlyMode;
}

// Builds the list for the current line without selecting anything. In text-only mode no widget is
// drawn, so the candidates are printed to the console instead.
void QeConsoleCompletion::show(QeCompletionLine line)
{
    std::snprintf(typed, sizeof(typed), "%s", line.text);
    generate();
    buildHelpLine();
    shown = !parameters.textOnlyMode;
    if (!parameters.textOnlyMode)
        return;
    QeDebugConsole::printf(" ");
    if (filtered.count == 0)
        QeDebugConsole::printf("No completions found.");
    for (uint32_t i = 0; i < filtered.count; ++i)
        QeDebugConsole::printf("%s", filtered.entries[i].text);
}

// Takes a previewed candidate out of the line again. The typed text is copied back only while a
// completion is active; otherwise it may be older than the line. This has to come before reset,
// which empties it.
void QeConsoleCompletion::hide(QeCompletionLine line)
{
    if (generated || shown)
        std::snprintf(line.text, line.size, "%s", typed);
    reset();
}

// Confirms the selected candidate with a space after it, ready for the next argument; without a
// selectable one the line stays as it is. The typed text takes the result before the help line is
// built, so the help marks the argument that follows.
void QeConsoleCompletion::accept(QeCompletionLine line)
{
    if (selected >= 0 && filtered.entries[selected].selectable) {
        char chosen[QE_COMPLETION_TEXT_SIZE + 1];
        std::snprintf(chosen, sizeof(chosen), "%s ", filtered.entries[selected].text);
        writeLine(line, chosen);
    }
    std::snprintf(typed, sizeof(typed), "%s", line.text);
    generated = false;
    shown = false;
    selected = -1;
    selectedRow = -1;
    buildHelpLine();
}

void QeConsoleCompletion::onTextChanged(QeCompletionLine line)
{
    followLine(line, true);
    buildHelpLine();
}

// Passes false, so that a slash which ends up last after deleting is not taken for a newly entered
// folder.
void QeConsoleCompletion::onBackspace(QeCompletionLine line)
{
    followLine(line, false);
    buildHelpLine();
}

// Brings the typed text and the lists in line with an edit. Another argument or a space at the end
// drops the lists, a slash typed in a path lists the new folder, and any other edit narrows what
// was generated.
void QeConsoleCompletion::followLine(QeCompletionLine line, bool typedCharacter)
{
    std::snprintf(typed, sizeof(typed), "%s", line.text);
    const size_t length = std::strlen(typed);
    if (qeCompletionArgumentIndex(typed) != argumentIndex || (length > 0 && typed[length - 1] == ' ')) {
        generated = false;
        shown = false;
        selected = -1;
        selectedRow = -1;
        // A Tab still waiting for folder names belonged to the old argument, so its step must not
        // be made when they arrive.
        afterListing = AfterListing::Show;
        all.clear();
        filtered.clear();
        argumentIndex = qeCompletionArgumentIndex(typed);
        return;
    }
    if (typedCharacter && filePathMode && length > 0 && (typed[length - 1] == '/' || typed[length - 1] == '\\')) {
        generate(); // a new folder: its names
        shown = !parameters.textOnlyMode;
        return;
    }
    // While a listing runs the list holds only the waiting row, so there is nothing to narrow.
    if (generated && !listing)
        filter();
}

// The listing flag is left alone on purpose: beginListing needs it to know that the lister is
// still busy, and poll clears it when the answer is in.
void QeConsoleCompletion::reset()
{
    typed[0] = 0;
    afterListing = AfterListing::Show; // a listing still running is taken and dropped
    generated = false;
    shown = false;
    selected = -1;
    selectedRow = -1;
    argumentIndex = -1;
    helpLine[0] = 0;
    all.clear();
    filtered.clear();
}

// The help texts of the command's arguments, the one under the cursor between stars.
void QeConsoleCompletion::buildHelpLine()
{
    helpLine[0] = 0;
    const char* space = std::strchr(typed, ' ');
    if (space == nullptr)
        return;
    char command[sizeof(typed)];
    std::snprintf(command, sizeof(command), "%.*s", int(space - typed), typed);
    const char* signatureText = QeDebugConsole::commandSignature(command);
    QeConsoleSignature signature;
    if (signatureText == nullptr || signature.parse(signatureText) != QE_OK)
        return;
    const int32_t current = qeCompletionArgumentIndex(typed);
    size_t used = 0;
    for (uint32_t i = 0; i < signature.argumentCount(); ++i) {
        const QeConsoleArgument* arg = signature.argument(i);
        if (arg == nullptr || !arg->hasHelp)
            continue;
        const char* frame = int32_t(i) == current ? "**" : "<>";
        const int wrote = std::snprintf(helpLine + used, sizeof(helpLine) - used, "%c%s%c ", frame[0], arg->help, frame[1]);
        // snprintf returns the length it wanted to write, so a result as large as the space left
        // means the text was cut. What fitted is kept and the loop ends.
        if (wrote < 0 || size_t(wrote) >= sizeof(helpLine) - used) {
            used = sizeof(helpLine) - 1;
            break;
        }
        used += size_t(wrote);
    }
    // Each argument is written with a space behind it; the last one is removed.
    if (used > 0 && helpLine[used - 1] == ' ')
        helpLine[used - 1] = 0;
    if (parameters.textOnlyMode)
        helpLine[0] = 0;
}

// Positions are fractions of the screen, while text is placed in whole pixels. The help line and
// the list are drawn apart: the help appears whenever it has text, the list only while shown.
void QeConsoleCompletion::draw(QeConsoleCanvas& canvas, float x0, float y0, uint32_t width, uint32_t height) const
{
    // A zero size has to leave here, because both are divided by below.
    if (parameters.textOnlyMode || width == 0 || height == 0)
        return;
    const QeCompletionParameters& p = parameters;
    const float w = float(width), h = float(height);
    const float v = float(p.lineHeight) / h;
    const float b = p.borderSize;
    // Scaled so that a border is equally thick in both directions: at 1920 by 1080, a size of 0.01
    // is 10.8 pixels high, and 0.005625 of the width is 10.8 pixels too.
    const float bx = p.borderSize * h / w;
    const float px = p.textBorderPadding * h / w;
    char measured[sizeof(typed) + 2];
    const char* space = std::strrchr(typed, ' ');
    const char* firstSpace = std::strchr(typed, ' ');

    if (helpLine[0] != 0) {
        float helpX = 0.0f;
        // Measures prompt and command name, so the help starts where the arguments do.
        if (firstSpace != nullptr) {
            std::snprintf(measured, sizeof(measured), "%s%.*s ", p.consolePrompt, int(firstSpace - typed), typed);
            helpX = canvas.measureText(measured);
        }
        const float helpWidth = canvas.measureText(helpLine);
        const float top = y0 + p.helpYOffsetFromConsole;
        canvas.solidQuad(x0 + helpX - bx, top - b, helpWidth + 2.0f * (px + bx), v + 2.0f * b, p.helpBorder);
        canvas.solidQuad(x0 + helpX, top, helpWidth + 2.0f * px, v, p.helpBackground);
        canvas.text(int32_t(w * (x0 + helpX)), int32_t(h * (top - b)), helpLine);
    }
    if (!shown)
        return;
    const int32_t n = int32_t(filtered.count), m = int32_t(p.maxEntriesDisplayed);
    const int32_t first = getFirstShown();
    // At least one row, which holds the message when nothing matches, and at most the window's m.
    const int32_t rows = n - first < m ? (n - first > 1 ? n - first : 1) : m;
    // Lines the list up with the word being completed by measuring all that stands before it;
    // locked to the prompt, only the prompt counts.
    std::snprintf(measured, sizeof(measured), "%s%.*s", p.consolePrompt,
                  space != nullptr && !p.lockedToPrompt ? int(space - typed + 1) : 0, typed);
    const float listX = canvas.measureText(measured);
    float listWidth = n == 0 ? canvas.measureText(p.noMatchesFound) : 0.0f;
    // With a locked width all entries are measured, so the box does not change its width while
    // scrolling; otherwise just the visible ones are.
    const int32_t widestFrom = p.lockedWidth ? 0 : first, widestTo = p.lockedWidth ? n : first + rows;
    for (int32_t i = widestFrom; i < widestTo && i < n; ++i) {
        const float entry = canvas.measureText(filtered.entries[i].text);
        listWidth = entry > listWidth ? entry : listWidth;
    }
    const float listHeight = v * float(rows);
    const float scroll = n > m ? p.scrollBarWidth + bx : 0.0f;
    const float bottom = y0 + p.yOffsetFromConsole;
    const float left = x0 + listX - bx - px;
    const float outerWidth = listWidth + 2.0f * (px + bx) + scroll;
    // The list grows upwards from its bottom edge: row 0 is the lowest, next to the console line,
    // and higher rows lie above it.
    canvas.solidQuad(left, bottom - listHeight - 2.0f * b, outerWidth, listHeight + 2.0f * b, p.widgetBorder);
    canvas.solidQuad(left + bx, bottom - listHeight - b, outerWidth - 2.0f * bx, listHeight, p.widgetBackground);
    if (selectedRow >= 0)
        canvas.solidQuad(left + bx, bottom - b - float(selectedRow + 1) * v, outerWidth - 2.0f * bx - scroll, v,
                         p.widgetSelection);
    if (n > m) {
        const float trackX = left + outerWidth - bx - p.scrollBarWidth;
        canvas.solidQuad(trackX, bottom - b - listHeight, p.scrollBarWidth, listHeight, p.widgetScrollBarBackground);
        // The thumb's share of the track is the share of entries in view: 5 of 20 gives a quarter.
        // The first shown entry then runs from 0 to 15, which moves the thumb from the bottom to
        // the top; n - m is above 0 inside this branch.
        const float thumb = listHeight * float(m) / float(n);
        const float along = float(first) / float(n - m);
        canvas.solidQuad(trackX, bottom - b - thumb - along * (listHeight - thumb), p.scrollBarWidth, thumb,
                         p.widgetScrollBar);
    }
    const int32_t textX = int32_t(w * (x0 + listX));
    int32_t textY = int32_t(h * (bottom - b - p.textBorderPadding)) - int32_t(p.lineHeight);
    if (n == 0) {
        canvas.text(textX, textY, p.noMatchesFound);
        return;
    }
    for (int32_t row = 0; row < rows && first + row < n; ++row) {
        canvas.text(textX, textY, filtered.entries[first + row].text);
        // One row up, as pixel positions grow downwards.
        textY -= int32_t(p.lineHeight);
    }
}

namespace {

// Red is the lowest byte and alpha the highest: r 255, g 128, b 0, a 255 packs to 0xFF0080FF. Each
// channel falls back to its present value, so a configuration may name just one of them.
void readColour(const QeConfig& config, const char* name, uint32_t* colour)
{
    static const char* const channels[4] = {"r", "g", "b", "a"};
    uint32_t packed = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        char key[128];
        std::snprintf(key, sizeof(key), "CompletionParameters.Colours.%s.%s", name, channels[i]);
        int32_t value = int32_t((*colour >> (8 * i)) & 0xFFu);
        config.getInt(key, &value, value);
        // The mask keeps a value above 255 or below 0 from spilling into the neighbouring
        // channels.
        packed |= (uint32_t(value) & 0xFFu) << (8 * i);
    }
    *colour = packed;
}

} // namespace

// Ties a configuration key to the field it fills, so that each type of setting is read by one loop
// over a table.
template <typename T>
struct SettingKey {
    const char* key;
    T* value;
};

// The structure must hold its defaults beforehand: every field's present value is handed to the
// configuration as the fallback for its key.
void qeReadCompletionParameters(const QeConfig& config, QeCompletionParameters* p)
{
    const SettingKey<float> floats[] = {
        {"CompletionParameters.Display.borderSize", &p->borderSize},
        {"CompletionParameters.Display.textBorderPadding", &p->textBorderPadding},
        {"CompletionParameters.Display.yOffsetFromConsole", &p->yOffsetFromConsole},
        {"CompletionParameters.Display.scrollBarWidth", &p->scrollBarWidth},
        {"CompletionParameters.Display.helpYOffsetFromConsole", &p->helpYOffsetFromConsole},
        {"CompletionParameters.Delays.initialDelay", &p->initialDelay},
        {"CompletionParameters.Delays.repeatedDelay", &p->repeatedDelay},
    };
    for (const SettingKey<float>& f : floats)
        config.getFloat(f.key, f.value, *f.value);
    const SettingKey<bool> bools[] = {
        {"CompletionParameters.Behaviour.wrapAround", &p->wrapAround},
        {"CompletionParameters.Behaviour.wrapAroundOnAutoComplete", &p->wrapAroundOnAutoComplete},
        {"CompletionParameters.Behaviour.lockedWidth", &p->lockedWidth},
        {"CompletionParameters.Behaviour.lockedToPrompt", &p->lockedToPrompt},
        {"CompletionParameters.Behaviour.resetStringOnHide", &p->resetStringOnHide},
        {"CompletionParameters.Behaviour.sortCompletions", &p->sortCompletions},
        {"CompletionParameters.Behaviour.generateCompletionsEveryKeyPress", &p->generateCompletionsEveryKeyPress},
        {"CompletionParameters.Behaviour.textOnlyMode", &p->textOnlyMode},
        {"CompletionParameters.Behaviour.addSpaceOnSingleCompletion", &p->addSpaceOnSingleCompletion},
        {"CompletionParameters.Behaviour.dontAddSpaceOnFilepathCompletion", &p->dontAddSpaceOnFilepathCompletion},
    };
    for (const SettingKey<bool>& k : bools)
        config.getBool(k.key, k.value, *k.value);
    const SettingKey<uint32_t> counts[] = {
        {"CompletionParameters.Display.lineHeight", &p->lineHeight},
        {"CompletionParameters.Display.maxEntriesDisplayed", &p->maxEntriesDisplayed},
        {"CompletionParameters.Keys.hideCompletions", &p->hideCompletionsKey},
        {"CompletionParameters.Keys.showCompletions", &p->showCompletionsKey},
        {"CompletionParameters.Keys.tryToComplete", &p->tryToCompleteKey},
    };
    for (const SettingKey<uint32_t>& k : counts) {
        int32_t value = int32_t(*k.value);
        config.getInt(k.key, &value, value);
        // The key codes go through the same test, so a value of 0 or less leaves the present key
        // in place.
        if (value > 0)
            *k.value = uint32_t(value); // a zero row height or list would draw nothing
    }
    const SettingKey<uint32_t> colours[] = { // the group's name under "CompletionParameters.Colours"
        {"widgetBorder", &p->widgetBorder},
        {"widgetBackground", &p->widgetBackground},
        {"widgetSelection", &p->widgetSelection},
        {"widgetScrollBarBackground", &p->widgetScrollBarBackground},
        {"widgetScrollBar", &p->widgetScrollBar},
        {"helpBorder", &p->helpBorder},
        {"helpBackground", &p->helpBackground},
    };
    for (const SettingKey<uint32_t>& c : colours)
        readColour(config, c.key, c.value);
    // Read into a separate buffer, because the field itself serves as the fallback during the
    // call; copying back cuts the text to the field's size.
    QeFixedString128 text;
    config.getText("CompletionParameters.Strings.consolePrompt", text, p->consolePrompt);
    std::snprintf(p->consolePrompt, sizeof(p->consolePrompt), "%s", text.c_str());
    config.getText("CompletionParameters.Strings.noMatchesFound", text, p->noMatchesFound);
    std::snprintf(p->noMatchesFound, sizeof(p->noMatchesFound), "%s", text.c_str());
}

} // namespace qevo
