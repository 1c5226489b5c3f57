// The colour grading of a view ("colourGradingSt") as a curve the final pass looks colours up in:
// 256 texels across the input range, each channel's graded value. The grading texture holds
// eight strips from top to bottom, each a curve per channel across; the curve used is the blend
// from strip "from" to strip "to" by the strip timer (stripsControl (from, to), forceNeutral.y),
// or the input itself while forceNeutral.x is set. The colour control then sets contrast about
// the middle (y) and adds brightness (z); its saturation (x) rides in the curve's alpha.
Texture2D s_colourtexTex : register(t0);
SamplerState s_colourtex : register(s0);
float4 stripsControl; // from strip, to strip
float4 colourControl; // saturation, contrast, brightness
float4 forceNeutral;  // x: neutral, y: blend from "from" to "to"

float3 strip(float index, float x)
{
    const float v = (clamp(floor(index + 0.5), 0.0, 7.0) + 0.5) / 8.0;
    const float3 r = s_colourtexTex.SampleLevel(s_colourtex, float2(x, v), 0).rgb;
    return r;
}

float4 main(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_Target
{
    // Texel centres map to 0..1 exactly, so a neutral curve gives each input back.
    const float x = saturate((position.x - 0.5) / 255.0);
    float3 graded = float3(x, x, x);
    if (forceNeutral.x < 0.5)
        graded = lerp(strip(stripsControl.x, x), strip(stripsControl.y, x), saturate(forceNeutral.y));
    graded = (graded - 0.5) * colourControl.y + 0.5 + colourControl.z;
    return float4(graded, saturate(colourControl.x));
}
