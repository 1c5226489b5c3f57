// Writing the track documents. Flags follow the shape of the track: a volume with another
// volume of the track close below it is a bridge deck (no_reset: a respawn must not land on
// its edge), the volume below is under_cover; the ends of a branch are no_reset too, since a
// respawn there would sit across the merge.
#include "TrackDocuments.h"

#include "TrackSource.h"
#include "TrackWorld.h"
#include "track_data/TrackSpace.h"
#include "track_data/TrackSpaceProperty.h"
#include "track_data/TrackSplines.h"
#include "track_data/TrackVolume.h"
#include "track_data/TrackVolumeList.h"
#include "ui/splines/SegmentedSpline.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace qevo;

namespace qetool {

// Appends printf-style text to *out, keeping what is already there; a format that vsnprintf
// rejects with a negative length adds nothing.
void appendFormat(std::string* out, const char* format, ...)
{
    // A text longer than the line is formatted again at its full length, never cut.
    char line[512];
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up args, so the copy for a second pass must be taken before it.
    va_copy(again, args);
    const int length = vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    // The length returned leaves out the terminator: 511 characters fit the line, while 512 need
    // the second pass.
    if (length >= 0 && size_t(length) < sizeof(line)) {
        *out += line;
    } else if (length > 0) {
        const size_t at = out->size();
        // One byte more than the text makes room for the terminator vsnprintf writes; the second
        // resize takes it off again.
        out->resize(at + size_t(length) + 1);
        vsnprintf(&(*out)[at], size_t(length) + 1, format, again);
        out->resize(at + size_t(length));
    }
    va_end(again);
}

// Nine significant digits are enough for a float to read back as the same value. The w component
// is left out.
static std::string vec(const QeVector4& v)
{
    // A finite float takes at most 15 characters in this format, so three and two commas need 47.
    char text[96];
    snprintf(text, sizeof(text), "%.9g,%.9g,%.9g", v.x, v.y, v.z);
    return text;
}

// The type attribute has its own words, such as "pits", apart from the kind names that listName
// uses.
static const char* listType(int32_t kind)
{
    return kind == game::kTrackMain ? "maintrack" : (kind == game::kTrackPit ? "pits" : "shortcut");
}

// There is one main track, so its name needs no number; a branch gets its kind name and index,
// which keeps several shortcuts apart.
static std::string listName(const game::TrackVolumeList& list)
{
    char name[32];
    if (list.kind == game::kTrackMain)
        snprintf(name, sizeof(name), "main");
    else
        snprintf(name, sizeof(name), "%s_%d", list.getKindName(), int(list.index));
    return name;
}

// Flags found for one volume before any text is written. They are stored by list and by position
// in the built list, where join volumes count too, and not by the id the document gives.
struct VolumeMarks {
    bool noReset = false;
    bool underCover = false;
};

// Bridge decks and what lies under them: two volumes of the track whose middles are less than
// half a road width apart across and more than 4 units apart in height.
static void markCrossings(const game::TrackSpace& space, std::vector<std::vector<VolumeMarks>>* marks)
{
    struct Middle {
        uint32_t list, volume;
        QeVector4 p;
        float reach;
    };
    // The middles are collected first so that volumes of different lists can be compared, as when
    // a shortcut crosses the main road.
    std::vector<Middle> middles;
    for (uint32_t l = 0; l < space.getListCount(); ++l) {
        const game::TrackVolumeList* list = space.getList(l);
        for (uint32_t i = 0; i < list->getVolumeCount(); ++i) {
            const game::TrackVolume* v = list->getVolume(i);
            // Join volumes are not written to the document, so they neither give nor receive a
            // mark.
            if (v->id < 0)
                continue;
            QeMatrix4 m;
            v->getMiddle(&m);
            // widths[0] is the negative side, so the difference is the full width: -10 and 10 give
            // a reach of 10.
            middles.push_back(Middle{l, i, m.row[3], 0.5f * (v->widths[1] - v->widths[0])});
        }
    }
    for (const Middle& a : middles) {
        // Each pair comes up in both orders, so testing for a above b is enough. The work grows
        // with the square of the count: 400 volumes make 160,000 tests.
        for (const Middle& b : middles) {
            const float dx = a.p.x - b.p.x, dz = a.p.z - b.p.z;
            // The reach is the upper volume's. With a reach of 10, a volume 6 across and 5 higher
            // is a deck, while one 3 higher is not. A volume never matches itself, its height
            // difference being 0, and the middle one of three stacked roads gets both marks.
            if (std::sqrt(dx * dx + dz * dz) < a.reach && a.p.y - b.p.y > 4.0f) {
                (*marks)[a.list][a.volume].noReset = true;
                (*marks)[b.list][b.volume].underCover = true;
            }
        }
    }
}

// The count is passed apart from the knots so that a caller can leave off the end of the spline;
// it must not exceed the number of control points.
static void writeSplineKnots(std::string* out, const char* element, const char* name, const ui::SegmentedSpline& knots,
                             uint32_t count, bool closed)
{
    appendFormat(out, "  <%s name=\"%s\" count=\"%u\" closed=\"%s\">\n", element, name, count, closed ? "true" : "false");
    for (uint32_t i = 0; i < count; ++i) {
        const QeVector4& p = knots.getControlPoint(i).position;
        appendFormat(out, "    <Knot x=\"%.9g\" y=\"%.9g\" z=\"%.9g\"/>\n", p.x, p.y, p.z);
    }
    appendFormat(out, "  </%s>\n", element);
}

static std::string splineDocument(const game::TrackSplineSet& splines)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rootnode>\n";
    const ui::SegmentedSpline* main = nullptr;
    for (const game::TrackSplineRef* ref : splines.trackSplines) {
        // A spline without knots has nothing to write and gets no element.
        if (ref->knotSpline == nullptr)
            continue;
        char name[32];
        if (ref->kind == game::kTrackMain)
            snprintf(name, sizeof(name), "main");
        else
            snprintf(name, sizeof(name), "%s_%d", ref->kind == game::kTrackPit ? "pit" : "shortcut", int(ref->index));
        const ui::SegmentedSpline& knots = *ref->knotSpline;
        writeSplineKnots(&out, "TrackSpaceSpline", name, knots, knots.getControlPointCount(), ref->kind == game::kTrackMain);
        // Kept for the racing line written after the loop, which leaves off the last knot: a main
        // spline of 101 knots gives an AiSpline of 100.
        if (ref->kind == game::kTrackMain)
            main = ref->knotSpline;
    }
    // The racing line runs the main loop's knots; the reader closes it again.
    if (main != nullptr && main->getControlPointCount() > 1)
        writeSplineKnots(&out, "AiSpline", "main", *main, main->getControlPointCount() - 1, true);
    out += "</rootnode>\n";
    return out;
}

