// The project's tone map ("final_motion"), run for one view over its part of the screen: the
// scene's colour with the radial blur mixed in towards the view's edges and the bloom added; then,
// channel by channel on linear colour, the environment's exposure and a power of 1.25 that
// deepens the middle tones and keeps black and white, so contrast and colour read stronger while
// what is already at either end of the range stays where it is; then the view's grading curve
// and saturation, and the vignette towards the corners of the view.
//
// Exposure: the scene is drawn in display range, so its adapted luminance is taken as the middle
// of that range (0.5), held within the luminance range (x, y); the picture is scaled so that this
// luminance lands on the middle grey, held within (z, w). With HDR off (HDROn.x 0) it stays as drawn.
Texture2D s_inputTex : register(t0);
SamplerState s_input : register(s0);
Texture2D s_bloomTex : register(t1);
SamplerState s_bloom : register(s1);
Texture2D s_radialTex : register(t2);
SamplerState s_radial : register(s2);
Texture2D s_gradeTex : register(t3);
SamplerState s_grade : register(s3);
float4 luminanceParams; // luminance start, end, middle grey min, max
float4 HDROn;           // x: exposure on
float4 vignColour;      // rgb: colour (squared), a: intensity
float4 vignAperture;    // where the vignette starts and is full, from the centre (1 at the edges' middle)
float4 radialAperture;  // where the radial blur starts and is full, likewise
float4 radialIntensity; // x: the radial blur's share where it is full
float4 g_outputRect;    // the view's rectangle on the screen, in screen fractions

// The grading curve's value for a channel value: texel centres span 0..1.
float gradeChannel(float value, int channel)
{
    const float u = (saturate(value) * 255.0 + 0.5) / 256.0;
    const float4 curve = s_gradeTex.SampleLevel(s_grade, float2(u, 0.5), 0);
    return channel == 0 ? curve.r : (channel == 1 ? curve.g : curve.b);
}

float4 main(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_Target
{
    const float2 viewSize = max(g_outputRect.zw - g_outputRect.xy, float2(0.001, 0.001));
    const float2 inView = (uv - g_outputRect.xy) / viewSize;
    const float reach = length((inView - 0.5) * 2.0);

    float3 colour = s_inputTex.Sample(s_input, uv).rgb;
    const float radial = saturate(radialIntensity.x) *
                         smoothstep(radialAperture.x, max(radialAperture.y, radialAperture.x + 0.001), reach);
    colour = lerp(colour, s_radialTex.SampleLevel(s_radial, uv, 0).rgb, radial);
    colour += s_bloomTex.SampleLevel(s_bloom, uv, 0).rgb * 0.5;

    const float adapted = clamp(0.5, luminanceParams.x, max(luminanceParams.y, luminanceParams.x));
    const float grey = clamp(adapted, luminanceParams.z, max(luminanceParams.w, luminanceParams.z));
    const float exposure = HDROn.x > 0.0 ? grey / max(adapted, 0.001) : 1.0;
    colour = pow(saturate(colour * exposure), 1.25);

    colour = float3(gradeChannel(colour.r, 0), gradeChannel(colour.g, 1), gradeChannel(colour.b, 2));
    const float saturation = s_gradeTex.SampleLevel(s_grade, float2(0.5, 0.5), 0).a;
    const float luminance = dot(colour, float3(0.2126, 0.7152, 0.0722));
    colour = saturate(lerp(float3(luminance, luminance, luminance), colour, saturation));

    const float vignette = smoothstep(vignAperture.x, max(vignAperture.y, vignAperture.x + 0.001), reach);
    colour = lerp(colour, vignColour.rgb, saturate(vignette * vignColour.a));
    return float4(colour, 1.0);
}
