// A sequencer "Track" element on arbitrary bytes (text or binary XML): no crash, no hang, the
// record always holds a known type, a terminated name and markers of known kinds it can free, and every marker
// goes back to the pool on clear.
#include "gameplay/trackside/SequencerTrack.h"

#include "QeFuzzHeap.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlReader.h"
#include "gameplay/trackside/SequencerMarker.h"
#include "gameplay/trackside/SequencerSystem.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

static void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qefuzz::FuzzHeap<1u << 20> heap;
    {
        qevo::QeMemoryReadStream stream(data, uint32_t(size));
        qevo::QeXmlReader reader(&stream, &heap, 2048);
        if (reader.open() != qevo::QE_OK)
            return 0;
        qevo::QeXmlToken token;
        if (reader.nextToken(&token) != qevo::QE_OK || token.type != qevo::QE_XML_ELEMENT_START)
            return 0;
        game::SequencerTrack track(heap);
        const qevo::QEerrno err = track.read(reader);
        check(err == qevo::QE_OK || err == qevo::QE_EIO);
        check(track.type >= -1 && track.type <= 4);
        check(memchr(track.name, 0, sizeof(track.name)) != nullptr);
        for (uint32_t i = 0; i < track.markers.size(); ++i) {
            check(track.markers[i] != nullptr);
            check(track.markers[i]->markerType >= 0 && track.markers[i]->markerType <= 5);
            check(memchr(track.markers[i]->camera, 0, sizeof(track.markers[i]->camera)) != nullptr);
        }
        track.clear();
        check(track.markers.size() == 0);
        reader.close();
    }
    return 0;
}
