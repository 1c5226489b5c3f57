// Event-graph sources: a readable XML description of one graph compiled into its "EVGT" data
// block and temporary block, for event_graph_builder, bundle_builder and the tests.
//
//   <eventgraph>
//     <variable name="count" type="int32" value="0"/>         int32 uint32 float bool worldobjectid shortname
//     <node type="Delay" name="wait">
//       <data name="Delay" variable="seconds"/>                 a data item naming a variable
//       <value name="DebugString" type="text" value="hi"/>     the node's "values" entries
//     </node>
//     <wire from="start" output="Started" to="wait" input="In"/>
//   </eventgraph>
//
// Variables are laid out in order, each at its type's alignment; the data size is rounded up to
// 16. A node's inputs and outputs are the pins its wires name: input slots and output ids are
// given in wire order, an output's connections in wire order. Nodes of one type form one factory
// record, types in order of first appearance. A source that names a missing node or variable,
// repeats a name or uses an unknown value type is refused with a message.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qetool {

struct EventGraphPlan;

// Fills *plan (a fresh one) from the source; false with a message in *error.
bool readEventGraphSource(const std::vector<uint8_t>& source, EventGraphPlan* plan, std::string* error);
// readEventGraphSource then writeEventGraph: the data block and the temporary block (the
// connection table's offset as one little-endian word). The same source gives the same bytes.
bool compileEventGraph(const std::vector<uint8_t>& source, std::vector<uint8_t>* data, std::vector<uint8_t>* temp,
                       std::string* error);

} // namespace qetool
