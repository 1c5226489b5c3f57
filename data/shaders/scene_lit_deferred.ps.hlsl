// Forward-lit surfaces that also take the light buffer: ambient, the key light's diffuse term (taken
// away where the key light's cascade holds something nearer the light) and what the light volumes
// left on the surface's texel, on the tinted texture, then fog. The texel is the surface's own only where the G-buffer saw the same surface there (same depth and
// facing); elsewhere something in front of it was drawn into the G-buffer and its light is not ours.
#include "scene_pixel_block.hlsli"
float4 g_tint;
Texture2D s_diffuseTex : register(t0);
SamplerState s_diffuse : register(s0);
Texture2D s_lightBufferTex : register(t1);
SamplerState s_lightBuffer : register(s1);
Texture2D s_normalBufferTex : register(t2);
SamplerState s_normalBuffer : register(s2);
Texture2D s_depthBufferTex : register(t3);
SamplerState s_depthBuffer : register(s3);
Texture2D s_shadowCascade0Tex : register(t4);
SamplerComparisonState s_shadowCascade0 : register(s4);
#include "scene_shadow_receiver.hlsli"

float4 main(float4 position : SV_Position, float2 uv : TEXCOORD0, float3 normal : NORMAL, float4 fog : COLOR0,
            float4 clip : TEXCOORD1, float4 shadow : TEXCOORD2) : SV_Target
{
    const float4 albedo = s_diffuseTex.Sample(s_diffuse, uv) * g_tint;
    const float3 n = normalize(normal);
    const float lit = saturate(dot(n, -normalize(g_sceneLightDirection.xyz))) * (1.0 - cascadeShadow(shadow));
    const float2 screen = screenOf(clip);
    const float depth = s_depthBufferTex.SampleLevel(s_depthBuffer, screen, 0).r;
    const float3 seenNormal = s_normalBufferTex.SampleLevel(s_normalBuffer, screen, 0).xyz;
    const float same = step(abs(depth - clip.w), 0.02 * clip.w) * step(0.9, dot(seenNormal, n));
    const float3 lights = s_lightBufferTex.SampleLevel(s_lightBuffer, screen, 0).rgb * same;
    const float3 colour = albedo.rgb * (g_sceneEnvAmbient.rgb + g_sceneLightColour.rgb * lit + lights);
    return float4(lerp(colour, fog.rgb, fog.w), albedo.a);
}
