// Every object of a track world is placed from the built main track, so the grid, the start line
// and the triggers follow the track whatever its shape; instance ids are digests of the track and
// instance names, so a rebuild gives the same ids.
#include "TrackWorld.h"

#include "TrackDocuments.h"
#include "TrackGround.h"
#include "TrackRender.h"

#include "base/core/hashing/QeMd5.h"
#include "track_data/TrackSpace.h"
#include "track_data/TrackVolume.h"
#include "track_data/TrackVolumeList.h"

using namespace qevo;

namespace qetool {

namespace {

const char* const kUriPrefix = "iaid://ixo_package/";
const char* const kMaterials = "physics/materials.xml";

std::string uniqueId(const std::string& track, const std::string& instance)
{
    const std::string text = track + "/" + instance;
    QeMd5Context md5;
    qeMd5Init(&md5);
    qeMd5Update(&md5, text.data(), text.size());
    qeMd5Final(&md5);
    std::string out;
    for (uint8_t b : md5.digest)
        appendFormat(&out, "%02x", b);
    return out;
}

void appendMatrix(std::string* out, const QeMatrix4& m)
{
    for (int r = 0; r < 4; ++r) {
        const float* row = &m.row[r].x;
        for (int c = 0; c < 4; ++c)
            appendFormat(out, "%s%.4f", r == 0 && c == 0 ? "" : ",", double(row[c]));
    }
}

void appendAssetGuid(std::string* out, const char* name, const std::string& uri)
{
    appendFormat(out, "        <!-- %s -->\n        <value name=\"%s\" type=\"assetguid\" value=\"0x%016llx\"/>\n",
                 uri.c_str(), name, static_cast<unsigned long long>(trackAssetId(uri)));
}

// A template of a world object and the named child components after it.
void appendTemplate(std::string* out, const std::string& name, const std::vector<std::pair<const char*, const char*>>& children)
{
    appendFormat(out, "  <template name=\"%s\">\n    <components size=\"%zu\">\n", name.c_str(), children.size() + 1);
    *out += "      <component name=\"root\" type=\"WorldObject\">\n";
    for (const auto& child : children)
        appendFormat(out, "        <component name=\"%s\" type=\"%s\"/>\n", child.first, child.second);
    *out += "      </component>\n    </components>\n";
}

// A world object showing one model through its "Model" component.
void appendModelTemplate(std::string* out, const std::string& name, const std::string& model)
{
    appendTemplate(out, name, {{"Model", "Model"}});
    *out += "    <defaults>\n      <values name=\"Model\">\n";
    appendAssetGuid(out, "uri", model);
    *out += "      </values>\n    </defaults>\n  </template>\n";
}

// The track's sun: its direction is the object's -Y axis, down and across the track.
void appendLightTemplate(std::string* out, const std::string& name)
{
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

// The scenery (the track model at the origin) and the sun; the environment draws the sky.
void addSceneryObjects(const std::string& track, std::vector<TrackWorldObject>* objects)
{
    TrackWorldObject object;
    object.name = "scenery";
    object.templateName = track + "_scenery";
    qeMatrixIdentity(&object.transform);
    objects->push_back(object);
    object.name = "key_light";
    object.templateName = track + "_key_light";
    object.transform = QeMatrix4{{{0.948683f, 0.316228f, 0.0f, 0.0f},
                                  {-0.301511f, 0.904534f, 0.301511f, 0.0f},
                                  {0.095346f, -0.286039f, 0.953463f, 0.0f},
                                  {0.0f, 50.0f, 0.0f, 1.0f}}};
    objects->push_back(object);
}

} // namespace

uint64_t trackAssetId(const std::string& uri)
{
    return qeMd5Hash64(uri.c_str());
}

bool trackGridTransform(const game::TrackSpace& space, uint32_t slot, QeMatrix4* out)
{
    const game::TrackVolumeList* main = space.findSpline(game::kTrackMain, 0);
    if (main == nullptr || main->getVolumeCount() == 0 || slot >= TrackWorldLayout::kGridSlots)
        return false;
    const uint32_t row = slot / 2, column = slot % 2;
    const float back = TrackWorldLayout::kGridFirstRow + float(row) * TrackWorldLayout::kGridRowStep +
                       (column == 1 ? TrackWorldLayout::kGridStagger : 0.0f);
    if (!space.getTransformAtDistance(out, space.getMainLength() - back, nullptr))
        return false;
    const float across = column == 0 ? -TrackWorldLayout::kGridColumn : TrackWorldLayout::kGridColumn;
    out->row[3].x += out->row[0].x * across;
    out->row[3].y += out->row[0].y * across;
    out->row[3].z += out->row[0].z * across;
    out->row[3].w = 1.0f;
    return true;
}

TrackWorld writeTrackWorld(const game::TrackSpace& space, const char* name)
{
    TrackWorld world;
    const game::TrackVolumeList* main = space.findSpline(game::kTrackMain, 0);
    if (main == nullptr || main->getVolumeCount() == 0)
        return world;
    const std::string track(name);
    const std::string prefix = std::string(kUriPrefix) + "tracks/" + track;
    const std::string splines = prefix + "_splines.bxml", design = prefix + "_design.bxml", art = prefix + "_art.bxml";
    const std::string ground = prefix + "_ground.trn", templates = prefix + "_templates.xml";
    const std::string instances = prefix + "_instances.xml", materials = std::string(kUriPrefix) + kMaterials;
    const std::string aiSplines = prefix + "_ai_splines.xml";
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
        object = TrackWorldObject();
        char text[32];
        snprintf(text, sizeof(text), "grid_%02u", slot);
        object.name = text;
        object.templateName = gridTemplate;
        object.gridIndex = int32_t(slot);
        if (!trackGridTransform(space, slot, &object.transform))
            return TrackWorld();
        world.objects.push_back(object);
    }
    object = TrackWorldObject();
    object.name = "start_line";
    object.templateName = startTemplate;
    object.transform = main->getVolume(0)->getStartTransform();
    object.transform.row[3].w = 1.0f;
    world.objects.push_back(object);
    const uint32_t count = main->getVolumeCount();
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

