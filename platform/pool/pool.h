// The process-wide worker pool behind the data-parallel steps: indexed map, fold and sort over
// index ranges split into chunks. Pure C++; it never holds or touches a Python object.
//
// Sizing. thread_count() is N, the number of threads that run one call's chunks: the calling
// thread plus N - 1 background workers. N comes from TEVRIN_NUM_THREADS when that holds a
// positive decimal integer (ASCII digits only, nothing else; values above kMaxThreads are
// lowered to it); any other value (empty, zero, a sign, blanks, letters, too large to read) is
// ignored and N is the number of logical CPUs this process may run on. The variable is read
// once, when the pool first starts; N = 1 means everything runs inline on the caller.
//
// Chunks. A call over `count` items with `min_chunk` is cut into K = chunk_count(count,
// min_chunk) chunks: K = 0 for no items; K = 1 when count < 2 * min_chunk or N = 1, in which
// case the body runs inline on the calling thread and the pool is not started or touched;
// otherwise K = min(count / min_chunk, N * kChunksPerThread). Chunk k covers chunk_bounds(count,
// K, k): the first count % K chunks hold count / K + 1 items, the rest count / K. So the cut
// depends only on count, min_chunk and N, never on scheduling.
//
// Scheduling. Each call is a job whose chunks are claimed one at a time, in index order, by the
// calling thread and by any idle worker (workers steal from every running job). The caller
// always takes chunk 0 and keeps claiming until none is left, then waits for chunks still
// running elsewhere, so a job never depends on a free worker: several threads may call at
// once, and a body may itself call into the pool (nested calls) without deadlock.
//
// Failures. The first exception thrown by a body (tevrin::Fault or any other) is rethrown on the
// calling thread once every chunk has finished or been skipped; chunks not yet started when it
// was thrown are skipped and later exceptions are dropped. The call never returns while a chunk
// still runs, so bodies may refer to the caller's locals. If worker threads cannot be started,
// the call throws tevrin::Fault whose text begins "The global thread pool has not been
// initialized." and the next call tries to start the pool again.
//
// fork(). A child process inherits no workers. The first call in the child starts a fresh set
// of N - 1 workers (same N as the parent, the variable is not read again). Calling fork() from
// inside a body is not supported.
#pragma once
#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace tevrin::pool {

inline constexpr size_t kMaxThreads = 1024;
inline constexpr size_t kChunksPerThread = 4;
inline constexpr size_t kDefaultSortChunk = 8192;

// A non-owning reference to a callable; the callable must outlive every call through it.
template <class Signature>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
 public:
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> &&
             std::is_invocable_r_v<R, F&, Args...>)
  FunctionRef(F&& f) noexcept  // NOLINT(google-explicit-constructor): used like std::function
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* object, Args... args) -> R {
          return std::invoke(*static_cast<std::remove_reference_t<F>*>(object),
                             std::forward<Args>(args)...);
        }) {}

  R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

 private:
  void* object_;
  R (*call_)(void*, Args...);
};

// N, as described above. Starts the pool if it is not running yet (and may then throw the
// not-initialized Fault).
size_t thread_count();

// The number of chunks a call over `count` items is cut into (rules above). Starts the pool
// only when the answer depends on N.
size_t chunk_count(size_t count, size_t min_chunk);

struct ChunkBounds {
  size_t begin;
  size_t end;
};

// The half-open item range of chunk `index` out of `chunks` over `count` items.
constexpr ChunkBounds chunk_bounds(size_t count, size_t chunks, size_t index) noexcept {
  size_t size = count / chunks, extra = count % chunks;
  size_t begin = index * size + std::min(index, extra);
  return {begin, begin + size + (index < extra ? 1 : 0)};
}

namespace detail {
// Runs body(k) for every k in [0, chunks) on the calling thread and the workers.
void run_chunks(size_t chunks, FunctionRef<void(size_t)> body);

template <class R, class F>
using map_result_t = std::conditional_t<std::is_void_v<R>, std::invoke_result_t<F&, size_t>, R>;
}  // namespace detail

// Calls body(begin, end) once per chunk of [0, count); chunks run concurrently, so the body
// must be safe to call from several threads at once.
void parallel_for(size_t count, size_t min_chunk, FunctionRef<void(size_t begin, size_t end)> body);

// Returns {fn(0), ..., fn(count - 1)}: each result lands at its item's position whatever thread
// computed it. R may be given or left to be deduced from fn.
template <class R = void, class F>
auto parallel_map(size_t count, size_t min_chunk, F&& fn) -> std::vector<detail::map_result_t<R, F>> {
  using Result = detail::map_result_t<R, F>;
  // Neighbouring bits of a vector<bool> share a word, and results without a default
  // constructor need somewhere to wait: both go through per-item slots first.
  if constexpr (std::is_default_constructible_v<Result> && !std::is_same_v<Result, bool>) {
    std::vector<Result> out(count);
    parallel_for(count, min_chunk, [&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) out[i] = fn(i);
    });
    return out;
  } else {
    std::vector<std::optional<Result>> slots(count);
    parallel_for(count, min_chunk, [&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) slots[i].emplace(fn(i));
    });
    std::vector<Result> out;
    out.reserve(count);
    for (auto& slot : slots) out.push_back(std::move(*slot));
    return out;
  }
}

