// Presence and event links. The link words travel to listeners as two 64-bit values (words 0
// and 1, then 2 and 3, low word first). Links are moved between the pending and live arrays by
// index loops that erase in place, so each record is visited once however the arrays change.
#include "engine/systems/world/links/QeExistComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/links/QeILinkable.h"
#include "engine/systems/world/links/QePartLinkInterface.h"
#include "engine/systems/world/links/QeTagTable.h"

#include <cstring>
#include <new>

namespace qevo {

const QeObjectTypeInfo QeExistComponent::typeInfo("Exist", "QeExistComponent", &QeGameComponent::typeInfo);

namespace {

uint64_t lowValue(const QeEventLinkWords& w)
{
    return uint64_t(w.words[1]) << 32 | w.words[0];
}

uint64_t highValue(const QeEventLinkWords& w)
{
    return uint64_t(w.words[3]) << 32 | w.words[2];
}

// Undoes lowValue and highValue, so a link's words survive the trip: value1 0x0000000200000001
// gives word 0 as 1 and word 1 as 2.
QeEventLinkWords wordsOf(uint64_t value1, uint64_t value2)
{
    return QeEventLinkWords{{uint32_t(value1), uint32_t(value1 >> 32), uint32_t(value2), uint32_t(value2 >> 32)}};
}

bool isNullKey(const uint8_t key[16])
{
    for (int i = 0; i < 16; ++i) {
        if (key[i] != 0)
            return false;
    }
    return true;
}

} // namespace

// Linear search by id. onActivate lists a component only once it has an object id, so getObjectId
// is not null for the entries it adds.
QeExistComponent* QeEventLinkTable::findPresent(const uint8_t id[16]) const
{
    for (QeExistComponent* present : presentObjects) {
        if (memcmp(present->getObjectId(), id, 16) == 0)
            return present;
    }
    return nullptr;
}

QeExistComponent::QeExistComponent(QeEventLinkTable& linkTable, QeTagTable& tagTable, QeIAllocPool& owner)
    : links(&linkTable), tags(&tagTable), pool(&owner), objectId{}, hasObject(false), listeners(owner), tagIds(owner)
{
}

QeExistComponent::~QeExistComponent()
{
    // A component released while present leaves no dangling link records behind.
    for (uint32_t i = 0; i < links->presentObjects.size(); ++i) {
        // onDeactivate takes this entry out of the list being walked, so the size is read afresh
        // on each pass.
        if (links->presentObjects[i] == this)
            onDeactivate();
    }
}

const QeObjectTypeInfo* QeExistComponent::getTypeInfo() const
{
    return &typeInfo;
}

void* QeExistComponent::queryInterface(const QeObjectTypeInfo* type)
{
    // The cast moves the pointer to the second base's sub-object; a caller casts the void pointer
    // straight back to QeEventTargetInterface, so returning plain this would give it the wrong
    // address.
    return type == &QeEventTargetInterface::typeInfo ? static_cast<QeEventTargetInterface*>(this) : nullptr;
}

QEerrno QeExistComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    const QEerrno err = QeGameComponent::initialise(context, resolver);
    if (err != QE_OK)
        return err;
    // Without an id initialise can still succeed, but hasObject stays false and activation and
    // link operations answer QE_EFAULT.
    if (context.objectId != nullptr) {
        memcpy(objectId, context.objectId, sizeof(objectId));
        hasObject = true;
    }
    uint8_t key[16];
    if (context.scopeChain.getValue("tag", key) == QE_OK && !isNullKey(key)) {
        const uint32_t id = tagIdOf(key);
        if (id == 0 || tagIds.pushBack(id) != QE_OK)
            return qeSetErrno(QE_ENOMEM);
    }
    return QE_OK;
}

QEerrno QeExistComponent::onActivate()
{
    if (!hasObject)
        return qeSetErrno(QE_EFAULT);
    // Activating again while present finds this component itself: no second entry is added and
    // only the pending links are tried again.
    QeExistComponent* other = links->findPresent(objectId);
    if (other != nullptr && other != this) {
        qeTrace("Exist: a second present object with the same id is not linked\n");
        return qeSetErrno(QE_EEXIST);
    }
    // Listed before resolvePending, which finds both ends of a link through presentObjects and
    // would otherwise leave this object's links pending.
    if (other == nullptr && links->presentObjects.pushBack(this) != QE_OK)
        return qeSetErrno(QE_ENOMEM);
    return resolvePending();
}

