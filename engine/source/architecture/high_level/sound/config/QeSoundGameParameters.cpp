// The global game-parameter set.
#include "architecture/high_level/sound/config/QeSoundGameParameters.h"

#include "architecture/high_level/sound/QeSoundLog.h"
#include "architecture/high_level/sound/config/QeSoundReserve.h"
#include "architecture/high_level/sound/documents/QeSoundDebugText.h"
#include "base/core/memory/QePoolNew.h"

namespace qevo {

// Stores game parameters in a global set and in child sets that override single values. Reads look
// in the set itself and then up through its parents, while setValue writes only to the set it is
// called on, copying the inherited entry on the first write. Setting a global value drops the
// children's copies, so they read the parent's entry again. Normalising happens when a value is
// stored, which leaves getNormalised with only a look-up.
static float clampInto(float value, float low, float high)
{
    return value < low ? low : (value > high ? high : value);
}

QeSoundGameParameter::QeSoundGameParameter(uint32_t parameterId, float defaultValue, float low, float high)
    : id(parameterId), normalisedValue(0.0f), minimum(low), maximum(high), scale(0.0f), value(0.0f)
{
    // An empty range would divide by zero and turn every value NaN.
    if (maximum != minimum)
        scale = 1.0f / (maximum - minimum);
    else
        qeSoundLog(QE_SOUND_LOG_WARNING, "%s: minimum equals maximum, every value reads as 0", debugName());
    // Has to follow the scale assignment, because setValue normalises with it.
    setValue(defaultValue);
}

const char* QeSoundGameParameter::debugName() const
{
    return qeSoundIdText("GameParameter", id);
}

// For a range of 0 to 200 the scale is 0.005: 50 normalises to 0.25, and 300 is clamped to 200 and
// gives 1.
void QeSoundGameParameter::setValue(float newValue)
{
    value = clampInto(newValue, minimum, maximum);
    normalisedValue = (value - minimum) * scale;
}

QeSoundGameParameterSetLocal::QeSoundGameParameterSetLocal(QeIAllocPool& allocator, QeSoundGameParameterSetLocal* parentSet)
    : pool(&allocator), parent(parentSet), parameters(allocator), children(allocator)
{
}

QeSoundGameParameterSetLocal::~QeSoundGameParameterSetLocal()
{
    // destroyChildSet takes the child out of the list, so the loop works from the back instead of
    // iterating over an array that shrinks. Children go first because they hold a pointer to this
    // set.
    while (!children.isEmpty())
        destroyChildSet(children.back());
    release();
}

QEerrno QeSoundGameParameterSetLocal::reserve(uint32_t count)
{
    return qeSoundReserve(parameters, count);
}

QEerrno QeSoundGameParameterSetLocal::add(uint32_t id, float defaultValue, float minimum, float maximum)
{
    return qeSoundKeep(pool, parameters, qeNewFromPool<QeSoundGameParameter>(pool, id, defaultValue, minimum, maximum));
}

QeSoundGameParameter* QeSoundGameParameterSetLocal::find(uint32_t id)
{
    for (QeSoundGameParameter* parameter : parameters)
        if (parameter->id == id)
            return parameter;
    return nullptr;
}

// The nearest set wins, so a child's own copy hides the parent's entry.
QeSoundGameParameter* QeSoundGameParameterSetLocal::findInChain(uint32_t id)
{
    for (QeSoundGameParameterSetLocal* set = this; set != nullptr; set = set->parent)
        if (QeSoundGameParameter* parameter = set->find(id))
            return parameter;
    return nullptr;
}

QEerrno QeSoundGameParameterSetLocal::setValue(uint32_t parameterId, float value)
{
    // Looks only in this set; searching the chain here would change the parent's entry, and with
    // it the value seen by every child without a copy.
    QeSoundGameParameter* parameter = find(parameterId);
    if (parameter == nullptr) {
        const QeSoundGameParameter* inherited = parent != nullptr ? parent->findInChain(parameterId) : nullptr;
        if (inherited == nullptr)
            return qeSetErrno(QE_ENOENT);
        // The copy brings the parent's range and scale along, so the new value is clamped and
        // normalised the same way. An id unknown to the whole chain creates nothing.
        parameter = qeNewFromPool<QeSoundGameParameter>(pool, *inherited);
        const QEerrno err = qeSoundKeep(pool, parameters, parameter);
        if (err != QE_OK)
            return err;
    }
    parameter->setValue(value);
    return QE_OK;
}

QEerrno QeSoundGameParameterSetLocal::getValue(uint32_t parameterId, float* out)
{
    const QeSoundGameParameter* parameter = findInChain(parameterId);
    if (parameter == nullptr)
        return qeSetErrno(QE_ENOENT);
    *out = parameter->value;
    return QE_OK;
}

// Converts the caller's number in place without storing it. Unlike setValue it does not clamp:
// with a range of 0 to 10, an input of 15 becomes 1.5.
QEerrno QeSoundGameParameterSetLocal::normalise(uint32_t parameterId, float* value)
{
    const QeSoundGameParameter* parameter = findInChain(parameterId);
    if (parameter == nullptr)
        return qeSetErrno(QE_ENOENT);
    *value = (*value - parameter->minimum) * parameter->scale;
    return QE_OK;
}

QEerrno QeSoundGameParameterSetLocal::getNormalised(uint32_t parameterId, float* out)
{
    const QeSoundGameParameter* parameter = findInChain(parameterId);
    if (parameter == nullptr)
        return QE_ENOENT; // asked every frame by every mapping: not worth the error slot
    *out = parameter->normalisedValue;
    return QE_OK;
}

QEerrno QeSoundGameParameterSetLocal::setGlobalValue(uint32_t parameterId, float value)
{
    const QEerrno err = setValue(parameterId, value);
    if (err != QE_OK)
        return err;
    // Reached only once the new value is stored, so a failed call leaves the children's overrides
    // alone. Pointers to the removed copies are invalid afterwards.
    for (QeSoundGameParameterSetLocal* child : children)
        child->removeCopy(parameterId);
    return QE_OK;
}

void QeSoundGameParameterSetLocal::removeCopy(uint32_t id)
{
    for (uint32_t i = 0; i < parameters.size(); ++i) {
        if (parameters[i]->id == id) {
            // The record is deleted while its slot still points at it; after the unordered erase
            // the index may hold another entry, hence the immediate return.
            qeDeleteFromPool(pool, parameters[i]);
            parameters.eraseAtUnordered(i);
            return;
        }
    }
}

QeSoundGameParameterSet* QeSoundGameParameterSetLocal::createChildSet(QeIAllocPool& childPool)
{
    // Room is secured before the child is made, so that it cannot end up built but missing from
    // the list.
    if (qeSoundRoomForOne(children) != QE_OK)
        return nullptr;
    QeSoundGameParameterSetLocal* child = qeNewFromPool<QeSoundGameParameterSetLocal>(&childPool, childPool, this);
    if (child != nullptr)
        children.pushBack(child);
    return child;
}

void QeSoundGameParameterSetLocal::destroyChildSet(QeSoundGameParameterSet* set)
{
    for (uint32_t i = 0; i < children.size(); ++i) {
        if (children[i] == set) {
            // Saved before the erase, after which children[i] no longer refers to this child. A
            // set that is not in the list is ignored.
            QeSoundGameParameterSetLocal* child = children[i];
            children.eraseAtUnordered(i);
            // The child came from the pool given to createChildSet, which may differ from this
            // set's pool.
            qeDeleteFromPool(child->pool, child);
            return;
        }
    }
}

void QeSoundGameParameterSetLocal::release()
{
    for (QeSoundGameParameter* parameter : parameters)
        qeDeleteFromPool(pool, parameter);
    // Without the clear, the destructor's own call to release would delete the same records again.
    // Child sets are not touched here.
    parameters.clear();
}

QeSoundManager* qeSoundMakeGameParameterSet(const QeSoundManagerMakeArgs& args)
{
    // No parent is passed, which makes this the global set.
    return qeNewFromPool<QeSoundGameParameterSetLocal>(args.general, *args.general);
}

} // namespace qevo
