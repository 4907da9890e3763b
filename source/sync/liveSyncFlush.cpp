#include "liveSyncFlush.h"

#include <algorithm>
#include <deque>
#include <string>

#include "documentReadGate.h"
#include "failureBoundary.h"
#include "perfTrace.h"
#include "progressCallback.h"
#include "uiThread.h"
#include "uiWait.h"

void runFlush(tf::Executor& executor, DynamicBatchPolicy& batchPolicy, BlockInstanceManager& blockManager,
              ProgressCallback& progress, NimbSession session) {
  requireUiThread(UiOperation::engineFlush);
  PerfTrace flushTrace("FLUSH");
  // The tasks read the document while this thread pumps Rhino's messages, and what Rhino dispatches
  // there may edit the document: each pump waits until every task stands between two objects.
  DocumentReadGate gate;
  tf::Taskflow bucketGraph;
  tf::Taskflow blockGraph;
  batchPolicy.build_tasks(bucketGraph, &gate);
  blockManager.buildTasks(blockGraph, &gate);
  // Each module of a graph goes to a worker, woken for it if it sleeps, even when the module is
  // empty; a small flush (an edit) has only buckets, or nothing at all. So the two graphs are
  // joined only when both have tasks, otherwise the one with tasks runs alone (an empty run ends
  // without a worker).
  tf::Taskflow flushGraph;
  if (!bucketGraph.empty() && !blockGraph.empty()) {
    flushGraph.composed_of(bucketGraph);
    flushGraph.composed_of(blockGraph);
  }
  tf::Taskflow& runGraph = !flushGraph.empty() ? flushGraph : bucketGraph.empty() ? blockGraph : bucketGraph;

  PerfTrace bucketsTrace("FLUSH_BUCKETS");
  PerfTrace runTrace("FLUSH_EXECUTOR_RUN");
  {
    tf::Future<void> future = executor.run(runGraph);
    // The user-interface thread keeps the meter and Rhino alive while it waits; it never runs a
    // task itself.
    waitInUiSlices(future, [&gate, &progress] { gate.runExclusive([&progress] { progress.refresh(); }); });
    // The tasks catch and log their own failures; anything that still got through is reported
    // here rather than dropped with the future.
    runGuarded("A flush task failed", [&future] { future.get(); });
    blockManager.finalize();
  }
  runTrace.end();

  PerfTrace sendTrace("FLUSH_SEND");
  NimbSendRaw(session);
  sendTrace.end();
  bucketsTrace.end();
}

DefinitionIdSet collectChangedDefinitions(const CRhinoDoc& doc, const std::set<const CRhinoObject*>& objects,
                                          const std::vector<const CRhinoInstanceDefinition*>& recorded) {
  requireUiThread(UiOperation::engineChangedDefinitions);
  // An edit of plain objects touches no definition: no need to ask every definition for its objects.
  if (objects.empty() && recorded.empty()) return {};
  const CRhinoInstanceDefinitionTable& table = doc.InstanceDefinitionTable();
  std::vector<const CRhinoInstanceDefinition*> start;
  for (int i = 0; i < table.InstanceDefinitionCount(); ++i) {
    const CRhinoInstanceDefinition* definition = table[i];
    if (definition == nullptr || definition->IsHidden() || definition->IsDeleted()) continue;
    if (std::find(recorded.begin(), recorded.end(), definition) != recorded.end()) {
      start.push_back(definition);
      continue;
    }
    ON_SimpleArray<const CRhinoObject*> members;
    definition->GetObjects(members);
    for (int k = 0; k < members.Count(); ++k) {
      if (objects.count(members[k]) != 0) {
        start.push_back(definition);
        break;
      }
    }
  }
  return closeOverContainers(start);
}

DefinitionIdSet closeOverContainers(const std::vector<const CRhinoInstanceDefinition*>& start) {
  DefinitionIdSet result;
  // A definition is queued at most once: with shared containers at every level of nesting,
  // queueing it once per path would grow exponentially with the depth.
  std::set<const CRhinoInstanceDefinition*> queued;
  std::deque<const CRhinoInstanceDefinition*> queue;
  for (const CRhinoInstanceDefinition* definition : start) {
    if (definition != nullptr && queued.insert(definition).second) queue.push_back(definition);
  }
  while (!queue.empty()) {
    const CRhinoInstanceDefinition* definition = queue.front();
    queue.pop_front();
    ON_SimpleArray<const CRhinoInstanceObject*> references;
    definition->GetReferences(references, 0);
    if (references.Count() > 0) result.insert(definition->Id());
    ON_SimpleArray<const CRhinoInstanceDefinition*> containers;
    definition->GetContainers(containers);
    for (int k = 0; k < containers.Count(); ++k) {
      if (containers[k] != nullptr && queued.insert(containers[k]).second) queue.push_back(containers[k]);
    }
  }
  return result;
}
