// Property records: reading each kind's own child element, validity, name resolution and the
// debug lines. Every text attribute is copied into a fixed buffer (cut, never overrun).
#include "track_data/TrackSpaceProperty.h"

#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/values/QeValueBindings.h"
#include "base/core/xml/QeXmlReader.h"
#include "base/core/xml/QeXmlWalk.h"
#include "engine/systems/world/objects/QeWorldObjectModule.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueCollection.h"
#include "renderer/device/debug/QeDebugTextScreen.h"
#include "track_data/TrackSpaceNames.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace qevo;

namespace game {

// Turns the property elements of a track document into pooled records, then finds, counts,
// resolves, draws and destroys them. A property's kind is its position in the table below, and
// readTrackPropertyRecord uses it to make the matching class, fill it from one child element and
// drop it if it is not valid. addTrackProperty then hands the record to a list that owns it until
// destroyTrackProperties. End points and plane-ignore entries have no record class, so their
// values go straight to free functions. Names of world objects are kept as indexes into the shared
// name table and looked up later through a finder.
static const char* const kKindNames[kPropertyKindCount] = {
    "no_reset",  "no_wrong_way",  "under_cover", "racing_line",       "unsafe_to_materialise", "alternative_start",
    "racing_line_approach", "end_point", "rendering", "camera_up", "camera_type", "post_event_camera",
    "own_the_corner", "ai_hint", "pit_warning", "plane_ignore"};
// The position here is the value stored in renderingType, so reordering changes what stored values
// mean. trackRenderingTypeName has the length 5 written out and must change along with this table.
static const char* const kRenderingTypes[] = {"standard", "wet_weather", "lightning", "pre_race", "post_race"};
static const char* const kApproaches[] = {"hard_left",  "medium_left",  "light_left",  "chicane_left",
                                          "hard_right", "medium_right", "light_right", "chicane_right",
                                          "hairpin_left", "hairpin_right"};
// AiHintProperty::hint stores the position in this table. The longest entry has 27 characters,
// which fits the 32-byte buffer the hint is read into; a name of 32 or more would be cut there and
// stop matching.
static const char* const kAiHints[] = {
    "minimumVariance", "maxSpeed", "minSpeed", "shortcutUsage", "minDeltaAhead", "minDamage", "minCC",
    "startLightBoost", "dontUseBoost", "useBoost", "dontUsePickup", "dontOvertake", "dontCollect", "ddsOverride",
    "trackExtentRepellerOverride", "maxRacingLineBoost", "takeUniqueLine", "moversAreAttractors",
    "shortcutNeedActivation", "sectorMissingShortcut"};

static const uint32_t kNameColour = 0xff00ffffu;
static const uint32_t kDetailColour = 0xffffffffu;
static const uint32_t kRecordColour = 0xffffff00u;

// N is deduced from the array, so the search follows a table's length by itself. The result is the
// first match, or -1 when no entry matches.
template <uint32_t N>
static int32_t indexInAnyCase(const char* const (&names)[N], const char* text)
{
    // The null test sits in the loop condition, so null text falls straight through to -1 without
    // being compared.
    for (uint32_t i = 0; text != nullptr && i < N; ++i) {
        if (qeStringCompareNoCase(names[i], text) == 0)
            return int32_t(i);
    }
    return -1;
}

const char* trackPropertyKindName(int32_t kind)
{
    return kind >= 0 && kind < kPropertyKindCount ? kKindNames[kind] : "unknown";
}

const char* trackRenderingTypeName(int32_t type)
{
    // Returns null rather than a placeholder such as "unknown", so a caller that prints the result
    // must rule out -1 first, as RenderingProperty::drawDetail does.
    return type >= 0 && type < 5 ? kRenderingTypes[type] : nullptr;
}

int32_t trackPropertyKindOf(const char* name)
{
    return indexInAnyCase(kKindNames, name);
}

// Reads up to three comma-separated numbers. Components the text does not reach keep their
// incoming value: "1, 2" over (0, 0, 1) gives (1, 2, 1). Null or empty text therefore succeeds and
// changes nothing, and text after a third comma is ignored.
bool parseTrackVector(const char* text, QeVector4* inout)
{
    // Parsing works on a copy, so a failure halfway, as in "1,x,3", leaves the caller's vector
    // untouched.
    float v[3] = {inout->x, inout->y, inout->z};
    const char* p = text;
    for (int i = 0; i < 3 && p != nullptr && *p != '\0'; ++i) {
        char* end = nullptr;
        const float f = strtof(p, &end);
        // end == p means no number was found, as between the commas of "1,,3". The finite test
        // turns away "inf", "nan" and numbers too large for a float.
        if (end == p || !std::isfinite(f))
            return false;
        v[i] = f;
        // Spaces may stand before a comma, but the comma itself is required: "1 2 3" fails because
        // '2' follows the space. Spaces after the comma are skipped by strtof.
        while (*end == ' ')
            ++end;
        if (*end == ',')
            ++end;
        else if (*end != '\0')
            return false;
        p = end;
    }
    inout->x = v[0];
    inout->y = v[1];
    inout->z = v[2];
    return true;
}

TrackWorldObjectFinder::~TrackWorldObjectFinder() = default;

// The lookup takes two steps, name to id and id to record, and a name without an id ends in null
// before the second step.
QeWorldObjectRecord* TrackWorldObjectModuleFinder::findObject(const char* name)
{
    const uint8_t* id = objects.findObjectByName(name);
    return id != nullptr ? objects.findObjectById(id) : nullptr;
}

TrackSpaceProperty::~TrackSpaceProperty() = default;

// The offset is subtracted from y and then advanced for the next caller, so successive lines stack
// without overlapping. With y 100, step 10 and offset 0, the first line lands at 100 and the
// second at 90.
static void drawLine(QeDebugTextScreen& screen, const char* text, uint32_t colour, float x, float y, float* lineOffset,
                     float lineStep)
{
    const QeDebugTextStyle style{1.0f, colour, 0};
    screen.drawText(text, x, y - *lineOffset, &style);
    *lineOffset += lineStep;
}

// The kind's name is drawn first, and drawDetail continues at the offset it left behind. A record
// with nothing to show adds no detail line and takes up no extra space.
void TrackSpaceProperty::drawDebug(QeDebugTextScreen& screen, float x, float y, float* lineOffset, float lineStep) const
{
    drawLine(screen, trackPropertyKindName(kind), kNameColour, x, y, lineOffset, lineStep);
    drawDetail(screen, x, y, lineOffset, lineStep);
}

void ApproachProperty::drawDetail(QeDebugTextScreen& screen, float x, float y, float* off, float step) const
{
    char line[64];
    qeStringFormat(line, sizeof(line), "approach id = %d", approach);
    drawLine(screen, line, kDetailColour, x, y, off, step);
}

// Gives back the environment records that readRendering acquired. The environment service must
// therefore outlive the property; with no service nothing was acquired, so there is nothing to
// release.
RenderingProperty::~RenderingProperty()
{
    if (environment != nullptr)
        settings.release(*environment);
}

// Needs a known rendering type and a record in every slot. One part that could not be acquired
// makes the whole property invalid, and readTrackPropertyRecord then deletes it, which releases
// the parts that did load.
bool RenderingProperty::isValid() const
{
    if (renderingType == -1)
        return false;
    for (const EnvironmentRecord* r : settings.records) {
        if (r == nullptr)
            return false;
    }
    return true;
}

void RenderingProperty::drawDetail(QeDebugTextScreen& screen, float x, float y, float* off, float step) const
{
    if (renderingType == -1)
        return;
    char line[96];
    qeStringFormat(line, sizeof(line), "type = %s", trackRenderingTypeName(renderingType));
    drawLine(screen, line, kDetailColour, x, y, off, step);
    // Sets the order of the lines on screen, independent of how the slots in settings.records are
    // numbered.
    static const struct {
        const char* label;
        int32_t kind;
    } order[] = {{"sky", kEnvironmentSky}, {"lighting", kEnvironmentLighting}, {"atmospherics", kEnvironmentAtmospherics},
                 {"post process", kEnvironmentPostProcess}, {"misc", kEnvironmentMisc}};
    for (const auto& o : order) {
        const EnvironmentRecord* r = settings.records[o.kind];
        qeStringFormat(line, sizeof(line), "%s = %s", o.label, r != nullptr ? r->name : "");
        drawLine(screen, line, kRecordColour, x, y, off, step);
    }
}

void CameraUpProperty::drawDetail(QeDebugTextScreen& screen, float x, float y, float* off, float step) const
{
    char line[96];
    qeStringFormat(line, sizeof(line), "up = %f, %f, %f", upVector.x, upVector.y, upVector.z);
    drawLine(screen, line, kDetailColour, x, y, off, step);
}

void CameraTypeProperty::drawDetail(QeDebugTextScreen& screen, float x, float y, float* off, float step) const
{
    char line[64];
    // A camera type whose template was not found has no value to read and shows as 0.
    qeStringFormat(line, sizeof(line), "type = %d", typeId != nullptr ? typeId->asInt() : 0);
    drawLine(screen, line, kDetailColour, x, y, off, step);
}

const char* NamedObjectProperty::getName() const
{
    return names != nullptr ? names->getName(nameIndex) : nullptr;
}

// Looks the object up on first use and keeps the pointer; after that the finder is not consulted.
// A failed lookup is not remembered, so a later call tries again, which helps when the object
// appears after the track is read.
QeWorldObjectRecord* NamedObjectProperty::resolve(TrackWorldObjectFinder& finder)
{
    if (object != nullptr)
        return object;
    const char* stored = getName();
    if (stored == nullptr)
        return nullptr;
    // The stored name belongs to the shared table, so the change is made on a copy. The buffer has
    // the table's entry size, so nothing more is cut. Just the first '$' is replaced: "cam$01"
    // becomes "cam_01", while "a$b$c" becomes "a_b$c".
    char name[TrackSpaceNameTable::kNameBytes];
    qeStringCopy(name, stored, sizeof(name));
    char* dollar = strchr(name, '$');
    if (dollar != nullptr)
        *dollar = '_';
    object = finder.findObject(name);
    return object;
}

void PostEventCameraProperty::drawDetail(QeDebugTextScreen& screen, float x, float y, float* off, float step) const
{
    const char* name = getName();
    if (name == nullptr)
        return;
    char line[96];
    qeStringFormat(line, sizeof(line), "camera name = %s", name);
    drawLine(screen, line, kDetailColour, x, y, off, step);
}

void PitWarningProperty::drawDetail(QeDebugTextScreen& screen, float x, float y, float* off, float step) const
{
    const char* name = getName();
    if (name == nullptr)
        return;
    char line[128];
    // The priority is bound as a size, so the cast is needed to match the %d in the format.
    qeStringFormat(line, sizeof(line), "pit warning name = %s, priority = %d", name, int32_t(priority));
    drawLine(screen, line, kDetailColour, x, y, off, step);
}

void CornerProperty::drawDetail(QeDebugTextScreen& screen, float x, float y, float* off, float step) const
{
    char line[64];
    qeStringFormat(line, sizeof(line), "corner id = %d", cornerId);
    drawLine(screen, line, kDetailColour, x, y, off, step);
}

void AiHintProperty::drawDetail(QeDebugTextScreen& screen, float x, float y, float* off, float step) const
{
    // A hint name that is not in the table is stored as -1, and this test keeps it from indexing
    // the table.
    if (hint < 0 || hint >= int32_t(sizeof(kAiHints) / sizeof(kAiHints[0])))
        return;
    char line[96];
    qeStringFormat(line, sizeof(line), "%s = %f", kAiHints[hint], value);
    drawLine(screen, line, kDetailColour, x, y, off, step);
}

// Draws the same two-line layout as a record's drawDebug, but from plain values, since makeRecord
// has no class for end points.
void drawEndPointDebug(QeDebugTextScreen& screen, const float widths[2], const float heights[2], float x, float y,
                       float* lineOffset, float lineStep)
{
    drawLine(screen, kKindNames[kPropertyEndPoint], kNameColour, x, y, lineOffset, lineStep);
    char line[128];
    qeStringFormat(line, sizeof(line), "w = %f, %f h = %f, %f", widths[0], widths[1], heights[0], heights[1]);
    drawLine(screen, line, kDetailColour, x, y, lineOffset, lineStep);
}

void drawPlaneIgnoreDebug(QeDebugTextScreen& screen, int32_t planeIndex, float x, float y, float* lineOffset,
                          float lineStep)
{
    drawLine(screen, kKindNames[kPropertyPlaneIgnore], kNameColour, x, y, lineOffset, lineStep);
    char line[64];
    // Plane indexes count from 0 in the code and from 1 in the documents, so index 0 is shown as
    // plane 1 and a "none" of -1 as 0.
    qeStringFormat(line, sizeof(line), "plane id = %d", planeIndex + 1);
    drawLine(screen, line, kDetailColour, x, y, lineOffset, lineStep);
}

// Finds the nth property of a kind, counting from 0; kind -1 accepts every kind. Null means there
// are not that many.
TrackSpaceProperty* findTrackProperty(const QeArray<TrackSpaceProperty*>& list, int32_t kind, int32_t nth)
{
    for (TrackSpaceProperty* p : list) {
        // nth goes down only on a match, because && skips the decrement otherwise. For kinds 3, 8,
        // 3 with kind 3 and nth 1, the first entry lowers nth to 0, the second is passed over and
        // the third is returned.
        if ((kind == -1 || p->kind == kind) && nth-- == 0)
            return p;
    }
    return nullptr;
}

int32_t countTrackProperties(const QeArray<TrackSpaceProperty*>& list, int32_t kind)
{
    int32_t n = 0;
    // || binds tighter than ?:, so the whole test chooses between 1 and 0.
    for (const TrackSpaceProperty* p : list)
        n += kind == -1 || p->kind == kind ? 1 : 0;
    return n;
}

const RenderingProperty* findTrackRendering(const QeArray<TrackSpaceProperty*>& list, int32_t renderingType)
{
    for (const TrackSpaceProperty* p : list) {
        // The kind has to be tested before the cast, since renderingType exists only in
        // RenderingProperty. With duplicates, the earliest in the list wins.
        if (p->kind == kPropertyRendering && static_cast<const RenderingProperty*>(p)->renderingType == renderingType)
            return static_cast<const RenderingProperty*>(p);
    }
    return nullptr;
}

// Takes ownership whatever the outcome: the list holds the property on success, and it is deleted
// when the list cannot grow. The caller must not touch the pointer after an error. Null is
// reported as out of memory, yet readTrackPropertyRecord also returns null for an invalid record
// or a kind without a class, so callers that care must tell these apart beforehand.
QEerrno addTrackProperty(QeArray<TrackSpaceProperty*>& list, TrackSpaceProperty* property)
{
    if (property == nullptr)
        return qeSetErrno(QE_ENOMEM);
    const QEerrno err = list.pushBack(property);
    if (err != QE_OK)
        qeDeleteFromPool(property->pool, property);
    return err;
}

// Each property goes back to the pool it carries, so one list may mix pools. The list is cleared
// afterwards so that no dangling pointers remain in it.
void destroyTrackProperties(QeArray<TrackSpaceProperty*>& list)
{
    for (TrackSpaceProperty* p : list)
        qeDeleteFromPool(p->pool, p);
    list.clear();
}

// --- Reading ---

void readTrackTextAttribute(QeIXmlReader& reader, const char* name, char* out, uint32_t size)
{
    // The callers here set the buffer to an empty string first, so an attribute that leaves it
    // untouched reads as no text.
    QeValueBindings<1> b;
    b.add(QE_BIND_TEXT_BUFFER, name, out, false, size);
    b.parse(reader, nullptr);
}

int32_t readTrackPropertyKind(QeIXmlReader& reader)
{
    // The longest kind name has 21 characters, so 32 bytes hold any name that could match.
    char type[32] = "";
    readTrackTextAttribute(reader, "type", type, sizeof(type));
    return trackPropertyKindOf(type);
}

// Runs read() on the entered element's first child of that exact name; other children skipped.
template <class Read>
static void readOwnChild(QeIXmlReader& reader, const char* childName, Read read)
{
    // The walk carries on over the remaining children after a match, and the flag keeps a second
    // child of the same name from overwriting the first. If no child matches, read() does not run
    // and the record keeps the values it was constructed with.
    bool done = false;
    qeXmlForEachChild(reader, [&](const char* name) {
        if (!done && strcmp(name, childName) == 0) {
            read();
            done = true;
        }
    });
}

// Reads a reference to a game value record, accepting two attribute spellings. Prefix "Sky_" gives
// "template_sky_name" in the first pass and "Sky_Name" in the second; an empty prefix gives
// "template_name" and then "Name". Returns QE_ENOENT only when a type was given but its collection
// has no record of that name.
QEerrno readTemplateReference(QeIXmlReader& reader, const char* prefix, TrackTemplateReference* out,
                              GameValueCollection* record)
{
    // Zeroing empties the text buffers, which the has-flags below rely on to tell whether a field
    // was given.
    memset(out, 0, sizeof(*out));
    out->id = -1;
    // -1 cannot serve as the marker, because a document may give it: id="-1" counts as present and
    // lets the first pass finish the job.
    static const int32_t kNoId = INT32_MIN; // marks "not given"
    int32_t id = kNoId;
    const char* fields[4] = {"name", "id", "type", "file"};
    char attr[4][64];
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < 4; ++i) {
            if (pass == 0) {
                qeStringFormat(attr[i], sizeof(attr[i]), "template_%s%s", prefix, fields[i]);
                qeStringToLower(attr[i]);
            } else {
                char field[8];
                qeStringCopy(field, fields[i], sizeof(field));
                // The field names are lower-case ASCII, so this offset makes the first letter a
                // capital: "file" becomes "File".
                field[0] = char(field[0] - 'a' + 'A');
                qeStringFormat(attr[i], sizeof(attr[i]), "%s%s", prefix, field);
            }
        }
        // Both passes bind the same fields, so the second can fill in what the first did not find.
        QeValueBindings<4> b;
        b.add(QE_BIND_TEXT_BUFFER, attr[0], out->name, false, sizeof(out->name));
        b.add(QE_BIND_INT, attr[1], &id);
        b.add(QE_BIND_TEXT_BUFFER, attr[2], out->type, false, sizeof(out->type));
        b.add(QE_BIND_TEXT_BUFFER, attr[3], out->file, false, sizeof(out->file));
        b.parse(reader, nullptr); // a value that does not convert keeps what was bound before it
        // The file is optional and not part of this test. Once name, id and type are found in the
        // first spelling, the second is not tried, not even for the file.
        if (pass == 0 && out->name[0] != '\0' && id != kNoId && out->type[0] != '\0')
            break;
    }
    out->id = id != kNoId ? id : -1;
    out->hasName = out->name[0] != '\0';
    out->hasType = out->type[0] != '\0';
    out->hasFile = out->file[0] != '\0';
    *record = GameValueCollection();
    // A missing or "undefined" type succeeds with an empty record, so QE_OK alone does not mean
    // that a record was found. Callers also look at hasName.
    if (!out->hasType || qeStringCompareNoCase(out->type, "undefined") == 0)
        return QE_OK;
    // Without a file of its own, the reference is looked up in the "track_space" file.
    GameValueCollection collection(out->hasFile ? out->file : "track_space", out->type);
    bool found = false;
    *record = collection.findRecord(out->name, &found);
    return found ? QE_OK : QE_ENOENT;
}

