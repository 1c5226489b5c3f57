// The clouds' vertex stage: the lit scene surfaces' stage with the world position, each cloud
// drifting on the wind about the place it was put.
#define SCENE_LIT_WORLD_POSITION
#define SCENE_LIT_DRIFT
#include "scene_lit_vertex.hlsli"
