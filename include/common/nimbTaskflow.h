// A small task-graph library with the shape of Taskflow: graphs of tasks (`tf::Taskflow`),
// task handles with `precede`/`succeed` (`tf::Task`), module tasks that run a whole graph as one
// task, and an executor (`tf::Executor`) whose worker threads run graphs and hand back a future
// (`tf::Future`). The push and the export build their work as such graphs.
//
// Guarantees every user relies on:
// - The thread that calls `run` (Rhino's user-interface thread) never runs a task body, neither
//   in `run` nor while it waits on the future (`wait_for`, `wait`, `get`).
// - A task body runs start to finish on one worker thread, and that worker runs nothing else
//   meanwhile. The renderer library keeps one open node per thread, so a body that begins a
//   node may rely on no other body touching that thread's node until it returns.
// - A task starts only after all its predecessors finished. A module task's successors start
//   only after every task of the module's graph (and of modules nested in it) finished.
// - An empty graph, and an empty module, complete at once.
// - The first exception a task body throws is kept; tasks of that run that have not started by
//   then are skipped (running ones finish), and `Future::get` rethrows it. Nothing escapes a
//   worker, and a future destroyed unread drops the exception quietly.
// - `Future::cancel` stops a run the same way without an exception.
// - `~Executor` waits for every run it started and joins its workers.
//
// Contract for callers (broken contracts are programming errors):
// - A graph is built on one thread and not changed while a run of it (or of a graph that
//   composes it) is going; it must outlive that run. Graphs must be acyclic, modules included.
// - A task body must not wait for a run of the executor it runs on.
//
// Thread safety: `Executor::run`, `Executor::wait_for_all`, `Executor::num_workers` and every
// member of `Future` may be called from any thread. `Taskflow` and `Task` are not thread-safe:
// build a graph on one thread.
#pragma once

#include <chrono>
#include <exception>
#include <concepts>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tf {

class Taskflow;
class Executor;

namespace detail {
struct Graph;
struct Node;
struct RunState;
struct ExecutorState;
// Stops a run (no new task starts). True when the run had not finished yet.
bool cancelRun(RunState& run);
// Hands the run's first exception to the caller (empty when there was none); once only.
std::exception_ptr takeError(RunState& run);
}  // namespace detail

// A handle to one task of a graph. Copyable; a default-constructed handle is empty ("none") and
// only `empty()` and comparison may be used on it.
class Task {
 public:
  Task() = default;

  bool empty() const { return node_ == nullptr; }
  explicit operator bool() const { return node_ != nullptr; }
  bool operator==(const Task&) const = default;

  // This task runs before each of the given tasks (all of the same graph).
  // Throws ContractViolation (a std::invalid_argument) for an empty handle or a task of another
  // graph.
  template <typename... Tasks>
  Task& precede(const Tasks&... tasks) {
    (precedeOne(tasks), ...);
    return *this;
  }
  // Each of the given tasks runs before this one.
  template <typename... Tasks>
  Task& succeed(const Tasks&... tasks) {
    (tasks.precedeOne(*this), ...);
    return *this;
  }

  Task& name(const std::string& text);
  const std::string& name() const;
  std::size_t num_successors() const;
  std::size_t num_predecessors() const;
  // True for a placeholder (a task without a body and without a module).
  bool is_placeholder() const;

 private:
  friend class Taskflow;
  explicit Task(detail::Node* node) : node_(node) {}
  void precedeOne(const Task& other) const;

  detail::Node* node_ = nullptr;
};

// A graph of tasks. Movable (task handles stay valid), not copyable.
class Taskflow {
 public:
  Taskflow();
  explicit Taskflow(const std::string& name);
  Taskflow(Taskflow&&) noexcept;
  Taskflow& operator=(Taskflow&&) noexcept;
  Taskflow(const Taskflow&) = delete;
  Taskflow& operator=(const Taskflow&) = delete;
  ~Taskflow();

  // A task that runs the callable (no arguments; its result is ignored).
  template <typename C>
  requires std::invocable<C&> Task emplace(C&& callable) {
    return addWork(std::function<void()>([c = std::forward<C>(callable)]() mutable { (void)std::invoke(c); }));
  }
  // An empty task: it only orders others.
  Task placeholder();
  // A module task that runs the whole of `other` as one task; `other` is not copied and must
  // outlive every run that includes it. Modules nest. Throws ContractViolation when `other`
  // is this graph.
  Task composed_of(Taskflow& other);

  void name(const std::string& text);
  const std::string& name() const;
  std::size_t num_tasks() const;
  bool empty() const;
  // Removes every task; handles to them become dangling.
  void clear();

 private:
  friend class Executor;
  friend struct detail::ExecutorState;
  Task addWork(std::function<void()> work);

  std::unique_ptr<detail::Graph> graph_;
};

// The result of one run. A `std::future` that can also cancel its run. Its destructor neither
// blocks nor cancels.
template <typename T>
class Future : public std::future<T> {
 public:
  Future() = default;
  Future(Future&&) noexcept = default;
  Future& operator=(Future&&) noexcept = default;

  // Waits for the run, then rethrows its first exception, if any. Call it on this type (not
  // through a `std::future`): the run's exception is handed over here, not by the promise.
  void get() {
    std::future<T>::get();
    if (std::exception_ptr error = run_ ? detail::takeError(*run_) : nullptr) std::rethrow_exception(std::move(error));
  }

  // Stops the run: tasks that have not started are skipped, running ones finish, then the
  // future becomes ready (without an exception unless a task threw one first). True when the
  // run was still going.
  bool cancel() { return run_ != nullptr && detail::cancelRun(*run_); }

 private:
  friend class Executor;
  Future(std::future<T>&& future, std::shared_ptr<detail::RunState> run)
      : std::future<T>(std::move(future)), run_(std::move(run)) {}

  // Kept alive by the future so that the exception has one owner on the caller's side: the
  // workers let go of it before the future becomes ready, and only the caller frees it.
  std::shared_ptr<detail::RunState> run_;
};

// A fixed set of worker threads that runs graphs.
class Executor {
 public:
  // `workers` threads; 0 (what hardware_concurrency() gives when it cannot tell) means 1.
  explicit Executor(std::size_t workers = std::thread::hardware_concurrency());
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;
  // Waits for every run, then joins the workers.
  ~Executor();

  // Starts one run of the graph and returns at once. Any thread.
  Future<void> run(Taskflow& taskflow);
  // Blocks until every run started so far has finished. Not from a task body.
  void wait_for_all();
  std::size_t num_workers() const;
  // The index of the calling worker of this executor (0 .. num_workers()-1), or -1 when the
  // caller is not one of its workers.
  int this_worker_id() const;

 private:
  std::unique_ptr<detail::ExecutorState> state_;
};

}  // namespace tf
