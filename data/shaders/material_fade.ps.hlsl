// Unlit material that cross-fades between levels of detail: the diffuse texture tinted by the
// material's colour, with the level's fade weight as alpha (1 outside a fade).
float4 g_tint;
float4 g_lodBlendFactor;
Texture2D s_diffuseTex : register(t0);
SamplerState s_diffuse : register(s0);

float4 main(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_Target
{
    const float4 colour = s_diffuseTex.Sample(s_diffuse, uv) * g_tint;
    return float4(colour.rgb, colour.a * saturate(g_lodBlendFactor.x));
}
