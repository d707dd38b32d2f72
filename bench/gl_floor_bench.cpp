// What the GL ES 2 driver alone costs for the bunnymark's load: a bare
// program (EGL without a display, no engine code) that moves N 32x32 quads
// of one texture with the engine's quad shaders and vertex layout, uploads
// them with one glBufferSubData and draws them with one glDrawElements per
// frame, and presents as the engine's headless present does (the frame
// before the last must be finished). It prints the wall milliseconds per
// frame and the drawing thread's CPU milliseconds per frame from frame 30 to
// 150: with llvmpipe, vertex shading and triangle binning run on the thread
// that calls GL, so the CPU figure is the least any program drawing these
// quads on its main thread spends there. bench/bunnymark runs it beside
// zelko and LÖVE.
//
//   gl_floor_bench [N]     (default 10000)
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <time.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bunny_pixels.h"

namespace {

constexpr int width = 1024, height = 768;
constexpr int first_frame = 30, last_frame = 150;

// The engine's quad shaders (engine/world/shaders/stdquad.vs and .ps).
const char* vertex_shader =
    "attribute vec3 qh_gl_Vertex;\n"
    "attribute vec4 qh_gl_Color0;\n"
    "attribute vec2 qh_gl_Tex0;\n"
    "uniform mat4 ModelViewProj;\n"
    "uniform vec4 color;\n"
    "varying vec4 v_color;\n"
    "varying vec2 v_uv;\n"
    "varying vec2 v_pos;\n"
    "void main() {\n"
    "  gl_Position = vec4(qh_gl_Vertex, 1.0) * ModelViewProj;\n"
    "  v_color = qh_gl_Color0.bgra * color.bgra;\n"
    "  v_uv = qh_gl_Tex0;\n"
    "  v_pos = gl_Position.xy / gl_Position.w;\n"
    "}\n";
const char* fragment_shader =
    "precision mediump float;\n"
    "uniform sampler2D sampler0;\n"
    "varying vec4 v_color;\n"
    "varying vec2 v_uv;\n"
    "void main() { gl_FragColor = texture2D(sampler0, v_uv) * v_color; }\n";

struct vertex {
  float x, y, z;
  uint32_t color;
  float u, v;
};

double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double wall_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

bool fail(const char* what) {
  std::fprintf(stderr, "gl_floor_bench: %s failed (0x%x)\n", what, eglGetError());
  return false;
}

bool open_context() {
  EGLDisplay d = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (d == EGL_NO_DISPLAY || !eglInitialize(d, nullptr, nullptr)) return fail("eglInitialize");
  eglBindAPI(EGL_OPENGL_ES_API);
  const EGLint config_attrs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                 EGL_RED_SIZE,     8,               EGL_GREEN_SIZE,      8,
                                 EGL_BLUE_SIZE,    8,               EGL_ALPHA_SIZE,      8,
                                 EGL_NONE};
  EGLConfig config;
  EGLint n = 0;
  if (!eglChooseConfig(d, config_attrs, &config, 1, &n) || n < 1) return fail("eglChooseConfig");
  const EGLint surface_attrs[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
  EGLSurface s = eglCreatePbufferSurface(d, config, surface_attrs);
  const EGLint context_attrs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLContext c = eglCreateContext(d, config, EGL_NO_CONTEXT, context_attrs);
  if (s == EGL_NO_SURFACE || c == EGL_NO_CONTEXT || !eglMakeCurrent(d, s, s, c)) return fail("context");
  return true;
}

GLuint program() {
  auto compile = [](GLenum type, const char* text) {
    GLuint sh = glCreateShader(type);
    glShaderSource(sh, 1, &text, nullptr);
    glCompileShader(sh);
    return sh;
  };
  GLuint p = glCreateProgram();
  glAttachShader(p, compile(GL_VERTEX_SHADER, vertex_shader));
  glAttachShader(p, compile(GL_FRAGMENT_SHADER, fragment_shader));
  glBindAttribLocation(p, 0, "qh_gl_Vertex");
  glBindAttribLocation(p, 1, "qh_gl_Color0");
  glBindAttribLocation(p, 2, "qh_gl_Tex0");
  glLinkProgram(p);
  GLint linked = GL_FALSE;
  glGetProgramiv(p, GL_LINK_STATUS, &linked);
  return linked == GL_TRUE ? p : 0;
}

// The bunny texture, the bunnymark's own.
void bunny_texture() {
  const std::vector<uint8_t> px = zelko::bench::bunny_pixels();
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 32, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
}

struct bunny {
  float x, y, vx, vy;
};

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
  if (!open_context()) return 1;
  const GLuint prog = program();
  if (!prog) {
    std::fprintf(stderr, "gl_floor_bench: the quad shaders do not link\n");
    return 1;
  }
  auto create_sync = reinterpret_cast<PFNEGLCREATESYNCKHRPROC>(eglGetProcAddress("eglCreateSyncKHR"));
  auto client_wait = reinterpret_cast<PFNEGLCLIENTWAITSYNCKHRPROC>(eglGetProcAddress("eglClientWaitSyncKHR"));
  auto destroy_sync = reinterpret_cast<PFNEGLDESTROYSYNCKHRPROC>(eglGetProcAddress("eglDestroySyncKHR"));
  if (!create_sync || !client_wait || !destroy_sync) {
    std::fprintf(stderr, "gl_floor_bench: no EGL fences\n");
    return 1;
  }
  const EGLDisplay display = eglGetCurrentDisplay();

