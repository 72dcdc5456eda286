// The work pipeline: the one place where the program starts threads. Every
// parallel job of the program is one of its two shapes:
// - an ordered map over numbered chunks 0 .. Chunks - 1: workers work on the
//   chunks ahead, each into a slot of a bounded ring (the look-ahead), and
//   the calling thread takes the results in the chunks' order;
// - a fork-join: parts 0 .. Parts - 1 worked on at once, the calling thread
//   returning when every part is done.
//
// Its contract:
// - Workers: as many as the processors the process may run on (its
//   affinity, from the platform), and no more than the job can use. With
//   one processor, or when the system gives no thread, the very same work
//   and take run on the calling thread with no worker: one code path.
// - Idle workers sleep on a condition variable under the pipeline's lock,
//   after a short, bounded wait that yields the processor. A map may let
//   the calling thread work chunks too (CallerWorks) while its next one is
//   not made, so that it sleeps only when every free chunk is taken.
// - Workers compute only: they never write to a stream, never reach the
//   fatal path or a complaint, never change a record file. A worker's
//   failure is a status (an error number; a failed allocation is
//   OsNotEnoughMemory) that the calling thread gets with the chunk or part.
// - Every interrupting signal is blocked in every worker from its start:
//   holding them on the calling thread holds them for the process.
// - The workers of a job live from its start to its end only: once the call
//   returns, none lives. The record store refuses to change a record file
//   while any worker lives (PipelineLiveWorkers).
// - The calling thread alone calls these functions; a job's work and take
//   never start another job.
// - The threads' processor time must be worth it: handing a chunk from a
//   worker to the calling thread costs some microseconds of the system's
//   time (a wake-up on another processor, more on a virtual machine), which
//   a chunk of a few microseconds' work would double. So a map that says
//   it may (Probe) starts alone: the calling thread works its first Probe
//   chunks itself, timing their work, and starts the workers only when the
//   quickest of them took at least ChunkWorthWorkers; else it works the
//   rest alone as with one processor. A query's window whose records are only counted or
//   tested stays alone; one whose records are composed gets its workers.
#pragma once

#include <cstdint>
#include <functional>

// Workers for a job that can use `most` of them: the processors the process
// may use, at most `most`; 0 (the calling thread alone) with one processor.
int PipelineWorkers(int most);

// Workers alive now, of every job.
int PipelineLiveWorkers();

struct OrderedMap {
  std::int64_t Chunks = 0;
  // Workers wanted (PipelineWorkers gives them); 0 runs every chunk on the
  // calling thread.
  int Workers = 0;
  // Results held at once; chunk n goes into slot n % Slots. 0: two a worker.
  int Slots = 0;
  // Chunks the calling thread first works alone, timed, before it decides
  // whether the rest is worth the workers; 0 starts them at once.
  int Probe = 0;
  // Whether the calling thread, instead of waiting for its next chunk, works
  // the next free one itself, as worker number Workers (the work then has
  // Workers + 1 workers' state).
  bool CallerWorks = false;
  // Chunk `chunk` into slot `slot`, by worker `worker` (0 .. Workers - 1;
  // 0 on the calling thread): OsOk or an error number.
  std::function<int(int worker, int slot, std::int64_t chunk)> Work;
  // On the calling thread, every chunk in order with its work's status,
  // its slot untouched until this returns; false ends the map there.
  std::function<bool(int slot, std::int64_t chunk, int status)> Take;
};

// The slots a map uses (Slots, or two a worker, at least one).
int OrderedMapSlots(const OrderedMap& map);

// Runs the map to its end, or to a take that says false. Returns how many
// workers ran it (0: the calling thread alone).
int RunOrderedMap(const OrderedMap& map);

// The least time of the quickest chunk's work of a map's probe for which
// the map starts its workers.
constexpr std::int64_t ChunkWorthWorkersNanoseconds = 20000;

// work(part) for every part, by up to `workers` threads (the calling thread
// one of them); returns once all are done: OsOk, or the status of the first
// part in their order that failed.
int RunParts(int parts, int workers, const std::function<int(int part)>& work);
