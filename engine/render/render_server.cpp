/*
 * Creates the GL ES 2 host by name and answers vertex-layout queries from two fixed tables: one
 * maps element types 0-10 to a byte size and a component count, the other maps each usage and
 * usage index to a shader attribute name. Any type, usage or index outside the tables yields 0 or
 * null instead of reading past them.
 */
#include "render/render_server.h"

#include <cstring>

#include "render/opengl/gl_host.h"

namespace zelko::render {

pRenderServer::~pRenderServer() = default;

pRenderServer* createRenderServer(const char* name, const char*) {
  if (name && std::strcmp(name, "opengl") == 0) return new pGLHost();
  return nullptr;
}

namespace {

struct element_kind {
  int size;
  int components;
};
// Indexed by element type; for example type 7 (four shorts) gives {8, 4}: 8 bytes, 4 components.
constexpr element_kind k_element_kinds[] = {
    {4, 1}, {8, 2}, {12, 3}, {16, 4}, {4, 4}, {4, 4}, {4, 2}, {8, 4}, {4, 4}, {4, 2}, {8, 4},
};

// Rows by usage, columns by usage index; only the texture coordinate row (5) and the colour row
// (10) fill indices 1-3, so (10, 2) gives "qh_gl_Color2" while (0, 1) gives null.
const char* const k_attribute_names[vertex_usage_count][vertex_usage_index_count] = {
    {"qh_gl_Vertex", nullptr, nullptr, nullptr},
    {"qh_gl_BlendWeight", nullptr, nullptr, nullptr},
    {"qh_gl_BlendIndex", nullptr, nullptr, nullptr},
    {"qh_gl_Normal", nullptr, nullptr, nullptr},
    {"psize", nullptr, nullptr, nullptr},
    {"qh_gl_Tex0", "qh_gl_Tex1", "qh_gl_Tex2", "qh_gl_Tex3"},
    {"qh_gl_Tangent", nullptr, nullptr, nullptr},
    {"qh_gl_Binnormal", nullptr, nullptr, nullptr},
    {"tess", nullptr, nullptr, nullptr},
    {"post", nullptr, nullptr, nullptr},
    {"qh_gl_Color0", "qh_gl_Color1", "qh_gl_Color2", "qh_gl_Color3"},
    {"fog", nullptr, nullptr, nullptr},
    {"qh_gl_Depth", nullptr, nullptr, nullptr},
    {"sam", nullptr, nullptr, nullptr},
};

}  // namespace

int vertexElementSize(int type) {
  // The bound 10 matches the eleven table rows.
  if (type < 0 || type > 10) return 0;
  return k_element_kinds[type].size;
}

int vertexElementComponents(int type) {
  if (type < 0 || type > 10) return 0;
  return k_element_kinds[type].components;
}

const char* vertexAttributeName(int usage, int usage_index) {
  if (usage < 0 || usage >= vertex_usage_count || usage_index < 0 ||
      usage_index >= vertex_usage_index_count)
    return nullptr;
  return k_attribute_names[usage][usage_index];
}

}  // namespace zelko::render
