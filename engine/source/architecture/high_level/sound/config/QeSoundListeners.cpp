// Listener records and their manager.
#include "architecture/high_level/sound/config/QeSoundListeners.h"

#include "architecture/high_level/sound/config/QeSoundReserve.h"
#include "architecture/high_level/sound/QeSoundDebugDraw.h"
#include "architecture/high_level/sound/documents/QeSoundDebugText.h"
#include "base/core/QeTime.h"
#include "base/core/memory/QePoolNew.h"

#include <cmath>
#include <cstring>

namespace qevo {

// Owns the listener records and moves their directions along over time. setDirection either sets
// the angle at once or notes start, target, rate and end time; the manager's update then has each
// listener work out its current angle from those, and debugRender draws the result. Turns are
// stamped with qeSoundNowSeconds, so the time given to update has to come from the same clock.
static const float kPi = 3.14159265358979f;

double qeSoundNowSeconds()
{
    // Both readings become double before the division, which keeps the fractions of a second.
    return double(qeReadPerformanceCounter()) / double(qeReadPerformanceFrequency());
}

QeSoundListenerDescription::QeSoundListenerDescription(uint32_t listenerId, bool listenerIs3D, float listenerDirectionality,
                                                       float listenerDirection)
    : id(listenerId), is3D(listenerIs3D ? 1 : 0), directionality(listenerDirectionality), direction(listenerDirection),
      transform{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, debugRenderingEnabled(1), turnFlags(0), turnRate(0.0f),
      turnEndTime(0.0), turnStartTime(0.0), turnStartAngle(0.0f), turnTargetAngle(0.0f)
{
}

const char* QeSoundListenerDescription::debugName() const
{
    return qeSoundIdText("ListenerDescription", id);
}

// The document format's fold of a relative target: a reflection about the angle, not a wrap.
static float foldRelativeTarget(float current, float angle)
{
    // From 3.0 with an angle of 0.5 the sum 3.5 lies above pi and folds to 2 * 0.5 - 3.5 = -2.5,
    // where a wrap would give about -2.78.
    float target = current + angle;
    if (target > kPi)
        target = 2.0f * angle - target;
    if (target < -kPi)
        target = 2.0f * angle - target;
    return target;
}

void QeSoundListenerDescription::setDirection(float angle, bool absolute, float duration)
{
    const float target = absolute ? angle : foldRelativeTarget(direction, angle);
    // Zero is handled apart because the rate below divides by the duration. The active flag is
    // cleared too, or the next advanceTurn would overwrite the new direction with the old turn.
    if (duration == 0.0f) {
        direction = target;
        turnFlags &= uint8_t(~QE_SOUND_TURN_ACTIVE);
        return;
    }
    turnStartTime = qeSoundNowSeconds();
    turnEndTime = turnStartTime + duration;
    // A turn begun during another one starts from the angle reached so far, so the direction does
    // not jump.
    turnStartAngle = direction;
    turnTargetAngle = target;
    // Picks the shorter way round. From 3.0 to -3.0 the difference is 6.0, corrected to about
    // -0.28, so the turn increases through pi; over 2 seconds the rate is about 0.14.
    float difference = direction - target;
    if (difference > kPi)
        difference -= 2.0f * kPi;
    else if (difference < -kPi)
        difference += 2.0f * kPi;
    // A plain assignment, so the previous turn's flags are dropped before the active one is added.
    turnFlags = difference <= 0.0f ? QE_SOUND_TURN_INCREASING : 0;
    turnRate = std::fabs(difference) / duration;
    turnFlags |= QE_SOUND_TURN_ACTIVE;
}

void QeSoundListenerDescription::advanceTurn(double time)
{
    if ((turnFlags & QE_SOUND_TURN_ACTIVE) == 0)
        return;
    if (time >= turnEndTime) {
        // Takes the stored target itself, so rounding in the rate leaves no error at the end.
        direction = turnTargetAngle;
        turnFlags &= uint8_t(~QE_SOUND_TURN_ACTIVE);
        return;
    }
    // The given time may have been read before setDirection stamped the start; counting that as 0
    // keeps the angle from running backwards.
    const float since = time > turnStartTime ? float(time - turnStartTime) : 0.0f;
    const float turned = turnRate * since;
    // Worked out from the start angle each time rather than added to the last one, so the number
    // of updates does not affect the path.
    float angle = (turnFlags & QE_SOUND_TURN_INCREASING) != 0 ? turnStartAngle + turned : turnStartAngle - turned;
    // One correction is enough for a start within pi of zero, since the turn covers at most half a
    // circle.
    if (angle > kPi)
        angle -= 2.0f * kPi;
    else if (angle < -kPi)
        angle += 2.0f * kPi;
    direction = angle;
}

void QeSoundListenerDescription::setTransform(const float matrix[16])
{
    memcpy(transform, matrix, sizeof(transform));
}

QeSoundListenerManagerLocal::QeSoundListenerManagerLocal(QeIAllocPool& allocator) : pool(&allocator), listeners(allocator) {}

QeSoundListenerManagerLocal::~QeSoundListenerManagerLocal()
{
    release();
}

QEerrno QeSoundListenerManagerLocal::reserve(uint32_t count)
{
    return qeSoundReserve(listeners, count);
}

QEerrno QeSoundListenerManagerLocal::add(uint32_t id, bool is3D, float directionality, float direction)
{
    return qeSoundKeep(pool, listeners, qeNewFromPool<QeSoundListenerDescription>(pool, id, is3D, directionality, direction));
}

// Leaves the out pointer untouched when the id is not found.
QEerrno QeSoundListenerManagerLocal::find(uint32_t id, QeSoundListenerDescription** out)
{
    for (QeSoundListenerDescription* listener : listeners) {
        if (listener->id == id) {
            *out = listener;
            return QE_OK;
        }
    }
    return qeSetErrno(QE_ENOENT);
}

void QeSoundListenerManagerLocal::update(double time)
{
    for (QeSoundListenerDescription* listener : listeners)
        listener->advanceTurn(time);
}

// One unit along each axis (X red, Y green, Z blue) from the listener's position, and its
// direction (yellow, twice as long) turned from Z towards X by the direction angle.
static void drawListener(QeSoundDebugDrawer& drawer, const QeSoundListenerDescription& listener)
{
    // Red sits in the lowest byte and blue in the third, which is why 0xFF0000FF is red.
    static const uint32_t kAxisColours[3] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u};
    const float* transform = listener.getTransform();
    // Elements 12 to 14 are the position row; rows 0 to 2 are the axes.
    const float* origin = transform + 12;
    for (uint32_t axis = 0; axis < 3; ++axis) {
        const float* row = transform + axis * 4;
        const float tip[3] = {origin[0] + row[0], origin[1] + row[1], origin[2] + row[2]};
        drawer.drawLine(kSoundListenersGroup, origin, tip, kAxisColours[axis]);
    }
    // Direction 0 points along Z (row at 8), and pi / 2 along X (row at 0).
    const float along = 2.0f * std::cos(listener.getDirection());
    const float across = 2.0f * std::sin(listener.getDirection());
    float tip[3];
    for (uint32_t i = 0; i < 3; ++i)
        tip[i] = origin[i] + along * transform[8 + i] + across * transform[i];
    drawer.drawLine(kSoundListenersGroup, origin, tip, 0xFF00FFFFu);
}

void QeSoundListenerManagerLocal::debugRender()
{
    QeSoundDebugDrawer* drawer = qeSoundGetDebugDrawer();
    if (drawer == nullptr)
        return;
    for (const QeSoundListenerDescription* listener : listeners) {
        if (listener->debugRenderingEnabled != 0)
            drawListener(*drawer, *listener);
    }
}

// Ends the life of every record, so pointers obtained from find must not be used afterwards.
// Emptying the list lets the destructor call this again without deleting twice.
void QeSoundListenerManagerLocal::release()
{
    for (QeSoundListenerDescription* listener : listeners)
        qeDeleteFromPool(pool, listener);
    listeners.clear();
}

QeSoundManager* qeSoundMakeListenerManager(const QeSoundManagerMakeArgs& args)
{
    // The manager itself comes from the general pool, its records from the descriptions pool.
    return qeNewFromPool<QeSoundListenerManagerLocal>(args.general, *args.descriptions);
}

} // namespace qevo
