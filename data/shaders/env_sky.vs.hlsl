// The environment's sky: a grid over the whole view at the far plane. Each vertex turns its place
// on the screen into a world direction through the camera's frustum rectangle and takes the sky
// colour of that direction: background below, the upper colour towards the zenith, the haze (sun
// side against the opposite side) near the horizon and the sun spot's three rings around the sun.
#include "scene_vertex_block.hlsli"

float4 rectangles;     // x, y: tangents of the half view angles; z, w: the window's centre offset
float4 backgrColour;
float4 darkspotColour; // the upper colour
float4 hazeSunColour;
float4 hazeOppColour;
float4 angles;         // 1 - cos(upper colour angle), 1 - cos(sun spot angle), 0, sun elevation
float4 fogHazeRanges;  // 1 - cos of haze min, haze max, fog min, fog max
float4 sunDir;         // towards the sun; w: how far the haze turns towards the sun side
float4 sunspotColourC;
float4 sunspotColourM;
float4 sunspotColourO;

struct VertexOut
{
    float4 position : SV_Position;
    float4 colour : COLOR0;
};

float3 sunSpot(float towardsSun)
{
    // 0 at the spot's edge, 1 at the sun; the rings' w give their weights.
    const float spot = saturate(1.0 - (1.0 - towardsSun) / max(angles.y, 1e-4));
    const float4 ring = spot < 0.5 ? lerp(sunspotColourO, sunspotColourM, spot * 2.0)
                                   : lerp(sunspotColourM, sunspotColourC, spot * 2.0 - 1.0);
    return ring.rgb * ring.a * spot;
}

VertexOut main(float2 grid : POSITION)
{
    VertexOut o;
    const float2 screen = float2(grid.x * 2.0 - 1.0, 1.0 - grid.y * 2.0);
    // z = w: the far plane, behind everything the scene drew.
    o.position = float4(screen, 1.0, 1.0);
    const float3 viewDirection = float3((screen.x + rectangles.z) * rectangles.x, (screen.y + rectangles.w) * rectangles.y, -1.0);
    const float3 d = normalize(mul(float4(viewDirection, 0.0), g_sceneViewInverse).xyz);
    const float elevationTerm = 1.0 - sqrt(saturate(1.0 - d.y * d.y)); // 1 - cos(elevation)
    const float upper = d.y > 0.0 ? saturate(elevationTerm / max(1.0 - angles.x, 1e-4)) : 0.0;
    float3 colour = lerp(backgrColour.rgb, darkspotColour.rgb, upper);
    const float2 flat = normalize(float2(d.x, d.z) + 1e-6);
    const float2 sunFlat = normalize(float2(sunDir.x, sunDir.z) + 1e-6);
    const float sunSide = saturate(dot(flat, sunFlat) * 0.5 + 0.5);
    const float3 haze = lerp(hazeOppColour.rgb, hazeSunColour.rgb, pow(sunSide, 1.0 + 4.0 * saturate(sunDir.w)));
    const float hazeAmount = d.y <= 0.0 ? 1.0 : 1.0 - smoothstep(fogHazeRanges.x, fogHazeRanges.y, elevationTerm);
    colour = lerp(colour, haze, hazeAmount * 0.8);
    colour += sunSpot(dot(d, sunDir.xyz));
    o.colour = float4(colour, 1.0);
    return o;
}
