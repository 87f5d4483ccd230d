#include "speech/diarization/offline/CentroidLinkage.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>
#include <stdexcept>
#include <vector>

namespace vocalframe::diarization::offline {
namespace {

struct NotANumberDistance : std::exception {};

struct Merge {
  std::size_t a;
  std::size_t b;
  double squaredDistance;
};

// A binary min-heap of node numbers keyed by their current nearest-neighbour
// distance. Its tie rules decide which of several equal distances merges first.
class NodeHeap {
 public:
  NodeHeap(std::size_t firstNode, std::size_t count, std::size_t nodeCount, const std::vector<double>& keys)
      : keys_(keys), heap_(count), position_(nodeCount) {
    for (std::size_t i = 0; i < count; ++i) {
      heap_[i] = firstNode + i;
      position_[firstNode + i] = i;
    }
    for (std::size_t i = count / 2; i-- > 0;) siftDown(i);
  }

  std::size_t top() const { return heap_[0]; }

  void siftDownNode(std::size_t node) { siftDown(position_[node]); }

  // The last entry moves into the removed node's slot.
  void remove(std::size_t node) {
    const std::size_t slot = position_[node];
    const double removedKey = keys_[node];
    const std::size_t last = heap_.back();
    heap_.pop_back();
    if (last == node) return;
    place(last, slot);
    if (key(slot) <= removedKey) {
      siftUp(slot);
    } else {
      siftDown(slot);
    }
  }

  // `next` takes over `previous`'s slot; `keys` already holds `next`'s key.
  void replace(std::size_t previous, std::size_t next, double previousKey) {
    const std::size_t slot = position_[previous];
    place(next, slot);
    if (keys_[next] <= previousKey) {
      siftUp(slot);
    } else {
      siftDown(slot);
    }
  }

 private:
  double key(std::size_t slot) const { return keys_[heap_[slot]]; }

  void place(std::size_t node, std::size_t slot) {
    heap_[slot] = node;
    position_[node] = slot;
  }

  void swap(std::size_t i, std::size_t j) {
    const std::size_t nodeI = heap_[i];
    place(heap_[j], i);
    place(nodeI, j);
  }

  void siftDown(std::size_t i) {
    const std::size_t size = heap_.size();
    for (;;) {
      std::size_t j = 2 * i + 1;
      if (j >= size) return;
      if (key(j) >= key(i)) {
        ++j;
        if (j >= size || key(j) >= key(i)) return;
      } else if (j + 1 < size && key(j + 1) < key(j)) {
        ++j;
      }
      swap(i, j);
      i = j;
    }
  }

  void siftUp(std::size_t i) {
    while (i > 0) {
      const std::size_t parent = (i - 1) / 2;
      if (!(key(i) < key(parent))) return;
      swap(i, parent);
      i = parent;
    }
  }

  const std::vector<double>& keys_;
  std::vector<std::size_t> heap_;
  std::vector<std::size_t> position_;
};

class Linkage {
 public:
  Linkage(const double* data, std::size_t n, std::size_t dimension)
      : data_(data),
        n_(n),
        d_(dimension),
        centroids_((n - 1) * dimension),
        members_(2 * n - 1, 1),
        nearest_(2 * n - 1, 0),
        minDistance_(2 * n - 1, 0),
        succ_(2 * n - 1),
        pred_(2 * n - 1) {
    for (std::size_t i = 0; i < succ_.size(); ++i) {
      succ_[i] = i + 1;
      pred_[i] = i == 0 ? 0 : i - 1;
    }
  }

  std::vector<Merge> run() {
    for (std::size_t i = 1; i < n_; ++i) findNearest(i);
    NodeHeap heap(1, n_ - 1, 2 * n_ - 1, minDistance_);
    std::vector<Merge> merges;
    merges.reserve(n_ - 1);
    for (std::size_t m = n_; m < 2 * n_ - 1; ++m) {
      std::size_t p = heap.top();
      while (!active(nearest_[p])) {
        findNearest(p);
        heap.siftDownNode(p);
        p = heap.top();
      }
      const std::size_t q = nearest_[p];
      deactivate(p);
      deactivate(q);
      merges.push_back({p, q, minDistance_[p]});
      if (m == 2 * n_ - 2) break;
      formCentroid(m, p, q);
      findNearest(m);
      heap.remove(q < start_ ? start_ : q);
      heap.replace(p, m, minDistance_[p]);
    }
    return merges;
  }

