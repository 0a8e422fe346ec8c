#pragma once
// The small float matrix algebra of the engine, written out so that every product, sum and
// rounding is the one the engine was tuned with: 3-vectors of 32-bit floats, dot products and
// matrix products accumulated in 64-bit floats, the 3 x 3 inverse by the adjugate in 64-bit
// floats, and a 32-bit Jacobi eigen solver for symmetric matrices.

#include <array>
#include <vector>

namespace vx {

using Vec3f = std::array<float, 3>;
// Row-major 3 x 3.
using Mat3f = std::array<float, 9>;

// Cross product in 32-bit floats.
Vec3f crossProduct3(const Vec3f& a, const Vec3f& b);

// Dot product accumulated in 64-bit floats.
double dotProduct3(const Vec3f& a, const Vec3f& b);

// Determinant in 64-bit floats (expansion along the first row).
double determinant3(const Mat3f& m);

// Inverse by the adjugate in 64-bit floats, each entry stored as a 32-bit float. Returns false
// and an all-zero matrix when the determinant is 0.
bool invert3(const Mat3f& m, Mat3f& inverse);

// A^T A of a rows x columns row-major matrix, each entry accumulated in 64-bit floats over the
// rows in order and stored as a 32-bit float; the result is columns x columns.
std::vector<float> multiplyTransposed(const std::vector<float>& a, int rows, int columns);

// v^T M (a row 3-vector) and then that row times a column vector: each entry accumulated in
// 64-bit floats and stored as a 32-bit float.
Vec3f multiplyRowByMatrix(const Vec3f& v, const Mat3f& m);
float multiplyRowByColumn(const Vec3f& row, const Vec3f& column);

// Eigen decomposition of a symmetric n x n matrix by Jacobi rotations in 32-bit floats: each
// rotation removes the largest off-diagonal entry; the sweep stops when it is at most
// FLT_EPSILON or after 30 n^2 rotations. Eigenvalues come out in descending order, with the
// eigenvectors as the rows of `vectors`. The input is consumed.
void jacobiEigen(std::vector<float>& symmetric, int n, std::vector<float>& values,
                 std::vector<float>& vectors);

}  // namespace vx
