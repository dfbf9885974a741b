// The worker pool itself: lazy start, the job list that workers steal chunks from, waiting,
// error hand-back, and the fork handlers that leave a child with a pool it can restart.
#include "platform/pool/pool.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/fault/fault.h"

namespace tevrin::pool {
namespace {

// One parallel call. Shared by the caller and the workers that picked it up; whoever holds a
// reference may still touch it, so the last chunk's notify never races the caller's return.
struct Job {
  Job(size_t n, FunctionRef<void(size_t)> b) : body(b), chunks(n) {}

  FunctionRef<void(size_t)> body;
  const size_t chunks;
  std::atomic<size_t> next{0};  // next chunk to claim; may run past `chunks`
  std::atomic<size_t> done{0};  // chunks finished or skipped
  std::atomic<bool> failed{false};
  std::exception_ptr error;  // written once, by the thread that set `failed`

  std::mutex mutex;
  std::condition_variable finished_cv;
  bool finished = false;

  void finish(size_t n) {
    if (done.fetch_add(n, std::memory_order_acq_rel) + n == chunks) {
      std::lock_guard lock(mutex);
      finished = true;
      finished_cv.notify_one();
    }
  }

  void run(size_t k) {
    if (!failed.load(std::memory_order_relaxed)) {
      try {
        body(k);
      } catch (...) {
        if (!failed.exchange(true, std::memory_order_acq_rel)) error = std::current_exception();
        // Nothing that has not started yet will run: count it as done in one step.
        size_t unclaimed = next.exchange(chunks, std::memory_order_acq_rel);
        if (unclaimed < chunks) finish(chunks - unclaimed);
      }
    }
    finish(1);
  }

  // Runs chunks until none is left to claim.
  void drain() {
    for (;;) {
      size_t k = next.fetch_add(1, std::memory_order_relaxed);
      if (k >= chunks) return;
      run(k);
    }
  }

  void wait() {
    for (int spin = 0; spin < 2000; ++spin) {
      if (done.load(std::memory_order_acquire) == chunks) return;
      if (spin >= 64) std::this_thread::yield();
    }
    std::unique_lock lock(mutex);
    finished_cv.wait(lock, [&] { return finished; });
  }
};

// The running pool. Never freed: workers block on it until the process ends, and after a fork
// or a failed start it is set aside (kept reachable) rather than destroyed.
struct State {
  std::mutex mutex;
  std::condition_variable work_cv;
  std::vector<std::shared_ptr<Job>> jobs;  // jobs that may still have chunks to claim
  std::atomic<uint64_t> generation{0};     // bumped under `mutex` for each new job
  size_t sleeping = 0;
  bool stop = false;  // set only when a start fails half way
  State* retired_next = nullptr;
};

struct WorkerStart {
  State* state;
};

std::mutex g_start_mutex;  // held by fork's prepare handler too, so a child never inherits it locked
std::atomic<State*> g_state{nullptr};
State* g_retired = nullptr;  // states left behind by fork or a failed start
size_t g_threads = 0;        // N, fixed on first start

size_t cpu_count() {
#ifdef __linux__
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<size_t>(n);
  }
#endif
  unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

// TEVRIN_NUM_THREADS as a positive count, or 0 when it is unset or not a positive integer.
size_t threads_from_environment() {
  const char* text = std::getenv("TEVRIN_NUM_THREADS");
  if (text == nullptr || *text == '\0') return 0;
  size_t value = 0;
  for (std::string_view digits(text); char c : digits) {
    if (c < '0' || c > '9') return 0;
    if (value > (SIZE_MAX - 9) / 10) return 0;
    value = value * 10 + static_cast<size_t>(c - '0');
  }
  return std::min(value, kMaxThreads);
}

// Called with s.mutex held.
std::shared_ptr<Job> find_job(State& s) {
  // Newest first: a nested job is what its outer chunk is waiting for.
  for (auto it = s.jobs.rbegin(); it != s.jobs.rend(); ++it) {
    if ((*it)->next.load(std::memory_order_relaxed) < (*it)->chunks) return *it;
  }
  return nullptr;
}

void* worker_main(void* arg) {
  State& s = *static_cast<WorkerStart*>(arg)->state;
  delete static_cast<WorkerStart*>(arg);
  std::unique_lock lock(s.mutex);
  for (;;) {
    if (s.stop) return nullptr;
    if (std::shared_ptr<Job> job = find_job(s)) {
      lock.unlock();
      job->drain();
      job.reset();
      lock.lock();
      continue;
    }
    // Calls often come in quick succession (one per record): look for a new job for a moment
    // before going to sleep.
    uint64_t seen = s.generation.load(std::memory_order_relaxed);
    lock.unlock();
    bool more = false;
    for (int spin = 0; spin < 256 && !more; ++spin) {
      std::this_thread::yield();
      more = s.generation.load(std::memory_order_relaxed) != seen;
    }
    lock.lock();
    if (more || s.generation.load(std::memory_order_relaxed) != seen) continue;
    ++s.sleeping;
    s.work_cv.wait(lock, [&] { return s.stop || s.generation.load(std::memory_order_relaxed) != seen; });
    --s.sleeping;
  }
}

void retire(State* s) {
  s->retired_next = g_retired;
  g_retired = s;
}

void before_fork() { g_start_mutex.lock(); }
void after_fork_in_parent() { g_start_mutex.unlock(); }
void after_fork_in_child() {
  // The workers did not come along; their state (mutexes and condition variables that other
  // threads may have been holding or waiting on) cannot be trusted either. Start afresh on the
  // next call.
  if (State* s = g_state.load(std::memory_order_relaxed)) {
    retire(s);
    g_state.store(nullptr, std::memory_order_relaxed);
  }
  g_start_mutex.unlock();
}

// Registered when the library is loaded, before any thread can hold g_start_mutex: a fork that
// comes while another thread is starting the pool must find them in place, or the child would
// inherit the start lock held by a thread it does not have. 0, or the registration's error.
const int g_fork_handlers_status = pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child);

[[noreturn]] void start_failed(State* s, size_t started, size_t wanted, int error) {
  {
    std::lock_guard lock(s->mutex);
    s->stop = true;
  }
  s->work_cv.notify_all();
  retire(s);
  throw Fault("The global thread pool has not been initialized. Starting worker thread " +
              std::to_string(started + 1) + " of " + std::to_string(wanted) +
              " failed: " + std::system_category().message(error) + ".");
}

State& start_locked() {
  if (g_threads == 0) {
    size_t n = threads_from_environment();
    g_threads = n > 0 ? n : cpu_count();
  }
  if (g_fork_handlers_status != 0) {
    throw Fault("The global thread pool has not been initialized. Registering the fork handlers failed: " +
                std::system_category().message(g_fork_handlers_status) + ".");
  }
  auto* s = new State();
  size_t wanted = g_threads - 1;
  // Workers take no signals: they belong to whichever thread the application expects.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  for (size_t i = 0; i < wanted; ++i) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    auto* start = new WorkerStart{s};
    int rc = pthread_create(&thread, &attr, worker_main, start);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
      delete start;
      pthread_sigmask(SIG_SETMASK, &previous, nullptr);
      start_failed(s, i, wanted, rc);
    }
#ifdef __GLIBC__
    pthread_setname_np(thread, "tevrin-worker");
#endif
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  g_state.store(s, std::memory_order_release);
  return *s;
}