// Walks the whole pending table, not just this object's links, and moves those with both ends
// present to the live table. A link whose connect or addListener fails goes live all the same; the
// first such error is returned after the walk.
QEerrno QeExistComponent::resolvePending()
{
    QEerrno first = QE_OK;
    for (uint32_t i = 0; i < links->pendingLinks.size();) {
        const QeEventLinkTable::Pending pending = links->pendingLinks[i];
        QeExistComponent* source = links->findPresent(pending.source);
        QeExistComponent* target = links->findPresent(pending.target);
        // Room for the live record is reserved before either end is told, so that a link is not
        // announced and then lost for want of memory; without room it stays pending.
        if (source == nullptr || target == nullptr || links->liveLinks.reserve(links->liveLinks.size() + 1) != QE_OK) {
            ++i;
            continue;
        }
        QEerrno err = source->connect(target, pending.words);
        // QE_EEXIST counts as success at both ends, since a listener added by hand may already
        // hold the same triple. Any other connect error skips the target side.
        if (err == QE_OK || err == QE_EEXIST)
            err = target->addListener(source, lowValue(pending.words), highValue(pending.words));
        if (err == QE_EEXIST)
            err = QE_OK;
        if (err != QE_OK && first == QE_OK)
            first = err;
        // Erasing moves the next record into slot i, so i does not advance: when the first of
        // three pending links goes live, the second is examined next, again at index 0.
        links->pendingLinks.eraseAt(i);
        links->liveLinks.pushBack(QeEventLinkTable::Live{source, target, pending.words});
    }
    return first;
}

// Tells both ends even when the first call fails; the source's error takes precedence over the
// target's.
QEerrno QeExistComponent::breakLink(const QeEventLinkTable::Live& link)
{
    const QEerrno disconnected = link.source->disconnect(link.target, link.words);
    const QEerrno removed = link.target->removeListener(link.source, lowValue(link.words), highValue(link.words));
    return disconnected != QE_OK ? disconnected : removed;
}

// Order matters: links are broken while this object is still in presentObjects, because
// tellPartLink looks the target up there; were it unlisted first, the source's watchers would not
// hear that it goes.
QEerrno QeExistComponent::onDeactivate()
{
    if (!hasObject)
        return qeSetErrno(QE_EFAULT);
    for (uint32_t i = 0; i < links->liveLinks.size();) {
        const QeEventLinkTable::Live live = links->liveLinks[i];
        if (live.source != this && live.target != this) {
            ++i;
            continue;
        }
        // Errors are dropped: the link goes back to pending whatever the ends answered, to go live
        // again when both objects are present.
        breakLink(live);
        QeEventLinkTable::Pending pending;
        memcpy(pending.source, live.source->objectId, 16);
        memcpy(pending.target, live.target->objectId, 16);
        pending.words = live.words;
        links->liveLinks.eraseAt(i);
        if (links->pendingLinks.pushBack(pending) != QE_OK)
            qeTrace("Exist: an event link is lost: the pending table is full\n");
    }
    for (uint32_t i = 0; i < links->presentObjects.size(); ++i) {
        if (links->presentObjects[i] == this) {
            links->presentObjects.eraseAt(i);
            break;
        }
    }
    // Sources that still send to this object (added by hand, not through a link) are told too.
    for (uint32_t i = 0; i < listeners.size(); ++i) {
        const Listener entry = listeners[i];
        const QeEventLinkWords words = wordsOf(entry.value1, entry.value2);
        entry.source->disconnect(this, words);
        // Calls forward rather than removeListener, which would erase from the array this loop is
        // indexing; clear empties it afterwards.
        forward(OpRemoveListener, entry.source, words);
    }
    listeners.clear();
    return QE_OK;
}

