// The configuration document's grammar, list by list.
#include "architecture/high_level/sound/documents/QeSoundConfigReader.h"

#include "architecture/high_level/sound/QeSoundLog.h"
#include "architecture/high_level/sound/QeSoundManagers.h"
#include "architecture/high_level/sound/QeSoundSettings.h"
#include "architecture/high_level/sound/config/QeSoundCurves.h"
#include "architecture/high_level/sound/config/QeSoundEffects.h"
#include "architecture/high_level/sound/config/QeSoundMixGroups.h"
#include "architecture/high_level/sound/config/QeSoundSpatialPresets.h"
#include "architecture/high_level/sound/config/QeSoundStates.h"
#include "architecture/high_level/sound/documents/QeSoundDocEnums.h"
#include "architecture/high_level/sound/documents/QeSoundDocReader.h"
#include "architecture/high_level/sound/documents/QeSoundStringTable.h"
#include "base/core/streams/QeStream.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/values/QeTextValueReader.h"
#include "base/core/values/QeValueBindings.h"
#include "base/core/xml/QeXmlTextReader.h"

namespace qevo {

// Reads a sound configuration document in two independent passes. qeSoundReadRuntimeSettings opens
// its own XML reader on a stream and copies the runtime block into QeSoundSettings, using name
// tables that map each setting to a small parse function. qeSoundReadConfigLists works through a
// document reader already inside the root, matches each child by name and hands it to
// QeSoundConfigLists, which fills the managers. Throughout, an element that is entered must be
// left again before its next sibling can be read. The first error skips the remaining steps, so
// after a failure the document position is no longer usable.
static const uint32_t kRuntimeWorkspaceBytes = 1024;
// Applied at the end of readMixGroup, to groups without a parent only.
static const float kTopLevelPitchLimit = 12.0f;

// ---- Runtime settings

typedef QEerrno (*QeSoundSettingReader)(const QeTextValueReader& value, QeSoundSettings& settings);

// The name serves twice in readSettingGroup: it is matched against the element without regard to
// case, and it is passed to the value reader along with the text.
struct QeSoundSettingEntry {
    const char* name;
    QeSoundSettingReader read;
};

// Parses into a local first, so a failed read leaves the caller's value, and with it the setting's
// previous value, untouched.
static QEerrno readUIntInto(const QeTextValueReader& value, uint32_t* out)
{
    uint32_t number = 0;
    const QEerrno err = value.readUInt(&number);
    if (err == QE_OK)
        *out = number;
    return err;
}

// Reports success whatever the text holds, so a bad verbosity level cannot stop the settings after
// it from being read.
static QEerrno readVerbosity(const QeTextValueReader& value, QeSoundSettings& settings)
{
    qeSoundParseVerbosity(value.value, &settings.verbosity);
    return QE_OK;
}

// The setting is signed but the parser is unsigned, so the value goes through a copy seeded with
// the current setting. If parsing fails with 64 stored, the copy is still 64 and the write-back
// changes nothing.
static QEerrno readVirtualVoices(const QeTextValueReader& value, QeSoundSettings& settings)
{
    uint32_t voices = uint32_t(settings.voices);
    const QEerrno err = readUIntInto(value, &voices);
    settings.voices = int32_t(voices);
    return err;
}

static QEerrno readPhysicalVoices(const QeTextValueReader& value, QeSoundSettings& settings)
{
    return readUIntInto(value, &settings.channels);
}

static QEerrno readNoiseFloor(const QeTextValueReader& value, QeSoundSettings& settings)
{
    return value.readFloat(&settings.noiseFloor);
}

static QEerrno readEffects(const QeTextValueReader& value, QeSoundSettings& settings)
{
    return readUIntInto(value, &settings.effects);
}

// Uses the same seeded copy as readVirtualVoices, because this setting is signed too.
static QEerrno readStereoVoices(const QeTextValueReader& value, QeSoundSettings& settings)
{
    uint32_t voices = uint32_t(settings.stereoVoices);
    const QEerrno err = readUIntInto(value, &voices);
    settings.stereoVoices = int32_t(voices);
    return err;
}

// The parsed driver is assigned unconditionally and no error is returned, so text in this setting
// replaces the earlier choice, whatever it says.
static QEerrno readDriver(const QeTextValueReader& value, QeSoundSettings& settings)
{
    settings.driver = qeSoundParseDriver(value.value);
    return QE_OK;
}

// Each table belongs to one block. A setting placed in the other block matches no entry there and
// is passed over: "Driver" inside "RuntimeConfigCommon" has no effect.
static const QeSoundSettingEntry kCommonSettings[] = {
    {"VerbosityLevel", &readVerbosity}, {"MaxVirtualVoices", &readVirtualVoices},
    {"MaxPhysicalVoices", &readPhysicalVoices}, {"NoiseFloor", &readNoiseFloor}, {"MaxEffects", &readEffects},
};
static const QeSoundSettingEntry kPlatformSettings[] = {{"MaxStereoVoices", &readStereoVoices}, {"Driver", &readDriver}};

// One block child ("RuntimeConfigCommon" or "RuntimeConfigWin"): 0 and nothing read when the
// block has no further child.
template <uint32_t N>
static QEerrno readSettingGroup(QeSoundDocReader& doc, const char* groupName, const QeSoundSettingEntry (&entries)[N],
                                QeSoundSettings& settings, bool* ended)
{
    QeXmlToken group;
    QEerrno err = doc.enterChild(&group);
    // Running out of children is a normal end here, not a failure. The flag tells readRuntimeBlock
    // not to look for a second block.
    if (err == QE_ENOMSG) {
        *ended = true;
        return QE_OK;
    }
    if (err != QE_OK)
        return err;
    // The blocks are recognised by position, the common one first and the platform one second, so
    // any other name in that place is an error rather than something to skip.
    if (!qeSoundNameIsNoCase(group, groupName))
        return qeSetErrno(QE_EIO);
    uint32_t count = 0;
    // A failed count also fails the loop condition, so no setting is read and the error reaches
    // the return below.
    err = doc.readCount(&count);
    for (uint32_t i = 0; i < count && err == QE_OK; ++i) {
        QeXmlToken setting;
        const char* text = nullptr;
        err = doc.enterChild(&setting);
        if (err == QE_OK)
            err = doc.lookUp("value", &text);
        // A setting that matches no entry leaves err at QE_OK and is skipped, so unknown names are
        // tolerated. Its "value" is still looked up first, and a failure there ends the block.
        for (uint32_t e = 0; e < N && err == QE_OK; ++e)
            if (qeSoundNameIsNoCase(setting, entries[e].name))
                err = entries[e].read(QeTextValueReader(entries[e].name, text), settings);
        if (err == QE_OK)
            err = doc.leave();
    }
    return err != QE_OK ? err : doc.leave();
}

static QEerrno readRuntimeBlock(QeSoundDocReader& doc, QeSoundSettings& settings)
{
    QeXmlToken block;
    QEerrno err = doc.enterChild(&block);
    // A root without children is accepted, and the settings keep the values the caller put in
    // them.
    if (err != QE_OK)
        return err == QE_ENOMSG ? QE_OK : err;
    // Only the first root child is examined. If it is something else, the document counts as
    // having no runtime block, even when one follows later.
    if (!qeSoundNameIsNoCase(block, "RuntimeConfig"))
        return doc.leave();
    bool ended = false;
    err = readSettingGroup(doc, "RuntimeConfigCommon", kCommonSettings, settings, &ended);
    // The second block is optional: when the first call found no child at all, there is nothing
    // left to ask for.
    if (err == QE_OK && !ended)
        err = readSettingGroup(doc, "RuntimeConfigWin", kPlatformSettings, settings, &ended);
    return err != QE_OK ? err : doc.leave();
}

// Settings are written as they are parsed, so after an error those read before it keep their new
// values. Start from a copy if the update has to be all or nothing.
QEerrno qeSoundReadRuntimeSettings(QeStream& stream, QeIAllocPool& pool, QeSoundSettings& settings)
{
    QeXmlTextReader reader(&stream, &pool, kRuntimeWorkspaceBytes);
    // The document reader requires a curve manager, but no setting read here uses a mapped
    // property, so an empty one is enough.
    QeSoundCurveManager noCurves;
    QeSoundDocReader doc(reader, pool, noCurves, nullptr);
    // The stream may have been read before, so it is rewound before the XML reader opens on it.
    QEerrno err = stream.rewind();
    if (err == QE_OK)
        err = reader.open();
    QeSoundDocHeader header;
    if (err == QE_OK)
        err = doc.enterRoot("SoundConfig", &header);
    if (err == QE_OK)
        err = readRuntimeBlock(doc, settings);
    if (err == QE_OK)
        err = doc.leave();
    if (err == QE_OK)
        err = reader.close();
    return err;
}

// ---- Full read

namespace {

// The readers of the lists, each with its root child current and its count read.
class QeSoundConfigLists {
public:
    // Holds both arguments by reference, so they must outlive this object.
    QeSoundConfigLists(QeSoundDocReader& reader, const QeSoundManagers& all) : doc(reader), managers(all) {}

