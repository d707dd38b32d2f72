// Small skeleton and atlas XML texts made by code for the armature tests.
#pragma once

#include <string>
#include <vector>

#include "armature/xml_data_parser.h"

namespace zelko::test {

// A "transform" element; scales default to 1 (files always write them).
inline std::string xml_transform(float x, float y, float skew_deg = 0, float sc_x = 1, float sc_y = 1,
                                 float px = 0, float py = 0) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "<transform x=\"%g\" y=\"%g\" skX=\"%g\" skY=\"%g\" scX=\"%g\" scY=\"%g\" pX=\"%g\" pY=\"%g\"/>",
                x, y, skew_deg, skew_deg, sc_x, sc_y, px, py);
  return buf;
}

inline std::string xml_bone(const std::string& name, const std::string& parent, float x, float y,
                            float skew_deg = 0, float scale = 1) {
  std::string s = "<bone name=\"" + name + "\"";
  if (!parent.empty()) s += " parent=\"" + parent + "\"";
  return s + ">" + xml_transform(x, y, skew_deg, scale, scale) + "</bone>";
}

// A skeleton document: root attributes, then the armatures' inner texts.
inline std::string xml_skeleton(const std::vector<std::pair<std::string, std::string>>& armatures,
                                int frame_rate = 10, const std::string& name = "hero") {
  std::string s = "<dragonBones name=\"" + name + "\" version=\"2.3\" frameRate=\"" +
                  std::to_string(frame_rate) + "\">";
  for (const auto& [armature, body] : armatures) s += "<armature name=\"" + armature + "\">" + body + "</armature>";
  return s + "</dragonBones>";
}

// An atlas with square regions of size 16 laid out in a row.
inline std::string xml_atlas(const std::vector<std::string>& names, const std::string& name = "hero") {
  std::string s = "<TextureAtlas name=\"" + name + "\" imagePath=\"texture.png\">";
  for (size_t i = 0; i < names.size(); ++i) {
    s += "<SubTexture name=\"" + names[i] + "\" x=\"" + std::to_string(i * 16) +
         "\" y=\"0\" width=\"16\" height=\"16\"/>";
  }
  return s + "</TextureAtlas>";
}

inline dragonBones::DragonBonesData* parse_skeleton(const std::string& text) {
  dragonBones::XMLDataParser parser;
  return parser.parseSkeletonText(text.data(), text.size(), "test");
}

inline dragonBones::TextureAtlasData* parse_atlas(const std::string& text) {
  dragonBones::XMLDataParser parser;
  return parser.parseTextureAtlasText(text.data(), text.size(), "test");
}

}  // namespace zelko::test
