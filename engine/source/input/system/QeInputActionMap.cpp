/*
 * Holds the actions of one map in an array sorted by id word, each entry owning a pool-allocated
 * binding list. Lookups are binary searches, and an insertion goes to the position the search
 * returned, so the order holds without sorting. update passes the library list down to each
 * binding list; the queries then only reduce the state stored there and read no device themselves.
 * The loops that update, bind, unbind or merge go on after a failure and return the first error,
 * while collectBoundSources stops at its first one.
 */
#include "input/system/QeInputActionMap.h"

#include "base/core/memory/QePoolNew.h"

namespace qevo {

QeInputActionMap::QeInputActionMap(QeIAllocPool& pool, const QeInputLibraryList* libraries)
    : pool(&pool), libraries(libraries), actions(pool), anyDown(false), kinds(pool), priority(0)
{
    kinds.setCapacity(1, QE_INPUT_MAX_DEVICE_KINDS);
}

QeInputActionMap::~QeInputActionMap()
{
    // The array holds plain pointers, so the lists must be freed by hand.
    destroyActions();
}

void QeInputActionMap::destroyActions()
{
    for (Action& a : actions)
        qeDeleteFromPool(pool, a.bindings);
    actions.clear();
}

void QeInputActionMap::removeActions()
{
    destroyActions();
    anyDown = false;
}

void QeInputActionMap::reset()
{
    removeActions();
    name = QeInputActionIdWrapper();
    kinds.clear();
    priority = 0;
}

QEerrno QeInputActionMap::assign(const QeInputActionMap& other)
{
    // Without this check reset would destroy the very actions about to be copied.
    if (&other == this)
        return QE_OK;
    reset();
    libraries = other.libraries;
    // The map is empty by now, so each action goes in through addAction with its own copy of the
    // list.
    QEerrno err = mergeFrom(other, false);
    if (err == QE_OK)
        err = kinds.assign(other.kinds);
    if (err != QE_OK) {
        reset();
        return err;
    }
    name = other.name;
    priority = other.priority;
    return QE_OK;
}

uint32_t QeInputActionMap::lowerBound(QeInputActionIdWrapper id) const
{
    return qeInputLowerBound(actions.size(), id.getWord(), [this](uint32_t i) { return actions[i].id.getWord(); });
}

QeInputBindingList* QeInputActionMap::findAction(QeInputActionIdWrapper id) const
{
    const uint32_t i = lowerBound(id);
    // With id words 10, 20 and 30, looking up 25 gives index 2, whose id differs, so null; 40
    // gives index 3, the size, so the size test must come first.
    return i < actions.size() && actions[i].id == id ? actions[i].bindings : nullptr;
}

QEerrno QeInputActionMap::addAction(QeInputActionIdWrapper id, const QeInputBindingList& list)
{
    if (id.isNull())
        return qeSetErrno(QE_EINVAL);
    const uint32_t i = lowerBound(id);
    if (i < actions.size() && actions[i].id == id)
        return actions[i].bindings->merge(list, false);
    QeInputBindingList* copy = qeNewFromPool<QeInputBindingList>(pool, *pool);
    if (copy == nullptr)
        return qeSetErrno(QE_ENOMEM);
    QEerrno err = copy->assign(list);
    // The index from the search is still good, as nothing has changed the array since. The map
    // owns the copy only once this succeeds; until then it has to be freed here.
    if (err == QE_OK)
        err = actions.insertAt(i, Action{id, copy});
    if (err != QE_OK)
        qeDeleteFromPool(pool, copy);
    return err;
}

float QeInputActionMap::getActionValue(QeInputActionIdWrapper id) const
{
    const QeInputBindingList* list = findAction(id);
    return list != nullptr ? list->maxValue() : 0.0f;
}

bool QeInputActionMap::isActionDown(QeInputActionIdWrapper id) const
{
    const QeInputBindingList* list = findAction(id);
    return list != nullptr && list->anyDown();
}

bool QeInputActionMap::isActionPressed(QeInputActionIdWrapper id) const
{
    const QeInputBindingList* list = findAction(id);
    return list != nullptr && list->anyPressed();
}

bool QeInputActionMap::isActionReleased(QeInputActionIdWrapper id) const
{
    const QeInputBindingList* list = findAction(id);
    return list != nullptr && list->anyReleased();
}

QEerrno QeInputActionMap::update()
{
    anyDown = false;
    QEerrno first = QE_OK;
    for (Action& a : actions) {
        bool down = false;
        QEerrno err = a.bindings->update(libraries, &down);
        if (first == QE_OK)
            first = err;
        anyDown = anyDown || down;
    }
    return first;
}

QEerrno QeInputActionMap::bindSourceAll(const QeInputSourceRef& source)
{
    QEerrno first = QE_OK;
    for (Action& a : actions) {
        QEerrno err = a.bindings->bindSource(source, libraries);
        if (first == QE_OK)
            first = err;
    }
    return first;
}

QEerrno QeInputActionMap::unbindSourceAll(const QeInputSourceRef& source)
{
    QEerrno first = QE_OK;
    for (Action& a : actions) {
        QEerrno err = a.bindings->unbindSource(source);
        if (first == QE_OK)
            first = err;
    }
    return first;
}

void QeInputActionMap::clearAllBindings()
{
    for (Action& a : actions)
        a.bindings->clearAllSources();
}

void QeInputActionMap::emptyBindingLists()
{
    // The ids stay findable, so queries then give 0 or false through an empty list; anyDown keeps
    // its value until the next update.
    for (Action& a : actions)
        a.bindings->clear();
}

QEerrno QeInputActionMap::mergeFrom(const QeInputActionMap& other, bool replace)
{
    if (&other == this)
        return QE_OK;
    QEerrno first = QE_OK;
    for (const Action& a : other.actions) {
        QEerrno err;
        if (a.id.isNull()) {
            err = qeSetErrno(QE_EINVAL);
        } else if (QeInputBindingList* mine = findAction(a.id)) {
            err = mine->merge(*a.bindings, replace);
        } else {
            err = addAction(a.id, *a.bindings);
        }
        if (first == QE_OK)
            first = err;
    }
    return first;
}

QEerrno QeInputActionMap::collectBoundSources(QeArray<QeInputSourceRef>& out) const
{
    for (const Action& a : actions) {
        // Sources appended before a failure stay in out.
        QEerrno err = a.bindings->collectBoundSources(out);
        if (err != QE_OK)
            return err;
    }
    return QE_OK;
}

} // namespace qevo
