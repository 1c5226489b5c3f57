// Varieties: one child per start, picked by weight, without repeating, or in turn. The choice
// memory lives in the description, so every instance of one variety shares one sequence.
#include "architecture/high_level/sound/runtime/QeSoundObject.h"

#include "architecture/high_level/sound/QeSoundSystem.h"
#include "architecture/high_level/sound/descriptions/QeSoundObjectDescription.h"
#include "architecture/high_level/sound/documents/QeSoundDocEnums.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/maths/QeRandom.h"

namespace qevo {

// Names the parent type's info explicitly, so type queries on a variety can follow the chain up to
// QeSoundObject.
const QeObjectTypeInfo QeSoundVariety::typeInfo("SndVariety", "QeSoundVariety", &QeSoundObject::typeInfo);

const QeObjectTypeInfo* QeSoundVariety::getTypeInfo() const
{
    return &typeInfo;
}

QeSoundVariety::QeSoundVariety(QeSoundObjectManagerLocal& owner, QeIAllocPool& pool)
    : QeSoundObject(owner, QeSoundObjectKind::Variety), children(pool), selected(-1)
{
}

QeSoundObject* QeSoundVariety::child(uint32_t index) const
{
    // Callers cast `selected` straight to unsigned, so -1 becomes 0xFFFFFFFF, which is past any
    // real size and gives null.
    return index < children.size() ? children[index] : nullptr;
}

bool QeSoundVariety::addChild(QeSoundObject* object)
{
    // Insertion order matters: child i is drawn with the description's weights[i].
    return children.pushBack(object) == QE_OK;
}

// r in [0, total): the first child whose running weight sum exceeds it.
static int32_t weightedPick(const QeSoundVarietyDescription& variety, uint32_t childCount)
{
    // A zero sum would make the modulo below divide by zero.
    if (variety.weightSum == 0)
        return -1;
    // Weights 1, 3, 2 sum to 6, so r is 0 to 5. For r = 3 the running sums are 1, then 4, and 4 >
    // 3 picks child 1. A child of weight 0 never raises the sum and so is never picked.
    const uint32_t r = uint32_t(qeSoundRandom().next() % variety.weightSum);
    uint32_t running = 0;
    const uint32_t count = variety.weightCount < childCount ? variety.weightCount : childCount;
    for (uint32_t i = 0; i < count; ++i) {
        running += variety.weights[i];
        if (running > r)
            return int32_t(i);
    }
    // Reached when r falls into the share of a weight that has no child; start() then refuses.
    return -1;
}

// Finds the one child that can be drawn at all, without using up a random number.
static int32_t onlyNonZero(const QeSoundVarietyDescription& variety, uint32_t childCount)
{
    const uint32_t count = variety.weightCount < childCount ? variety.weightCount : childCount;
    for (uint32_t i = 0; i < count; ++i)
        if (variety.weights[i] != 0)
            return int32_t(i);
    return -1;
}

int32_t QeSoundVariety::selectChild()
{
    QeSoundVarietyDescription& variety = static_cast<QeSoundVarietyDescription&>(*description);
    const uint32_t count = children.size();
    switch (variety.selectionMode) {
    case QE_SOUND_SELECT_RANDOM:
        return weightedPick(variety, count);
    case QE_SOUND_SELECT_RANDOM_NO_REPEAT: {
        // With fewer than two usable weights the redraw loop below could never find a different
        // child, so this case is settled without drawing.
        if (variety.nonZeroWeights < 2) {
            if (variety.nonZeroWeights == 1)
                variety.lastChoice = onlyNonZero(variety, count);
            return variety.lastChoice;
        }
        int32_t pick = weightedPick(variety, count);
        while (pick == variety.lastChoice)
            pick = weightedPick(variety, count);
        variety.lastChoice = pick;
        return pick;
    }
    case QE_SOUND_SELECT_SEQUENTIAL:
        // The unsigned sum wraps at the child count: with 3 children, 2 gives 3 % 3 = 0, and a
        // memory of -1 starts at 0. start() has already refused an empty list, so count is not
        // zero here.
        if (variety.childCount() >= 1)
            variety.lastChoice = int32_t((uint32_t(variety.lastChoice + 1)) % count);
        return variety.lastChoice;
    default: // Shuffle has no defined order: such a variety does not start
        return -1;
    }
}

bool QeSoundVariety::start(const float* initial)
{
    // Tested before selectChild(), so a start refused by the caps does not advance the choice
    // memory shared with the other instances.
    if (children.isEmpty() || !capsAllow())
        return false;
    const int32_t pick = selectChild();
    if (pick < 0 || uint32_t(pick) >= children.size())
        return false;
    selected = pick;
    // A start while the variety is not stopped chooses a new child but does not hand `initial` to
    // beginPlay() again.
    if (playState == QE_SOUND_STOPPED)
        beginPlay(initial);
    return children[uint32_t(pick)]->start(nullptr);
}

// State fades add to the modifiers afresh at each of their updates, so both paths clear them;
// otherwise the offsets would pile up. The clearing comes after the child's update, which still
// runs with them in place.
bool QeSoundVariety::update()
{
    QeSoundObject* current = child(uint32_t(selected));
    if (selected < 0 || current == nullptr || !current->isPlaying()) {
        clearModifiers();
        return true;
    }
    applyLiveTuning();
    applyMappings();
    const bool updated = current->update();
    clearModifiers();
    return updated;
}

bool QeSoundVariety::stop()
{
    // Set before the child is stopped, so the mark is in place when a child's state change reaches
    // childStateChanged() and its repeat().
    loopCounter = kSoundNoRepeat;
    QeSoundObject* current = child(uint32_t(selected));
    if (selected >= 0 && current != nullptr && current->isPlaying())
        current->stop();
    return true;
}

bool QeSoundVariety::fadeAndStop(float seconds, float target)
{
    loopCounter = kSoundNoRepeat;
    QeSoundObject* current = child(uint32_t(selected));
    if (selected >= 0 && current != nullptr)
        current->fadeAndStop(seconds, target);
    return true;
}

void QeSoundVariety::debugRender(uint32_t flags)
{
    if (QeSoundObject* current = child(uint32_t(selected)))
        current->debugRender(flags);
}

// The variety takes its own state from its child: a playing child makes it playing, and any other
// reported state either leads to a repeat or finishes the variety.
void QeSoundVariety::childStateChanged(QeSoundObject& changed, int32_t state)
{
    (void)changed;
    if (state == QE_SOUND_PLAYING) {
        becomePlaying();
        return;
    }
    if (!repeat())
        finish();
}

} // namespace qevo
