// The lit scene surfaces' vertex stage: the renderer's scene block and the model cell's instance
// matrix; world-space normal for the key light; fog from the scene constants (colour in x, y, z;
// density per unit of distance in w); the position in the key light's cascade. With
// SCENE_LIT_CLIP_POSITION the clip position goes to the pixel stage again, for surfaces that read
// the screen's buffers; with SCENE_LIT_WORLD_POSITION the world position does (the environment's fog).
// With SCENE_LIT_DRIFT the instance drifts slowly about its place (the sky's clouds on the wind).
#include "scene_vertex_block.hlsli"
#include "scene_shadow_block.hlsli"
row_major float4x4 g_instanceModel;

struct VertexIn
{
    float3 position : POSITION;
    float3 normal : NORMAL;
    float2 uv : TEXCOORD0;
};

struct VertexOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
    float3 normal : NORMAL;
    float4 fog : COLOR0; // fog colour, fog amount in w
#ifdef SCENE_LIT_CLIP_POSITION
    float4 clip : TEXCOORD1;
#endif
    float4 shadow : TEXCOORD2; // cascade texture space: u, v, depth, w
#ifdef SCENE_LIT_WORLD_POSITION
    float3 world : TEXCOORD3;
#endif
};

VertexOut main(VertexIn i)
{
    VertexOut o;
    float4 world = mul(float4(i.position, 1.0), g_instanceModel);
#ifdef SCENE_LIT_DRIFT
    // A slow loop whose phase comes from where the instance stands, so no two drift together.
    const float phase = dot(float2(g_instanceModel[3].x, g_instanceModel[3].z), float2(0.013, 0.021));
    world.xz += 30.0 * float2(sin(g_time.x * 0.035 + phase), cos(g_time.x * 0.027 + 1.7 * phase));
#endif
    o.position = mul(world, g_sceneViewProjection);
#ifdef SCENE_LIT_CLIP_POSITION
    o.clip = o.position;
#endif
    o.uv = i.uv;
    o.normal = mul(float4(i.normal, 0.0), g_instanceModel).xyz;
    const float distance = length(world.xyz - g_sceneEyePositionWS.xyz);
    o.fog = float4(g_sceneFogParams0.rgb, saturate(distance * g_sceneFogParams0.w));
    o.shadow = mul(world, SCENE_CASCADE_WORLD_TO_SHADOW);
#ifdef SCENE_LIT_WORLD_POSITION
    o.world = world.xyz;
#endif
    return o;
}
