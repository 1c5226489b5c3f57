// Skid marks: the style's texture, faded at the strip's ends, by the trail's age and by distance
// (m_alphaFade.x), tinted by the rest of the colour.
float4 m_alphaFade;
Texture2D s_diffuseTex : register(t0);
SamplerState s_diffuse : register(s0);

float4 main(float4 position : SV_Position, float2 uv : TEXCOORD0, float opacity : TEXCOORD1) : SV_Target
{
    const float4 texel = s_diffuseTex.Sample(s_diffuse, uv);
    return float4(texel.rgb * m_alphaFade.yzw, texel.a * opacity * m_alphaFade.x);
}
