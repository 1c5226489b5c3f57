// The vertex stage of the track's and karts' lit surfaces: the lit scene surfaces' stage, with the
// world position for the environment's fog.
#define SCENE_LIT_WORLD_POSITION
#include "scene_lit_vertex.hlsli"