    addSceneryObjects(track, &world.objects);
    object = TrackWorldObject();
    object.name = "ai";
    object.templateName = aiTemplate;
    qeMatrixIdentity(&object.transform);
    world.objects.push_back(object);

    std::string& t = world.templates;
    appendFormat(&t, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- The objects of track %s, written by track_builder. -->\n"
                     "<templates count=\"8\">\n", name);
    appendTemplate(&t, trackTemplate, {{"trackSpace", "TrackSpaceComponent"}});
    t += "    <defaults>\n      <values name=\"trackSpace\">\n";
    appendAssetGuid(&t, "trackSpaceSpline", splines);
    appendAssetGuid(&t, "trackSpaceData", design);
    appendAssetGuid(&t, "trackSpaceDataArt", art);
    t += "      </values>\n    </defaults>\n  </template>\n";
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
    appendTemplate(&t, aiTemplate, {{"splineData", "AISplineData"}});
    t += "    <defaults>\n      <values name=\"splineData\">\n";
    appendAssetGuid(&t, "splineDataAsset", aiSplines);
    t += "      </values>\n    </defaults>\n  </template>\n";
    t += "</templates>\n";

    std::string& s = world.instances;
    appendFormat(&s, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- The placed objects of track %s, written by track_builder. -->\n"
                     "<instances count=\"%zu\" autoSpawn=\"true\">\n", name, world.objects.size());
    for (const TrackWorldObject& o : world.objects) {
        appendFormat(&s, "  <instance name=\"%s\" uniqueid=\"%s\" template=\"%s\">\n    <overrides>\n", o.name.c_str(),
                     uniqueId(track, o.name).c_str(), o.templateName.c_str());
        s += "      <values name=\"root\">\n        <value name=\"transform\" type=\"matrix4\" value=\"";
        appendMatrix(&s, o.transform);
        s += "\"/>\n      </values>\n";
        if (o.gridIndex >= 0)
            appendFormat(&s, "      <values name=\"spawn\">\n        <value name=\"GridIndex\" type=\"int32\" value=\"%d\"/>\n"
                             "      </values>\n", o.gridIndex);
        s += "    </overrides>\n  </instance>\n";
    }
    s += "</instances>\n";

    std::string& b = world.bundle;
    appendFormat(&b, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- Track %s: surface materials, ground, track-space "
                     "documents and world objects, written by track_builder. -->\n<bundle name=\"%s\">\n", name, name);
    const size_t skip = std::string(kUriPrefix).size();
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
    asset(materials, "SURF", {});
    asset(ground, "TRN~", {&materials});
    asset(splines, kTrackDocumentType, {});
    asset(design, kTrackDocumentType, {});
    asset(art, kTrackDocumentType, {});
    asset(aiSplines, kAISplineDocumentType, {});
    asset(templates, "TPLT", {&splines, &design, &art, &aiSplines});
    asset(instances, "INST", {&templates, &ground});
    b += "</bundle>\n";

    // Renderer assets go to the renderer's section, each after the assets it names.
    std::string& r = world.renderBundle;
    appendFormat(&r, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- Track %s: render content, written by "
                     "track_builder. -->\n<bundle name=\"%s_render\">\n", name, name);
    for (const TrackRenderEntry& e : render) {
        appendFormat(&r, "  <asset name=\"%s\" type=\"%s\" section=\"vram\"", e.uri.c_str(), e.type);
        if (!e.data.empty())
            appendFormat(&r, " data=\"%s\"", e.data.c_str());
        appendFormat(&r, " temp=\"%s\"/>\n", e.temp.c_str());
    }
    r += "</bundle>\n";
    return world;
}

} // namespace qetool