  std::size_t members(std::size_t node) const { return members_[node]; }

 private:
  const double* point(std::size_t node) const {
    return node < n_ ? data_ + node * d_ : centroids_.data() + (node - n_) * d_;
  }

  double squaredDistance(std::size_t a, std::size_t b) const {
    const double* x = point(a);
    const double* y = point(b);
    double sum = 0;
    for (std::size_t k = 0; k < d_; ++k) {
      const double difference = x[k] - y[k];
      sum = std::fma(difference, difference, sum);
    }
    if (std::isnan(sum)) throw NotANumberDistance();
    return sum;
  }

  // The nearest active node below `node`; the first of equal distances wins.
  void findNearest(std::size_t node) {
    std::size_t best = start_;
    double bestDistance = squaredDistance(node, start_);
    for (std::size_t j = succ_[start_]; j < node; j = succ_[j]) {
      const double distance = squaredDistance(node, j);
      if (distance < bestDistance) {
        bestDistance = distance;
        best = j;
      }
    }
    nearest_[node] = best;
    minDistance_[node] = bestDistance;
  }

  bool active(std::size_t node) const { return succ_[node] != 0; }

  void deactivate(std::size_t node) {
    if (node == start_) {
      start_ = succ_[node];
    } else {
      succ_[pred_[node]] = succ_[node];
    }
    if (succ_[node] < succ_.size()) pred_[succ_[node]] = pred_[node];
    succ_[node] = 0;
  }

  void formCentroid(std::size_t m, std::size_t p, std::size_t q) {
    const double weightP = static_cast<double>(members_[p]);
    const double weightQ = static_cast<double>(members_[q]);
    const double total = weightP + weightQ;
    const double* x = point(p);
    const double* y = point(q);
    double* centroid = centroids_.data() + (m - n_) * d_;
    for (std::size_t k = 0; k < d_; ++k) centroid[k] = (x[k] * weightP + y[k] * weightQ) / total;
    members_[m] = members_[p] + members_[q];
  }

  const double* data_;
  std::size_t n_;
  std::size_t d_;
  std::vector<double> centroids_;
  std::vector<std::size_t> members_;
  std::vector<std::size_t> nearest_;
  std::vector<double> minDistance_;
  std::vector<std::size_t> succ_;
  std::vector<std::size_t> pred_;
  std::size_t start_ = 0;
};

void writeRows(const std::vector<Merge>& merges, std::size_t n, double* output) {
  for (std::size_t k = 0; k < merges.size(); ++k) {
    const Merge& merge = merges[k];
    const auto size = [&](std::size_t node) { return node < n ? 1.0 : output[4 * (node - n) + 3]; };
    double* row = output + 4 * k;
    row[0] = static_cast<double>(std::min(merge.a, merge.b));
    row[1] = static_cast<double>(std::max(merge.a, merge.b));
    row[2] = std::sqrt(merge.squaredDistance);
    row[3] = size(merge.a) + size(merge.b);
  }
}

}  // namespace

LinkageStatus centroidLinkage(const double* data, std::size_t n, std::size_t dimension, double* output,
                              std::size_t outputCapacity) noexcept {
  constexpr std::size_t kSizeLimit = std::size_t{1} << 31;
  if (data == nullptr || output == nullptr) return LinkageStatus::nullBuffer;
  if (n == 0) return LinkageStatus::ok;
  if (dimension == 0) return LinkageStatus::nullBuffer;
  if (n >= kSizeLimit || dimension >= kSizeLimit) return LinkageStatus::sizeOutOfRange;
  if (outputCapacity < 4 * (n - 1)) return LinkageStatus::outputTooSmall;
  if (n == 1) return LinkageStatus::ok;
  try {
    Linkage linkage(data, n, dimension);
    writeRows(linkage.run(), n, output);
    return LinkageStatus::ok;
  } catch (const std::bad_alloc&) {
    return LinkageStatus::outOfMemory;
  } catch (const std::exception&) {
    return LinkageStatus::notANumber;
  } catch (...) {
    return LinkageStatus::unknownFailure;
  }
}

}  // namespace vocalframe::diarization::offline
