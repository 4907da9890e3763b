// The executor is a plain pool of std::thread workers, each with its own ready queue; an idle
// worker steals from the others. A task costs one uncontended lock of its worker's queue, so the
// cost per task does not grow with the number of workers as one shared queue's did.
//
// Why not oneTBB underneath: a task arena does not own its threads. oneTBB 2021's workers
// belong to one process-wide pool that by default holds hardware_concurrency - 1 threads, so an
// arena asked for hardware_concurrency slots runs one task fewer at a time (and prints a
// "TBB Warning" to stderr); raising the limit takes a process-wide `global_control`. Those
// workers also outlive the executor, so "the destructor joins its workers" cannot hold for a
// plug-in module that may be unloaded. Finally Debian's libtbb is not built for
// ThreadSanitizer, which then cannot see the hand-off between the caller and a task.
//
// How a run works: every graph (the top one and each module as it is reached) gets a Frame
// with one countdown of unfinished predecessors per task and a countdown of unfinished tasks.
// A task whose predecessors are done goes on a queue. A module task does not wait on a
// worker for its graph (that would let the waiting worker run other tasks in the middle of its
// own, or block it): reaching it opens a Frame for its graph, and the module task completes
// when that Frame's last task completes. So a worker only ever runs one body at a time and the
// queues are the only place where work waits.
#include "nimbTaskflow.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <algorithm>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "failureBoundary.h"

namespace tf {
namespace detail {

struct Node {
  Graph* graph = nullptr;
  std::size_t index = 0;
  std::string name;
  std::function<void()> work;  // empty for placeholders and modules
  Taskflow* module = nullptr;
  std::vector<std::size_t> successors;
  std::size_t predecessors = 0;
};

struct Graph {
  std::string name;
  std::vector<std::unique_ptr<Node>> nodes;
};

struct RunState {
  std::atomic<bool> cancelled{false};
  std::atomic<bool> finished{false};
  std::mutex errorMutex;
  // The first exception of the run, under errorMutex. It stays here, not in the promise: a
  // promise's shared state may be freed by the worker after the caller has read and dropped the
  // exception, and the exception's reference count lives in the uninstrumented C++ runtime, so
  // ThreadSanitizer would see the worker free an object the caller read without ordering. Kept
  // here, the exception's last owner is always the caller's future.
  std::exception_ptr error;
  std::promise<void> promise;

  void fail(std::exception_ptr e) {
    {
      std::lock_guard lock(errorMutex);
      if (!error) error = std::move(e);
    }
    cancelled.store(true);
  }
};

// One graph being run: the top graph of a run, or a module reached inside it.
struct Frame {
  const Graph* graph = nullptr;
  Frame* parent = nullptr;  // null for the top graph
  std::size_t parentNode = 0;
  std::shared_ptr<RunState> run;
  std::unique_ptr<std::atomic<std::size_t>[]> pending;  // unfinished predecessors per task
  std::atomic<std::size_t> remaining{0};                // unfinished tasks
};

struct WorkItem {
  Frame* frame = nullptr;
  std::size_t node = 0;
};

thread_local const ExecutorState* currentExecutor = nullptr;
thread_local int currentWorker = -1;

// One worker's queue. Its owner adds at the back and takes from the front (first in, first out,
// so one worker runs independent tasks in the order they became ready); idle workers steal from
// the back. A plain mutex per queue: it is almost never contended, since each worker mostly
// touches its own.
struct WorkerQueue {
  std::mutex mutex;
  std::deque<WorkItem> items;
};

struct ExecutorState {
  std::mutex mutex;  // activeRuns
  std::condition_variable allDone;
  std::size_t activeRuns = 0;

  std::vector<std::unique_ptr<WorkerQueue>> queues;  // one per worker
  // Sleeping without a shared count of queued items (which every task would have to touch): a
  // worker that found nothing announces itself in `sleepers`, then, holding sleepMutex, looks at
  // every queue once more and waits for `epoch` to move. A pusher adds its items first and then
  // reads `sleepers` (both sequentially consistent, so one of the two sees the other); when
  // someone sleeps it moves `epoch` under sleepMutex and wakes them.
  std::atomic<std::size_t> sleepers{0};
  std::atomic<std::size_t> nextQueue{0};  // where work from outside the workers goes next
  std::mutex sleepMutex;
  std::condition_variable wake;
  std::uint64_t epoch = 0;  // under sleepMutex
  bool stopping = false;    // under sleepMutex
  std::vector<std::thread> workers;

  void startWorkers(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) queues.push_back(std::make_unique<WorkerQueue>());
    workers.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      workers.emplace_back([this, i] { workerLoop(i); });
    }
  }

  void stopWorkers() {
    {
      std::lock_guard lock(sleepMutex);
      stopping = true;
    }
    wake.notify_all();
    for (std::thread& worker : workers) worker.join();
  }

