#include "render/opengl/gl_effect.h"

#include <GLES2/gl2.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/digest.h"
#include "foundation/log.h"
#include "foundation/text.h"
#include "render/opengl/gl_host.h"

namespace zelko::render {

glEffect::glEffect(pGLHost* host) : host_(host) {
  for (auto& row : attributes_)
    for (int32_t& loc : row) loc = -1;
  host_->add(this);
}

glEffect::~glEffect() {
  release_gl();
  host_->remove(this);
}

void glEffect::destroy() {
  release_gl();
  gl_check_error("glEffect::destroy_");
  host_->spare(this);
}

void glEffect::release_gl() {
  if (!host_->is_device_lost()) {
    if (host_->current_effect() == this) host_->set_current_effect(nullptr);
    if (program_) {
      host_->forget_program(program_);
      glDeleteProgram(program_);
    }
    if (vertex_shader_) glDeleteShader(vertex_shader_);
    if (fragment_shader_) glDeleteShader(fragment_shader_);
  }
  vertex_shader_ = fragment_shader_ = program_ = 0;
}

void glEffect::set_vertex_source(const char* text) { replace_source(vertex_source_, text); }

void glEffect::set_pixel_source(const char* text) { replace_source(pixel_source_, text); }

void glEffect::replace_source(std::string& source, const char* text) {
  const char* t = or_empty(text);
  // The same text keeps its program, or its failure: a node may be given
  // the same shader files in every refresh, and a text that did not compile
  // is not compiled and logged again each time.
  if (source == t) return;
  // A program made from the old text would go on drawing the old shader
  // (a node given other shader files keeps its one effect): it goes, and
  // the next use compiles the new text.
  release_gl();
  source = t;
  failed_ = false;
}

void glEffect::reuse() {
  release_gl();
  vertex_source_.clear();
  pixel_source_.clear();
  failed_ = false;
  sampler_refusal_logged_ = false;
  uniforms_.clear();
  for (auto& row : attributes_)
    for (int32_t& loc : row) loc = -1;
  ref_.store(0, std::memory_order_relaxed);
}

bool glEffect::compile(unsigned shader, const std::string& source, int kind) {
  const char* text = source.c_str();
  GLint length = static_cast<GLint>(source.size());
  glShaderSource(shader, 1, &text, &length);
  glCompileShader(shader);
  GLint status = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
  if (status == GL_TRUE) return true;
  GLint log_length = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &log_length);
  if (log_length > 0) {
    std::vector<char> buf(static_cast<size_t>(log_length) * 2);
    glGetShaderInfoLog(shader, static_cast<GLsizei>(buf.size()), nullptr, buf.data());
    console_print("%d, %s\n", kind, buf.data());
    log_message("gl", "shader error: %s", buf.data());
  } else {
    log_message("gl", "shader error: stage %d did not compile", kind);
  }
  return false;
}

