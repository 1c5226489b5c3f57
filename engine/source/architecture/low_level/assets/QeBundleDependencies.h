// Bundle paths and the dependency table. A bundle path is normalised before use (leading '/'
// skipped, cut to 259 characters, trailing '/' removed, ASCII letters lower-cased, '\' taken as
// '/'); its bundle id is the djb2 of that form. The table maps a bundle id to the paths of the
// bundles that must be loaded before it; documents of the form
//   <bundledependencies><bundle name="a"><dependency name="b"/></bundle></bundledependencies>
// add entries to it or remove them again.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QeIXmlReader;
class QeString;
struct QeDependencyMap;

static constexpr uint32_t QE_BUNDLE_PATH_SIZE = 260; // characters plus terminator

// Normalised form of `path` into out (QE_BUNDLE_PATH_SIZE bytes); returns its bundle id.
uint32_t qeNormaliseBundlePath(const char* path, char* out);

class QeBundleDependencies {
public:
    explicit QeBundleDependencies(QeIAllocPool& pool);
    ~QeBundleDependencies();
    QeBundleDependencies(const QeBundleDependencies&) = delete;
    QeBundleDependencies& operator=(const QeBundleDependencies&) = delete;

    // Reads a dependency document (reader not yet opened). An unreadable start is 0 without
    // change; 86 a root or a root child of another name; 12 no memory; the reader's error. In add
    // mode each pair is entered (pairs may repeat); in remove mode the first entry of each listed
    // bundle goes. Entries read before a failure stay.
    QEerrno read(QeIXmlReader& reader, bool add);

    // Calls visit with every dependency path of the bundle, in entry order.
    void forEach(uint32_t bundleId, void (*visit)(const char* path, void* context), void* context) const;
    uint32_t count(uint32_t bundleId) const;
    // True when `dependency` (an id) is listed for `bundleId`.
    bool dependsOn(uint32_t bundleId, uint32_t dependencyId) const;
    // Calls visit with the id of every bundle that lists `dependencyId`.
    void forEachDependant(uint32_t dependencyId, void (*visit)(uint32_t bundleId, void* context), void* context) const;
    uint32_t size() const;

private:
    QeIAllocPool& pool;
    QeDependencyMap* map; // null when it could not be made
};

} // namespace qevo
