// The test scene's forward-lit pixel shader: the renderer's pixel-stage scene block (every entry,
// in its order), ambient plus the key light's diffuse term on the tinted texture, the key light
// taken away where the cascade's map holds something nearer the light, then fog.
cbuffer scene
{
    row_major float4x4 g_sceneProjection;
    row_major float4x4 g_sceneView;
    row_major float4x4 g_sceneViewInverse;
    row_major float4x4 g_sceneViewProjection;
    row_major float4x4 g_sceneViewProjectionInverse;
    float4 g_sceneZRange;
    float4 g_sceneEyePositionWS;
    float4 g_sceneViewportDim;
    float4 g_sceneLightDirection; // towards the scene from the light
    float4 g_sceneLightColour;
    float4 g_sceneEnvAmbient;
    float4 g_sceneHDR;
    float4 g_time;
};
// The shadow plug-in's pixel block, whole and in its order: map sizes (height, width, 1/height,
// 1/width), then depth adjusts.
cbuffer shadow
{
    float4 g_shadow0MapDim;
    float4 g_shadow1MapDim;
    float4 g_shadow2MapDim;
    float4 g_shadow3MapDim;
    float4 g_shadowLinearizedDepthAdj0;
    float4 g_shadowLinearizedDepthAdj1;
    float4 g_shadowLinearizedDepthAdj2;
    float4 g_shadowLinearizedDepthAdj3;
};
float4 g_tint;
Texture2D s_diffuseTex : register(t0);
SamplerState s_diffuse : register(s0);
Texture2D s_shadowCascade0Tex : register(t1);
SamplerComparisonState s_shadowCascade0 : register(s1);

// 0 lit to 1 in shadow: four comparisons a texel apart, each "greater" (the pixel lies beyond what
// the map holds). Outside the cascade, or with no cascade this frame (w 0), nothing is shadowed.
float cascadeShadow(float4 shadow)
{
    if (shadow.w <= 0.0)
        return 0.0;
    const float3 p = shadow.xyz / shadow.w;
    if (any(p.xy < 0.0) || any(p.xy > 1.0) || p.z > 1.0)
        return 0.0;
    const float2 texel = float2(g_shadow1MapDim.w, g_shadow1MapDim.z) * 0.5;
    float sum = 0.0;
    sum += s_shadowCascade0Tex.SampleCmpLevelZero(s_shadowCascade0, p.xy + float2(-texel.x, -texel.y), p.z);
    sum += s_shadowCascade0Tex.SampleCmpLevelZero(s_shadowCascade0, p.xy + float2(texel.x, -texel.y), p.z);
    sum += s_shadowCascade0Tex.SampleCmpLevelZero(s_shadowCascade0, p.xy + float2(-texel.x, texel.y), p.z);
    sum += s_shadowCascade0Tex.SampleCmpLevelZero(s_shadowCascade0, p.xy + float2(texel.x, texel.y), p.z);
    return sum * 0.25;
}

float4 main(float4 position : SV_Position, float2 uv : TEXCOORD0, float3 normal : NORMAL, float4 fog : COLOR0,
            float4 shadow : TEXCOORD1) : SV_Target
{
    const float4 albedo = s_diffuseTex.Sample(s_diffuse, uv) * g_tint;
    const float lit = saturate(dot(normalize(normal), -normalize(g_sceneLightDirection.xyz))) * (1.0 - cascadeShadow(shadow));
    const float3 colour = albedo.rgb * (g_sceneEnvAmbient.rgb + g_sceneLightColour.rgb * lit);
    return float4(lerp(colour, fog.rgb, fog.w), albedo.a);
}