// Depth-first: a component hears before its children, and an error does not stop the walk; the
// last one is returned.
QEerrno QeExistComponent::forwardIn(QeGameComponent& component, Operation op, QeEventTargetInterface* other,
                                    const QeEventLinkWords& words)
{
    QEerrno last = QE_OK;
    // This component is left out because its own operations lead here through forward; calling its
    // connect again would recurse without end.
    if (&component != static_cast<QeGameComponent*>(this)) {
        if (auto* target = static_cast<QeEventTargetInterface*>(component.queryInterface(&QeEventTargetInterface::typeInfo))) {
            QEerrno err = QE_OK;
            switch (op) {
            case OpConnect: err = target->connect(other, words); break;
            case OpDisconnect: err = target->disconnect(other, words); break;
            case OpAddListener: err = target->addListener(other, lowValue(words), highValue(words)); break;
            case OpRemoveListener: err = target->removeListener(other, lowValue(words), highValue(words)); break;
            }
            if (err != QE_OK)
                last = err;
        }
        // Part links are told only on the source side, where connect and disconnect arrive; the
        // target's components get just the listener calls.
        if (op == OpConnect || op == OpDisconnect) {
            const QEerrno err = tellPartLink(component, op == OpConnect, other, words);
            if (err != QE_OK)
                last = err;
        }
    }
    if (component.getTypeInfo()->isA(&QeGameComponentHierarchy::typeInfo)) {
        QeGameComponentHierarchy& node = static_cast<QeGameComponentHierarchy&>(component);
        for (uint32_t i = 0; i < node.count; ++i) {
            if (node.children[i] == nullptr)
                continue;
            const QEerrno err = forwardIn(*node.children[i], op, other, words);
            if (err != QE_OK)
                last = err;
        }
    }
    return last;
}

// Turns the other end's interface pointer into its root component: the pointer is matched against
// the present objects, then the parent chain is climbed to the top. Without a match nobody is told
// and the result is QE_OK.
QEerrno QeExistComponent::tellPartLink(QeGameComponent& component, bool linked, QeEventTargetInterface* other,
                                       const QeEventLinkWords& words)
{
    auto* watcher = static_cast<QePartLinkInterface*>(component.queryInterface(&QePartLinkInterface::typeInfo));
    auto* linkable = static_cast<QeILinkable*>(component.queryInterface(&QeILinkable::typeInfo));
    if (watcher == nullptr && linkable == nullptr)
        return QE_OK;
    // Only a present object's own interface names a part; a listener added by hand names none.
    QeGameComponent* part = nullptr;
    for (QeExistComponent* present : links->presentObjects) {
        if (static_cast<QeEventTargetInterface*>(present) == other) {
            part = present;
            while (part->parent != nullptr)
                part = part->parent;
            break;
        }
    }
    if (part == nullptr)
        return QE_OK;
    uint8_t watchName[16];
    // The four link words are read back as the 16 name bytes that nameWords copied in; a name that
    // fills all 16 has no terminator.
    memcpy(watchName, words.words, sizeof(watchName));
    QEerrno last = QE_OK;
    if (watcher != nullptr)
        last = linked ? watcher->onPartLinked(part, watchName) : watcher->onPartUnlinked(part, watchName);
    if (linkable != nullptr) {
        const char* name = reinterpret_cast<const char*>(watchName);
        const QEerrno err = linked ? linkable->onLinked(part, name) : linkable->onUnlinked(part, name);
        if (err != QE_OK)
            last = err;
    }
    return last;
}

QEerrno QeExistComponent::forward(Operation op, QeEventTargetInterface* other, const QeEventLinkWords& words)
{
    if (!hasObject)
        return qeSetErrno(QE_EFAULT);
    QeGameComponent* root = this;
    while (root->parent != nullptr)
        root = root->parent;
    return forwardIn(*root, op, other, words);
}

QEerrno QeExistComponent::connect(QeEventTargetInterface* target, const QeEventLinkWords& words)
{
    return forward(OpConnect, target, words);
}

QEerrno QeExistComponent::disconnect(QeEventTargetInterface* target, const QeEventLinkWords& words)
{
    return forward(OpDisconnect, target, words);
}

QEerrno QeExistComponent::addListener(QeEventTargetInterface* source, uint64_t value1, uint64_t value2)
{
    for (const Listener& entry : listeners) {
        if (entry.source == source && entry.value1 == value1 && entry.value2 == value2)
            return qeSetErrno(QE_EEXIST);
    }
    if (listeners.pushBack(Listener{source, value1, value2}) != QE_OK)
        return qeSetErrno(QE_ENOMEM);
    return forward(OpAddListener, source, wordsOf(value1, value2));
}

