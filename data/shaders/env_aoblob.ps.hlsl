// Blob shadows: the blob texture's coverage darkens the ground by the tint's alpha.
float4 tintColour;
Texture2D s_diffuseTex : register(t0);
SamplerState s_diffuse : register(s0);

float4 main(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_Target
{
    const float coverage = s_diffuseTex.Sample(s_diffuse, uv).a;
    return float4(tintColour.rgb, coverage * tintColour.a);
}
