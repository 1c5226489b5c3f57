// The test scene's vertex shader.
#include "scene_lit_vertex.hlsli"