// Null means either a kind that has no record class or a failed allocation. A new class needs a
// case here and another in readRecordChild.
static TrackSpaceProperty* makeRecord(int32_t kind, QeIAllocPool& pool, const TrackPropertyServices& services)
{
    switch (kind) {
    case kPropertyRacingLineApproach:
        return qeNewFromPool<ApproachProperty>(&pool, pool);
    case kPropertyRendering:
        return qeNewFromPool<RenderingProperty>(&pool, pool, services.environment);
    case kPropertyCameraUp:
        return qeNewFromPool<CameraUpProperty>(&pool, pool);
    case kPropertyCameraType:
        return qeNewFromPool<CameraTypeProperty>(&pool, pool);
    case kPropertyPostEventCamera:
        return qeNewFromPool<PostEventCameraProperty>(&pool, pool, services.names);
    case kPropertyOwnTheCorner:
        return qeNewFromPool<CornerProperty>(&pool, pool);
    case kPropertyAiHint:
        return qeNewFromPool<AiHintProperty>(&pool, pool);
    case kPropertyPitWarning:
        return qeNewFromPool<PitWarningProperty>(&pool, pool, services.names);
    default:
        return nullptr;
    }
}

// An empty or missing name is none.
static int32_t internOrNone(const TrackPropertyServices& services, const char* name)
{
    // Without a name table the result is also -1, for which NamedObjectProperty::getName returns
    // null. The index stays meaningful only until the table is cleared.
    return name[0] != '\0' && services.names != nullptr ? services.names->internName(name) : -1;
}

