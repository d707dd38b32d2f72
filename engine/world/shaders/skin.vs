// Skinned quads draw like plain ones: the armature sends world positions.
attribute vec3 qh_gl_Vertex;
attribute vec4 qh_gl_Color0;
attribute vec2 qh_gl_Tex0;
uniform mat4 ModelViewProj;
uniform vec4 color;
varying vec4 v_color;
varying vec2 v_uv;
varying vec2 v_pos;
void main() {
  gl_Position = vec4(qh_gl_Vertex, 1.0) * ModelViewProj;
  v_color = qh_gl_Color0.bgra * color.bgra;
  v_uv = qh_gl_Tex0;
  v_pos = gl_Position.xy / gl_Position.w;
}
