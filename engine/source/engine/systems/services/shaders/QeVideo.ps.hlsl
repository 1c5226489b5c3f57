// Video quad: the luma and chroma planes to RGB (full-range Y, chroma centred on 0.5), times the
// vertex colour, then raised to the gamma correction's first value.
float4 gammaCorrection;
Texture2D texture0 : register(t0);
Texture2D texture1 : register(t1);
Texture2D texture2 : register(t2);
SamplerState sampler0 : register(s0);

float4 main(float4 position : SV_Position, float4 colour : COLOR0, float2 uv : TEXCOORD0) : SV_Target
{
    const float y = texture0.Sample(sampler0, uv).r;
    const float cr = texture1.Sample(sampler0, uv).r - 0.5;
    const float cb = texture2.Sample(sampler0, uv).r - 0.5;
    const float3 rgb = float3(y + 1.402 * cr, y - 0.34414 * cb - 0.71414 * cr, y + 1.772 * cb);
    const float4 tinted = float4(rgb, 1.0) * colour;
    return exp2(gammaCorrection.x * log2(max(tinted, 0.0)));
}
