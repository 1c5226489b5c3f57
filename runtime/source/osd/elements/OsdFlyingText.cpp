// The flying texts and their pool.
#include "osd/elements/OsdFlyingText.h"

#include "osd/controls/OsdControl.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace game {

namespace {

// Runs a fixed set of texts that appear, stay, pulse and leave while counting a value up and
// flying between two points. Each text has a state with a timer, checked against the pool's
// durations, and separate progress values for count and flight; the results go into a bound data
// record. The pool hands texts out from a free list and updates all of them, then takes back those
// that are leaving or idle. Its hooks are called when a state, count or flight ends.
constexpr float kSecondsCap = 999.99f;
constexpr float kRestPosition[4] = {0, 0, 0, 1};

void copyPosition(const float from[4], float to[4])
{
    std::memcpy(to, from, sizeof(float) * 4);
}

// How far the flight has faded the text, 0..1: over fadeOutMin to fadeOutMax of the flight; ends
// that do not rise make it fade all at once at fadeOutMin rather than divide by their span.
float flightFade(float progress, float fadeOutMin, float fadeOutMax)
{
    if (!(fadeOutMax > fadeOutMin))
        return progress >= fadeOutMin ? 1.0f : 0.0f;
    // With ends 0.5 and 1, a progress of 0.75 gives 0.5; outside the ends the share is clamped.
    const float share = (progress - fadeOutMin) / (fadeOutMax - fadeOutMin);
    return share < 0.0f ? 0.0f : share > 1.0f ? 1.0f : share;
}

} // namespace

void flyingTextSeconds(float value, bool signedText, const char* separator, char* out, uint32_t capacity)
{
    if (capacity == 0)
        return;
    const char* s = separator != nullptr ? separator : ".";
    const bool capped = std::fabs(value) > kSecondsCap;
    const float magnitude = capped ? kSecondsCap : std::fabs(value);
    const int whole = int(magnitude);
    int hundredths = int(std::lround((magnitude - float(whole)) * 100.0f));
    // Rounding can reach 100, which would need a third digit. 12.996 therefore shows as 12.99 and
    // does not carry into the seconds.
    if (hundredths > 99)
        hundredths = 99;
    // Values beyond the cap show as 999.99 with their sign: 1234.5 becomes "999.99", or "+999.99"
    // when signed.
    if (capped) {
        const char* format = value < 0.0f ? "-%d%s%02d" : signedText ? "+%2d%s%02d" : "%d%s%02d";
        std::snprintf(out, capacity, format, whole, s, hundredths);
    } else if (value > 0.0f) {
        // Only signed text pads to two digits here: 3.5 gives "+03.50" signed and "3.50" unsigned.
        const char* format = !signedText ? "%d%s%02d" : whole >= 10 ? "+%d%s%02d" : "+%02d%s%02d";
        std::snprintf(out, capacity, format, whole, s, hundredths);
    } else if (value == 0.0f) {
        std::snprintf(out, capacity, "00%s00", s);
    } else {
        // Negative values are padded and carry their minus in both modes, so -3.5 gives "-03.50".
        std::snprintf(out, capacity, whole >= 10 ? "-%d%s%02d" : "-%02d%s%02d", whole, s, hundredths);
    }
}

// ---- Instance

bool FlyingTextInstance::elapsed() const
{
    // An out-of-range state uses the idle duration, which keeps the index inside the array.
    return pool == nullptr || timer >= pool->durations[state < kFlyingStates ? state : kFlyingIdle];
}

void FlyingTextInstance::enter(uint32_t next, int32_t clip)
{
    state = next;
    timer = 0.0f;
    // A negative clip leaves the current one alone; the shown and idle states are entered that
    // way.
    if (clip >= 0 && data != nullptr)
        data->clip.request(clip);
}

bool FlyingTextInstance::trigger()
{
    // Set even when the trigger is refused, so that runState can start the text once its idle time
    // is over. False means only that it did not start now.
    stay = 1;
    if (state != kFlyingIdle || !elapsed())
        return false;
    enter(kFlyingAppearing, kFlyingClipIn);
    return true;
}

void FlyingTextInstance::pulse()
{
    // A pulse asked for at any other moment is dropped, not remembered.
    if (state == kFlyingShown && elapsed())
        enter(kFlyingPulsing, kFlyingClipPulse);
}

void FlyingTextInstance::release()
{
    // Remembered, unlike a pulse: a text still appearing or pulsing finishes that first, then
    // leaves once its shown time is over.
    stay = 0;
    if (state == kFlyingShown && elapsed())
        enter(kFlyingLeaving, kFlyingClipOut);
}

void FlyingTextInstance::reset()
{
    if (data != nullptr) {
        data->clip.clear();
        data->opacity = 0.0f;
        data->text[0] = '\0';
        copyPosition(kRestPosition, data->position);
        data->style = 1;
    }
    copyPosition(kRestPosition, start);
    copyPosition(kRestPosition, end);
    copyPosition(kRestPosition, current);
    state = kFlyingIdle;
    timer = 0.0f;
    // Zero speed also tells the pool that the text is not flying and should follow the widget.
    locationProgress = locationSpeed = 0.0f;
    format = kFlyingInteger;
    blendProgress = blendSpeed = 0.0f;
    value = from = to = 0.0f;
    stay = 0;
    style = 1;
}

