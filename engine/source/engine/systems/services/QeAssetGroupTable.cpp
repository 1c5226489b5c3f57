// Asset-group table: two multimaps over one key kind, {lower-cased group name, scene id}.
#include "engine/systems/services/QeAssetGroupTable.h"

#include "architecture/low_level/assets/QeBundleSet.h"
#include "base/core/containers/QeHashMap.h"
#include "base/core/hashing/QeHash.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/QeTrace.h"
#include "base/core/values/QeTextValueReader.h"
#include "base/core/xml/QeXmlReader.h"
#include "base/core/xml/QeXmlWalk.h"

#include <cstring>

namespace qevo {

namespace {

// Keeps named groups of bundle paths read from XML documents and loads or unloads a whole group by
// name. readDocument goes from the root through "group" to its "bundle" and "scenesettings"
// children, and apply adds or removes one map entry for each path listed. change, behind both
// loadGroup and unloadGroup, finds the run of entries with the wanted key and passes their paths
// to the bundle set that goes with the map. Reading and changing both check isValid first, since
// the constructor can leave either map null.
struct GroupKey {
    char name[QeAssetGroupTable::kNameSize];
    uint64_t sceneId;
};

struct BundlePath {
    char text[QeAssetGroupTable::kPathSize];
};

// Name by bytes, then the scene id's high word, then its low word: the order of a 64-bit compare.
struct GroupKeyTraits {
    static uint32_t hash(const GroupKey& key) { return qeHashText(key.name) ^ qeHashInteger(key.sceneId); }
    static int compare(const GroupKey& a, const GroupKey& b)
    {
        // strcmp promises only the sign of its result, so it is brought to -1 or 1 here. The scene
        // ids are compared and not subtracted, as a 64-bit difference would not fit the int.
        const int c = strcmp(a.name, b.name);
        if (c != 0)
            return c < 0 ? -1 : 1;
        return a.sceneId < b.sceneId ? -1 : (a.sceneId > b.sceneId ? 1 : 0);
    }
};

// 63 when the name does not fit; otherwise the lower-cased copy.
QEerrno makeKey(const char* name, uint64_t sceneId, GroupKey* key)
{
    if (name == nullptr || !qeStringCopy(key->name, name, sizeof(key->name)))
        return QE_ENAMETOOLONG;
    // Storing and looking up both come through here, so a group written as "Menu" in a document is
    // found as "MENU".
    qeStringToLower(key->name);
    key->sceneId = sceneId;
    return QE_OK;
}

} // namespace

struct QeAssetGroupMap : QeHashMap<GroupKey, BundlePath, GroupKeyTraits> {
    explicit QeAssetGroupMap(QeIAllocPool& pool)
        : QeHashMap(pool, 8, QeAssetGroupTable::kMaxEntries, 4.0f, true)
    {
    }
};

QEerrno qeParseSceneGuid(const char* text, uint64_t* out)
{
    if (text == nullptr)
        return QE_EILSEQ;
    uint64_t value = 0;
    uint32_t digits = 0;
    // The prefix alone picks the base: "10" is ten, "0x10" is sixteen, and "1f" without a prefix
    // is refused.
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        for (const char* p = text + 2; *p != '\0'; ++p, ++digits) {
            const char c = qeCharToLower(*p);
            const uint32_t d = c >= '0' && c <= '9' ? uint32_t(c - '0') : (c >= 'a' && c <= 'f' ? uint32_t(c - 'a' + 10) : 16);
            // Digits are counted, not the value, so a 17th digit is refused even when the leading
            // ones are zeros.
            if (d == 16 || digits == 16)
                return QE_EILSEQ;
            value = value << 4 | d;
        }
    } else {
        for (const char* p = text; *p != '\0'; ++p, ++digits) {
            if (*p < '0' || *p > '9')
                return QE_EILSEQ;
            const uint64_t d = uint64_t(*p - '0');
            // Tests for overflow before multiplying. With value at 1844674407370955161, a digit 5
            // makes the limit 1844674407370955161 and passes, ending at exactly UINT64_MAX; a
            // digit 6 makes it 1844674407370955160 and is refused.
            if (value > (UINT64_MAX - d) / 10)
                return QE_EILSEQ;
            value = value * 10 + d;
        }
    }
    // Catches an empty text and a bare "0x". On every error *out is left untouched.
    if (digits == 0)
        return QE_EILSEQ;
    *out = value;
    return QE_OK;
}

