// Configuration store. Keys are full dotted paths built while the document is read: the names
// of the enclosing configset elements and of the property, joined by points; a config element
// adds nothing of its own.
#include "base/core/QeConfig.h"

#include "base/core/containers/QeHashMap.h"
#include "base/core/text/QeNumberText.h"
#include "base/core/text/QeString.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/QeTrace.h"
#include "base/core/values/QeValueBindings.h"
#include "base/core/xml/QeXmlReader.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"

#include <cstdlib>
#include <cstring>

namespace qevo {

// Keeps settings as pairs of pool-allocated texts in a hash map and parses them anew at each typed
// read. Loading walks the XML recursively, builds the full key in one shared path buffer of this
// size and hands each property to set; getters go through lookup and then convert the text. The
// map pointer doubles as the initialised flag, so operations test it under the lock before using
// the pool. loadXml and release call other locking methods while holding the lock, so the lock
// must let its owner enter again.
static const uint32_t kPathBytes = 1024;

namespace {
// Holds the store's lock for one operation.
struct Hold {
    explicit Hold(QeCriticalSection& l) : lock(l) { lock.lock(); }
    ~Hold() { lock.unlock(); }
    QeCriticalSection& lock;
};
} // namespace

QeConfig::QeConfig() : pool(nullptr), map(nullptr) {}

QeConfig::~QeConfig()
{
    release();
}

QEerrno QeConfig::init(QeIAllocPool& newPool)
{
    Hold hold(lock);
    if (map != nullptr)
        return qeSetErrno(QE_EALREADY);
    map = qeNewFromPool<Map>(&newPool, newPool, 8, 0xFFFF, 4.0f, false);
    if (map == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // Set only once the map exists, so a failed init leaves the store as constructed and can be
    // tried again.
    pool = &newPool;
    return QE_OK;
}

char* QeConfig::copyText(const char* text)
{
    // The count includes the terminator. The pool must be set, which set ensures by testing the
    // map first.
    const uint32_t bytes = qeStringLength(text) + 1;
    char* copy = static_cast<char*>(pool->allocate(bytes, 1));
    if (copy != nullptr)
        memcpy(copy, text != nullptr ? text : "", bytes);
    return copy;
}

QEerrno QeConfig::set(const char* key, const char* value)
{
    Hold hold(lock);
    if (map == nullptr)
        return qeSetErrno(QE_ENOENT);
    if (key == nullptr)
        return qeSetErrno(QE_EINVAL); // the map's text keys treat null as equal to every key
    // The copy is made before anything is freed, so running out of memory leaves the old value in
    // place, and the caller may even pass the stored text itself.
    char* valueCopy = copyText(value);
    if (valueCopy == nullptr)
        return qeSetErrno(QE_ENOMEM);
    if (Map::Node* node = map->find(key); node != map->end()) {
        // The entry keeps its own key copy; only the value text is exchanged.
        pool->deallocate(node->value.value);
        node->value.value = valueCopy;
        return QE_OK;
    }
    char* keyCopy = copyText(key);
    if (keyCopy == nullptr) {
        pool->deallocate(valueCopy);
        return qeSetErrno(QE_ENOMEM);
    }
    QEerrno err = map->insert(keyCopy, valueCopy);
    if (err != QE_OK) {
        // The map did not take the entry, so both copies still belong to this call.
        pool->deallocate(keyCopy);
        pool->deallocate(valueCopy);
        return qeSetErrno(err);
    }
    return QE_OK;
}

bool QeConfig::has(const char* key) const
{
    // The code is dropped: an absent key and a store before init both answer false.
    QEerrno err = QE_OK;
    return lookup(key, &err) != nullptr;
}

// A stored text a typed getter cannot read: traced with its key, the default kept.
static QEerrno unparsable(const char* key, const char* text, QEerrno code)
{
    qeTrace("Config: \"%s\" = \"%s\" does not parse; the default is used\n", key, text);
    return qeSetErrno(code);
}

const char* QeConfig::lookup(const char* key, QEerrno* err) const
{
    Hold hold(lock);
    if (map == nullptr) {
        *err = qeSetErrno(QE_ENOENT);
        return nullptr;
    }
    // A null key counts as absent without asking the map, whose text keys would match it with any
    // entry. The code for an absent key is returned but not recorded, so a setting that is merely
    // missing does not show in an open QeErrnoScope.
    char** value = key != nullptr ? map->findValue(key) : nullptr;
    if (value == nullptr) {
        *err = QE_ENOENT;
        return nullptr;
    }
    *err = QE_OK;
    return *value;
}

// The returned text stays valid after the lock is left: values change only while loading,
// which happens before module threads run.
QEerrno QeConfig::getInt(const char* key, int32_t* out, int32_t defaultValue) const
{
    QEerrno err;
    const char* text = lookup(key, &err);
    *out = defaultValue;
    if (text == nullptr)
        return err;
    char* end = nullptr;
    int32_t value = qeStringToLong(text, &end, 0);
    // Only a text of which nothing was consumed is unparsable; characters left after a leading
    // number do not make the call fail.
    if (end == text)
        return unparsable(key, text, QE_EDOM);
    *out = value;
    return QE_OK;
}

QEerrno QeConfig::getSize(const char* key, uint32_t* out, uint32_t defaultValue) const
{
    // The full 32-bit range leaves only sizes that do not fit the output to be refused.
    return getSizeInRange(key, out, defaultValue, 0, 0xFFFFFFFFu);
}

QEerrno QeConfig::getSizeInRange(const char* key, uint32_t* out, uint32_t defaultValue, uint32_t minValue,
                                 uint32_t maxValue) const
{
    QEerrno err;
    const char* text = lookup(key, &err);
    *out = defaultValue;
    if (text == nullptr)
        return err;
    uint64_t value = 0;
    err = qeParseSize64(text, &value);
    // The comparison is made on the 64-bit value, before the narrowing cast below. A text such as
    // "5G" exceeds 0xFFFFFFFF and is refused here instead of losing its high bits.
    if (err == QE_ERANGE || (err == QE_OK && (value < minValue || value > maxValue))) {
        qeTrace("Config: \"%s\" = \"%s\" is outside %u..%u\n", key, text, minValue, maxValue);
        return qeSetErrno(QE_ERANGE);
    }
    if (err != QE_OK)
        return unparsable(key, text, QE_EDOM);
    *out = uint32_t(value);
    return QE_OK;
}

QEerrno QeConfig::getBool(const char* key, bool* out, bool defaultValue) const
{
    QEerrno err;
    const char* text = lookup(key, &err);
    *out = defaultValue;
    if (text == nullptr)
        return err;
    bool value = false;
    if (qeParseBool(text, &value) != QE_OK)
        return unparsable(key, text, QE_ENOMSG);
    *out = value;
    return QE_OK;
}

QEerrno QeConfig::getFloat(const char* key, float* out, float defaultValue) const
{
    QEerrno err;
    const char* text = lookup(key, &err);
    *out = defaultValue;
    if (text == nullptr)
        return err;
    *out = qeStringToFloat(text);
    return QE_OK;
}

QEerrno QeConfig::getString(const char* key, char* buffer, uint32_t size, const char* defaultValue) const
{
    QEerrno err;
    const char* text = lookup(key, &err);
    // The strict comparison leaves room for the terminator: with size 8 a text of 7 characters is
    // copied, while one of 8 gives the default and code 84.
    if (text != nullptr && qeStringLength(text) < size) {
        qeStringCopy(buffer, text, size);
        return QE_OK;
    }
    qeStringCopy(buffer, defaultValue, size);
    return text == nullptr ? err : qeSetErrno(QE_EOVERFLOW);
}

QEerrno QeConfig::getText(const char* key, QeStringBase& text, const char* defaultValue) const
{
    return getString(key, text.getBuffer(), text.getCapacity(), defaultValue);
}

void QeConfig::clear()
{
    Hold hold(lock);
    if (map == nullptr) {
        qeSetErrno(QE_ENOENT);
        return;
    }
    // Nodes stay linked while their texts are freed, so the walk can go on. The keys dangle until
    // the map is emptied below, so no lookup may come between.
    for (Map::Node* n = map->first(); n != map->end(); n = Map::next(n)) {
        pool->deallocate(const_cast<char*>(n->value.key));
        pool->deallocate(n->value.value);
    }
    map->clear();
}

QEerrno QeConfig::release()
{
    Hold hold(lock);
    if (map == nullptr)
        return QE_OK;
    // Needs both map and pool, so the pointers are reset only after the texts and then the map
    // have gone back.
    clear();
    qeDeleteFromPool(pool, map);
    map = nullptr;
    pool = nullptr;
    return QE_OK;
}

uint32_t QeConfig::size() const
{
    Hold hold(lock);
    return map != nullptr ? map->size() : 0;
}

void QeConfig::forEach(void (*visit)(const char* key, const char* value, void* context), void* context) const
{
    Hold hold(lock);
    if (map == nullptr)
        return;
    // The visitor must not add or remove keys: the lock does not stop its own thread, and the walk
    // depends on the current node.
    for (Map::Node* n = map->first(); n != map->end(); n = Map::next(n))
        visit(n->value.key, n->value.value, context);
}

// Only the last three kinds are read; readElements leaves a kOther element without looking at its
// attributes.
enum ElementKind { kOther, kConfig, kConfigSet, kProperty };

static ElementKind elementKind(const char* name)
{
    if (qeStringCompareNoCase(name, "config") == 0)
        return kConfig;
    if (qeStringCompareNoCase(name, "configset") == 0)
        return kConfigSet;
    if (qeStringCompareNoCase(name, "property") == 0)
        return kProperty;
    return kOther;
}

// Reads the elements of one level into the store, extending `path` (kPathBytes) on the way in
// and restoring it on the way out. A failure inside a config element ends only that element's
// reading; it is traced and kept in *deferred so the load still reports it.
QEerrno QeConfig::readElements(QeIXmlReader& reader, char* path, QEerrno* deferred)
{
    // Marks where this level's names start. For a configset "Window" holding a property
    // "fullscreen", the inner level turns "Window" into "Window." with length 7, stores
    // "Window.fullscreen", cuts back to 7 and finally drops the point.
    uint32_t length = qeStringLength(path);
    if (length != 0) {
        // The point and a terminator must both fit: length 1022 still passes and fills the buffer
        // exactly, 1023 does not.
        if (length + 1 >= kPathBytes)
            return qeSetErrno(QE_EOVERFLOW);
        path[length++] = '.';
        path[length] = '\0';
    }
    QeXmlToken token;
    while (reader.nextTokenOfType(QE_XML_ELEMENT_START, &token) == QE_OK) {
        const ElementKind kind = elementKind(token.text);
        if (kind == kConfig) {
            const uint32_t depth = reader.depth();
            QEerrno err = readElements(reader, path, deferred);
            // A failed reading returns without undoing its additions, so the path is cut back
            // before the code is examined.
            path[length] = '\0';
            if (err != QE_OK) {
                // Leave whatever the failed reading left entered, so this level goes on
                // with the config element's own siblings.
                while (reader.depth() > depth && reader.leaveElement() == QE_OK) {
                }
                qeTraceChannel("ENGINE", "QeConfig: settings after line %u of a config element were not read (%d)\n",
                               reader.lineNumber(), int(err));
                // The first failure is the one reported; later ones are only traced.
                if (*deferred == QE_OK)
                    *deferred = err;
            }
        } else if (kind != kOther) {
            const char* name = nullptr;
            const char* value = nullptr;
            QeValueBindings<2> bindings;
            bindings.add(QE_BIND_TEXT_ADDRESS, "name", &name);
            bindings.add(QE_BIND_TEXT_ADDRESS, "value", &value);
            if (bindings.parseTwo(reader, nullptr) != QE_OK)
                return qeSetErrno(QE_ENOMSG);
            if (name != nullptr && !qeStringAppend(path, name, kPathBytes)) {
                path[length] = '\0';
                return qeSetErrno(QE_EOVERFLOW);
            }
            // A property without a name stores nothing, and one without a value stores an empty
            // text. A configset only lends its name to the path.
            if (kind == kProperty && name != nullptr) {
                QEerrno err = set(path, value != nullptr ? value : "");
                if (err != QE_OK)
                    return err;
            }
            // Properties are descended into as well, so elements inside one get keys that begin
            // with its key. A failure here climbs until an enclosing config element absorbs it or
            // the load ends.
            QEerrno err = readElements(reader, path, deferred);
            path[length] = '\0';
            if (err != QE_OK)
                return err;
        }
        // Every element entered by the loop is left here, whatever its kind, before the next
        // sibling is sought.
        reader.leaveElement();
    }
    // Removes the point added on entry, giving the caller back its path unchanged.
    if (length != 0)
        path[length - 1] = '\0';
    return QE_OK;
}

QEerrno QeConfig::loadXml(QeIXmlReader& reader)
{
    // Held for the whole load, so getters on other threads wait until the document is finished.
    Hold hold(lock);
    if (map == nullptr)
        return qeSetErrno(QE_ENOENT);
    QEerrno err = reader.open();
    if (err != QE_OK)
        return err;
    char path[kPathBytes];
    path[0] = '\0';
    QEerrno deferred = QE_OK;
    err = readElements(reader, path, &deferred);
    if (err != QE_OK) {
        qeTraceChannel("ENGINE", "QeConfig: reading stopped at line %u (%d)\n", reader.lineNumber(), int(err));
        return err;
    }
    err = reader.close();
    if (err != QE_OK) {
        qeTraceChannel("ENGINE", "QeConfig: malformed configuration document (%d)\n", int(err));
        return err;
    }
    // A deferred failure is returned only after the rest was read and closed. Recording it again
    // makes it the last code in the open scopes, even if later steps recorded another.
    return deferred != QE_OK ? qeSetErrno(deferred) : QE_OK;
}

} // namespace qevo
