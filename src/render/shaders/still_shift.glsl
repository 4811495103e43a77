// Прошлая картинка комнаты, увеличенная и сдвинутая вслед за камерой, с её глубиной.
// An orthographic camera that only zooms and pans moves the picture on screen
// and its depth by a constant: each pixel reads where it was.
layout(std140) uniform StillShift {
  vec4 scale_offset;  // xy: scale of clip x and y, zw: their offset
  vec4 depth;         // x: what every depth moved by
} shift;

#ifdef VERTEX_STAGE
out vec2 v_clip;
void main() {
  vec2 corner = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
  v_clip = corner;
  gl_Position = vec4(corner, 2.0 * 0.0 - 1.0, 1.0);
}
#endif
#ifdef FRAGMENT_STAGE
uniform sampler2D u_colour;
uniform sampler2D u_depth;
in vec2 v_clip;
out vec4 o_colour;
void main() {
  vec2 uv = (v_clip - shift.scale_offset.zw) / shift.scale_offset.xy * 0.5 + 0.5;
  o_colour = textureLod(u_colour, uv, 0.0);
  gl_FragDepth = clamp(textureLod(u_depth, uv, 0.0).r + shift.depth.x, 0.0, 1.0);
}
#endif
