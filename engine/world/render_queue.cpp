/*
 * Collects render items into layers and draws them in one pass. add appends an item to its layer,
 * taking nodes from that layer's pooled free list, and gives the item a sort key. flush sets up
 * the projection and the standard resources through begin, then draws the items in layer order and
 * in the order they were added; recycle returns the nodes to the pools. Items draw through
 * drawMesh, which picks an effect and, while merging is on, gathers quads that have no mesh of
 * their own and share texture, effect and clip box into one shared mesh, which drawMerged draws.
 * Clip push and pop items keep a stack, and every draw uses its top entry.
 */
#include "world/render_queue.h"

#include <algorithm>
#include <cstring>

#include "foundation/buffer.h"
#include "foundation/digest.h"
#include "foundation/engine_context.h"
#include "foundation/io/io_server.h"
#include "foundation/log.h"
#include "render/render_server.h"

namespace zelko::world {

namespace {

struct param_names {
  uint32_t hsv_multiply = hash_string("hsvMultiply");
  uint32_t hsv_add = hash_string("hsvAdd");
  uint32_t color = hash_string("color");
  uint32_t model_view_proj = hash_string("ModelViewProj");
  uint32_t sampler0 = hash_string("sampler0");
  uint32_t clip_box = hash_string("clipBox");
};

const param_names& names() {
  // Hashed once, on the first call, so draws look up parameters by these values without hashing
  // again.
  static const param_names n;
  return n;
}

struct effect_files {
  const char* vertex;
  const char* pixel;
};

// Entry i holds the vertex and pixel source files of effect i; createStdResources reads them in
// this order.
constexpr effect_files k_effect_files[pRenderQueue::effect_count] = {
    {"shader:stdquad.vs", "shader:stdquad.ps"},   {"shader:skin.vs", "shader:stdquad.ps"},
    {"shader:stdquad.vs", "shader:hsv.ps"},       {"shader:stdquad.vs", "shader:clip.ps"},
    {"shader:stdquad.vs", "shader:simple.ps"},    {"shader:stdquad.vs", "shader:text.ps"},
    {"shader:stdquad.vs", "shader:alphatex.ps"},  {"shader:gaussblur.vs", "shader:gaussblur.ps"},
};

// The whole file as NUL-terminated text, or null when it cannot be read.
pPtr<pBuffer> read_shader(const char* path) {
  io::pIOServer* io = engine_context().ioServer();
  pPtr<pBuffer> b = io ? io->open(path) : pPtr<pBuffer>();
  if (!b) {
    log_message("renderqueue", "[%s] shader file missing: the effect goes without it", path);
    return b;
  }
  // A text that starts with a NUL byte reads as empty: the effect would
  // never compile and draw nothing without a word.
  if (b->size() <= 0 || !b->getData() || b->getData()[0] == '\0') {
    log_message("renderqueue", "[%s] shader file holds no source text: the effect goes without it", path);
    return nullptr;
  }
  return b;
}

}  // namespace

clip_rect intersect_clip(const clip_rect& a, const clip_rect& b) {
  // Kind 0 wins over anything and kind 2 passes the other rect through, while two boxes keep their
  // overlap. Example: (-1,-1,1,1) with (0,0.5,2,2) gives (0,0.5,1,1); boxes that only touch or
  // that miss give the default rect.
  if (a.kind == 0 || b.kind == 0) return clip_rect{};
  if (a.kind == 2) return b;
  if (b.kind == 2) return a;
  clip_rect r;
  r.x0 = std::max(a.x0, b.x0);
  r.y0 = std::max(a.y0, b.y0);
  r.x1 = std::min(a.x1, b.x1);
  r.y1 = std::min(a.y1, b.y1);
  if (r.x0 < r.x1 && r.y0 < r.y1) {
    r.kind = 1;
    return r;
  }
  return clip_rect{};
}

pRenderClipPop pRenderClipPop::instance;

bool pRenderClipPush::draw(pRenderQueue* queue, void*) {
  clip_rect r = rect;
  // Only a box is converted, from screen units to -1..1. On a screen 800 wide, hw is 400, so x0
  // 200 becomes -0.5 and x1 800 becomes 1. The y values keep their direction here and are negated
  // when a draw passes the box to the shader.
  if (r.kind == 1) {
    float hw = queue->screenWidth() / 2, hh = queue->screenHeight() / 2;
    r.x0 = (r.x0 - hw) / hw;
    r.x1 = (r.x1 - hw) / hw;
    r.y0 = (r.y0 - hh) / hh;
    r.y1 = (r.y1 - hh) / hh;
  }
  queue->pushClip(r);
  return true;
}

bool pRenderClipPop::draw(pRenderQueue* queue, void*) {
  queue->popClip();
  return true;
}

// The stack always holds this base entry, a kind-1 box over -1..1.
pRenderQueue::pRenderQueue() { clip_stack_.push_back(clip_rect{1, -1, -1, 1, 1}); }

pRenderQueue::~pRenderQueue() {
  // Nodes live in blocks that feed the layers' free lists, so blocks are freed whole and only
  // here.
  for (queue_node* block : blocks_) delete[] block;
}

void pRenderQueue::setScreen(float width, float height, float scale_x, float scale_y) {
  screen_w_ = width;
  screen_h_ = height;
  scale_x_ = scale_x;
  scale_y_ = scale_y;
}

void pRenderQueue::createStdResources() {
  server_ = engine_context().renderServer();
  if (!server_) return;
  // The unit-quad mesh, the white texture and the effects are only created here;
  // restoreStdResources writes their contents when the device reports them lost.
  mesh_ = server_->new_mesh();
  static const render::vertex_element decl[] = {{2, 0, 0}, {4, 10, 0}, {1, 5, 0}};
  mesh_->set_declaration(decl, 3);
  mesh_->set_vertex_count(4);
  mesh_->set_index_count(6, false);
  mesh_->set_primitive_count(2);
  white_ = server_->new_texture(2, 2, 2);
  for (int i = 0; i < effect_count; ++i) {
    effects_[i] = server_->new_effect();
    if (pPtr<pBuffer> vs = read_shader(k_effect_files[i].vertex)) {
      effects_[i]->set_vertex_source(vs->getData());
    }
    if (pPtr<pBuffer> ps = read_shader(k_effect_files[i].pixel)) {
      effects_[i]->set_pixel_source(ps->getData());
    }
  }
}

void pRenderQueue::restoreStdResources() {
  if (!server_) return;
  if (white_ && white_->is_content_lost()) {
    pPtr<render::pTextureData> data(server_->new_texture_data(2, 2, 2));
    render::lock_record rec;
    if (data->lock(&rec)) {
      // Every byte is set to 0xFF, so the 2x2 texture samples as opaque white.
      std::memset(rec.bits, 0xFF, static_cast<size_t>(rec.pitch) * static_cast<size_t>(data->height()));
      data->unlock();
      white_->update(data.get(), nullptr, 0, 0);
    }
  }
  if (mesh_ && mesh_->is_content_lost()) {
    log_message("renderqueue", "stdmesh lost .........................................................");
    if (auto* idx = static_cast<uint16_t*>(mesh_->lock_indice())) {
      const uint16_t order[6] = {0, 1, 2, 2, 3, 1};
      std::memcpy(idx, order, sizeof order);
      mesh_->unlock_indice();
    }
    struct vertex {
      float x, y, z;
      uint32_t argb;
      float u, v;
    };
    // The unit square, with texture coordinates equal to its corners; each draw's matrix places
    // it.
    if (auto* v = static_cast<vertex*>(mesh_->lock_vertex())) {
      v[0] = {0, 0, 0, 0xFFFFFFFF, 0, 0};
      v[1] = {1, 0, 0, 0xFFFFFFFF, 1, 0};
      v[2] = {0, 1, 0, 0xFFFFFFFF, 0, 1};
      v[3] = {1, 1, 0, 0xFFFFFFFF, 1, 1};
      mesh_->unlock_vertex(0);
    }
  }
}

void pRenderQueue::recycle() {
  item_count_ = 0;
  for (layer& l : layers_) {
    // Moves each node to its own layer's free list and keeps the blocks, so later frames reuse
    // them.
    for (queue_node* n = l.head; n;) {
      queue_node* next = n->next;
      n->next = l.free;
      l.free = n;
      n = next;
    }
    l.head = l.tail = nullptr;
  }
}

bool pRenderQueue::begin(render::render_target* target) {
  target_ = target;
  float w = target ? static_cast<float>(target->width()) : screen_w_ * scale_x_;
  float h = target ? static_cast<float>(target->height()) : screen_h_ * scale_y_;
  pMatrix p;
  std::memset(p.m, 0, sizeof p.m);
  // Maps design units to -1..1 with y pointing down. With w 800 and scale 1, x 0 goes to -1 and x
  // 799 to 1; with h 600, y 0 goes to 1 and y 600 to -1. The guards stop a 1-pixel or empty target
  // from dividing by zero.
  p.m[0] = w > 1 ? 2 * scale_x_ / (w - 1) : 2 * scale_x_;
  p.m[5] = h > 0 ? -2 * scale_y_ / h : -2 * scale_y_;
  p.m[10] = 1e-8f;
  p.m[12] = -1;
  p.m[13] = 1;
  p.m[15] = 1;
  p.general = false;
  if (server_) {
    intptr_t type = server_->get_cap("ShaderType");
    if (type && std::strcmp(reinterpret_cast<const char*>(type), "hlsl") == 0) {
      pMatrix shift;
      shift.m[12] = -0.5f;
      shift.m[13] = -0.5f;
      p = matrix_multiply(p, shift);
    }
  }
  projection_ = p;
  // Each frame repairs lost standard resources before any item draws, and starts with only the
  // base clip.
  restoreStdResources();
  clip_stack_.clear();
  clip_stack_.push_back(clip_rect{1, -1, -1, 1, 1});
  clip_active_ = false;
  return true;
}

queue_node* pRenderQueue::take_node(layer& l) {
  if (!l.free) {
    auto* block = new queue_node[block_size]();
    blocks_.push_back(block);
    for (int i = block_size - 1; i >= 0; --i) {
      block[i].next = l.free;
      l.free = &block[i];
    }
  }
  queue_node* n = l.free;
  l.free = n->next;
  return n;
}

void pRenderQueue::add(uint32_t layer_number, pRenderItem* item, void* param) {
  // Layer numbers above 9 all go to layer 9.
  uint32_t index = layer_number > 9 ? 9 : layer_number;
  layer& l = layers_[index];
  queue_node* n = take_node(l);
  // Each layer owns the keys (-(layer + 1) * 1024, -layer * 1024]: a layer
  // with more items than that gives the rest its last key instead of
  // reaching into the next layer's keys.
  int32_t offset = std::max(running_key_, -(block_size - 1));
  item->queued = n;
  // Example with 1024 keys per layer: a running key of 0 in layer 2 gives -2048, and -5 gives
  // -2053. A running key of -2000 is held at -1023, which gives -3071, the layer's last key.
  item->sequence_key = offset - static_cast<int32_t>(index) * block_size;
  *n = queue_node{item, param, nullptr, running_key_};
  if (l.tail) {
    l.tail->next = n;
  } else {
    l.head = n;
  }
  l.tail = n;
  ++item_count_;
  int32_t slots = item->getQueueSlots();
  // Keys only go down; the floor keeps the running key from wrapping.
  running_key_ = running_key_ > INT32_MIN / 2 ? running_key_ - slots : running_key_;
}

void pRenderQueue::flush(render::render_target* target) {
  if (item_count_ != 0) {
    begin(target);
    // Merging follows merge_enabled_ for this flush only. Null items are skipped, and queued is
    // cleared before each draw, so an item is no longer marked as queued while it draws.
    const bool was_merging = merging_;
    merging_ = merge_enabled_;
    for (layer& l : layers_) {
      for (queue_node* n = l.head; n; n = n->next) {
        if (!n->item) continue;
        n->item->queued = nullptr;
        n->item->draw(this, n->param);
      }
    }
    // Draws the last gathered batch, which nothing else would draw.
    drawMerged();
    merging_ = was_merging;
  }
  // Reset even when nothing was queued; the nodes stay in their layers until recycle.
  running_key_ = 0;
}

bool pRenderQueue::mergeQuad(const pMatrix& matrix, render::pRenderTexture* texture, uint32_t argb,
                             render::pRenderEffect* effect) {
  const float* m = matrix.m;
  // Only an affine placement keeps w at 1, as the vertex shader would.
  if (m[3] != 0 || m[7] != 0 || m[11] != 0 || m[15] != 1) return false;
  const clip_rect& c = clip_stack_.back();
  // The box in the form the shader takes: the x bounds, then the y bounds negated and swapped.
  const float box[4] = {c.x0, c.x1, -c.y1, -c.y0};
  const bool same = merged_count_ != 0 && merged_texture_.get() == texture && merged_effect_ == effect &&
                    std::memcmp(merged_box_, box, sizeof box) == 0;
  // A change of texture, effect or clip box, or a full batch, draws the gathered quads first, so a
  // batch never holds more quads than 16-bit indices can address.
  if (!same || merged_count_ / 4 >= max_mesh_quads) {
    drawMerged();
    merged_texture_ = texture;
    merged_effect_ = effect;
    std::memcpy(merged_box_, box, sizeof box);
  }
  // The corners of the unit quad through the matrix, summed in the order of
  // the shader's row-vector product (x m0 + y m4 + z m8 + m12); with
  // corners of 0 and 1 every product is exact, so the places match the
  // shader's to the bit.
  const float x0 = m[12], y0 = m[13], z0 = m[14];
  const float x1 = m[0] + m[12], y1 = m[1] + m[13], z1 = m[2] + m[14];
  const float x2 = m[4] + m[12], y2 = m[5] + m[13], z2 = m[6] + m[14];
  const float x3 = (m[0] + m[4]) + m[12], y3 = (m[1] + m[5]) + m[13], z3 = (m[2] + m[6]) + m[14];
  // The block grows by doubling, to the largest merge the frames have made.
  if (merged_.size() < merged_count_ + 4)
    merged_.resize(std::min(std::max(merged_count_ + 4, 2 * merged_.size()), 4 * size_t{max_mesh_quads}));
  quad_vertex* v = merged_.data() + merged_count_;
  v[0] = {x0, y0, z0, argb, 0, 0};
  v[1] = {x1, y1, z1, argb, 1, 0};
  v[2] = {x2, y2, z2, argb, 0, 1};
  v[3] = {x3, y3, z3, argb, 1, 1};
  merged_count_ += 4;
  return true;
}

void pRenderQueue::drawMerged() {
  if (merged_count_ == 0) return;
  const auto quads = static_cast<uint32_t>(merged_count_ / 4);
  // The batch state is taken and cleared first, so each early return below still leaves an empty
  // batch.
  pPtr<render::pRenderTexture> texture = std::move(merged_texture_);
  render::pRenderEffect* effect = merged_effect_;
  merged_texture_ = nullptr;
  merged_effect_ = nullptr;
  if (!target_ || !server_) {
    merged_count_ = 0;
    return;
  }
  if (!merge_mesh_) {
    // Made once with indices for the largest possible batch; its blend is copied from the standard
    // mesh.
    merge_mesh_ = make_quad_mesh(server_, max_mesh_quads, "renderqueue", quads);
    if (merge_mesh_ && mesh_) merge_mesh_->set_blend(mesh_->blend_src(), mesh_->blend_dst());
  }
  render::pRenderMesh* mesh = merge_mesh_.get();
  // Indices are written once, and again after the device lost them.
  if (!mesh || (mesh->is_content_lost() && !write_quad_indices(mesh, max_mesh_quads))) {
    merged_count_ = 0;
    return;
  }
  // The vertex buffer sized to this merge, so only its quads are uploaded.
  mesh->set_vertex_count(4 * quads);
  quad_vertex* v = lock_quad_vertices(mesh);
  if (!v) {
    merged_count_ = 0;
    return;
  }
  std::memcpy(v, merged_.data(), merged_count_ * sizeof(quad_vertex));
  mesh->unlock_vertex(0);
  merged_count_ = 0;
  mesh->set_primitive_count(static_cast<int>(2 * quads));

  const param_names& n = names();
  target_->use_effect(effect);
  if (texture) effect->setParam(n.sampler0, texture.get(), 0);
  effect->setParam(n.clip_box, merged_box_, 16);
  // The vertices already carry their colour and their final place, so the colour is white and the
  // matrix is the identity.
  static const float white[4] = {1, 1, 1, 1};
  effect->setParam(n.color, white, 16);
  pMatrix identity;
  effect->setParam(n.model_view_proj, identity.m, 64);
  target_->render_mesh(mesh);
}

void pRenderQueue::drawMesh(const pMatrix& matrix, render::pRenderMesh* mesh,
                            render::pRenderTexture* texture, uint32_t argb,
                            render::pRenderEffect* effect, const float* hsv_multiply,
                            const float* hsv_add) {
  if (!target_) return;
  const param_names& n = names();
  bool hsv = false;
  bool chosen = false;
  // With no effect given, one is chosen. hsv is used when both arrays are given and differ from
  // multiply 1,1,1 and add 0,0,0; otherwise std is used when only the base clip is on the stack,
  // and clip when it is not.
  if (!effect) {
    hsv = hsv_multiply && hsv_add &&
          (hsv_multiply[0] != 1 || hsv_multiply[1] != 1 || hsv_multiply[2] != 1 || hsv_add[0] != 0 ||
           hsv_add[1] != 0 || hsv_add[2] != 0);
    if (hsv) {
      effect = effects_[hsv_effect].get();
    } else {
      effect = effects_[clip_stack_.size() == 1 ? std_effect : clip_effect].get();
    }
    if (!effect) return;
    chosen = true;
    // Only a chosen, non-hsv effect drawing the standard quad joins a batch, and a null texture
    // batches as the white one.
    if (merging_ && !mesh && !hsv && mergeQuad(matrix, texture ? texture : white_.get(), argb, effect)) return;
  }
  // Anything not merged draws the pending batch first, so items keep their order on screen.
  drawMerged();
  // An effect passed in by the caller is not made current here; it only gets its parameters.
  if (chosen) {
    target_->use_effect(effect);
    if (hsv) {
      effect->setParam(n.hsv_multiply, hsv_multiply, 16);
      effect->setParam(n.hsv_add, hsv_add, 16);
    }
  }
  render::pRenderTexture* tex = texture ? texture : white_.get();
  if (tex) effect->setParam(n.sampler0, tex, 0);
  const clip_rect& c = clip_stack_.back();
  const float box[4] = {c.x0, c.x1, -c.y1, -c.y0};
  effect->setParam(n.clip_box, box, 16);
  // Unpacked as blue, green, red, alpha: 0x80FF0000 gives {0, 0, 1, 0.502}.
  const float colour[4] = {static_cast<float>(argb & 0xFF) / 255.0f,
                           static_cast<float>((argb >> 8) & 0xFF) / 255.0f,
                           static_cast<float>((argb >> 16) & 0xFF) / 255.0f,
                           static_cast<float>((argb >> 24) & 0xFF) / 255.0f};
  effect->setParam(n.color, colour, 16);
  effect->setParam(n.model_view_proj, matrix.m, 64);
  render::pRenderMesh* m = mesh ? mesh : mesh_.get();
  if (m) target_->render_mesh(m);
}

void pRenderQueue::pushClip(const clip_rect& rect) {
  // Each push is intersected with the top entry, so a nested clip can only narrow.
  clip_stack_.push_back(intersect_clip(clip_stack_.back(), rect));
  clip_active_ = true;
}

void pRenderQueue::popClip() {
  if (clip_stack_.size() > 1) clip_stack_.pop_back();
  if (clip_stack_.size() == 1) clip_active_ = false;
}

std::vector<pRenderItem*> pRenderQueue::layerItems(int index) const {
  std::vector<pRenderItem*> out;
  // An index out of range gives an empty list; entries follow the layer's order and can include
  // null items.
  if (index < 0 || index >= layer_count) return out;
  for (queue_node* n = layers_[index].head; n; n = n->next) out.push_back(n->item);
  return out;
}

}  // namespace zelko::world
