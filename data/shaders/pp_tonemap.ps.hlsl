// The project's tone map, channel by channel on linear colour: the environment's exposure, then a
// power of 1.25 that deepens the middle tones and keeps black and white, so contrast and colour
// read stronger while what is already at either end of the range stays where it is; then the
// vignette towards the screen's corners.
//
// Exposure: the scene is drawn in display range, so its adapted luminance is taken as the middle
// of that range (0.5), held within the luminance range (x, y); the picture is scaled so that this
// luminance lands on the middle grey, held within (z, w). With HDR off (HDROn.x 0) it stays as drawn.
Texture2D s_inputTex : register(t0);
SamplerState s_input : register(s0);
float4 luminanceParams; // luminance start, end, middle grey min, max
float4 HDROn;           // x: exposure on
float4 vignColour;      // rgb: colour (squared), a: intensity
float4 vignAperture;    // where the vignette starts and is full, from the centre (1 at the edges' middle)

float4 main(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_Target
{
    const float adapted = clamp(0.5, luminanceParams.x, max(luminanceParams.y, luminanceParams.x));
    const float grey = clamp(adapted, luminanceParams.z, max(luminanceParams.w, luminanceParams.z));
    const float exposure = HDROn.x > 0.0 ? grey / max(adapted, 0.001) : 1.0;
    float3 colour = pow(saturate(s_inputTex.Sample(s_input, uv).rgb * exposure), 1.25);
    const float reach = length((uv - 0.5) * 2.0);
    const float vignette = smoothstep(vignAperture.x, max(vignAperture.y, vignAperture.x + 0.001), reach);
    colour = lerp(colour, vignColour.rgb, saturate(vignette * vignColour.a));
    return float4(colour, 1.0);
}
