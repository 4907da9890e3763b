// The flush that ends every push, and the search for block definitions touched by a change.
//
// The flush builds the bucket graph and the block graph and runs them as two modules of one
// graph with no edge between them, so every bucket task and every definition task may run at
// once; when only one of them has tasks, that one runs alone. The calling (user-interface)
// thread never runs a task: it waits in kUiWaitSlice slices and refreshes the meter after each.
// After the run it duplicates the grouped block references and hands the delta to the renderer
// (NimbSendRaw). User-interface thread only.
#pragma once

#include <set>
#include <vector>

#include "NimbPlugin.h"
#include "blockInstanceManager.h"
#include "nimbRhExporterBatch.h"
#include "nimbTaskflow.h"

class ProgressCallback;

// One flush. A failure inside a task never stops the flush; it is logged (the tasks log their
// own failures and keep their work for the next flush).
void runFlush(tf::Executor& executor, DynamicBatchPolicy& batchPolicy, BlockInstanceManager& blockManager,
              ProgressCallback& progress, NimbSession session);

using DefinitionIdSet = UuidSet;

// The ids of the visible definitions that hold any of `objects` or are among `recorded`, and of
// every definition that contains those (directly or through others), keeping only definitions
// with references.
DefinitionIdSet collectChangedDefinitions(const CRhinoDoc& doc, const std::set<const CRhinoObject*>& objects,
                                          const std::vector<const CRhinoInstanceDefinition*>& recorded = {});
// The second half of collectChangedDefinitions: the start definitions and all their containers,
// each visited once, keeping the ids of those that have references.
DefinitionIdSet closeOverContainers(const std::vector<const CRhinoInstanceDefinition*>& start);
