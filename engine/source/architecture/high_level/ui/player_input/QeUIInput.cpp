// The per-frame read of a scene's menu input.
#include "architecture/high_level/ui/player_input/QeUIInput.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/player_input/QeUIInputContext.h"

#include <cmath>
#include <cstring>

namespace qevo {

QeUIInputContext::~QeUIInputContext() {}

// Held as a plain pointer and not deleted here, so whoever sets it must keep it alive while it is
// in use.
static QeUIInputContext* defaultContext = nullptr;

void qeUISetInputContext(QeUIInputContext* context)
{
    defaultContext = context;
}

QeUIInputContext* qeUIGetInputContext()
{
    return defaultContext;
}

// One flag for all QeUIInput objects: the first update that has a context uses it up.
static bool skipAnalogue = false;
// Lets findAction return a reference for an unknown id, so its callers need no null test.
static const QeUIActionState kEmptyState{};

// The hash of name i becomes the id of actions[i]. There must be kActionCount names, or initialise
// would hash a null pointer.
static const char* const kMenuActionNames[QeUIInput::kActionCount] = {
    "Menu Left",        "Menu Right",      "Menu Up",          "Menu Down",         "Menu Select",
    "Menu Select Not Start", "Menu Back",  "Menu Button3",     "Menu Button4",      "Menu Start Button",
    "Menu Pause Button", "Menu Page Left", "Menu Page Right",   "Menu Scroll Up",    "Menu Scroll Down",
    "Left Cursor Button",
};

// analogue() uses its enum value as an index into the ids made from these, so the names must stay
// in the enum's order.
static const char* const kAnalogueNames[] = {"Menu Thumb Tweak Left", "Menu Thumb Tweak Right", "Menu Thumb Tweak Up",
                                             "Menu Thumb Tweak Down", "Menu Zoom In", "Menu Zoom Out"};

bool QeUIActionState::firstPlayer(uint32_t* player) const
{
    // __builtin_ctz is undefined for 0, hence the test. A mask of binary 0110 gives player 1, the
    // lowest one set.
    if (playersMask == 0)
        return false;
    *player = uint32_t(__builtin_ctz(playersMask));
    return true;
}

void QeUIInput::skipAnalogueOnce()
{
    skipAnalogue = true;
}

QeUIInput::QeUIInput(QeIAllocPool& allocator, QeUIInputContext* inputContext) : context(inputContext), sources(allocator)
{
    // The clearing must precede initialise, which writes the ids into these same arrays.
    memset(actions, 0, sizeof(actions));
    memset(pointers, 0, sizeof(pointers));
    memset(analogueIds, 0, sizeof(analogueIds));
    initialise();
}

void QeUIInput::initialise()
{
    for (uint32_t i = 0; i < kActionCount; ++i)
        actions[i].actionId = qeUIHashName(kMenuActionNames[i]);
    for (uint32_t i = 0; i < analogueCount; ++i)
        analogueIds[i] = qeUIHashName(kAnalogueNames[i]);
}

// The order of adding is the order in which update asks the players, so with no owner the earlier
// one wins when two act in the same frame.
QEerrno QeUIInput::addSource(int32_t player)
{
    return sources.pushBack(player) == QE_OK ? QE_OK : qeSetErrno(QE_ENOMEM);
}

bool QeUIInput::hasSource(int32_t player) const
{
    for (int32_t source : sources) {
        if (source == player)
            return true;
    }
    return false;
}

const QeUIActionState& QeUIInput::findAction(uint32_t actionId) const
{
    for (const QeUIActionState& state : actions) {
        if (state.actionId == actionId)
            return state;
    }
    return kEmptyState;
}

float QeUIInput::analogue(int32_t player, Analogue which) const
{
    QeUIActionSample sample{};
    return context->sampleAction(player, analogueIds[which], &sample) ? sample.value : 0.0f;
}

static float clampAxis(float v)
{
    return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
}

// Updates every action state from one player; true when any of them was pressed or released.
bool QeUIInput::updateFromPlayer(int32_t player, float timeStep)
{
    bool acted = false;
    // Player numbers wrap at 32 to keep the shift in range: player 33 shares bit 1 with player 1.
    const uint32_t playerBit = 1u << (uint32_t(player) & 31u);
    for (QeUIActionState& state : actions) {
        QeUIActionSample sample{};
        if (!context->sampleAction(player, state.actionId, &sample))
            continue;
        // The flags are replaced, not merged, so repeated and doublePressed have to be earned
        // again at each sample.
        state.flags = uint8_t((sample.pressed ? QeUIActionState::pressed : 0) | (sample.held ? QeUIActionState::held : 0) |
                              (sample.released ? QeUIActionState::released : 0));
        state.value = sample.value;
        if (sample.pressed) {
            state.heldTime = 0.0f;
            state.heldFrames = 0;
            state.repeatCountdown = kFirstRepeat;
            state.playersMask |= playerBit;
        } else if (sample.held) {
            ++state.heldFrames;
            state.heldTime += timeStep;
            state.repeatCountdown -= timeStep;
            // The countdown is set anew rather than added to, so one long frame gives a single
            // repeat. The first comes after kFirstRepeat, later ones after kRepeat, or kFastRepeat
            // once the hold has lasted kFastAfter.
            if (state.repeatCountdown <= 0.0f) {
                state.flags |= QeUIActionState::repeated;
                state.repeatCountdown = state.heldTime < kFastAfter ? kRepeat : kFastRepeat;
            }
        }
        // Double presses are timed from release to release: the first release opens the window,
        // and another before it runs out sets the flag. The step is taken off first, so the
        // current frame's time counts too.
        state.doublePressWindow -= timeStep;
        if (sample.released) {
            if (state.doublePressWindow > 0.0f)
                state.flags |= QeUIActionState::doublePressed;
            else
                state.doublePressWindow = kDoublePressWindow;
            state.playersMask |= playerBit;
        }
        // Holding alone does not count as acting, so a player who only holds a button does not
        // keep the ownership that update hands out.
        acted = acted || sample.pressed || sample.released;
    }
    return acted;
}

// Record 0 is active in a frame the pointer moved in. The first position seen is only where it
// is: a pointer left resting over the window never takes the focus by itself.
void QeUIInput::readPointer()
{
    float x = 0.0f, y = 0.0f;
    // A NaN differs from everything, itself included, and once stored would read as movement in
    // each later frame.
    if (!context->readPointer(&x, &y) || !std::isfinite(x) || !std::isfinite(y))
        return;
    QeUIPointerRecord& record = pointers[0];
    record.activeThisFrame = pointerSeen && (x != record.x || y != record.y) ? 1 : 0;
    record.x = x;
    record.y = y;
    pointerSeen = true;
}

void QeUIInput::update(double timeStep)
{
    // All this is cleared before the context test, so without a context the pointers, analogue
    // values and player masks read as idle instead of keeping the last frame's values.
    for (QeUIPointerRecord& record : pointers)
        record.activeThisFrame = 0;
    tweakX = tweakY = zoom = 0.0f;
    tweakExtra[0] = tweakExtra[1] = 0.0f;
    for (QeUIActionState& state : actions)
        state.playersMask = 0;
    if (context == nullptr)
        return;
    readPointer();
    const float step = float(timeStep);
    if (!skipAnalogue) {
        float x = 0.0f, y = 0.0f, z = 0.0f;
        for (int32_t player : sources) {
            if (!context->hasPlayerMap(player))
                continue;
            // All sources add up whoever the owner is, and opposite directions cancel. Two players
            // at 0.8 and 0.7 make 1.5, which the clamp brings to 1.
            x += analogue(player, tweakRight) - analogue(player, tweakLeft);
            y += analogue(player, tweakUp) - analogue(player, tweakDown);
            z += analogue(player, zoomOut) - analogue(player, zoomIn);
        }
        tweakX = clampAxis(x);
        tweakY = clampAxis(y);
        zoom = clampAxis(z);
    }
    skipAnalogue = false;
    // With an owner set only that player is read; otherwise the first one to press or release
    // becomes owner and ends the loop. An owner who does neither in a frame loses the role at the
    // end, so the others are asked again from the next update.
    for (int32_t player : sources) {
        if (!context->hasPlayerMap(player) || (owner != kNoOwner && player != owner))
            continue;
        if (updateFromPlayer(player, step)) {
            owner = player;
            return;
        }
    }
    owner = kNoOwner;
}

} // namespace qevo
