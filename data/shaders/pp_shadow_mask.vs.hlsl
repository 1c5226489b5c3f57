// The shadow mask's full-screen quad: clip-space corners as they are, with the mask's size in
// pixels handed on so the pixel stage finds its place on the screen from its pixel position.
float4 g_viewportDim; // mask width, height, 0, 0

struct VertexOut
{
    float4 position : SV_Position;
    float2 viewport : TEXCOORD0;
};

VertexOut main(float2 position : POSITION)
{
    VertexOut o;
    o.position = float4(position, 0.5, 1.0);
    o.viewport = g_viewportDim.xy;
    return o;
}
