// Typed look-ups for the small owners that keep their data in hash maps: records grouped by
// class (keyed by the class's type record), 32-bit code tables, numbered tables of maps and
// name maps nested under a class. Absent keys are not errors: null, -1, 0 or false.
#pragma once
#include "base/core/containers/QeArray.h"
#include "base/core/containers/QeHashMap.h"

#include <cstdint>

namespace qevo {

class QeObjectTypeInfo;

class QeDictionary {
public:
    // Element `index` of the array stored under the class's record; null when the class is
    // absent or the index is beyond the array.
    template <class T>
    static T* getAt(QeHashMap<const QeObjectTypeInfo*, QeArray<T*>*>& byClass, const QeObjectTypeInfo* type,
                    uint32_t index)
    {
        QeArray<T*>** objects = byClass.findValue(type);
        if (objects == nullptr || *objects == nullptr)
            return nullptr;
        T* const* element = (*objects)->at(index);
        return element != nullptr ? *element : nullptr;
    }

    // The value of a 32-bit key, or -1 when absent.
    static int32_t lookup(QeHashMap<uint32_t, int32_t>& map, uint32_t key)
    {
        int32_t* value = map.findValue(key);
        return value != nullptr ? *value : -1;
    }
    // The value of a 32-bit key, or 0 when absent.
    static int32_t lookupAlt(QeHashMap<uint32_t, int32_t>& map, uint32_t key)
    {
        int32_t* value = map.findValue(key);
        return value != nullptr ? *value : 0;
    }

    // Whether map number `mapNumber` of a table of `mapCount` maps holds the key.
    template <class V>
    static bool contains(QeHashMap<uint32_t, V>* maps, uint32_t mapCount, uint32_t mapNumber, uint32_t key)
    {
        return mapNumber < mapCount && maps[mapNumber].contains(key);
    }

    // The class's name map, then the name in it; null when either is absent.
    template <class V>
    static V* findNested(QeHashMap<const QeObjectTypeInfo*, QeHashMap<const char*, V>*>& byClass,
                         const QeObjectTypeInfo* type, const char* name)
    {
        QeHashMap<const char*, V>** names = byClass.findValue(type);
        if (names == nullptr || *names == nullptr)
            return nullptr;
        return (*names)->findValue(name);
    }
};

} // namespace qevo