QEerrno QeExistComponent::removeListener(QeEventTargetInterface* source, uint64_t value1, uint64_t value2)
{
    for (uint32_t i = 0; i < listeners.size(); ++i) {
        const Listener& entry = listeners[i];
        if (entry.source == source && entry.value1 == value1 && entry.value2 == value2) {
            listeners.eraseAt(i);
            // After the erase, entry no longer refers to this listener, so the parameters are
            // used.
            return forward(OpRemoveListener, source, wordsOf(value1, value2));
        }
    }
    return qeSetErrno(QE_ENOENT);
}

// Queues the link and tries it at once, so it can go live within this call. resolvePending tries
// the other pending links too, so the returned error may come from another link.
QEerrno QeExistComponent::addEventLink(const uint8_t targetId[16], const QeEventLinkWords& words)
{
    if (!hasObject)
        return qeSetErrno(QE_EFAULT);
    QeEventLinkTable::Pending pending;
    memcpy(pending.source, objectId, 16);
    memcpy(pending.target, targetId, 16);
    pending.words = words;
    if (links->pendingLinks.pushBack(pending) != QE_OK)
        return qeSetErrno(QE_ENOMEM);
    return resolvePending();
}

// Removes every match, pending and live, of which this object is the source; links towards it
// stay. No match at all is still QE_OK.
QEerrno QeExistComponent::removeEventLink(const uint8_t targetId[16], const QeEventLinkWords& words)
{
    if (!hasObject)
        return qeSetErrno(QE_EFAULT);
    for (uint32_t i = 0; i < links->pendingLinks.size();) {
        const QeEventLinkTable::Pending& p = links->pendingLinks[i];
        if (memcmp(p.source, objectId, 16) == 0 && memcmp(p.target, targetId, 16) == 0 && p.words == words)
            links->pendingLinks.eraseAt(i);
        else
            ++i;
    }
    QEerrno last = QE_OK;
    for (uint32_t i = 0; i < links->liveLinks.size();) {
        const QeEventLinkTable::Live live = links->liveLinks[i];
        if (live.source == this && memcmp(live.target->objectId, targetId, 16) == 0 && live.words == words) {
            const QEerrno err = breakLink(live);
            if (err != QE_OK)
                last = err;
            links->liveLinks.eraseAt(i);
        } else {
            ++i;
        }
    }
    return last;
}

// Copies the raw bytes, so the name reads back the same on either byte order. All 16 bytes are
// read, so a shorter name must be padded by the caller.
static QeEventLinkWords nameWords(const char name[16])
{
    QeEventLinkWords words;
    memcpy(words.words, name, sizeof(words.words));
    return words;
}

QEerrno QeExistComponent::link(const uint8_t targetId[16], const char name[16])
{
    return addEventLink(targetId, nameWords(name));
}

QEerrno QeExistComponent::unlink(const uint8_t targetId[16], const char name[16])
{
    return removeEventLink(targetId, nameWords(name));
}

// The ids that initialise stores are never 0, so hasTag(0) is false.
bool QeExistComponent::hasTag(uint32_t tagId) const
{
    for (uint32_t id : tagIds) {
        if (id == tagId)
            return true;
    }
    return false;
}

// Also enters an unknown key, so merely asking can grow the table; 0 means the key could not be
// added.
uint32_t QeExistComponent::tagIdOf(const uint8_t key[16])
{
    return tags->findOrAdd(key);
}

QeGameComponent* QeExistComponentFactory::create()
{
    if (links == nullptr || tags == nullptr || pool == nullptr)
        return nullptr;
    void* block = allocateBlock(sizeof(QeExistComponent), alignof(QeExistComponent));
    return block != nullptr ? new (block) QeExistComponent(*links, *tags, *pool) : nullptr;
}

QEerrno QeExistComponentFactory::destroy(QeGameComponent* component)
{
    QeExistComponent* exist = static_cast<QeExistComponent*>(component);
    releaseChildren(component);
    // The component was built by placement new in a factory block, so its destructor is called by
    // hand before the block is freed; one that is still present unlinks itself there.
    exist->~QeExistComponent();
    return freeBlock(exist);
}

} // namespace qevo
