// A sequencer document on arbitrary bytes (text or binary XML), loaded into a sequencer system
// with small pools, then every sequence selected, begun and played to its end: no crash, no hang,
// every kept record holds known kinds and terminated texts, and unloading gives every block back.
#include "QeFuzzHeap.h"
#include "base/core/memory/QeMemoryContext.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlReader.h"
#include "gameplay/trackside/SequencerMarker.h"
#include "gameplay/trackside/SequencerSequence.h"
#include "gameplay/trackside/SequencerServices.h"
#include "gameplay/trackside/SequencerSystem.h"
#include "gameplay/trackside/SequencerTrack.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

static void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

namespace {

// Presses "Skip" on every third poll, so skipping runs too.
class FuzzServices : public game::SequencerServices {
public:
    bool skipPressed() override { return (++polls % 3) == 0; }
    game::SequencerCameraId spawnCamera(uint32_t index, uint64_t, const qevo::QeMatrix4&) override { return index + 1; }
    uint32_t polls = 0;
};

void checkRecords(const game::SequencerSystem& system)
{
    for (uint32_t i = 0; i < system.getSequenceCount(); ++i) {
        const game::SequencerSequence& sequence = *system.getSequence(i);
        check(memchr(sequence.name, 0, sizeof(sequence.name)) != nullptr);
        check(sequence.trigger >= -1 && sequence.trigger <= 6);
        for (uint32_t t = 0; t < sequence.tracks.size(); ++t) {
            const game::SequencerTrack& track = *sequence.tracks[t];
            check(track.type >= -1 && track.type <= 4);
            check(memchr(track.name, 0, sizeof(track.name)) != nullptr);
            for (uint32_t m = 0; m < track.markers.size(); ++m) {
                check(track.markers[m]->markerType >= 0 && track.markers[m]->markerType <= 5);
                check(memchr(track.markers[m]->camera, 0, sizeof(track.markers[m]->camera)) != nullptr);
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qefuzz::FuzzHeap<1u << 20> readerHeap;
    qefuzz::FuzzHeap<1u << 18> root;
    qevo::QeMemoryContextTable table;
    static const char kMap[] = "<memorymap name=\"UPDATE\" shared=\"1\"><HEAP name=\"SEQUENCER\" size=\"64K\"/>"
                               "<HEAP name=\"SYSTEM_MODULES\" size=\"16K\"/></memorymap>";
    {
        qevo::QeMemoryReadStream mapStream(kMap, uint32_t(sizeof(kMap) - 1));
        qevo::QeXmlReader mapReader(&mapStream, &readerHeap, 1024);
        if (table.setupRegions(1) != qevo::QE_OK || table.setRegionRootPool(0, &root) != qevo::QE_OK ||
            table.loadContext(mapReader, nullptr, 0) != qevo::QE_OK)
            return 0;
    }
    FuzzServices services;
    game::SequencerSystem system;
    system.setMemoryContexts(&table);
    if (system.initialise() != qevo::QE_OK)
        return 0;
    system.setServices(&services);
    {
        qevo::QeMemoryReadStream stream(data, uint32_t(size));
        qevo::QeXmlReader reader(&stream, &readerHeap, 2048);
        if (reader.open() == qevo::QE_OK) {
            system.loadSequences(reader);
            reader.close();
        }
    }
    checkRecords(system);
    for (int32_t kind = 0; kind <= 6; ++kind) {
        system.select(kind);
        system.begin();
        // Markers far in the future never finish: a poll limit keeps the run short.
        for (int frame = 0; frame < 64 && !system.updatePlayback(0.25f); ++frame)
            system.update(0.25f);
        system.endPlayback();
    }
    system.shutdown();
    return 0;
}
