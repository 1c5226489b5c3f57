// Blob shadows: the blob texture's coverage, softened towards the quad's rim, darkens the
// ground by the tint's alpha.
float4 tintColour;
Texture2D s_diffuseTex : register(t0);
SamplerState s_diffuse : register(s0);

float4 main(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_Target
{
    const float2 fromCentre = uv * 2.0 - 1.0;
    const float rim = saturate(1.0 - dot(fromCentre, fromCentre));
    const float coverage = s_diffuseTex.Sample(s_diffuse, uv).a * rim;
    return float4(tintColour.rgb, coverage * tintColour.a);
}