  void workerLoop(std::size_t index) {
    currentExecutor = this;
    currentWorker = static_cast<int>(index);
    WorkItem item;
    for (;;) {
      if (take(index, item)) {
        execute(item);
        continue;
      }
      std::unique_lock lock(sleepMutex);
      sleepers.fetch_add(1);
      const std::uint64_t seen = epoch;
      const bool found = take(index, item);
      if (!found) {
        if (stopping) {
          sleepers.fetch_sub(1);
          return;  // every run has ended
        }
        wake.wait(lock, [&] { return stopping || epoch != seen; });
      }
      sleepers.fetch_sub(1);
      lock.unlock();
      if (found) execute(item);
    }
  }

  // The front of the worker's own queue, else the back of another's.
  bool take(std::size_t index, WorkItem& item) {
    const std::size_t count = queues.size();
    for (std::size_t k = 0; k < count; ++k) {
      WorkerQueue& queue = *queues[(index + k) % count];
      std::lock_guard lock(queue.mutex);
      if (queue.items.empty()) continue;
      if (k == 0) {
        item = queue.items.front();
        queue.items.pop_front();
      } else {
        item = queue.items.back();
        queue.items.pop_back();
      }
      return true;
    }
    return false;
  }

  // A worker queues what it made ready on its own queue and wakes others only for what it will
  // not take next itself; work from outside (a run starting) is spread over all queues.
  void enqueue(const std::vector<WorkItem>& items) {
    if (items.empty()) return;
    std::size_t wakeCount = items.size();
    if (currentExecutor == this) {
      WorkerQueue& own = *queues[static_cast<std::size_t>(currentWorker)];
      std::lock_guard lock(own.mutex);
      own.items.insert(own.items.end(), items.begin(), items.end());
      --wakeCount;
    } else {
      const std::size_t count = queues.size();
      const std::size_t share = (items.size() + count - 1) / count;
      const std::size_t first = nextQueue.fetch_add(1, std::memory_order_relaxed);
      for (std::size_t start = 0, k = 0; start < items.size(); start += share, ++k) {
        WorkerQueue& queue = *queues[(first + k) % count];
        const std::size_t end = std::min(items.size(), start + share);
        std::lock_guard lock(queue.mutex);
        queue.items.insert(queue.items.end(), items.begin() + static_cast<std::ptrdiff_t>(start),
                           items.begin() + static_cast<std::ptrdiff_t>(end));
      }
    }
    const std::size_t sleeping = sleepers.load();
    if (wakeCount == 0 || sleeping == 0) return;
    {
      std::lock_guard lock(sleepMutex);
      ++epoch;
    }
    // One sleeper per item: a flush of one or two small tasks must not wake every worker only for
    // all but one of them to find nothing and go back to sleep.
    if (wakeCount >= sleeping) {
      wake.notify_all();
    } else {
      for (std::size_t k = 0; k < wakeCount; ++k) wake.notify_one();
    }
  }

  // Opens a frame for `graph` and queues its tasks without predecessors. The graph is not empty.
  void openFrame(const Graph& graph, Frame* parent, std::size_t parentNode, std::shared_ptr<RunState> run) {
    auto* frame = new Frame;
    frame->graph = &graph;
    frame->parent = parent;
    frame->parentNode = parentNode;
    frame->run = std::move(run);
    const std::size_t count = graph.nodes.size();
    frame->pending = std::make_unique<std::atomic<std::size_t>[]>(count);
    frame->remaining.store(count);
    std::vector<WorkItem> ready;
    for (std::size_t i = 0; i < count; ++i) {
      frame->pending[i].store(graph.nodes[i]->predecessors);
      if (graph.nodes[i]->predecessors == 0) ready.push_back({frame, i});
    }
    // The graph is acyclic, so at least one task is ready and the frame cannot finish before
    // this loop has read everything it needs from it.
    enqueue(ready);
  }

  void execute(const WorkItem& item) {
    Frame* frame = item.frame;
    const Node& node = *frame->graph->nodes[item.node];
    RunState& run = *frame->run;
    if (!run.cancelled.load()) {
      if (node.module != nullptr) {
        const Graph& inner = *node.module->graph_;
        if (!inner.nodes.empty()) {
          // The module completes when its frame's last task does.
          openFrame(inner, frame, item.node, frame->run);
          return;
        }
      } else if (node.work) {
        try {
          node.work();
        } catch (...) {
          run.fail(std::current_exception());
        }
      }
    }
    complete(frame, item.node);
  }