static void writeEndPoint(std::string* out, const game::TrackVolumeEndPoint& e)
{
    // The document's end point takes its first (negative) width from wPos.
    appendFormat(out, "      <Property type=\"end_point\">\n");
    // Index 0 of widths, top widths and heights holds the negative side, and the document takes
    // magnitudes, hence fabs. A widths[0] of -10 is written as wPos="10".
    appendFormat(out, "        <Property_EndPoint position=\"%s\" at=\"%s\" up=\"%s\" wPos=\"%.9g\" wNeg=\"%.9g\" twPos=\"%.9g\" twNeg=\"%.9g\" hNeg=\"%.9g\" hPos=\"%.9g\"/>\n",
        vec(e.frame.row[3]).c_str(), vec(e.frame.row[2]).c_str(), vec(e.frame.row[1]).c_str(), std::fabs(e.widths[0]),
        e.widths[1], std::fabs(e.topWidths[0]), e.topWidths[1], std::fabs(e.heights[0]), e.heights[1]);
    appendFormat(out, "      </Property>\n");
}

// The environment set (a record of every track_space rendering collection) a rendering type uses.
static const char* environmentSetOf(const char* renderingType)
{
    // "standard" maps to "dry" and "wet_weather" to "wet"; other types are their own set name. In
    // that case the argument's pointer is returned, so the result lives no longer than the
    // argument.
    if (strcmp(renderingType, "standard") == 0)
        return "dry";
    return strcmp(renderingType, "wet_weather") == 0 ? "wet" : renderingType;
}

// One set name fills all five slots, so sky, lighting and the rest change together. The indent is
// the caller's: six spaces inside a volume, four among the global properties.
static std::string renderingProperty(const char* indent, const char* type, const char* set)
{
    std::string out;
    appendFormat(&out, "%s<Property type=\"rendering\">\n%s  <Property_Rendering type=\"%s\" Sky_Name=\"%s\" Lighting_Name=\"%s\" Atmospherics_Name=\"%s\" PostProcess_Name=\"%s\" Misc_Name=\"%s\"/>\n%s</Property>\n",
                 indent, indent, type, set, set, set, set, set, indent);
    return out;
}

