// Checked reads of an event-graph document: named values of value sets, lists, and values by
// value id, every one bounded by the package. 3 for a missing name, 14 for anything malformed.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/values/QeValuePackage.h"

#include <cstdint>

namespace qevo {

class QeValueType;

// The value word of the first entry whose name equals `name` (first 15 characters, ignoring case).
QEerrno qeEventFindValue(const QeValuePackage& package, const QeValueSetBlock& set, const char* name, uint32_t* word);
// The list or nested set a named entry refers to.
QEerrno qeEventFindList(const QeValuePackage& package, const QeValueSetBlock& set, const char* name,
                        QeValueListBlock* list);
QEerrno qeEventFindSet(const QeValuePackage& package, const QeValueSetBlock& set, const char* name,
                       QeValueSetBlock* child);
// The nested set a list element refers to.
QEerrno qeEventListSet(const QeValuePackage& package, const QeValueListBlock& list, uint32_t j, QeValueSetBlock* out);
// The type and bytes of a value id (null type and the text for bucket 0).
QEerrno qeEventValueBytes(const QeValuePackage& package, uint32_t valueId, const QeValueType** type,
                          const uint8_t** bytes);
QEerrno qeEventReadInt(const QeValuePackage& package, uint32_t valueId, int32_t* out); // a 32-bit integer
QEerrno qeEventReadText(const QeValuePackage& package, uint32_t valueId, const char** text);
// A named 32-bit integer of a set.
QEerrno qeEventFindInt(const QeValuePackage& package, const QeValueSetBlock& set, const char* name, int32_t* out);

} // namespace qevo
