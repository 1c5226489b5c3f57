// The configuration store: engine settings as texts under dotted keys ("Window.fullscreen"),
// loaded from the system configuration document and its overlays (a later document replaces
// the keys it repeats). Typed getters parse the text on every call and always fill the
// caller's variable: the stored value, or the caller's default when the key is absent or its
// text does not parse. Every operation is serialised by one lock, so getters may run on any
// thread; loading and clearing happen while no module thread runs.
#pragma once
#include "base/core/threads/QeCriticalSection.h"
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QeIXmlReader;
class QeStringBase;
template <class K, class V, class Traits>
class QeHashMap;
template <class K>
struct QeHashKeyTraits;

class QeConfig {
public:
    QeConfig();
    ~QeConfig(); // release
    QeConfig(const QeConfig&) = delete;
    QeConfig& operator=(const QeConfig&) = delete;

    // Creates the map in `pool` (which then holds every key and value text). 37 when already
    // initialised, 12 when the pool cannot supply the map; both recorded.
    QEerrno init(QeIAllocPool& pool);
    // Opens the reader, merges its settings, closes it. 2 (recorded) before init; the reader's
    // open and close codes; 83 for a malformed element, 84 for a key path past 1023 characters,
    // 12 when a copy cannot be made. Settings read before a failure stay stored.
    QEerrno loadXml(QeIXmlReader& reader);
    // Stores copies of both texts (an existing key gets the new value). 12 when a copy cannot be
    // allocated; 22 for a null key; the map's code when the entry cannot be inserted; recorded.
    QEerrno set(const char* key, const char* value);
    bool has(const char* key) const; // records 2 before init

    // 0 with the stored value; otherwise *out = defaultValue and: 2 absent (recorded only
    // before init), 33 (recorded) for an unparsable text. Integers: "0x" hexadecimal, leading 0
    // octal, else decimal. Sizes: qeParseSize64's grammar (K, M, G); a size past 32 bits or a
    // negative one is 34 (recorded) rather than wrapping. A text that does not parse is traced
    // with its key, so a mistyped setting is seen, not silently replaced by its default.
    QEerrno getInt(const char* key, int32_t* out, int32_t defaultValue) const;
    QEerrno getSize(const char* key, uint32_t* out, uint32_t defaultValue) const;
    // getSize, and 34 (recorded, traced with key, value and range) for a value outside
    // [minValue, maxValue]: for settings whose bad values the program cannot run with.
    QEerrno getSizeInRange(const char* key, uint32_t* out, uint32_t defaultValue, uint32_t minValue,
                           uint32_t maxValue) const;
    // Exactly "0", "1", "true" or "false"; anything else gives the default and 83 (recorded).
    QEerrno getBool(const char* key, bool* out, bool defaultValue) const;
    // Decimal text as far as it reads; never unparsable.
    QEerrno getFloat(const char* key, float* out, float defaultValue) const;
    // Copies the value when it fits with its terminator into `size` bytes; otherwise a bounded
    // copy of the default and 2 (absent) or 84 (too long, recorded).
    QEerrno getString(const char* key, char* buffer, uint32_t size, const char* defaultValue) const;
    // getString into a text object's own buffer.
    QEerrno getText(const char* key, QeStringBase& text, const char* defaultValue) const;

    // Frees every text and empties the map; records 2 before init.
    void clear();
    // clear, then the map goes back to the pool; the store is as constructed. Always 0.
    QEerrno release();

    bool isInitialised() const { return map != nullptr; }
    uint32_t size() const; // stored keys

    // Calls visit for every stored key in the map's order (under the lock).
    void forEach(void (*visit)(const char* key, const char* value, void* context), void* context) const;

private:
    typedef QeHashMap<const char*, char*, QeHashKeyTraits<const char*>> Map;

    // The stored text of key, or null; *err is 2 when absent and recorded before init.
    const char* lookup(const char* key, QEerrno* err) const;
    QEerrno readElements(QeIXmlReader& reader, char* path, QEerrno* deferred);
    char* copyText(const char* text);

    QeIAllocPool* pool; // holds the map and every text; null until init
    Map* map;           // key text -> value text, both owned; null until init
    mutable QeCriticalSection lock;
};

} // namespace qevo
