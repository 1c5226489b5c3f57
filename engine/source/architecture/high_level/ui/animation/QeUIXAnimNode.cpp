// The XAnim node: finds its database by anim id and runs its sequences.
#include "architecture/high_level/ui/animation/QeUIXAnimNode.h"

#include "architecture/high_level/ui/QeUIAttributes.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/QeUIOwner.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "architecture/high_level/ui/animation/QeUIXAnimDatabase.h"
#include "architecture/high_level/ui/layout/QeUIPropertyReader.h"
#include "base/core/QeObjectTypeInfo.h"

namespace qevo {

// Ties a UI node to one sequence of an XAnim database. A startSequence link event drops the
// running sequence, findDatabase records the load serial of the database registered under animId,
// and startSequence makes the chosen index current. update then hands the frame time to the
// database's run while a sequence is current. getDatabase checks the stored serial, so
// findDatabase has to succeed before startSequence can run anything.
const QeObjectTypeInfo QeUIXAnimNode::typeInfo("UIXAnimNode", "QeUIXAnimNode", &QeUINodeBase::typeInfo);

const QeObjectTypeInfo* QeUIXAnimNode::getTypeInfo() const
{
    return &typeInfo;
}

const char* QeUIXAnimNode::className() const
{
    return "QeUIXAnimNode";
}

QEerrno QeUIXAnimNode::readProperties(const QeUIPropertyReader& reader, uint32_t recordType)
{
    const QEerrno err = QeUINodeBase::readProperties(reader, recordType);
    if (err != QE_OK)
        return err;
    reader.getInt("xAnimAsset", &animId);
    return QE_OK;
}

// The serial must match as well as the id: if serial 4 was recorded and the id now leads to serial
// 5, the result is null, because the stored indices belong to the old load.
const QeUIXAnimDatabase* QeUIXAnimNode::getDatabase() const
{
    if (databaseSerial == 0)
        return nullptr;
    QeUISystem* system = owner != nullptr ? owner->getSystem() : nullptr;
    const QeUIXAnimDatabase* database = system != nullptr ? system->findXAnimDatabase(animId) : nullptr;
    return database != nullptr && database->serial == databaseSerial ? database : nullptr;
}

QeUIElementBase* QeUIXAnimNode::getElement() const
{
    return static_cast<QeUIElementBase*>(getOwningElement());
}

void QeUIXAnimNode::endSequence()
{
    currentSequence = -1;
    currentCommand = -1;
}

QEerrno QeUIXAnimNode::findDatabase()
{
    QeUISystem* system = owner != nullptr ? owner->getSystem() : nullptr;
    const QeUIXAnimDatabase* database = system != nullptr ? system->findXAnimDatabase(animId) : nullptr;
    if (database == nullptr) {
        databaseSerial = 0;
        endSequence();
        return QE_ENOATTR;
    }
    databaseSerial = database->serial;
    return QE_OK;
}

// Without a database the index stays current and 0 is returned; the next update then finds no
// database and ends the sequence.
int QeUIXAnimNode::startSequence(int32_t index)
{
    currentSequence = index;
    currentCommand = -1;
    const QeUIXAnimDatabase* database = getDatabase();
    if (database == nullptr || index == -1)
        return 0;
    if (index < 0 || uint32_t(index) >= database->sequenceCount) {
        endSequence();
        return -1;
    }
    lastRunResult = database->run(*this, 0.0f);
    return lastRunResult;
}

void QeUIXAnimNode::reset()
{
    resetChildren();
    endSequence();
    databaseSerial = 0;
}

void QeUIXAnimNode::update(float frameTime)
{
    QeUINodeBase::update(frameTime);
    if (currentSequence == -1)
        return;
    const QeUIXAnimDatabase* database = getDatabase();
    if (database == nullptr) {
        // The database went away under the sequence: stop rather than run another's commands.
        endSequence();
        databaseSerial = 0;
        return;
    }
    lastRunResult = database->run(*this, frameTime);
}

void QeUIXAnimNode::onLinkEvent(const QeUIPin& signal, QeUINodeBase* sender, QeUINodeBase* node,
                                uint32_t sourceSignal)
{
    if (signal.toPin != qeUISignal::startSequence.hash) {
        QeUINodeBase::onLinkEvent(signal, sender, node, sourceSignal);
        return;
    }
    // Stopping comes first, so an unknown database, a missing attribute or an unknown sequence id
    // leaves the node with nothing running.
    endSequence();
    if (findDatabase() != QE_OK)
        return;
    uint32_t sequenceId = 0;
    if (qeUIGetUIntAttribute(signal.attributes, qeUISignal::sequenceId.hash, &sequenceId) != QE_OK) {
        qeSetErrno(QE_EINVAL);
        return;
    }
    // The cast lets the unsigned attribute name negative ids: 4294967294 looks for sequence id -2.
    // An id that is not found gives index -1, which startSequence takes as none.
    startSequence(getDatabase()->findSequence(int32_t(sequenceId)));
}

} // namespace qevo
