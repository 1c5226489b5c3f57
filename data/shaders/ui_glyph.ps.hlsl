// UI glyphs from a distance-field font page: coverage of the inside and of the outline from the
// field around the 0.5 level (boldness moves the level, softness widens the edge, which spans at
// least the field's change over one pixel, so a small glyph's edge is not stepped), the outline
// colour under the inside colour, all times the tint. A string with an edge fade fades out along
// world x over the last part of its width: "g_stringFadeInfoX" holds (start, where the fade
// begins, 1 / the fade's length, 1 when the string does not fade).
float4 g_FontTintColor;
float4 g_FontInsideColour;
float4 g_FontOutlineColour;
// One register each, as the font's instance layout places them; the value is in x.
float4 g_boldness;
float4 g_outlineBoldness;
float4 g_softness;
float4 g_outlineSoftness;
float4 g_stringFadeInfoX;
Texture2D s_dynamic_texture_0 : register(t0);
SamplerState s_dynamic_sampler_0 : register(s0);

float coverage(float distance, float pixelStep, float boldness, float softness)
{
    const float level = 0.5 - 0.5 * boldness;
    const float width = max(max(softness, pixelStep), 1.0 / 256.0);
    return saturate((distance - level) / width + 0.5);
}

// The lane test comes first: the no-fade slope is infinite, and 0 x infinity would be NaN.
float edgeFade(float worldX)
{
    if (g_stringFadeInfoX.w > 0.5)
        return 1.0;
    return saturate(1.0 - (worldX - g_stringFadeInfoX.y) * g_stringFadeInfoX.z);
}

float4 main(float4 position : SV_Position, float2 uv : TEXCOORD0, float worldX : TEXCOORD1) : SV_Target
{
    const float distance = s_dynamic_texture_0.Sample(s_dynamic_sampler_0, uv).r;
    const float pixelStep = fwidth(distance);
    const float inside = coverage(distance, pixelStep, g_boldness.x, g_softness.x);
    const float outline = coverage(distance, pixelStep, g_outlineBoldness.x, g_outlineSoftness.x);
    const float4 outlined = float4(g_FontOutlineColour.rgb, g_FontOutlineColour.a * outline);
    const float4 colour = lerp(outlined, g_FontInsideColour, inside) * g_FontTintColor;
    return float4(colour.rgb, colour.a * edgeFade(worldX));
}
