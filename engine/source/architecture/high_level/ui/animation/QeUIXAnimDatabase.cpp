// XAnim commands, the sequence runner and the database reader.
#include "architecture/high_level/ui/animation/QeUIXAnimDatabase.h"

#include "architecture/high_level/ui/animation/QeUIXAnimNode.h"
#include "architecture/high_level/ui/elements/QeUIElement.h"
#include "architecture/high_level/ui/layout/QeUIDocument.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace qevo {

// Reads animation sequences from a document into command objects and plays them on a node, one
// step per call. The commands are const while they run: whatever changes, such as the remaining
// wait or the current command, is kept in the node. run() starts a command in one call and updates
// it from the next call on, moving to the following command once update answers true. Frame
// numbers become seconds through the constant rate kQeUIXAnimFramesPerSecond. The reader builds a
// database piece by piece, and a failed read is undone by the same function that destroys a
// finished database.
static float frameSeconds(uint32_t frame)
{
    return float(frame) / kQeUIXAnimFramesPerSecond;
}

namespace {

// Without an owning element the element commands start nothing and finish at their first update.
class PlayTo final : public QeUIXAnimCommand {
public:
    explicit PlayTo(uint32_t f) : frame(f) {}
    int start(QeUIXAnimNode& node) const override
    {
        if (QeUIElementBase* element = node.getElement()) {
            // The target is set first so that the player is started towards the new frame.
            // playAnimation also ends any looping left by an earlier PlayLoop.
            element->setAnimationTarget(frameSeconds(frame));
            element->playAnimation();
        }
        return 0;
    }
    bool update(QeUIXAnimNode& node, float) const override
    {
        const QeUIElementBase* element = node.getElement();
        // An element whose first slot is unbound reports finished, so the sequence passes over it.
        return element == nullptr || element->isAnimationFinished();
    }
    QeUIXAnimCommandId id() const override { return QeUIXAnimCommandId::playTo; }
    uint32_t frame;
};

// A looping player keeps its direction, so this holds the sequence until something stops it.
class PlayLoop final : public QeUIXAnimCommand {
public:
    PlayLoop(uint32_t first, uint32_t last) : startFrame(first), endFrame(last) {}
    int start(QeUIXAnimNode& node) const override
    {
        // Sets the loop's start and end but not the current time, so the player enters the loop
        // from wherever it stands; a GoTo before it fixes the entry point.
        if (QeUIElementBase* element = node.getElement())
            element->playAnimationLoop(frameSeconds(startFrame), frameSeconds(endFrame));
        return 0;
    }
    bool update(QeUIXAnimNode& node, float) const override
    {
        const QeUIElementBase* element = node.getElement();
        return element == nullptr || element->isAnimationFinished();
    }
    QeUIXAnimCommandId id() const override { return QeUIXAnimCommandId::playLoop; }
    uint32_t startFrame;
    uint32_t endFrame;
};

// Moves the playhead at start and has nothing to wait for, so it finishes at the next run() call.
class GoTo final : public QeUIXAnimCommand {
public:
    explicit GoTo(uint32_t f) : frame(f) {}
    int start(QeUIXAnimNode& node) const override
    {
        if (QeUIElementBase* element = node.getElement())
            element->setAnimationTime(frameSeconds(frame));
        return 0;
    }
    bool update(QeUIXAnimNode&, float) const override { return true; }
    QeUIXAnimCommandId id() const override { return QeUIXAnimCommandId::goTo; }
    uint32_t frame;
};

// Counts down in the node. A wait of 0.05 s with steps of 0.02 s goes 0.03, 0.01, -0.01 and ends
// on the third update. A zero or negative time ends at the first one.
class Wait final : public QeUIXAnimCommand {
public:
    explicit Wait(float t) : seconds(t) {}
    int start(QeUIXAnimNode& node) const override
    {
        node.remainingWait = seconds;
        return 0;
    }
    bool update(QeUIXAnimNode& node, float dt) const override
    {
        node.remainingWait -= dt;
        if (node.remainingWait > 0.0f)
            return false;
        // The overshoot is dropped rather than passed on, so the next command starts with its full
        // time.
        node.remainingWait = 0.0f;
        return true;
    }
    QeUIXAnimCommandId id() const override { return QeUIXAnimCommandId::wait; }
    float seconds;
};

// Fires from start, so once each time the command is reached, and then finishes at the next
// update.
class Event final : public QeUIXAnimCommand {
public:
    explicit Event(uint32_t pin) : pinId(pin) {}
    int start(QeUIXAnimNode& node) const override
    {
        node.fireEvent(pinId);
        return 0;
    }
    bool update(QeUIXAnimNode&, float) const override { return true; }
    QeUIXAnimCommandId id() const override { return QeUIXAnimCommandId::event; }
    uint32_t pinId;
};

} // namespace

