#include "speech/diarization/offline/AHCClustering.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>

#include "speech/diarization/offline/CentroidLinkage.h"
#include "speech/foundation/TextFormatting.h"

namespace vocalframe::diarization::offline {
namespace {

std::vector<double> normalisedRows(const std::vector<std::vector<double>>& embeddings, std::size_t d) {
  std::vector<double> matrix(embeddings.size() * d);
  for (std::size_t i = 0; i < embeddings.size(); ++i) {
    double* row = matrix.data() + i * d;
    std::copy_n(embeddings[i].begin(), std::min(d, embeddings[i].size()),
                row);  // a shorter one ends in zeros
    const auto length = static_cast<blasint>(d);
    const double s = cblas_ddot(length, row, 1, row, 1);
    // Scaled element by element: a NaN must stay NaN, also when scaled by 0.
    const double scale = s > 0 ? 1.0 / std::sqrt(s) : 0.0;
    for (std::size_t k = 0; k < d; ++k) row[k] *= scale;
  }
  return matrix;
}

std::vector<std::int64_t> renumberedByFirstAppearance(const std::vector<std::int64_t>& labels) {
  std::map<std::int64_t, std::int64_t> renumbering;
  std::vector<std::int64_t> result;
  result.reserve(labels.size());
  for (std::int64_t label : labels) {
    const auto [entry, inserted] =
        renumbering.try_emplace(label, static_cast<std::int64_t>(renumbering.size()));
    result.push_back(entry->second);
  }
  return result;
}

}  // namespace

std::vector<std::int64_t> cutLinkage(const std::vector<double>& linkage, std::size_t n, double distance) {
  const std::size_t nodes = 2 * n - 1;
  std::vector<std::size_t> left(nodes), right(nodes);
  std::vector<double> height(nodes);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    left[n + i] = static_cast<std::size_t>(linkage[4 * i]);
    right[n + i] = static_cast<std::size_t>(linkage[4 * i + 1]);
    height[n + i] = linkage[4 * i + 2];
  }
  std::vector<std::int64_t> labels(n, -1);
  std::int64_t next = 0;
  const auto labelSubtree = [&](std::size_t root) {
    std::vector<std::size_t> stack{root};
    while (!stack.empty()) {
      const std::size_t g = stack.back();
      stack.pop_back();
      if (g < n) {
        labels[g] = next;
      } else {
        stack.push_back(left[g]);
        stack.push_back(right[g]);
      }
    }
  };
  std::vector<std::size_t> stack{nodes - 1};
  while (!stack.empty()) {
    const std::size_t g = stack.back();
    stack.pop_back();
    if (g < n || height[g] <= distance) {
      labelSubtree(g);
      ++next;
    } else {
      stack.push_back(left[g]);
      stack.push_back(right[g]);
    }
  }
  return renumberedByFirstAppearance(labels);
}

double AHCClustering::cosineThresholdToDistance(double threshold) const {
  if (std::isnan(threshold)) return std::numeric_limits<double>::infinity();
  if (std::abs(threshold) > 1) {
    logger_.debug("Clustering threshold " + foundation::swiftDouble(threshold) +
                  " outside cosine range; clamping to [-1, 1]");
  }
  if (threshold >= 1) return 0;
  return std::sqrt(std::max(0.0, 2 - 2 * std::max(threshold, -1.0)));
}

std::vector<std::int64_t> AHCClustering::cluster(const std::vector<std::vector<double>>& embeddings,
                                                 double threshold) const {
  const std::size_t n = embeddings.size();
  if (n == 0) return {};
  const std::size_t d = embeddings.front().size();
  if (d == 0) return std::vector<std::int64_t>(n, 0);
  if (n == 1) return {0};
  const std::vector<double> matrix = normalisedRows(embeddings, d);
  std::vector<double> linkage(4 * (n - 1), 0.0);
  const LinkageStatus status = centroidLinkage(matrix.data(), n, d, linkage.data(), linkage.size());
  if (status != LinkageStatus::ok) {
    logger_.error("fastcluster failed with status " + std::to_string(static_cast<std::int32_t>(status)));
    std::vector<std::int64_t> separate(n);
    std::iota(separate.begin(), separate.end(), 0);
    return separate;
  }
  return cutLinkage(linkage, n, cosineThresholdToDistance(threshold));
}

}  // namespace vocalframe::diarization::offline
