// Линейное увеличение 3D перед интерфейсом, один полноэкранный треугольник.
// GL targets keep row 0 at the bottom, so the sampled uv runs up with clip y.
#ifdef VERTEX_STAGE
out vec2 v_uv;
void main() {
  vec2 corner = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
  v_uv = corner * 0.5 + 0.5;
  gl_Position = vec4(corner, 2.0 * 0.0 - 1.0, 1.0);
}
#endif
#ifdef FRAGMENT_STAGE
uniform sampler2D u_colour;
in vec2 v_uv;
out vec4 o_colour;
void main() { o_colour = textureLod(u_colour, v_uv, 0.0); }
#endif
