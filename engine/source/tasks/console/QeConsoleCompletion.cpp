// Completion candidates and their stepping. The full list holds what the argument allows; the
// filtered list what still starts with the word being typed, and is what Tab steps through.
#include "tasks/console/QeConsoleCompletion.h"

#include <cstdio>
#include <cstring>

#include "tasks/console/QeDebugConsole.h"

namespace qevo {

namespace {

void lowerCopy(char* out, uint32_t size, const char* text)
{
    uint32_t i = 0;
    for (; text[i] != 0 && i + 1 < size; ++i)
        out[i] = text[i] >= 'A' && text[i] <= 'Z' ? char(text[i] - 'A' + 'a') : text[i];
    out[i] = 0;
}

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

void addNumbers(QeConsoleCandidateList& list, const QeConsoleArgument& arg)
{
    char text[QE_COMPLETION_TEXT_SIZE];
    for (uint32_t i = 0; i < arg.pickCount; ++i) {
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

} // namespace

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

bool QeConsoleCandidateList::addCandidate(const char* text, bool selectable)
{
    if (count == QE_COMPLETION_MAX_CANDIDATES)
        return false;
    std::snprintf(entries[count].text, sizeof(entries[count].text), "%s", text != nullptr ? text : "");
    entries[count].selectable = selectable;
    ++count;
    return true;
}

void QeConsoleCandidateList::clear()
{
    count = 0;
    sorted = false;
}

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
    std::snprintf(directoryPart, sizeof(directoryPart), "%.*s", int(lastSlash - path + 1), path);
    std::snprintf(wantedPattern, sizeof(wantedPattern), "%s*", path);
    all.addCandidate(QE_COMPLETION_LISTING, false);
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
    char text[QE_COMPLETION_TEXT_SIZE * 2];
    for (uint32_t i = 0; i < folders; ++i) {
        std::snprintf(text, sizeof(text), "%s%s%s", directoryPart, lister->folder(i),
                      folders == 1 && files == 0 ? "/" : "");
        all.addCandidate(text, true);
    }
    for (uint32_t i = 0; i < files; ++i) {
        std::snprintf(text, sizeof(text), "%s%s", directoryPart, lister->file(i));
        all.addCandidate(text, true);
    }
    filtered = all; // listed by the word's own start already
}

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
    if (state == QeConsoleDirectoryLister::State::Done && generated) {
        takeListing();
    } else {
        all.clear();
        filtered.clear();
    }
    const AfterListing after = afterListing;
    afterListing = AfterListing::Show;
    if (!generated)
        return;
    if (after == AfterListing::StepFromTab) {
        selected = filtered.count > 0 ? 0 : -1;
        applySelection(line);
    } else if (after == AfterListing::SettleSingle) {
        settleSingle(line);
    } else {
        shown = !parameters.textOnlyMode;
    }
}

void QeConsoleCompletion::generate()
{
    all.clear();
    filtered.clear();
    generated = true;
    filePathMode = false;
    selected = -1;
    afterListing = AfterListing::Show;
    argumentIndex = qeCompletionArgumentIndex(typed);
    if (std::strchr(typed, ' ') == nullptr)
        addCommandCandidates();
    else
        addArgumentCandidates(argumentIndex);
    if (parameters.sortCompletions && !all.sorted)
        all.sort();
    if (filePathMode)
        filtered = all;
    else
        filter();
}

void QeConsoleCompletion::filter()
{
    const char* word = currentWord(typed);
    filtered.clear();
    filtered.sorted = all.sorted;
    for (uint32_t i = 0; i < all.count; ++i)
        if (!all.entries[i].selectable || startsWith(all.entries[i].text, word) || std::strchr(typed, ' ') == nullptr)
            filtered.addCandidate(all.entries[i].text, all.entries[i].selectable);
    if (selected >= int32_t(filtered.count))
        selected = -1;
}

void QeConsoleCompletion::writeLine(QeCompletionLine line, const char* candidate)
{
    const char* space = std::strrchr(typed, ' ');
    const int prefix = space != nullptr ? int(space - typed + 1) : 0;
    std::snprintf(line.text, line.size, "%.*s%s", prefix, typed, candidate);
}

void QeConsoleCompletion::complete(QeCompletionLine line, bool backwards)
{
    const bool wrap = parameters.wrapAround || parameters.wrapAroundOnAutoComplete;
    const int32_t n = int32_t(filtered.count);
    if (listing)
        return; // the step waits for the folder's names
    if (!generated) {
        std::snprintf(typed, sizeof(typed), "%s", line.text);
        generate();
        if (listing) {
            afterListing = AfterListing::StepFromTab;
            shown = !parameters.textOnlyMode;
            return;
        }
        if (filtered.count > 0)
            selected = 0;
    } else if (!backwards) {
        selected = selected < 0 ? (n > 0 ? 0 : -1) : selected + 1 < n ? selected + 1 : wrap ? -1 : selected;
    } else {
        selected = selected < 0 ? (wrap ? n - 1 : -1) : selected - 1;
    }
    applySelection(line);
}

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
    if (filtered.count == 1 && filtered.entries[0].selectable) {
        const bool space =
            parameters.addSpaceOnSingleCompletion && !(filePathMode && parameters.dontAddSpaceOnFilepathCompletion);
        if (space) {
            const uint32_t length = uint32_t(std::strlen(line.text));
            if (length + 1 < line.size) {
                line.text[length] = ' ';
                line.text[length + 1] = 0;
            }
            std::snprintf(typed, sizeof(typed), "%s", line.text);
        }
        generated = false;
        selected = -1;
        shown = false;
        return;
    }
    shown = !parameters.textOnlyMode;
}

