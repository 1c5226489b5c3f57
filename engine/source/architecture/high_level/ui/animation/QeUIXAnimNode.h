// The XAnim node: names an XAnim database by its anim id ("xAnimAsset") and runs one of its
// sequences at a time on the element it belongs to, one command a frame at most. It holds the
// database's id and load serial, never a pointer, and looks the database up at every use: a
// database unloaded (or replaced) under a running sequence stops that sequence.
#pragma once
#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUINodeBase.h"
#include "base/core/values/QeValueType.h"

namespace qevo {

class QeUIElementBase;
class QeUIXAnimDatabase;

namespace qeUISignal {
inline constexpr QeStringId startSequence{"startSequence"};
inline constexpr QeStringId sequenceId{"sequenceId"}; // the attribute "startSequence" carries
} // namespace qeUISignal

class QeUIXAnimNode : public QeUINodeBase {
public:
    static const QeObjectTypeInfo typeInfo; // "UIXAnimNode"
    static constexpr uint32_t kTag = qeFourCC("UIXA");
    explicit QeUIXAnimNode(QeUIOwner* owner) : QeUINodeBase(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }

    // The base properties, then "xAnimAsset" (the anim id; absent keeps 0).
    QEerrno readProperties(const QeUIPropertyReader& reader, uint32_t recordType) override;
    // The node base update, then one run of the current sequence.
    void update(float frameTime) override;
    // "startSequence": stops the current sequence, then starts the one its "sequenceId"
    // attribute (unsigned 32-bit) names, when the database has it.
    void onLinkEvent(const QeUIPin& signal, QeUINodeBase* sender, QeUINodeBase* node, uint32_t sourceSignal) override;

    // 0 when a database with the node's anim id is registered, else 87 (no sequence then).
    QEerrno findDatabase();
    // Makes the sequence at `index` current (-1: none) and, with a database, runs it once with
    // time step 0 so its first command starts at once. The run's result (0 without a run).
    int startSequence(int32_t index);
    // Resets the children, stops the sequence and forgets the database.
    void reset();

    void setAnimId(int32_t id) { animId = id; }
    int32_t getAnimId() const { return animId; }
    // The database found last, while it is still the one registered under the anim id.
    const QeUIXAnimDatabase* getDatabase() const;
    int32_t getCurrentSequence() const { return currentSequence; }
    int32_t getCurrentCommand() const { return currentCommand; }
    int getLastRunResult() const { return lastRunResult; }

    // What the commands use.
    QeUIElementBase* getElement() const;
    void setCurrentCommand(int32_t index) { currentCommand = index; }
    void endSequence();
    float remainingWait = 0.0f; // seconds, counted down by "Wait"
    void fireEvent(uint32_t pinId) { emitSignal(pinId); }

private:
    int32_t animId = 0;
    uint32_t databaseSerial = 0; // 0: no database
    int32_t currentSequence = -1;
    int32_t currentCommand = -1; // -1: the first command has not started
    int lastRunResult = 0;
};

} // namespace qevo
