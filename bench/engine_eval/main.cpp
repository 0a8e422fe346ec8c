// engine_eval: runs page detection on image files and prints, per file, the detected quadrangle
// in normalised coordinates as one JSON line. With a ground-truth file it also prints, per file
// and over the set, the Jaccard index of detected versus true page measured in the page's own
// frame, the detection rate and corner-error percentiles. It can also write a generated set.
//
//   engine_eval [--truth FILE] IMAGE...
//   engine_eval --generate DIR COUNT [--size WIDTHxHEIGHT] [--seed N]
//   (every other generated picture is turned to HEIGHTxWIDTH)
//
// Ground truth: one line per image, "name x y x y x y x y" with the corners top-left,
// top-right, bottom-right, bottom-left in pixels of the stored image; lines starting with '#'
// are ignored. Images are read in their stored pixel order (orientation flags are not applied),
// as the engine sees them.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/vxInterface.h"
#include "tests/engine/SceneGenerator.h"

namespace fs = std::filesystem;
using Quad = std::array<cv::Point2f, 4>;  // top-left, top-right, bottom-right, bottom-left

namespace {

int usage() {
    std::cerr << "usage: engine_eval [--truth FILE] IMAGE...\n"
                 "       engine_eval --generate DIR COUNT [--size WIDTHxHEIGHT] [--seed N]\n";
    return 2;
}

std::map<std::string, Quad> readTruth(const fs::path& file) {
    std::map<std::string, Quad> truth;
    std::ifstream in(file);
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    std::string text;
    while (std::getline(in, text)) {
        if (text.empty() || text[0] == '#')
            continue;
        std::istringstream line(text);
        std::string name;
        Quad q;
        line >> name;
        for (cv::Point2f& p : q)
            line >> p.x >> p.y;
        if (!line)
            throw std::runtime_error("bad ground-truth line: " + text);
        truth[fs::path(name).filename().string()] = q;
    }
    return truth;
}

// Jaccard index in the true page's own frame: both quadrangles are mapped by the homography
// that takes the true page onto an upright rectangle of its mean side lengths.
double jaccardInPageFrame(const Quad& truth, const Quad& detected) {
    const auto len = [](cv::Point2f a, cv::Point2f b) { return std::hypot(a.x - b.x, a.y - b.y); };
    const float w = (len(truth[0], truth[1]) + len(truth[3], truth[2])) / 2;
    const float h = (len(truth[0], truth[3]) + len(truth[1], truth[2])) / 2;
    const std::vector<cv::Point2f> rect = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    const cv::Mat toPage = cv::getPerspectiveTransform(std::vector<cv::Point2f>(truth.begin(), truth.end()), rect);
    std::vector<cv::Point2f> mapped;
    cv::perspectiveTransform(std::vector<cv::Point2f>(detected.begin(), detected.end()), mapped, toPage);
    std::vector<cv::Point2f> hull;
    cv::convexHull(mapped, hull);
    std::vector<cv::Point2f> inter;
    const double intersection = cv::intersectConvexConvex(rect, hull, inter, true);
    const double unionArea = static_cast<double>(w) * h + cv::contourArea(hull) - intersection;
    return unionArea > 0 ? intersection / unionArea : 0.0;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t i = std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5));
    return values[i];
}

double round4(double v) { return std::round(v * 1e4) / 1e4; }

