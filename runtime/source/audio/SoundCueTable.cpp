// Cue slots filled from the constant id table; a failed look-up leaves the slot invalid.
#include "audio/SoundCueTable.h"

namespace game {

// Looks up sound events by slot number and hands out copies of the handles. The public fill
// methods only choose a range, and this one walks it with `last` included, stopping at the table's
// end. The front-end and race ranges share slots 3-34, so filling both looks those up twice.
void SoundCueTable::fill(uint32_t first, uint32_t last)
{
    for (uint32_t slot = first; slot <= last && slot < kCueSlots; ++slot)
        qevo::qeSoundFindEvent(cues[slot], audioCueEventId(slot));
}

void SoundCueTable::fillFrontEnd()
{
    fill(kCueFrontEndFirst, kCueFrontEndLast);
}

void SoundCueTable::fillRace()
{
    fill(kCueRaceFirst, kCueRaceLast);
}

void SoundCueTable::fillTheme(uint32_t theme)
{
    // These zeros are never used as a range: fill runs only when the theme is known.
    uint32_t first = 0, last = 0;
    if (audioThemeCueRange(theme, &first, &last))
        fill(first, last);
}

qevo::QeSoundEventDescriptionHandle SoundCueTable::getCue(uint32_t index)
{
    if (index >= kCueSlots)
        return qevo::QeSoundEventDescriptionHandle();
    // Run on the stored handle before the copy is taken; the answer itself is not needed, as
    // callers test the copy.
    cues[index].isValid();
    return cues[index];
}

void SoundCueTable::invalidateAll()
{
    for (qevo::QeSoundEventDescriptionHandle& cue : cues)
        cue.invalidate();
}

} // namespace game
