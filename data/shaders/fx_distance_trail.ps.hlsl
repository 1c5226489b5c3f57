// Distance trails: the tint, whiter along the strip's middle and fading to clear at its two
// edges (u 0 and 1), times the vertex colour.
float4 g_tint;

float4 main(float4 position : SV_Position, float2 uv : TEXCOORD0, float4 colour : COLOR0) : SV_Target
{
    const float across = 1.0 - abs(uv.x * 2.0 - 1.0);
    const float edge = smoothstep(0.0, 0.7, across);
    const float core = smoothstep(0.5, 1.0, across);
    const float3 rgb = lerp(g_tint.rgb, float3(1.0, 1.0, 1.0), core * 0.6);
    return float4(rgb * colour.rgb, g_tint.a * colour.a * edge);
}