// Turns a document's sequence id into the index that run() expects from the node. With duplicate
// ids the first one wins; -1 means there is none.
int32_t QeUIXAnimDatabase::findSequence(int32_t sequenceId) const
{
    for (uint32_t i = 0; i < sequenceCount; ++i) {
        if (sequences[i].sequenceId == sequenceId)
            return int32_t(i);
    }
    return -1;
}

// Advances the node by at most one command. It answers -1 when no valid sequence is current or the
// sequence has just ended; otherwise the result of the command's start, or 0 while a command is
// still going. For GoTo then Wait, the first call starts GoTo, the second finishes it and starts
// Wait, and later calls count down.
int QeUIXAnimDatabase::run(QeUIXAnimNode& node, float dt) const
{
    const int32_t sequenceIndex = node.getCurrentSequence();
    if (sequenceIndex < 0 || uint32_t(sequenceIndex) >= sequenceCount)
        return -1;
    const QeUIXAnimSequence& sequence = sequences[sequenceIndex];
    const int32_t current = node.getCurrentCommand();
    if (current >= int32_t(sequence.commandCount)) {
        node.endSequence();
        return -1;
    }
    // A current command of -1 means the sequence is selected but not begun, so command 0 is
    // started without an update first.
    int32_t next = current == -1 ? 0 : current;
    int result = 0;
    if (current != -1) {
        const bool finished = sequence.commands[current]->update(node, dt);
        result = finished ? 1 : 0;
        // An update never restarts the node, but keep to the sequence that was running.
        if (node.getCurrentSequence() != sequenceIndex || node.getCurrentCommand() != current)
            return result;
        if (finished) {
            next = current + 1;
            if (uint32_t(next) >= sequence.commandCount) {
                node.endSequence();
                return -1;
            }
        }
    }
    // The running command is unfinished, so it must not be started again.
    if (next == current)
        return result;
    // Recorded before start runs, because start can fire an event. If its handler moves the node
    // to another sequence, that choice stands; set afterwards, this would overwrite it.
    node.setCurrentCommand(next);
    return sequence.commands[next]->start(node);
}

// Reading. Every failure is a malformed document (5) but running out of memory (12).
namespace {

struct Reader {
    QeIAllocPool& allocator;
    const QeValuePackage& package;

    // Traces the reason and gives the one error code used for all malformed input, so callers can
    // return it directly.
    QEerrno malformed(const char* what) const
    {
        qeTraceChannel("UI", "XAnim database: %s\n", what);
        return qeSetErrno(QE_EIO);
    }

    // A parameter's text, terminated, in `out`; false when absent, not a text or too long.
    bool parameterText(const QeUIDocDict& parameters, const char* key, char* out, uint32_t capacity) const
    {
        const char* text = nullptr;
        uint32_t length = 0;
        if (qeUIDictGetText(parameters, key, &text, &length) != QE_OK)
            return false;
        // The stored length may take in a terminator, so the text is cut at the first zero byte
        // within it.
        length = uint32_t(strnlen(text, length));
        // Equality is refused too, since the terminator needs a byte: a 32-byte buffer takes at
        // most 31 characters.
        if (length == 0 || length >= capacity)
            return false;
        memcpy(out, text, length);
        out[length] = '\0';
        return true;
    }

    // A frame number: decimal digits, 0 to INT32_MAX.
    bool frameParameter(const QeUIDocDict& parameters, const char* key, uint32_t* out) const
    {
        char text[32];
        if (!parameterText(parameters, key, text, sizeof(text)))
            return false;
        char* end = nullptr;
        // strtol sets errno on overflow but never clears it, so an old value would look like a
        // failure of this call.
        errno = 0;
        const long value = strtol(text, &end, 10);
        // Refuses text with no number, trailing characters as in "12a", and negatives. The errno
        // test is what catches overflow where long has 32 bits, since the clamped result then
        // equals INT32_MAX.
        if (end == text || *end != '\0' || errno != 0 || value < 0 || value > INT32_MAX)
            return false;
        *out = uint32_t(value);
        return true;
    }

