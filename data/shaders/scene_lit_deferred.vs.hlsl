// The vertex stage of surfaces that also take the light buffer (the test scene's ground): as the
// forward-lit one, with the clip position again for the pixel stage, which finds the surface's
// texels of the screen's buffers from it and its view depth in w.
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
    float4 clip : TEXCOORD1;
};

VertexOut main(VertexIn i)
{
    VertexOut o;
    const float4 world = mul(float4(i.position, 1.0), g_instanceModel);
    o.position = mul(world, g_sceneViewProjection);
    o.clip = o.position;
    o.uv = i.uv;
    o.normal = mul(float4(i.normal, 0.0), g_instanceModel).xyz;
    const float distance = length(world.xyz - g_sceneEyePositionWS.xyz);
    o.fog = float4(g_sceneFogParams0.rgb, saturate(distance * g_sceneFogParams0.w));
    return o;
}
