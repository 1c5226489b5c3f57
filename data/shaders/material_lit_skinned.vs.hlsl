// Forward-lit textured material, skinned: up to four bones of the constant palette (three rows
// a bone) blend each vertex before the world matrix.
row_major float4x4 g_world;
row_major float4x4 g_sceneViewProjection;
float4 g_sceneEyePositionWS;
float4 g_sceneFogParams0;
float4 g_skinningMatrices[135];

struct VertexIn
{
    float3 position : POSITION;
    float3 normal : NORMAL;
    float2 uv : TEXCOORD0;
    float4 bones : BLENDINDICES;
    float4 weights : BLENDWEIGHT;
};

struct VertexOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
    float3 normal : NORMAL;
    float4 fog : COLOR0;
};

float3 skin(float4 p, float4 bones, float4 weights)
{
    float3 result = float3(0.0, 0.0, 0.0);
    for (int k = 0; k < 4; ++k) {
        const int b = int(bones[k]) * 3;
        const float3 moved = float3(dot(p, g_skinningMatrices[b]), dot(p, g_skinningMatrices[b + 1]),
                                    dot(p, g_skinningMatrices[b + 2]));
        result += moved * weights[k];
    }
    return result;
}

VertexOut main(VertexIn i)
{
    VertexOut o;
    const float3 posed = skin(float4(i.position, 1.0), i.bones, i.weights);
    const float3 normal = skin(float4(i.normal, 0.0), i.bones, i.weights);
    const float4 world = mul(float4(posed, 1.0), g_world);
    o.position = mul(world, g_sceneViewProjection);
    o.uv = i.uv;
    o.normal = mul(float4(normal, 0.0), g_world).xyz;
    const float distance = length(world.xyz - g_sceneEyePositionWS.xyz);
    o.fog = float4(g_sceneFogParams0.rgb, saturate(distance * g_sceneFogParams0.w));
    return o;
}
