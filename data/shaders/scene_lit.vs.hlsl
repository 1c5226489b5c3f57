// The test scene's vertex shader: the renderer's scene block (every entry, in the renderer's
// order, so the device binds the renderer's buffer to it) and the model cell's instance matrix.
// World-space normal for the key light; fog from the scene constants (colour in x, y, z; density
// per unit of distance in w).
#include "scene_vertex_block.hlsli"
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
};

VertexOut main(VertexIn i)
{
    VertexOut o;
    const float4 world = mul(float4(i.position, 1.0), g_instanceModel);
    o.position = mul(world, g_sceneViewProjection);
    o.uv = i.uv;
    o.normal = mul(float4(i.normal, 0.0), g_instanceModel).xyz;
    const float distance = length(world.xyz - g_sceneEyePositionWS.xyz);
    o.fog = float4(g_sceneFogParams0.rgb, saturate(distance * g_sceneFogParams0.w));
    return o;
}
