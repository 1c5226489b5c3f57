// UI elements: the element's texture times its tint (already squared into linear light) and its
// base colour modifier; a load fill cuts the element off past its fill fraction along u.
float4 g_FontTintColor;
float4 g_baseColourModifier;
float4 g_loadFillControl;
Texture2D s_dynamic_texture_0 : register(t0);
SamplerState s_dynamic_sampler_0 : register(s0);

float4 main(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_Target
{
    const float4 texel = s_dynamic_texture_0.Sample(s_dynamic_sampler_0, uv);
    const float filled = g_loadFillControl.x > 0.0 && uv.x > g_loadFillControl.x ? 0.0 : 1.0;
    const float4 colour = texel * g_FontTintColor * g_baseColourModifier;
    return float4(colour.rgb, colour.a * filled);
}
