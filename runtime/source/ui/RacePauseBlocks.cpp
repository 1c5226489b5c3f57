// The race pause screen's texts, copied into this object, which the published blocks point into.
#include "ui/RacePauseBlocks.h"

#include "base/core/text/QeStringUtil.h"
#include "base/core/QeTrace.h"

#include <initializer_list>

namespace ui {

namespace {

// Publishes the pause screen's option selection and four texts to the bound data registry under
// fixed names. Each text block is given the address of a pointer member, not of the characters, so
// take can switch the restart and finish texts to other literals without publishing again. One
// flag pairs publish with withdraw, and the destructor withdraws, so the registry keeps no pointer
// into a destroyed object.
constexpr const char* kOptionsBlock = "pause_options";
constexpr const char* kEventBlock = "pause_championship";
constexpr const char* kTrackBlock = "pause_track";
constexpr const char* kRestartBlock = "pause_restart";
constexpr const char* kFinishBlock = "pause_finish";
constexpr const char* kOptionTexts[RacePauseBlocks::kOptionCount] = {"Resume", "Restart", "Quit", "Options"};

} // namespace

// The texts follow the order of the Option enum; an index past the last gives "", not null.
const char* RacePauseBlocks::OptionList::textAt(uint32_t index) const
{
    return index < kOptionCount ? kOptionTexts[index] : "";
}

RacePauseBlocks::RacePauseBlocks() : selection(options)
{
    // The highlight stops at Resume and Options instead of jumping between them.
    selection.wrap = false;
}

RacePauseBlocks::~RacePauseBlocks()
{
    withdraw();
}

qevo::QEerrno RacePauseBlocks::publish()
{
    if (published)
        return qevo::QE_OK;
    qevo::QeUIBoundDataRegistry& registry = qevo::qeUIBoundDataRegistry();
    // Marked first: a refusal half-way still withdraws what went out.
    published = true;
    qevo::QEerrno err = registry.addBuffer(kOptionsBlock, &selection);
    // Each step runs only while err is QE_OK, so the first refusal's code is the one returned.
    if (err == qevo::QE_OK)
        err = registry.add(kEventBlock, &eventText, sizeof eventText);
    if (err == qevo::QE_OK)
        err = registry.add(kTrackBlock, &trackText, sizeof trackText);
    if (err == qevo::QE_OK)
        err = registry.add(kRestartBlock, &restartText, sizeof restartText);
    if (err == qevo::QE_OK)
        err = registry.add(kFinishBlock, &finishText, sizeof finishText);
    if (err != qevo::QE_OK)
        qevo::qeTraceChannel("UI", "The race pause's game values not all published (%d)\n", int(err));
    return err;
}

void RacePauseBlocks::withdraw()
{
    if (!published)
        return;
    published = false;
    qevo::QeUIBoundDataRegistry& registry = qevo::qeUIBoundDataRegistry();
    // Absent names answer 22 and change nothing: the same walk serves a half-published set.
    registry.removeSelection(&selection);
    for (const char* name : {kEventBlock, kTrackBlock, kRestartBlock, kFinishBlock})
        registry.remove(name);
}

// Copies both names, so the caller's strings may go after the call; null becomes "".
void RacePauseBlocks::take(const char* givenEvent, const char* givenTrack, bool timeTrial)
{
    qevo::qeStringCopy(event, givenEvent != nullptr ? givenEvent : "", sizeof event);
    qevo::qeStringCopy(track, givenTrack != nullptr ? givenTrack : "", sizeof track);
    restartText = timeTrial ? "Restart time trial" : "Restart race";
    finishText = timeTrial ? "Quit time trial" : "Quit event";
    selection.setIndex(kOptionResume);
}

} // namespace ui
