/*
 * Builds one sequence from its XML element and answers for all of its tracks together. Reading
 * takes the attributes first and then the child tracks, each made from the sequence's pool and
 * owned by it until destruction. Bad attributes reject the whole element, whereas a bad track is
 * merely left out. During playback the sequencer asks whether every track has finished, and
 * afterwards has them all armed for another run.
 */
#include "gameplay/trackside/SequencerSequence.h"

#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeNumberText.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/values/QeValueBindings.h"
#include "base/core/xml/QeXmlReader.h"
#include "gameplay/trackside/SequencerMarker.h"
#include "gameplay/trackside/SequencerTrack.h"

#include <cstring>

namespace game {

using namespace qevo;

// The position in this table is the trigger's value, so the order must follow the enum:
// "eTriggerEndRace_P4" at index 5 gives trigger 5, and "eTriggerEndRace_P6" follows it as 6.
static const char* const kTriggerNames[] = {"eTriggerStartRace",   "eTriggerEndRaceNoWin", "eTriggerEndRace_P1",
                                            "eTriggerEndRace_P2",  "eTriggerEndRace_P3",   "eTriggerEndRace_P4",
                                            "eTriggerEndRace_P6"};

SequencerSequence::SequencerSequence(QeIAllocPool& pool) : pool(pool), tracks(pool) {}

SequencerSequence::~SequencerSequence()
{
    // The array holds plain pointers, so each track has to be destroyed here, through the same
    // pool that made it.
    for (uint32_t i = 0; i < tracks.size(); ++i)
        qeDeleteFromPool(&pool, tracks[i]);
    tracks.clear();
    tracks.setCapacity(0, tracks.getMaximum());
}

int32_t SequencerSequence::triggerOfName(const char* text)
{
    if (text == nullptr)
        return eTriggerNone;
    for (int32_t i = 0; i < int32_t(sizeof(kTriggerNames) / sizeof(kTriggerNames[0])); ++i)
        if (std::strcmp(text, kTriggerNames[i]) == 0)
            return i;
    return eTriggerNone;
}

int32_t SequencerSequence::kindOfTrigger(int32_t trigger)
{
    if (trigger == eTriggerStartRace)
        return eSequenceGrid;
    return trigger == eTriggerEndRaceNoWin ? eSequencePodiumNoWin : eSequencePodium;
}

QEerrno SequencerSequence::read(QeIXmlReader& reader)
{
    char sequenceName[kNameBytes] = {};
    int32_t sequenceLength = kNoLength;
    char triggerText[64] = {};
    const char* skipText = nullptr;
    QeValueBindings<4> bindings;
    bindings.add(QE_BIND_TEXT_BUFFER, "name", sequenceName, false, sizeof(sequenceName));
    // "%d": decimal, so a leading 0 is no octal prefix ("010" is ten seconds).
    bindings.add(QE_BIND_INT, "length", &sequenceLength);
    bindings.add(QE_BIND_TEXT_BUFFER, "trigger", triggerText, false, sizeof(triggerText));
    bindings.add(QE_BIND_TEXT_ADDRESS, "skip", &skipText);
    uint32_t found = 0;
    QEerrno err = bindings.parseFour(reader, &found);
    if (err != QE_OK)
        return err;
    bool skip = true;
    if (skipText != nullptr && qeParseBool(skipText, &skip) != QE_OK)
        return qeSetErrno(QE_EIO);
    // The members are written only after both checks above have passed, so a failed read leaves
    // the sequence as it was.
    qeStringCopy(name, sequenceName, sizeof(name));
    length = sequenceLength;
    // Bit 2 of the found mask stands for the third binding, "trigger". If it is absent, no name is
    // looked up and the sequence has no trigger.
    trigger = (found & 4u) != 0 ? triggerOfName(triggerText) : eTriggerNone;
    skippable = skip ? 1 : 0;

    QeXmlToken token;
    while (reader.nextToken(&token) == QE_OK) {
        if (token.type == QE_XML_ELEMENT_START && qeStringCompareNoCase(token.text, "Track") == 0) {
            SequencerTrack* track = qeNewFromPool<SequencerTrack>(&pool, pool);
            if (track == nullptr) {
                // Running out of memory sets the error number but does not stop the loop, and the
                // read still answers QE_OK.
                qeSetErrno(QE_ENOMEM);
            } else if (track->read(reader) != QE_OK || tracks.pushBack(track) != QE_OK) {
                // A track that failed to read, or that the array could not take, has no owner yet
                // and would leak if it were not destroyed here.
                qeDeleteFromPool(&pool, track);
            }
        }
        // Runs for tracks and other children alike, moving the reader out before the next token.
        // If it fails, the loop ends and the tracks read so far are kept.
        if (reader.leaveElement() != QE_OK)
            break;
    }
    return QE_OK;
}

// A sequence without tracks is finished from the start. The length attribute plays no part in the
// answer.
bool SequencerSequence::isFinished() const
{
    for (uint32_t i = 0; i < tracks.size(); ++i)
        if (!tracks[i]->isFinished())
            return false;
    return true;
}

void SequencerSequence::rearm()
{
    for (uint32_t i = 0; i < tracks.size(); ++i)
        tracks[i]->rearm();
}

} // namespace game
