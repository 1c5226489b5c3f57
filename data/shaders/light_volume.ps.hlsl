// A point light's contribution to the light buffer, from the G-buffer surface behind the volume's
// pixel: the surface lies on the ray from the eye through the volume's point, at the view depth
// the G-buffer holds. The light's packet gives its position, colour and intensity, attenuation
// (constant, linear, quadratic, range); the light fades to nothing at its range. The stencil
// passes have already kept the pixels whose surface lies inside the volume.
#include "scene_pixel_block.hlsli"
cbuffer light
{
    float4 g_lightPosition;
    float4 g_lightDirection;
    float4 g_lightUp;
    float4 g_lightScale;
    float4 g_lightColour;      // rgb, intensity in w
    float4 g_lightAttenuation; // constant, linear, quadratic, range
    float4 g_lightCone;
};
Texture2D s_normalBufferTex : register(t0);
SamplerState s_normalBuffer : register(s0);
Texture2D s_depthBufferTex : register(t1);
SamplerState s_depthBuffer : register(s1);

float4 main(float4 position : SV_Position, float4 clip : TEXCOORD0, float3 world : TEXCOORD1) : SV_Target
{
    const float2 screen = screenOf(clip);
    const float depth = s_depthBufferTex.SampleLevel(s_depthBuffer, screen, 0).r;
    const float3 eye = g_sceneEyePositionWS.xyz;
    const float3 surface = eye + (world - eye) * (depth / clip.w);
    const float3 normal = normalize(s_normalBufferTex.SampleLevel(s_normalBuffer, screen, 0).xyz);
    const float3 toLight = g_lightPosition.xyz - surface;
    const float distance = length(toLight);
    const float reach = saturate(1.0 - (distance * distance) / (g_lightAttenuation.w * g_lightAttenuation.w));
    const float falloff = dot(g_lightAttenuation.xyz, float3(1.0, distance, distance * distance));
    const float lambert = saturate(dot(normal, toLight / max(distance, 1e-4)));
    const float amount = depth > 0.0 ? g_lightColour.w * reach * reach * lambert / max(falloff, 1e-3) : 0.0;
    return float4(g_lightColour.rgb * amount, 1.0);
}