QeAssetGroupTable::QeAssetGroupTable(QeIAllocPool& owner, QeBundleSet& manualSet, QeBundleSet& globalSet)
    : pool(&owner), manual(&manualSet), global(&globalSet), globalGroups(nullptr), sceneGroups(nullptr)
{
    globalGroups = qeNewFromPool<QeAssetGroupMap>(pool, owner);
    sceneGroups = qeNewFromPool<QeAssetGroupMap>(pool, owner);
}

QeAssetGroupTable::~QeAssetGroupTable()
{
    qeDeleteFromPool(pool, globalGroups);
    qeDeleteFromPool(pool, sceneGroups);
}

uint32_t QeAssetGroupTable::getGlobalEntryCount() const
{
    return globalGroups != nullptr ? globalGroups->size() : 0;
}

uint32_t QeAssetGroupTable::getSceneEntryCount() const
{
    return sceneGroups != nullptr ? sceneGroups->size() : 0;
}

QEerrno QeAssetGroupTable::apply(QeAssetGroupMap& map, const char* group, uint64_t sceneId, const char* path,
                                 uint32_t mode)
{
    GroupKey key;
    QEerrno err = makeKey(group, sceneId, &key);
    if (err != QE_OK)
        return err;
    // The path is not looked at in this mode, so even an overlong one passes; what counts is how
    // many entries the document lists for the key.
    if (mode == QE_ASSET_GROUPS_REMOVE) {
        // The entry that stands first in entry order goes, whatever its path.
        QeAssetGroupMap::Node* first = map.findLast(key);
        if (first == map.end())
            return QE_ENOENT;
        map.erase(first);
        return QE_OK;
    }
    BundlePath value;
    if (path == nullptr || !qeStringCopy(value.text, path, sizeof(value.text)))
        return QE_ENAMETOOLONG;
    return map.insert(key, value);
}

QEerrno QeAssetGroupTable::readDocument(QeIXmlReader& reader, uint32_t mode)
{
    if (!isValid())
        return qeSetErrno(QE_ENOMEM);
    QEerrno err = reader.open();
    if (err != QE_OK)
        return qeXmlFinishDocument(reader, err);
    QeXmlToken token{};
    QEerrno failure = QE_OK; // kept apart: a missing name is the reader's 83, as is the end of the root
    err = qeXmlNextElement(reader, &token); // the root, whatever its name
    while (err == QE_OK && (err = reader.nextToken(&token)) == QE_OK) {
        if (token.type == QE_XML_ELEMENT_START && strcmp(token.text, "group") == 0) {
            QeTextValueReader name;
            reader.firstAttribute();
            failure = reader.findAttribute("name", &name);
            char group[kNameSize];
            // Copied out because readGroup moves the reader on through the children while it still
            // needs the name.
            if (failure == QE_OK && !qeStringCopy(group, name.value, sizeof(group)))
                failure = QE_ENAMETOOLONG;
            if (failure == QE_OK)
                failure = readGroup(reader, group, mode);
            if (failure != QE_OK)
                break;
        }
        err = reader.leaveElement();
    }
    // After the break err is still QE_OK from nextToken, so the failure has to be carried over, or
    // a half-read document would count as read to the end.
    if (failure != QE_OK)
        err = failure;
    else if (err == QE_ENOMSG)
        err = reader.leaveElement(); // the root's end
    if (err != QE_OK)
        qeTrace("AssetGroups: document stops at line %u (error %d)\n", reader.lineNumber(), int(err));
    return qeXmlFinishDocument(reader, err);
}

// The children of an entered "group"; QE_OK at its end (the group itself is left by the caller).
QEerrno QeAssetGroupTable::readGroup(QeIXmlReader& reader, const char* group, uint32_t mode)
{
    QeXmlToken token{};
    QEerrno err;
    while ((err = reader.nextToken(&token)) == QE_OK) {
        if (token.type == QE_XML_ELEMENT_START && strcmp(token.text, "bundle") == 0) {
            if (const char* path = qeXmlAttribute(reader, "name"))
                err = apply(*globalGroups, group, 0, path, mode);
        } else if (token.type == QE_XML_ELEMENT_START && strcmp(token.text, "scenesettings") == 0) {
            uint64_t sceneId = 0;
            // A missing guid arrives as null and stops the document with 86, while a bundle
            // without a name is skipped.
            err = qeParseSceneGuid(qeXmlAttribute(reader, "guid"), &sceneId);
            if (err == QE_OK)
                err = readSceneSettings(reader, group, sceneId, mode);
        }
        if (err != QE_OK)
            return err;
        if ((err = reader.leaveElement()) != QE_OK)
            return err;
    }
    // Errors met while handling a child have returned above, so the code tested here comes from
    // nextToken, where QE_ENOMSG marks the end of the children.
    return err == QE_ENOMSG ? QE_OK : err;
}

