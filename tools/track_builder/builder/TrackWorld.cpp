// Every object of a track world is placed from the built main track, so the grid, the start line
// and the triggers follow the track whatever its shape; instance ids are digests of the track and
// instance names, so a rebuild gives the same ids.
#include "TrackWorld.h"

#include "TrackDocuments.h"
#include "TrackGround.h"
#include "TrackRender.h"
#include "TrackSource.h"

#include "base/core/QeTrace.h"
#include "base/core/hashing/QeMd5.h"
#include "track_data/TrackSpace.h"
#include "track_data/TrackVolume.h"
#include "track_data/TrackVolumeList.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace qevo;

namespace qetool {

namespace {

// Start of every asset URI made here. The bundle writer cuts the same prefix off to get an asset's
// data path, so the two uses have to agree.
const char* const kUriPrefix = "iaid://ixo_package/";
// Relative to the prefix and without a track name, so all tracks refer to one materials file.
const char* const kMaterials = "physics/materials.xml";

// The id follows from the names alone, so code that refers to another object can compute that
// object's id before the instance is written, as the pit lanes do. Two instances with the same
// name in one track would get the same id.
std::string uniqueId(const std::string& track, const std::string& instance)
{
    const std::string text = track + "/" + instance;
    QeMd5Context md5;
    qeMd5Init(&md5);
    qeMd5Update(&md5, text.data(), text.size());
    qeMd5Final(&md5);
    std::string out;
    // Two digits per byte, leading zeros kept, so the 16-byte digest always gives 32 characters.
    for (uint8_t b : md5.digest)
        appendFormat(&out, "%02x", b);
    return out;
}

// Writes sixteen numbers row by row, so the translation comes in places 13 to 15. The identity
// begins "1.0000,0.0000,0.0000". Four decimals is all the precision a placed object keeps.
void appendMatrix(std::string* out, const QeMatrix4& m)
{
    for (int r = 0; r < 4; ++r) {
        // Indexing from x relies on the row's x, y, z and w lying next to each other as floats.
        const float* row = &m.row[r].x;
        for (int c = 0; c < 4; ++c)
            appendFormat(out, "%s%.4f", r == 0 && c == 0 ? "" : ",", double(row[c]));
    }
}

// The id is a one-way hash, so the URI goes in front of it as an XML comment for anyone reading
// the document.
void appendAssetGuid(std::string* out, const char* name, const std::string& uri)
{
    appendFormat(out, "        <!-- %s -->\n        <value name=\"%s\" type=\"assetguid\" value=\"0x%016llx\"/>\n",
                 uri.c_str(), name, static_cast<unsigned long long>(trackAssetId(uri)));
}

// A template of a world object and the named child components after it.
void appendTemplate(std::string* out, const std::string& name, const std::vector<std::pair<const char*, const char*>>& children)
{
    // The size counts the root as well as the children nested inside it. The template element is
    // left open: the caller adds its defaults, if it has any, and must close it.
    appendFormat(out, "  <template name=\"%s\">\n    <components size=\"%zu\">\n", name.c_str(), children.size() + 1);
    *out += "      <component name=\"root\" type=\"WorldObject\">\n";
    for (const auto& child : children)
        appendFormat(out, "        <component name=\"%s\" type=\"%s\"/>\n", child.first, child.second);
    *out += "      </component>\n    </components>\n";
}

// A world object showing one model through its "Model" component.
void appendModelTemplate(std::string* out, const std::string& name, const std::string& model)
{
    // The pair is the component's name and its type, which happen to be the same word. The values
    // block below finds the component by its name.
    appendTemplate(out, name, {{"Model", "Model"}});
    *out += "    <defaults>\n      <values name=\"Model\">\n";
    appendAssetGuid(out, "uri", model);
    *out += "      </values>\n    </defaults>\n  </template>\n";
}

// The track's sun: its direction is the object's -Y axis, down and across the track.
void appendLightTemplate(std::string* out, const std::string& name)
{
    // The template holds the light's settings only; the direction comes from the transform of the
    // "key_light" instance.
    appendTemplate(out, name, {{"KeyDirLight", "KeyDirLight"}});
    *out += "    <defaults>\n      <values name=\"KeyDirLight\">\n"
            "        <value name=\"colour\" type=\"rgba\" value=\"255,250,240,255\"/>\n"
            "        <value name=\"ambient\" type=\"rgba\" value=\"120,125,135,255\"/>\n"
            "        <value name=\"intensity\" type=\"float\" value=\"1\"/>\n"
            "        <value name=\"specular_intensity\" type=\"float\" value=\"10\"/>\n"
            "        <value name=\"enable_lighting\" type=\"bool\" value=\"true\"/>\n"
            "        <value name=\"enable_shadowing\" type=\"bool\" value=\"false\"/>\n"
            "        <value name=\"enable_moving\" type=\"bool\" value=\"false\"/>\n"
            "      </values>\n    </defaults>\n  </template>\n";
}

// The trigger box of a camera zone; the instance gives its size.
void appendZoneDefaults(std::string* out, const char* colour)
{
    *out += "      <values name=\"zone\">\n"
            "        <value name=\"shape\" type=\"shortname\" value=\"box\"/>\n";
    // Apart from this colour the block is the same for every caller. The callers each pass their
    // own, and the size written below is replaced by the instance.
    appendFormat(out, "        <value name=\"colour\" type=\"rgba\" value=\"%s\"/>\n", colour);
    *out += "        <value name=\"has_local_xform\" type=\"bool\" value=\"false\"/>\n"
            "        <value name=\"local_xform\" type=\"matrix4\" value=\"1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1\"/>\n"
            "        <value name=\"size\" type=\"vector3\" value=\"24,10,30\"/>\n"
            "        <value name=\"radius\" type=\"float\" value=\"0\"/>\n"
            "        <value name=\"length\" type=\"float\" value=\"0\"/>\n"
            "        <value name=\"isTriggerZone\" type=\"bool\" value=\"true\"/>\n"
            "      </values>\n";
}

// A trackside camera's trigger: it follows the kart from a fixed place or, with a spline, flies
// along the spline (the instance gives the place, the duration and the exit).
void appendCameraTriggerDefaults(std::string* out)
{
    *out += "      <values name=\"CameraTrigger\">\n"
            "        <value name=\"RelativePos\" type=\"bool\" value=\"false\"/>\n"
            "        <value name=\"CameraPosition\" type=\"vector4\" value=\"0,0,0,0\"/>\n"
            "        <value name=\"FixedTarget\" type=\"bool\" value=\"false\"/>\n"
            "        <value name=\"RelativeTarget\" type=\"bool\" value=\"false\"/>\n"
            "        <value name=\"LookAtPosition\" type=\"vector4\" value=\"0,0,0,0\"/>\n"
            "        <value name=\"FOV\" type=\"float\" value=\"45\"/>\n"
            "        <value name=\"Duration\" type=\"float\" value=\"4\"/>\n"
            "        <value name=\"BlendTime\" type=\"float\" value=\"0.3\"/>\n"
            "        <value name=\"ExitCondition\" type=\"shortname\" value=\"exit zone\"/>\n"
            "        <value name=\"MaximumDistance\" type=\"float\" value=\"150\"/>\n"
            "        <value name=\"PhysicsTest\" type=\"bool\" value=\"false\"/>\n"
            "      </values>\n";
}

// One template for each kind of zone the source uses, named "<track>_<kind>_zone".
std::string zoneTemplateName(const std::string& track, TrackZoneKind kind)
{
    // Both the template and the instances that use it get their name here, so the reference cannot
    // drift from the definition.
    return track + "_" + trackZoneKindName(kind) + "_zone";
}

// The kind decides which components stand beside the trigger box and which defaults they get. Each
// branch opens the defaults element, and the shared last line closes it together with the
// template.
void appendZoneTemplate(std::string* out, const std::string& name, TrackZoneKind kind)
{
    if (kind == eZoneFixed) {
        appendTemplate(out, name, {{"zone", "StaticPhysics"}, {"CameraTrigger", "CameraTrigger"}});
        *out += "    <defaults>\n";
        appendZoneDefaults(out, "0,160,255,255");
        appendCameraTriggerDefaults(out);
    } else if (kind == eZoneSpline) {
        // The same trigger as a fixed camera plus a spline animation. The spline differs for each
        // camera, so the zero asset id below is only a default that zoneOverrides replaces.
        appendTemplate(out, name,
                       {{"zone", "StaticPhysics"}, {"CameraTrigger", "CameraTrigger"}, {"flight", "SplineAnimation"}});
        *out += "    <defaults>\n";
        appendZoneDefaults(out, "0,160,255,255");
        appendCameraTriggerDefaults(out);
        *out += "      <values name=\"flight\">\n"
                "        <value name=\"SplineAsset\" type=\"assetguid\" value=\"0x0\"/>\n"
                "        <value name=\"Interpolation\" type=\"shortname\" value=\"catmullrom\"/>\n"
                "      </values>\n";
    } else if (kind == eZoneParameters) {
        appendTemplate(out, name, {{"zone", "StaticPhysics"}, {"CamParamTrigger", "CamParamTrigger"}});
        *out += "    <defaults>\n";
        appendZoneDefaults(out, "255,160,0,255");
        *out += "      <values name=\"CamParamTrigger\">\n"
                "        <value name=\"GDVParamsName\" type=\"dstring\" value=\"default_slow\"/>\n"
                "        <value name=\"GDVParamsRoot\" type=\"dstring\" value=\"camera.chase3\"/>\n"
                "        <value name=\"GDVParamsTemplate\" type=\"dstring\" value=\"chaseparams2\"/>\n"
                "        <value name=\"BoostGDVParamsName\" type=\"dstring\" value=\"boost\"/>\n"
                "        <value name=\"BoostGDVParamsRoot\" type=\"dstring\" value=\"camera.chase3\"/>\n"
                "        <value name=\"BoostGDVParamsTemplate\" type=\"dstring\" value=\"chaseparams2\"/>\n"
                "      </values>\n";
    } else {
        // The last branch takes every kind not named above. For a boost zone the instance writes
        // its own three durations over the defaults of -1.
        appendTemplate(out, name, {{"zone", "StaticPhysics"}, {"BoostTrigger", "BoostTrigger"}});
        *out += "    <defaults>\n";
        appendZoneDefaults(out, "255,0,160,255");
        *out += "      <values name=\"BoostTrigger\">\n"
                "        <value name=\"150ccBoost\" type=\"bool\" value=\"false\"/>\n"
                "        <value name=\"Level1BoostOverride\" type=\"float\" value=\"-1\"/>\n"
                "        <value name=\"Level2BoostOverride\" type=\"float\" value=\"-1\"/>\n"
                "        <value name=\"Level3BoostOverride\" type=\"float\" value=\"-1\"/>\n"
                "      </values>\n";
    }
    *out += "    </defaults>\n  </template>\n";
}

// A camera zone's box spans the widest road of the main track, with a margin, and its volumes' height.
struct ZoneBox {
    // Starting from zero lets mainRoadBox take a running maximum. The length is missing because
    // each user of the box chooses its own.
    float width = 0.0f, height = 0.0f;
};

// One box serves the whole track, so a zone on a narrow stretch reaches well past the road there.
// The main list must exist; writeTrackWorld checks this before calling.
ZoneBox mainRoadBox(const game::TrackSpace& space)
{
    const game::TrackVolumeList* main = space.findSpline(game::kTrackMain, 0);
    ZoneBox box;
    for (uint32_t i = 0; i < main->getVolumeCount(); ++i) {
        const game::TrackVolume* v = main->getVolume(i);
        // The signed offsets from the centre are added by size: -6 and 6 give 12, and the margin
        // of 4 makes it 16.
        box.width = std::max(box.width, std::fabs(v->widths[0]) + std::fabs(v->widths[1]) + 4.0f);
        box.height = std::max(box.height, std::fabs(v->heights[1]));
    }
    return box;
}

// `frame`'s position moved across, up and along its axes.
QeVector4 besideTheRoad(const QeMatrix4& frame, float side, float height, float ahead)
{
    // The offsets are in the frame's own directions, so on a banked or sloping road "up" tilts
    // with the surface. With unrotated axes, a position of (10, 0, 20), side 3 and height 2 give
    // (13, 2, 20). The w of the frame's position is passed on as it is.
    QeVector4 at = frame.row[3];
    for (int axis = 0; axis < 3; ++axis) {
        const float offset = axis == 0 ? side : axis == 1 ? height : ahead;
        at.x += frame.row[axis].x * offset;
        at.y += frame.row[axis].y * offset;
        at.z += frame.row[axis].z * offset;
    }
    return at;
}

// The flight of a spline camera: knots beside the road, as far across and up as its camera, from
// before the zone to past it, so the camera keeps pace with the kart driving through. Knots are
// authored z-up.
bool cameraSplineDocument(const game::TrackSpace& space, const TrackCamera& camera, const std::string& name,
                          std::string* out)
{
    // The knots are equally spaced over twice the zone's length, centred on its distance. A camera
    // at 100 with length 30 gets knots at 70, 82, 94, 106, 118 and 130.
    constexpr uint32_t kKnots = 6;
    const float first = camera.distance - camera.length, last = camera.distance + camera.length;
    appendFormat(out, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<IXOAsset>\n  <ResourceData>\n"
                      "    <Spline name=\"%s\" count=\"%u\" closed=\"false\">\n", name.c_str(), kKnots);
    const float length = space.getMainLength();
    for (uint32_t i = 0; i < kKnots; ++i) {
        float d = first + (last - first) * float(i) / float(kKnots - 1);
        // A flight may cross the start line in either direction. On a lap of 1000, -20 becomes 980
        // and 1010 becomes 10. Only one lap is added or taken away, so the reach must stay within
        // one lap of the track.
        d = d < 0.0f ? d + length : d >= length ? d - length : d;
        QeMatrix4 frame;
        if (!space.getTransformAtDistance(&frame, d, nullptr))
            return false;
        const QeVector4 at = besideTheRoad(frame, camera.side, camera.height, 0.0f);
        // The world is y-up, so a point (1, 2, 3) is written as (1, -3, 2): height goes to z, and
        // the old z changes sign to keep the handedness.
        appendFormat(out, "      <Knot x=\"%.3f\" y=\"%.3f\" z=\"%.3f\"/>\n", double(at.x), double(-at.z), double(at.y));
    }
    *out += "    </Spline>\n  </ResourceData>\n</IXOAsset>\n";
    return true;
}

// The instance's box size and what its kind takes: the camera's place, duration and exit, its
// spline, the parameter sets or the boost durations.
std::string zoneOverrides(const TrackCamera& camera, const ZoneBox& box, const QeMatrix4& zone, uint64_t splineAsset)
{
    // Each block below names one component of the zone's template. A block must only be written
    // for a kind whose template has that component, which is why each depends on the camera.
    std::string out;
    appendFormat(&out, "      <values name=\"zone\">\n        <value name=\"size\" type=\"vector3\" value=\"%.3f,%.3f,%.3f\"/>\n"
                       "      </values>\n", double(box.width), double(box.height), double(camera.length));
    if (camera.showsView()) {
        // The camera's place is measured from the road's surface, so zone has to be the road's
        // frame. The caller therefore asks for the overrides before it lifts the box.
        const QeVector4 at = besideTheRoad(zone, camera.side, camera.height, camera.ahead);
        appendFormat(&out, "      <values name=\"CameraTrigger\">\n"
                           "        <value name=\"CameraPosition\" type=\"vector4\" value=\"%.3f,%.3f,%.3f,0\"/>\n"
                           "        <value name=\"Duration\" type=\"float\" value=\"%.3f\"/>\n"
                           "        <value name=\"ExitCondition\" type=\"shortname\" value=\"%s\"/>\n      </values>\n",
                     double(at.x), double(at.y), double(at.z), double(camera.duration), camera.exit.c_str());
    }
    // The id must be the hash of the URI under which the caller stores the flight's document.
    if (camera.kind == eZoneSpline)
        appendFormat(&out, "      <values name=\"flight\">\n        <value name=\"SplineAsset\" type=\"assetguid\" "
                           "value=\"0x%016llx\"/>\n      </values>\n", static_cast<unsigned long long>(splineAsset));
    if (camera.kind == eZoneParameters)
        appendFormat(&out, "      <values name=\"CamParamTrigger\">\n"
                           "        <value name=\"GDVParamsName\" type=\"dstring\" value=\"%s\"/>\n"
                           "        <value name=\"BoostGDVParamsName\" type=\"dstring\" value=\"%s\"/>\n      </values>\n",
                     camera.set.c_str(), camera.boostSet.c_str());
    if (camera.kind == eZoneBoost)
        appendFormat(&out, "      <values name=\"BoostTrigger\">\n"
                           "        <value name=\"Level1BoostOverride\" type=\"float\" value=\"%.3f\"/>\n"
                           "        <value name=\"Level2BoostOverride\" type=\"float\" value=\"%.3f\"/>\n"
                           "        <value name=\"Level3BoostOverride\" type=\"float\" value=\"%.3f\"/>\n      </values>\n",
                     double(camera.boostOverride[0]), double(camera.boostOverride[1]), double(camera.boostOverride[2]));
    return out;
}

// The scenery (the track model at the origin) and the sun; the environment draws the sky.
void addSceneryObjects(const std::string& track, std::vector<TrackWorldObject>* objects)
{
    // The one object is filled twice and copied into the list each time. Only the name, template
    // and transform change, so anything else set for the scenery would carry over to the light.
    TrackWorldObject object;
    object.name = "scenery";
    object.templateName = track + "_scenery";
    qeMatrixIdentity(&object.transform);
    objects->push_back(object);
    object.name = "key_light";
    object.templateName = track + "_key_light";
    // The rows are unit vectors at right angles to each other. The second row negated is about
    // (0.30, -0.90, -0.30), which is the direction the light travels.
    object.transform = QeMatrix4{{{0.948683f, 0.316228f, 0.0f, 0.0f},
                                  {-0.301511f, 0.904534f, 0.301511f, 0.0f},
                                  {0.095346f, -0.286039f, 0.953463f, 0.0f},
                                  {0.0f, 50.0f, 0.0f, 1.0f}}};
    objects->push_back(object);
}

// The w is always 0, which makes the result a direction: adding it to a point leaves the point's w
// alone, and it can be used as an axis row.
QeVector4 scaled(const QeVector4& v, float k)
{
    return QeVector4{v.x * k, v.y * k, v.z * k, 0.0f};
}

// The track's middle and how far its main track reaches from it, from points around the lap.
void mainTrackReach(const game::TrackSpace& space, QeVector4* centre, float* reach)
{
    // The samples are equally spaced by distance and their mean is the centre, so a long winding
    // part pulls the centre towards itself. On a circle of radius 200 the centre is the circle's
    // own and the reach is 200.
    constexpr uint32_t kSamples = 32;
    const float length = space.getMainLength();
    QeVector4 sum = {0, 0, 0, 0};
    QeMatrix4 at[kSamples];
    // The last sample is at 31/32 of the lap; a sample at the full length would count the start
    // twice.
    for (uint32_t i = 0; i < kSamples; ++i) {
        space.getTransformAtDistance(&at[i], length * float(i) / kSamples, nullptr);
        sum = qeVec4Add(sum, at[i].row[3]);
    }
    *centre = QeVector4{sum.x / kSamples, sum.y / kSamples, sum.z / kSamples, 1.0f};
    *reach = 0.0f;
    for (const QeMatrix4& m : at) {
        // Only the horizontal distance counts, so hills do not widen the ring of clouds.
        const float dx = m.row[3].x - centre->x, dz = m.row[3].z - centre->z;
        *reach = std::max(*reach, std::sqrt(dx * dx + dz * dz));
    }
}

// The road's frame at a lap fraction and the unit vector across it pointing away from the track's
// middle (outside) or towards it.
bool sideOfTheRoad(const game::TrackSpace& space, float fraction, const QeVector4& centre, bool outside, QeMatrix4* frame,
                   QeVector4* side)
{
    // The fraction must be at least 0 and below 1, or there is no frame and the caller gives up on
    // the props.
    if (!trackPickupTransform(space, fraction, 0.0f, frame))
        return false;
    const QeVector4 across = QeVector4{frame->row[0].x, frame->row[0].y, frame->row[0].z, 0.0f};
    // The sign tells on which side of the road the middle lies. With the right axis along +x and
    // the road 50 units to the +x side of the centre, away is 50: outside gives +x and inside
    // gives -x.
    const float away = (frame->row[3].x - centre.x) * across.x + (frame->row[3].z - centre.z) * across.z;
    *side = (away >= 0.0f) == outside ? across : scaled(across, -1.0f);
    return true;
}

// A sequencer set piece named for its track, standing at `eye` and looking at `target` (the
// camera's -Z towards it, +Y as near to up as the view allows).
TrackWorldObject sequencerViewObject(const std::string& track, const char* name, const QeVector4& eye,
                                     const QeVector4& target)
{
    // The eye and the target must differ and must not lie straight above one another, since either
    // case would make a length below zero and leave no axis to divide out.
    const QeVector4 toTarget = qeVec4Subtract(target, eye);
    const QeVector4 back = scaled(toTarget, -1.0f / qeVec3Length(toTarget));
    QeVector4 right = qeVec3Cross(QeVector4{0, 1, 0, 0}, back);
    right = scaled(right, 1.0f / qeVec3Length(right));
    // With the eye at (0, 0, 10) and the target at the origin, back is +z, right is +x and up is
    // +y. Back and right are already perpendicular unit vectors, so up needs no scaling.
    const QeVector4 up = qeVec3Cross(back, right);
    TrackWorldObject view;
    view.name = name;
    view.templateName = track + "_sequencer_spawn";
    view.transform = QeMatrix4{{{right.x, right.y, right.z, 0}, {up.x, up.y, up.z, 0}, {back.x, back.y, back.z, 0},
                                {eye.x, eye.y, eye.z, 1}}};
    // All the set pieces share one template and differ in this name, which is also the instance's
    // name.
    appendFormat(&view.overrides, "      <values name=\"spawn\">\n        <value name=\"trackname\" "
                                  "type=\"shortname\" value=\"%s\"/>\n      </values>\n", name);
    return view;
}

// The chequered marker over the finish line, its banner stretched across the road.
bool addFinishMarker(const game::TrackSpace& space, const std::string& track, std::vector<TrackWorldObject>* objects)
{
    // The marker stands at the first volume's start, the same frame that the "start_line" object
    // takes.
    const game::TrackVolumeList* main = space.findSpline(game::kTrackMain, 0);
    if (main == nullptr || main->getVolumeCount() == 0)
        return false;
    const game::TrackVolume* first = main->getVolume(0);
    const QeMatrix4& frame = first->getStartTransform();
    TrackWorldObject marker;
    marker.name = "finish_marker";
    marker.templateName = track + "_finish_marker";
    // Only the right axis is stretched, by half the road's width: offsets of -6 and 6 give a scale
    // of 6. A model reaching from -1 to 1 across then covers exactly the road.
    marker.transform = QeMatrix4{{scaled(frame.row[0], 0.5f * (first->getWidth(1) - first->getWidth(0))), frame.row[1],
                                  frame.row[2], frame.row[3]}};
    marker.transform.row[3].w = 1.0f;
    objects->push_back(marker);
    return true;
}

// Clouds in a ring above the track (one far "Vista" behind them), a grandstand with its crowd
// outside the main straight after the start and one before it, the podium's three platforms
// inside the straight at the start, a patch of shallow water across the road further on and the
// finish marker.
bool addPropObjects(const game::TrackSpace& space, const std::string& track, std::vector<TrackWorldObject>* objects)
{
    // The centre and reach decide the cloud ring and which side of the road counts as outside, so
    // they are computed before anything is placed. A false return can leave some props in the
    // list; writeTrackWorld then throws the whole world away.
    QeVector4 centre;
    float reach = 0.0f;
    mainTrackReach(space, &centre, &reach);
    const double pi = 3.14159265358979323846;
    // The loop runs once more than kClouds, and the extra pass makes the distant vista cloud.
    for (uint32_t i = 0; i <= TrackWorldLayout::kClouds; ++i) {
        const bool vista = i == TrackWorldLayout::kClouds;
        const float angle = vista ? 0.9f : float(2.0 * pi * i / TrackWorldLayout::kClouds);
        // The distance repeats after three clouds (70, 115 and 160 beyond the reach) and the
        // height after four (70, 92, 114 and 136). The two cycles differ in length, so the same
        // pair comes back only after twelve clouds.
        const float distance = vista ? reach + 700.0f : reach + 70.0f + 45.0f * float(i % 3);
        const float height = vista ? 190.0f : 70.0f + 22.0f * float(i % 4);
        const float scale = vista ? 4.0f : 1.0f + 0.25f * float(i % 3);
        TrackWorldObject cloud;
        char text[32];
        // Numbers start at 1 here, unlike the zero-based names of the grid and the cameras. The
        // vista cloud continues the same count.
        snprintf(text, sizeof(text), vista ? "Vista_cloud_%u" : "cloud_%u", i + 1);
        cloud.name = text;
        cloud.templateName = track + "_cloud";
        const float c = std::cos(angle), s = std::sin(angle);
        // A turn about the vertical axis with an even scale. The cloud stands at the centre plus
        // (c, 0, s) times the distance, so its turn follows its place in the ring.
        cloud.transform = QeMatrix4{{{c * scale, 0, -s * scale, 0},
                                     {0, scale, 0, 0},
                                     {s * scale, 0, c * scale, 0},
                                     {centre.x + c * distance, centre.y + height, centre.z + s * distance, 1}}};
        objects->push_back(cloud);
    }
    // Lap fractions, handed to sideOfTheRoad, so the stands keep their relative places on a track
    // of any length.
    const float stands[2] = {TrackWorldLayout::kStandAfterStart, TrackWorldLayout::kStandBeforeStart};
    for (uint32_t i = 0; i < 2; ++i) {
        QeMatrix4 frame;
        QeVector4 out;
        if (!sideOfTheRoad(space, stands[i], centre, true, &frame, &out))
            return false;
        TrackWorldObject stand;
        stand.name = "crowd_" + std::to_string(i + 1);
        stand.templateName = track + "_crowd";
        // The stand's x axis runs along the road and its z axis points away from the track's
        // middle. kStandAcross is measured from the road's centre line, not from its edge.
        stand.transform = QeMatrix4{{frame.row[2], frame.row[1], out,
                                     qeVec4Add(frame.row[3], scaled(out, TrackWorldLayout::kStandAcross))}};
        stand.transform.row[3].w = 1.0f;
        objects->push_back(stand);
    }
    QeMatrix4 frame;
    QeVector4 in;
    if (!sideOfTheRoad(space, TrackWorldLayout::kPodium, centre, false, &frame, &in))
        return false;
    // The winner's platform is in the middle and the highest. The second stands 4.5 units back
    // along the driving direction and the third 4.5 units ahead.
    const struct {
        int32_t place;
        float along, height;
    } platforms[] = {{1, 0.0f, 2.4f}, {2, -4.5f, 1.8f}, {3, 4.5f, 1.2f}};
    for (const auto& p : platforms) {
        TrackWorldObject podium;
        podium.name = "podium_" + std::to_string(p.place);
        podium.templateName = track + "_podium";
        const QeVector4 at = qeVec4Add(qeVec4Add(frame.row[3], scaled(in, TrackWorldLayout::kPodiumAcross)),
                                       scaled(frame.row[2], p.along));
        // The up axis carries the platform's height as its scale, so one model of unit height
        // serves all three places. The base stays on the level of the road.
        podium.transform = QeMatrix4{{frame.row[2], scaled(frame.row[1], p.height), in, at}};
        podium.transform.row[3].w = 1.0f;
        appendFormat(&podium.overrides, "      <values name=\"podium\">\n        <value name=\"platform_position\" "
                                        "type=\"int32\" value=\"%d\"/>\n      </values>\n", p.place);
        objects->push_back(podium);
        // Where the podium sequence puts the driver of this place: on the platform's top, facing
        // the road (a driver looks down its +z, a set piece's view down -z).
        const QeVector4 top = qeVec4Add(at, scaled(frame.row[1], p.height));
        const std::string place = "podium_place_" + std::to_string(p.place);
        objects->push_back(sequencerViewObject(track, place.c_str(), top, qeVec4Add(top, in)));
    }
    // The foot of the platform group, the same point the first platform stands on. The view is
    // built from it and not from one platform's top.
    const QeVector4 podiumFoot = qeVec4Add(frame.row[3], scaled(in, TrackWorldLayout::kPodiumAcross));
    // The vector "in" points from the road to the podium, so the negative distance moves the eye
    // back towards the road, and it looks at the podium from there.
    QeVector4 podiumEye = qeVec4Add(podiumFoot, scaled(in, -TrackWorldLayout::kPodiumViewDistance));
    podiumEye = qeVec4Add(podiumEye, scaled(frame.row[1], TrackWorldLayout::kPodiumViewHeight));
    objects->push_back(sequencerViewObject(track, "podium_view", podiumEye,
                                           qeVec4Add(podiumFoot, scaled(frame.row[1], TrackWorldLayout::kPodiumViewTarget))));
    QeMatrix4 start;
    QeVector4 startIn;
    if (!sideOfTheRoad(space, 0.0f, centre, false, &start, &startIn))
        return false;
    // The eye stands inside the track and past the start line, seen in the driving direction.
    QeVector4 gridEye = qeVec4Add(start.row[3], scaled(startIn, TrackWorldLayout::kGridViewAcross));
    gridEye = qeVec4Add(gridEye, scaled(start.row[2], TrackWorldLayout::kGridViewAhead));
    gridEye = qeVec4Add(gridEye, scaled(start.row[1], TrackWorldLayout::kGridViewHeight));
    // The target lies behind the start line, where trackGridTransform puts the karts, so the view
    // looks back along the grid at their fronts.
    objects->push_back(
        sequencerViewObject(track, "grid_view", gridEye, qeVec4Add(start.row[3], scaled(start.row[2], -TrackWorldLayout::kGridViewTargetBack))));
    TrackWorldObject water;
    water.name = "shallow_water";
    water.templateName = track + "_water";
    if (!trackPickupTransform(space, TrackWorldLayout::kShallowWater, 0.0f, &water.transform))
        return false;
    // The surface is raised along the road's own up axis, so it stays parallel to a sloping or
    // banked road.
    water.transform.row[3] = qeVec4Add(water.transform.row[3], scaled(water.transform.row[1], TrackWorldLayout::kWaterLift));
    water.transform.row[3].w = 1.0f;
    objects->push_back(water);
    return addFinishMarker(space, track, objects);
}

// The props' templates: each shows its model and carries its component.
void appendPropTemplates(std::string* out, const std::string& track)
{
    // These templates are written for every track, and writeTrackWorld includes them in the fixed
    // part of its template count. Adding or dropping one here means changing that number too.
    appendTemplate(out, track + "_cloud", {{"Model", "Model"}, {"cloud", "CloudComponent"}});
    *out += "    <defaults>\n      <values name=\"Model\">\n";
    appendAssetGuid(out, "uri", trackPropModelUri(track, "cloud"));
    *out += "      </values>\n    </defaults>\n  </template>\n";

    appendTemplate(out, track + "_crowd", {{"Model", "Model"}, {"logic", "Event"}, {"crowd", "CrowdComponent"}});
    *out += "    <defaults>\n      <values name=\"Model\">\n";
    appendAssetGuid(out, "uri", trackPropModelUri(track, "crowd"));
    *out += "      </values>\n      <values name=\"crowd\">\n"
            "        <value name=\"MinDelay\" type=\"float\" value=\"0.1\"/>\n"
            "        <value name=\"MaxDelay\" type=\"float\" value=\"0.8\"/>\n"
            "      </values>\n    </defaults>\n  </template>\n";

    // The platform's position is a default only; addPropObjects gives each of the three instances
    // its own place.
    appendTemplate(out, track + "_podium", {{"Model", "Model"}, {"podium", "PodiumComponent"}});
    *out += "    <defaults>\n      <values name=\"Model\">\n";
    appendAssetGuid(out, "uri", trackPropModelUri(track, "podium"));
    *out += "      </values>\n      <values name=\"podium\">\n"
            "        <value name=\"platform_position\" type=\"int32\" value=\"0\"/>\n"
            "      </values>\n    </defaults>\n  </template>\n";

    // The finish marker: hidden until a local player starts the final lap.
    appendTemplate(out, track + "_finish_marker", {{"Model", "Model"}, {"marker", "FinishLineComponent"}});
    *out += "    <defaults>\n      <values name=\"Model\">\n";
    appendAssetGuid(out, "uri", trackPropModelUri(track, "finish_marker"));
    *out += "      </values>\n    </defaults>\n  </template>\n";

    // The sequences' set pieces carry no model: they only give their tracks a place.
    appendTemplate(out, track + "_sequencer_spawn", {{"spawn", "SequencerSpawn"}});
    *out += "    <defaults>\n      <values name=\"spawn\">\n"
            "        <value name=\"trackname\" type=\"shortname\" value=\"unnamed\"/>\n"
            "      </values>\n    </defaults>\n  </template>\n";

    // The water's body is a trigger box whose top is the surface: it reaches down below the road.
    appendTemplate(out, track + "_water", {{"Model", "Model"}, {"body", "StaticPhysics"}, {"water", "ShallowWaterComponent"}});
    *out += "    <defaults>\n      <values name=\"Model\">\n";
    appendAssetGuid(out, "uri", trackPropModelUri(track, "water"));
    *out += "      </values>\n      <values name=\"body\">\n"
            "        <value name=\"shape\" type=\"shortname\" value=\"box\"/>\n"
            "        <value name=\"colour\" type=\"rgba\" value=\"40,120,220,255\"/>\n"
            "        <value name=\"has_local_xform\" type=\"bool\" value=\"true\"/>\n";
    // The box is centred on its local transform, so moving it down by half its depth puts its top
    // at the object's origin. A depth of 2 would give an offset of -1 and a box from -2 to 0.
    appendFormat(out, "        <value name=\"local_xform\" type=\"matrix4\" value=\"1,0,0,0,0,1,0,0,0,0,1,0,0,%.3f,0,1\"/>\n",
                 double(-0.5f * TrackWorldLayout::kWaterDepth));
    // The depth comes from the world layout but the width and length from the prop layout, so the
    // two sets of constants must be kept in step.
    appendFormat(out, "        <value name=\"size\" type=\"vector3\" value=\"%.3f,%.3f,%.3f\"/>\n",
                 double(TrackPropLayout::kWaterWidth), double(TrackWorldLayout::kWaterDepth), double(TrackPropLayout::kWaterLength));
    *out += "        <value name=\"radius\" type=\"float\" value=\"0\"/>\n"
            "        <value name=\"length\" type=\"float\" value=\"0\"/>\n"
            "        <value name=\"isTriggerZone\" type=\"bool\" value=\"true\"/>\n"
            "      </values>\n      <values name=\"water\">\n"
            "        <value name=\"ribbonWakeName\" type=\"dstring\" value=\"water_wake\"/>\n"
            "        <value name=\"maxWakes\" type=\"int32\" value=\"4\"/>\n"
            "      </values>\n    </defaults>\n  </template>\n";
}

// A spawner component's object: "<track>_<kind>_spawner" with one spawner component of the
// given factory and its spawnable type; spawning on, or off for a point that only places what
// its system asks for.
void appendSpawnerTemplate(std::string* out, const std::string& name, const char* component, const char* type,
                           bool spawning = true)
{
    // The component is always named "spawner", whatever its type, so the one values block below
    // fits each of the factories passed in.
    appendTemplate(out, name, {{"spawner", component}});
    appendFormat(out, "    <defaults>\n      <values name=\"spawner\">\n"
                      "        <value name=\"type\" type=\"dstring\" value=\"%s\"/>\n"
                      "        <value name=\"spawningActive\" type=\"bool\" value=\"%s\"/>\n"
                      "      </values>\n    </defaults>\n  </template>\n", type, spawning ? "true" : "false");
}

// The hat spawn trigger's object: the leader's and the second kart's delays of every kart class,
// a hat placed at the race start.
void appendHatTriggerTemplate(std::string* out, const std::string& name)
{
    appendTemplate(out, name, {{"hatTrigger", "HatSpawnTrigger"}});
    *out += "    <defaults>\n      <values name=\"hatTrigger\">\n";
    // Writes a pair of values per class, named like "50ccTimer" and "50ccTimer2nd". The classes
    // share the same two delays.
    for (const char* kartClass : {"50cc", "100cc", "150cc"})
        appendFormat(out, "        <value name=\"%sTimer\" type=\"float\" value=\"%.1f\"/>\n"
                          "        <value name=\"%sTimer2nd\" type=\"float\" value=\"%.1f\"/>\n",
                     kartClass, double(TrackWorldLayout::kHatLeaderDelay), kartClass, double(TrackWorldLayout::kHatSecondDelay));
    *out += "        <value name=\"StartSpawned\" type=\"bool\" value=\"true\"/>\n"
            "      </values>\n    </defaults>\n  </template>\n";
}

// The hat spawn points on the centre line and the hat spawn trigger.
bool addHatObjects(const game::TrackSpace& space, const std::string& track, std::vector<TrackWorldObject>* objects)
{
    // The number in the name is the index into the layout's table, so the order of that table
    // fixes the instance names and with them the ids.
    for (uint32_t i = 0; i < TrackWorldLayout::kHatSpawnCount; ++i) {
        TrackWorldObject spawn;
        spawn.name = "hat_spawn_" + std::to_string(i);
        spawn.templateName = track + "_hat_spawner";
        if (!trackPickupTransform(space, TrackWorldLayout::kHatSpawns[i], 0.0f, &spawn.transform))
            return false;
        objects->push_back(spawn);
    }
    TrackWorldObject trigger;
    trigger.name = "hat_spawn_trigger";
    trigger.templateName = track + "_hat_trigger";
    if (!trackPickupTransform(space, TrackWorldLayout::kHatTrigger, 0.0f, &trigger.transform))
        return false;
    objects->push_back(trigger);
    return true;
}

// The puddle points: placeable spawners of puddles whose own spawning is off, so only a wet
// weather lays a puddle there.
bool addPuddlePoints(const game::TrackSpace& space, const std::string& track, std::vector<TrackWorldObject>* objects)
{
    // The lap fractions and the offsets across the road are parallel tables, and entry i of each
    // describes the same point. Both need kPuddleCount entries.
    for (uint32_t i = 0; i < TrackWorldLayout::kPuddleCount; ++i) {
        TrackWorldObject point;
        point.name = "puddle_point_" + std::to_string(i);
        point.templateName = track + "_puddle_spawner";
        if (!trackPickupTransform(space, TrackWorldLayout::kPuddles[i], TrackWorldLayout::kPuddleAcross[i], &point.transform))
            return false;
        objects->push_back(point);
    }
    return true;
}

// Whether the track has a pit lane to mend damaged karts.
bool hasPitLane(const game::TrackSpace& space)
{
    // An empty pit list does not count. addPitLaneObjects applies the same test, so the repair row
    // is placed in exactly the case in which writeTrackWorld also writes the repair spawner's
    // template.
    for (uint32_t l = 0; l < space.getListCount(); ++l)
        if (space.getList(l)->kind == game::kTrackPit && space.getList(l)->getVolumeCount() != 0)
            return true;
    return false;
}

// The pickup spawners: the power-up rows, the floating pickup, the fuel row, the repair row of a
// track without a pit lane and the time-trial rows.
bool addPickupSpawners(const game::TrackSpace& space, const std::string& track, std::vector<TrackWorldObject>* objects)
{
    // Centres the lanes on the road. With 4 lanes and a step of 3 they would lie at -4.5, -1.5,
    // 1.5 and 4.5.
    const float firstLane = -0.5f * float(TrackWorldLayout::kPickupLanes - 1) * TrackWorldLayout::kPickupLaneStep;
    // Places one spawner per lane at a single lap fraction, with names like "powerup_row_0_2" for
    // row 0, lane 2. It stops at the first lane that cannot be placed, and each caller passes that
    // failure on.
    auto row = [&](const char* prefix, uint32_t index, float fraction, const std::string& templateName) {
        for (uint32_t lane = 0; lane < TrackWorldLayout::kPickupLanes; ++lane) {
            TrackWorldObject object;
            char text[48];
            snprintf(text, sizeof(text), "%s_%u_%u", prefix, index, lane);
            object.name = text;
            object.templateName = templateName;
            const float across = firstLane + float(lane) * TrackWorldLayout::kPickupLaneStep;
            if (!trackPickupTransform(space, fraction, across, &object.transform))
                return false;
            objects->push_back(object);
        }
        return true;
    };
    for (uint32_t i = 0; i < TrackWorldLayout::kPickupRowCount; ++i)
        if (!row("powerup_row", i, TrackWorldLayout::kPickupRows[i], track + "_powerup_spawner"))
            return false;
    TrackWorldObject floating;
    floating.name = "floating_pickup";
    floating.templateName = track + "_floating_spawner";
    if (!trackPickupTransform(space, TrackWorldLayout::kFloatingPickup, 0.0f, &floating.transform))
        return false;
    objects->push_back(floating);
    if (!row("fuel_row", 0, TrackWorldLayout::kFuelRow, track + "_fuel_spawner"))
        return false;
    // The test for a pit lane comes first, so on a track that has one the row is skipped without
    // counting as a failure.
    if (!hasPitLane(space) && !row("repair_row", 0, TrackWorldLayout::kRepairRow, track + "_repair_spawner"))
        return false;
    // These rows go into every world, next to the power-up rows; they differ in the template and
    // so in what they spawn.
    for (uint32_t i = 0; i < TrackWorldLayout::kTimeTrialRowCount; ++i)
        if (!row("timetrial_row", i, TrackWorldLayout::kTimeTrialRows[i], track + "_timetrial_spawner"))
            return false;
    return true;
}

} // namespace

// Gives the road's frame at a share of the lap, moved sideways along the frame's right axis; a
// positive value goes to the right. On failure the caller must not use *out.
bool trackPickupTransform(const game::TrackSpace& space, float fraction, float across, QeMatrix4* out)
{
    const float length = space.getMainLength();
    // The negated range check turns away NaN as well. A fraction of 1 is refused because it would
    // be the start line again, which is 0.
    if (!(fraction >= 0.0f && fraction < 1.0f) || !space.getTransformAtDistance(out, fraction * length, nullptr))
        return false;
    out->row[3].x += out->row[0].x * across;
    out->row[3].y += out->row[0].y * across;
    out->row[3].z += out->row[0].z * across;
    out->row[3].w = 1.0f;
    return true;
}

// The id depends on every character of the URI, so a reference and the asset it means must spell
// it identically. That is why URIs are built once and passed around as strings.
uint64_t trackAssetId(const std::string& uri)
{
    return qeMd5Hash64(uri.c_str());
}

// Places a slot behind the start line, two to a row, with the right-hand column set further back.
// False means that there is no main track, no such slot or no frame at that distance.
bool trackGridTransform(const game::TrackSpace& space, uint32_t slot, QeMatrix4* out)
{
    const game::TrackVolumeList* main = space.findSpline(game::kTrackMain, 0);
    if (main == nullptr || main->getVolumeCount() == 0 || slot >= TrackWorldLayout::kGridSlots)
        return false;
    // Slot 5, for example, is row 2, column 1: it stands the first-row distance, two row steps and
    // the stagger behind the line.
    const uint32_t row = slot / 2, column = slot % 2;
    const float back = TrackWorldLayout::kGridFirstRow + float(row) * TrackWorldLayout::kGridRowStep +
                       (column == 1 ? TrackWorldLayout::kGridStagger : 0.0f);
    // The distance is counted back from the end of the lap, because the start line is at distance
    // 0 and the grid is the last stretch before it.
    if (!space.getTransformAtDistance(out, space.getMainLength() - back, nullptr))
        return false;
    // Column 0 stands to the left of the centre line and column 1 to the right.
    const float across = column == 0 ? -TrackWorldLayout::kGridColumn : TrackWorldLayout::kGridColumn;
    out->row[3].x += out->row[0].x * across;
    out->row[3].y += out->row[0].y * across;
    out->row[3].z += out->row[0].z * across;
    out->row[3].w = 1.0f;
    return true;
}

// At least two digits, zero-padded: index 7 gives "camera_07". The index is the camera's place in
// the source, and the name also forms part of its spline document's URI.
std::string trackCameraName(uint32_t index)
{
    char text[16];
    snprintf(text, sizeof(text), "camera_%02u", index);
    return text;
}

// The road's frame at a distance in track units, on the centre line. Besides cameras it places
// movers, corners, gates, trophies and track objects, which pass a temporary TrackCamera with only
// the distance filled in. A distance at or past the lap's end is refused, not wrapped.
bool trackCameraZone(const game::TrackSpace& space, const TrackCamera& camera, QeMatrix4* out)
{
    if (camera.distance >= space.getMainLength() || !space.getTransformAtDistance(out, camera.distance, nullptr))
        return false;
    out->row[3].w = 1.0f;
    return true;
}

// The spinning bars' templates: the path node and the bar (a trigger box turning about its own up
// axis through two nodes, half a turn each).
static void appendMoverTemplates(std::string* out, const std::string& track)
{
    // The time and the angle are the values each node instance replaces; the easing stays as
    // written here.
    appendTemplate(out, track + "_mover_node", {{"node", "MoverNode"}});
    *out += "    <defaults>\n      <values name=\"node\">\n"
            "        <value name=\"AnimationTime\" type=\"float\" value=\"1\"/>\n"
            "        <value name=\"EaseInOutShape\" type=\"shortname\" value=\"linear\"/>\n"
            "        <value name=\"EaseInOutPoint1\" type=\"vector4\" value=\"0,0,0,0\"/>\n"
            "        <value name=\"EaseInOutPoint2\" type=\"vector4\" value=\"1,1,0,0\"/>\n"
            "        <value name=\"Angle\" type=\"float\" value=\"0\"/>\n"
            "      </values>\n    </defaults>\n  </template>\n";
    // The "path" component has no defaults, because the names of its nodes exist only per
    // instance.
    appendTemplate(out, track + "_spinner", {{"shape", "StaticPhysics"}, {"logic", "Event"}, {"settings", "MoverBase"},
                                             {"mover", "MoverSpinner"}, {"path", "Collection"}});
    *out += "    <defaults>\n      <values name=\"shape\">\n"
            "        <value name=\"shape\" type=\"shortname\" value=\"box\"/>\n"
            "        <value name=\"colour\" type=\"rgba\" value=\"230,120,40,255\"/>\n"
            "        <value name=\"has_local_xform\" type=\"bool\" value=\"false\"/>\n"
            "        <value name=\"local_xform\" type=\"matrix4\" value=\"1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1\"/>\n"
            "        <value name=\"size\" type=\"vector3\" value=\"14,2,1.5\"/>\n"
            "        <value name=\"radius\" type=\"float\" value=\"0\"/>\n"
            "        <value name=\"length\" type=\"float\" value=\"0\"/>\n"
            "        <value name=\"isTriggerZone\" type=\"bool\" value=\"true\"/>\n"
            "      </values>\n      <values name=\"settings\">\n"
            "        <value name=\"AnimTrigger\" type=\"bool\" value=\"true\"/>\n"
            "        <value name=\"LoopBehaviour\" type=\"shortname\" value=\"loop\"/>\n"
            "        <value name=\"DestroyOnCollision\" type=\"bool\" value=\"false\"/>\n"
            "        <value name=\"GhostOnCollision\" type=\"bool\" value=\"true\"/>\n"
            "        <value name=\"SlowOnCollision\" type=\"bool\" value=\"false\"/>\n"
            "        <value name=\"PushBackStrength\" type=\"float\" value=\"6\"/>\n"
            "        <value name=\"StartSpeed\" type=\"float\" value=\"1\"/>\n"
            "        <value name=\"StartDisabled\" type=\"bool\" value=\"false\"/>\n"
            "        <value name=\"NetworkHostControlled\" type=\"bool\" value=\"true\"/>\n"
            "      </values>\n      <values name=\"mover\">\n"
            "        <value name=\"AxisVector\" type=\"vector4\" value=\"0,1,0,0\"/>\n"
            "        <value name=\"OffsetVector\" type=\"vector4\" value=\"0,0,0,0\"/>\n"
            "      </values>\n    </defaults>\n  </template>\n";
}

// Each mover: its two path nodes (half a turn each), then the bar standing on the road.
static bool addMoverObjects(const game::TrackSpace& space, const std::string& track, const std::vector<TrackMover>& movers,
                     std::vector<TrackWorldObject>* objects)
{
    // Each mover adds three objects in a fixed order, so the nodes stand in the document before
    // the bar that names them.
    for (uint32_t i = 0; i < movers.size(); ++i) {
        const TrackMover& m = movers[i];
        // Only the distance matters to trackCameraZone, so the other camera fields keep their
        // initial values.
        TrackCamera at;
        at.distance = m.distance;
        QeMatrix4 place;
        if (!trackCameraZone(space, at, &place))
            return false;
        char base[32];
        snprintf(base, sizeof(base), "mover_%02u", i);
        // The same two suffixes are written into the bar's node1 and node2 values below. Changing
        // one without the other would break the link.
        const char* const nodes[2] = {"half", "full"};
        for (uint32_t n = 0; n < 2; ++n) {
            TrackWorldObject node;
            node.name = std::string(base) + "_" + nodes[n];
            node.templateName = track + "_mover_node";
            node.transform = place;
            // The nodes hold 180 and 360 degrees and the same time. Nine significant digits are
            // enough to read back exactly the float that was written.
            appendFormat(&node.overrides, "      <values name=\"node\">\n"
                                          "        <value name=\"AnimationTime\" type=\"float\" value=\"%.9g\"/>\n"
                                          "        <value name=\"Angle\" type=\"float\" value=\"%d\"/>\n"
                                          "      </values>\n",
                         double(m.seconds), n == 0 ? 180 : 360);
            objects->push_back(node);
        }
        TrackWorldObject bar;
        bar.name = base;
        bar.templateName = track + "_spinner";
        bar.transform = place;
        // The bar's box stands on the road.
        bar.transform.row[3] = qeVec4Add(bar.transform.row[3], scaled(bar.transform.row[1], 1.0f));
        bar.transform.row[3].w = 1.0f;
        // The height in this size is 2, which is why the bar was raised by 1: half its height.
        // Only the length and the push come from the source.
        appendFormat(&bar.overrides, "      <values name=\"shape\">\n"
                                     "        <value name=\"size\" type=\"vector3\" value=\"%.9g,2,1.5\"/>\n"
                                     "      </values>\n      <values name=\"settings\">\n"
                                     "        <value name=\"PushBackStrength\" type=\"float\" value=\"%.9g\"/>\n"
                                     "      </values>\n      <values name=\"path\">\n"
                                     "        <value name=\"node1\" type=\"dstring\" value=\"%s_half\"/>\n"
                                     "        <value name=\"node2\" type=\"dstring\" value=\"%s_full\"/>\n"
                                     "      </values>\n",
                     double(m.length), double(m.push), base, base);
        objects->push_back(bar);
    }
    return true;
}

// The corner spawners: a trigger box across the road at the entry and at the exit (the spawned
// corner trigger polls the spawner's box) and a flag spawner either side of the road at each.
static void appendCornerTemplates(std::string* out, const std::string& track)
{
    // The trigger needs both a box and a spawner, so its defaults hold two blocks. cornerID,
    // cornerName and CornerExit are filled in by addCornerObjects.
    appendTemplate(out, track + "_corner_trigger", {{"zone", "StaticPhysics"}, {"spawner", "CornerSpawnCmp"}});
    *out += "    <defaults>\n";
    appendZoneDefaults(out, "255,255,255,255");
    *out += "      <values name=\"spawner\">\n"
            "        <value name=\"type\" type=\"dstring\" value=\"CornerTrigger\"/>\n"
            "        <value name=\"cornerID\" type=\"int32\" value=\"0\"/>\n"
            "        <value name=\"cornerName\" type=\"dstring\" value=\"\"/>\n"
            "        <value name=\"CornerExit\" type=\"bool\" value=\"false\"/>\n"
            "      </values>\n    </defaults>\n  </template>\n";
    // Each pair is a template suffix and the type it spawns. addCornerObjects picks the same
    // suffixes, the first for the entry and the second for the exit.
    const char* const flags[2][2] = {{"_corner_flag", "CornerFlag"}, {"_corner_flag_end", "CornerFlagEnd"}};
    for (const auto& flag : flags) {
        appendTemplate(out, track + flag[0], {{"spawner", "CornerSpawnCmp"}});
        appendFormat(out, "    <defaults>\n      <values name=\"spawner\">\n"
                          "        <value name=\"type\" type=\"dstring\" value=\"%s\"/>\n"
                          "        <value name=\"cornerID\" type=\"int32\" value=\"0\"/>\n"
                          "        <value name=\"CornerExit\" type=\"bool\" value=\"false\"/>\n"
                          "      </values>\n    </defaults>\n  </template>\n", flag[1]);
    }
}

// A negative flag names the trigger and any other value one of its flags: "corner_03_entry" or
// "corner_03_exit_flag_1".
std::string trackCornerPieceName(uint32_t index, bool exitSide, int32_t flag)
{
    char text[40];
    if (flag < 0)
        snprintf(text, sizeof(text), "corner_%02u_%s", index, exitSide ? "exit" : "entry");
    else
        snprintf(text, sizeof(text), "corner_%02u_%s_flag_%d", index, exitSide ? "exit" : "entry", int(flag));
    return text;
}

// Adds six objects per corner: a trigger and two flags at the entry, then the same at the exit.
// All six carry the corner's index as their cornerID, which ties them together.
static bool addCornerObjects(const game::TrackSpace& space, const std::string& track, const std::vector<TrackCorner>& corners,
                             const ZoneBox& box, std::vector<TrackWorldObject>* objects)
{
    constexpr float kTriggerLength = 3.0f;  // along the road
    constexpr float kFlagBeyondRoad = 1.5f; // beside the road's edge
    for (uint32_t i = 0; i < corners.size(); ++i) {
        const TrackCorner& corner = corners[i];
        for (uint32_t side = 0; side < 2; ++side) {
            TrackCamera at;
            // The entry and exit are independent distances; nothing here requires the exit to be
            // the larger, so a corner may span the start line.
            at.distance = side == 0 ? corner.entry : corner.exit;
            QeMatrix4 place;
            if (!trackCameraZone(space, at, &place))
                return false;
            // The spawner block is left open on purpose. The trigger may still add the corner's
            // name to it, and the trigger and the flags each append the closing tag themselves.
            std::string settings;
            appendFormat(&settings, "      <values name=\"spawner\">\n"
                                    "        <value name=\"cornerID\" type=\"int32\" value=\"%u\"/>\n"
                                    "        <value name=\"CornerExit\" type=\"bool\" value=\"%s\"/>\n", i,
                         side == 1 ? "true" : "false");
            TrackWorldObject trigger;
            trigger.name = trackCornerPieceName(i, side == 1);
            trigger.templateName = track + "_corner_trigger";
            trigger.transform = place;
            // The box is centred on its object, so it is raised by half its height to stand on the
            // road.
            trigger.transform.row[3] = qeVec4Add(place.row[3], scaled(place.row[1], 0.5f * box.height));
            trigger.transform.row[3].w = 1.0f;
            appendFormat(&trigger.overrides, "      <values name=\"zone\">\n"
                                             "        <value name=\"size\" type=\"vector3\" value=\"%.3f,%.3f,%.3f\"/>\n"
                                             "      </values>\n",
                         double(box.width), double(box.height), double(kTriggerLength));
            trigger.overrides += settings;
            // Only the entry trigger receives the name. A corner without one keeps the template's
            // default.
            if (side == 0 && !corner.name.empty())
                appendFormat(&trigger.overrides, "        <value name=\"cornerName\" type=\"dstring\" value=\"%s\"/>\n",
                             corner.name.c_str());
            trigger.overrides += "      </values>\n";
            objects->push_back(trigger);
            for (int32_t flag = 0; flag < 2; ++flag) {
                TrackWorldObject marker;
                marker.name = trackCornerPieceName(i, side == 1, flag);
                marker.templateName = track + (side == 0 ? "_corner_flag" : "_corner_flag_end");
                marker.transform = place;
                // The flags stand symmetrically outside the trigger box: with a box 16 wide they
                // are at -9.5 and 9.5. The box already includes the margin of mainRoadBox, so the
                // flags clear even the widest part of the road.
                const float across = (flag == 0 ? -1.0f : 1.0f) * (0.5f * box.width + kFlagBeyondRoad);
                marker.transform.row[3] = qeVec4Add(place.row[3], scaled(place.row[0], across));
                marker.transform.row[3].w = 1.0f;
                marker.overrides = settings + "      </values>\n";
                objects->push_back(marker);
            }
        }
    }
    return true;
}

// The gate spawners (a trigger box across the road that the spawned gate polls) and the trophy
// spawn points (whose trophies the Catch The Trophy system places itself).
static void appendGateAndTrophyTemplates(std::string* out, const std::string& track, const TrackModeContent& modes)
{
    // Each template is written only when the source has such objects. writeTrackWorld tests the
    // same two lists when it counts the templates.
    if (!modes.gates.empty()) {
        appendTemplate(out, track + "_points_gate", {{"zone", "StaticPhysics"}, {"spawner", "GateSpawnaComp"}});
        *out += "    <defaults>\n";
        appendZoneDefaults(out, "255,215,0,255");
        *out += "      <values name=\"spawner\">\n"
                "        <value name=\"type\" type=\"dstring\" value=\"PointsGate\"/>\n"
                "        <value name=\"GateColour\" type=\"int32\" value=\"0\"/>\n"
                "      </values>\n    </defaults>\n  </template>\n";
    }
    if (!modes.trophies.empty()) {
        appendTemplate(out, track + "_trophy_spawner", {{"spawner", "PlaceSpawnaComp"}});
        *out += "    <defaults>\n      <values name=\"spawner\">\n"
                "        <value name=\"type\" type=\"dstring\" value=\"Trophy\"/>\n"
                "        <value name=\"spawningActive\" type=\"bool\" value=\"false\"/>\n"
                "      </values>\n    </defaults>\n  </template>\n";
    }
}

// Index 4 gives "points_gate_04". The index is the gate's place in the source, so reordering the
// gates changes the instance names and their ids.
std::string trackGateName(uint32_t index)
{
    char text[24];
    snprintf(text, sizeof(text), "points_gate_%02u", index);
    return text;
}

// Numbered by the position in the source's list of trophy distances, in the same way as the gates.
std::string trackTrophySpawnName(uint32_t index)
{
    char text[24];
    snprintf(text, sizeof(text), "trophy_spawn_%02u", index);
    return text;
}

// Puts the gates first and then the trophy points, each at its own distance along the centre line.
// Either list may be empty. False means that one distance lies off the main track, and the objects
// added before it stay in the list.
static bool addGateAndTrophyObjects(const game::TrackSpace& space, const std::string& track, const TrackModeContent& modes,
                                    const ZoneBox& box, std::vector<TrackWorldObject>* objects)
{
    constexpr float kGateLength = 3.0f;    // along the road
    constexpr float kTrophyHeight = 1.0f;  // above the road
    for (uint32_t i = 0; i < modes.gates.size(); ++i) {
        TrackCamera at;
        at.distance = modes.gates[i].distance;
        QeMatrix4 place;
        if (!trackCameraZone(space, at, &place))
            return false;
        TrackWorldObject gate;
        gate.name = trackGateName(i);
        gate.templateName = track + "_points_gate";
        gate.transform = place;
        // Raised by half the box's height, so the box rests on the road and a kart passes through
        // its lower part.
        gate.transform.row[3] = qeVec4Add(place.row[3], scaled(place.row[1], 0.5f * box.height));
        gate.transform.row[3].w = 1.0f;
        // The gate spans the same width as the camera zones. Its colour goes to the spawner as the
        // bare number.
        appendFormat(&gate.overrides, "      <values name=\"zone\">\n"
                                      "        <value name=\"size\" type=\"vector3\" value=\"%.3f,%.3f,%.3f\"/>\n"
                                      "      </values>\n      <values name=\"spawner\">\n"
                                      "        <value name=\"GateColour\" type=\"int32\" value=\"%d\"/>\n"
                                      "      </values>\n",
                     double(box.width), double(box.height), double(kGateLength), int(modes.gates[i].colour));
        objects->push_back(gate);
    }
    for (uint32_t i = 0; i < modes.trophies.size(); ++i) {
        TrackCamera at;
        at.distance = modes.trophies[i];
        QeMatrix4 place;
        if (!trackCameraZone(space, at, &place))
            return false;
        TrackWorldObject spawn;
        spawn.name = trackTrophySpawnName(i);
        spawn.templateName = track + "_trophy_spawner";
        spawn.transform = place;
        // A fixed lift along the road's up axis keeps the spawn point clear of the surface on
        // slopes too.
        spawn.transform.row[3] = qeVec4Add(place.row[3], scaled(place.row[1], kTrophyHeight));
        spawn.transform.row[3].w = 1.0f;
        objects->push_back(spawn);
    }
    return true;
}

// A pit lane: its zone, a trigger box across the lane (with the presence component a link needs), and the lane object, whose trigger watches
// the zone, with the presence and event components the trigger needs and the lane component the
// damage rules list.
static void appendPitLaneTemplates(std::string* out, const std::string& track)
{
    // The zone's template carries the size from appendZoneDefaults, which every pit zone instance
    // replaces with the width of its own lane.
    appendTemplate(out, track + "_pit_zone", {{"presence", "Exist"}, {"zone", "StaticPhysics"}});
    *out += "    <defaults>\n";
    appendZoneDefaults(out, "255,128,128,255");
    *out += "    </defaults>\n  </template>\n";
    // The trigger finds its zone by instance id. That id depends on the track and the branch, so
    // each lane instance writes its own over this default.
    appendTemplate(out, track + "_pit_lane",
                   {{"presence", "Exist"}, {"events", "Event"}, {"trigger", "Trigger"}, {"pitLane", "PitLaneComponent"}});
    *out += "    <defaults>\n      <values name=\"trigger\">\n"
            "        <value name=\"zoneObject\" type=\"worldobjectid\" value=\"00000000000000000000000000000000\"/>\n"
            "        <value name=\"activatorTag\" type=\"shortname\" value=\"\"/>\n"
            "      </values>\n    </defaults>\n  </template>\n";
}

// For a track "oval" and index 1 the path ends in "tracks/oval_shortcut_01_opening.xml". It is the
// one document URI here built outside writeTrackWorld's own prefix, so the two spellings of the
// track's path must match.
std::string trackShortcutOpeningUri(const char* name, int32_t index)
{
    char text[64];
    snprintf(text, sizeof(text), "_shortcut_%02d_opening.xml", int(index));
    return std::string(kUriPrefix) + "tracks/" + name + text;
}

// The index is the pit branch's own, not a running number, so the name still fits if other
// branches are added. Index 1 gives "pit_lane_01".
std::string trackPitLaneName(int32_t index)
{
    char text[24];
    snprintf(text, sizeof(text), "pit_lane_%02d", int(index));
    return text;
}

// One pit lane per pit branch, its zone at the start of the branch's middle volume (a tent
// branch's apex): the zone object "pit_lane_NN_zone" and the lane object "pit_lane_NN".
static uint32_t addPitLaneObjects(const game::TrackSpace& space, const std::string& track, std::vector<TrackWorldObject>* objects)
{
    // Returns how many lanes were placed. The caller uses zero or non-zero to choose between the
    // pit templates and the repair spawner's template.
    constexpr float kZoneHeight = 4.0f, kZoneLength = 6.0f;
    uint32_t lanes = 0;
    for (uint32_t l = 0; l < space.getListCount(); ++l) {
        const game::TrackVolumeList* list = space.getList(l);
        if (list->kind != game::kTrackPit || list->getVolumeCount() == 0)
            continue;
        // Integer division picks the middle: index 2 of four volumes, index 0 when there is only
        // one. The count is not zero here, so the index is valid.
        const game::TrackVolume* v = list->getVolume(list->getVolumeCount() / 2);
        TrackWorldObject zone;
        zone.name = trackPitLaneName(list->index) + "_zone";
        zone.templateName = track + "_pit_zone";
        zone.transform = v->getStartTransform();
        zone.transform.row[3] = qeVec4Add(zone.transform.row[3], scaled(zone.transform.row[1], 0.5f * kZoneHeight));
        // Moved forward by half its length, the centred box begins at the volume's start and
        // extends 6 units into it.
        zone.transform.row[3] = qeVec4Add(zone.transform.row[3], scaled(zone.transform.row[2], 0.5f * kZoneLength));
        zone.transform.row[3].w = 1.0f;
        // The width is that of this one volume, from edge to edge and without the margin that the
        // main road's box has.
        appendFormat(&zone.overrides, "      <values name=\"zone\">\n"
                                      "        <value name=\"size\" type=\"vector3\" value=\"%.3f,%.3f,%.3f\"/>\n"
                                      "      </values>\n",
                     double(v->getWidth(1) - v->getWidth(0)), double(kZoneHeight), double(kZoneLength));
        TrackWorldObject lane;
        lane.name = trackPitLaneName(list->index);
        lane.templateName = track + "_pit_lane";
        lane.transform = zone.transform;
        // The id is computed from the zone's name in the same way as when the instances are
        // written, so the trigger refers to the object added just below.
        appendFormat(&lane.overrides, "      <values name=\"trigger\">\n"
                                      "        <value name=\"zoneObject\" type=\"worldobjectid\" value=\"%s\"/>\n"
                                      "      </values>\n",
                     uniqueId(track, zone.name).c_str());
        objects->push_back(zone);
        objects->push_back(lane);
        ++lanes;
    }
    return lanes;
}

// A trigger or solid box of the given size, its colour and the rest of the shape's fields.
static void appendBoxShape(std::string* out, const char* component, const char* colour, float across, float height,
                           float along, bool trigger)
{
    // The size goes out as across, height, along, matching the right, up and forward axes of the
    // road's frame. The component's name is a parameter because the templates call their box
    // "shape", "zone" or "pad".
    appendFormat(out, "      <values name=\"%s\">\n"
                      "        <value name=\"shape\" type=\"shortname\" value=\"box\"/>\n"
                      "        <value name=\"colour\" type=\"rgba\" value=\"%s\"/>\n"
                      "        <value name=\"has_local_xform\" type=\"bool\" value=\"false\"/>\n"
                      "        <value name=\"local_xform\" type=\"matrix4\" value=\"1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1\"/>\n"
                      "        <value name=\"size\" type=\"vector3\" value=\"%.9g,%.9g,%.9g\"/>\n"
                      "        <value name=\"radius\" type=\"float\" value=\"0\"/>\n"
                      "        <value name=\"length\" type=\"float\" value=\"0\"/>\n"
                      "        <value name=\"isTriggerZone\" type=\"bool\" value=\"%s\"/>\n"
                      "      </values>\n",
                 component, colour, double(across), double(height), double(along), trigger ? "true" : "false");
}

// Used for the template and for each object's reference to it, so the two agree.
static std::string trackObjectTemplateName(const std::string& track, TrackObjectKind kind)
{
    return track + "_" + trackObjectKindName(kind);
}

// One template per kind of track object a source uses; sizes and times are the instances'.
static void appendTrackObjectTemplate(std::string* out, const std::string& track, TrackObjectKind kind)
{
    // Each case writes a whole template and returns. The boxes' sizes here are only defaults, but
    // the heights of the gate and the travellator have to fit the fixed lifts in addTrackObjects.
    const std::string name = trackObjectTemplateName(track, kind);
    switch (kind) {
    case eObjectSlider:
        appendTemplate(out, name, {{"shape", "StaticPhysics"}, {"logic", "Event"}, {"settings", "MoverBase"},
                                   {"mover", "MoverSpline"}});
        *out += "    <defaults>\n";
        // The instance replaces the length and supplies the spline, for which there is no default.
        appendBoxShape(out, "shape", "200,60,200,255", 2.0f, 2.0f, 4.0f, true);
        *out += "      <values name=\"settings\">\n"
                "        <value name=\"AnimTrigger\" type=\"bool\" value=\"true\"/>\n"
                "        <value name=\"LoopBehaviour\" type=\"shortname\" value=\"loop\"/>\n"
                "        <value name=\"DestroyOnCollision\" type=\"bool\" value=\"false\"/>\n"
                "        <value name=\"GhostOnCollision\" type=\"bool\" value=\"true\"/>\n"
                "        <value name=\"SlowOnCollision\" type=\"bool\" value=\"false\"/>\n"
                "        <value name=\"PushBackStrength\" type=\"float\" value=\"4\"/>\n"
                "        <value name=\"StartSpeed\" type=\"float\" value=\"1\"/>\n"
                "        <value name=\"StartDisabled\" type=\"bool\" value=\"false\"/>\n"
                "        <value name=\"NetworkHostControlled\" type=\"bool\" value=\"true\"/>\n"
                "      </values>\n      <values name=\"mover\">\n"
                "        <value name=\"AnimationTime\" type=\"float\" value=\"4\"/>\n"
                "        <value name=\"Interpolation\" type=\"shortname\" value=\"linear\"/>\n"
                "        <value name=\"Orientate\" type=\"bool\" value=\"false\"/>\n"
                "        <value name=\"OffsetVector\" type=\"vector4\" value=\"0,0,0,0\"/>\n"
                "      </values>\n    </defaults>\n  </template>\n";
        return;
    case eObjectGate:
        appendTemplate(out, name, {{"zone", "StaticPhysics"}, {"logic", "Event"}, {"gate", "ShortcutGate"}});
        *out += "    <defaults>\n";
        // The height of 4 is repeated in the instance's size, and the object is lifted by 2 to
        // stand on the road.
        appendBoxShape(out, "zone", "60,200,120,255", 6.0f, 4.0f, 2.0f, true);
        *out += "    </defaults>\n  </template>\n";
        return;
    case eObjectTravellator:
        appendTemplate(out, name, {{"zone", "StaticPhysics"}, {"logic", "Event"}, {"belt", "Travellator"}});
        *out += "    <defaults>\n";
        // The height of 3 goes with the lift of 1.5 used for the instances. The belt's speed of 0
        // is replaced by that of the source.
        appendBoxShape(out, "zone", "240,200,40,255", 6.0f, 3.0f, 6.0f, true);
        *out += "      <values name=\"belt\">\n"
                "        <value name=\"EventActivated\" type=\"bool\" value=\"false\"/>\n"
                "        <value name=\"Speed\" type=\"float\" value=\"0\"/>\n"
                "      </values>\n    </defaults>\n  </template>\n";
        return;
    case eObjectLilypad:
        appendTemplate(out, name, {{"pad", "StaticPhysics"}, {"logic", "Event"}, {"lilypad", "Lillypad"}});
        *out += "    <defaults>\n";
        // The only track object with a solid box: karts drive on the pad, while the other boxes
        // merely notice them.
        appendBoxShape(out, "pad", "60,160,60,255", 6.0f, TrackObjectLayout::kPadThickness, 6.0f, false);
        // How far the pad sinks and how it comes back are the same for every pad. The time it
        // takes to go down is set per instance.
        appendFormat(out, "      <values name=\"lilypad\">\n"
                          "        <value name=\"timeToLower\" type=\"float\" value=\"1\"/>\n"
                          "        <value name=\"distanceToLower\" type=\"float\" value=\"%.9g\"/>\n"
                          "        <value name=\"delayBeforeRise\" type=\"float\" value=\"%.9g\"/>\n"
                          "        <value name=\"timeToRise\" type=\"float\" value=\"%.9g\"/>\n"
                          "      </values>\n    </defaults>\n  </template>\n",
                     double(TrackObjectLayout::kPadSink), double(TrackObjectLayout::kPadDelayBeforeRise),
                     double(TrackObjectLayout::kPadTimeToRise));
        return;
    case eObjectFountain:
        // A fountain has no shape and no settings here, so the template closes without a defaults
        // block.
        appendTemplate(out, name, {{"logic", "Event"}, {"fountain", "Fountain"}});
        *out += "  </template>\n";
        return;
    case eObjectTrain:
        // The carriage's model, body and animation are shared by all trains. The loop, the speed
        // and the start time belong to the instance.
        appendTemplate(out, name, {{"spawner", "TrainSpawner"}});
        *out += "    <defaults>\n      <values name=\"spawner\">\n";
        appendAssetGuid(out, "ModelURI", kTrainCarriageModel);
        appendAssetGuid(out, "CollisionURI", kTrainCarriageBody);
        appendAssetGuid(out, "AnimationURI", kTrainCarriageClip);
        *out += "        <value name=\"enableCollision\" type=\"bool\" value=\"true\"/>\n"
                "        <value name=\"enableAnimation\" type=\"bool\" value=\"true\"/>\n"
                "      </values>\n    </defaults>\n  </template>\n";
        return;
    case eObjectJump:
        // The zone starts the jump and the path gives its curve, so one object carries both. The
        // size, path and duration are replaced per instance.
        appendTemplate(out, name, {{"zone", "StaticPhysics"}, {"path", "SplineAnimation"}, {"jump", "SplineJmpTrigr"}});
        *out += "    <defaults>\n";
        appendBoxShape(out, "zone", "255,140,0,255", 20.0f, TrackObjectLayout::kJumpZoneHeight,
                       TrackObjectLayout::kJumpZoneLength, true);
        *out += "      <values name=\"path\">\n"
                "        <value name=\"SplineAsset\" type=\"assetguid\" value=\"0x0\"/>\n"
                "        <value name=\"Interpolation\" type=\"shortname\" value=\"catmullrom\"/>\n"
                "      </values>\n      <values name=\"jump\">\n"
                "        <value name=\"jumpDuration\" type=\"float\" value=\"2\"/>\n"
                "      </values>\n    </defaults>\n  </template>\n";
        return;
    // Not a kind but the number of kinds; it writes nothing. addTrackObjects refuses it, so it
    // does not reach the list of templates either.
    case eObjectKindCount:
        return;
    }
}

// A train's loop: a closed circle of knots round its centre beside the road, a carriage's
// height above it, starting on the side nearest the road. Knots are authored z-up.
static bool trainSplineDocument(const QeMatrix4& frame, const TrackObjectPlace& o, const std::string& name, std::string* out)
{
    constexpr uint32_t kKnots = 16;
    // The object's length is the loop's circumference: 100 units give a radius of about 15.9.
    const float radius = o.length / (2.0f * 3.14159265f);
    appendFormat(out, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<IXOAsset>\n  <ResourceData>\n"
                      "    <Spline name=\"%s\" count=\"%u\" closed=\"true\">\n", name.c_str(), kKnots);
    for (uint32_t i = 0; i < kKnots; ++i) {
        // Sixteen knots at steps of 22.5 degrees. The angle stops short of the full turn because
        // the spline is marked closed, and repeating the first knot would add a segment of no
        // length.
        const float angle = 2.0f * 3.14159265f * float(i) / float(kKnots);
        // With side 30 and radius 10 the loop starts at 20 across, is at 30 and 10 ahead after a
        // quarter turn, and reaches 40 after half a turn. The first knot must match the place
        // addTrackObjects gives the spawner.
        const float across = o.side - radius * std::cos(angle);
        const float along = radius * std::sin(angle);
        const QeVector4 at = besideTheRoad(frame, across, TrackObjectLayout::kCarriageLift, along);
        // Sizes so large that a sum overflows would put "inf" or "nan" into the document, so the
        // world is refused instead.
        if (!std::isfinite(at.x) || !std::isfinite(at.y) || !std::isfinite(at.z))
            return false;
        appendFormat(out, "      <Knot x=\"%.3f\" y=\"%.3f\" z=\"%.3f\"/>\n", double(at.x), double(-at.z), double(at.y));
    }
    *out += "    </Spline>\n  </ResourceData>\n</IXOAsset>\n";
    return true;
}

// A spline jump's path: an arc over the road's centre from the trigger to `length` further on,
// each knot on the road's own frame at its distance. Knots are authored z-up.
static bool jumpPathDocument(const game::TrackSpace& space, const TrackObjectPlace& o, const std::string& name,
                             std::string* out)
{
    // The parts below divide by knots - 1, so the layout must ask for at least two knots.
    const uint32_t knots = TrackObjectLayout::kJumpKnots;
    appendFormat(out, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<IXOAsset>\n  <ResourceData>\n"
                      "    <Spline name=\"%s\" count=\"%u\" closed=\"false\">\n", name.c_str(), knots);
    for (uint32_t i = 0; i < knots; ++i) {
        const float part = float(i) / float(knots - 1);
        TrackCamera along;
        // The whole arc has to end before the end of the lap. Unlike a camera's flight it is not
        // wrapped past the start line, and a landing beyond it makes the world fail.
        along.distance = o.distance + part * o.length;
        QeMatrix4 frame;
        if (!trackCameraZone(space, along, &frame))
            return false;
        // Half a sine wave: the lift is kJumpStartLift at both ends and higher by kJumpHeight in
        // the middle. It is added to the road's height at each knot, so the arc follows hills
        // underneath.
        const float lift = TrackObjectLayout::kJumpStartLift + TrackObjectLayout::kJumpHeight * std::sin(3.14159265f * part);
        const QeVector4 at = besideTheRoad(frame, o.side, lift, 0.0f);
        if (!std::isfinite(at.x) || !std::isfinite(at.y) || !std::isfinite(at.z))
            return false;
        appendFormat(out, "      <Knot x=\"%.3f\" y=\"%.3f\" z=\"%.3f\"/>\n", double(at.x), double(-at.z), double(at.y));
    }
    *out += "    </Spline>\n  </ResourceData>\n</IXOAsset>\n";
    return true;
}

// The spline a slider runs along: from one side of its sweep to the other and back, a box's
// height above the road. Knots are authored z-up.
static bool sliderSplineDocument(const QeMatrix4& frame, const TrackObjectPlace& o, const std::string& name, std::string* out)
{
    // With side 0 and width 8 the knots are at -4, 4 and -4. Coming back to the first place
    // matters because the slider's template loops, and a spline ending elsewhere would make the
    // box jump.
    const float sides[3] = {o.side - 0.5f * o.width, o.side + 0.5f * o.width, o.side - 0.5f * o.width};
    appendFormat(out, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<IXOAsset>\n  <ResourceData>\n"
                      "    <Spline name=\"%s\" count=\"3\" closed=\"false\">\n", name.c_str());
    for (const float side : sides) {
        const QeVector4 at = besideTheRoad(frame, side, TrackObjectLayout::kSliderLift, 0.0f);
        if (!std::isfinite(at.x) || !std::isfinite(at.y) || !std::isfinite(at.z))
            return false;
        appendFormat(out, "      <Knot x=\"%.3f\" y=\"%.3f\" z=\"%.3f\"/>\n", double(at.x), double(-at.z), double(at.y));
    }
    *out += "    </Spline>\n  </ResourceData>\n</IXOAsset>\n";
    return true;
}

// Each object on the road's frame at its distance, moved across by its side and lifted by its kind;
// a slider's spline document joins the world's documents.
static bool addTrackObjects(const game::TrackSpace& space, const std::string& track, const std::string& prefix,
                            const std::vector<TrackObjectPlace>& places, TrackWorld* world)
{
    // One counter per kind, so each kind is numbered from zero on its own and adding a train does
    // not rename the sliders.
    uint32_t index[eObjectKindCount] = {};
    for (const TrackObjectPlace& o : places) {
        // The kind is used as an index into that array just below, so it must be checked first.
        if (o.kind >= eObjectKindCount)
            return false;
        TrackCamera at;
        at.distance = o.distance;
        QeMatrix4 frame;
        if (!trackCameraZone(space, at, &frame))
            return false;
        TrackWorldObject object;
        char text[48];
        snprintf(text, sizeof(text), "%s_%02u", trackObjectKindName(o.kind), index[o.kind]++);
        object.name = text;
        object.templateName = trackObjectTemplateName(track, o.kind);
        object.transform = frame;
        // How far the object's origin is above the road. A centred box needs half its height;
        // kinds that need nothing leave it at zero.
        float lift = 0.0f;
        switch (o.kind) {
        case eObjectSlider: {
            TrackWorldDocument document;
            // Made from the object's name, which is unique within the track, so no two documents
            // share a URI.
            document.uri = prefix + "_" + object.name + ".xml";
            if (!sliderSplineDocument(frame, o, object.name, &document.text))
                return false;
            lift = TrackObjectLayout::kSliderLift;
            // The slider stands at the first knot of its spline, side minus half the sweep, at the
            // same lift the document uses. The two calculations have to stay equal.
            object.transform.row[3] = besideTheRoad(frame, o.side - 0.5f * o.width, lift, 0.0f);
            appendFormat(&object.overrides, "      <values name=\"shape\">\n"
                                            "        <value name=\"size\" type=\"vector3\" value=\"2,2,%.9g\"/>\n"
                                            "      </values>\n      <values name=\"mover\">\n"
                                            "        <value name=\"Spline\" type=\"assetguid\" value=\"0x%016llx\"/>\n"
                                            "        <value name=\"AnimationTime\" type=\"float\" value=\"%.9g\"/>\n"
                                            "      </values>\n",
                         double(o.length), static_cast<unsigned long long>(trackAssetId(document.uri)), double(o.seconds));
            // The document holds the text to be written out and the name list announces the asset,
            // so both need an entry.
            world->documents.push_back(document);
            world->assetNames.push_back(document.uri);
            object.transform.row[3].w = 1.0f;
            world->objects.push_back(object);
            // The transform is final here. Going on to the shared code after the switch would move
            // the box to the middle of its sweep.
            continue;
        }
        case eObjectTrain: {
            TrackWorldDocument document;
            document.uri = prefix + "_" + object.name + ".xml";
            if (!trainSplineDocument(frame, o, object.name, &document.text))
                return false;
            // The spawner stands at the loop's first knot, where each carriage starts.
            const float radius = o.length / (2.0f * 3.14159265f);
            object.transform.row[3] = besideTheRoad(frame, o.side - radius, TrackObjectLayout::kCarriageLift, 0.0f);
            // The seconds are a start time for a train, while for a slider they are the time of
            // one run. Their meaning depends on the kind.
            appendFormat(&object.overrides, "      <values name=\"spawner\">\n"
                                            "        <value name=\"Spline\" type=\"assetguid\" value=\"0x%016llx\"/>\n"
                                            "        <value name=\"Speed\" type=\"float\" value=\"%.9g\"/>\n"
                                            "        <value name=\"StartTime\" type=\"float\" value=\"%.9g\"/>\n"
                                            "      </values>\n",
                         static_cast<unsigned long long>(trackAssetId(document.uri)), double(o.speed), double(o.seconds));
            world->documents.push_back(document);
            world->assetNames.push_back(document.uri);
            object.transform.row[3].w = 1.0f;
            world->objects.push_back(object);
            // Skips the shared placement for the same reason as the slider: the spawner belongs on
            // the loop, not at its centre.
            continue;
        }
        case eObjectJump: {
            TrackWorldDocument document;
            document.uri = prefix + "_" + object.name + ".xml";
            if (!jumpPathDocument(space, o, object.name, &document.text))
                return false;
            // Unlike the slider and the train, a jump's trigger box stands at the object's own
            // side of the road, so this case ends with a break and is placed after the switch.
            lift = 0.5f * TrackObjectLayout::kJumpZoneHeight;
            appendFormat(&object.overrides, "      <values name=\"zone\">\n"
                                            "        <value name=\"size\" type=\"vector3\" value=\"%.9g,%.9g,%.9g\"/>\n"
                                            "      </values>\n      <values name=\"path\">\n"
                                            "        <value name=\"SplineAsset\" type=\"assetguid\" value=\"0x%016llx\"/>\n"
                                            "      </values>\n      <values name=\"jump\">\n"
                                            "        <value name=\"jumpDuration\" type=\"float\" value=\"%.9g\"/>\n"
                                            "      </values>\n",
                         double(o.width), double(TrackObjectLayout::kJumpZoneHeight),
                         double(TrackObjectLayout::kJumpZoneLength),
                         static_cast<unsigned long long>(trackAssetId(document.uri)), double(o.seconds));
            world->documents.push_back(document);
            world->assetNames.push_back(document.uri);
            break;
        }
        case eObjectGate:
            // Half of the height of 4 written in the size below.
            lift = 2.0f;
            appendFormat(&object.overrides, "      <values name=\"zone\">\n"
                                            "        <value name=\"size\" type=\"vector3\" value=\"%.9g,4,%.9g\"/>\n"
                                            "      </values>\n",
                         double(o.width), double(o.length));
            break;
        case eObjectTravellator:
            // Half of the height of 3 written in the size below.
            lift = 1.5f;
            appendFormat(&object.overrides, "      <values name=\"zone\">\n"
                                            "        <value name=\"size\" type=\"vector3\" value=\"%.9g,3,%.9g\"/>\n"
                                            "      </values>\n      <values name=\"belt\">\n"
                                            "        <value name=\"Speed\" type=\"float\" value=\"%.9g\"/>\n"
                                            "      </values>\n",
                         double(o.width), double(o.length), double(o.speed));
            break;
        case eObjectLilypad:
            // Its top just above the road: it sinks into the road under a kart.
            lift = TrackObjectLayout::kPadTopAboveRoad - 0.5f * TrackObjectLayout::kPadThickness;
            // The width and length come from the source but the thickness from the layout, as the
            // lift above was worked out from that same thickness.
            appendFormat(&object.overrides, "      <values name=\"pad\">\n"
                                            "        <value name=\"size\" type=\"vector3\" value=\"%.9g,%.9g,%.9g\"/>\n"
                                            "      </values>\n      <values name=\"lilypad\">\n"
                                            "        <value name=\"timeToLower\" type=\"float\" value=\"%.9g\"/>\n"
                                            "      </values>\n",
                         double(o.width), double(TrackObjectLayout::kPadThickness), double(o.length), double(o.seconds));
            break;
        // A fountain stands directly on the road and needs no overrides.
        case eObjectFountain:
        case eObjectKindCount:
            break;
        }
        // Common placement for the kinds that left the switch with break.
        object.transform.row[3] = besideTheRoad(frame, o.side, lift, 0.0f);
        object.transform.row[3].w = 1.0f;
        world->objects.push_back(object);
    }
    return true;
}

// Places all objects first and writes the texts afterwards, because the counts and the choice of
// templates depend on what was placed. If anything does not fit, the result is an empty TrackWorld
// and not a partial one. Without a main track the result is empty as well.
TrackWorld writeTrackWorld(const game::TrackSpace& space, const char* name, const std::vector<TrackCamera>& cameras,
                           const std::vector<TrackMover>& movers, const std::vector<TrackObjectPlace>& places,
                           const TrackModeContent& modes, const std::vector<std::string>& sequencerDocuments,
                           const std::vector<TrackBranch>& branches)
{
    TrackWorld world;
    const game::TrackVolumeList* main = space.findSpline(game::kTrackMain, 0);
    // The code below and its helpers use the main list and its volume 0 without asking again, so
    // this check has to come first.
    if (main == nullptr || main->getVolumeCount() == 0)
        return world;
    const std::string track(name);
    // Everything that belongs to the track is named by adding a suffix to this prefix, which keeps
    // the assets of two tracks apart.
    const std::string prefix = std::string(kUriPrefix) + "tracks/" + track;
    const std::string splines = prefix + "_splines.bxml", design = prefix + "_design.bxml", art = prefix + "_art.bxml";
    const std::string ground = prefix + "_ground.trn", templates = prefix + "_templates.xml";
    const std::string instances = prefix + "_instances.xml", materials = std::string(kUriPrefix) + kMaterials;
    const std::string aiSplines = prefix + "_ai_splines.xml";
    // Every asset the two bundles name is collected in this list. Render entries and documents are
    // appended as they become known.
    world.assetNames = {materials, ground, splines, design, art, aiSplines, templates, instances};
    const std::vector<TrackRenderEntry> render = trackRenderEntries(track);
    for (const TrackRenderEntry& e : render)
        world.assetNames.push_back(e.uri);

    const std::string trackTemplate = track + "_track", gridTemplate = track + "_grid_slot";
    const std::string startTemplate = track + "_start_line", triggerTemplate = track + "_racing_line_trigger";
    const std::string sceneryTemplate = track + "_scenery", skyTemplate = track + "_sky";
    const std::string lightTemplate = track + "_key_light", aiTemplate = track + "_ai";

    // Objects: the track at the origin, the grid, the start line, then one trigger after each
    // racing-line patch.
    TrackWorldObject object;
    object.name = "track";
    object.templateName = trackTemplate;
    qeMatrixIdentity(&object.transform);
    world.objects.push_back(object);
    for (uint32_t slot = 0; slot < TrackWorldLayout::kGridSlots; ++slot) {
        // A fresh object for each slot, so nothing set for the one before carries over.
        object = TrackWorldObject();
        char text[32];
        snprintf(text, sizeof(text), "grid_%02u", slot);
        object.name = text;
        object.templateName = gridTemplate;
        // A slot number of zero or more makes the instance writer add a GridIndex value. Other
        // objects keep the initial value.
        object.gridIndex = int32_t(slot);
        if (!trackGridTransform(space, slot, &object.transform))
            return TrackWorld();
        world.objects.push_back(object);
    }
    // Clears the grid index of the last slot, which would otherwise be written for the start line
    // too.
    object = TrackWorldObject();
    object.name = "start_line";
    object.templateName = startTemplate;
    object.transform = main->getVolume(0)->getStartTransform();
    object.transform.row[3].w = 1.0f;
    world.objects.push_back(object);
    const uint32_t count = main->getVolumeCount();
    // A trigger goes where a patch ends: the volume before has the racing line and this one has
    // not. With the line on volumes 4 to 6, the trigger stands at the start of volume 7 and is
    // called "racing_line_trigger_007".
    for (uint32_t i = 1; i < count; ++i) {
        if (!trackGroundHasRacingLine(i - 1) || trackGroundHasRacingLine(i))
            continue;
        object = TrackWorldObject();
        char text[40];
        snprintf(text, sizeof(text), "racing_line_trigger_%03u", i);
        object.name = text;
        object.templateName = triggerTemplate;
        object.transform = main->getVolume(i)->getStartTransform();
        object.transform.row[3].w = 1.0f;
        world.objects.push_back(object);
    }

    std::vector<TrackZoneKind> zoneKinds; // in the order the source first uses them
    // Measured once and used for the camera zones, the corner triggers and the points gates, so
    // all of them are equally wide and high.
    const ZoneBox box = mainRoadBox(space);
    for (uint32_t i = 0; i < cameras.size(); ++i) {
        const TrackCamera& camera = cameras[i];
        object = TrackWorldObject();
        object.name = trackCameraName(i);
        object.templateName = zoneTemplateName(track, camera.kind);
        // Each kind is listed once, since two cameras of the same kind share a template.
        if (std::find(zoneKinds.begin(), zoneKinds.end(), camera.kind) == zoneKinds.end())
            zoneKinds.push_back(camera.kind);
        if (!trackCameraZone(space, camera, &object.transform)) {
            qeTrace("track world: camera %u at %.1f m is past the main track\n", i, double(camera.distance));
            return TrackWorld();
        }
        // Stays zero for the kinds without a flight; zoneOverrides writes it for spline cameras
        // only.
        uint64_t splineAsset = 0;
        if (camera.kind == eZoneSpline) {
            TrackWorldDocument document;
            document.uri = prefix + "_" + object.name + ".xml";
            if (!cameraSplineDocument(space, camera, object.name, &document.text))
                return TrackWorld();
            // The id the zone refers to is the hash of the document's URI, and the bundle lists
            // the document under that same URI.
            splineAsset = trackAssetId(document.uri);
            world.documents.push_back(document);
            world.assetNames.push_back(document.uri);
        }
        // Has to run before the lift below, because the camera's place is measured from the road
        // and not from the middle of the box.
        object.overrides = zoneOverrides(camera, box, object.transform, splineAsset);
        // The box stands on the road.
        const float lift = 0.5f * box.height;
        object.transform.row[3].x += object.transform.row[1].x * lift;
        object.transform.row[3].y += object.transform.row[1].y * lift;
        object.transform.row[3].z += object.transform.row[1].z * lift;
        world.objects.push_back(object);
    }
    // These groups are placed at fixed fractions of the lap from the layout, so a failure is a
    // matter of the track and not of the lists in the source.
    if (!addPickupSpawners(space, track, &world.objects) || !addHatObjects(space, track, &world.objects) ||
        !addPuddlePoints(space, track, &world.objects)) {
        qeTrace("track world: the pickup spawners do not fit on the main track\n");
        return TrackWorld();
    }
    addSceneryObjects(track, &world.objects);
    object = TrackWorldObject();
    object.name = "ai";
    object.templateName = aiTemplate;
    // The AI object only refers to the spline data, so its place has no meaning and it stands at
    // the origin.
    qeMatrixIdentity(&object.transform);
    world.objects.push_back(object);
    if (!addPropObjects(space, track, &world.objects)) {
        qeTrace("track world: the props do not fit on the main track\n");
        return TrackWorld();
    }
    if (!addMoverObjects(space, track, movers, &world.objects)) {
        qeTrace("track world: a mover is past the main track\n");
        return TrackWorld();
    }
    if (!addCornerObjects(space, track, modes.corners, box, &world.objects)) {
        qeTrace("track world: a corner is past the main track\n");
        return TrackWorld();
    }
    if (!addGateAndTrophyObjects(space, track, modes, box, &world.objects)) {
        qeTrace("track world: a gate or trophy spawn point is past the main track\n");
        return TrackWorld();
    }
    // Takes the whole world and not just the objects, because sliders, trains and jumps also add
    // documents and asset names.
    if (!addTrackObjects(space, track, prefix, places, &world)) {
        qeTrace("track world: a track object is past the main track\n");
        return TrackWorld();
    }
    // Having no pit lane is a normal result, not an error. The count is kept for the choice of
    // templates below.
    const uint32_t pitLanes = addPitLaneObjects(space, track, &world.objects);
    // Each sequencer document is an XML asset of the track that its own "Sequencer" object reads.
    const std::string sequencerTemplate = track + "_sequencer";
    for (size_t i = 0; i < sequencerDocuments.size(); ++i) {
        TrackWorldDocument document;
        // Numbered by position in the list, and the object below takes the same number, so a
        // document and its reader can be matched by name.
        document.uri = prefix + "_sequencer_" + std::to_string(i) + ".xml";
        document.text = sequencerDocuments[i];
        object = TrackWorldObject();
        object.name = "sequencer_" + std::to_string(i);
        object.templateName = sequencerTemplate;
        qeMatrixIdentity(&object.transform);
        object.overrides = "      <values name=\"sequencer\">\n";
        // Written as an override, since the shared template cannot know which document an object
        // reads.
        appendAssetGuid(&object.overrides, "sequencerData", document.uri);
        object.overrides += "      </values>\n";
        world.objects.push_back(object);
        world.assetNames.push_back(document.uri);
        world.documents.push_back(document);
    }
    for (const TrackBranch& branch : branches) {
        // An opening graph is made only for a shortcut that needs activating and stays open for
        // some time. The negated comparison also skips a NaN time.
        if (branch.kind != game::kTrackShortcut || !branch.needsActivation || !(branch.openedFor > 0.0f))
            continue;
        TrackWorldDocument document;
        document.uri = trackShortcutOpeningUri(name, branch.index);
        document.text = shortcutOpeningGraph(branch.index, branch.openedFor);
        // This type is what the bundle code tests to hold the graphs back until after the
        // instances.
        document.type = kEventGraphDocumentType;
        world.assetNames.push_back(document.uri);
        world.documents.push_back(document);
    }
    std::vector<TrackObjectKind> objectKinds; // in the order the source first uses them
    for (const TrackObjectPlace& o : places)
        if (std::find(objectKinds.begin(), objectKinds.end(), o.kind) == objectKinds.end())
            objectKinds.push_back(o.kind);

    std::string& t = world.templates;
    // The count must equal the number of appendTemplate calls that follow. The fixed 21 are the
    // templates every track gets, and each further term repeats the condition under which its
    // templates are written. With no pit lanes, movers, cameras or extras the count is 22, because
    // the repair spawner is added.
    appendFormat(&t, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- The objects of track %s, written by track_builder. -->\n"
                     "<templates count=\"%zu\">\n", name,
                 21 + (pitLanes == 0 ? 1 : 0) + zoneKinds.size() + (movers.empty() ? 0 : 2) + (modes.corners.empty() ? 0 : 3) +
                     (modes.gates.empty() ? 0 : 1) + (modes.trophies.empty() ? 0 : 1) +
                     objectKinds.size() + (pitLanes == 0 ? 0 : 2) + (sequencerDocuments.empty() ? 0 : 1));
    appendTemplate(&t, trackTemplate, {{"trackSpace", "TrackSpaceComponent"}});
    t += "    <defaults>\n      <values name=\"trackSpace\">\n";
    // The ids are hashes of the same three strings that the bundle later lists as assets and as
    // dependencies of the templates.
    appendAssetGuid(&t, "trackSpaceSpline", splines);
    appendAssetGuid(&t, "trackSpaceData", design);
    appendAssetGuid(&t, "trackSpaceDataArt", art);
    t += "      </values>\n    </defaults>\n  </template>\n";
    // The default index is replaced for each slot by the instance writer.
    appendTemplate(&t, gridTemplate, {{"spawn", "KartSpawn"}, {"trackObject", "TrackSpaceObject"}});
    t += "    <defaults>\n      <values name=\"spawn\">\n        <value name=\"GridIndex\" type=\"int32\" value=\"0\"/>\n"
         "      </values>\n    </defaults>\n  </template>\n";
    appendTemplate(&t, startTemplate, {{"trackObject", "TrackSpaceObject"}});
    t += "  </template>\n";
    appendTemplate(&t, triggerTemplate, {{"trackObject", "TrackSpaceObject"}});
    t += "  </template>\n";
    appendModelTemplate(&t, sceneryTemplate, trackModelUri(track));
    appendModelTemplate(&t, skyTemplate, trackSkyUri(track));
    appendLightTemplate(&t, lightTemplate);
    // One template per kind that is in use; a track without cameras writes none.
    for (const TrackZoneKind kind : zoneKinds)
        appendZoneTemplate(&t, zoneTemplateName(track, kind), kind);
    appendSpawnerTemplate(&t, track + "_powerup_spawner", "PlayModSpawnCmp", "PowerupPickup");
    appendSpawnerTemplate(&t, track + "_floating_spawner", "PlayModSpawnCmp", "FloatingPickup");
    appendSpawnerTemplate(&t, track + "_fuel_spawner", "PlaceSpawnaComp", "FuelPickup");
    // The counterpart of the repair row in addPickupSpawners: with a pit lane there is neither the
    // row nor its template.
    if (pitLanes == 0)
        appendSpawnerTemplate(&t, track + "_repair_spawner", "PlaceSpawnaComp", "RepairPickup");
    appendSpawnerTemplate(&t, track + "_timetrial_spawner", "PlayModSpawnCmp", "TimeTrialPickup");
    // Spawning is off for the hats and the puddles, whose points only mark places.
    appendSpawnerTemplate(&t, track + "_hat_spawner", "PlaceSpawnaComp", "Hat", false);
    appendSpawnerTemplate(&t, track + "_puddle_spawner", "PlaceSpawnaComp", "Puddle", false);
    appendHatTriggerTemplate(&t, track + "_hat_trigger");
    appendPropTemplates(&t, track);
    if (!movers.empty())
        appendMoverTemplates(&t, track);
    if (!modes.corners.empty())
        appendCornerTemplates(&t, track);
    // Called without a condition, since the function itself checks both lists.
    appendGateAndTrophyTemplates(&t, track, modes);
    for (const TrackObjectKind kind : objectKinds)
        appendTrackObjectTemplate(&t, track, kind);
    if (pitLanes != 0)
        appendPitLaneTemplates(&t, track);
    // One template serves all the sequencer objects, however many documents there are.
    if (!sequencerDocuments.empty()) {
        appendTemplate(&t, sequencerTemplate, {{"sequencer", "Sequencer"}});
        t += "  </template>\n";
    }
    appendTemplate(&t, aiTemplate, {{"splineData", "AISplineData"}});
    t += "    <defaults>\n      <values name=\"splineData\">\n";
    appendAssetGuid(&t, "splineDataAsset", aiSplines);
    t += "      </values>\n    </defaults>\n  </template>\n";
    t += "</templates>\n";

    std::string& s = world.instances;
    // Nothing may be added to the objects from here on, or the count in the header would no longer
    // match the instances below it.
    appendFormat(&s, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- The placed objects of track %s, written by track_builder. -->\n"
                     "<instances count=\"%zu\" autoSpawn=\"true\">\n", name, world.objects.size());
    for (const TrackWorldObject& o : world.objects) {
        // The id is made from the object's name, the same way as in the references written
        // earlier.
        appendFormat(&s, "  <instance name=\"%s\" uniqueid=\"%s\" template=\"%s\">\n    <overrides>\n", o.name.c_str(),
                     uniqueId(track, o.name).c_str(), o.templateName.c_str());
        s += "      <values name=\"root\">\n        <value name=\"transform\" type=\"matrix4\" value=\"";
        // The transform is written for every object, as an override of the root component that
        // appendTemplate gives each template.
        appendMatrix(&s, o.transform);
        s += "\"/>\n      </values>\n";
        if (o.gridIndex >= 0)
            appendFormat(&s, "      <values name=\"spawn\">\n        <value name=\"GridIndex\" type=\"int32\" value=\"%d\"/>\n"
                             "      </values>\n", o.gridIndex);
        // An object's own overrides are finished blocks of XML, so they are copied in unchanged.
        s += o.overrides;
        s += "    </overrides>\n  </instance>\n";
    }
    s += "</instances>\n";

    std::string& b = world.bundle;
    appendFormat(&b, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- Track %s: surface materials, ground, track-space "
                     "documents and world objects, written by track_builder. -->\n<bundle name=\"%s\">\n", name, name);
    // The length of the prefix, cut from the front of a URI to get the data path: what remains
    // starts with "tracks/" or "physics/". It is only valid for URIs that begin with the prefix.
    const size_t skip = std::string(kUriPrefix).size();
    // Writes one asset entry, with its dependencies nested inside or as a single closed tag when
    // there are none. The dependencies are passed as pointers, so the strings must outlive the
    // call.
    auto asset = [&](const std::string& uri, const char* type, const std::vector<const std::string*>& dependencies) {
        appendFormat(&b, "  <asset name=\"%s\" type=\"%s\" section=\"syst\" data=\"%s\"", uri.c_str(), type, uri.c_str() + skip);
        if (dependencies.empty()) {
            b += "/>\n";
            return;
        }
        b += ">\n";
        for (const std::string* d : dependencies)
            appendFormat(&b, "    <dependency name=\"%s\"/>\n", d->c_str());
        b += "  </asset>\n";
    };
    // Assets are listed before those that name them, so the materials come ahead of the ground and
    // the track-space documents ahead of the templates.
    asset(materials, "SURF", {});
    asset(ground, "TRN~", {&materials});
    asset(splines, kTrackDocumentType, {});
    asset(design, kTrackDocumentType, {});
    asset(art, kTrackDocumentType, {});
    asset(aiSplines, kAISplineDocumentType, {});
    // The camera splines are named by the instances that fly along them.
    std::vector<const std::string*> placed = {&templates, &ground};
    for (const TrackWorldDocument& d : world.documents) {
        // Graphs are left out here, both from this part of the bundle and from the instances'
        // dependencies.
        if (d.type == kEventGraphDocumentType)
            continue;
        asset(d.uri, d.type, {});
        // The pointer goes into an element of world.documents. It stays valid because that list
        // does not grow any more.
        placed.push_back(&d.uri);
    }
    asset(templates, "TPLT", {&splines, &design, &art, &aiSplines});
    // Depends on the templates, the ground and the placed documents, so everything an instance
    // refers to is named before it.
    asset(instances, "INST", placed);
    // A graph runs as soon as it loads, so it comes after the objects.
    for (const TrackWorldDocument& d : world.documents)
        if (d.type == kEventGraphDocumentType)
            asset(d.uri, d.type, {});
    b += "</bundle>\n";

    // Renderer assets go to the renderer's section, each after the assets it names.
    std::string& r = world.renderBundle;
    // A second bundle with its own name, the track's followed by "_render", since its entries use
    // another section and have other attributes.
    appendFormat(&r, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- Track %s: render content, written by "
                     "track_builder. -->\n<bundle name=\"%s_render\">\n", name, name);
    for (const TrackRenderEntry& e : render) {
        appendFormat(&r, "  <asset name=\"%s\" type=\"%s\" section=\"vram\"", e.uri.c_str(), e.type);
        // The data path is optional and the attribute is left out when the entry has none, while
        // temp is written for every entry.
        if (!e.data.empty())
            appendFormat(&r, " data=\"%s\"", e.data.c_str());
        appendFormat(&r, " temp=\"%s\"/>\n", e.temp.c_str());
    }
    r += "</bundle>\n";
    return world;
}

} // namespace qetool
