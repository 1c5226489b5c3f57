/*
 * Fills a track record from XML and owns the markers it reads: they are made from the track's pool
 * and go back to it through clear, which the destructor also runs. read appends to the marker list
 * without emptying it first, so a record that is to be read again has to be cleared before. rearm
 * and isFinished work purely on the started and finished flags held in the markers.
 */
#include "gameplay/trackside/SequencerTrack.h"

#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/values/QeValueBindings.h"
#include "base/core/xml/QeXmlReader.h"
#include "gameplay/trackside/SequencerMarker.h"
#include "gameplay/trackside/SequencerSystem.h"

namespace game {

using namespace qevo;

// A name's position here is its Type value, so the order has to match the enum: "eTrackVFX" sits
// at index 2, which is eTrackVFX.
static const char* const kTypeNames[] = {"eTrackAnimation", "eTrackCamera", "eTrackVFX", "eTrackRendering", "eTrackUI"};

SequencerTrack::SequencerTrack(QeIAllocPool& pool) : pool(pool), markers(pool) {}

SequencerTrack::~SequencerTrack()
{
    clear();
}

int32_t SequencerTrack::typeOfName(const char* text)
{
    if (text == nullptr)
        return eTrackNone;
    for (int32_t i = 0; i < int32_t(sizeof(kTypeNames) / sizeof(kTypeNames[0])); ++i)
        if (qeStringCompareNoCase(text, kTypeNames[i]) == 0)
            return i;
    return eTrackNone;
}

QEerrno SequencerTrack::read(QeIXmlReader& reader)
{
    // Read into temporaries: the record's fields change only once the attributes parsed.
    char typeText[64] = {};
    int32_t trackId = -1;
    char trackName[kNameBytes] = {};
    QeValueBindings<3> bindings;
    bindings.add(QE_BIND_TEXT_BUFFER, "type", typeText, false, sizeof(typeText));
    bindings.add(QE_BIND_INT, "anim_track_id", &trackId);
    bindings.add(QE_BIND_TEXT_BUFFER, "name", trackName, false, sizeof(trackName));
    uint32_t found = 0;
    const QEerrno err = bindings.parseThree(reader, &found);
    if (err != QE_OK)
        return err;
    type = typeOfName(typeText);
    animTrackId = trackId;
    qeStringCopy(name, trackName, sizeof(name));

    QeXmlToken token;
    while (reader.nextToken(&token) == QE_OK) {
        if (token.type == QE_XML_ELEMENT_START && qeStringCompareNoCase(token.text, "Marker") == 0) {
            SequencerMarker* marker = SequencerSystem::readMarker(pool, reader);
            if (marker != nullptr && markers.pushBack(marker) != QE_OK) {
                qeSetErrno(QE_ENOMEM);
                // The list did not take the marker, so clear would never find it; it has to go
                // back to the pool here.
                qeDeleteFromPool(&pool, marker);
            }
        }
        if (reader.leaveElement() != QE_OK)
            break;
    }
    return QE_OK;
}

void SequencerTrack::clear()
{
    for (uint32_t i = 0; i < markers.size(); ++i)
        qeDeleteFromPool(&pool, markers[i]);
    markers.clear();
    // Dropping the capacity to zero gives up the storage too, while the list's own maximum is
    // handed back unchanged.
    markers.setCapacity(0, markers.getMaximum());
}

void SequencerTrack::rearm()
{
    for (uint32_t i = 0; i < markers.size(); ++i)
        markers[i]->started = markers[i]->finished = 0;
}

bool SequencerTrack::isFinished() const
{
    for (uint32_t i = 0; i < markers.size(); ++i)
        if (markers[i]->finished == 0)
            return false;
    return true;
}

} // namespace game