  glUseProgram(prog);
  // Design units (pixels, y down) to clip space, as the row-vector product
  // in the shader expects.
  const float mvp[16] = {2.0f / width, 0, 0, -1, 0, -2.0f / height, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1};
  glUniformMatrix4fv(glGetUniformLocation(prog, "ModelViewProj"), 1, GL_FALSE, mvp);
  glUniform4f(glGetUniformLocation(prog, "color"), 1, 1, 1, 1);
  glUniform1i(glGetUniformLocation(prog, "sampler0"), 0);
  bunny_texture();
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glViewport(0, 0, width, height);

  // Vertices per batch are limited by 16-bit indices, as in the engine.
  const int per_batch = 16384;
  GLuint buffers[2];
  glGenBuffers(2, buffers);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof(vertex)) * 4 * n, nullptr, GL_STREAM_DRAW);
  std::vector<uint16_t> indices(static_cast<size_t>(per_batch) * 6);
  for (int i = 0; i < per_batch; ++i) {
    const uint16_t o = static_cast<uint16_t>(i * 4);
    const uint16_t q[6] = {o, static_cast<uint16_t>(o + 1), static_cast<uint16_t>(o + 2),
                           static_cast<uint16_t>(o + 2), static_cast<uint16_t>(o + 1), static_cast<uint16_t>(o + 3)};
    std::memcpy(&indices[static_cast<size_t>(i) * 6], q, sizeof q);
  }
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * 2), indices.data(),
               GL_STATIC_DRAW);
  for (GLuint a = 0; a < 3; ++a) glEnableVertexAttribArray(a);

  srand(1);
  std::vector<bunny> bunnies(static_cast<size_t>(n));
  for (bunny& b : bunnies) {
    b.x = static_cast<float>(rand() % 1000);
    b.y = static_cast<float>(rand() % 740);
    b.vx = static_cast<float>(rand() % 400) / 100.0f - 2;
    b.vy = static_cast<float>(rand() % 400) / 100.0f - 2;
  }
  std::vector<vertex> vertices(static_cast<size_t>(n) * 4);

  EGLSyncKHR in_flight = EGL_NO_SYNC_KHR;
  double cpu0 = 0, wall0 = 0;
  for (int frame = 1; frame <= last_frame; ++frame) {
    if (frame == first_frame) {
      cpu0 = thread_cpu_ms();
      wall0 = wall_ms();
    }
    vertex* v = vertices.data();
    for (bunny& b : bunnies) {
      float x = b.x + b.vx, y = b.y + b.vy;
      if (x < 0 || x > 992) b.vx = -b.vx;
      if (y < 0 || y > 736) b.vy = -b.vy;
      b.x = x;
      b.y = y;
      v[0] = {x, y, 0, 0xffffffffu, 0, 0};
      v[1] = {x + 32, y, 0, 0xffffffffu, 1, 0};
      v[2] = {x, y + 32, 0, 0xffffffffu, 0, 1};
      v[3] = {x + 32, y + 32, 0, 0xffffffffu, 1, 1};
      v += 4;
    }
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(vertices.size() * sizeof(vertex)),
                    vertices.data());
    for (int first = 0; first < n; first += per_batch) {
      const int count = std::min(per_batch, n - first);
      const auto base = static_cast<uintptr_t>(first) * 4 * sizeof(vertex);
      glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(vertex), reinterpret_cast<const void*>(base));
      glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(vertex),
                            reinterpret_cast<const void*>(base + offsetof(vertex, color)));
      glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(vertex),
                            reinterpret_cast<const void*>(base + offsetof(vertex, u)));
      glDrawElements(GL_TRIANGLES, count * 6, GL_UNSIGNED_SHORT, nullptr);
    }
    // The present: this frame goes to the rasteriser, the one before must be
    // done.
    EGLSyncKHR sync = create_sync(display, EGL_SYNC_FENCE_KHR, nullptr);
    if (in_flight != EGL_NO_SYNC_KHR) {
      client_wait(display, in_flight, EGL_SYNC_FLUSH_COMMANDS_BIT_KHR, EGL_FOREVER_KHR);
      destroy_sync(display, in_flight);
    }
    in_flight = sync;
  }
  const double cpu = thread_cpu_ms() - cpu0, wall = wall_ms() - wall0;
  glFinish();
  if (glGetError() != GL_NO_ERROR) {
    std::fprintf(stderr, "gl_floor_bench: a GL call failed\n");
    return 1;
  }
  const int frames = last_frame - first_frame;
  std::printf("gl_floor: %d quads ms_per_frame=%.2f main_cpu_ms_per_frame=%.2f\n", n, wall / frames, cpu / frames);
  return 0;
}
