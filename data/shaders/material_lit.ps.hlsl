// Forward-lit textured material: ambient plus the key light's diffuse term, then fog.
float4 g_tint;
float4 g_sceneLightDirection; // towards the scene from the light
float4 g_sceneLightColour;
float4 g_sceneEnvAmbient;
Texture2D s_diffuseTex : register(t0);
SamplerState s_diffuse : register(s0);

float4 main(float4 position : SV_Position, float2 uv : TEXCOORD0, float3 normal : NORMAL, float4 fog : COLOR0) : SV_Target
{
    const float4 albedo = s_diffuseTex.Sample(s_diffuse, uv) * g_tint;
    const float lit = saturate(dot(normalize(normal), -normalize(g_sceneLightDirection.xyz)));
    const float3 colour = albedo.rgb * (g_sceneEnvAmbient.rgb + g_sceneLightColour.rgb * lit);
    return float4(lerp(colour, fog.rgb, fog.w), albedo.a);
}
