// Tests of the process-wide worker pool: chunking, map/fold/sort results, exceptions reaching
// the caller, nesting, concurrent callers, fork, and the TEVRIN_NUM_THREADS setting.
#include "platform/pool/pool.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/fault/fault.h"

extern char** environ;

namespace {

using namespace tevrin;
using pool::chunk_bounds;
using pool::chunk_count;
using pool::parallel_fold;
using pool::parallel_for;
using pool::parallel_map;
using pool::parallel_sort;
using pool::thread_count;

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kAnySanitizer = true;
#else
constexpr bool kAnySanitizer = false;
#endif

// The pool's workers among this process's threads (they carry the name "tevrin-worker").
size_t worker_thread_count() {
  size_t n = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* e = readdir(dir)) {
      if (e->d_name[0] == '.') continue;
      std::string name;
      std::ifstream(std::string("/proc/self/task/") + e->d_name + "/comm") >> name;
      n += name == "tevrin-worker";
    }
    closedir(dir);
  }
  return n;
}

// Runs `body` in a forked child (which must not hang: it is killed after 60 s) and returns the
// child's exit code, or 128 + signal.
int run_in_child(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    alarm(60);
    int code = 1;
    try {
      code = body();
    } catch (...) {
      code = 99;
    }
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// Ends the test program when one test runs for more than two minutes: a pool that deadlocks
// must show up as a failure with the test's name, not as a run that never ends.
// Its state outlives the listener (gtest deletes listeners at exit while the watching thread
// still runs), so it is never freed.
struct WatchState {
  std::mutex mutex;
  std::string name;
  std::chrono::steady_clock::time_point started;
  bool running = false;
  bool thread_started = false;
};
WatchState* const g_watch = new WatchState;

void watch() {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::lock_guard lock(g_watch->mutex);
    if (g_watch->running && std::chrono::steady_clock::now() - g_watch->started > std::chrono::minutes(2)) {
      std::fprintf(stderr, "%s is still running after two minutes: the pool hangs\n", g_watch->name.c_str());
      std::_Exit(3);
    }
  }
}

class Watchdog : public testing::EmptyTestEventListener {
 public:
  void OnTestStart(const testing::TestInfo& info) override {
    std::lock_guard lock(g_watch->mutex);
    g_watch->name = std::string(info.test_suite_name()) + "." + info.name();
    g_watch->started = std::chrono::steady_clock::now();
    g_watch->running = true;
    if (!g_watch->thread_started) {
      g_watch->thread_started = true;
      std::thread(watch).detach();
    }
  }
  void OnTestEnd(const testing::TestInfo&) override {
    std::lock_guard lock(g_watch->mutex);
    g_watch->running = false;
  }
};

const bool kWatchdogInstalled = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new Watchdog);
  return true;
}();

// ---------------------------------------------------------------------------------------------
// Chunking

