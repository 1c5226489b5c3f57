// Track documents from untrusted bytes, in either form (text or BXML): the first byte picks
// the reader: the track-spline document (then default volumes on its splines), or a
// track-space document read as the design or the art layer over a fixed spline document.
// Rendering and camera properties bind against a small game-value store; every layer read is
// built and queried, and its property records are walked.
#include "QeFuzzHeap.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlReader.h"
#include "compiler/TuningSource.h"
#include "game_values/GameValueDatabase.h"
#include "track_data/EnvironmentRecords.h"
#include "track_data/TrackSpace.h"
#include "track_data/TrackSpaceNames.h"
#include "track_data/TrackSplines.h"
#include "track_data/TrackVolume.h"
#include "track_data/TrackVolumeList.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace qevo;

// Stands in for the track's splines when the input is a track-space document, so a design or art
// layer always has "main" and "pit_0" to lie on. The corners of "main" are 100 apart, and "pit_0"
// runs 5 units outside its first side.
static const char kSplines[] = "<rootnode><TrackSpaceSpline name='main'><Knot x='0' z='0'/><Knot x='100' z='0'/>"
                               "<Knot x='100' z='100'/><Knot x='0' z='100'/></TrackSpaceSpline>"
                               "<TrackSpaceSpline name='pit_0'><Knot x='10' z='-5'/><Knot x='90' z='-5'/></TrackSpaceSpline>"
                               "</rootnode>";
static const char kValues[] = "collection track_space pRenderingSky\n  record day\n    \"Sun Size\" float 1\n"
                              "    collection oRS\n      record 2p\n        \"Sun Size\" float 2\n      end\n    end\n"
                              "  end\nend\n"
                              "collection track_space pCameraType\n  record chase\n    typeId int 2\n  end\nend\n";

// Compiles kValues once, on the first input that gets here, and hands the same bytes to every
// later run. The size passed leaves out the literal's closing NUL.
static const std::vector<uint8_t>& valueFile()
{
    static const std::vector<uint8_t> file = [] {
        qetool::TuningSet set;
        std::string error;
        qetool::readTuningSource("fuzz", kValues, sizeof(kValues) - 1, &set, &error);
        return qetool::writeGameValueFile(1, set.values);
    }();
    return file;
}

// Exactly one of space and splines is to be non-null: space is tried first, and splines is used
// without a check when space is null. The callers drop the result, so a refused document is still
// followed by the queries, over whatever the read left behind.
static QEerrno readInto(QeIAllocPool& pool, const void* data, size_t size, game::TrackSpace* space,
                        game::TrackSplineSet* splines)
{
    QeMemoryReadStream stream(data, uint32_t(size));
    QeXmlReader reader(&stream, &pool, 2048);
    return space != nullptr ? space->readTrackspace(reader) : splines->readSplines(reader);
}

static void query(game::TrackSpace& space)
{
    space.build();
    QeMatrix4 m;
    // Before the start, the start itself, a point along the way and far past the end. The
    // transform found is fed back to ask for its distance, with the volume found at the same
    // distance as the hint; m is used only when the first call filled it.
    for (float d : {-5.0f, 0.0f, 150.0f, 1.0e9f}) {
        if (space.getTransformAtDistance(&m, d, nullptr))
            space.getTrackDistanceAt(m, space.findVolumeAtDistance(d, nullptr));
    }
    for (uint32_t l = 0; l < space.getListCount(); ++l) {
        const game::TrackVolumeList* list = space.getList(l);
        for (uint32_t i = 0; i < list->getVolumeCount(); ++i) {
            const game::TrackVolume* v = list->getVolume(i);
            v->findRendering(game::kRenderingStandard);
            v->countProperties(-1);
            v->contains(v->getStartTransform().row[3]);
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte is the selector, so one byte is the least; the document is then empty.
    if (size < 1 || size > (1u << 16))
        return 0;
    qefuzz::FuzzHeap<32u << 20> heap;
    {
        game::GameValueDatabase db;
        if (db.initialise(&heap, nullptr) != QE_OK)
            return 0;
        db.readFile(valueFile().data(), uint32_t(valueFile().size()));
        {
            // Order matters: locals are destroyed in reverse, so the two spaces go before the
            // splines, names and environment lists they were given pointers to.
            game::TrackSplineSet splines(heap);
            game::TrackSpaceNameTable names(heap);
            game::EnvironmentRecordLists environment(heap);
            game::TrackSpace design(heap, 0), art(heap, 1);
            game::TrackPropertyServices services;
            services.names = &names;
            services.environment = &environment;
            for (game::TrackSpace* space : {&design, &art}) {
                space->setSplineSet(&splines);
                space->setPropertyServices(services);
            }
            art.setDesignLayer(&design);
            // 0 reads splines, 1 the design layer, 2 the art layer; a first byte of 7 gives 1.
            // With 2 the design layer under the art has had no document read into it.
            const uint8_t which = data[0] % 3;
            if (which == 0) {
                readInto(heap, data + 1, size - 1, nullptr, &splines);
                // Needs the splines read just above, since the default volumes are made on them.
                design.generateDefaultVolumes();
                query(design);
            } else {
                readInto(heap, kSplines, sizeof(kSplines) - 1, nullptr, &splines);
                game::TrackSpace& space = which == 1 ? design : art;
                readInto(heap, data + 1, size - 1, &space, nullptr);
                query(space);
            }
            // Both layers are emptied while the splines, names and database still exist, whichever
            // of them was read.
            for (game::TrackSpace* space : {&design, &art}) {
                space->clearBuild();
                space->clear();
            }
        }
        db.shutdown();
    }
    return 0;
}