void glEffect::create_() {
  if (host_->is_device_lost() || vertex_source_.empty() || pixel_source_.empty() || program_ ||
      failed_)
    return;
  log_message("gl", "glEffect create");
  sampler_refusal_logged_ = false;

  vertex_shader_ = glCreateShader(GL_VERTEX_SHADER);
  bool ok = compile(vertex_shader_, vertex_source_, 1);
  fragment_shader_ = glCreateShader(GL_FRAGMENT_SHADER);
  ok = compile(fragment_shader_, pixel_source_, 2) && ok;
  gl_check_error("printShaderInfoLog");

  program_ = glCreateProgram();
  glAttachShader(program_, vertex_shader_);
  glAttachShader(program_, fragment_shader_);
  // Meshes feed colour, position and texture coordinate at 0, 1 and 2.
  glBindAttribLocation(program_, 0, vertexAttributeName(10, 0));
  glBindAttribLocation(program_, 1, vertexAttributeName(0, 0));
  glBindAttribLocation(program_, 2, vertexAttributeName(5, 0));
  if (ok) {
    glLinkProgram(program_);
    GLint linked = GL_FALSE;
    glGetProgramiv(program_, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
      ok = false;
      GLint log_length = 0;
      glGetProgramiv(program_, GL_INFO_LOG_LENGTH, &log_length);
      if (log_length > 0) {
        std::vector<char> buf(static_cast<size_t>(log_length) + 1);
        glGetProgramInfoLog(program_, static_cast<GLsizei>(buf.size()), nullptr, buf.data());
        console_print("%s\n", buf.data());
        log_message("gl", "program error: %s", buf.data());
      } else {
        log_message("gl", "program error: link failed");
      }
    }
  }
  gl_check_error("glCreateProgram");
  gl_check_error("printProgrameInfoLog");
  if (!ok) {
    // Nothing is drawn with a broken program; the sources are not tried again
    // until they change.
    failed_ = true;
    release_gl();
    gl_check_error("glEffect::create_");
    return;
  }
  host_->use_program(program_);

  GLint active = 0;
  glGetProgramiv(program_, GL_ACTIVE_UNIFORMS, &active);
  uniforms_.clear();
  for (GLint i = 0; i < active; ++i) {
    char name[99];
    GLsizei length = 0;
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(program_, static_cast<GLuint>(i), sizeof name, &length, &size, &type, name);
    if (length < 0) length = 0;
    if (length >= static_cast<GLsizei>(sizeof name)) length = sizeof name - 1;
    name[length] = '\0';
    GLint location = glGetUniformLocation(program_, name);
    // An array uniform is reported with its first index, "name[0]".
    if (length >= 3 && name[length - 3] == '[' && name[length - 1] == ']') name[length - 3] = '\0';
    uniforms_[hash_string(name, 0)] = uniform{location, type};
    log_message("gl", "effect check uniform loc:%d num:%d type:%d name:%s", location, size,
                static_cast<int>(type), name);
  }
  for (int usage = 0; usage < vertex_usage_count; ++usage) {
    for (int index = 0; index < vertex_usage_index_count; ++index) {
      const char* attr = vertexAttributeName(usage, index);
      if (!attr) {
        attributes_[usage][index] = -1;
        continue;
      }
      attributes_[usage][index] = glGetAttribLocation(program_, attr);
      log_message("gl", "effect check atrrib: %d. %s", attributes_[usage][index], attr);
    }
  }
  log_message("gl", "glEffect create ok");
  gl_check_error("glEffect::create_");
}

int glEffect::attribute_location(int usage, int usage_index) const {
  if (usage < 0 || usage >= vertex_usage_count || usage_index < 0 ||
      usage_index >= vertex_usage_index_count)
    return -1;
  return attributes_[usage][usage_index];
}

const glEffect::uniform* glEffect::find_uniform(uint32_t name_hash) const {
  auto it = uniforms_.find(name_hash);
  return it == uniforms_.end() ? nullptr : &it->second;
}

void glEffect::setParam(uint32_t name_hash, const void* data, uint32_t n) {
  if (host_->is_device_lost() || !program_ || !data) return;
  const uniform* u = find_uniform(name_hash);
  if (!u) return;
  // Uniforms belong to the program in use: this one, for the upload.
  host_->use_program(program_);
  switch (u->type) {
    case GL_SAMPLER_2D: {
      // A shader file may declare as a sampler a name the callers fill with
      // numbers ("color", "clipBox"...): only a live texture is bound.
      if (!host_->is_texture(data)) {
        if (!sampler_refusal_logged_) {
          sampler_refusal_logged_ = true;
          log_message("gl", "effect: uniform %08x is a sampler in the shader, but is given no texture: left unset",
                      name_hash);
        }
        return;
      }
      auto* texture = static_cast<pRenderTexture*>(const_cast<void*>(data));
      glActiveTexture(GL_TEXTURE0 + n);
      glBindTexture(GL_TEXTURE_2D, texture->gl_name());
      glUniform1i(u->location, static_cast<GLint>(n));
      break;
    }
    case GL_FLOAT_MAT4: {
      // Row-major matrices in, one static block; the first is transposed.
      static float buffer[16 * 16];
      uint32_t bytes = n > sizeof buffer ? static_cast<uint32_t>(sizeof buffer) : n;
      bytes -= bytes % 64;
      if (bytes == 0) return;
      std::memcpy(buffer, data, bytes);
      for (int r = 0; r < 4; ++r)
        for (int c = r + 1; c < 4; ++c) std::swap(buffer[r * 4 + c], buffer[c * 4 + r]);
      glUniformMatrix4fv(u->location, static_cast<GLsizei>(bytes / 64), GL_FALSE, buffer);
      break;
    }
    case GL_FLOAT_VEC4:
      glUniform4fv(u->location, 1, static_cast<const float*>(data));
      break;
    default:
      return;
  }
  gl_check_error("glEffect::setParam");
}

}  // namespace zelko::render
