// The test scene's forward-lit pixel shader: the renderer's pixel-stage scene block (every entry,
// in its order), ambient plus the key light's diffuse term on the tinted texture, the key light
// taken away where its cascade holds something nearer the light, then fog. An object standing in
// a light-probe volume takes its ambient from the probes around it (the renderer fills
// g_shLightProbeCoef and sets vector 6's w), otherwise the scene's.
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
float4 g_tint;
// Per colour channel: the linear and constant terms (0-2), then the quadratic ones (3-5).
float4 g_shLightProbeCoef[14];
Texture2D s_diffuseTex : register(t0);
SamplerState s_diffuse : register(s0);
Texture2D s_shadowCascade0Tex : register(t1);
SamplerComparisonState s_shadowCascade0 : register(s1);
#include "scene_shadow_receiver.hlsli"

float3 ambientLight(float3 n)
{
    if (g_shLightProbeCoef[6].w < 0.5)
        return g_sceneEnvAmbient.rgb;
    const float4 first = float4(n, 1.0);
    const float4 second = n.xyzz * n.yzzx;
    const float3 probes = float3(dot(g_shLightProbeCoef[0], first) + dot(g_shLightProbeCoef[3], second),
                                 dot(g_shLightProbeCoef[1], first) + dot(g_shLightProbeCoef[4], second),
                                 dot(g_shLightProbeCoef[2], first) + dot(g_shLightProbeCoef[5], second));
    return max(probes, float3(0.0, 0.0, 0.0));
}

float4 main(float4 position : SV_Position, float2 uv : TEXCOORD0, float3 normal : NORMAL, float4 fog : COLOR0,
            float4 shadow : TEXCOORD2) : SV_Target
{
    const float4 albedo = s_diffuseTex.Sample(s_diffuse, uv) * g_tint;
    const float3 n = normalize(normal);
    const float lit = saturate(dot(n, -normalize(g_sceneLightDirection.xyz))) * (1.0 - cascadeShadow(shadow));
    const float3 colour = albedo.rgb * (ambientLight(n) + g_sceneLightColour.rgb * lit);
    return float4(lerp(colour, fog.rgb, fog.w), albedo.a);
}
