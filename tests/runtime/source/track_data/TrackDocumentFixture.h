// Reading track documents in tests: a spline set, a name table, environment lists over a
// game-value store filled from tuning text, and layers that read documents from strings.
#pragma once
#include "base/core/memory/QeMemorySystem.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlReader.h"
#include "compiler/TuningSource.h"
#include "game_values/GameValueDatabase.h"
#include "support/QeTestPool.h"
#include "track_data/EnvironmentRecords.h"
#include "track_data/TrackSpace.h"
#include "track_data/TrackSpaceNames.h"
#include "track_data/TrackSplines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// Sets up a design and an art layer over one shared spline set, name table and environment store,
// so that tests can read documents from strings. Each string is wrapped in a memory stream and an
// XML reader and handed to a layer or to the spline set. Splines go in before volumes that take
// their frame from them, and tuning values before documents that name their records.
struct TrackDocumentFixture : ::testing::Test {
    TrackDocumentFixture()
        : splines(qevo::qeGetSystemPool()), names(qevo::qeGetSystemPool()), environment(pool),
          design(qevo::qeGetSystemPool(), 0), art(qevo::qeGetSystemPool(), 1)
    {
        EXPECT_EQ(database.initialise(&pool, nullptr), qevo::QE_OK);
        game::TrackPropertyServices services;
        services.names = &names;
        services.environment = &environment;
        for (game::TrackSpace* space : {&design, &art}) {
            space->setSplineSet(&splines);
            space->setPropertyServices(services);
        }
    }
    ~TrackDocumentFixture() override
    {
        // The layers are emptied here, while the services and the database still exist; the
        // members themselves are destroyed only after this body has run.
        for (game::TrackSpace* space : {&design, &art}) {
            space->clearBuild();
            space->clear();
        }
        database.shutdown();
    }

    void loadValues(const char* tuningText)
    {
        // The ASSERT macros return from this function alone, so a test that calls it carries on
        // after a failure here.
        qetool::TuningSet set;
        std::string error;
        ASSERT_TRUE(qetool::readTuningSource("test", tuningText, strlen(tuningText), &set, &error)) << error;
        // The tuning text is turned into a game-value file in memory, so the values reach the
        // database through its own file reader.
        const std::vector<uint8_t> file = qetool::writeGameValueFile(1, set.values);
        ASSERT_EQ(database.readFile(file.data(), uint32_t(file.size())), qevo::QE_OK);
    }
    // A non-null space selects the track-space reader and set is ignored. With a null space, set
    // must be valid.
    static qevo::QEerrno read(const std::string& text, game::TrackSpace* space, game::TrackSplineSet* set)
    {
        qevo::QeMemoryReadStream stream(text.data(), uint32_t(text.size()));
        qevo::QeXmlReader reader(&stream, &qevo::qeGetSystemPool(), 2048);
        return space != nullptr ? space->readTrackspace(reader) : set->readSplines(reader);
    }
    qevo::QEerrno readSplines(const std::string& text) { return read(text, nullptr, &splines); }
    qevo::QEerrno readDesign(const std::string& text) { return read(text, &design, nullptr); }
    qevo::QEerrno readArt(const std::string& text) { return read(text, &art, nullptr); }

    // Order matters: environment is constructed from pool, and destruction runs backwards, so the
    // layers go before what they point at.
    qetest::QeTestPool pool;
    game::GameValueDatabase database;
    game::TrackSplineSet splines;
    game::TrackSpaceNameTable names;
    game::EnvironmentRecordLists environment;
    game::TrackSpace design;
    game::TrackSpace art;
};

// A straight main spline along +z from the origin, 100 long.
inline const char* straightSplineDocument()
{
    // A pit spline runs beside the main one at x = 30. There is no shortcut spline, which a test
    // of volumes without a spline relies on.
    return "<rootnode><TrackSpaceSpline name='main'>"
           "<Knot x='0' y='0' z='0'/><Knot x='0' y='0' z='50'/><Knot x='0' y='0' z='100'/></TrackSpaceSpline>"
           "<TrackSpaceSpline name='pit_0'><Knot x='30' y='0' z='0'/><Knot x='30' y='0' z='100'/></TrackSpaceSpline>"
           "</rootnode>";
}