void QeConsoleCompletion::show(QeCompletionLine line)
{
    std::snprintf(typed, sizeof(typed), "%s", line.text);
    generate();
    shown = !parameters.textOnlyMode;
    if (!parameters.textOnlyMode)
        return;
    QeDebugConsole::printf(" ");
    if (filtered.count == 0)
        QeDebugConsole::printf("No completions found.");
    for (uint32_t i = 0; i < filtered.count; ++i)
        QeDebugConsole::printf("%s", filtered.entries[i].text);
}

void QeConsoleCompletion::hide(QeCompletionLine line)
{
    if (generated || shown)
        std::snprintf(line.text, line.size, "%s", typed);
    reset();
}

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
}

void QeConsoleCompletion::onTextChanged(QeCompletionLine line)
{
    followLine(line, true);
}

void QeConsoleCompletion::onBackspace(QeCompletionLine line)
{
    followLine(line, false);
}

void QeConsoleCompletion::followLine(QeCompletionLine line, bool typedCharacter)
{
    std::snprintf(typed, sizeof(typed), "%s", line.text);
    const size_t length = std::strlen(typed);
    if (qeCompletionArgumentIndex(typed) != argumentIndex || (length > 0 && typed[length - 1] == ' ')) {
        generated = false;
        shown = false;
        selected = -1;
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
    if (generated && !listing) {
        if (filePathMode) {
            // Typing on filters the listed paths by what the word has become, rooted alike.
            char rooted[sizeof(typed) + 1];
            const char* word = currentWord(typed);
            std::snprintf(rooted, sizeof(rooted), "%s%s", word[0] == '/' ? "" : "/", word);
            filtered.clear();
            filtered.sorted = true;
            for (uint32_t i = 0; i < all.count; ++i)
                if (!all.entries[i].selectable || startsWith(all.entries[i].text, rooted))
                    filtered.addCandidate(all.entries[i].text, all.entries[i].selectable);
            if (selected >= int32_t(filtered.count))
                selected = -1;
            return;
        }
        filter();
    }
}

void QeConsoleCompletion::reset()
{
    typed[0] = 0;
    afterListing = AfterListing::Show; // a listing still running is taken and dropped
    generated = false;
    shown = false;
    selected = -1;
    argumentIndex = -1;
    all.clear();
    filtered.clear();
}

} // namespace qevo
