// The shadow caster's pixel stage. Shadow maps of the depth technique have no colour target, so
// the colour is dropped; only the depth the rasteriser's bias has moved is kept.
float4 main(float4 position : SV_Position) : SV_Target
{
    return float4(0.0, 0.0, 0.0, 1.0);
}