    // Reads a finite decimal number. Overflow yields infinity, so the finite test catches it along
    // with the texts "inf" and "nan". Negative values pass.
    bool secondsParameter(const QeUIDocDict& parameters, const char* key, float* out) const
    {
        char text[64];
        if (!parameterText(parameters, key, text, sizeof(text)))
            return false;
        char* end = nullptr;
        const float value = strtof(text, &end);
        if (end == text || *end != '\0' || !std::isfinite(value))
            return false;
        *out = value;
        return true;
    }

    // Builds one command from its dictionary. The output is written only on success, which lets
    // the caller count just the commands that exist.
    QEerrno command(uint32_t word, QeUIXAnimCommand** out) const
    {
        QeUIDocDict dict;
        QeUIDocDict parameters;
        uint32_t commandId = 0;
        uint32_t parametersWord = 0;
        if (qeUIBindDict(package, word, &dict) != QE_OK)
            return malformed("a command is no dictionary");
        if (qeUIDictGetUInt(dict, "CommandId", &commandId) != QE_OK)
            return malformed("a command has no CommandId");
        // Required for every command, whatever its id, because each kind reads at least one
        // parameter.
        if (qeUIDictFind(dict, "Parameters", &parametersWord) != QE_OK ||
            qeUIBindDict(package, parametersWord, &parameters) != QE_OK)
            return malformed("a command has no Parameters dictionary");
        QeUIXAnimCommand* made = nullptr;
        uint32_t frame = 0, lastFrame = 0;
        float seconds = 0.0f;
        char pinName[256];
        switch (QeUIXAnimCommandId(commandId)) {
        case QeUIXAnimCommandId::playTo:
            if (!frameParameter(parameters, "Frame", &frame))
                return malformed("PlayTo needs a Frame number");
            made = qeNewFromPool<PlayTo>(&allocator, frame);
            break;
        case QeUIXAnimCommandId::playLoop:
            if (!frameParameter(parameters, "StartFrame", &frame) || !frameParameter(parameters, "EndFrame", &lastFrame))
                return malformed("PlayLoop needs StartFrame and EndFrame numbers");
            made = qeNewFromPool<PlayLoop>(&allocator, frame, lastFrame);
            break;
        case QeUIXAnimCommandId::goTo:
            if (!frameParameter(parameters, "Frame", &frame))
                return malformed("GoTo needs a Frame number");
            made = qeNewFromPool<GoTo>(&allocator, frame);
            break;
        case QeUIXAnimCommandId::wait:
            if (!secondsParameter(parameters, "Time", &seconds))
                return malformed("Wait needs a Time in seconds");
            made = qeNewFromPool<Wait>(&allocator, seconds);
            break;
        case QeUIXAnimCommandId::event:
            if (!parameterText(parameters, "EventPinId", pinName, sizeof(pinName)))
                return malformed("Event needs an EventPinId");
            // Only the hash of the pin name is kept, so the text buffer can go out of scope here.
            made = qeNewFromPool<Event>(&allocator, qeUIHashName(pinName));
            break;
        default: return malformed("a CommandId names no command");
        }
        // One test serves all the cases above, as each leaves its allocation result in the same
        // pointer.
        if (made == nullptr)
            return qeSetErrno(QE_ENOMEM);
        *out = made;
        return QE_OK;
    }

    // Fills `sequence`; what it allocated stays in it (for the caller's clean-up) even on failure.
    QEerrno sequence(uint32_t word, QeUIXAnimSequence& sequence) const
    {
        QeUIDocDict dict;
        QeUIDocList commands;
        uint32_t commandsWord = 0;
        if (qeUIBindDict(package, word, &dict) != QE_OK)
            return malformed("a sequence is no dictionary");
        if (qeUIDictGetInt(dict, "SequenceId", &sequence.sequenceId) != QE_OK)
            return malformed("a sequence has no SequenceId");
        if (qeUIDictFind(dict, "Commands", &commandsWord) != QE_OK || qeUIBindList(package, commandsWord, &commands) != QE_OK)
            return malformed("a sequence has no Commands list");
        // run() starts command 0 without checking that there is one, so an empty sequence must not
        // get through.
        if (commands.size() == 0)
            return malformed("a sequence has no commands");
        sequence.commands = static_cast<QeUIXAnimCommand**>(
            allocator.allocate(commands.size() * uint32_t(sizeof(QeUIXAnimCommand*)), 8));
        if (sequence.commands == nullptr)
            return qeSetErrno(QE_ENOMEM);
        for (uint32_t i = 0; i < commands.size(); ++i) {
            const QEerrno err = command(commands.item(i), &sequence.commands[i]);
            if (err != QE_OK)
                return err;
            // Raised only after the command is made, because the pointer array is not cleared. If
            // the third command fails the count stays 2, and clean-up deletes those two and never
            // reads the unset entries.
            sequence.commandCount = i + 1;
        }
        return QE_OK;
    }