  // A task of `frame` has finished (or was skipped): release its successors, then count it.
  void complete(Frame* frame, std::size_t index) {
    const Node& node = *frame->graph->nodes[index];
    std::vector<WorkItem> ready;
    for (std::size_t successor : node.successors) {
      if (frame->pending[successor].fetch_sub(1, std::memory_order_acq_rel) == 1) {
        ready.push_back({frame, successor});
      }
    }
    enqueue(ready);
    // Last touch of the frame unless this was its last task: another worker may finish the
    // remaining tasks and free the frame right after this decrement.
    if (frame->remaining.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    Frame* parent = frame->parent;
    const std::size_t parentNode = frame->parentNode;
    std::shared_ptr<RunState> run = std::move(frame->run);
    delete frame;
    if (parent != nullptr) {
      complete(parent, parentNode);
    } else {
      finishRun(*run);
    }
  }

  void finishRun(RunState& run) {
    run.finished.store(true);
    // The caller may destroy the graph as soon as the promise is set; nothing below reads it.
    // The run's exception, if any, stays in the run state for `Future::get`: no worker touches
    // it after this point.
    run.promise.set_value();
    std::lock_guard lock(mutex);
    if (--activeRuns == 0) allDone.notify_all();
  }
};

bool cancelRun(RunState& run) {
  if (run.finished.load()) return false;
  run.cancelled.store(true);
  return !run.finished.load();
}

std::exception_ptr takeError(RunState& run) {
  std::lock_guard lock(run.errorMutex);
  return std::exchange(run.error, nullptr);
}

}  // namespace detail

// ---- Task

void Task::precedeOne(const Task& other) const {
  if (node_ == nullptr || other.node_ == nullptr) breakContract("precede: empty task");
  if (node_->graph != other.node_->graph) breakContract("precede: tasks of different graphs");
  node_->successors.push_back(other.node_->index);
  ++other.node_->predecessors;
}

Task& Task::name(const std::string& text) {
  node_->name = text;
  return *this;
}

const std::string& Task::name() const { return node_->name; }
std::size_t Task::num_successors() const { return node_->successors.size(); }
std::size_t Task::num_predecessors() const { return node_->predecessors; }
bool Task::is_placeholder() const { return !node_->work && node_->module == nullptr; }

// ---- Taskflow

Taskflow::Taskflow() : graph_(std::make_unique<detail::Graph>()) {}

Taskflow::Taskflow(const std::string& name) : Taskflow() { graph_->name = name; }

// A moved-from graph stays usable (empty), as a default-constructed one.
Taskflow::Taskflow(Taskflow&& other) noexcept : graph_(std::move(other.graph_)) {
  other.graph_ = std::make_unique<detail::Graph>();
}

Taskflow& Taskflow::operator=(Taskflow&& other) noexcept {
  if (this != &other) {
    graph_ = std::move(other.graph_);
    other.graph_ = std::make_unique<detail::Graph>();
  }
  return *this;
}

Taskflow::~Taskflow() = default;

Task Taskflow::addWork(std::function<void()> work) {
  auto node = std::make_unique<detail::Node>();
  node->graph = graph_.get();
  node->index = graph_->nodes.size();
  node->work = std::move(work);
  graph_->nodes.push_back(std::move(node));
  return Task(graph_->nodes.back().get());
}

Task Taskflow::placeholder() { return addWork({}); }

Task Taskflow::composed_of(Taskflow& other) {
  if (&other == this) breakContract("composed_of: a graph cannot contain itself");
  Task task = addWork({});
  task.node_->module = &other;
  return task;
}

void Taskflow::name(const std::string& text) { graph_->name = text; }
const std::string& Taskflow::name() const { return graph_->name; }
std::size_t Taskflow::num_tasks() const { return graph_->nodes.size(); }
bool Taskflow::empty() const { return graph_->nodes.empty(); }
void Taskflow::clear() { graph_->nodes.clear(); }

// ---- Executor

Executor::Executor(std::size_t workers) : state_(std::make_unique<detail::ExecutorState>()) {
  state_->startWorkers(workers == 0 ? 1 : workers);
}

Executor::~Executor() {
  wait_for_all();
  state_->stopWorkers();
}

Future<void> Executor::run(Taskflow& taskflow) {
  auto run = std::make_shared<detail::RunState>();
  Future<void> future(run->promise.get_future(), run);
  if (taskflow.graph_->nodes.empty()) {
    run->finished.store(true);
    run->promise.set_value();
    return future;
  }
  {
    std::lock_guard lock(state_->mutex);
    ++state_->activeRuns;
  }
  state_->openFrame(*taskflow.graph_, nullptr, 0, std::move(run));
  return future;
}

void Executor::wait_for_all() {
  std::unique_lock lock(state_->mutex);
  state_->allDone.wait(lock, [this] { return state_->activeRuns == 0; });
}

std::size_t Executor::num_workers() const { return state_->workers.size(); }

int Executor::this_worker_id() const { return detail::currentExecutor == state_.get() ? detail::currentWorker : -1; }

}  // namespace tf
