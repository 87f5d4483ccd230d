#include "speech/diarization/offline/VBxClustering.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "speech/asr/ASRError.h"
#include "speech/foundation/TextFormatting.h"

namespace vocalframe::diarization::offline {
namespace {

using foundation::swiftDouble;

constexpr double kLog2Pi = 1.8378770664093453;
constexpr double kKeptWeight = 1e-7;

bool positiveFinite(double value) { return value > 0 && std::isfinite(value); }

void requireBlasSize(std::size_t value, const char* message) {
  if (value > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw asr::ASRException::processingFailed(message);
}

// Each row of `gamma` becomes softmax(factor × row), or uniform when that fails.
void smoothRows(std::vector<double>& gamma, std::size_t k, double factor) {
  for (std::size_t row = 0; row * k < gamma.size(); ++row) {
    double* values = gamma.data() + row * k;
    double largest = -std::numeric_limits<double>::infinity();
    for (std::size_t j = 0; j < k; ++j) largest = std::max(largest, factor * values[j]);
    double sum = 0;
    for (std::size_t j = 0; j < k; ++j) {
      values[j] = std::exp(factor * values[j] - largest);
      sum += values[j];
    }
    for (std::size_t j = 0; j < k; ++j)
      values[j] = positiveFinite(sum) ? values[j] / sum : 1.0 / static_cast<double>(k);
  }
}

void normaliseRows(std::vector<double>& gamma, std::size_t k) {
  for (std::size_t row = 0; row * k < gamma.size(); ++row) {
    double* values = gamma.data() + row * k;
    double sum = 0;
    for (std::size_t j = 0; j < k; ++j) sum += values[j];
    for (std::size_t j = 0; j < k; ++j)
      values[j] = positiveFinite(sum) ? values[j] / sum : 1.0 / static_cast<double>(k);
  }
}

// The speaker models' state of one iteration, computed from the responsibilities.
struct SpeakerModels {
  std::vector<double> invL;   // K × D
  std::vector<double> alpha;  // K × D
  std::vector<double> p;      // K
};

SpeakerModels speakerModels(const std::vector<double>& gamma, const std::vector<double>& rho,
                            const std::vector<double>& phi, std::size_t n, std::size_t d, std::size_t k,
                            double r) {
  const auto n32 = static_cast<blasint>(n), d32 = static_cast<blasint>(d), k32 = static_cast<blasint>(k);
  const std::vector<double> ones(n, 1.0);
  std::vector<double> counts(k);
  cblas_dgemv(CblasRowMajor, CblasTrans, n32, k32, 1.0, gamma.data(), k32, ones.data(), 1, 0.0, counts.data(),
              1);
  SpeakerModels models{std::vector<double>(k * d), std::vector<double>(k * d), std::vector<double>(k, 0.0)};
  cblas_dgemm(CblasRowMajor, CblasTrans, CblasNoTrans, k32, d32, n32, 1.0, gamma.data(), k32, rho.data(), d32,
              0.0, models.alpha.data(), d32);
  for (std::size_t s = 0; s < k; ++s) {
    for (std::size_t j = 0; j < d; ++j) {
      const double l = r * counts[s] * phi[j] + 1;
      const double invL = l <= 1e-12 ? 1e12 : 1 / l;
      double& alpha = models.alpha[s * d + j];
      alpha = r * invL * alpha;
      models.invL[s * d + j] = invL;
      models.p[s] += (invL + alpha * alpha) * phi[j];
    }
  }
  return models;
}

std::string histogramText(const std::map<std::int64_t, std::int64_t>& counts) {
  std::string text = "[";
  for (const auto& [label, count] : counts) {
    if (text.size() > 1) text += ", ";
    text += std::to_string(label) + ": " + std::to_string(count);
  }
  return text + "]";
}

}  // namespace

VBxClustering::VBxClustering(OfflineDiarizerConfig config, std::vector<double> psi)
    : config_(std::move(config)), psi_(std::move(psi)), logger_("OfflineVBx") {}

std::int64_t VBxClustering::keptClusterCount(const std::vector<double>& pi) {
  return std::count_if(pi.begin(), pi.end(), [](double weight) { return weight > kKeptWeight; });
}

VBxIteration VBxClustering::iterate(const std::vector<double>& features, std::size_t n, std::size_t d,
                                    const std::vector<double>& psi, std::vector<double> gamma, std::size_t k,
                                    const VBxParameters& parameters) {
  requireBlasSize(n, "VBx frame count exceeds supported range");
  requireBlasSize(k, "VBx speaker count exceeds supported range");
  requireBlasSize(d, "VBx feature dimension exceeds supported range");
  const double uniform = 1.0 / static_cast<double>(k);
  if (parameters.smoothingFactor >= 0 && n > 0) smoothRows(gamma, k, parameters.smoothingFactor);
  normaliseRows(gamma, k);
  VBxIteration result{{}, std::vector<double>(k, uniform), {}};

  std::vector<double> phi(d);
  for (std::size_t j = 0; j < d; ++j) phi[j] = psi[j] <= 1e-12 ? 1e-12 : psi[j];
  std::vector<double> rho(n * d);
  std::vector<double> g(n);
  for (std::size_t t = 0; t < n; ++t) {
    double sumOfSquares = 0;
    for (std::size_t j = 0; j < d; ++j) {
      const double x = features[t * d + j];
      rho[t * d + j] = x * std::sqrt(phi[j]);
      sumOfSquares += x * x;
    }
    g[t] = -0.5 * (sumOfSquares + static_cast<double>(d) * kLog2Pi);
  }
  const double r = parameters.fa / parameters.fb;
  const auto n32 = static_cast<blasint>(n), d32 = static_cast<blasint>(d), k32 = static_cast<blasint>(k);
  std::vector<double> logLikelihood(n * k);
  std::vector<double> logPi(k);
  double previous = 0;
  for (std::int64_t iteration = 0; iteration < parameters.maxIterations; ++iteration) {
    const SpeakerModels models = speakerModels(gamma, rho, phi, n, d, k, r);
    cblas_dgemm(CblasRowMajor, CblasNoTrans, CblasTrans, n32, k32, d32, 1.0, rho.data(), d32,
                models.alpha.data(), d32, 0.0, logLikelihood.data(), k32);
    for (std::size_t s = 0; s < k; ++s) logPi[s] = std::log(std::max(result.pi[s], 1e-8));
    double sumOfNormalisers = 0;
    std::vector<double> columnSums(k, 0.0);
    for (std::size_t t = 0; t < n; ++t) {
      double* row = logLikelihood.data() + t * k;
      double largest = -std::numeric_limits<double>::infinity();
      for (std::size_t s = 0; s < k; ++s) {
        row[s] = parameters.fa * (row[s] - 0.5 * models.p[s] + g[t]) + logPi[s];
        largest = std::max(largest, row[s]);
      }
      double z = 0;
      for (std::size_t s = 0; s < k; ++s) z += std::exp(row[s] - largest);
      const bool usable = positiveFinite(z);
      for (std::size_t s = 0; s < k; ++s) {
        gamma[t * k + s] = usable ? std::exp(row[s] - largest) / z : uniform;
        columnSums[s] += gamma[t * k + s];
      }
      sumOfNormalisers += usable ? largest + std::log(z) : largest;
    }
    double total = 0;
    for (double sum : columnSums) total += sum;
    for (std::size_t s = 0; s < k; ++s)
      result.pi[s] = positiveFinite(total) ? columnSums[s] / total : uniform;
    double sumLogInvL = 0, sumInvL = 0, sumAlphaSquared = 0;
    for (std::size_t i = 0; i < k * d; ++i) {
      sumLogInvL += std::log(models.invL[i]);
      sumInvL += models.invL[i];
      sumAlphaSquared += models.alpha[i] * models.alpha[i];
    }
    const double elbo = sumOfNormalisers + parameters.fb / 2 *
                                               (sumLogInvL - sumInvL - sumAlphaSquared +
                                                static_cast<double>(k) * static_cast<double>(d));
    result.elbos.push_back(elbo);
    if (iteration > 0 && std::abs(elbo - previous) < parameters.tolerance) break;
    previous = elbo;
  }
  result.gamma = std::move(gamma);
  return result;
}

VBxOutput VBxClustering::cluster(const std::vector<std::vector<double>>& features,
                                 const std::vector<std::int64_t>& warmStartLabels) const {
  const std::size_t n = features.size();
  if (n == 0) return {};
  const std::size_t d = features.front().size();
  if (d == 0) {
    logger_.error("VBx received empty feature vectors");
    return {};
  }
  std::vector<double> psi = psi_;
  if (psi.size() != d) {
    logger_.warning("PLDA psi dimension (" + std::to_string(psi.size()) + ") mismatches rho dimension (" +
                    std::to_string(d) + "); falling back to identity");
    psi.assign(d, 1.0);
  }
  std::map<std::int64_t, std::int64_t> histogram;
  for (std::int64_t label : warmStartLabels) ++histogram[label];
  const std::size_t k = std::max<std::size_t>(histogram.size(), 1);
  logger_.debug("VBx warm start clusters: " + std::to_string(k) + " histogram: " + histogramText(histogram));

  std::vector<double> matrix(n * d, 0.0);
  for (std::size_t t = 0; t < n; ++t)
    std::copy_n(features[t].begin(), std::min(d, features[t].size()),
                matrix.begin() + static_cast<long>(t * d));
  std::vector<double> gamma0(n * k, warmStartLabels.empty() ? 1.0 / static_cast<double>(k) : 0.0);
  for (std::size_t t = 0; t < std::min(n, warmStartLabels.size()); ++t)
    gamma0[t * k + static_cast<std::size_t>(std::clamp<std::int64_t>(warmStartLabels[t], 0, k - 1))] = 1;

  const VBxParameters parameters{config_.vbx.maxIterations, config_.vbx.convergenceTolerance,
                                 config_.clustering.warmStartFa, config_.clustering.warmStartFb, 7.0};
  VBxIteration result;
  try {
    result = iterate(matrix, n, d, psi, gamma0, k, parameters);
  } catch (const asr::ASRException& error) {
    logger_.error(std::string("VBx failed to prepare BLAS arguments: ") + error.what());
    result = {gamma0, std::vector<double>(k, 1.0 / static_cast<double>(k)), {}};
  }

  VBxOutput output;
  std::vector<std::int64_t> hard(n);
  for (std::size_t t = 0; t < n; ++t) {
    const auto row = result.gamma.begin() + static_cast<long>(t * k);
    output.gamma.emplace_back(row, row + static_cast<long>(k));
    hard[t] = std::max_element(row, row + static_cast<long>(k)) - row;
  }
  const auto [lightest, heaviest] = std::minmax_element(result.pi.begin(), result.pi.end());
  logger_.debug("VBx mixture weights – min: " + swiftDouble(*lightest) + ", max: " + swiftDouble(*heaviest) +
                ", count: " + std::to_string(result.pi.size()));
  output.pi = std::move(result.pi);
  output.hardClusters = {std::move(hard)};
  output.numClusters = static_cast<std::int64_t>(k);
  output.elbos = std::move(result.elbos);
  return output;
}

VBxOutput VBxClustering::clusterWithinBounds(const std::vector<std::vector<double>>& features,
                                             const std::vector<std::vector<double>>& embeddings,
                                             const std::vector<std::int64_t>& warmStartLabels,
                                             const std::optional<SpeakerCountConstraints>& bounds) const {
  VBxOutput output = cluster(features, warmStartLabels);
  if (!bounds) return output;
  // VBx may empty a warm-start cluster; only the clusters it keeps become speakers.
  const std::int64_t kept = keptClusterCount(output.pi);
  if (kept >= bounds->minSpeakers && kept <= bounds->maxSpeakers) return output;
  const std::int64_t target = kept < bounds->minSpeakers ? bounds->minSpeakers : bounds->maxSpeakers;
  logger_.info("Speaker count " + std::to_string(kept) + " outside bounds [" +
               std::to_string(bounds->minSpeakers) + ", " + std::to_string(bounds->maxSpeakers) +
               "]; re-clustering to " + std::to_string(target));
  KMeansResult kMeans = KMeansClustering::cluster(embeddings, target, 100);
  output.hardClusters = {std::move(kMeans.labels)};
  output.centroids = std::move(kMeans.centroids);
  output.numClusters = target;
  output.wasAdjusted = true;
  output.originalClusterCount = kept;
  return output;
}

}  // namespace vocalframe::diarization::offline
