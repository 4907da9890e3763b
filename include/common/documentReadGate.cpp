/*
 * Implements the gate with one mutex-guarded count of readers between checkpoints and an atomic
 * flag the pump raises. Every change notifies the one condition variable, and readers and the pump
 * wait on it with predicates.
 */
#include "documentReadGate.h"

thread_local DocumentReadGate* DocumentReadGate::current = nullptr;

DocumentReadGate::Reader::Reader(DocumentReadGate* gate) {
  // A set current means this thread already entered, so a nested reader leaves entered null and
  // its destructor does nothing.
  if (gate == nullptr || current != nullptr) return;
  gate->enter();
  current = gate;
  entered = gate;
}

DocumentReadGate::Reader::~Reader() {
  if (entered == nullptr) return;
  current = nullptr;
  entered->leave();
}

void DocumentReadGate::enter() {
  std::unique_lock lock(mutex);
  changed.wait(lock, [this] { return !pumpWaiting.load(std::memory_order_relaxed); });
  ++reading;
}

void DocumentReadGate::leave() {
  {
    std::lock_guard lock(mutex);
    --reading;
  }
  changed.notify_all();
}

void DocumentReadGate::pause() {
  std::unique_lock lock(mutex);
  if (!pumpWaiting.load(std::memory_order_relaxed)) return;
  // Dropping the count here lets runExclusive's wait for zero readers succeed while this thread
  // stands still.
  --reading;
  changed.notify_all();
  changed.wait(lock, [this] { return !pumpWaiting.load(std::memory_order_relaxed); });
  ++reading;
}

void DocumentReadGate::runExclusive(const std::function<void()>& step) {
  {
    std::unique_lock lock(mutex);
    pumpWaiting.store(true, std::memory_order_relaxed);
    changed.wait(lock, [this] { return reading == 0; });
  }
  // Whatever happens in the step, the readers must go on afterwards.
  struct Reopen {
    DocumentReadGate& gate;
    ~Reopen() {
      {
        std::lock_guard lock(gate.mutex);
        gate.pumpWaiting.store(false, std::memory_order_relaxed);
      }
      gate.changed.notify_all();
    }
  } reopen{*this};
  step();
}