QEerrno QeAssetGroupTable::readSceneSettings(QeIXmlReader& reader, const char* group, uint64_t sceneId, uint32_t mode)
{
    QeXmlToken token{};
    QEerrno err;
    while ((err = reader.nextToken(&token)) == QE_OK) {
        // The element's own name is not checked: whatever carries a "name" attribute here counts
        // as a bundle.
        if (token.type == QE_XML_ELEMENT_START) {
            if (const char* path = qeXmlAttribute(reader, "name"))
                err = apply(*sceneGroups, group, sceneId, path, mode);
        }
        if (err != QE_OK)
            return err;
        if ((err = reader.leaveElement()) != QE_OK)
            return err;
    }
    return err == QE_ENOMSG ? QE_OK : err;
}

QEerrno QeAssetGroupTable::change(const char* name, uint64_t sceneId, QeArray<QeBundleRequestRef>* handles, bool load)
{
    if (!isValid())
        return qeSetErrno(QE_ENOMEM);
    GroupKey key;
    if (makeKey(name, 0, &key) != QE_OK)
        return qeSetErrno(QE_ENOENT); // no stored name is that long
    QeAssetGroupMap* map = globalGroups;
    QeBundleSet* target = global;
    // One global entry is enough to hide the group's scene entries, whatever the scene. The choice
    // is made anew at each call, so an unload reaches the set the load used only while the table
    // still gives the same answer.
    QeAssetGroupMap::Node* first = globalGroups->find(key);
    if (first == globalGroups->end()) {
        key.sceneId = sceneId;
        map = sceneGroups;
        target = manual;
        first = sceneGroups->find(key);
        if (first == sceneGroups->end())
            return qeSetErrno(QE_ENOENT);
    }
    // The run in entry order: its last node, then the others from the first on.
    QeAssetGroupMap::Node* last = map->findLast(key);
    // These point into the map's nodes, so the map must not change until the set has been called.
    // All are gathered before the first request: if the array cannot grow, nothing has been
    // started.
    QeArray<const char*> paths(*pool);
    QEerrno err = paths.pushBack(last->value.value.text);
    QEerrno result = err;
    // A run A, B, C from first to last gives C, A, B; with a single node the loop is not entered.
    for (QeAssetGroupMap::Node* n = first; n != last && err == QE_OK; n = QeAssetGroupMap::next(n))
        result = err = paths.pushBack(n->value.value.text);
    if (err != QE_OK)
        return qeSetErrno(err);
    if (handles != nullptr) {
        err = load ? target->requestBundles(paths.begin(), paths.size(), handles)
                   : target->releaseBundles(paths.begin(), paths.size(), handles);
        if (err != QE_OK)
            result = err;
    } else {
        // One failing path does not stop the rest: results 0, 5, 0 mean all three were tried and 5
        // is returned.
        for (uint32_t i = 0; i < paths.size(); ++i) {
            err = load ? target->requestBundle(paths[i]) : target->releaseBundle(paths[i]);
            if (err != QE_OK)
                result = err;
        }
    }
    return result != QE_OK ? qeSetErrno(result) : QE_OK;
}

QEerrno QeAssetGroupTable::loadGroup(const char* name, uint64_t sceneId, QeArray<QeBundleRequestRef>* handles)
{
    return change(name, sceneId, handles, true);
}

QEerrno QeAssetGroupTable::unloadGroup(const char* name, uint64_t sceneId, QeArray<QeBundleRequestRef>* handles)
{
    return change(name, sceneId, handles, false);
}

static QEerrno listNames(QeAssetGroupMap* map, QeArray<const char*>& list)
{
    if (map == nullptr)
        return QE_OK;
    // A group of three bundles adds its name three times. Names added before a failure stay in the
    // list.
    for (QeAssetGroupMap::Node* n = map->first(); n != map->end(); n = QeAssetGroupMap::next(n)) {
        if (list.pushBack(n->value.key.name) != QE_OK)
            return qeSetErrno(QE_ENOMEM);
    }
    return QE_OK;
}

QEerrno QeAssetGroupTable::listGlobalGroups(QeArray<const char*>& list) const
{
    return listNames(globalGroups, list);
}

QEerrno QeAssetGroupTable::listSceneGroups(QeArray<const char*>& list) const
{
    return listNames(sceneGroups, list);
}

} // namespace qevo
