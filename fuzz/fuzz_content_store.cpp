// Content tables from untrusted tuning-source text: the text is compiled into game values, then
// a content store and the career's championships are built from them, every entry is walked,
// and the localised trophy-time texts are the input's own lines.
#include "QeFuzzHeap.h"
#include "compiler/TuningSource.h"
#include "databases/CareerChampionship.h"
#include "databases/DatabaseEntry.h"
#include "databases/DatabaseStore.h"
#include "databases/RaceEventSettings.h"
#include "databases/TimeTextParse.h"
#include "databases/TrackDatabaseEntry.h"
#include "game_values/GameValueDatabase.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace game;

// Every key gets the input's first line as its localised text.
static const char* firstLine(void* context, const char*)
{
    return static_cast<const std::string*>(context)->c_str();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 14))
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string line = text.substr(0, text.find('\n'));
    uint32_t minutes, seconds, milliseconds;
    qeParseTimeText(line.c_str(), &minutes, &seconds, &milliseconds);

    qetool::TuningSet set;
    std::string error;
    qetool::readTuningSource("fuzz", text.data(), text.size(), &set, &error); // a fault keeps what was read
    const std::vector<uint8_t> file = qetool::writeGameValueFile(1, set.values);

    qefuzz::FuzzHeap<16u << 20> valueHeap;
    qefuzz::FuzzHeap<32u << 20> storeHeap;
    GameValueDatabase values;
    if (values.initialise(&valueHeap, nullptr) != qevo::QE_OK)
        return 0;
    values.readFile(file.data(), uint32_t(file.size()));
    {
        DatabaseStore store(storeHeap, LocalisedTextLookup{&firstLine, &line});
        for (uint32_t i = 0; DatabaseEntry* entry = store.getAt(&DatabaseEntry::typeInfo, i); ++i)
            store.indexOf(entry->getType(), entry->getName());
        for (uint32_t i = 0; const DatabaseEntry* track = store.getAt(&TrackDatabaseEntry::typeInfo, i); ++i)
            static_cast<const TrackDatabaseEntry*>(track)->getTrophyTimeMs(i % 4);
        CareerChampionshipList career(storeHeap, store);
        for (uint32_t i = 0; i < career.size(); ++i) {
            const CareerChampionship* championship = career.getAt(i);
            for (uint32_t e = 0; championship != nullptr && e < championship->getEventCount(); ++e) {
                const RaceEventSettings* event = championship->getEvent(e);
                event->getRaceMode();
                store.indexOfEventTrack(*event);
            }
        }
    }
    values.shutdown();
    return 0;
}
