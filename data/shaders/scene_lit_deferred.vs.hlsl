// The vertex stage of surfaces that also take the light buffer (the test scene's ground): the
// pixel stage finds the surface's texels of the screen's buffers from the clip position and its
// view depth in w.
#define SCENE_LIT_CLIP_POSITION
#include "scene_lit_vertex.hlsli"
