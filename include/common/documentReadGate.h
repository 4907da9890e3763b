// Task workers that read Rhino's document, and a user-interface thread that pumps Rhino's messages
// while it waits for them, kept from overlapping.
//
// A push's tasks read the document on the executor's workers while the user-interface thread waits
// for them in slices and pumps Rhino's messages between the slices, so that the window stays alive.
// What Rhino dispatches in such a pump may edit the document (another plug-in's timer, a posted
// message, the user's input): an object replaced, added or deleted, a layer switched, a block's
// members replaced. Rhino changes its tables, layers and attributes in place and without a lock, so
// a worker reading them at that moment could read a table half rebuilt. The gate lets a pump
// through only while every reading worker stands at a checkpoint: a place between two objects of
// its walk where it holds nothing of the document that an edit may move or free. An object that an
// edit replaces or deletes stays alive (Rhino keeps it for undo), so a worker may hold on to the
// objects it has found across a checkpoint, not to tables, lists or attributes. Workers wait at
// their checkpoints until the pump is over, then go on.
//
// A reader must not wait for another reader between two checkpoints (nor hold a lock another one
// waits for at a checkpoint): that one may stand at a checkpoint, waiting for a pump that the gate
// holds back until every reader is at one.
//
// Thread contract: Reader and checkpoint on task workers (anywhere: outside a reader they do
// nothing); runExclusive on the user-interface thread, one at a time. A checkpoint with no pump
// waiting costs one relaxed load.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

class DocumentReadGate {
 public:
  DocumentReadGate() = default;
  DocumentReadGate(const DocumentReadGate&) = delete;
  DocumentReadGate& operator=(const DocumentReadGate&) = delete;

  // The calling thread reads the document from here to the end of the scope; entering waits while a
  // pump runs. A reader inside another on the same thread counts once. Null: no gate, no effect.
  class Reader {
   public:
    explicit Reader(DocumentReadGate* gate);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

   private:
    DocumentReadGate* entered = nullptr;  // set when this reader entered the gate for its thread
  };

  // A place where the calling thread's reader holds nothing of the document an edit may change: a
  // pump that waits goes through now, and the thread goes on once it is over.
  static void checkpoint() {
    DocumentReadGate* gate = current;
    if (gate != nullptr && gate->pumpWaiting.load(std::memory_order_relaxed)) gate->pause();
  }

  // Runs `step` once no reader is between two checkpoints; readers that arrive meanwhile wait until
  // it has returned. User-interface thread.
  void runExclusive(const std::function<void()>& step);

 private:
  void enter();
  void leave();
  void pause();

  // The reader of the calling thread, if it has one.
  static thread_local DocumentReadGate* current;

  std::atomic<bool> pumpWaiting{false};
  std::mutex mutex;
  std::condition_variable changed;
  int reading = 0;  // readers between two checkpoints
};