int generate(const fs::path& dir, int count, cv::Size size, uint32_t seed) {
    fs::create_directories(dir);
    std::ofstream truth(dir / "truth.txt");
    truth << "# name, then top-left, top-right, bottom-right, bottom-left in pixels\n";
    for (int i = 0; i < count; ++i) {
        // Every other picture is taken upright, as phone photos mostly are.
        const cv::Size pictureSize = i % 2 == 0 ? size : cv::Size(size.height, size.width);
        const folivo::test::Scene scene = folivo::test::generateScene(
            folivo::test::randomSceneOptions(seed + static_cast<uint32_t>(i), pictureSize));
        char name[32];
        std::snprintf(name, sizeof name, "scene_%04d.png", i);
        cv::imwrite((dir / name).string(), scene.image);
        truth << name;
        for (const cv::Point2f& p : scene.corners)
            truth << ' ' << p.x << ' ' << p.y;
        truth << '\n';
    }
    std::cout << "wrote " << count << " scenes and truth.txt to " << dir.string() << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return usage();
    try {
        if (args[0] == "--generate") {
            if (args.size() < 3)
                return usage();
            cv::Size size(1600, 1200);
            uint32_t seed = 1000;
            for (size_t i = 3; i + 1 < args.size(); i += 2) {
                if (args[i] == "--size" && std::sscanf(args[i + 1].c_str(), "%dx%d", &size.width, &size.height) != 2)
                    return usage();
                if (args[i] == "--seed")
                    seed = static_cast<uint32_t>(std::stoul(args[i + 1]));
            }
            return generate(args[1], std::stoi(args[2]), size, seed);
        }

        std::optional<std::map<std::string, Quad>> truth;
        std::vector<std::string> files;
        for (size_t i = 0; i < args.size(); ++i) {
            if (args[i] == "--truth" && i + 1 < args.size())
                truth = readTruth(args[++i]);
            else
                files.push_back(args[i]);
        }

        int detected = 0, evaluated = 0, unreadable = 0;
        std::vector<double> jaccards, cornerErrors, cornerErrorsRelative, millis;
        for (const std::string& file : files) {
            const cv::Mat image = cv::imread(file, cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION);
            nlohmann::ordered_json out;
            out["file"] = file;
            if (image.empty()) {
                ++unreadable;
                out["error"] = "unreadable";
                std::cout << out.dump() << "\n";
                continue;
            }
            bool found = false;
            const auto start = std::chrono::steady_clock::now();
            const vx::Corners c = vx::detectQuadrangleForImage(image, &found);
            millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            detected += found ? 1 : 0;

            const Quad q = {cv::Point2f(c[vx::kTopLeft]), cv::Point2f(c[vx::kTopRight]),
                            cv::Point2f(c[vx::kBottomRight]), cv::Point2f(c[vx::kBottomLeft])};
            const char* names[4] = {"topLeft", "topRight", "bottomRight", "bottomLeft"};
            for (size_t k = 0; k < 4; ++k)
                out[names[k]] = {round4(q[k].x / image.cols), round4(q[k].y / image.rows)};
            out["fallback"] = !found;

            if (truth) {
                const auto it = truth->find(fs::path(file).filename().string());
                if (it != truth->end()) {
                    ++evaluated;
                    const double j = jaccardInPageFrame(it->second, q);
                    jaccards.push_back(j);
                    double worst = 0;
                    for (size_t k = 0; k < 4; ++k) {
                        const double e = std::hypot(q[k].x - it->second[k].x, q[k].y - it->second[k].y);
                        cornerErrors.push_back(e);
                        cornerErrorsRelative.push_back(100.0 * e / std::hypot(image.cols, image.rows));
                        worst = std::max(worst, e);
                    }
                    out["jaccard"] = round4(j);
                    out["maxCornerErrorPx"] = round4(worst);
                }
            }
            std::cout << out.dump() << "\n";
        }

        nlohmann::ordered_json summary;
        const auto readable = static_cast<double>(files.size()) - unreadable;
        summary["images"] = files.size();
        summary["unreadable"] = unreadable;
        summary["detectionRate"] = readable > 0 ? round4(detected / readable) : 0.0;
        summary["detectionMsMedian"] = round4(percentile(millis, 0.5));
        if (truth) {
            double sum = 0;
            int good = 0;
            for (double j : jaccards) {
                sum += j;
                good += j >= 0.9 ? 1 : 0;
            }
            summary["evaluated"] = evaluated;
            summary["meanJaccard"] = evaluated > 0 ? round4(sum / evaluated) : 0.0;
            summary["jaccardAtLeast0.9"] = evaluated > 0 ? round4(static_cast<double>(good) / evaluated) : 0.0;
            summary["cornerErrorPx"] = {{"p50", round4(percentile(cornerErrors, 0.5))},
                                        {"p90", round4(percentile(cornerErrors, 0.9))},
                                        {"p99", round4(percentile(cornerErrors, 0.99))},
                                        {"max", round4(percentile(cornerErrors, 1.0))}};
            summary["cornerErrorPercentOfDiagonal"] = {{"p50", round4(percentile(cornerErrorsRelative, 0.5))},
                                                       {"p90", round4(percentile(cornerErrorsRelative, 0.9))},
                                                       {"p99", round4(percentile(cornerErrorsRelative, 0.99))},
                                                       {"max", round4(percentile(cornerErrorsRelative, 1.0))}};
        }
        std::cout << nlohmann::ordered_json{{"summary", summary}}.dump() << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "engine_eval: " << e.what() << "\n";
        return 1;
    }
}
