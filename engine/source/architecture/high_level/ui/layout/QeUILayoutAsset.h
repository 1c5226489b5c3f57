// A layout asset ("UILD"): its checked document, its load state and, once loaded, its element
// tree. The UI system reads it over frames and keeps it in its list of loaded layouts from the end
// of its load (successful or not) until it is unloaded; a failed load leaves it without root.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/values/QeValuePackage.h"

#include <cstdint>

namespace qevo {

class QeUIElementBase;
class QeUILayoutLoader;

struct QeUILayoutAsset {
    QeValuePackage package{}; // valid when hasContent
    bool hasContent = false;
    uint8_t state = 0;           // 1 while its load runs
    QEerrno result = QE_OK;      // of the finished load
    QeUIElementBase* root = nullptr;
    QeUILayoutLoader* loader = nullptr; // while steps remain

    // Checks the asset's data as a document (5 when it is none: the asset then has no content).
    QEerrno bind(const void* data, uint32_t size);
};

} // namespace qevo