void FlyingTextInstance::update(float dt)
{
    // The order matters: the timer advances before the state test, and the text and opacity are
    // written after the count and flight they depend on.
    timer += dt;
    runState();
    countUp(dt);
    fly(dt);
    writeText();
    if (data != nullptr && pool != nullptr) {
        data->style = style;
        data->opacity = 1.0f - flightFade(locationProgress, pool->fadeOutMin, pool->fadeOutMax);
    }
}

void FlyingTextInstance::runState()
{
    switch (state) {
    case kFlyingAppearing:
        if (elapsed()) {
            // The new state is entered before the hook runs, so the hook sees a shown text with
            // its timer at zero.
            enter(kFlyingShown, -1);
            pool->onAppeared(*this);
        }
        break;
    case kFlyingShown:
        if (stay == 0 && elapsed())
            enter(kFlyingLeaving, kFlyingClipOut);
        break;
    case kFlyingPulsing:
        if (elapsed()) {
            enter(kFlyingShown, -1);
            pool->onPulseEnded(*this);
        }
        break;
    case kFlyingLeaving:
        if (elapsed()) {
            enter(kFlyingIdle, -1);
            pool->onLeft(*this);
        }
        break;
    default:
        if (stay != 0 && elapsed())
            enter(kFlyingAppearing, kFlyingClipIn);
        break;
    }
}

void FlyingTextInstance::countUp(float dt)
{
    if (blendSpeed > 0.0f && blendProgress < 1.0f) {
        // Speed is a share per second, so 0.5 takes two seconds. The clamp lands on exactly 1,
        // which makes the equality test below reliable, and the outer test then stops the hook
        // from firing again.
        blendProgress = std::fmin(1.0f, blendProgress + blendSpeed * dt);
        if (blendProgress == 1.0f && pool != nullptr)
            pool->onCountFinished(*this);
    }
    // Computed after the hook, so a new range set there already counts in this update. Before any
    // counting the progress is 0 and the value is the starting one.
    value = from + (to - from) * blendProgress;
}

void FlyingTextInstance::fly(float dt)
{
    if (locationSpeed > 0.0f && locationProgress < 1.0f) {
        locationProgress = std::fmin(1.0f, locationProgress + locationSpeed * dt);
        if (locationProgress == 1.0f && pool != nullptr)
            pool->onLocationReached(*this);
    }
    for (uint32_t a = 0; a < 3; ++a)
        current[a] = start[a] + (end[a] - start[a]) * locationProgress;
    current[3] = 1.0f;
    if (data != nullptr)
        copyPosition(current, data->position);
}

void FlyingTextInstance::writeText()
{
    if (data == nullptr)
        return;
    const char* separator = pool != nullptr ? pool->decimalSeparator : ".";
    switch (format) {
    case kFlyingInteger:
        // Rounds down, so a count to 10 shows 9 until it is reached; -0.5 shows as -1.
        osdWriteInt(int32_t(std::floor(value)), data->text, uint32_t(sizeof(data->text)));
        break;
    case kFlyingSeconds:
    case kFlyingSignedSeconds:
        flyingTextSeconds(value, format == kFlyingSignedSeconds, separator, data->text, sizeof(data->text));
        break;
    default:
        break;
    }
}

// ---- Pool

FlyingTextPool::FlyingTextPool(FlyingTextInstanceData* data)
{
    // Binding comes first because the reset writes through the data pointers.
    bindData(data);
    reset();
}

void FlyingTextPool::bindData(FlyingTextInstanceData* data)
{
    // Without outside records the texts write into the pool's own spares. A caller's array must
    // hold kInstances records and outlive its use here, since only pointers are kept.
    FlyingTextInstanceData* records = data != nullptr ? data : spare;
    for (uint32_t i = 0; i < kInstances; ++i) {
        instances[i].pool = this;
        instances[i].data = &records[i];
    }
}

void FlyingTextPool::reset()
{
    activeInstances = 0;
    freeInstances = 0;
    for (FlyingTextInstance& text : instances) {
        text.reset();
        free[freeInstances++] = &text;
    }
}

FlyingTextInstance* FlyingTextPool::acquire()
{
    if (freeInstances == 0)
        return nullptr;
    // The last one freed is handed out first. It comes as it is, not reset, and must have begun to
    // appear by the end of the next update, or returnLeavers takes it back as idle.
    FlyingTextInstance* text = free[--freeInstances];
    active[activeInstances++] = text;
    return text;
}

void FlyingTextPool::update(float dt, const float widgetPosition[4])
{
    // Free texts are updated too, so one returned while leaving still plays out its exit.
    for (FlyingTextInstance& text : instances) {
        text.update(dt);
        // The widget's position is stored after the text's own update, so it reaches the data
        // record one update later.
        if (text.locationSpeed == 0.0f) {
            copyPosition(widgetPosition, text.start);
            copyPosition(widgetPosition, text.end);
            copyPosition(widgetPosition, text.current);
        }
    }
    returnLeavers();
}

// Swap-remove: the last active text takes the leaver's place.
void FlyingTextPool::returnLeavers()
{
    for (uint32_t a = 0; a < activeInstances;) {
        FlyingTextInstance* text = active[a];
        if (text->state != kFlyingLeaving && text->state != kFlyingIdle) {
            ++a;
            continue;
        }
        // The index stays put, because the text moved into this slot has not been tested yet.
        active[a] = active[--activeInstances];
        if (freeInstances < kInstances)
            free[freeInstances++] = text;
    }
}

} // namespace game