// The main track's volumes from 45 % to 60 % of the lap stand under a canopy with a look of their
// own, so a race drives from one environment set into another.
static bool inCanopy(uint32_t volume, uint32_t count)
{
    // Multiplying instead of dividing avoids rounding the bounds. With 30 volumes they are 1350
    // and 1800, so volumes 14 to 17 are inside: 14 gives 1400, while 18 gives 1800 and is out.
    return volume * 100 >= count * 45 && volume * 100 < count * 60;
}

// The post-event camera over a main volume starting at `distance`: the last camera whose zone
// holds it; -1 for none.
static int32_t postEventCameraAt(const std::vector<TrackCamera>& cameras, float distance)
{
    // The loop does not stop at the first hit, so a later camera wins where zones overlap. A zone
    // is centred on its camera: distance 100 and length 40 hold 80 to 120, both ends included.
    int32_t found = -1;
    for (uint32_t i = 0; i < cameras.size(); ++i) {
        const TrackCamera& c = cameras[i];
        if (c.postEvent && std::fabs(distance - c.distance) <= 0.5f * c.length)
            found = int32_t(i);
    }
    return found;
}

// The builder marked the volume as the start of a shortcut that needs activation.
static bool needsShortcutActivation(const game::TrackVolume& volume)
{
    for (const game::TrackSpaceProperty* property : volume.properties) {
        // The kind has to be tested before the cast, since only an AI hint record has a hint to
        // compare.
        if (property->kind == game::kPropertyAiHint &&
            static_cast<const game::AiHintProperty*>(property)->hint == kAiHintShortcutNeedActivation)
            return true;
    }
    return false;
}