static void readRendering(QeIXmlReader& reader, RenderingProperty& r, const TrackPropertyServices& services)
{
    char type[16] = ""; // the longest type name has 11 characters
    readTrackTextAttribute(reader, "type", type, sizeof(type));
    // An unknown type gives -1, which isValid later rejects.
    r.renderingType = indexInAnyCase(kRenderingTypes, type);
    if (services.environment == nullptr)
        return;
    static const struct {
        const char* prefix;
        int32_t kind;
    } parts[] = {{"Sky_", kEnvironmentSky}, {"Lighting_", kEnvironmentLighting},
                 {"Atmospherics_", kEnvironmentAtmospherics}, {"PostProcess_", kEnvironmentPostProcess},
                 {"Misc_", kEnvironmentMisc}};
    for (const auto& part : parts) {
        TrackTemplateReference ref;
        GameValueCollection record;
        // A part that cannot be resolved or has no name is skipped and its slot left as it was.
        // The decision whether the property survives is left to isValid.
        if (readTemplateReference(reader, part.prefix, &ref, &record) != QE_OK || !ref.hasName)
            continue;
        // What is acquired here is held by the property and released by its destructor, including
        // when the property turns out to be invalid.
        r.settings.records[part.kind] = services.environment->acquire(
            part.kind, ref.hasFile ? ref.file : nullptr, ref.hasType ? ref.type : nullptr, ref.name, nullptr);
    }
}

