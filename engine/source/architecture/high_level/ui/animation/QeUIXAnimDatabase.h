// XAnim databases ('UIXA' documents): numbered sequences of commands that play an element's
// keyframe animation and fire events, run one command after the other by an XAnim node. The
// reader turns the document into native records and refuses, with 5 and a trace line, anything
// it could not run: a missing or mistyped key, a sequence without commands, a command id of no
// known command, or a parameter that is no number. Built and destroyed on the update thread;
// read-only in between.
#pragma once
#include "architecture/high_level/ui/QeStringId.h"
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QeUIXAnimNode;
struct QeValuePackage;

// Command ids: the djb2 hashes of the command names.
enum class QeUIXAnimCommandId : uint32_t {
    playTo = qeUIHashName("PlayTo"),
    playLoop = qeUIHashName("PlayLoop"),
    goTo = qeUIHashName("GoTo"),
    wait = qeUIHashName("Wait"),
    event = qeUIHashName("Event"),
};

// Frames of XAnim commands are at 60 per second, whatever the database's frame rate says.
constexpr float kQeUIXAnimFramesPerSecond = 60.0f;

class QeUIXAnimCommand {
public:
    virtual ~QeUIXAnimCommand() = default;
    // Called when the command becomes current; its first update comes in the next run. 0.
    virtual int start(QeUIXAnimNode& node) const = 0;
    // True when the command is finished.
    virtual bool update(QeUIXAnimNode& node, float dt) const = 0;
    virtual QeUIXAnimCommandId id() const = 0;
};

struct QeUIXAnimSequence {
    QeUIXAnimCommand** commands; // commandCount, at least one
    uint32_t commandCount;
    int32_t sequenceId;
};

class QeUIXAnimDatabase {
public:
    uint32_t sequenceCount = 0;
    QeUIXAnimSequence* sequences = nullptr;
    float frameRate = 0.0f; // kept from the document; commands use 60 frames per second
    int32_t animId = 0;
    uint32_t serial = 0;    // set by the registry: tells a reloaded database with the same id apart

    // Index of the first sequence with that id; -1 when none.
    int32_t findSequence(int32_t sequenceId) const;
    // One step of the node's current sequence: updates the current command and, when it has
    // finished, starts the next (at most one finishes and one starts per run). -1 when the
    // sequence ended (the node's indices become -1), else the update's or the start's result.
    int run(QeUIXAnimNode& node, float dt) const;
};

// Reads a database from an opened document (its root dictionary). 0 with *out from `allocator`,
// or 5 with nothing kept (12 when out of memory). Destroy with qeUIDestroyXAnimDatabase.
QEerrno qeUIReadXAnimDatabase(QeIAllocPool& allocator, const QeValuePackage& package, QeUIXAnimDatabase** out);
// Every command, every command array, the sequences and the database; null is ignored.
void qeUIDestroyXAnimDatabase(QeIAllocPool& allocator, QeUIXAnimDatabase* database);

} // namespace qevo
