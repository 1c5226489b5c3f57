// Bundle bounds documents. The document is outside input: every corner is checked to be three
// finite floats, and any failure leaves the set empty rather than half-read.
#include "architecture/low_level/assets/QeBundleBoundsSet.h"

#include "base/core/text/QeString.h"
#include "base/core/values/QeTextValueReader.h"
#include "base/core/QeTrace.h"
#include "base/core/xml/QeXmlReader.h"
#include "base/core/memory/QeAllocPool.h"

#include <cmath>
#include <cstring>

namespace qevo {

// Reads a bundle bounds document into three parallel arrays and builds a bounds tree over them.
// Entry i of names, boxes and leaves describes the same bundle, and i is also the id that the
// tree's queries report. read opens the document and finds the root, readBundles appends one entry
// per bundle element, and the leaf shapes are pointed at the boxes just before the tree is built.
// A failure along the way ends in clear, which also copes with arrays of unequal length.
static int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

QEerrno qeParseBoundsCorner(const char* text, QeVector4* out)
{
    if (text == nullptr)
        return qeSetErrno(QE_EINVAL);
    // Collected here first, so *out stays untouched when a later number fails. For example,
    // "0x3F800000 0x00000000 0xC0000000" gives (1, 0, -2).
    float values[3];
    const char* p = text;
    for (int n = 0; n < 3; ++n) {
        // Upper-casing the text makes "0x" and "0X" the same marker.
        while (*p != '\0' && !(p[0] == '0' && (p[1] == 'x' || p[1] == 'X')))
            ++p;
        if (*p == '\0')
            return qeSetErrno(QE_EINVAL);
        // Whatever stands before a marker is skipped, but the numbers need a non-hexadecimal
        // character between them, or the '0' of the next marker would be read as a digit of this
        // one.
        p += 2;
        uint32_t bits = 0;
        uint32_t significant = 0;
        int digits = 0;
        for (int d; (d = hexDigit(*p)) >= 0; ++p, ++digits) {
            // Leading zeros are not counted, so a padded number may be longer than 8 digits. The
            // ninth significant digit is refused before the shift, which keeps bits from losing
            // its top digits.
            if (significant != 0 || d != 0)
                ++significant;
            if (significant > 8)
                return qeSetErrno(QE_EINVAL);
            bits = (bits << 4) | uint32_t(d);
        }
        if (digits == 0)
            return qeSetErrno(QE_EINVAL);
        float f;
        memcpy(&f, &bits, sizeof(f));
        // A pattern such as 7F800000 is infinity and would spoil the box arithmetic in the tree.
        if (!std::isfinite(f))
            return qeSetErrno(QE_EINVAL);
        values[n] = f;
    }
    *out = QeVector4{values[0], values[1], values[2], 1.0f};
    return QE_OK;
}

QeBundleBoundsSet::QeBundleBoundsSet(QeIAllocPool& owner)
    : pool(&owner), names(owner), boxes(owner), leaves(owner), tree(owner)
{
    boxes.setAlignment(16);
    leaves.setAlignment(16);
    names.reserve(100);
    boxes.reserve(100);
    leaves.reserve(100);
}

QeBundleBoundsSet::~QeBundleBoundsSet()
{
    clear();
}

void QeBundleBoundsSet::clear()
{
    tree.clear();
    // The array holds bare pointers, so the strings are freed before names.clear() forgets them.
    for (uint32_t i = 0; i < names.size(); ++i)
        pool->deallocate(names[i]);
    names.clear();
    boxes.clear();
    leaves.clear();
}

static QEerrno requiredAttribute(QeIXmlReader& reader, const char* name, QeTextValueReader* out)
{
    // Starting again from the first attribute lets name, min and max appear in any order.
    reader.firstAttribute();
    const QEerrno err = reader.findAttribute(name, out);
    if (err == QE_OK)
        return QE_OK;
    qeTrace("BundleBounds: a bundle without \"%s\" (line %u)\n", name, reader.lineNumber());
    // QE_ENOMSG also marks the normal end of an element's children in this reader, so a missing
    // attribute gets a code of its own.
    return err == QE_ENOMSG ? QE_ENOATTR : err;
}

QEerrno QeBundleBoundsSet::readBundles(QeIXmlReader& reader)
{
    QeXmlToken token{};
    QEerrno err;
    while ((err = reader.nextToken(&token)) == QE_OK) {
        if (token.type != QE_XML_ELEMENT_START || strcmp(token.text, "bundle") != 0) {
            // Anything that is not a bundle element is stepped over, not treated as an error.
            if ((err = reader.leaveElement()) != QE_OK)
                return err;
            continue;
        }
        QeTextValueReader name, min, max;
        if ((err = requiredAttribute(reader, "name", &name)) != QE_OK)
            return err;
        // This function owns the copy until names.pushBack succeeds; from then on clear() frees
        // it.
        char* copy = nullptr;
        {
            const uint32_t length = uint32_t(strlen(name.value));
            copy = static_cast<char*>(pool->allocate(length + 1, 1));
            if (copy == nullptr)
                return QE_ENOMEM;
            memcpy(copy, name.value, length + 1);
        }
        QeAabb box;
        err = requiredAttribute(reader, "min", &min);
        if (err == QE_OK)
            err = qeParseBoundsCorner(min.value, &box.min);
        if (err == QE_OK)
            err = requiredAttribute(reader, "max", &max);
        if (err == QE_OK)
            err = qeParseBoundsCorner(max.value, &box.max);
        if (err == QE_EINVAL)
            qeTrace("BundleBounds: %s: a corner is not three \"0x\" floats (line %u)\n", copy, reader.lineNumber());
        if (err == QE_OK && (names.pushBack(copy) != QE_OK || boxes.pushBack(box) != QE_OK))
            err = QE_ENOMEM;
        if (err != QE_OK) {
            // If names took the copy and boxes then failed, the copy is already the last name and
            // clear() will free it. Freeing it here as well would be a double free.
            if (names.size() == 0 || names.back() != copy)
                pool->deallocate(copy);
            return err;
        }
        // The shape pointers are set once the box array has stopped moving.
        if (leaves.pushBack(QeBoundsLeaf{names.size() - 1, 0, QE_BOUNDS_BOX, nullptr}) != QE_OK)
            return QE_ENOMEM;
        if ((err = reader.leaveElement()) != QE_OK)
            return err;
    }
    // Running out of children is how the loop ends normally.
    return err == QE_ENOMSG ? QE_OK : err;
}

QEerrno QeBundleBoundsSet::read(QeIXmlReader& reader)
{
    clear();
    QEerrno err = reader.open();
    if (err != QE_OK) {
        qeTrace("BundleBounds: the document does not open (%d)\n", int(err));
        reader.reset();
        return qeSetErrno(QE_EINVAL);
    }
    QeXmlToken token{};
    if (reader.findNamedToken(QE_XML_ELEMENT_START, "bundlebounds", &token) != QE_OK) {
        qeTrace("BundleBounds: no <bundlebounds> element\n");
        reader.reset();
        return qeSetErrno(QE_EINVAL);
    }
    err = readBundles(reader);
    if (err == QE_OK)
        err = reader.leaveElement();
    if (err == QE_OK)
        err = reader.close();
    else
        reader.reset();
    if (err == QE_OK) {
        // A growing array may move its elements, so an address taken during reading could go
        // stale. The tree copies these pointers, so boxes must not change until the tree is
        // cleared.
        for (uint32_t i = 0; i < leaves.size(); ++i)
            leaves[i].shape = &boxes[i];
        err = tree.build(leaves.begin(), leaves.size(), qeBoundsTreeDescDefaults());
    }
    if (err != QE_OK) {
        qeTrace("BundleBounds: document refused (%d)\n", int(err));
        clear();
        return qeSetErrno(err);
    }
    return QE_OK;
}

} // namespace qevo
