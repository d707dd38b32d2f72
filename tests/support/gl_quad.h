// What the GL tests and the drawing benchmark share, free of any test
// framework: the headless GL ES 2 host on Mesa's software rasteriser, and
// the quad vertex layout with the effect sources that draw it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "platform/gl_context.h"
#include "render/opengl/gl_host.h"
#include "render/render_server.h"

namespace zelko::render::test {

// Position (3 floats), colour (ARGB), texture coordinate (2 floats).
struct quad_vertex {
  float x, y, z;
  uint32_t argb;
  float u, v;
};
static_assert(sizeof(quad_vertex) == 24);

inline const vertex_element k_quad_declaration[] = {{2, 0, 0}, {4, 10, 0}, {1, 5, 0}};

// Clip-space positions; the vertex colour arrives as bytes B, G, R, A.
inline const char k_vertex_shader[] = R"(
attribute vec3 qh_gl_Vertex;
attribute vec4 qh_gl_Color0;
attribute vec2 qh_gl_Tex0;
uniform mat4 ModelViewProj;
varying vec4 v_color;
varying vec2 v_uv;
void main() {
  gl_Position = vec4(qh_gl_Vertex, 1.0) * ModelViewProj;
  v_color = qh_gl_Color0.bgra;
  v_uv = qh_gl_Tex0;
}
)";

inline const char k_colour_shader[] = R"(
precision mediump float;
varying vec4 v_color;
varying vec2 v_uv;
void main() { gl_FragColor = v_color; }
)";

inline const char k_texture_shader[] = R"(
precision mediump float;
varying vec4 v_color;
varying vec2 v_uv;
uniform sampler2D sampler0;
void main() { gl_FragColor = texture2D(sampler0, v_uv) * v_color; }
)";

inline const float k_identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The two triangles of a quad, over the corners write_quad_vertices writes.
inline const uint16_t k_quad_indices[6] = {0, 1, 2, 2, 3, 1};

// The four corners of the quad from (x0, y0) to (x1, y1) at depth 0, UVs
// 0..1, one colour per corner (bottom-left, bottom-right, top-left,
// top-right).
inline void write_quad_vertices(quad_vertex* v, float x0, float y0, float x1, float y1, uint32_t c0,
                                uint32_t c1, uint32_t c2, uint32_t c3) {
  v[0] = {x0, y0, 0, c0, 0, 0};
  v[1] = {x1, y0, 0, c1, 1, 0};
  v[2] = {x0, y1, 0, c2, 0, 1};
  v[3] = {x1, y1, 0, c3, 1, 1};
}

// A GL host on the headless backend, forced onto Mesa's software
// rasteriser so every machine draws the same pixels; null when no GL ES 2
// context can be made. Main thread only.
inline std::unique_ptr<pGLHost> open_headless_host() {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  platform::select_gl_backend(platform::gl_backend::headless);
  auto host = std::make_unique<pGLHost>();
  if (!host->init()) return nullptr;
  return host;
}

}  // namespace zelko::render::test
