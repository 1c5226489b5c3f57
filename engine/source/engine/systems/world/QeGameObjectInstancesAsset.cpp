// Text instances documents:
//   <instances count="N" autoSpawn="true">
//     <instance name="kart_1" uniqueid="<32 hex digits>" template="kart" persist="0" archive="1" network="0">
//       <overrides> <values name="root"> ... </values> </overrides>
//     </instance> ...
//   </instances>
#include "engine/systems/world/QeGameObjectInstancesAsset.h"

#include "base/core/text/QeNumberText.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/QeTrace.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueList.h"
#include "base/core/values/QeValueType.h"
#include "base/core/xml/QeXmlWalk.h"

#include <cstring>
#include <strings.h>

namespace qevo {

// Reads a text instances document into a list of object instances, each with a name, template, id,
// flags and a list of override values. readInstances checks the root, sizes the list from "count"
// and calls readInstance once per entry, and both move the same reader forward, so elements must
// come in the expected order. The list owns the override lists and destroys them in clear().
// reserveSpawned then prepares one zero entry per instance, so it belongs after a read.
const QeObjectTypeInfo QeGameObjectInstancesAsset::typeInfo("InstancesAsset", "QeGameObjectInstancesAsset",
                                                            &QeDSTAsset::typeInfo);

// Traces the reader's current line and sets the errno in one step, so that a parse check can fail
// with a single return.
static QEerrno malformed(QeIXmlReader& reader, QEerrno code, const char* what)
{
    qeTrace("Instances: %s at line %u\n", what, reader.lineNumber());
    return qeSetErrno(code);
}

// "true" in any letter case or a text beginning with 1.
static bool textIsTrue(const char* text) { return strcasecmp(text, "true") == 0 || text[0] == '1'; }

QeGameObjectInstanceList::QeGameObjectInstanceList(QeIAllocPool& pool) : instances(pool), autoSpawn(true) {}

QeGameObjectInstanceList::~QeGameObjectInstanceList() { clear(); }

// Override lists are held by raw pointer and must be destroyed before the array drops its entries.
// The autoSpawn setting is not touched.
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

QEerrno QeGameObjectInstancesAsset::reserveSpawned()
{
    // The size is taken from the list at the time of the call; instances added later get no entry.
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
    // Without a "count" attribute this stays 0 and the document yields an empty list, even if it
    // holds instances. The count drives the loop below: with count="2" only two instances are
    // read, and with too large a count readInstance fails when it finds no further "instance"
    // element.
    uint32_t count = 0;
    const char* countText = qeXmlAttribute(reader, "count");
    if (countText != nullptr && qeParseSize(countText, &count) != QE_OK)
        return malformed(reader, QE_EIO, "\"count\" is not a size");
    if (const char* autoSpawn = qeXmlAttribute(reader, "autoSpawn"))
        list.autoSpawn = textIsTrue(autoSpawn);
    // Entries of an earlier read go only once the root and its attributes have been accepted, so a
    // failure above leaves them in place.
    list.clear();
    err = list.instances.setCapacity(count, count);
    if (err != QE_OK)
        return qeSetErrno(err);
    for (uint32_t i = 0; i < count; ++i) {
        // The entry is added empty and filled in place, so the override list belongs to an entry
        // of the list while it is being read.
        err = list.instances.pushBack(QeGameObjectInstance(*pool));
        if (err != QE_OK)
            return qeSetErrno(err);
        QeGameObjectInstance& instance = list.instances.back();
        err = readInstance(reader, instance);
        if (err != QE_OK) {
            // The half-read entry is removed here, and its overrides must be destroyed first
            // because clear() will no longer see it. Entries read before it stay in the list.
            if (instance.overrides != nullptr)
                instance.overrides->destroy();
            list.instances.popBack();
            return err;
        }
    }
    reader.leaveElement();
    return QE_OK;
}

QEerrno QeGameObjectInstancesAsset::readInstance(QeIXmlReader& reader, QeGameObjectInstance& instance)
{
    QeXmlToken token;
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
        // Parsing goes to a local buffer that is copied only on success, so a rejected text cannot
        // leave a partly written id in the instance.
        QeValuePointer value(qeValueTypeWorldObjectId(), static_cast<void*>(id));
        if (value.fromText(uniqueId) == QE_OK)
            memcpy(instance.uniqueId, id, sizeof(id));
    }
    static const struct {
        const char* name;
        uint8_t bit;
    } flags[] = {{"persist", QE_GAME_OBJECT_PERSIST}, {"archive", QE_GAME_OBJECT_ARCHIVE}, {"network", QE_GAME_OBJECT_NETWORK}};
    for (const auto& f : flags) {
        const char* text = qeXmlAttribute(reader, f.name);
        bool set = text != nullptr && textIsTrue(text);
        // A missing attribute clears its bit just as "0" does. With persist="0", archive="1" and
        // network="0", only the archive bit of the three ends up set.
        instance.flags = uint8_t(set ? instance.flags | f.bit : instance.flags & ~f.bit);
    }

    // The element is required even when an instance overrides nothing.
    if (qeXmlNextElement(reader, &token) != QE_OK || strcmp(token.text, "overrides") != 0)
        return malformed(reader, QE_EIO, "expected \"overrides\"");
    QeValueList* overrides = QeValueList::create(*pool);
    if (overrides == nullptr)
        return QE_ENOMEM;
    // Stored before the values are read, so that readInstances can find and destroy the list if
    // readXml fails.
    instance.overrides = overrides;
    err = overrides->readXml(reader);
    if (err != QE_OK)
        return err;
    reader.leaveElement(); // overrides
    reader.leaveElement(); // instance
    return QE_OK;
}

} // namespace qevo