    // Every list method expects its list element to be current and returns with it still current
    // on success; qeSoundReadConfigLists does the leaving. The count must not exceed the children
    // present: with a count of 3 and two children, the third enter fails and so does the list.
    QEerrno readBuses(uint32_t count);
    QEerrno readListeners(uint32_t count);
    QEerrno readSpatialPresets(uint32_t count);
    QEerrno readGameParameters(uint32_t count);
    QEerrno readCurves(uint32_t count);
    QEerrno readMixGroups(uint32_t count);
    QEerrno readStateGroups(uint32_t count);

private:
    // The element readers below enter their own element and leave it again on success, so a loop
    // can call them back to back.
    QEerrno readBus();
    QEerrno readReverb(uint32_t busId);
    QEerrno readCurve();
    QEerrno readCurvePoint(QeSoundCurve& curve);
    QEerrno readMixGroup(QeSoundMixGroup* parent);
    QEerrno readStateGroup();
    QEerrno readState(QeSoundStateGroup& group);
    QEerrno readObjectState(QeSoundStateDescription& state);
    QEerrno readPropertyList(const char* const* names, uint32_t count, float* values);

    QeSoundDocReader& doc;
    const QeSoundManagers& managers;
};

} // namespace

// The order is fixed by its users: readMixGroup stores name p in property slot p, and
// readObjectState takes index 2 as the pitch. Reordering the names would silently swap values.
static const char* const kFiveProperties[] = {"volume", "treble", "pitch", "lfe", "send"};

// Stops at the first property that fails; the values after it keep what the caller initialised
// them to.
QEerrno QeSoundConfigLists::readPropertyList(const char* const* names, uint32_t count, float* values)
{
    QEerrno err = QE_OK;
    for (uint32_t i = 0; i < count && err == QE_OK; ++i)
        err = doc.readFloatProperty(names[i], &values[i]);
    return err;
}

QEerrno QeSoundConfigLists::readBuses(uint32_t count)
{
    QEerrno err = managers.effects->reserve(count);
    for (uint32_t i = 0; i < count && err == QE_OK; ++i)
        err = readBus();
    return err;
}

// The bus itself is not stored. Its id is only carried into the reverb records, so a bus with an
// empty "EffectsList" leaves no record behind.
QEerrno QeSoundConfigLists::readBus()
{
    QeXmlToken token;
    uint32_t busId = 0, reverbs = 0;
    QEerrno err = doc.enterNamedChild("Bus", QE_EILSEQ, &token);
    if (err == QE_OK)
        err = doc.readIdAndName(&busId);
    if (err == QE_OK)
        err = doc.enterNamedChild("EffectsList", QE_EILSEQ, &token);
    if (err == QE_OK)
        err = doc.readCount(&reverbs);
    for (uint32_t i = 0; i < reverbs && err == QE_OK; ++i)
        err = readReverb(busId);
    // Two levels are closed here, first "EffectsList" and then "Bus".
    if (err == QE_OK)
        err = doc.leave();
    return err != QE_OK ? err : doc.leave();
}

QEerrno QeSoundConfigLists::readReverb(uint32_t busId)
{
    struct Setting {
        const char* name;
        QeSoundReverbSlot slot;
    };
    static const Setting kSettings[] = {
        {"treble", QE_SOUND_REVERB_TREBLE}, {"bass", QE_SOUND_REVERB_BASS},   {"pre-delay", QE_SOUND_REVERB_PRE_DELAY},
        {"early", QE_SOUND_REVERB_EARLY},   {"late", QE_SOUND_REVERB_LATE},   {"decay", QE_SOUND_REVERB_DECAY},
        {"damping", QE_SOUND_REVERB_DAMPING},
    };
    QeXmlToken token;
    QEerrno err = doc.enterNamedChild("Reverb", QE_EILSEQ, &token);
    QeSoundReverbEffect* effect = nullptr;
    if (err == QE_OK)
        err = managers.effects->takeNextRecord(&effect);
    if (err != QE_OK)
        return err;
    effect->busId = busId;
    // Has to come before the mapped properties are read, so that their tables are taken from this
    // record's allocator and not from the one set for an earlier record.
    doc.setTablePool(*effect->allocator);
    // Each property fills two places under the same slot, its value and its mapping. The slot
    // comes from the table, so the order of the names need not follow the slot numbers.
    for (const Setting& setting : kSettings) {
        err = doc.readMappedProperty(setting.name, &effect->parameters[setting.slot], &effect->mappings[setting.slot]);
        if (err != QE_OK)
            return err;
    }
    return doc.leave();
}

QEerrno QeSoundConfigLists::readListeners(uint32_t count)
{
    QEerrno err = managers.listeners->reserve(count);
    // The element name is not checked, unlike for buses and mix groups; any child with the
    // expected properties is taken as a listener.
    for (uint32_t i = 0; i < count && err == QE_OK; ++i) {
        QeXmlToken token;
        uint32_t id = 0;
        bool is3D = false;
        float directionality = 0.0f, direction = 0.0f;
        err = doc.enterChild(&token);
        if (err == QE_OK)
            err = doc.readIdAndName(&id);
        if (err == QE_OK)
            err = doc.readBoolProperty("is3D", &is3D);
        if (err == QE_OK)
            err = doc.readFloatProperty("directionality", &directionality);
        if (err == QE_OK)
            err = doc.readFloatProperty("direction", &direction);
        if (err == QE_OK)
            err = managers.listeners->add(id, is3D, directionality, direction);
        if (err == QE_OK)
            err = doc.leave();
    }
    return err;
}

QEerrno QeSoundConfigLists::readSpatialPresets(uint32_t count)
{
    static const char* const kNames[] = {"rolloff", "minDistance", "maxDistance", "radius", "directionality", "velocity"};
    QEerrno err = managers.spatialPresets->reserve(count);
    for (uint32_t i = 0; i < count && err == QE_OK; ++i) {
        QeXmlToken token;
        QeSoundSpatialPreset preset = {};
        float values[6] = {};
        err = doc.enterChild(&token);
        if (err == QE_OK)
            err = doc.readIdAndName(&preset.id);
        if (err == QE_OK)
            err = readPropertyList(kNames, 6, values);
        if (err != QE_OK)
            return err;
        // The indexes follow kNames, and some fields are named differently from their property:
        // "minDistance" goes to minDistanceRatio and "velocity" to dopplerScale.
        preset.rolloff = values[0];
        preset.minDistanceRatio = values[1];
        preset.maxDistanceRatio = values[2];
        preset.radiusRatio = values[3];
        preset.directionality = values[4];
        preset.dopplerScale = values[5];
        err = managers.spatialPresets->add(preset);
        if (err == QE_OK)
            err = doc.leave();
    }
    return err;
}

QEerrno QeSoundConfigLists::readGameParameters(uint32_t count)
{
    // Matches the argument order of the add call below: default, minimum, maximum.
    static const char* const kNames[] = {"default", "minimum", "maximum"};
    QEerrno err = managers.gameParameters->reserve(count);
    for (uint32_t i = 0; i < count && err == QE_OK; ++i) {
        QeXmlToken token;
        uint32_t id = 0;
        float values[3] = {};
        err = doc.enterChild(&token);
        if (err == QE_OK)
            err = doc.readIdAndName(&id);
        if (err == QE_OK)
            err = readPropertyList(kNames, 3, values);
        if (err == QE_OK)
            err = managers.gameParameters->add(id, values[0], values[1], values[2]);
        if (err == QE_OK)
            err = doc.leave();
    }
    return err;
}

QEerrno QeSoundConfigLists::readCurves(uint32_t count)
{
    QEerrno err = managers.curves->reserve(count);
    for (uint32_t i = 0; i < count && err == QE_OK; ++i)
        err = readCurve();
    return err;
}

// A curve without points is not created; one with a single point is created and refused.
QEerrno QeSoundConfigLists::readCurve()
{
    QeXmlToken token;
    QEerrno err = doc.enterChild(&token);
    if (err != QE_OK)
        return err;
    uint32_t id = 0, points = 0;
    char name[64] = "";
    QeValueBindings<3> bindings;
    bindings.add(QE_BIND_SIZE, "id", &id, true);
    bindings.add(QE_BIND_TEXT_BUFFER, "name", name, false, sizeof(name));
    bindings.add(QE_BIND_SIZE, "count", &points, true);
    uint32_t found = 0;
    err = bindings.parseThree(doc.xml(), &found);
    if (err != QE_OK)
        return err;
    // Checked before the curve is added, so an empty curve takes no record and does not register
    // its name. The read carries on with the next curve.
    if (points == 0)
        return doc.leave();
    QeSoundCurve* curve = nullptr;
    err = managers.curves->add(id, points, &curve);
    if (err != QE_OK)
        return err;
    // Bit 1 of the mask stands for the second binding added above, the name. Changing the order of
    // the add calls would make this test a different attribute.
    if ((found & 2u) != 0 && qeSoundGetStringTable() != nullptr)
        qeSoundGetStringTable()->addIdName(id, name);
    // This error ends the whole curve list, and so the configuration read, whereas a curve with no
    // points is merely skipped.
    if (points == 1)
        return qeSetErrno(QE_EINVAL);
    for (uint32_t i = 0; i < points && err == QE_OK; ++i)
        err = readCurvePoint(*curve);
    return err != QE_OK ? err : doc.leave();
}

QEerrno QeSoundConfigLists::readCurvePoint(QeSoundCurve& curve)
{
    QeXmlToken token;
    QeSoundCurvePoint point = {};
    QEerrno err = doc.enterChild(&token);
    if (err == QE_OK)
        err = doc.lookUpFloat("h1x", &point.handle1x);
    if (err == QE_OK)
        err = doc.lookUpFloat("h1y", &point.handle1y);
    if (err == QE_OK)
        err = doc.lookUpFloat("h2x", &point.handle2x);
    if (err == QE_OK)
        err = doc.lookUpFloat("h2y", &point.handle2y);
    if (err == QE_OK)
        err = doc.lookUpFloat("x", &point.x);
    if (err == QE_OK)
        err = doc.lookUpFloat("y", &point.y);
    if (err != QE_OK)
        return err;
    err = curve.addPoint(point);
    // When a point is refused, the points accepted before it are dropped as well, so the curve is
    // not left behind as a shorter one.
    if (err != QE_OK) {
        curve.clearPoints();
        return err;
    }
    return doc.leave();
}

QEerrno QeSoundConfigLists::readMixGroups(uint32_t count)
{
    // The list's count covers the top-level groups only, while "countTotal" sizes the storage for
    // nested ones too. Two top-level groups with three children each need a count of 2 and a total
    // of 8.
    uint32_t total = 0;
    QEerrno err = doc.lookUpUInt("countTotal", &total);
    if (err == QE_OK)
        err = managers.mixGroups->reserve(total);
    for (uint32_t i = 0; i < count && err == QE_OK; ++i)
        err = readMixGroup(nullptr);
    return err;
}

// Calls itself for nested groups, passing the new group as their parent; a null parent marks a
// top-level group.
QEerrno QeSoundConfigLists::readMixGroup(QeSoundMixGroup* parent)
{
    QeXmlToken token;
    uint32_t id = 0;
    QeSoundMixGroup* group = nullptr;
    QEerrno err = doc.enterNamedChild("MixGroup", QE_EILSEQ, &token);
    if (err == QE_OK)
        err = doc.readIdAndName(&id);
    if (err == QE_OK)
        err = managers.mixGroups->add(id, parent, &group);
    // Nested calls point the document reader at their own group's allocator and do not restore
    // this one, so this group's mapped properties must all be read before its children.
    if (err == QE_OK)
        doc.setTablePool(*group->allocator);
    for (uint32_t p = 0; p < QE_SOUND_PROPERTY_COUNT && err == QE_OK; ++p)
        err = doc.readMappedProperty(kFiveProperties[p], &group->values[p], &group->mappings[p]);
    QeXmlToken children;
    // An element is required after the properties even when the group has no nested groups. If it
    // is not named "Children", it is left unread.
    if (err == QE_OK)
        err = doc.enterChild(&children);
    if (err == QE_OK && qeSoundNameIsNoCase(children, "Children")) {
        uint32_t count = 0;
        err = doc.readCount(&count);
        for (uint32_t i = 0; i < count && err == QE_OK; ++i)
            err = readMixGroup(group);
    }
    if (err == QE_OK)
        err = doc.leave();
    if (err != QE_OK)
        return err;
    // The group pointer is still used here after the nested adds, so the manager must not move its
    // records while the list is being read.
    group->updateHasMappings();
    // Only a top-level group's own pitch value is clamped: 15 becomes 12 and -20 becomes -12.
    // Nested groups keep the value as read, and mappings are not altered.
    if (parent == nullptr) {
        float& pitch = group->values[QE_SOUND_PITCH];
        pitch = pitch < -kTopLevelPitchLimit ? -kTopLevelPitchLimit : (pitch > kTopLevelPitchLimit ? kTopLevelPitchLimit : pitch);
    }
    return doc.leave();
}

QEerrno QeSoundConfigLists::readStateGroups(uint32_t count)
{
    QEerrno err = QE_OK;
    for (uint32_t i = 0; i < count && err == QE_OK; ++i)
        err = readStateGroup();
    // Completion runs once, after the last group, and also when the list is empty; an error in any
    // group skips it.
    return err != QE_OK ? err : managers.states->completeGroups(true);
}

QEerrno QeSoundConfigLists::readStateGroup()
{
    QeXmlToken token;
    uint32_t id = 0;
    QEerrno err = doc.enterNamedChild("StateGroup", QE_EIO, &token);
    if (err == QE_OK)
        err = doc.lookUpUInt("id", &id);
    if (err != QE_OK)
        return err;
    // The first definition of a group wins. A later one with the same id is skipped whole, its
    // states included, and is not an error.
    if (managers.states->findGroup(id) != nullptr)
        return doc.leave();
    const char* name = nullptr;
    // The name is optional: a failed lookup or an absent string table only means that nothing is
    // registered.
    if (doc.lookUp("name", &name) == QE_OK && qeSoundGetStringTable() != nullptr)
        qeSoundGetStringTable()->addIdName(id, name);
    QeSoundStateGroup* group = nullptr;
    err = managers.states->createGroup(id, &group);
    uint32_t states = 0;
    // The group's states sit one level down, in its first child. That element's name is not
    // checked, only its count.
    if (err == QE_OK)
        err = doc.enterChild(&token);
    if (err == QE_OK)
        err = doc.readCount(&states);
    for (uint32_t i = 0; i < states && err == QE_OK; ++i)
        err = readState(*group);
    if (err == QE_OK)
        err = doc.leave();
    return err != QE_OK ? err : doc.leave();
}

QEerrno QeSoundConfigLists::readState(QeSoundStateGroup& group)
{
    QeXmlToken token;
    uint32_t id = 0, entries = 0;
    QEerrno err = doc.enterNamedChild("State", QE_EIO, &token);
    if (err == QE_OK)
        err = doc.readIdAndName(&id);
    if (err == QE_OK)
        err = doc.enterChild(&token); // the first child carries nothing the configuration uses
    if (err == QE_OK)
        err = doc.leave();
    // The second child holds the object states. It is found by position, so the first one must be
    // entered and left even though nothing in it is used.
    if (err == QE_OK)
        err = doc.enterChild(&token);
    if (err == QE_OK)
        err = doc.readCount(&entries);
    QeSoundStateDescription* state = nullptr;
    if (err == QE_OK)
        err = managers.states->createState(group, int32_t(id), &state);
    for (uint32_t i = 0; i < entries && err == QE_OK; ++i)
        err = readObjectState(*state);
    if (err == QE_OK)
        err = doc.leave();
    return err != QE_OK ? err : doc.leave();
}

QEerrno QeSoundConfigLists::readObjectState(QeSoundStateDescription& state)
{
    QeXmlToken token;
    QeSoundStateEntry entry = {};
    float values[QE_SOUND_PROPERTY_COUNT] = {};
    QEerrno err = doc.enterNamedChild("ObjectState", QE_EIO, &token);
    if (err == QE_OK)
        err = doc.lookUpUInt("id", &entry.id);
    if (err == QE_OK)
        err = readPropertyList(kFiveProperties, QE_SOUND_PROPERTY_COUNT, values);
    if (err != QE_OK)
        return err;
    // Index order is that of kFiveProperties.
    entry.volume = values[0];
    entry.treble = values[1];
    entry.pitch = values[2];
    entry.lfe = values[3];
    entry.send = values[4];
    // Any failure to append is reported as out of memory, whatever code the container returned.
    err = state.mixGroupStates.pushBack(entry);
    return err != QE_OK ? qeSetErrno(QE_ENOMEM) : doc.leave();
}

// Each value is used three ways: as the index into kListNames, as the case in readList and as the
// bit in the read mask. QE_SOUND_LIST_COUNT doubles as the mark for an unrecognised name.
enum QeSoundConfigList : uint32_t {
    QE_SOUND_LIST_BUSES,
    QE_SOUND_LIST_LISTENERS,
    QE_SOUND_LIST_SPATIAL_PRESETS,
    QE_SOUND_LIST_GAME_PARAMETERS,
    QE_SOUND_LIST_CURVES,
    QE_SOUND_LIST_MIX_GROUPS,
    QE_SOUND_LIST_STATE_GROUPS,
    QE_SOUND_LIST_COUNT,
};

static const char* const kListNames[QE_SOUND_LIST_COUNT] = {
    "BusList", "ListenerList", "SpatialPresetList", "GameParameterList", "CurveList", "MixGroupList", "StateGroupList",
};

// State groups are handled by the default branch, so a new list without its own case would be read
// as state groups.
static QEerrno readList(QeSoundConfigLists& lists, uint32_t list, uint32_t count)
{
    switch (list) {
    case QE_SOUND_LIST_BUSES: return lists.readBuses(count);
    case QE_SOUND_LIST_LISTENERS: return lists.readListeners(count);
    case QE_SOUND_LIST_SPATIAL_PRESETS: return lists.readSpatialPresets(count);
    case QE_SOUND_LIST_GAME_PARAMETERS: return lists.readGameParameters(count);
    case QE_SOUND_LIST_CURVES: return lists.readCurves(count);
    case QE_SOUND_LIST_MIX_GROUPS: return lists.readMixGroups(count);
    default: return lists.readStateGroups(count);
    }
}

QEerrno qeSoundReadConfigLists(QeSoundDocReader& doc, const QeSoundManagers& managers)
{
    QeSoundConfigLists lists(doc, managers);
    uint32_t readMask = 0;
    for (;;) {
        QeXmlToken child;
        // Any failure to enter a child ends the loop, not just the end of the root. Whether the
        // read succeeded is then decided by the mask below.
        if (doc.enterChild(&child) != QE_OK)
            break;
        uint32_t list = QE_SOUND_LIST_COUNT;
        for (uint32_t i = 0; i < QE_SOUND_LIST_COUNT; ++i)
            if (qeSoundNameIsNoCase(child, kListNames[i]))
                list = i;
        uint32_t count = 0;
        // "RuntimeConfig" may lack a count because it is no list and is read separately by
        // qeSoundReadRuntimeSettings. Any other root child without one fails the read, even if its
        // name is unknown.
        if (doc.readCount(&count) != QE_OK) {
            if (qeSoundNameIsNoCase(child, "RuntimeConfig")) {
                doc.leave();
                continue;
            }
            qeSoundLog(QE_SOUND_LOG_ERROR, "Sound configuration: \"%s\" has no usable count", child.text);
            return qeSetErrno(QE_EPERM);
        }
        // An unknown child that does have a count is skipped without an error.
        if (list < QE_SOUND_LIST_COUNT) {
            const QEerrno err = readList(lists, list, count);
            if (err != QE_OK) {
                // The original error code survives only in this log line, since the caller gets
                // QE_EPERM for every kind of failure.
                qeSoundLog(QE_SOUND_LOG_ERROR, "Sound configuration: \"%s\" failed (%d)", kListNames[list], int(err));
                return qeSetErrno(QE_EPERM);
            }
            readMask |= 1u << list;
        }
        if (doc.leave() != QE_OK)
            return qeSetErrno(QE_EPERM);
    }
    // All seven lists must be present, though each may be empty: the full mask is (1 << 7) - 1 =
    // 127. Without "CurveList", bit 4 stays clear, the mask is 111 and the read fails.
    return readMask == (1u << QE_SOUND_LIST_COUNT) - 1 ? QE_OK : qeSetErrno(QE_EPERM);
}

} // namespace qevo
