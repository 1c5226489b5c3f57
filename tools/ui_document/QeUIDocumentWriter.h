// The project's UI sources (hand-written XML in data/ui/) compiled into the engine's in-place UI
// documents, and documents printed back as XML. Four source forms share the writer:
//   <layout>   a layout ('UILD'): overrides and a tree of <element>s with <param>s, <geom>s, <anim>s
//              (an elementId on <layout> binds the root, so a screen node can show and hide it)
//   <package>  a UI package ('UIDF'): <screens> and <stages> of <node> records, whose properties
//              are typed elements (<uint32 name value>, <float>, <bool>, <text>, <dict>, <list>)
//              and whose links are <command signal> and <event signal> holding <pin to_pin
//              to_object> (names, written as their djb2 ids) with typed attribute elements
//   <xanim>    an XAnim database ('UIXA'): <sequence id> elements holding the commands by name,
//              <PlayTo frame>, <PlayLoop start end>, <GoTo frame>, <Wait time>, <Event pin>
//   <document> any document written out value by value, as the dump prints it
// The same source always gives the same bytes. Used by ui_builder, the UI tests, fuzz seeds and
// the layout bench.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qetool {

// False with a line in *error (naming the source line where it can) when the source is not one of
// the four forms or breaks its schema.
bool buildUIDocument(const char* xml, size_t length, std::vector<uint8_t>* out, std::string* error);
// The document as a <document> source; false with *error when the bytes are no document.
bool dumpUIDocument(const uint8_t* data, size_t size, std::string* out, std::string* error);

} // namespace qetool
