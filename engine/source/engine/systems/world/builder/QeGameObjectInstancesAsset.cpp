// Text instances documents:
//   <instances count="N" autoSpawn="true">
//     <instance name="kart_1" uniqueid="<32 hex digits>" template="kart" persist="0" archive="1" network="0">
//       <overrides> <values name="root"> ... </values> </overrides>
//     </instance> ...
//   </instances>
#include "engine/systems/world/builder/QeGameObjectInstancesAsset.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/text/QeNumberText.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueBucketSet.h"
#include "base/core/values/QeValueBucketStore.h"
#include "base/core/values/QeValueList.h"
#include "base/core/values/QeValuePackage.h"
#include "base/core/values/QeValueType.h"
#include "base/core/xml/QeXmlWalk.h"

#include <cstring>
#include <strings.h>

namespace qevo {

// Fills one list of placed objects from either a text document or a value package. Both paths
// empty the list, size it to the announced count, append a default instance and read into it in
// place; a failing instance is taken out again and ends the reading, while those before it stay.
// Text overrides are value lists of their own, whereas packaged overrides are bound to the buckets
// in list.properties and depend on them. reserveSpawned takes its size from the list, so it has to
// run after the reading.
const QeObjectTypeInfo QeGameObjectInstancesAsset::typeInfo("InstancesAsset", "QeGameObjectInstancesAsset",
                                                            &QeDSTAsset::typeInfo);

// Traces the reader's current line and records the code, so a caller can report and return in one
// statement.
static QEerrno malformed(QeIXmlReader& reader, QEerrno code, const char* what)
{
    qeTrace("Instances: %s at line %u\n", what, reader.lineNumber());
    return qeSetErrno(code);
}

// "true" in any letter case or a text beginning with 1.
static bool textIsTrue(const char* text) { return strcasecmp(text, "true") == 0 || text[0] == '1'; }

// Shared by both readers: the names are attributes in the text form and set entries in the package
// form.
static const struct {
    const char* name;
    uint8_t bit;
} kFlags[] = {{"persist", QE_GAME_OBJECT_PERSIST}, {"archive", QE_GAME_OBJECT_ARCHIVE}, {"network", QE_GAME_OBJECT_NETWORK}};

// autoSpawn starts true and both readers change it only when the document carries the entry, so a
// document silent about it spawns its instances.
QeGameObjectInstanceList::QeGameObjectInstanceList(QeIAllocPool& pool) : instances(pool), properties(pool), autoSpawn(true) {}

// The body runs before the members are destroyed, so packaged overrides are gone before the
// buckets they are bound to.
QeGameObjectInstanceList::~QeGameObjectInstanceList() { clear(); }

// The array would drop only the pointers, so each instance's overrides are destroyed by hand
// first. Text instances that failed before getting overrides are not in the list, but a null is
// tolerated anyway.
void QeGameObjectInstanceList::clear()
{
    for (uint32_t i = 0; i < instances.size(); ++i) {
        if (instances[i].overrides != nullptr)
            instances[i].overrides->destroy();
        instances[i].overrides = nullptr;
    }
    instances.clear();
}

QeGameObjectInstancesAsset::QeGameObjectInstancesAsset(QeIAllocPool& pool_) : list(pool_), spawned(pool_), pool(&pool_) {}

// Capacity and maximum are both the instance count, then one zero is pushed per instance: a list
// of three gives 0, 0, 0. The first error stops the loop and is recorded.
QEerrno QeGameObjectInstancesAsset::reserveSpawned()
{
    const uint32_t n = list.count();
    QEerrno err = spawned.setCapacity(n, n);
    for (uint32_t i = 0; err == QE_OK && i < n; ++i)
        err = spawned.pushBack(0);
    return err != QE_OK ? qeSetErrno(err) : QE_OK;
}

QEerrno QeGameObjectInstancesAsset::readInstances(QeIXmlReader& reader)
{
    QeXmlToken token;
    QEerrno err = qeXmlNextElement(reader, &token);
    if (err != QE_OK)
        return err;
    if (strcmp(token.text, "instances") != 0)
        return malformed(reader, QE_EDOOFUS, "the root is not \"instances\"");
    // Without a "count" attribute this stays 0, so no instance is read and the list ends up empty.
    uint32_t count = 0;
    const char* countText = qeXmlAttribute(reader, "count");
    if (countText != nullptr && qeParseSize(countText, &count) != QE_OK)
        return malformed(reader, QE_EIO, "\"count\" is not a size");
    if (const char* autoSpawn = qeXmlAttribute(reader, "autoSpawn"))
        list.autoSpawn = textIsTrue(autoSpawn);
    // A wrong root or an unreadable count has returned by now, so those two errors leave the
    // previous list untouched.
    list.clear();
    err = list.instances.setCapacity(count, count);
    if (err != QE_OK)
        return qeSetErrno(err);
    for (uint32_t i = 0; i < count; ++i) {
        QeGameObjectInstance* instance = nullptr;
        err = appendDefault(&instance);
        if (err == QE_OK)
            err = readInstance(reader, *instance);
        if (err != QE_OK) {
            // instance is still null when the append itself failed; calling dropLast then would
            // remove the previous, good instance.
            if (instance != nullptr)
                dropLast();
            return err;
        }
    }
    reader.leaveElement();
    return QE_OK;
}

// Reading in place means no filled record has to be copied. The copy constructor has already aimed
// the stored record's objectId at its own id bytes. The pointer handed out is good until the array
// is next changed.
QEerrno QeGameObjectInstancesAsset::appendDefault(QeGameObjectInstance** out)
{
    QEerrno err = list.instances.pushBack(QeGameObjectInstance(*pool));
    if (err != QE_OK)
        return qeSetErrno(err);
    *out = &list.instances.back();
    return QE_OK;
}

// The readers attach the overrides before filling them, so a failed instance may already own some;
// popBack alone would leak them.
void QeGameObjectInstancesAsset::dropLast()
{
    QeGameObjectInstance& instance = list.instances.back();
    if (instance.overrides != nullptr)
        instance.overrides->destroy();
    list.instances.popBack();
}

QEerrno QeGameObjectInstancesAsset::readInstance(QeIXmlReader& reader, QeGameObjectInstance& instance)
{
    QeXmlToken token;
    // Running out of elements and meeting another element give the same code. With count="3" and
    // two instances in the document, the third pass fails here with 5 and the first two stay in
    // the list.
    if (qeXmlNextElement(reader, &token) != QE_OK || strcmp(token.text, "instance") != 0)
        return malformed(reader, QE_EIO, "expected \"instance\"");
    const char* name = qeXmlAttribute(reader, "name");
    if (name == nullptr)
        return malformed(reader, QE_EDOOFUS, "\"instance\" without a name");
    QEerrno err = instance.name.assign(name);
    if (err != QE_OK)
        return err;
    const char* templateName = qeXmlAttribute(reader, "template");
    if (templateName == nullptr)
        return malformed(reader, QE_EDOOFUS, "\"instance\" without a template");
    instance.setTemplateName(templateName);
    if (const char* uniqueId = qeXmlAttribute(reader, "uniqueid")) {
        // A text the value type does not accept leaves the id zero.
        uint8_t id[16] = {};
        // Parsed into a local array, so a text that fails part of the way leaves no partial id in
        // the instance.
        QeValuePointer value(qeValueTypeWorldObjectId(), static_cast<void*>(id));
        if (value.fromText(uniqueId) == QE_OK)
            memcpy(instance.uniqueId, id, sizeof(id));
    }
    // An absent attribute clears its bit just as "0" does. For persist="0" archive="1" network="0"
    // the three bits end up as 2, the archive bit alone.
    for (const auto& f : kFlags) {
        const char* text = qeXmlAttribute(reader, f.name);
        bool set = text != nullptr && textIsTrue(text);
        instance.flags = uint8_t(set ? instance.flags | f.bit : instance.flags & ~f.bit);
    }

    // The element is required even when an instance overrides nothing; an instance without it
    // fails.
    if (qeXmlNextElement(reader, &token) != QE_OK || strcmp(token.text, "overrides") != 0)
        return malformed(reader, QE_EIO, "expected \"overrides\"");
    QeValueList* overrides = QeValueList::create(*pool);
    if (overrides == nullptr)
        return QE_ENOMEM;
    // Attached before it is read, so that dropLast frees it if readXml fails.
    instance.overrides = overrides;
    err = overrides->readXml(reader);
    if (err != QE_OK)
        return err;
    // Each qeXmlNextElement that entered an element needs its own leaveElement, innermost first,
    // or the next instance would be looked for at the wrong level.
    reader.leaveElement(); // overrides
    reader.leaveElement(); // instance
    return QE_OK;
}

static QEerrno badInstance(QEerrno code, const char* what, uint32_t index)
{
    qeTrace("Instances: packaged instance %u: %s\n", index, what);
    return qeSetErrno(code);
}

QEerrno QeGameObjectInstancesAsset::buildInstances(const QeValuePackage& package)
{
    // The instances go first: overrides from an earlier package are bound to the buckets that
    // properties.clear empties next.
    list.clear();
    list.properties.clear();
    QEerrno err = list.properties.addStandardBuckets();
    if (err != QE_OK)
        return err;
    QeValueSetBlock root;
    QeValueListBlock instances;
    uint32_t word = 0;
    // A root offset of 0 means the package has no root. The steps run in order and each uses the
    // result of the one before; whichever fails, the caller gets 14.
    if (package.rootOffset == 0 || qeValuePackageSet(package, package.rootOffset, &root) != QE_OK ||
        qeValuePackageFind(package, root, "instances", &word) != QE_OK ||
        qeValuePackageList(package, word, &instances) != QE_OK) {
        qeTrace("Instances: the package root names no list of instances\n");
        return qeSetErrno(QE_EFAULT);
    }
    if (qeValuePackageFind(package, root, "autoSpawn", &word) == QE_OK) {
        const uint8_t* value = qeValuePackageValue(package, word, qeValueTypeBool());
        // The index 0 here is only a filler for the message, as the entry belongs to the root and
        // not to an instance.
        if (value == nullptr)
            return badInstance(QE_ESRCH, "\"autoSpawn\" is no bool", 0);
        list.autoSpawn = *value != 0;
    }
    // The package is bound once for the whole list, and each instance's overrides are then bound
    // to a block through this result. Running out of memory keeps its code; other binding errors
    // become 14.
    QeBoundPackage bound;
    err = list.properties.bindPackage(package, &bound);
    if (err != QE_OK)
        return err == QE_ENOMEM ? err : qeSetErrno(QE_EFAULT);
    err = list.instances.setCapacity(instances.count, instances.count);
    if (err != QE_OK)
        return qeSetErrno(err);
    for (uint32_t i = 0; i < instances.count; ++i) {
        QeGameObjectInstance* instance = nullptr;
        err = appendDefault(&instance);
        if (err == QE_OK)
            err = readPackagedInstance(package, bound, qeValueListElement(instances, i), *instance);
        if (err != QE_OK) {
            if (instance != nullptr)
                dropLast();
            return err;
        }
    }
    return QE_OK;
}

QEerrno QeGameObjectInstancesAsset::readPackagedInstance(const QeValuePackage& package, const QeBoundPackage& bound,
                                                         uint32_t reference, QeGameObjectInstance& instance)
{
    // The instance was appended before this call, so its index is the last one; it serves the
    // trace messages.
    const uint32_t index = list.count() - 1;
    uint32_t offset = 0;
    QeValueSetBlock set;
    if (!qeValuePackageReference(reference, &offset) || qeValuePackageSet(package, offset, &set) != QE_OK)
        return badInstance(QE_EFAULT, "not a value set", index);
    // Each lookup runs only if the one before succeeded, so the code returned is that of the first
    // missing entry.
    uint32_t nameId = 0, idId = 0, templateId = 0, overridesWord = 0;
    QEerrno err = qeValuePackageFind(package, set, "name", &nameId);
    if (err == QE_OK)
        err = qeValuePackageFind(package, set, "uniqueid", &idId);
    if (err == QE_OK)
        err = qeValuePackageFind(package, set, "template", &templateId);
    if (err == QE_OK)
        err = qeValuePackageFind(package, set, "overrides", &overridesWord);
    if (err != QE_OK)
        return badInstance(err, "a required entry is missing", index);

    const char* text = nullptr;
    uint32_t length = 0;
    char templateName[32];
    if (qeValuePackageText(package, templateId, &text, &length) != QE_OK)
        return badInstance(QE_ESRCH, "the template is no text", index);
    // The text comes with a length and is not assumed to be terminated, hence the local buffer. A
    // text of 40 characters is cut to 31 and the terminator goes into the last byte.
    if (length >= sizeof(templateName))
        length = sizeof(templateName) - 1;
    memcpy(templateName, text, length);
    templateName[length] = 0;
    instance.setTemplateName(templateName);
    // Names are strings of the package, so they are terminated there.
    if (qeValuePackageString(package, nameId, &text, &length) != QE_OK)
        return badInstance(QE_ESRCH, "the name is no string", index);
    err = instance.name.assign(text);
    if (err != QE_OK)
        return err;
    const uint8_t* id = qeValuePackageValue(package, idId, qeValueTypeWorldObjectId());
    if (id == nullptr)
        return badInstance(QE_ESRCH, "\"uniqueid\" is no worldobjectid", index);
    memcpy(instance.uniqueId, id, sizeof(instance.uniqueId));
    // Unlike the text form, an absent flag leaves its bit as the default instance had it; a flag
    // of the wrong type fails the instance.
    for (const auto& f : kFlags) {
        uint32_t word = 0;
        if (qeValuePackageFind(package, set, f.name, &word) != QE_OK)
            continue;
        const uint8_t* value = qeValuePackageValue(package, word, qeValueTypeBool());
        if (value == nullptr)
            return badInstance(QE_ESRCH, "a flag is no bool", index);
        instance.flags = uint8_t(*value != 0 ? instance.flags | f.bit : instance.flags & ~f.bit);
    }
    if (!qeValuePackageReference(overridesWord, &offset))
        return badInstance(QE_EFAULT, "the overrides are no value set", index);
    // The set refers to list.properties, so that table has to outlive it. It is attached before
    // bindBlock, whose error then reaches dropLast with the set in place.
    QeValueBucketSet* overrides = QeValueBucketSet::createBound(*pool, list.properties);
    if (overrides == nullptr)
        return QE_ENOMEM;
    instance.overrides = overrides;
    return overrides->bindBlock(bound, offset);
}

} // namespace qevo
