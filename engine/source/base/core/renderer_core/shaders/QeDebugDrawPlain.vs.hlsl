// Debug drawing, plain kind: the point through the batch's transform and camera, colour passed on.
row_major float4x4 modelviewproj;

struct VertexIn
{
    float3 position : POSITION;
    float4 colour : COLOR0;
};

struct VertexOut
{
    float4 position : SV_Position;
    float4 colour : COLOR0;
};

VertexOut main(VertexIn i)
{
    VertexOut o;
    o.position = mul(float4(i.position, 1.0), modelviewproj);
    o.colour = i.colour;
    return o;
}
