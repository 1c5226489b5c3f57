// Compiles a game-object templates document or instances document (text XML or BXML) into its
// package, for qe_object_package, bundle_builder and the tests. The package form keeps only a
// root and its direct children, so a template whose components nest deeper is refused rather
// than flattened.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qetool {

// Replaces *package with the package of `document`; false with a message in *error when the
// document is malformed or holds what the package form cannot. The same document gives the same
// bytes on every run.
bool compileObjectDocument(const std::vector<uint8_t>& document, std::vector<uint8_t>* package, std::string* error);

} // namespace qetool