// Writes either layer from the same volumes. Design gets the flags, hints, cameras and canopy
// look; art gets the shapes and end points, a NO_RESET on the first main volume and a single
// global look.
static std::string trackspaceDocument(const game::TrackSpace& space, bool design, const std::vector<TrackCamera>& cameras)
{
    std::vector<std::vector<VolumeMarks>> marks(space.getListCount());
    // Sized for the whole built list, join volumes included, because markCrossings stores by that
    // position. For art the marks stay false.
    for (uint32_t l = 0; l < space.getListCount(); ++l)
        marks[l].resize(space.getList(l)->getVolumeCount());
    if (design)
        markCrossings(space, &marks);
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Trackspace>\n";
    for (uint32_t l = 0; l < space.getListCount(); ++l) {
        const game::TrackVolumeList* list = space.getList(l);
        std::vector<const game::TrackVolume*> volumes;
        for (uint32_t i = 0; i < list->getVolumeCount(); ++i) {
            if (list->getVolume(i)->id >= 0) // join volumes are the build's, not the document's
                volumes.push_back(list->getVolume(i));
        }
        const uint32_t n = uint32_t(volumes.size());
        appendFormat(&out, "  <VolumeList name=\"%s\" type=\"%s\" numVolumes=\"%u\"", listName(*list).c_str(), listType(list->kind), n);
        // Both ids must be set for the attributes to appear; a negative one means the list is not
        // tied to volumes at a start and an end.
        if (list->startVolumeId >= 0 && list->endVolumeId >= 0)
            appendFormat(&out, " startVolume=\"%d\" endVolume=\"%d\"", int(list->startVolumeId), int(list->endVolumeId));
        out += ">\n";
        if (design) {
            out += "    <SplineProperties>\n";
            if (list->kind == game::kTrackMain)
                out += "      <SplineProperty type=\"main\"/>\n      <Property type=\"racing_line\"/>\n";
            if (list->hasFlag(game::kSplineVip))
                out += "      <SplineProperty type=\"vip\"/>\n";
            if (list->kind == game::kTrackPit)
                out += "      <Property type=\"no_wrong_way\"/>\n";
            out += "    </SplineProperties>\n";
        }
        for (uint32_t i = 0; i < n; ++i) {
            const game::TrackVolume* v = volumes[i];
            // This counts on the join volumes standing ahead of the others: with five built
            // volumes of which one is a join, n is 4 and i = 0 maps to position 1.
            const uint32_t at = list->getVolumeCount() - n + i; // position in the built list
            const QeMatrix4& f = v->getStartTransform();
            // The id written is i, the place among the volumes kept. Here index 0 of the widths
            // goes to wNeg, while writeEndPoint puts it in wPos, so the two formats cannot share
            // one writer.
            appendFormat(&out, "    <Volume id=\"%u\" position=\"%s\" direction=\"%s\" up=\"%s\" wNeg=\"%.9g\" wPos=\"%.9g\" twNeg=\"%.9g\" twPos=\"%.9g\" hNeg=\"%.9g\" hPos=\"%.9g\"",
                i, vec(f.row[3]).c_str(), vec(f.row[2]).c_str(), vec(f.row[1]).c_str(), std::fabs(v->widths[0]),
                v->widths[1], std::fabs(v->getTopWidth(0)), v->getTopWidth(1), std::fabs(v->heights[0]), v->heights[1]);
            std::string props;
            // The main track is a loop and has no ends. On a branch the first and last volumes
            // count, and a branch of one volume is both.
            const bool branchEnd = list->kind != game::kTrackMain && (i == 0 || i + 1 == n);
            if (design) {
                if (marks[l][at].noReset || branchEnd)
                    props += "      <Property type=\"no_reset\"/>\n";
                // The canopy keeps the rain off the road beneath it.
                if (marks[l][at].underCover || (list->kind == game::kTrackMain && inCanopy(i, n)))
                    props += "      <Property type=\"under_cover\"/>\n";
                if (v->isAlternativeStart())
                    props += "      <Property type=\"alternative_start\"/>\n";
                // The first main volume carries the records that belong to the start of the lap.
                if (list->kind == game::kTrackMain && i == 0) {
                    props += "      <Property type=\"camera_up\">\n        <Property_CameraUp upVector=\"0,1,0\"/>\n      </Property>\n";
                    props += "      <Property type=\"ai_hint\">\n        <Property_AiHint template_name=\"startLightBoost\" value=\"1\"/>\n      </Property>\n";
                }
                // The hint found on the built volume is passed on to the document under the name
                // used there.
                if (needsShortcutActivation(*v))
                    props += "      <Property type=\"ai_hint\">\n        <Property_AiHint template_name=\"shortcutNeedActivation\" value=\"1\"/>\n      </Property>\n";
                // The same test as for under_cover above, so the cover and the canopy look begin
                // and end on the same volumes.
                if (list->kind == game::kTrackMain && inCanopy(i, n))
                    props += renderingProperty("      ", "standard", "canopy");
                // Camera zones are measured along the main track, so a branch volume gets -1
                // without a search. Index 0 is a valid camera, hence the >= 0 below.
                const int32_t camera = list->kind == game::kTrackMain ? postEventCameraAt(cameras, v->startDistance) : -1;
                if (camera >= 0)
                    appendFormat(&props, "      <Property type=\"post_event_camera\">\n        <Property_PostEventCamera camera_name=\"%s\"/>\n      </Property>\n",
                                 trackCameraName(uint32_t(camera)).c_str());
                // The warning goes on the first volume of the pit lane only.
                if (list->kind == game::kTrackPit && i == 0)
                    props += "      <Property type=\"pit_warning\">\n        <Property_PitWarning pit_warning_name=\"PitSign$1\" priority=\"1\"/>\n      </Property>\n";
            } else if (list->kind == game::kTrackMain && i == 0) {
                props += "      <Property type=\"NO_RESET\"/>\n"; // art volumes carry no flags
            }
            // End points are part of the shape, so both layers write them.
            if (v->endPoint != nullptr) {
                std::string e;
                writeEndPoint(&e, *v->endPoint);
                props += e;
            }
            // A volume with no properties closes its own tag; otherwise the text gathered in props
            // becomes the element's body.
            if (props.empty()) {
                out += "/>\n";
            } else {
                out += ">\n" + props + "    </Volume>\n";
            }
        }
        out += "  </VolumeList>\n";
    }
    out += "  <GlobalProperties>\n";
    if (design) {
        // Design names a look for all five rendering types, while art below names only the one for
        // pre_race.
        for (const char* type : {"standard", "wet_weather", "lightning", "pre_race", "post_race"})
            out += renderingProperty("    ", type, environmentSetOf(type));
        out += "    <Property type=\"camera_type\">\n      <Property_CameraType template_name=\"chase\" template_type=\"pCameraType\"/>\n    </Property>\n";
        out += "    <Property type=\"post_event_camera\">\n      <Property_PostEventCamera camera_name=\"Cam$1\"/>\n    </Property>\n";
    } else {
        out += renderingProperty("    ", "pre_race", environmentSetOf("pre_race"));
    }
    out += "  </GlobalProperties>\n</Trackspace>\n";
    return out;
}

// Makes all three documents as text from one built track and leaves saving them to the caller.
// Design and art come from the same space, so their lists and volume ids agree.
TrackDocuments writeTrackDocuments(const game::TrackSpace& space, const game::TrackSplineSet& splines,
                                   const std::vector<TrackCamera>& cameras)
{
    TrackDocuments docs;
    docs.splines = splineDocument(splines);
    docs.design = trackspaceDocument(space, true, cameras);
    docs.art = trackspaceDocument(space, false, cameras);
    return docs;
}

} // namespace qetool
