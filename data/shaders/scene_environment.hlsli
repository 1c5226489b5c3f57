// The environment's lighting and fog on a lit surface: the parameter block the environment fills
// for the player whose view is drawn (whole and in its order). Until the environment has written
// its first frame the block holds zeros; the surface then keeps the renderer's key light and fog.
// Needs the pixel-stage scene block (eye position and key light direction).
cbuffer environment
{
    float4 p_feAmbient;
    float4 p_lightShadowColour; // w: how wet the road is
    float4 p_lightMidColour;    // w: how much rain falls
    float4 p_lightColour;       // w: where the ramp reaches the mid colour
    float4 p_fogRangesLow;      // start, end, altitude, colour distance
    float4 p_fogRangesHigh;
    float4 p_fogColourCenter;
    float4 p_fogColourSun;
    float4 p_fogColourOppSun;
    float4 p_playerIDAsFlag;
    float4 p_playerIDAsCount;
    float4 p_ColourFree;
    float4 p_ColourOwned;
    float4 p_ColourDisowned;
    float4 p_ColourTeam1;
    float4 p_ColourTeam2;
    float4 p_ColourTeam3;
    float4 p_ColourTeam4;
    float4 p_lightIndirectColour;
    float4 p_feSunlight;
    float4 p_feSunColourScale;
};

bool environmentPresent()
{
    return dot(abs(p_lightShadowColour.rgb) + abs(p_lightMidColour.rgb) + abs(p_lightColour.rgb), 1.0) > 0.0;
}

// The light on a surface lit `lit` (0 facing away or shadowed, 1 facing the key light): a ramp
// from the shadow colour through the mid colour (at the mid point) to the light colour, times
// the indirect colour.
float3 environmentLight(float lit)
{
    const float mid = clamp(p_lightColour.w, 0.05, 0.95);
    const float3 ramp = lit < mid ? lerp(p_lightShadowColour.rgb, p_lightMidColour.rgb, lit / mid)
                                  : lerp(p_lightMidColour.rgb, p_lightColour.rgb, (lit - mid) / (1.0 - mid));
    return ramp * p_lightIndirectColour.rgb;
}

// A wet road darkens: water fills the surface's pores.
float3 environmentWetAlbedo(float3 albedo)
{
    return albedo * lerp(1.0, 0.55, saturate(p_lightShadowColour.w));
}

// Fog at `world` seen from the eye: its distances blend from the low ranges to the high ones with
// height between the two altitudes; its colour turns from the centre colour towards the sun's or
// the opposite colour as the view heads towards or away from the sun. w: the fog's amount.
float4 environmentFog(float3 world, float3 eye, float3 towardsSun)
{
    const float3 ray = world - eye;
    const float distance = length(ray);
    const float height = saturate((world.y - p_fogRangesLow.z) / max(p_fogRangesHigh.z - p_fogRangesLow.z, 0.001));
    const float start = lerp(p_fogRangesLow.x, p_fogRangesHigh.x, height);
    const float end = lerp(p_fogRangesLow.y, p_fogRangesHigh.y, height);
    const float amount = saturate((distance - start) / max(end - start, 0.001));
    const float2 heading = ray.xz / max(length(ray.xz), 0.001);
    const float2 sunHeading = towardsSun.xz / max(length(towardsSun.xz), 0.001);
    const float facing = dot(heading, sunHeading);
    const float3 colour = facing >= 0.0 ? lerp(p_fogColourCenter.rgb, p_fogColourSun.rgb, facing)
                                        : lerp(p_fogColourCenter.rgb, p_fogColourOppSun.rgb, -facing);
    return float4(colour, amount);
}

// The surface's colour from its albedo, how directly the key light reaches it, the light added
// by other sources, and the renderer's own fog (used without an environment).
float3 environmentShade(float3 albedo, float lit, float3 added, float3 world, float4 sceneFog)
{
    if (!environmentPresent()) {
        const float3 colour = albedo * (g_sceneEnvAmbient.rgb + g_sceneLightColour.rgb * lit + added);
        return lerp(colour, sceneFog.rgb, sceneFog.w);
    }
    const float3 colour = environmentWetAlbedo(albedo) * (environmentLight(lit) + added);
    const float4 fog = environmentFog(world, g_sceneEyePositionWS.xyz, -g_sceneLightDirection.xyz);
    return lerp(colour, fog.rgb, fog.w);
}
