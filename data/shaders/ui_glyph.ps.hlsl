// UI glyphs from a distance-field font page: coverage of the inside and of the outline from the
// field around the 0.5 level (boldness moves the level, softness widens the edge), the outline
// colour under the inside colour, all times the tint.
float4 g_FontTintColor;
float4 g_FontInsideColour;
float4 g_FontOutlineColour;
float g_boldness;
float g_outlineBoldness;
float g_softness;
float g_outlineSoftness;
Texture2D s_dynamic_texture_0 : register(t0);
SamplerState s_dynamic_sampler_0 : register(s0);

float coverage(float distance, float boldness, float softness)
{
    const float level = 0.5 - 0.5 * boldness;
    const float width = max(softness, 1.0 / 256.0);
    return saturate((distance - level) / width + 0.5);
}

float4 main(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_Target
{
    const float distance = s_dynamic_texture_0.Sample(s_dynamic_sampler_0, uv).r;
    const float inside = coverage(distance, g_boldness, g_softness);
    const float outline = coverage(distance, g_outlineBoldness, g_outlineSoftness);
    const float4 outlined = float4(g_FontOutlineColour.rgb, g_FontOutlineColour.a * outline);
    const float4 colour = lerp(outlined, g_FontInsideColour, inside) * g_FontTintColor;
    return colour;
}
