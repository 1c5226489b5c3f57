// The content of one "bundlebounds" document: the world-space box of each streamed bundle and
// a bounds tree over them. Built once from the document, read-only after.
#pragma once
#include "architecture/low_level/assets/QeBoundsTree.h"
#include "base/core/containers/QeArray.h"
#include "base/core/maths/QeFrustum.h"

#include <cstdint>

namespace qevo {

class QeIXmlReader;

// Parses a corner: the text upper-cased, then three times "0X" followed by hexadecimal digits
// (at most 8 significant), each the bit pattern of a float. 22 when a number is missing, too
// long, or not a finite float. w is 1.
QEerrno qeParseBoundsCorner(const char* text, QeVector4* out);

class QeBundleBoundsSet {
public:
    explicit QeBundleBoundsSet(QeIAllocPool& pool);
    ~QeBundleBoundsSet();
    QeBundleBoundsSet(const QeBundleBoundsSet&) = delete;
    QeBundleBoundsSet& operator=(const QeBundleBoundsSet&) = delete;

    // Reads the document (root "bundlebounds", elements "bundle" with "name", "min" and "max")
    // and builds the tree. 22 without the root or with a bad corner, 87 for a missing attribute,
    // 12 when the pool runs out, or the reader's error; the set is empty after a failure.
    QEerrno read(QeIXmlReader& reader);
    void clear();

    uint32_t size() const { return names.size(); }
    const char* getName(uint32_t index) const { return index < names.size() ? names[index] : nullptr; }
    const QeAabb& getBox(uint32_t index) const { return boxes[index]; }
    const QeBoundsTree& getTree() const { return tree; }

private:
    QEerrno readBundles(QeIXmlReader& reader);

    QeIAllocPool* pool;
    QeArray<char*> names; // each from the pool
    QeArray<QeAabb> boxes; // 16-byte aligned
    QeArray<QeBoundsLeaf> leaves;
    QeBoundsTree tree;
};

} // namespace qevo