TEST(PoolChunks, CountFollowsTheDocumentedRule) {
  const size_t n = thread_count();
  const size_t most = n * pool::kChunksPerThread;
  struct Case {
    size_t count, min_chunk, expected;
  };
  const Case cases[] = {
      {0, 1, 0},
      {0, 100, 0},
      {1, 1, 1},
      {1, 0, 1},  // a zero minimum counts as one
      {199, 100, 1},  // below two minimum chunks: inline
      {200, 100, n == 1 ? size_t{1} : size_t{2}},
      {128, 1, n == 1 ? 1 : std::min<size_t>(128, most)},
      {1000000, 1, n == 1 ? 1 : most},
      {1000000, 300000, n == 1 ? 1 : std::min<size_t>(3, most)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(chunk_count(c.count, c.min_chunk), c.expected) << c.count << "/" << c.min_chunk;
  }
}

TEST(PoolChunks, BoundsTileTheRangeEvenly) {
  for (size_t count : {1u, 7u, 64u, 1000u, 1001u}) {
    for (size_t chunks : {1u, 2u, 3u, 7u, 64u}) {
      if (chunks > count) continue;
      size_t expected_begin = 0, smallest = SIZE_MAX, largest = 0;
      for (size_t k = 0; k < chunks; ++k) {
        auto b = chunk_bounds(count, chunks, k);
        ASSERT_EQ(b.begin, expected_begin);
        smallest = std::min(smallest, b.end - b.begin);
        largest = std::max(largest, b.end - b.begin);
        expected_begin = b.end;
      }
      EXPECT_EQ(expected_begin, count);
      EXPECT_LE(largest - smallest, 1u);
      EXPECT_EQ(smallest, count / chunks);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// parallel_for and parallel_map

TEST(PoolFor, VisitsEveryIndexOnceInTheDocumentedChunks) {
  struct Case {
    size_t count, min_chunk;
  };
  for (Case c : {Case{0, 1}, Case{1, 1}, Case{5, 3}, Case{6, 3}, Case{128, 1}, Case{1000, 7},
                 Case{100003, 64}}) {
    std::vector<std::atomic<int>> hits(c.count);
    std::mutex mutex;
    std::set<std::pair<size_t, size_t>> ranges;
    parallel_for(c.count, c.min_chunk, [&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) hits[i].fetch_add(1);
      std::lock_guard lock(mutex);
      ranges.emplace(begin, end);
    });
    for (size_t i = 0; i < c.count; ++i) ASSERT_EQ(hits[i].load(), 1) << "index " << i;
    size_t chunks = chunk_count(c.count, c.min_chunk);
    std::set<std::pair<size_t, size_t>> expected;
    for (size_t k = 0; k < chunks; ++k) {
      auto b = chunk_bounds(c.count, chunks, k);
      expected.emplace(b.begin, b.end);
      if (chunks > 1) {
        EXPECT_GE(b.end - b.begin, c.min_chunk);
      }
    }
    EXPECT_EQ(ranges, expected) << c.count << "/" << c.min_chunk;
  }
}

TEST(PoolFor, SmallInputRunsInlineAsOneCall) {
  const auto caller = std::this_thread::get_id();
  int calls = 0;
  parallel_for(99, 50, [&](size_t begin, size_t end) {
    ++calls;  // not atomic on purpose: a second thread here would be a data race
    EXPECT_EQ(std::this_thread::get_id(), caller);
    EXPECT_EQ(begin, 0u);
    EXPECT_EQ(end, 99u);
  });
  EXPECT_EQ(calls, 1);
}

TEST(PoolFor, CallerRunsTheFirstChunk) {
  if (thread_count() == 1) GTEST_SKIP() << "single-threaded pool";
  const auto caller = std::this_thread::get_id();
  std::atomic<bool> first_on_caller{false};
  parallel_for(1 << 16, 1, [&](size_t begin, size_t) {
    if (begin == 0) first_on_caller = std::this_thread::get_id() == caller;
  });
  EXPECT_TRUE(first_on_caller);
}

TEST(PoolFor, UsesSeveralThreads) {
  if (thread_count() == 1) GTEST_SKIP() << "single-threaded pool";
  std::mutex mutex;
  std::set<std::thread::id> seen;
  // Each chunk lingers a little so that idle workers have time to join in.
  parallel_for(thread_count() * pool::kChunksPerThread, 1, [&](size_t, size_t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::lock_guard lock(mutex);
    seen.insert(std::this_thread::get_id());
  });
  EXPECT_GT(seen.size(), 1u);
  EXPECT_LE(seen.size(), thread_count());
}

struct NoDefault {
  explicit NoDefault(size_t v) : value(v) {}
  size_t value;
};

TEST(PoolMap, ResultsLandByPosition) {
  for (size_t count : {0u, 1u, 127u, 128u, 5000u, 200001u}) {
    auto squares = parallel_map<uint64_t>(count, 1, [](size_t i) { return uint64_t{i} * i; });
    ASSERT_EQ(squares.size(), count);
    for (size_t i = 0; i < count; ++i) ASSERT_EQ(squares[i], uint64_t{i} * i);

    auto texts = parallel_map(count, 16, [](size_t i) { return std::to_string(i); });  // deduced
    static_assert(std::is_same_v<decltype(texts), std::vector<std::string>>);
    for (size_t i = 0; i < count; ++i) ASSERT_EQ(texts[i], std::to_string(i));

    // vector<bool> packs neighbours into one word; results must still land without a race.
    auto odd = parallel_map<bool>(count, 1, [](size_t i) { return i % 2 == 1; });
    for (size_t i = 0; i < count; ++i) ASSERT_EQ(odd[i], i % 2 == 1);

    auto boxed = parallel_map(count, 8, [](size_t i) { return NoDefault(i + 1); });
    for (size_t i = 0; i < count; ++i) ASSERT_EQ(boxed[i].value, i + 1);

    auto owned = parallel_map(count, 8, [](size_t i) { return std::make_unique<size_t>(i); });
    for (size_t i = 0; i < count; ++i) ASSERT_EQ(*owned[i], i);
  }
}

// ---------------------------------------------------------------------------------------------
// parallel_fold

// The documented order: init, then the chunk partials left to right.
template <class T, class Map, class Combine>
T reference_fold(size_t count, size_t min_chunk, T init, Map map, Combine combine) {
  size_t chunks = chunk_count(count, min_chunk);
  T acc = init;
  for (size_t k = 0; k < chunks; ++k) {
    auto b = chunk_bounds(count, chunks, k);
    acc = combine(acc, map(b.begin, b.end));
  }
  return acc;
}

TEST(PoolFold, CombinesChunksLeftToRightAfterInit) {
  // Concatenation is not commutative, so any other order of combination shows.
  auto map = [](size_t begin, size_t end) {
    return "[" + std::to_string(begin) + "," + std::to_string(end) + ")";
  };
  auto combine = [](std::string a, std::string b) { return a + b; };
  for (size_t count : {0u, 1u, 10u, 999u, 100000u}) {
    std::string got = parallel_fold(count, 3, std::string("init"), map, combine);
    EXPECT_EQ(got, reference_fold(count, 3, std::string("init"), map, combine)) << count;
    EXPECT_EQ(got.rfind("init", 0), 0u);
  }
  EXPECT_EQ(parallel_fold(0, 1, std::string("only"), map, combine), "only");
}

TEST(PoolFold, FloatingPointSumIsReproducible) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> dist(-1e6, 1e6);
  std::vector<double> values(300007);
  for (double& v : values) v = dist(rng) * std::pow(10.0, static_cast<int>(rng() % 20) - 10);
  auto map = [&](size_t begin, size_t end) {
    double s = 0.0;
    for (size_t i = begin; i < end; ++i) s += values[i];
    return s;
  };
  auto combine = [](double a, double b) { return a + b; };
  const double expected = reference_fold(values.size(), 1024, 0.0, map, combine);
  for (int run = 0; run < 20; ++run) {
    double got = parallel_fold(values.size(), 1024, 0.0, map, combine);
    ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << "run " << run;
  }
}

TEST(PoolFold, NonDefaultConstructibleAccumulator) {
  auto got = parallel_fold(
      10000, 10, NoDefault(0),
      [](size_t begin, size_t end) { return NoDefault(end - begin); },
      [](NoDefault a, NoDefault b) { return NoDefault(a.value + b.value); });
  EXPECT_EQ(got.value, 10000u);
}

// ---------------------------------------------------------------------------------------------
// parallel_sort

struct Tagged {
  int key = 0;
  size_t origin = 0;
  bool operator==(const Tagged&) const = default;
};

TEST(PoolSort, MatchesStableSortForManyShapes) {
  std::mt19937 rng(11);
  const size_t sizes[] = {0, 1, 2, 15, 16, 17, 1000, 4097, 65537};
  const char* shapes[] = {"random", "few keys", "sorted", "reversed", "equal"};
  for (size_t n : sizes) {
    for (const char* shape : shapes) {
      for (size_t min_chunk : {1u, 8u, 1000u}) {
        std::vector<Tagged> items(n);
        for (size_t i = 0; i < n; ++i) {
          int key = static_cast<int>(rng());
          std::string_view s = shape;
          if (s == "few keys") key = static_cast<int>(rng() % 5);
          if (s == "sorted") key = static_cast<int>(i / 3);
          if (s == "reversed") key = static_cast<int>(n - i);
          if (s == "equal") key = 42;
          items[i] = {key, i};
        }
        auto expected = items;
        auto by_key = [](const Tagged& a, const Tagged& b) { return a.key < b.key; };
        std::stable_sort(expected.begin(), expected.end(), by_key);
        parallel_sort(items, by_key, min_chunk);
        ASSERT_EQ(items, expected) << "n=" << n << " shape=" << shape << " min_chunk=" << min_chunk;
      }
    }
  }
}

TEST(PoolSort, CustomOrderSubrangeAndDefaultOrder) {
  std::vector<int> v(100000);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int>((i * 7919) % 100003);
  auto expected = v;
  std::sort(expected.begin() + 10, expected.end() - 10, std::greater<>());
  parallel_sort(std::span<int>(v).subspan(10, v.size() - 20), std::greater<>(), 100);
  EXPECT_EQ(v, expected);

  parallel_sort(v);
  EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
}

TEST(PoolSort, BrokenOrderingKeepsEveryItem) {
  // NaN makes `<` on doubles no strict weak ordering; the order is then unspecified, but the
  // items must all still be there.
  std::mt19937 rng(3);
  std::vector<double> v(50000);
  for (double& x : v) x = rng() % 7 == 0 ? std::nan("") : static_cast<double>(rng() % 1000);
  auto bits = [](const std::vector<double>& xs) {
    std::multiset<uint64_t> out;
    for (double x : xs) {
      uint64_t b;
      std::memcpy(&b, &x, sizeof b);
      out.insert(b);
    }
    return out;
  };
  auto before = bits(v);
  parallel_sort(v, std::less<>(), 64);
  EXPECT_EQ(bits(v), before);
}

TEST(PoolSort, ItemsWithoutDefaultConstructorAreSorted) {
  std::vector<NoDefault> v;
  for (size_t i = 0; i < 40000; ++i) v.emplace_back((i * 31) % 40000);
  parallel_sort(v, [](const NoDefault& a, const NoDefault& b) { return a.value < b.value; }, 16);
  for (size_t i = 0; i < v.size(); ++i) ASSERT_EQ(v[i].value, i);
}

// ---------------------------------------------------------------------------------------------
// Exceptions

TEST(PoolErrors, FirstExceptionReachesTheCallerAfterEveryChunkStopped) {
  enum class Kind { fault, runtime, integer };
  struct Case {
    const char* name;
    Kind kind;
    std::function<bool(size_t begin, size_t end, size_t count)> throws_here;
  };
  const Case cases[] = {
      {"first chunk", Kind::fault, [](size_t b, size_t, size_t) { return b == 0; }},
      {"last chunk", Kind::runtime, [](size_t, size_t e, size_t n) { return e == n; }},
      {"middle", Kind::integer, [](size_t b, size_t e, size_t n) { return b <= n / 2 && n / 2 < e; }},
      {"every chunk", Kind::fault, [](size_t, size_t, size_t) { return true; }},
  };
  for (const Case& c : cases) {
    for (size_t count : {10u, 100000u}) {  // inline and pooled
      std::atomic<int> running{0};
      std::atomic<bool> overlapped_return{false};
      bool caught = false;
      try {
        parallel_for(count, 8, [&](size_t begin, size_t end) {
          running.fetch_add(1);
          std::this_thread::sleep_for(std::chrono::microseconds(200));
          running.fetch_sub(1);
          if (c.throws_here(begin, end, count)) {
            if (c.kind == Kind::fault) throw Fault("broken at " + std::to_string(begin));
            if (c.kind == Kind::runtime) throw std::runtime_error("runtime");
            throw 7;
          }
        });
      } catch (const Fault& f) {
        caught = c.kind == Kind::fault && std::string(f.what()).rfind("broken at ", 0) == 0;
        overlapped_return = running.load() != 0;
      } catch (const std::runtime_error& e) {
        caught = c.kind == Kind::runtime && std::string(e.what()) == "runtime";
        overlapped_return = running.load() != 0;
      } catch (int v) {
        caught = c.kind == Kind::integer && v == 7;
        overlapped_return = running.load() != 0;
      }
      EXPECT_TRUE(caught) << c.name << " count=" << count;
      EXPECT_FALSE(overlapped_return) << c.name << ": returned while a chunk still ran";
    }
  }
  // The pool is still fine afterwards.
  auto v = parallel_map<size_t>(100000, 1, [](size_t i) { return i; });
  EXPECT_EQ(v[99999], 99999u);
}

TEST(PoolErrors, FaultsFromMapFoldAndSortReachTheCaller) {
  auto thrower = [](size_t i) -> int {
    if (i == 77777) throw Fault("map fault");
    return 0;
  };
  EXPECT_THROW(parallel_map<int>(100000, 1, thrower), Fault);
  EXPECT_THROW(parallel_fold(
                   100000, 1, 0,
                   [](size_t b, size_t e) -> int {
                     if (b <= 500 && 500 < e) throw Fault("fold fault");
                     return 0;
                   },
                   [](int a, int b) { return a + b; }),
               Fault);
  std::vector<int> v(100000);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int>(v.size() - i);
  EXPECT_THROW(parallel_sort(
                   v,
                   [](int a, int b) {
                     if (a == 31337 || b == 31337) throw Fault("sort fault");
                     return a < b;
                   },
                   128),
               Fault);
}

// ---------------------------------------------------------------------------------------------
// Nesting and concurrent callers

uint64_t nested_sum(int depth, size_t width) {
  if (depth == 0) return 1;
  return parallel_fold(
      width, 1, uint64_t{0},
      [&](size_t begin, size_t end) {
        uint64_t s = 0;
        for (size_t i = begin; i < end; ++i) s += nested_sum(depth - 1, width);
        return s;
      },
      [](uint64_t a, uint64_t b) { return a + b; });
}

TEST(PoolNesting, NestedCallsFromTasksComplete) {
  EXPECT_EQ(nested_sum(3, 24), 24u * 24 * 24);
  // A sort inside every chunk of an outer loop.
  std::vector<std::vector<int>> rows(64, std::vector<int>(5000));
  parallel_for(rows.size(), 1, [&](size_t begin, size_t end) {
    for (size_t r = begin; r < end; ++r) {
      for (size_t i = 0; i < rows[r].size(); ++i) rows[r][i] = static_cast<int>((i * 37 + r) % 5000);
      parallel_sort(rows[r], std::less<>(), 64);
    }
  });
  for (auto& row : rows) ASSERT_TRUE(std::is_sorted(row.begin(), row.end()));
}

TEST(PoolNesting, NestedFaultReachesTheOutermostCaller) {
  EXPECT_THROW(parallel_for(1000, 1,
                            [](size_t begin, size_t end) {
                              parallel_for(1000, 1, [&](size_t b, size_t) {
                                if (begin <= 500 && 500 < end && b == 0) throw Fault("deep");
                              });
                            }),
               Fault);
}

TEST(PoolConcurrency, SeveralCallerThreadsAtOnce) {
  constexpr int kCallers = 8;
  std::atomic<int> failures{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < kCallers; ++t) {
    callers.emplace_back([&, t] {
      std::mt19937 rng(t);
      for (int round = 0; round < 60; ++round) {
        size_t n = 1 + rng() % 20000;
        auto m = parallel_map<size_t>(n, 1 + rng() % 64, [&](size_t i) { return i * 3 + t; });
        for (size_t i = 0; i < n; ++i) failures += m[i] != i * 3 + t;
        uint64_t sum = parallel_fold(
            n, 1 + rng() % 64, uint64_t{0},
            [](size_t b, size_t e) {
              uint64_t s = 0;
              for (size_t i = b; i < e; ++i) s += i;
              return s;
            },
            [](uint64_t a, uint64_t b) { return a + b; });
        failures += sum != uint64_t{n} * (n - 1) / 2;
        std::vector<int> v(n);
        for (size_t i = 0; i < n; ++i) v[i] = static_cast<int>(rng() % 1000);
        parallel_sort(v, std::less<>(), 256);
        failures += !std::is_sorted(v.begin(), v.end());
        if (round % 10 == 0) failures += nested_sum(2, 16) != 256;
      }
    });
  }
  for (auto& c : callers) c.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST(PoolConcurrency, CallerWaitingOnASlowJobDoesNotBlockOthers) {
  if (thread_count() == 1) GTEST_SKIP() << "single-threaded pool";
  std::atomic<bool> release{false};
  std::thread slow([&] {
    parallel_for(2, 1, [&](size_t, size_t) {
      while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
  });
  // While that job sits on (at most) two threads, other callers still get their work done.
  for (int i = 0; i < 50; ++i) {
    auto v = parallel_map<size_t>(10000, 1, [](size_t k) { return k + 1; });
    EXPECT_EQ(v.back(), 10000u);
  }
  release = true;
  slow.join();
}

// ---------------------------------------------------------------------------------------------
// fork()

bool child_work_ok() {
  auto v = parallel_map<size_t>(200000, 1, [](size_t i) { return i * 2; });
  for (size_t i = 0; i < v.size(); ++i)
    if (v[i] != i * 2) return false;
  std::vector<int> s(100000);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int>(s.size() - i);
  parallel_sort(s, std::less<>(), 64);
  return std::is_sorted(s.begin(), s.end()) && nested_sum(2, 20) == 400;
}

TEST(PoolFork, ChildUsesThePoolAfterFork) {
  // Workers that have just finished a chunk may still be freeing memory when the caller forks
  // (see ForkWhileOtherThreadsUseThePool for why that hangs under the sanitizers).
  if (kAnySanitizer) GTEST_SKIP() << "the sanitizer allocator does not survive fork with busy threads";
  const size_t parent_threads = thread_count();  // the parent's pool is running
  int code = run_in_child([&] {
    // The setting was read when the parent's pool started; the child keeps that size.
    setenv("TEVRIN_NUM_THREADS", parent_threads == 2 ? "3" : "2", 1);
    if (!child_work_ok()) return 2;
    if (thread_count() != parent_threads) return 3;
    // The child got workers of its own.
    if (worker_thread_count() != parent_threads - 1) return 4;
    // A grandchild too.
    pid_t pid = fork();
    if (pid == 0) _exit(child_work_ok() ? 0 : 5);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 6;
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(child_work_ok());  // the parent is unaffected
}

TEST(PoolFork, ForkWhileOtherThreadsUseThePool) {
  // The sanitizer runtimes' allocators take an internal lock that fork() does not hand over,
  // so a child forked while other threads allocate can hang inside malloc before our code runs.
  if (kAnySanitizer) GTEST_SKIP() << "the sanitizer allocator does not survive fork with busy threads";
  std::atomic<bool> stop{false};
  std::vector<std::thread> busy;
  for (int t = 0; t < 3; ++t) {
    busy.emplace_back([&] {
      while (!stop.load()) {
        auto v = parallel_map<size_t>(50000, 1, [](size_t i) { return i; });
        if (v.back() != 49999) std::abort();
      }
    });
  }
  for (int i = 0; i < 20; ++i) {
    int code = run_in_child([] { return child_work_ok() ? 0 : 2; });
    EXPECT_EQ(code, 0) << "fork " << i;
    if (code != 0) break;  // the busy threads are still joined below
  }
  stop = true;
  for (auto& b : busy) b.join();
}

// ---------------------------------------------------------------------------------------------
// TEVRIN_NUM_THREADS, checked in fresh processes (the setting is read once per process).

// Not tests of their own: probes that the tests below run in a fresh copy of this program, which
// write their findings to the file named by TEVRIN_POOL_PROBE_OUT.
const char* probe_output() { return std::getenv("TEVRIN_POOL_PROBE_OUT"); }

// Writes "<N> <workers before> <workers after small calls> <workers after start> <distinct
// threads that ran chunks>".
TEST(PoolProbe, Report) {
  const char* out = probe_output();
  if (out == nullptr) GTEST_SKIP() << "run by PoolEnvironment only";
  size_t before = worker_thread_count();
  parallel_for(10, 8, [](size_t, size_t) {});
  auto small = parallel_map<int>(100, 1000, [](size_t i) { return static_cast<int>(i); });
  size_t after_small = worker_thread_count();
  size_t n = thread_count();
  size_t after_start = worker_thread_count();
  std::mutex mutex;
  std::set<std::thread::id> seen;
  parallel_for(n * pool::kChunksPerThread, 1, [&](size_t, size_t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    std::lock_guard lock(mutex);
    seen.insert(std::this_thread::get_id());
  });
  std::ofstream(out) << n << ' ' << before << ' ' << after_small << ' ' << after_start << ' '
                     << seen.size() << '\n';
}

// In a process that never had a thread (so no cached thread stack to reuse), caps the address
// space so that no worker stack fits, then writes the texts of the two faults that follow,
// then whether the pool works once the cap is lifted.
TEST(PoolProbe, StartFailure) {
  const char* out = probe_output();
  if (out == nullptr) GTEST_SKIP() << "run by PoolStart only";
  std::ofstream report(out);
  rlimit original;
  getrlimit(RLIMIT_AS, &original);
  long pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  rlimit tight = original;
  tight.rlim_cur = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (2 << 20);
  ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      if (attempt == 0) thread_count();
      else parallel_for(100000, 1, [](size_t, size_t) {});
      report << "started\n";
    } catch (const Fault& f) {
      report << f.what() << '\n';
    }
  }
  ASSERT_EQ(setrlimit(RLIMIT_AS, &original), 0);
  report << (child_work_ok() ? "recovered" : "broken") << '\n';
}

// Starts the pool (slowly: many workers) on one thread while the main thread forks; every
// child must be able to start a pool of its own. Writes the number of children that failed.
TEST(PoolProbe, ForkDuringStart) {
  const char* out = probe_output();
  if (out == nullptr) GTEST_SKIP() << "run by PoolFork only";
  std::thread starter([] { thread_count(); });
  std::this_thread::sleep_for(std::chrono::microseconds(200));
  int failed = 0;
  for (int i = 0; i < 10; ++i) {
    failed += run_in_child([] {
      alarm(20);
      return child_work_ok() ? 0 : 2;
    }) != 0;
  }
  starter.join();
  std::ofstream(out) << failed << '\n';
}

// Runs the probe `test` in a fresh process with TEVRIN_NUM_THREADS set to `value` (unset when
// null) and returns what it wrote.
std::string run_probe(const char* test, const char* value) {
  char path[] = "/tmp/tevrin-pool-probe-XXXXXX";
  int fd = mkstemp(path);
  close(fd);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "TEVRIN_NUM_THREADS=", 19) != 0) env.emplace_back(*e);
  }
  if (value) env.push_back(std::string("TEVRIN_NUM_THREADS=") + value);
  env.push_back(std::string("TEVRIN_POOL_PROBE_OUT=") + path);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string filter = std::string("--gtest_filter=PoolProbe.") + test;
  char* argv[] = {const_cast<char*>("test_pool"), filter.data(), nullptr};

  pid_t pid = fork();
  if (pid == 0) {
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    alarm(60);
    execve("/proc/self/exe", argv, envp.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "probe " << test << " with " << (value ? value : "(unset)");
  return text;
}

struct ProbeResult {
  size_t n = 0, before = 0, after_small = 0, after_start = 0, distinct = 0;
};

ProbeResult probe(const char* value) {
  std::istringstream in(run_probe("Report", value));
  ProbeResult r;
  in >> r.n >> r.before >> r.after_small >> r.after_start >> r.distinct;
  return r;
}

TEST(PoolFork, ForkWhileThePoolStarts) {
  if (kAnySanitizer) GTEST_SKIP() << "the sanitizer allocator does not survive fork with busy threads";
  EXPECT_EQ(run_probe("ForkDuringStart", "256"), "0\n");
}

TEST(PoolStart, FailureIsAFaultAndTheNextCallRetries) {
  if (kAnySanitizer) GTEST_SKIP() << "address-space limits upset the sanitizer runtimes";
  std::istringstream in(run_probe("StartFailure", "4"));
  const std::string prefix = "The global thread pool has not been initialized.";
  std::string first, second, after;
  std::getline(in, first);
  std::getline(in, second);
  std::getline(in, after);
  EXPECT_EQ(first.rfind(prefix + " ", 0), 0u) << first;
  EXPECT_GT(first.size(), prefix.size() + 1) << "no explanation after the fixed text";
  EXPECT_EQ(second.rfind(prefix, 0), 0u) << second;
  EXPECT_EQ(after, "recovered");
}

TEST(PoolEnvironment, ThreadCountSettingIsHonouredOrIgnored) {
  const ProbeResult unset = probe(nullptr);
  ASSERT_GE(unset.n, 1u);
  struct Case {
    const char* value;
    size_t expected;  // 0: ignored, same as unset
  };
  const Case cases[] = {
      {"1", 1}, {"3", 3}, {"16", 16}, {"0003", 3}, {"5000", pool::kMaxThreads},
      {"", 0}, {"0", 0}, {"-2", 0}, {"+4", 0}, {" 4", 0}, {"4 ", 0}, {"4x", 0}, {"abc", 0},
      {"2.5", 0}, {"99999999999999999999999", 0},
  };
  for (const Case& c : cases) {
    ProbeResult r = probe(c.value);
    const size_t expected = c.expected ? c.expected : unset.n;
    EXPECT_EQ(r.n, expected) << "TEVRIN_NUM_THREADS='" << c.value << "'";
    // Small calls ran inline without starting the pool; starting made N - 1 workers; the
    // chunks ran on no more than N threads, the caller included.
    EXPECT_EQ(r.before, 0u) << c.value;
    EXPECT_EQ(r.after_small, 0u) << c.value;
    EXPECT_EQ(r.after_start, expected - 1) << c.value;
    EXPECT_GE(r.distinct, 1u);
    EXPECT_LE(r.distinct, expected) << c.value;
    if (expected == 1) {
      EXPECT_EQ(r.distinct, 1u);
    }
  }
}

}  // namespace