State& state() {
  if (State* s = g_state.load(std::memory_order_acquire)) return *s;
  std::lock_guard lock(g_start_mutex);
  if (State* s = g_state.load(std::memory_order_relaxed)) return *s;
  return start_locked();
}

}  // namespace

size_t thread_count() {
  state();
  return g_threads;
}

size_t chunk_count(size_t count, size_t min_chunk) {
  if (count == 0) return 0;
  min_chunk = std::max<size_t>(min_chunk, 1);
  size_t most = count / min_chunk;
  if (most < 2) return 1;
  size_t n = thread_count();
  if (n == 1) return 1;
  return std::min(most, n * kChunksPerThread);
}

namespace detail {

void run_chunks(size_t chunks, FunctionRef<void(size_t)> body) {
  if (chunks == 0) return;
  if (chunks == 1) return body(0);
  State& s = state();
  if (g_threads == 1) {
    for (size_t k = 0; k < chunks; ++k) body(k);
    return;
  }
  auto job = std::make_shared<Job>(chunks, body);
  job->next.store(1, std::memory_order_relaxed);  // chunk 0 is the caller's
  size_t wake;
  {
    std::lock_guard lock(s.mutex);
    s.jobs.push_back(job);
    s.generation.fetch_add(1, std::memory_order_relaxed);
    wake = std::min(chunks - 1, s.sleeping);
  }
  for (size_t i = 0; i < wake; ++i) s.work_cv.notify_one();
  job->run(0);
  job->drain();
  {
    std::lock_guard lock(s.mutex);
    auto it = std::find(s.jobs.begin(), s.jobs.end(), job);
    if (it != s.jobs.end()) s.jobs.erase(it);
  }
  job->wait();
  if (job->error) std::rethrow_exception(job->error);
}

}  // namespace detail

void parallel_for(size_t count, size_t min_chunk, FunctionRef<void(size_t, size_t)> body) {
  size_t chunks = chunk_count(count, min_chunk);
  if (chunks == 1) return body(0, count);
  detail::run_chunks(chunks, [&](size_t k) {
    ChunkBounds b = chunk_bounds(count, chunks, k);
    body(b.begin, b.end);
  });
}

}  // namespace tevrin::pool
