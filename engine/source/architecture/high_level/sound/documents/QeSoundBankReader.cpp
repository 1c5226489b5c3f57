// The bank document's grammar, list by list.
#include "architecture/high_level/sound/documents/QeSoundBankReader.h"

#include "architecture/high_level/sound/QeSoundLog.h"
#include "architecture/high_level/sound/QeSoundManagers.h"
#include "architecture/high_level/sound/config/QeSoundEffects.h"
#include "architecture/high_level/sound/config/QeSoundGameParameters.h"
#include "architecture/high_level/sound/config/QeSoundReserve.h"
#include "architecture/high_level/sound/config/QeSoundStates.h"
#include "architecture/high_level/sound/descriptions/QeSoundActionDescription.h"
#include "architecture/high_level/sound/descriptions/QeSoundBlendDescription.h"
#include "architecture/high_level/sound/descriptions/QeSoundDescriptionTable.h"
#include "architecture/high_level/sound/descriptions/QeSoundEventDescription.h"
#include "architecture/high_level/sound/descriptions/QeSoundSampleDescription.h"
#include "architecture/high_level/sound/documents/QeSoundDocEnums.h"
#include "architecture/high_level/sound/documents/QeSoundDocReader.h"
#include "architecture/high_level/sound/documents/QeSoundSampleSource.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/values/QeTextValueReader.h"
#include "base/core/values/QeValueBindings.h"

#include <cstring>

namespace qevo {

// Turns a bank document into descriptions in the bank's sample, object and event tables, and into
// entries on the configured states. qeSoundReadBankLists walks the root's children and hands each
// known list to a QeSoundBankLists method, which descends element by element through the shared
// document reader. References are resolved as they are met, so samples must stand before the clips
// that play them, and objects before the events that target them. The first error ends the read
// and nothing is rolled back here; QeSoundBankManagerLocal::loadBank removes what was registered.
static const uint32_t kMaxListCount = 65535;
// Loop counts are stored in an int8_t, which holds -1 to 100 without loss.
static const int32_t kMaxLoopCount = 100;
// The largest limit that fits the uint8_t in QeSoundInstanceCap.
static const uint32_t kMaxCapLimit = 255;
// A blend segment names its object with a 16-bit signed index.
static const uint32_t kMaxTrackObjects = 32767;
// Indexed by QeSoundProperty: name p is read into property p, and readState takes volume from
// place 0 through send at place 4. The order must follow the enum, with one name for each
// property.
static const char* const kObjectProperties[] = {"volume", "treble", "pitch", "lfe", "send"};

namespace {

// Other stands for an element name that is no object kind; readObjectList steps over it, so it
// does not reach makeObject.
enum class QeSoundObjectKind { Clip, Variety, Blend, Other };

// Holds references only, so the document reader and the target must outlive it; one instance
// serves a single qeSoundReadBankLists call. Most element methods enter and leave their own
// element. readSample, readObject and the three kind readers are the exception: they work inside
// an element that their caller entered and will leave.
class QeSoundBankLists {
public:
    QeSoundBankLists(QeSoundDocReader& reader, const QeSoundBankTarget& bank)
        : doc(reader), target(bank), managers(*bank.managers)
    {
    }

    QEerrno readSamples(uint32_t count);
    QEerrno readSoundObjects(uint32_t count);
    QEerrno readEvents(uint32_t count);
    QEerrno readStateGroups(uint32_t count);

private:
    QEerrno readSample();
    // Recursive: an object with a child list comes back here through readChildList, so the call
    // depth follows the nesting of the document. A null parent means the top level.
    QEerrno readObjectList(uint32_t count, QeSoundObjectDescription* parent);
    QEerrno readObject(QeSoundObjectKind kind, QeSoundObjectDescription* parent);
    QEerrno readCommonBlock(QeSoundObjectDescription& object);
    QEerrno readBusList(QeSoundObjectDescription& object);
    QEerrno readInstanceCaps(QeSoundObjectDescription& object);
    QEerrno readReference(const char* element, uint32_t* id);
    QEerrno readClip(QeSoundClipDescription& clip);
    QEerrno readVariety(QeSoundVarietyDescription& variety);
    QEerrno readWeights(QeSoundVarietyDescription& variety);
    QEerrno readChildList(QeSoundObjectDescription& parent);
    QEerrno readBlend(QeSoundBlendDescription& blend);
    QEerrno readBlendTrack(QeSoundBlendTrack& track);
    QEerrno readBlendTrackObject(QeSoundBlendTrack& track, QeSoundBlendTrackObject& object);
    QEerrno readEvent();
    QEerrno readAction(QeSoundEventDescription& event);
    QEerrno readTargets(QeSoundActionDescription* action, QeSoundTargetType target, uint32_t count);
    QEerrno readStateGroup();
    QEerrno readState();