// Folds [0, count): each chunk k gives P_k = map_chunk(begin_k, end_k), then the calling thread
// returns combine(... combine(combine(init, P_0), P_1) ..., P_{K-1}), left to right in chunk
// order (init alone when count is 0). With the fixed cut above the result is reproducible for a
// given count, min_chunk and N, even when combine is not associative (floating-point sums).
template <class T, class Map, class Combine>
T parallel_fold(size_t count, size_t min_chunk, T init, Map&& map_chunk, Combine&& combine) {
  size_t chunks = chunk_count(count, min_chunk);
  if (chunks == 0) return init;
  if (chunks == 1) return combine(std::move(init), map_chunk(size_t{0}, count));
  std::vector<std::optional<T>> partials(chunks);
  detail::run_chunks(chunks, [&](size_t k) {
    ChunkBounds b = chunk_bounds(count, chunks, k);
    partials[k].emplace(map_chunk(b.begin, b.end));
  });
  T acc = std::move(init);
  for (auto& p : partials) acc = combine(std::move(acc), std::move(*p));
  return acc;
}

namespace detail {
// One piece of a merge round: out[d_begin, d_end) from a[ia, ia_end) and b[ib, ib_end).
struct MergePiece {
  size_t a_begin, a_end, b_begin, b_end, out_begin;
};

// How many items of `a` the first `d` items of the stable merge of a and b take (ties go to a).
template <class T, class Less>
size_t merge_split(const T* a, size_t na, const T* b, size_t nb, size_t d, Less& less) {
  size_t lo = d > nb ? d - nb : 0, hi = std::min(d, na);
  while (lo < hi) {
    size_t i = lo + (hi - lo) / 2;
    if (!less(b[d - i - 1], a[i])) lo = i + 1;  // a[i] belongs before b[d - i - 1]
    else hi = i;
  }
  return lo;
}
}  // namespace detail

// Sorts `items` by `less` (a strict weak ordering, called concurrently) and keeps equal items in
// their original order: stable, so the result does not depend on N. Chunks are stable-sorted in
// parallel, then neighbouring runs are merged pairwise, each merge cut into pieces that run in
// parallel. With an ordering that is not strict weak (NaN among doubles) the items come back in
// an unspecified order, but none is lost or duplicated.
template <class T, class Less = std::less<>>
void parallel_sort(std::span<T> items, Less less = {}, size_t min_chunk = kDefaultSortChunk) {
  size_t n = items.size();
  size_t chunks = chunk_count(n, std::max<size_t>(min_chunk, 1));
  if constexpr (!std::is_default_constructible_v<T> || !std::is_move_assignable_v<T>) chunks = 1;
  if (chunks <= 1) {
    std::stable_sort(items.begin(), items.end(), less);
    return;
  }
  if constexpr (std::is_default_constructible_v<T> && std::is_move_assignable_v<T>) {
    std::vector<size_t> runs(chunks + 1);
    for (size_t k = 0; k < chunks; ++k) runs[k] = chunk_bounds(n, chunks, k).begin;
    runs[chunks] = n;
    detail::run_chunks(chunks, [&](size_t k) {
      std::stable_sort(items.begin() + runs[k], items.begin() + runs[k + 1], less);
    });

    std::vector<T> spare(n);
    T* src = items.data();
    T* dst = spare.data();
    size_t piece_target = std::max<size_t>(n / chunks, 1);
    std::vector<detail::MergePiece> pieces;
    while (runs.size() > 2) {
      std::vector<size_t> merged;
      pieces.clear();
      for (size_t r = 0; r + 1 < runs.size(); r += 2) {
        size_t a0 = runs[r], a1 = runs[r + 1];
        size_t b1 = r + 2 < runs.size() ? runs[r + 2] : a1;  // a last run without partner is copied
        merged.push_back(a0);
        size_t na = a1 - a0, nb = b1 - a1, total = na + nb;
        size_t parts = std::max<size_t>((total + piece_target - 1) / piece_target, 1);
        size_t prev_d = 0, prev_i = 0;
        for (size_t p = 1; p <= parts; ++p) {
          size_t d = chunk_bounds(total, parts, p - 1).end;
          size_t i = detail::merge_split(src + a0, na, src + a1, nb, d, less);
          // Keep the cut monotone even for a broken ordering, so pieces never overlap.
          i = std::clamp(i, std::max(prev_i, d > nb ? d - nb : 0),
                         std::min({prev_i + (d - prev_d), na, d}));
          pieces.push_back({a0 + prev_i, a0 + i, a1 + (prev_d - prev_i), a1 + (d - i), a0 + prev_d});
          prev_d = d;
          prev_i = i;
        }
      }
      merged.push_back(n);
      detail::run_chunks(pieces.size(), [&](size_t k) {
        const detail::MergePiece& p = pieces[k];
        std::merge(std::make_move_iterator(src + p.a_begin), std::make_move_iterator(src + p.a_end),
                   std::make_move_iterator(src + p.b_begin), std::make_move_iterator(src + p.b_end),
                   dst + p.out_begin, less);
      });
      runs = std::move(merged);
      std::swap(src, dst);
    }
    if (src != items.data()) {
      detail::run_chunks(chunks, [&](size_t k) {
        ChunkBounds b = chunk_bounds(n, chunks, k);
        std::move(src + b.begin, src + b.end, items.data() + b.begin);
      });
    }
  }
}

template <class T, class Less = std::less<>>
void parallel_sort(std::vector<T>& items, Less less = {}, size_t min_chunk = kDefaultSortChunk) {
  parallel_sort(std::span<T>(items), std::move(less), min_chunk);
}

}  // namespace tevrin::pool