// The casts below trust p.kind, so it must agree with the class makeRecord chose for that kind.
static void readRecordChild(QeIXmlReader& reader, TrackSpaceProperty& p, const TrackPropertyServices& services)
{
    switch (p.kind) {
    case kPropertyRacingLineApproach:
        readOwnChild(reader, "Property_RacingLineApproach", [&] {
            char text[32] = "";
            readTrackTextAttribute(reader, "approach", text, sizeof(text));
            static_cast<ApproachProperty&>(p).approach = indexInAnyCase(kApproaches, text);
        });
        break;
    case kPropertyRendering:
        readOwnChild(reader, "Property_Rendering", [&] { readRendering(reader, static_cast<RenderingProperty&>(p), services); });
        break;
    case kPropertyCameraUp:
        readOwnChild(reader, "Property_CameraUp", [&] {
            char text[96] = "";
            readTrackTextAttribute(reader, "upVector", text, sizeof(text));
            // Both an empty attribute and a failed parse leave upVector at its constructed value,
            // which is why the parse result is not checked.
            if (text[0] != '\0')
                parseTrackVector(text, &static_cast<CameraUpProperty&>(p).upVector);
        });
        break;
    case kPropertyCameraType:
        readOwnChild(reader, "Property_CameraType", [&] {
            TrackTemplateReference ref;
            GameValueCollection record;
            // The empty prefix means plain "template_name" or "Name" attributes. If the lookup
            // fails, typeId is left as constructed.
            if (readTemplateReference(reader, "", &ref, &record) == QE_OK && ref.hasName)
                static_cast<CameraTypeProperty&>(p).typeId = record.findValue("typeId");
        });
        break;
    case kPropertyPostEventCamera:
        readOwnChild(reader, "Property_PostEventCamera", [&] {
            char name[TrackSpaceNameTable::kNameBytes] = "";
            readTrackTextAttribute(reader, "camera_name", name, sizeof(name));
            static_cast<PostEventCameraProperty&>(p).nameIndex = internOrNone(services, name);
        });
        break;
    case kPropertyOwnTheCorner:
        readOwnChild(reader, "Property_OwnTheCorner", [&] {
            QeValueBindings<1> b;
            b.add(QE_BIND_INT, "corner_id", &static_cast<CornerProperty&>(p).cornerId);
            b.parse(reader, nullptr);
        });
        break;
    case kPropertyAiHint:
        readOwnChild(reader, "Property_AiHint", [&] {
            AiHintProperty& hint = static_cast<AiHintProperty&>(p);
            char text[32] = "";
            QeValueBindings<2> b;
            b.add(QE_BIND_TEXT_BUFFER, "template_name", text, false, sizeof(text));
            b.add(QE_BIND_FLOAT, "value", &hint.value);
            b.parse(reader, nullptr);
            hint.hint = indexInAnyCase(kAiHints, text);
        });
        break;
    case kPropertyPitWarning:
        readOwnChild(reader, "Property_PitWarning", [&] {
            PitWarningProperty& warning = static_cast<PitWarningProperty&>(p);
            char name[TrackSpaceNameTable::kNameBytes] = "";
            QeValueBindings<2> b;
            b.add(QE_BIND_TEXT_BUFFER, "pit_warning_name", name, false, sizeof(name));
            b.add(QE_BIND_SIZE, "priority", &warning.priority);
            b.parse(reader, nullptr);
            warning.nameIndex = internOrNone(services, name);
        });
        break;
    default:
        break;
    }
}

