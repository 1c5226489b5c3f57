// The environment's sky: the colour the vertex stage found for each direction.
float4 main(float4 position : SV_Position, float4 colour : COLOR0) : SV_Target
{
    return colour;
}
