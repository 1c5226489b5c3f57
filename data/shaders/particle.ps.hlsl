// Particle billboards: the material's texture and tint times the particle's colour; alpha fades
// the puff towards its edge.
float4 g_tint;
Texture2D s_diffuseTex : register(t0);
SamplerState s_diffuse : register(s0);

float4 main(float4 position : SV_Position, float2 uv : TEXCOORD0, float4 colour : COLOR0) : SV_Target
{
    const float2 centred = uv * 2.0 - 1.0;
    const float edge = saturate(1.0 - dot(centred, centred));
    const float4 texel = s_diffuseTex.Sample(s_diffuse, uv) * g_tint * colour;
    return float4(texel.rgb, texel.a * edge);
}
