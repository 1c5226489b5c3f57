// What an element's property reader receives from the layout loader: the element's dictionary
// and lists in the document, its parameters, its name and kind, the element and its parent.
#pragma once
#include "architecture/high_level/ui/layout/QeUIDocument.h"

#include <cstdint>

namespace qevo {

class QeUIElementBase;
class QeUIParamMap;

class QeUILayoutElementReader {
public:
    const QeValuePackage* package = nullptr;
    QeUIDocDict dict{};
    QeUIDocList children{};
    QeUIDocList geoms{};
    QeUIDocList anims{};
    bool hasGeoms = false;
    bool hasAnims = false;
    // "transform" and "elementId", found in the loader's one pass over the dictionary.
    bool hasTransform = false;
    bool hasElementId = false;
    uint32_t transformWord = 0;
    uint32_t elementIdWord = 0;
    QeUIParamMap* params = nullptr;
    const char* name = nullptr; // not terminated for a short name: nameLength characters
    uint32_t nameLength = 0;
    uint32_t typeId = 0;
    QeUIElementBase* element = nullptr;
    QeUIElementBase* parent = nullptr;
};

} // namespace qevo