    QEerrno database(QeUIXAnimDatabase& database) const
    {
        QeUIDocDict root;
        QeUIDocList sequences;
        uint32_t sequencesWord = 0;
        if (qeUIRootDict(package, &root) != QE_OK)
            return malformed("no root dictionary");
        // The frame rate is optional and falls back to the constant; AnimId and Sequences below
        // are required.
        if (qeUIDictGetFloat(root, "FrameRate", &database.frameRate) != QE_OK)
            database.frameRate = kQeUIXAnimFramesPerSecond;
        if (qeUIDictGetInt(root, "AnimId", &database.animId) != QE_OK)
            return malformed("no AnimId");
        if (qeUIDictFind(root, "Sequences", &sequencesWord) != QE_OK ||
            qeUIBindList(package, sequencesWord, &sequences) != QE_OK)
            return malformed("no Sequences list");
        // An empty list is valid and leaves no array; findSequence then answers -1 for every id.
        if (sequences.size() > 0) {
            const uint32_t bytes = sequences.size() * uint32_t(sizeof(QeUIXAnimSequence));
            database.sequences = static_cast<QeUIXAnimSequence*>(allocator.allocate(bytes, 8));
            if (database.sequences == nullptr)
                return qeSetErrno(QE_ENOMEM);
            // Clean-up may visit a sequence that failed early, and needs to find a null command
            // array and a count of 0 there.
            memset(database.sequences, 0, bytes);
        }
        for (uint32_t i = 0; i < sequences.size(); ++i) {
            // Counted before it is read, unlike the commands: a sequence that fails halfway may
            // already own commands, and clean-up reaches only counted ones.
            database.sequenceCount = i + 1;
            const QEerrno err = sequence(sequences.item(i), database.sequences[i]);
            if (err != QE_OK)
                return err;
        }
        return QE_OK;
    }
};

} // namespace

// Hands over a complete database or null, never a partial one. The caller owns the result and
// gives it back through qeUIDestroyXAnimDatabase with the same allocator.
QEerrno qeUIReadXAnimDatabase(QeIAllocPool& allocator, const QeValuePackage& package, QeUIXAnimDatabase** out)
{
    *out = nullptr;
    QeUIXAnimDatabase* database = qeNewFromPool<QeUIXAnimDatabase>(&allocator);
    if (database == nullptr)
        return qeSetErrno(QE_ENOMEM);
    const Reader reader{allocator, package};
    const QEerrno err = reader.database(*database);
    if (err != QE_OK) {
        // Also frees what a partial read allocated, relying on the counts the reader kept up to
        // date.
        qeUIDestroyXAnimDatabase(allocator, database);
        return err;
    }
    *out = database;
    return QE_OK;
}

// Frees from the inside out: commands, their arrays, the sequence array, then the database. It
// accepts null and partly read databases. The pointer is passed by value, so the caller's own copy
// is not cleared.
void qeUIDestroyXAnimDatabase(QeIAllocPool& allocator, QeUIXAnimDatabase* database)
{
    if (database == nullptr)
        return;
    for (uint32_t s = 0; s < database->sequenceCount; ++s) {
        QeUIXAnimSequence& sequence = database->sequences[s];
        for (uint32_t c = 0; c < sequence.commandCount; ++c)
            qeDeleteFromPoolAndNull(&allocator, sequence.commands[c]);
        // Null when the sequence failed before its array was allocated.
        if (sequence.commands != nullptr)
            allocator.deallocate(sequence.commands);
    }
    if (database->sequences != nullptr)
        allocator.deallocate(database->sequences);
    qeDeleteFromPoolAndNull(&allocator, database);
}

} // namespace qevo
