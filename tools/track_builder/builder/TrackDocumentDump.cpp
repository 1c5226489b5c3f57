// Reading the track documents back the way the game's loading job does, and listing what the
// model got: lists, flags and every property record with the debug lines it draws.
#include "TrackDocuments.h"

#include "base/core/memory/QeMemorySystem.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlReader.h"
#include "game_values/GameValueLayerHold.h"
#include "renderer/device/debug/QeDebugTextScreen.h"
#include "track_data/TrackSpace.h"
#include "track_data/TrackSpaceNames.h"
#include "track_data/TrackSpaceProperty.h"
#include "track_data/TrackSplines.h"
#include "track_data/TrackVolume.h"
#include "track_data/TrackVolumeList.h"

#include <cstdio>

using namespace qevo;

namespace qetool {


// Reads into space when it is given and into splines otherwise, so callers pass exactly one of the
// two and null for the other.
static QEerrno readDocument(const std::vector<uint8_t>& bytes, game::TrackSpace* space, game::TrackSplineSet* splines)
{
    QeMemoryReadStream stream(bytes.data(), uint32_t(bytes.size()));
    QeXmlReader reader(&stream, &qeGetSystemPool(), 2048);
    return space != nullptr ? space->readTrackspace(reader) : splines->readSplines(reader);
}

// Each record's debug lines, one a row, indented.
static void listRecords(std::string* out, const qevo::QeArray<game::TrackSpaceProperty*>& properties,
                        QeDebugTextScreen& screen, const char* indent)
{
    // A record is listed by letting it draw onto the text screen and reading the entries back.
    // Rewinding before each record keeps the previous one's entries out of its rows.
    for (const game::TrackSpaceProperty* p : properties) {
        screen.rewind();
        float offset = 0.0f;
        p->drawDebug(screen, 0.0f, 0.0f, &offset, 1.0f);
        for (uint32_t i = 0; i < screen.getEntryCount(); ++i)
            appendFormat(out, "%s%s%s\n", indent, i == 0 ? "" : "  ", screen.getText(i));
    }
}

static void listFlags(std::string* out, uint32_t bits, const char* indent)
{
    // Bit k stands for property kind k, with kPropertyAlternativeStart as the last one looked at:
    // bits 5 prints the names of kinds 0 and 2.
    for (int32_t k = 0; k <= game::kPropertyAlternativeStart; ++k) {
        if ((bits >> k) & 1u)
            appendFormat(out, "%s%s\n", indent, game::trackPropertyKindName(k));
    }
}

// Prints from the general to the particular: the layer, one row for each list, the global records,
// then the lists again with their own flags, records and volumes. The screen is scratch space
// shared by all of them.
static void listLayer(std::string* out, const game::TrackSpace& space, QeDebugTextScreen& screen)
{
    appendFormat(out, "layer %d: %u lists, main length %.3f\n", int(space.getLayer()), space.getListCount(), space.getMainLength());
    for (uint32_t l = 0; l < space.getListCount(); ++l) {
        const game::TrackVolumeList* list = space.getList(l);
        const uint32_t n = list->getVolumeCount();
        // Only the last volume is asked for an end point; the n > 0 test keeps n - 1 from wrapping
        // on an empty list.
        const bool endPoint = n > 0 && list->getVolume(n - 1)->endPoint != nullptr;
        appendFormat(out, "%s %u: %u%s\n", list->getKindName(), l, n, endPoint ? " (end point)" : "");
    }
    if (!space.getGlobalProperties().isEmpty()) {
        appendFormat(out, "global:\n");
        listRecords(out, space.getGlobalProperties(), screen, "  ");
    }
    for (uint32_t l = 0; l < space.getListCount(); ++l) {
        const game::TrackVolumeList* list = space.getList(l);
        if (list->propertyFlags != 0 || !list->properties.isEmpty()) {
            appendFormat(out, "%s_%d:\n", list->getKindName(), int(list->index));
            listFlags(out, list->propertyFlags, "  ");
            listRecords(out, list->properties, screen, "  ");
        }
        for (uint32_t i = 0; i < list->getVolumeCount(); ++i) {
            const game::TrackVolume* v = list->getVolume(i);
            // The volume's flags are gathered into a mask with one bit for each kind, the form
            // listFlags also takes for a whole list.
            uint32_t bits = 0;
            for (int32_t k = 0; k <= game::kPropertyAlternativeStart; ++k)
                bits |= v->getFlag(game::TrackVolumeFlag(k)) ? 1u << k : 0u;
            // A volume with no flag, record, end point or ignored plane gets no heading, so the
            // listing shows only volumes that carry something. A plane of -1 means none is
            // ignored.
            if (bits == 0 && v->properties.isEmpty() && v->endPoint == nullptr && v->getIgnoredPlane() == -1)
                continue;
            appendFormat(out, "%s_%d_v%d:\n", list->getKindName(), int(list->index), int(v->id));
            listFlags(out, bits, "  ");
            // The end point and the ignored plane draw onto the same screen with one running
            // offset, and their entries are printed together below.
            float offset = 0.0f;
            screen.rewind();
            if (v->endPoint != nullptr)
                game::drawEndPointDebug(screen, v->endPoint->widths, v->endPoint->heights, 0.0f, 0.0f, &offset, 1.0f);
            if (v->getIgnoredPlane() != -1)
                game::drawPlaneIgnoreDebug(screen, v->getIgnoredPlane(), 0.0f, 0.0f, &offset, 1.0f);
            // Rows alternate here: even entries sit at the volume's indent and odd ones two spaces
            // deeper, while listRecords indents everything after a record's first entry.
            for (uint32_t e = 0; e < screen.getEntryCount(); ++e)
                appendFormat(out, "  %s%s\n", e % 2 == 0 ? "" : "  ", screen.getText(e));
            // This has to follow the loop above, because listRecords rewinds the screen and the
            // entries drawn there would be lost.
            listRecords(out, v->properties, screen, "  ");
        }
    }
}

// Loads splines, then design, then art into local objects and lists the result. A read error
// becomes a row of the returned text and the load carries on, so the listing shows whatever the
// model got up to that point.
std::string dumpTrackDocuments(const TrackDocumentInputs& in)
{
    QeIAllocPool& pool = qeGetSystemPool();
    std::string out;
    QeDebugTextScreen* screen = QeDebugTextScreen::create(pool, nullptr, 4096);
    if (screen == nullptr)
        return "no memory\n";
    // The name table and the spline set are declared before the layers that are handed pointers to
    // them, so they are destroyed after those layers.
    game::TrackSpaceNameTable names(pool);
    game::TrackPropertyServices services;
    services.names = &names;
    services.environment = in.environment;
    game::TrackSplineSet splines(pool);
    game::TrackSpace design(pool, 0), art(pool, 1);
    // Both layers get the same splines and services, and they get them before any document is
    // read.
    for (game::TrackSpace* space : {&design, &art}) {
        space->setSplineSet(&splines);
        space->setPropertyServices(services);
    }
    art.setDesignLayer(&design);
    {
        game::GameValueLayerHold hold; // one state of the store for the whole load
        if (!in.splines.empty()) {
            const QEerrno err = readDocument(in.splines, nullptr, &splines);
            if (err != QE_OK)
                appendFormat(&out, "splines: error %d\n", int(err));
        } else {
            // Without a spline document the caller's aiMainSpline setting is applied instead.
            splines.useAiMainSpline(in.aiMainSpline);
        }
        if (!in.design.empty()) {
            const QEerrno err = readDocument(in.design, &design, nullptr);
            if (err != QE_OK)
                appendFormat(&out, "design: error %d\n", int(err));
        } else {
            // Without a design document the layer makes its own default volumes; build() runs
            // either way, even after a read error.
            design.generateDefaultVolumes();
        }
        design.build();
        // Art is optional: with no document it is neither read nor built, and the isRead test
        // below decides whether it is listed.
        if (!in.art.empty()) {
            const QEerrno err = readDocument(in.art, &art, nullptr);
            if (err != QE_OK)
                appendFormat(&out, "art: error %d\n", int(err));
            art.build();
        }
    }
    appendFormat(&out, "splines: %u track, %u ai, %u power-up\n", splines.trackSplines.size(), splines.aiSplines.size(),
        splines.powerupSplines.size());
    listLayer(&out, design, *screen);
    if (art.isRead())
        listLayer(&out, art, *screen);
    // Each layer drops what build() made before its own contents. The listing is already plain
    // text in out by now, so nothing returned refers to the layers or the screen.
    design.clearBuild();
    design.clear();
    art.clearBuild();
    art.clear();
    QeDebugTextScreen::destroy(screen);
    return out;
}

} // namespace qetool
