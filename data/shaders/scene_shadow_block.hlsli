// The shadow plug-in's vertex block, whole and in its order, so the device binds the plug-in's
// buffer to it: each map's world-to-shadow matrix, then each map's point of interest. A map's
// slot is its place among the maps drawn this frame; the set-up draws its spot map first, so the
// key light's cascade is slot 1.
cbuffer shadow
{
    row_major float4x4 g_worldToShadow0;
    row_major float4x4 g_worldToShadow1;
    row_major float4x4 g_worldToShadow2;
    row_major float4x4 g_worldToShadow3;
    float4 g_shadow0POI;
    float4 g_shadow1POI;
    float4 g_shadow2POI;
    float4 g_shadow3POI;
};

#define SCENE_CASCADE_WORLD_TO_SHADOW g_worldToShadow1
