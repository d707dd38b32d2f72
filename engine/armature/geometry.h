// The skeleton runtime's value records: points, rectangles, transforms,
// 2D matrices and colour transforms. Plain copyable values, without a
// virtual table: a timeline state holds seven of them, and an armature of
// tens of thousands of bones starts that many states at once, in fresh
// memory that costs by the byte.
// Units: design units, radians.
#pragma once

#include <cstdint>

namespace dragonBones {

class Point {
 public:
  Point() = default;
  Point(float x_, float y_) : x(x_), y(y_) {}
  Point(const Point&) = default;
  Point& operator=(const Point&) = default;
  ~Point() = default;

  float x = 0;
  float y = 0;
};

class Rectangle {
 public:
  Rectangle() = default;
  Rectangle(float x_, float y_, float w, float h) : x(x_), y(y_), width(w), height(h) {}
  Rectangle(const Rectangle&) = default;
  Rectangle& operator=(const Rectangle&) = default;
  ~Rectangle() = default;

  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
};

class Transform {
 public:
  Transform() = default;
  Transform(const Transform&) = default;
  Transform& operator=(const Transform&) = default;
  ~Transform() = default;

  float x = 0;
  float y = 0;
  float skewX = 0;
  float skewY = 0;
  float scaleX = 1;
  float scaleY = 1;
};

class Matrix {
 public:
  Matrix() = default;
  Matrix(const Matrix&) = default;
  Matrix& operator=(const Matrix&) = default;
  ~Matrix() = default;

  float a = 1;
  float b = 0;
  float c = 0;
  float d = 1;
  float tx = 0;
  float ty = 0;
};

class ColorTransform {
 public:
  ColorTransform() = default;
  ColorTransform(const ColorTransform&) = default;
  ColorTransform& operator=(const ColorTransform&) = default;
  ~ColorTransform() = default;

  float alphaMultiplier = 0;
  float redMultiplier = 0;
  float greenMultiplier = 0;
  float blueMultiplier = 0;
  int32_t alphaOffset = 0;
  int32_t redOffset = 0;
  int32_t greenOffset = 0;
  int32_t blueOffset = 0;
};

// An angle brought into [-pi, pi] (whole turns removed).
float normalizeRotation(float angle);

}  // namespace dragonBones
