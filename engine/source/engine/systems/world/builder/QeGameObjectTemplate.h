// A game-object template: the components of a kind of object in pre-order (each entry followed by
// the entries of its subtree) and the default values of their properties.
#pragma once
#include "base/core/values/QeValueTree.h"

#include <cstdint>

namespace qevo {

class QeComponentFactory;

struct QeGameObjectTemplateEntry {
    QeValueName name;            // copied into the created component
    QeComponentFactory* factory; // of the component's type
    int16_t parentIndex;         // -1 for the root of a text template; 0 for every entry of a packaged one
    uint16_t childCount;         // direct children
};

struct QeGameObjectTemplate {
    char name[32];                      // at most 31 characters
    QeGameObjectTemplateEntry* entries; // entry 0 is the object's root; from the definitions' pool
    uint32_t entryCount;
    uint32_t entryCapacity; // the document's "size": no more entries than this
    QeIValueTree* defaults; // scope per component name; null when the template has none
};

} // namespace qevo
