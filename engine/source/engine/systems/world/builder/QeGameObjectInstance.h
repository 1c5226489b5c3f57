// One placed object: a name, a 128-bit unique id, the name of its template, three flags and its
// own property overrides. The instance is the build context its components read properties from.
#pragma once
#include "base/core/text/QeString.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QeObjectTypeInfo;

enum QeGameObjectFlags : uint8_t {
    QE_GAME_OBJECT_PERSIST = 1,
    QE_GAME_OBJECT_ARCHIVE = 2,
    QE_GAME_OBJECT_NETWORK = 4,
};

class QeGameObjectInstance : public QeGameObjectBuildContext {
public:
    static const QeObjectTypeInfo typeInfo; // "GameObjInstance", no parent

    // Empty texts, zero id, no overrides; `pool` gives the name its storage.
    explicit QeGameObjectInstance(QeIAllocPool& pool);
    QeGameObjectInstance(const QeGameObjectInstance& other); // the name gets storage of its own
    QeGameObjectInstance& operator=(const QeGameObjectInstance& other);
    ~QeGameObjectInstance() override;

    const char* getInstanceName() const override;

    void setTemplateName(const char* text); // cut to 31 characters

    QeString name;
    char templateName[32];
    uint8_t uniqueId[16]; // "worldobjectid": two little-endian 64-bit halves
    QeIAllocPool* pool;   // the overrides were made from it
};

} // namespace qevo
