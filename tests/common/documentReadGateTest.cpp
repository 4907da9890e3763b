// The gate between workers that read the document and the user-interface thread's pumps, which
// may edit it: a pump runs only while every reader stands at a checkpoint, and readers wait while
// it runs. Under ThreadSanitizer the plain "document" below shows any overlap as a race.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "documentReadGate.h"

namespace {

using namespace std::chrono_literals;

// Readers go through the document between checkpoints while pumps edit it.
TEST(DocumentReadGate, APumpNeverOverlapsAReadAndEveryReaderGoesOn) {
  DocumentReadGate gate;
  std::vector<int> document(64, 0);  // what an edit rewrites whole, without a lock
  std::atomic<int> betweenCheckpoints{0};
  std::atomic<bool> stop{false};
  std::atomic<long> reads{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&] {
      DocumentReadGate::Reader reading(&gate);
      while (!stop.load()) {
        DocumentReadGate::checkpoint();
        ++betweenCheckpoints;
        long sum = 0;
        for (int value : document) sum += value;
        reads += sum >= 0 ? 1 : 0;
        --betweenCheckpoints;
      }
    });
  }
  int overlaps = 0, starved = 0;
  for (int pump = 1; pump <= 200; ++pump) {
    // The readers go on between two pumps, as between the user-interface thread's wait slices.
    const long before = reads.load();
    const auto giveUp = std::chrono::steady_clock::now() + 5s;
    while (reads.load() == before && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(50us);
    if (reads.load() == before) ++starved;
    gate.runExclusive([&] {
      if (betweenCheckpoints.load() != 0) ++overlaps;
      for (int& value : document) value = pump;
    });
  }
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(overlaps, 0);
  EXPECT_EQ(starved, 0) << "readers did not go on after a pump";
  // With no reader left, a pump does not wait.
  bool ran = false;
  gate.runExclusive([&] { ran = true; });
  EXPECT_TRUE(ran);
}

// A reader inside another on its own thread, and a reader of no gate, hold nothing back.
TEST(DocumentReadGate, NestedAndGatelessReadersLetThePumpThrough) {
  DocumentReadGate gate;
  std::atomic<bool> pumped{false};
  std::thread nested([&] {
    DocumentReadGate::Reader outer(&gate);
    DocumentReadGate::Reader inner(&gate);
    DocumentReadGate::Reader none(nullptr);
    while (!pumped.load()) DocumentReadGate::checkpoint();
  });
  auto pump = std::async(std::launch::async, [&] { gate.runExclusive([&] { pumped = true; }); });
  const bool through = pump.wait_for(10s) == std::future_status::ready;
  pumped = true;  // lets a stuck reader go, so the test ends either way
  EXPECT_TRUE(through) << "the pump waited for a nested reader";
  nested.join();
  pump.wait();
}

// A checkpoint outside any reader, on any thread, does nothing.
TEST(DocumentReadGate, ACheckpointOutsideAReaderDoesNothing) {
  DocumentReadGate gate;
  std::atomic<bool> inside{false}, release{false};
  std::thread holder([&] {
    DocumentReadGate::Reader reading(&gate);
    inside = true;
    while (!release.load()) std::this_thread::sleep_for(1ms);
  });
  while (!inside.load()) std::this_thread::sleep_for(1ms);
  auto pump = std::async(std::launch::async, [&] { gate.runExclusive([] {}); });
  std::this_thread::sleep_for(10ms);
  DocumentReadGate::checkpoint();  // this thread reads nothing: it must not block here
  EXPECT_EQ(pump.wait_for(0ms), std::future_status::timeout) << "a pump ran while a reader was between checkpoints";
  release = true;
  holder.join();
  EXPECT_EQ(pump.wait_for(10s), std::future_status::ready);
}

}  // namespace
