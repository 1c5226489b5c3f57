// Element animation slots: binding, the walk's sampling step, release, and the XAnim player
// operations of QeUIElementBase.
#include "architecture/high_level/ui/animation/QeUIElementAnimation.h"

#include "architecture/high_level/ui/QeUIOwner.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "architecture/high_level/ui/animation/QeUIKeyframes.h"
#include "architecture/high_level/ui/animation/QeUIXAnimPlayer.h"
#include "architecture/high_level/ui/elements/QeUIElement.h"
#include "base/core/memory/QeAllocPool.h"

namespace qevo {

// Connects elements to the animation players in their animation slots. A slot counts as bound once
// its keyframes pointer is set, and the code here tests that pointer before it samples or drives a
// player. Slots without named tracks give the element its transform during the walk, while slots
// with named tracks write into a colour record or property block. The play, seek and query
// operations act on the first slot alone and do nothing, or answer a default, while it is unbound.
// The player list comes through the element's owner and its UI system, and is null if either is
// absent.
QeUIXAnimPlayerList* QeUIElementAnimation::players(const QeUIElementBase& element)
{
    QeUISystem* system = element.owner != nullptr ? element.owner->getSystem() : nullptr;
    return system != nullptr ? system->getXAnimPlayers() : nullptr;
}

QEerrno QeUIElementAnimation::bind(QeUIElementBase& element)
{
    QeUIXAnimPlayerList* list = players(element);
    if (list == nullptr || element.getAnimationCount() == 0)
        return QE_OK;
    QEerrno last = QE_OK;
    for (uint32_t i = 0; i < element.getAnimationCount(); ++i) {
        QeUIXAnimPlayer& slot = element.animations[i];
        // Skipping bound slots makes a repeated call harmless and lets it retry just the slots
        // that failed before.
        if (slot.keyframes != nullptr)
            continue;
        bool drivesTransform = false;
        const QEerrno err = list->bind(slot, element.owner->getAllocator(), &drivesTransform);
        if (err != QE_OK)
            last = err;
        // The bit is only ever added here; one transform-driving slot is enough to set it for the
        // element.
        if (drivesTransform)
            element.flags |= QeUIElementBase::animatedTransform;
    }
    return last;
}

QEerrno QeUIElementAnimation::bindTree(QeUIElementBase& root)
{
    // A failure does not stop the descent: the remaining elements are still bound, and the code
    // returned is that of the last failure met.
    QEerrno last = bind(root);
    for (uint32_t i = 0; i < root.getChildCount(); ++i) {
        const QEerrno err = bindTree(*root.getChild(i));
        if (err != QE_OK)
            last = err;
    }
    return last;
}

bool QeUIElementAnimation::update(QeUIElementBase& element, const QeMatrix4& parentWorld, QeMatrix4* world,
                                  void* colourRecord)
{
    const uint32_t count = element.getAnimationCount();
    if (count == 0)
        return false;
    QeUIXAnimPlayerList* list = players(element);
    bool replaced = false;
    for (uint32_t i = 0; i < count; ++i) {
        const QeUIXAnimPlayer& slot = element.animations[i];
        if (slot.keyframes == nullptr)
            continue;
        if (slot.namedTrackCount == 0) {
            QeMatrix4 local;
            qeUIXAnimPlayerTransform(slot, &local);
            // Overwrites the world matrix instead of multiplying into it, so the element's own
            // local transform drops out while such a slot is bound.
            qeMatrixMultiply(world, local, parentWorld);
            replaced = true;
            // A player at rest still supplies the transform above, but its bounds no longer
            // change, so the remeasuring is spared.
            if (slot.idle == 0 && slot.listIndex >= 0) {
                if (element.getParent() != nullptr)
                    element.getParent()->invalidateTransform();
                element.flags |= QeUIElementBase::boundsDirty;
            }
        } else if (list != nullptr && colourRecord != nullptr) {
            list->applyNamedTracks(&slot, 1, colourRecord);
        }
    }
    return replaced;
}

void qeUIElementAnimatedTransform(const QeUIElementBase& element, QeMatrix4* out)
{
    qeMatrixIdentity(out);
    for (uint32_t i = 0; i < element.getAnimationCount(); ++i) {
        const QeUIXAnimPlayer* slot = element.getAnimationSlot(i);
        if (slot->keyframes == nullptr || slot->namedTrackCount != 0)
            continue;
        QeMatrix4 player;
        qeUIXAnimPlayerTransform(*slot, &player);
        // Unlike update(), this accumulates: bound slots A and B give B x A, where update() would
        // keep B alone.
        qeMatrixMultiply(out, player, *out);
    }
}

void qeUIReleaseAnimationSlots(const QeUIElementBase& element, QeIAllocPool& allocator, QeUIXAnimPlayer* slots,
                               uint32_t count)
{
    if (slots == nullptr)
        return;
    // The players live inside the slot array, so each must leave the list before the array is
    // freed. Without a list only the array is given back.
    QeUIXAnimPlayerList* list = QeUIElementAnimation::players(element);
    for (uint32_t i = 0; i < count; ++i) {
        if (list != nullptr)
            list->release(slots[i], allocator);
    }
    allocator.deallocate(slots);
}

// The index must be below getAnimationCount(); getAnimationSlot is the accessor that answers null
// past the end.
uint64_t QeUIElementBase::getAnimationAsset(uint32_t index) const
{
    return animations[index].assetId;
}

QeUIXAnimPlayer* QeUIElementBase::getAnimationSlot(uint32_t index) const
{
    return index < getAnimationCount() ? &animations[index] : nullptr;
}

// The element's XAnim player: its first slot, when that is bound.
static QeUIXAnimPlayer* xAnimPlayer(const QeUIElementBase& element)
{
    QeUIXAnimPlayer* slot = element.getAnimationSlot(0);
    return slot != nullptr && slot->keyframes != nullptr ? slot : nullptr;
}

// Moves the playhead only; it neither starts nor stops the player.
void QeUIElementBase::setAnimationTime(float seconds)
{
    if (QeUIXAnimPlayer* player = xAnimPlayer(*this))
        player->time = seconds;
}

// Sets where the player stands and where it is heading, without handing it to the list's start as
// playAnimation does.
void QeUIElementBase::playAnimationRange(float from, float to)
{
    if (QeUIXAnimPlayer* player = xAnimPlayer(*this)) {
        player->time = from;
        player->target = to;
    }
}

void QeUIElementBase::setAnimationTarget(float seconds)
{
    if (QeUIXAnimPlayer* player = xAnimPlayer(*this))
        player->target = seconds;
}

void QeUIElementBase::playAnimation()
{
    QeUIXAnimPlayer* player = xAnimPlayer(*this);
    QeUIXAnimPlayerList* list = QeUIElementAnimation::players(*this);
    if (player == nullptr || list == nullptr)
        return;
    // Clears what playAnimationLoop may have left, so the player runs to its target once. It is
    // set before start so that start sees the final state.
    player->loop = 0;
    list->start(*player);
}

void QeUIElementBase::playAnimationLoop(float loopStart, float target)
{
    QeUIXAnimPlayer* player = xAnimPlayer(*this);
    QeUIXAnimPlayerList* list = QeUIElementAnimation::players(*this);
    if (player == nullptr || list == nullptr)
        return;
    player->loopStart = loopStart;
    player->target = target;
    player->loop = 1;
    list->start(*player);
}

// Direction 0 means the player is at rest. An unbound slot counts as finished, so a sequence
// waiting on an element without an animation moves on instead of hanging.
bool QeUIElementBase::isAnimationFinished() const
{
    const QeUIXAnimPlayer* player = xAnimPlayer(*this);
    return player == nullptr || player->direction == 0;
}

float QeUIElementBase::getAnimationTime() const
{
    const QeUIXAnimPlayer* player = xAnimPlayer(*this);
    return player != nullptr ? player->time : 0.0f;
}

float QeUIElementBase::getAnimationLength() const
{
    const QeUIXAnimPlayer* player = xAnimPlayer(*this);
    if (player == nullptr)
        return 0.0f;
    float start = 0.0f, end = 0.0f;
    player->keyframes->getTimeRange(&start, &end);
    // This is the time of the last key, not the span between first and last: keys from 2 s to 5 s
    // give 5.
    return end;
}

// Hands over all slots, bound or not, and leaves the choice among them to the list; false when
// there is no list.
bool QeUIElementBase::applyPropertyTracks(void* block) const
{
    const QeUIXAnimPlayerList* list = QeUIElementAnimation::players(*this);
    return list != nullptr && list->applyNamedTracks(animations, getAnimationCount(), block);
}

} // namespace qevo
