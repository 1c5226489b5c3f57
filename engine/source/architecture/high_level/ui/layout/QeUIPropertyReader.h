// The reader of one logic node's property set in a UI package: a dictionary of the document, keys
// matched without regard to case. Typed getters answer 3 when the key is absent and 14 (recorded)
// when the value has another type, leaving the destination untouched, so a node keeps its default
// for any property it cannot use. Exists only while its node is read.
#pragma once
#include "architecture/high_level/ui/QeUIDataBinding.h"
#include "architecture/high_level/ui/layout/QeUIDocument.h"

#include <cstdint>

namespace qevo {

class QeUIString;

class QeUIPropertyReader final : public QeUIPropertySet {
public:
    QeUIPropertyReader(const QeValuePackage& package, const QeUIDocDict& dict) : package(&package), dict(dict) {}

    QEerrno getUInt(const char* key, uint32_t* out) const;
    QEerrno getInt(const char* key, int32_t* out) const;
    QEerrno getFloat(const char* key, float* out) const;
    QEerrno getBool(const char* key, bool* out) const;
    QEerrno getMatrix(const char* key, QeMatrix4* out) const;
    QEerrno getVector(const char* key, QeVector4* out) const;
    QEerrno getAssetId(const char* key, uint64_t* out) const;
    // The text cut to capacity - 1 characters; 3 recorded when absent. readText only returns it.
    QEerrno readString(const char* key, char* out, uint32_t capacity) const;
    QEerrno readText(const char* key, char* out, uint32_t capacity) const;
    // The whole text in a UI string (up to its own capacity); 3 recorded when absent.
    QEerrno readGrowableText(const char* key, QeUIString& out) const;
    // The dictionary the key names: 3 recorded when absent, 5 recorded when it is no dictionary.
    QEerrno readPropertySet(const char* key, QeUIPropertyReader* out) const;
    // The stored text in place (not terminated for a short name); empty when absent.
    void getTextView(const char* key, const char** text, uint32_t* length) const;
    // The value word of a key, for lists (3 when absent).
    QEerrno find(const char* key, uint32_t* word) const { return qeUIDictFind(dict, key, word); }
    const QeValuePackage& getPackage() const { return *package; }
    const QeUIDocDict& getDict() const { return dict; }

    // As the marshals read their settings.
    bool getText(const char* key, char* out, uint32_t capacity) const override;
    bool getNumber(const char* key, double* out) const override;

private:
    const QeValuePackage* package;
    QeUIDocDict dict;
};

} // namespace qevo