// Expects the reader to be on the property's own element, already entered. Null covers a kind
// without a record class, a failed allocation and a record that is not valid. Otherwise the caller
// owns the result, normally until addTrackProperty takes it.
TrackSpaceProperty* readTrackPropertyRecord(QeIXmlReader& reader, int32_t kind, QeIAllocPool& pool,
                                            const TrackPropertyServices& services)
{
    TrackSpaceProperty* p = makeRecord(kind, pool, services);
    if (p == nullptr)
        return nullptr;
    readRecordChild(reader, *p, services);
    if (!p->isValid()) {
        // Deleting also runs the record's cleanup, so environment records acquired before the
        // check are handed back.
        qeDeleteFromPool(&pool, p);
        return nullptr;
    }
    return p;
}

int32_t readPlaneIgnore(QeIXmlReader& reader)
{
    // Starting at 0, which is outside 1 to 6, makes a missing child or attribute end as -1. A
    // plane_id of 6 gives 5, and 7 gives -1.
    int32_t planeId = 0;
    readOwnChild(reader, "Property_PlaneIgnore", [&] {
        QeValueBindings<1> b;
        b.add(QE_BIND_INT, "plane_id", &planeId);
        b.parse(reader, nullptr);
    });
    // Planes count from 1 in the documents; anything outside the six means none.
    return planeId >= 1 && planeId <= 6 ? planeId - 1 : -1;
}

} // namespace game
