// Bundle path normalisation and the dependency table.
#include "architecture/low_level/assets/QeBundleDependencies.h"

#include "base/core/hashing/QeHash.h"
#include "base/core/containers/QeHashMap.h"
#include "base/core/text/QeString.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/values/QeTextValueReader.h"
#include "base/core/QeTrace.h"
#include "base/core/xml/QeXmlReader.h"
#include "base/core/xml/QeXmlWalk.h"
#include "base/core/memory/QePoolNew.h"

#include <cstring>

namespace qevo {

// Dependency entries: bundle id -> normalised path of a bundle it needs (duplicates allowed).
struct QeDependencyMap : QeHashMap<uint32_t, QeString*> {
    explicit QeDependencyMap(QeIAllocPool& pool) : QeHashMap(pool, 8, 0xFFFF, 4.0f, true) {}
};

typedef QeDependencyMap::Node DependencyNode;

// The nodes of one bundle's entries; entry order is *last, then *first up to *last. False when none.
static bool findRun(QeDependencyMap& map, uint32_t bundleId, DependencyNode** first, DependencyNode** last)
{
    *first = map.find(bundleId);
    *last = map.findLast(bundleId);
    // find and findLast bracket the run of equal keys, so callers can walk it with next without
    // comparing keys.
    return *first != map.end();
}

// The bundle's first entry, in entry order, that names `path`; null when none does.
static DependencyNode* findEntry(QeDependencyMap& map, uint32_t bundleId, const char* path)
{
    DependencyNode* first = nullptr;
    DependencyNode* last = nullptr;
    if (!findRun(map, bundleId, &first, &last))
        return nullptr;
    // The last node comes first in entry order, so it is tested before the walk. With the same
    // path entered twice, this decides which of the two a removal takes.
    if (strcmp(last->value.value->c_str(), path) == 0)
        return last;
    for (DependencyNode* n = first; n != last; n = QeDependencyMap::next(n))
        if (strcmp(n->value.value->c_str(), path) == 0)
            return n;
    return nullptr;
}

uint32_t qeNormaliseBundlePath(const char* path, char* out)
{
    const char* p = path != nullptr ? path : "";
    // Skipped leading slashes do not count towards the length limit. As an example, "\Data\UI\"
    // becomes "data/ui"; a doubled slash inside the path is kept.
    while (*p == '/' || *p == '\\')
        ++p;
    uint32_t n = 0;
    for (; p[n] != '\0' && n < QE_BUNDLE_PATH_SIZE - 1; ++n) {
        char c = p[n] == '\\' ? '/' : p[n];
        out[n] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    // Trimming follows the cut, so a path cut just after a slash loses that slash too. Normalising
    // a result again gives the same text and id, which dependsOn and forEachDependant rely on.
    while (n > 0 && out[n - 1] == '/')
        --n;
    out[n] = '\0';
    return qeHashDjb2(out, n);
}

QeBundleDependencies::QeBundleDependencies(QeIAllocPool& p) : pool(p), map(nullptr)
{
    // When this fails map stays null: read then reports QE_ENOMEM and the queries behave as on an
    // empty table.
    map = qeNewFromPool<QeDependencyMap>(&pool, pool);
}

QeBundleDependencies::~QeBundleDependencies()
{
    if (map == nullptr)
        return;
    // The map stores plain pointers, so the strings are freed here before the map goes. The nodes
    // themselves stay intact during the walk, which keeps next(n) valid.
    for (auto* n = map->first(); n != map->end(); n = QeDependencyMap::next(n))
        qeDeleteFromPool(&pool, n->value.value);
    qeDeleteFromPool(&pool, map);
}

QEerrno QeBundleDependencies::read(QeIXmlReader& reader, bool add)
{
    if (map == nullptr)
        return qeSetErrno(QE_ENOMEM);
    if (reader.open() != QE_OK)
        return QE_OK;
    QeXmlToken token{};
    if (reader.nextToken(&token) != QE_OK) {
        reader.reset();
        return QE_OK;
    }
    QEerrno err = QE_OK;
    if (!qeXmlIsElement(token, "bundledependencies")) {
        qeTrace("BundleLoader: dependency document root is <%s>\n", token.text);
        reader.reset();
        return qeSetErrno(QE_EILSEQ);
    }
    // Both loops treat QE_ENOMSG as the end of the current element's children; any other code
    // stops the reading, and entries already made or removed stay as they are.
    while (err == QE_OK && (err = reader.nextToken(&token)) == QE_OK) {
        if (token.type != QE_XML_ELEMENT_START) {
            err = reader.leaveElement();
            continue;
        }
        if (!qeXmlIsElement(token, "bundle")) {
            qeTrace("BundleLoader: <%s> in a dependency document (line %u)\n", token.text, reader.lineNumber());
            err = QE_EILSEQ;
            break;
        }
        QeTextValueReader attribute;
        reader.firstAttribute();
        if (reader.findAttribute("name", &attribute) != QE_OK) {
            err = QE_EILSEQ; // a bundle without its name
            break;
        }
        char bundle[QE_BUNDLE_PATH_SIZE];
        // Just the id is kept; the normalised bundle name serves only to compute it.
        const uint32_t key = qeNormaliseBundlePath(attribute.value, bundle);
        while (err == QE_OK && (err = reader.nextToken(&token)) == QE_OK) {
            if (qeXmlIsElement(token, "dependency")) {
                reader.firstAttribute();
                if (reader.findAttribute("name", &attribute) != QE_OK) {
                    err = QE_EILSEQ; // a dependency without its name
                    break;
                }
                char path[QE_BUNDLE_PATH_SIZE];
                qeNormaliseBundlePath(attribute.value, path);
                if (add) {
                    QeString* text = qeNewFromPool<QeString>(&pool, pool);
                    // The string passes to the map only if insert succeeds. The tests run in
                    // order, so a failure in any of them leaves it with this function, which has
                    // to free it.
                    if (text == nullptr || text->assign(path) != QE_OK || map->insert(key, text) != QE_OK) {
                        qeDeleteFromPool(&pool, text);
                        err = QE_ENOMEM;
                        break;
                    }
                } else if (DependencyNode* node = findEntry(*map, key, path)) {
                    // Only the named pair goes: another package may list other dependencies of the bundle.
                    qeDeleteFromPool(&pool, node->value.value);
                    map->erase(node);
                }
            }
            err = reader.leaveElement(); // other elements inside a bundle are skipped
        }
        // Leaving the element replaces QE_ENOMSG with its own result, and QE_OK there lets the
        // outer loop go on to the next bundle.
        if (err == QE_ENOMSG)
            err = reader.leaveElement(); // the end of this bundle
        else if (err != QE_OK)
            break;
    }
    if (err == QE_ENOMSG)
        err = reader.leaveElement();
    return qeXmlFinishDocument(reader, err);
}

void QeBundleDependencies::forEach(uint32_t bundleId, void (*visit)(const char*, void*), void* context) const
{
    if (map == nullptr)
        return;
    DependencyNode* first = nullptr;
    DependencyNode* last = nullptr;
    if (!findRun(*map, bundleId, &first, &last))
        return;
    // For nodes A, B, C in map order the calls are C, A, B. The visitor must not change the table,
    // since next(n) is read after it returns.
    visit(last->value.value->c_str(), context);
    for (DependencyNode* n = first; n != last; n = QeDependencyMap::next(n))
        visit(n->value.value->c_str(), context);
}

uint32_t QeBundleDependencies::count(uint32_t bundleId) const
{
    uint32_t total = 0;
    // A dependency entered twice counts twice.
    forEach(bundleId, [](const char*, void* c) { ++*static_cast<uint32_t*>(c); }, &total);
    return total;
}

bool QeBundleDependencies::dependsOn(uint32_t bundleId, uint32_t dependencyId) const
{
    struct Probe {
        uint32_t id;
        bool found;
    } probe = {dependencyId, false};
    // Checks direct entries only, not the dependencies of dependencies. forEach has no early exit,
    // so the whole run is visited even after a match.
    forEach(
        bundleId,
        [](const char* path, void* c) {
            Probe* p = static_cast<Probe*>(c);
            char normal[QE_BUNDLE_PATH_SIZE];
            if (qeNormaliseBundlePath(path, normal) == p->id)
                p->found = true;
        },
        &probe);
    return probe.found;
}

void QeBundleDependencies::forEachDependant(uint32_t dependencyId, void (*visit)(uint32_t, void*), void* context) const
{
    if (map == nullptr)
        return;
    uint32_t last = 0;
    bool any = false;
    // The table is keyed by the dependent bundle, so this direction has no lookup: it walks every
    // entry and hashes its path again.
    for (auto* n = map->first(); n != map->end(); n = QeDependencyMap::next(n)) {
        char normal[QE_BUNDLE_PATH_SIZE];
        if (qeNormaliseBundlePath(n->value.value->c_str(), normal) != dependencyId)
            continue;
        // Comparing with the last reported id is enough because entries with equal keys are
        // adjacent in the walk. The flag is needed since 0 is a possible id and also the starting
        // value of last.
        if (any && last == n->value.key)
            continue; // listed twice: visit once
        last = n->value.key;
        any = true;
        visit(n->value.key, context);
    }
}

uint32_t QeBundleDependencies::size() const
{
    // Zero stands both for an empty table and for one whose map could not be made.
    return map != nullptr ? map->size() : 0;
}

} // namespace qevo
