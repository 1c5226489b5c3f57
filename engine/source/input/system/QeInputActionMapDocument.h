// Reading action-map documents: a sequence of "ActionMap" elements, each with "Action" children
// holding "Axis" bindings. A bad element ends only its own list: a bad Axis ends its action's
// axes, a bad Action its map's actions; a bad ActionMap ends the document.
#pragma once
#include "base/core/QeErrno.h"

namespace qevo {

class QeIXmlReader;
class QeInputActionMap;

// Reads the next "ActionMap" of an open document into an empty map. 0; 22 when the next element
// is not an "ActionMap"; 87 when it lacks "actionMapName", a "deviceName..." attribute or a
// well-formed "priority"; the reader's code when no element is left. The element is left in
// every case. Names are case-sensitive.
QEerrno qeInputReadActionMap(QeIXmlReader& reader, QeInputActionMap& map);

} // namespace qevo
