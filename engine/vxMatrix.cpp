/*
 * Symmetric 3 x 3 and n x n algebra helpers: scaledHypot and cross2 supply the rotation lengths
 * and 2 x 2 cofactors that jacobiEigen, determinant3 and invert3 are built from. invert3
 * recomputes the same cofactors as determinant3 and scales them by its reciprocal. jacobiEigen
 * works in place: the upper triangle of `a` holds the off-diagonal entries, `values` holds the
 * diagonal, and each rotation is also applied to the rows of `vectors`. No state is shared between
 * calls.
 */
#include "engine/vxMatrix.h"

#include <cfloat>
#include <cmath>
#include <utility>

namespace vx {

namespace {

// sqrt(a^2 + b^2) without overflow for large entries, in the precision of its arguments.
float scaledHypot(float a, float b) {
    // Dividing the smaller magnitude by the larger keeps r at most 1, so r * r cannot overflow;
    // for a = 3, b = 4, r = 0.75 and the result is 4 * sqrt(1.5625) = 5.
    a = std::fabs(a);
    b = std::fabs(b);
    if (a > b) {
        const float r = b / a;
        return a * std::sqrt(1.0f + r * r);
    }
    // Both zero would make r = 0 / 0, so that case returns 0 directly.
    if (b > 0.0f) {
        const float r = a / b;
        return b * std::sqrt(1.0f + r * r);
    }
    return 0.0f;
}

// Cofactor difference a*b - c*d with both products in 64-bit floats.
double cross2(float a, float b, float c, float d) {
    return static_cast<double>(a) * b - static_cast<double>(c) * d;
}

}  // namespace

Vec3f crossProduct3(const Vec3f& a, const Vec3f& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double dotProduct3(const Vec3f& a, const Vec3f& b) {
    double sum = 0.0;
    for (int i = 0; i < 3; ++i)
        sum += static_cast<double>(a[i]) * b[i];
    return sum;
}

double determinant3(const Mat3f& m) {
    return m[0] * cross2(m[4], m[8], m[5], m[7]) - m[1] * cross2(m[3], m[8], m[5], m[6]) +
           m[2] * cross2(m[3], m[7], m[4], m[6]);
}

bool invert3(const Mat3f& m, Mat3f& inverse) {
    double d = determinant3(m);
    // Only an exactly zero determinant is refused; a nearly singular matrix gives very large
    // entries.
    if (d == 0.0) {
        inverse.fill(0.0f);
        return false;
    }
    d = 1.0 / d;
    // The adjugate, which is the transposed cofactor matrix, scaled by 1/d in row-major order; for
    // example t[1] = (m2 m7 - m1 m8) / d.
    const double t[9] = {
        cross2(m[4], m[8], m[5], m[7]) * d, cross2(m[2], m[7], m[1], m[8]) * d,
        cross2(m[1], m[5], m[2], m[4]) * d, cross2(m[5], m[6], m[3], m[8]) * d,
        cross2(m[0], m[8], m[2], m[6]) * d, cross2(m[2], m[3], m[0], m[5]) * d,
        cross2(m[3], m[7], m[4], m[6]) * d, cross2(m[1], m[6], m[0], m[7]) * d,
        cross2(m[0], m[4], m[1], m[3]) * d,
    };
    for (int i = 0; i < 9; ++i)
        inverse[i] = static_cast<float>(t[i]);
    return true;
}

std::vector<float> multiplyTransposed(const std::vector<float>& a, int rows, int columns) {
    std::vector<float> out(static_cast<size_t>(columns) * columns);
    for (int i = 0; i < columns; ++i) {
        // A^T A is symmetric, so only j >= i is summed and each sum is written to both halves;
        // entry (i, j) is the dot product of columns i and j.
        for (int j = i; j < columns; ++j) {
            double sum = 0.0;
            for (int k = 0; k < rows; ++k)
                sum += static_cast<double>(a[static_cast<size_t>(k) * columns + i]) *
                       a[static_cast<size_t>(k) * columns + j];
            out[static_cast<size_t>(i) * columns + j] = static_cast<float>(sum);
            out[static_cast<size_t>(j) * columns + i] = static_cast<float>(sum);
        }
    }
    return out;
}

Vec3f multiplyRowByMatrix(const Vec3f& v, const Mat3f& m) {
    Vec3f out{};
    for (int j = 0; j < 3; ++j) {
        double sum = 0.0;
        for (int k = 0; k < 3; ++k)
            sum += static_cast<double>(v[k]) * m[k * 3 + j];
        out[j] = static_cast<float>(sum);
    }
    return out;
}

float multiplyRowByColumn(const Vec3f& row, const Vec3f& column) {
    return static_cast<float>(dotProduct3(row, column));
}

void jacobiEigen(std::vector<float>& a, int n, std::vector<float>& values,
                 std::vector<float>& vectors) {
    const size_t N = static_cast<size_t>(n);
    values.assign(N, 0.0f);
    vectors.assign(N * N, 0.0f);
    // Rotations start from the identity, and `values` starts as the diagonal.
    for (size_t i = 0; i < N; ++i) {
        vectors[i * N + i] = 1.0f;
        values[i] = a[i * N + i];
    }
    // Only the upper triangle is kept up to date; the diagonal lives in `values`.
    auto A = [&](size_t r, size_t c) -> float& { return a[r * N + c]; };

    // For n = 9 this allows 2430 rotations; the n > 1 test keeps a 1 x 1 input from reading A(0,
    // 1).
    const int maxRotations = 30 * n * n;
    for (int rotation = 0; n > 1 && rotation < maxRotations; ++rotation) {
        size_t k = 0, l = 1;
        float largest = std::fabs(A(0, 1));
        for (size_t r = 0; r + 1 < N; ++r) {
            for (size_t c = r + 1; c < N; ++c) {
                const float v = std::fabs(A(r, c));
                if (v > largest) {
                    largest = v;
                    k = r;
                    l = c;
                }
            }
        }
        const float p = A(k, l);
        if (std::fabs(p) <= FLT_EPSILON)
            break;

        // Rotation angle that zeroes A(k, l), in the numerically stable tangent form.
        const float y = static_cast<float>((values[l] - values[k]) * 0.5);
        float t = std::fabs(y) + scaledHypot(p, y);
        float s = scaledHypot(p, t);
        const float c = t / s;
        s = p / s;
        t = (p / t) * p;
        if (y < 0.0f) {
            s = -s;
            t = -t;
        }
        // The rotation is chosen so that this entry becomes zero, so it is set to zero rather than
        // computed.
        A(k, l) = 0.0f;
        values[k] -= t;
        values[l] += t;

        auto rotate = [&](float& v0, float& v1) {
            const float a0 = v0;
            const float b0 = v1;
            v0 = a0 * c - b0 * s;
            v1 = a0 * s + b0 * c;
        };
        // The three ranges of i are split around k and l so every access stays inside the upper
        // triangle that is kept up to date.
        for (size_t i = 0; i < k; ++i)
            rotate(A(i, k), A(i, l));
        for (size_t i = k + 1; i < l; ++i)
            rotate(A(k, i), A(i, l));
        for (size_t i = l + 1; i < N; ++i)
            rotate(A(k, i), A(l, i));
        // Rotating rows k and l accumulates the transform, which is why the eigenvectors come out
        // as rows.
        for (size_t i = 0; i < N; ++i)
            rotate(vectors[k * N + i], vectors[l * N + i]);
    }

    // Selection sort into descending order, moving the eigenvector rows along.
    for (size_t i = 0; i + 1 < N; ++i) {
        size_t m = i;
        for (size_t j = i + 1; j < N; ++j) {
            // The strict comparison leaves equal eigenvalues in their original order.
            if (values[m] < values[j])
                m = j;
        }
        if (m != i) {
            std::swap(values[m], values[i]);
            for (size_t j = 0; j < N; ++j)
                std::swap(vectors[m * N + j], vectors[i * N + j]);
        }
    }
}

}  // namespace vx