    QeSoundDocReader& doc;
    // The three tables and the managers must be set, because they are used without a test.
    // sampleSource may be null, and then any sample in the document fails.
    const QeSoundBankTarget& target;
    const QeSoundManagers& managers;
};

} // namespace

// ---- Samples

QEerrno QeSoundBankLists::readSamples(uint32_t count)
{
    // count only sizes the reservation; the loop runs to the end of the elements. With count 10
    // and three Sample elements, three samples are read and the list succeeds.
    QEerrno err = target.samples->reserve(target.bankAssetId, count);
    while (err == QE_OK) {
        QeXmlToken token;
        const QEerrno next = doc.enterChild(&token);
        // No child is left, so the reader still stands on the list itself, which
        // qeSoundReadBankLists leaves.
        if (next == QE_ENOMSG)
            return QE_OK;
        if (next == QE_OK && !qeSoundNameIsNoCase(token, "Sample"))
            return doc.leave(); // the first other element ends the list; leaving the list skips the rest
        err = next != QE_OK ? next : readSample();
        if (err == QE_OK)
            err = doc.leave();
    }
    return err;
}

// Checks one sample against its loaded asset before it takes a slot: the attributes are parsed,
// the codec name is turned into a number, the asset is found by guid and the byte counts are
// compared. Only then is the slot placed and filled.
QEerrno QeSoundBankLists::readSample()
{
    uint32_t byteCount = 0, channels = 0, rate = 0, playLength = 0;
    uint64_t guid = 0;
    uint8_t looping = 0;
    const char* codecText = nullptr;
    const char* name = nullptr;
    QeValueBindings<8> bindings;
    bindings.add(QE_BIND_SIZE, "byteCount", &byteCount, true);
    bindings.add(QE_BIND_SIZE, "channelCount", &channels, true);
    bindings.add(QE_BIND_TEXT_ADDRESS, "codec", &codecText, true);
    bindings.add(QE_BIND_UINT64_HEX, "guid", &guid, true);
    bindings.add(QE_BIND_SIZE, "sampleRate", &rate, true);
    bindings.add(QE_BIND_BOOL, "looping", &looping, true);
    bindings.add(QE_BIND_TEXT_ADDRESS, "name", &name, false);
    bindings.add(QE_BIND_SIZE, "playLength", &playLength, false);
    uint32_t found = 0;
    QEerrno err = bindings.parseEight(doc.xml(), &found);
    if (err != QE_OK)
        return err;
    uint32_t codec = 0;
    err = qeSoundParseCodec(codecText, &codec);
    if (err != QE_OK)
        return err;
    QeSoundSampleAsset* asset = nullptr;
    uint32_t assetBytes = 0;
    // Without a source, or with a guid the source cannot find, the whole bank fails; no slot is
    // made for a sample that has no asset.
    if (target.sampleSource == nullptr || target.sampleSource->findSample(guid, &asset, &assetBytes) != QE_OK)
        return qeSetErrno(QE_ENOENT);
    // Checked before the sample is described, so a short asset is never read past its end.
    if (byteCount != assetBytes) {
        qeSoundLog(QE_SOUND_LOG_ERROR, "Sound bank: sample 0x%016llx has %u bytes, the document says %u",
                   static_cast<unsigned long long>(guid), assetBytes, byteCount);
        return qeSetErrno(QE_EINVAL);
    }
    QeSoundSampleDescription* sample = nullptr;
    QeSoundSampleHandle handle;
    err = target.samples->place(target.bankAssetId, guid, &sample, &handle);
    // set can still refuse the rate or the channel count. The slot is placed by then and stays
    // until the bank is removed.
    if (err == QE_OK)
        err = sample->set(guid, asset, int32_t(codec), rate, channels, looping != 0);
    if (err == QE_OK)
        doc.recordGuidName(guid, name);
    return err;
}

// ---- Sound objects

static QeSoundObjectKind kindOf(const QeXmlToken& token)
{
    if (qeSoundNameIsNoCase(token, "SoundClip"))
        return QeSoundObjectKind::Clip;
    if (qeSoundNameIsNoCase(token, "Variety"))
        return QeSoundObjectKind::Variety;
    if (qeSoundNameIsNoCase(token, "Blend"))
        return QeSoundObjectKind::Blend;
    return QeSoundObjectKind::Other;
}

// count covers the top level only, while countTotal has to cover nested objects as well, since
// readObjectList places those in the same table. One variety with three clips has count 1 and
// countTotal 4.
QEerrno QeSoundBankLists::readSoundObjects(uint32_t count)
{
    uint32_t total = 0;
    QEerrno err = doc.lookUpUInt("countTotal", &total);
    if (err == QE_OK)
        err = target.objects->reserve(target.bankAssetId, total);
    return err != QE_OK ? err : readObjectList(count, nullptr);
}

// count elements, each an object of the kind its name gives (others skipped, still counted).
QEerrno QeSoundBankLists::readObjectList(uint32_t count, QeSoundObjectDescription* parent)
{
    QEerrno err = QE_OK;
    for (uint32_t i = 0; i < count && err == QE_OK; ++i) {
        QeXmlToken token;
        // Fewer elements than count is an error here, because running out of children is passed
        // up, unlike in readSamples.
        err = doc.enterChild(&token);
        const QeSoundObjectKind kind = err == QE_OK ? kindOf(token) : QeSoundObjectKind::Other;
        if (err == QE_OK && kind != QeSoundObjectKind::Other)
            err = readObject(kind, parent);
        // This also skips whatever readObject did not enter, and the whole content of an element
        // of another kind.
        if (err == QE_OK)
            err = doc.leave();
    }
    return err;
}

// The pool is passed twice: once to allocate the object, and once as the owner its tables and
// child lists come from. The default case builds a blend, as the caller has already filtered out
// Other.
static QeSoundObjectDescription* makeObject(QeIAllocPool& pool, QeSoundObjectKind kind, uint32_t id)
{
    switch (kind) {
    case QeSoundObjectKind::Clip: return qeNewFromPool<QeSoundClipDescription>(&pool, pool, id);
    case QeSoundObjectKind::Variety: return qeNewFromPool<QeSoundVarietyDescription>(&pool, pool, id);
    default: return qeNewFromPool<QeSoundBlendDescription>(&pool, pool, id);
    }
}

// Creates the object, registers it, links it to its parent and only then reads its content: first
// the block shared by the kinds, then the part of its own kind. A new kind needs a case here, in
// makeObject and in kindOf.
QEerrno QeSoundBankLists::readObject(QeSoundObjectKind kind, QeSoundObjectDescription* parent)
{
    uint32_t id = 0;
    QEerrno err = doc.readIdAndName(&id);
    if (err != QE_OK)
        return err;
    QeIAllocPool& pool = target.objects->descriptionPool();
    QeSoundObjectDescription* object = makeObject(pool, kind, id);
    if (object == nullptr)
        return qeSetErrno(QE_ENOMEM);
    object->bankAssetId = target.bankAssetId;
    QeSoundObjectDescriptionHandle handle;
    // Once placed, the object belongs to the bank's table, so the failures further down return
    // without deleting it.
    err = target.objects->place(target.bankAssetId, object, &handle);
    if (err != QE_OK)
        return err;
    if (parent != nullptr) {
        // Linking before the content is read sets the parent links from the top down, so an object
        // already has its ancestors when its own children are attached.
        err = qeSoundAttachChild(parent, object, handle);
        if (err != QE_OK)
            return err;
    }
    err = readCommonBlock(*object);
    if (err != QE_OK)
        return err;
    // The casts hold because makeObject built the object from the same kind value.
    switch (kind) {
    case QeSoundObjectKind::Clip: return readClip(static_cast<QeSoundClipDescription&>(*object));
    case QeSoundObjectKind::Variety: return readVariety(static_cast<QeSoundVarietyDescription&>(*object));
    default: return readBlend(static_cast<QeSoundBlendDescription&>(*object));
    }
}

// out gets a value that fits even when the call fails: 150 gives 100 and -5 gives 0, both with an
// error, while -1 to 100 pass unchanged.
static QEerrno checkLoopCount(int32_t loops, int8_t* out)
{
    if (loops > kMaxLoopCount) {
        *out = int8_t(kMaxLoopCount);
        return qeSetErrno(QE_EINVAL);
    }
    if (loops < -1) {
        *out = 0;
        return qeSetErrno(QE_EINVAL);
    }
    *out = int8_t(loops);
    return QE_OK;
}

// Reads the elements shared by the object kinds in one fixed order; each step runs only if the one
// before it succeeded. The order of the calls is the order the document must have.
QEerrno QeSoundBankLists::readCommonBlock(QeSoundObjectDescription& object)
{
    QEerrno err = QE_OK;
    // Mapping tables read below are kept by the object and freed by its destructor, so they must
    // come from the object's own pool. The reader is shared by all objects, which is why this is
    // set again for each.
    doc.setTablePool(*object.owner);
    for (uint32_t p = 0; p < QE_SOUND_PROPERTY_COUNT && err == QE_OK; ++p) {
        QeSoundObjectProperty property = {0.0f, 0.0f, false};
        err = doc.readObjectProperty(kObjectProperties[p], &property, &object.mappings[p]);
        object.setProperty(QeSoundProperty(p), property.value, property.range, property.useRange);
    }
    if (err == QE_OK)
        err = readBusList(object);
    int32_t loops = 0;
    if (err == QE_OK)
        err = doc.readIntProperty("loopCount", &loops);
    if (err == QE_OK)
        err = checkLoopCount(loops, &object.loopCount);
    if (err == QE_OK)
        err = doc.readNamedTextProperty("virtualBehaviour", &qeSoundParseVirtualMode, &object.virtualMode);
    if (err == QE_OK)
        err = doc.readNamedTextProperty("voicePriority", &qeSoundParseVoicePriority, &object.priority);
    if (err == QE_OK)
        err = readInstanceCaps(object);
    // One variable serves three references, so each find has to follow its own readReference
    // directly. The pointers found belong to the managers, not to the object.
    uint32_t id = 0;
    if (err == QE_OK)
        err = readReference("Listener", &id);
    if (err == QE_OK)
        err = managers.listeners->find(id, &object.listener);
    if (err == QE_OK)
        err = readReference("SpatialPreset", &id);
    if (err == QE_OK)
        err = managers.spatialPresets->find(id, &object.spatialPreset);
    if (err == QE_OK)
        err = readReference("MixGroup", &id);
    if (err == QE_OK)
        err = managers.mixGroups->find(id, &object.mixGroup);
    return err;
}

QEerrno QeSoundBankLists::readBusList(QeSoundObjectDescription& object)
{
    QeXmlToken token;
    uint32_t count = 0;
    QEerrno err = doc.enterNamedChild("BusList", QE_EILSEQ, &token);
    if (err == QE_OK)
        err = doc.readCount(&count);
    for (uint32_t i = 0; i < count && err == QE_OK; ++i) {
        uint32_t busId = 0;
        err = readReference("Bus", &busId);
        QeSoundReverbEffect* effect = nullptr;
        if (err == QE_OK)
            err = managers.effects->findByBus(busId, &effect);
        // Buses add up as bits: effects with bits 0x1 and 0x4 give a mask of 0x5. Naming a bus
        // twice changes nothing.
        if (err == QE_OK)
            object.busMask |= effect->busBit;
    }
    return err != QE_OK ? err : doc.leave();
}

// Accepts the two caps in any order. A missing cap keeps the values from the constructor, and if
// one is repeated the last one wins.
QEerrno QeSoundBankLists::readInstanceCaps(QeSoundObjectDescription& object)
{
    QeXmlToken token;
    QEerrno err = doc.enterNamedChild("InstanceCaps", QE_EILSEQ, &token);
    while (err == QE_OK) {
        QeXmlToken cap;
        err = doc.enterChild(&cap);
        // Running out of children is the normal end of this loop, and the only way it succeeds.
        if (err == QE_ENOMSG)
            return doc.leave();
        // Stays null for an element of another name, which is then left without being read.
        QeSoundInstanceCap* slot = nullptr;
        if (err == QE_OK && qeSoundNameIs(cap, "GlobalInstanceCap"))
            slot = &object.globalCap;
        else if (err == QE_OK && qeSoundNameIs(cap, "LocalInstanceCap"))
            slot = &object.localCap;
        if (slot != nullptr) {
            uint8_t enabled = 0;
            uint32_t limit = 0;
            const char* behaviour = nullptr;
            QeValueBindings<3> bindings;
            bindings.add(QE_BIND_BOOL, "enabled", &enabled, true);
            bindings.add(QE_BIND_SIZE, "limit", &limit, true);
            bindings.add(QE_BIND_TEXT_ADDRESS, "behaviour", &behaviour, true);
            uint32_t found = 0;
            err = bindings.parseThree(doc.xml(), &found);
            // Checked before the value is narrowed to 8 bits, where 256 would turn into 0.
            if (err == QE_OK && limit > kMaxCapLimit)
                err = qeSetErrno(QE_ERANGE);
            // The cap is written in one go after all three attributes were accepted, so a failed
            // parse leaves the old values whole.
            if (err == QE_OK)
                *slot = QeSoundInstanceCap{qeSoundParseCapBehaviour(behaviour), uint8_t(limit), enabled};
        }
        if (err == QE_OK)
            err = doc.leave();
    }
    return err;
}

// A reference element with bound "id" and "name", both required.
QEerrno QeSoundBankLists::readReference(const char* element, uint32_t* id)
{
    QeXmlToken token;
    QEerrno err = doc.enterNamedChild(element, QE_EILSEQ, &token);
    if (err != QE_OK)
        return err;
    // The name has to be present but goes no further; callers work with the id alone.
    const char* name = nullptr;
    QeValueBindings<2> bindings;
    bindings.add(QE_BIND_SIZE, "id", id, true);
    bindings.add(QE_BIND_TEXT_ADDRESS, "name", &name, true);
    uint32_t found = 0;
    err = bindings.parseTwo(doc.xml(), &found);
    return err != QE_OK ? err : doc.leave();
}

// Reads the two flags, then an optional Sample. No child at all is a valid clip whose handle stays
// unset, but a child of another name is an error.
QEerrno QeSoundBankLists::readClip(QeSoundClipDescription& clip)
{
    bool isMusic = false, looping = false;
    QEerrno err = doc.readBoolProperty("isMusic", &isMusic);
    if (err == QE_OK)
        err = doc.readBoolProperty("isSampleLooping", &looping);
    if (err != QE_OK)
        return err;
    clip.isMusic = isMusic ? 1 : 0;
    clip.isSampleLooping = looping ? 1 : 0;
    QeXmlToken token;
    err = doc.enterChild(&token);
    if (err == QE_ENOMSG)
        return QE_OK; // a clip without a sample
    if (err != QE_OK)
        return err;
    if (!qeSoundNameIsNoCase(token, "Sample"))
        return qeSetErrno(QE_ENOENT);
    uint64_t guid = 0;
    err = doc.lookUpUInt64("guid", &guid);
    // Looks among the samples already placed, so a clip whose sample comes later in the document
    // fails here.
    if (err == QE_OK)
        err = target.samples->findByGuid(guid, &clip.sample);
    return err != QE_OK ? err : doc.leave();
}

QEerrno QeSoundBankLists::readVariety(QeSoundVarietyDescription& variety)
{
    QeXmlToken token;
    QEerrno err = doc.enterChild(&token);
    const char* name = nullptr;
    // The first child is meant to be the selectionMode property. If its name is missing or
    // different, the element is still used up, the mode stays at its default of 0 and reading goes
    // on with the weights.
    if (err == QE_OK && doc.lookUp("name", &name) == QE_OK && qeStringCompareNoCase(name, "selectionMode") == 0) {
        const char* value = nullptr;
        uint32_t mode = 0;
        err = doc.lookUp("value", &value);
        if (err == QE_OK)
            err = qeSoundParseSelectionMode(value, &mode);
        if (err == QE_OK)
            err = variety.setSelectionMode(mode);
    }
    if (err == QE_OK)
        err = doc.leave();
    if (err == QE_OK)
        err = readWeights(variety);
    return err != QE_OK ? err : readChildList(variety);
}

// A malformed weight drops the table; only a malformed last weight fails the read.
QEerrno QeSoundBankLists::readWeights(QeSoundVarietyDescription& variety)
{
    QeXmlToken token;
    // The element's name is not checked: whatever follows the first child is taken as the weight
    // list, and it needs a count attribute.
    QEerrno err = doc.enterChild(&token);
    if (err != QE_OK)
        return err;
    uint32_t count = 0;
    QeValueBindings<1> bindings;
    bindings.add(QE_BIND_SIZE, "count", &count, true);
    uint32_t found = 0;
    err = bindings.parseOne(doc.xml(), &found);
    if (err != QE_OK)
        return err;
    QeArray<uint32_t> weights(target.objects->descriptionPool());
    if (qeSoundReserve(weights, count) != QE_OK)
        return qeSetErrno(QE_ENOMEM);
    // malformed remembers a bad weight anywhere, lastWeight only the result of the latest one.
    // With a bad second weight out of three, lastWeight ends as QE_OK, so the variety is read on
    // without a weight table.
    bool malformed = false;
    QEerrno lastWeight = QE_OK;
    for (uint32_t i = 0; i < count; ++i) {
        QeXmlToken weight;
        // A list with fewer weights than its count ends here with an error.
        err = doc.enterChild(&weight);
        if (err != QE_OK)
            return err;
        uint32_t value = 0;
        lastWeight = doc.lookUpUInt("value", &value);
        malformed = malformed || lastWeight != QE_OK;
        if (weights.pushBack(value) != QE_OK)
            return qeSetErrno(QE_ENOMEM);
        err = doc.leave();
        if (err != QE_OK)
            return err;
    }
    if (lastWeight != QE_OK)
        return lastWeight;
    // setWeights makes its own copy, so the local array may go at the end of this method. Weights
    // that are all 0 are refused there with 22, which fails the variety.
    if (count > 0 && !malformed) {
        err = variety.setWeights(weights.begin(), weights.size());
        if (err != QE_OK)
            return err;
    }
    return doc.leave();
}

// Takes the next element whatever it is called and reads objects only from one named Children;
// another name is skipped. If there is no further element the object fails, so a variety or blend
// without children still needs an empty list.
QEerrno QeSoundBankLists::readChildList(QeSoundObjectDescription& parent)
{
    QeXmlToken token;
    QEerrno err = doc.enterChild(&token);
    if (err == QE_OK && qeSoundNameIsNoCase(token, "Children")) {
        uint32_t count = 0;
        err = doc.readCount(&count);
        if (err == QE_OK)
            err = readObjectList(count, &parent);
    }
    return err != QE_OK ? err : doc.leave();
}

QEerrno QeSoundBankLists::readBlend(QeSoundBlendDescription& blend)
{
    QeXmlToken token;
    uint32_t tracks = 0;
    QEerrno err = doc.enterNamedChild("BlendTrackList", QE_EIO, &token);
    if (err == QE_OK)
        err = doc.readCount(&tracks);
    // The count comes from the document, so it is bounded before it decides the size of an
    // allocation.
    if (err == QE_OK && tracks > kMaxListCount)
        err = qeSetErrno(QE_EINVAL);
    if (err == QE_OK)
        err = blend.allocateTracks(tracks);
    for (uint32_t i = 0; i < tracks && err == QE_OK; ++i)
        err = readBlendTrack(blend.tracks[i]);
    if (err == QE_OK)
        err = doc.leave();
    // The tracks come before the children in the document, so a track keeps its objects as plain
    // ids; the children they may name do not exist yet.
    return err != QE_OK ? err : readChildList(blend);
}

// Expects the id and name, then the controlling parameter, then the object list. The order is
// strict: a track whose first child is the object list is refused.
QEerrno QeSoundBankLists::readBlendTrack(QeSoundBlendTrack& track)
{
    QeXmlToken token;
    QEerrno err = doc.enterNamedChild("BlendTrack", QE_EIO, &token);
    if (err == QE_OK)
        err = doc.readIdAndName(&track.id);
    if (err != QE_OK)
        return err;
    track.allocator = &target.objects->descriptionPool();
    err = doc.enterChild(&token);
    if (err == QE_OK) {
        if (!qeSoundNameIs(token, "ControllingGameParameter"))
            return qeSetErrno(QE_EIO);
        err = doc.lookUpUInt("id", &track.controllingParameterId);
        if (err == QE_OK)
            err = doc.leave();
        if (err == QE_OK)
            err = doc.enterChild(&token);
    }
    if (err == QE_OK) {
        uint32_t count = 0;
        if (!qeSoundNameIs(token, "BlendTrackObjectList"))
            return qeSetErrno(QE_EIO);
        err = doc.readCount(&count);
        // Bounded before allocateObjects, for the index width noted at the constant.
        if (err == QE_OK && count > kMaxTrackObjects)
            err = qeSetErrno(QE_EINVAL);
        if (err == QE_OK)
            err = track.allocateObjects(target.objects->descriptionPool(), count);
        for (uint32_t i = 0; i < count && err == QE_OK; ++i)
            err = readBlendTrackObject(track, track.objects[i]);
        if (err == QE_OK)
            err = doc.leave();
    }
    // A track may end before the parameter or before the object list. Both cases arrive as
    // QE_ENOMSG and go on to complete() like a full track.
    if (err != QE_OK && err != QE_ENOMSG)
        return err;
    err = track.complete();
    return err != QE_OK ? err : doc.leave();
}

// Reads the children of one track object in any order until none is left, noting which were seen.
// SoundObject and Position are required; AutoPitch is optional.
QEerrno QeSoundBankLists::readBlendTrackObject(QeSoundBlendTrack& track, QeSoundBlendTrackObject& object)
{
    QeXmlToken token;
    QEerrno err = doc.enterNamedChild("BlendTrackObject", QE_EIO, &token);
    bool hasObject = false, hasPosition = false, anyChild = false;
    while (err == QE_OK) {
        QeXmlToken child;
        err = doc.enterChild(&child);
        if (err == QE_ENOMSG)
            break;
        anyChild = true;
        if (err == QE_OK && qeSoundNameIs(child, "SoundObject")) {
            err = doc.lookUpUInt("id", &object.soundObjectId);
            hasObject = true;
        } else if (err == QE_OK && qeSoundNameIs(child, "Position")) {
            err = doc.lookUpFloat("start", &object.start);
            if (err == QE_OK)
                err = doc.lookUpFloat("stop", &object.stop);
            hasPosition = true;
        } else if (err == QE_OK && qeSoundNameIs(child, "CrossFade")) {
            const char* text = nullptr;
            err = doc.lookUp("start", &text);
            if (err == QE_OK)
                err = doc.lookUp("stop", &text);
            object.crossFade &= ~kSoundCrossFadeMask;
        } else if (err == QE_OK && qeSoundNameIs(child, "AutoPitch")) {
            bool enabled = false;
            float reference = 0.0f;
            err = doc.lookUpBool("enabled", &enabled);
            if (err == QE_OK)
                err = doc.lookUpFloat("referenceValue", &reference);
            if (err == QE_OK && enabled) {
                // The parameter id is already known, because readBlendTrack reads it before it
                // enters the object list.
                const QeSoundGameParameter* parameter = managers.gameParameters->find(track.controllingParameterId);
                // With minimum 0, scale 0.01 and reference 50, normalised is 0.5 and the factor
                // below becomes 2.
                const float normalised = parameter != nullptr ? (reference - parameter->minimum) * parameter->scale : 0.0f;
                err = parameter == nullptr ? qeSetErrno(QE_ENOENT) : (normalised == 0.0f ? qeSetErrno(QE_EINVAL) : QE_OK);
                if (err == QE_OK) {
                    object.autoPitchFactor = 1.0f / normalised;
                    object.flags |= QE_SOUND_BLEND_AUTO_PITCH;
                }
            }
        }
        if (err == QE_OK)
            err = doc.leave();
    }
    // The loop ends normally with QE_ENOMSG; any other code is a real failure.
    if (err != QE_ENOMSG)
        return err;
    if (!anyChild || !hasObject || !hasPosition)
        return qeSetErrno(QE_EILSEQ);
    return doc.leave();
}

// ---- Events

QEerrno QeSoundBankLists::readEvents(uint32_t count)
{
    // Unlike the samples, exactly count events must be there: a shorter list fails in readEvent.
    QEerrno err = target.events->reserve(target.bankAssetId, count);
    for (uint32_t i = 0; i < count && err == QE_OK; ++i)
        err = readEvent();
    return err;
}

QEerrno QeSoundBankLists::readEvent()
{
    QeXmlToken token;
    uint32_t id = 0, actions = 0;
    QEerrno err = doc.enterNamedChild("Event", QE_EIO, &token);
    if (err == QE_OK)
        err = doc.readIdAndName(&id);
    QeSoundEventDescription* event = nullptr;
    // The event is registered before its actions are read, so that readAction can append to it. If
    // an action fails, the event stays in the table until the bank is removed.
    if (err == QE_OK)
        err = target.events->place(target.bankAssetId, id, &event);
    if (err == QE_OK)
        err = doc.enterNamedChild("ActionList", QE_EIO, &token);
    if (err == QE_OK)
        err = doc.readCount(&actions);
    for (uint32_t i = 0; i < actions && err == QE_OK; ++i)
        err = readAction(*event);
    if (err == QE_OK)
        err = doc.leave();
    // The leave above closed ActionList; this one closes Event.
    return err != QE_OK ? err : doc.leave();
}

// Reads one action child's bound attributes into settings; false when the child is not one.
static QEerrno readActionSetting(QeIXmlReader& xml, const QeXmlToken& child, QeSoundActionSettings& settings, bool* known)
{
    QeValueBindings<2> bindings;
    // Shared by the three elements that carry a switch. It is bound as a byte and copied to the
    // matching bool only after the parse succeeded.
    uint8_t flag = 0;
    *known = true;
    if (qeSoundNameIs(child, "Delay")) {
        bindings.add(QE_BIND_BOOL, "enabled", &flag, true);
        bindings.add(QE_BIND_FLOAT, "duration", &settings.delayDuration, true);
    } else if (qeSoundNameIs(child, "Transition")) {
        bindings.add(QE_BIND_BOOL, "enabled", &flag, true);
        bindings.add(QE_BIND_FLOAT, "length", &settings.transitionLength, true);
    } else if (qeSoundNameIs(child, "FinalValue")) {
        bindings.add(QE_BIND_BOOL, "relative", &flag, true);
        bindings.add(QE_BIND_FLOAT, "value", &settings.finalValue, true);
    } else if (qeSoundNameIs(child, "Limit")) {
        bindings.add(QE_BIND_SIZE, "value", &settings.limit, true);
    } else if (qeSoundNameIs(child, "Listener")) {
        bindings.add(QE_BIND_SIZE, "id", &settings.listenerId, true);
    } else {
        *known = false;
        return QE_OK;
    }
    uint32_t found = 0;
    // One or two attributes are bound by now, depending on the element, so the general parse is
    // used instead of a form for a fixed number.
    const QEerrno err = bindings.parse(xml, &found);
    if (err != QE_OK)
        return err;
    if (qeSoundNameIs(child, "Delay"))
        settings.delayEnabled = flag != 0;
    else if (qeSoundNameIs(child, "Transition"))
        settings.transitionEnabled = flag != 0;
    else if (qeSoundNameIs(child, "FinalValue"))
        settings.isRelative = flag != 0;
    return QE_OK;
}

// Gathers settings from the action's children and builds the action when it meets TargetList.
// Settings therefore have to stand before the target list; one that follows it does not reach that
// action. A second TargetList would make a second action.
QEerrno QeSoundBankLists::readAction(QeSoundEventDescription& event)
{
    QeXmlToken token;
    QEerrno err = doc.enterNamedChild("Action", QE_EILSEQ, &token);
    if (err != QE_OK)
        return err;
    const char* actionText = nullptr;
    const char* targetText = nullptr;
    QeValueBindings<2> bindings;
    bindings.add(QE_BIND_TEXT_ADDRESS, "actionType", &actionText, true);
    bindings.add(QE_BIND_TEXT_ADDRESS, "targetType", &targetText, true);
    uint32_t found = 0;
    QeSoundActionType type = QeSoundActionType::None;
    QeSoundTargetType targetType = QeSoundTargetType::SoundObject;
    err = bindings.parseTwo(doc.xml(), &found);
    if (err == QE_OK)
        err = qeSoundParseActionType(actionText, &type);
    if (err == QE_OK)
        err = qeSoundParseTargetType(targetText, &targetType);
    QeSoundActionSettings settings;
    while (err == QE_OK) {
        QeXmlToken child;
        err = doc.enterChild(&child);
        if (err == QE_ENOMSG)
            return doc.leave();
        bool known = false;
        if (err == QE_OK)
            err = readActionSetting(doc.xml(), child, settings, &known);
        if (err == QE_OK && !known && qeSoundNameIs(child, "TargetList")) {
            uint32_t count = 0;
            QeSoundActionDescription* action = nullptr;
            err = doc.readCount(&count);
            if (err == QE_OK)
                err = qeSoundCreateAction(target.objects->descriptionPool(), targetType, type, settings, count, &action);
            // Creation can succeed without giving an action. The targets are then skipped by the
            // leave below and nothing is added to the event.
            if (err == QE_OK && action != nullptr) {
                // Until appendAction takes it, the action belongs to this method, so a failure
                // among its targets has to destroy it here.
                err = readTargets(action, targetType, count);
                if (err == QE_OK)
                    err = event.appendAction(action);
                else
                    qeSoundDestroyAction(target.objects->descriptionPool(), action);
            }
        }
        if (err == QE_OK)
            err = doc.leave();
    }
    return err;
}

// Reads count targets of a single type into the list of the matching action class. The action must
// have been created for the same targetType, as the accessors used here are not tested, except for
// the two object classes.
QEerrno QeSoundBankLists::readTargets(QeSoundActionDescription* action, QeSoundTargetType targetType, uint32_t count)
{
    QEerrno err = QE_OK;
    for (uint32_t i = 0; i < count && err == QE_OK; ++i) {
        QeXmlToken token;
        uint32_t id = 0;
        switch (targetType) {
        case QeSoundTargetType::SoundObject: {
            QeSoundObjectDescriptionHandle handle;
            err = doc.enterNamedChild("SoundObject", QE_EILSEQ, &token);
            if (err == QE_OK)
                err = doc.lookUpUInt("id", &id);
            // Objects must already be placed for this to find them, whichever list they came from.
            if (err == QE_OK)
                err = target.objects->findById(id, &handle);
            // Object targets go to one of two action classes; when the first accessor gives null,
            // the action is taken to be the other.
            if (err == QE_OK && action->asObjectAction() != nullptr)
                err = action->asObjectAction()->targets.pushBack(handle);
            else if (err == QE_OK)
                err = action->asObjectValueAction()->targets.pushBack(handle);
            break;
        }
        case QeSoundTargetType::MixGroup: {
            // The group is resolved now and stored as a pointer, so it must live as long as the
            // action does.
            QeSoundMixGroup* group = nullptr;
            err = doc.enterNamedChild("MixGroup", QE_EILSEQ, &token);
            if (err == QE_OK)
                err = doc.lookUpUInt("id", &id);
            if (err == QE_OK)
                err = managers.mixGroups->find(id, &group);
            if (err == QE_OK)
                err = action->asMixGroupAction()->targets.pushBack(group);
            break;
        }
        case QeSoundTargetType::State: {
            // Only the two ids are stored; neither is looked up here, so an unknown group or state
            // does not fail the read.
            QeSoundStateTarget state = {0, 0};
            err = doc.enterNamedChild("StateTarget", QE_EILSEQ, &token);
            if (err == QE_OK)
                err = doc.enterNamedChild("StateGroup", QE_EILSEQ, &token);
            if (err == QE_OK)
                err = doc.lookUpUInt("id", &state.stateGroupId);
            // StateGroup and State are siblings inside StateTarget, so the first must be left
            // before the second can be entered. StateTarget itself is left by the shared step
            // after the switch.
            if (err == QE_OK)
                err = doc.leave();
            if (err == QE_OK)
                err = doc.enterNamedChild("State", QE_EILSEQ, &token);
            if (err == QE_OK)
                err = doc.lookUpUInt("id", &state.stateId);
            if (err == QE_OK)
                err = doc.leave();
            if (err == QE_OK)
                err = action->asStateAction()->targets.pushBack(state);
            break;
        }
        case QeSoundTargetType::Listener: {
            QeSoundListenerDescription* listener = nullptr;
            err = doc.enterNamedChild("Listener", QE_EILSEQ, &token);
            if (err == QE_OK)
                err = doc.lookUpUInt("id", &id);
            if (err == QE_OK)
                err = managers.listeners->find(id, &listener);
            if (err == QE_OK)
                err = action->asListenerAction()->targets.pushBack(listener);
            break;
        }
        }
        if (err == QE_OK)
            err = doc.leave();
    }
    return err;
}

// ---- States

QEerrno QeSoundBankLists::readStateGroups(uint32_t count)
{
    QEerrno err = QE_OK;
    for (uint32_t i = 0; i < count && err == QE_OK; ++i)
        err = readStateGroup();
    // Runs once after the last group, also for an empty list, but not after a failure.
    return err != QE_OK ? err : managers.states->completeGroups(false);
}

QEerrno QeSoundBankLists::readStateGroup()
{
    QeXmlToken token;
    uint32_t id = 0, states = 0;
    QEerrno err = doc.enterNamedChild("StateGroup", QE_EIO, &token);
    if (err == QE_OK)
        err = doc.readIdAndName(&id);
    if (err != QE_OK)
        return err;
    // A bank can only add to groups that already exist; an unknown id fails the bank.
    QeSoundStateGroup* group = managers.states->findGroup(id);
    if (group == nullptr)
        return qeSetErrno(QE_ENOENT);
    // Noted before the states are read, so the group already names this bank if one of them fails
    // and the bank is removed.
    if (group->banks.pushBack(target.bankAssetId) != QE_OK)
        return qeSetErrno(QE_ENOMEM);
    err = doc.enterChild(&token);
    if (err == QE_OK)
        err = doc.readCount(&states);
    for (uint32_t i = 0; i < states && err == QE_OK; ++i)
        err = readState();
    if (err == QE_OK)
        err = doc.leave();
    return err != QE_OK ? err : doc.leave();
}

// Adds the bank's object values to an existing state. The list is taken from one bank only, the
// first that has entries; a bank with an empty list leaves the state open for a later one.
QEerrno QeSoundBankLists::readState()
{
    QeXmlToken token;
    uint32_t id = 0, entries = 0;
    QEerrno err = doc.enterNamedChild("State", QE_EIO, &token);
    if (err == QE_OK)
        err = doc.readIdAndName(&id);
    if (err == QE_OK)
        err = doc.enterChild(&token);
    if (err == QE_OK)
        err = doc.readCount(&entries);
    if (err != QE_OK)
        return err;
    QeSoundStateDescription* state = managers.states->findState(int32_t(id));
    if (state == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // Another bank filled this state already: its list stands.
    const bool fill = state->objectStates.isEmpty();
    // When the state is already filled the loop does not run, and the leave after it passes over
    // the unread entries.
    for (uint32_t i = 0; fill && i < entries && err == QE_OK; ++i) {
        QeSoundStateEntry entry = {};
        float values[QE_SOUND_PROPERTY_COUNT] = {};
        err = doc.enterNamedChild("ObjectState", QE_EIO, &token);
        if (err == QE_OK)
            err = doc.lookUpUInt("id", &entry.id);
        for (uint32_t p = 0; p < QE_SOUND_PROPERTY_COUNT && err == QE_OK; ++p)
            err = doc.readFloatProperty(kObjectProperties[p], &values[p]);
        if (err == QE_OK) {
            // The places follow kObjectProperties, which named the elements these values were read
            // from.
            entry.volume = values[0];
            entry.treble = values[1];
            entry.pitch = values[2];
            entry.lfe = values[3];
            entry.send = values[4];
            err = state->objectStates.pushBack(entry) == QE_OK ? doc.leave() : qeSetErrno(QE_ENOMEM);
        }
    }
    if (err == QE_OK)
        err = doc.leave();
    return err != QE_OK ? err : doc.leave();
}

// ---- Root

enum QeSoundBankList : uint32_t {
    // The values index kBankListNames, so both must keep the same order.
    QE_SOUND_BANK_SAMPLES,
    QE_SOUND_BANK_OBJECTS,
    QE_SOUND_BANK_EVENTS,
    QE_SOUND_BANK_STATES,
    // Also marks an element whose name matches none of the lists.
    QE_SOUND_BANK_LIST_COUNT,
};

static const char* const kBankListNames[QE_SOUND_BANK_LIST_COUNT] = {"SampleList", "SoundObjectList", "EventList",
                                                                     "StateGroupList"};

// Reads the lists in the order the document has them and does not sort them, so the document must
// put samples before objects and objects before events. A list that is absent is no error, and one
// that appears twice is read twice.
QEerrno qeSoundReadBankLists(QeSoundDocReader& doc, const QeSoundBankTarget& target)
{
    QeSoundBankLists lists(doc, target);
    for (;;) {
        QeXmlToken child;
        QEerrno err = doc.enterChild(&child);
        // The root has no more children, which is the only successful way out of the loop.
        if (err == QE_ENOMSG)
            return QE_OK;
        if (err != QE_OK)
            return err;
        uint32_t count = 0;
        err = doc.readCount(&count);
        if (err == QE_ENOMSG)
            count = 0; // an absent count reads as 0
        else if (err != QE_OK)
            return err;
        uint32_t list = QE_SOUND_BANK_LIST_COUNT;
        for (uint32_t i = 0; i < QE_SOUND_BANK_LIST_COUNT; ++i)
            if (qeSoundNameIsNoCase(child, kBankListNames[i]))
                list = i;
        switch (list) {
        case QE_SOUND_BANK_SAMPLES: err = lists.readSamples(count); break;
        case QE_SOUND_BANK_OBJECTS: err = lists.readSoundObjects(count); break;
        case QE_SOUND_BANK_EVENTS: err = lists.readEvents(count); break;
        case QE_SOUND_BANK_STATES: err = lists.readStateGroups(count); break;
        default: break;
        }
        if (err != QE_OK) {
            qeSoundLog(QE_SOUND_LOG_ERROR, "Sound bank: \"%s\" failed (%d)", child.text, int(err));
            return err;
        }
        // Passes over anything the list method left unread, such as what follows the first foreign
        // element in a sample list.
        err = doc.leave();
        if (err != QE_OK)
            return err;
    }
}

} // namespace qevo
