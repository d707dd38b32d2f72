// The asynchronous loader: slow work (file reads, decoding, HTTP transfers)
// runs on worker threads, and finished tasks come back to their employers on
// the main thread.
//
// Flow: an employer creates a pTask subclass and al_push()es it (main
// thread). The dispatcher thread checks the task's dependency files through
// the I/O server (ready = all exist) and files it for the workers; ready tasks
// run before unready ones, higher priority first, the newest first at equal
// priority. Worker 0 runs only priority-110 tasks (the update agent's), the
// other workers only the other priorities; a task waiting for its kind of
// worker never holds up the other kind. Each al_update() (main thread, once a
// logic step) calls taskReady for every finished task that is done or out of
// tries, then deletes it; a failed task with tries left goes back to the queue.
//
// Ownership: the loader owns a task from al_push until it deletes it right
// after taskReady returns (a task set aside while the loader is stopped, see
// al_exit, may instead go with its employer); nobody else deletes a pushed
// task.
// Cancelling: set task->employer to null on the main thread; the task then
// is not run (unless already running), gets no callback and is deleted at the
// next hand-back. An employer that is destroyed cancels its tasks itself.
// Threads: al_init, al_push, al_queue, al_update, al_exit and every
// taskReady/dataReady call are main-thread only; pTask::run runs on a worker
// and must only use thread-safe services (the I/O server, counted objects).
// Ticks are zelko::get_current_tick units (0.1 ms).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>

#include "foundation/fcounter.h"
#include "foundation/io/fpath.h"
#include "foundation/ref.h"

namespace zelko {

class pBuffer;
class pTask;

// Receives finished tasks on the main thread. Engine classes that load
// through the loader derive from it beside their main base.
class pTaskEmployer {
 public:
  pTaskEmployer() = default;
  pTaskEmployer(const pTaskEmployer&) {}
  pTaskEmployer& operator=(const pTaskEmployer&) { return *this; }
  // Cancels every task still in the loader that names this employer.
  virtual ~pTaskEmployer();

  // A pushed task finished (task->isDone() tells whether it succeeded) or
  // the loader stopped before running it. The task is deleted right after.
  virtual void taskReady(pTask* task);
  // A fetched body handed over by the HTTP downloader.
  virtual void dataReady(pTask* task, pPtr<pBuffer> data);
};

class pTask {
 public:
  // The priority reserved for the update agent's tasks (worker 0 only).
  static constexpr uint32_t update_priority = 110;

  explicit pTask(pTaskEmployer* employer = nullptr, uint32_t priority = 0);
  pTask(const pTask&) = delete;
  pTask& operator=(const pTask&) = delete;

  virtual const char* getClassName() { return "pTask"; }
  virtual ~pTask();
  // The work; called on a worker thread. Exceptions are caught and count as
  // a failed run.
  virtual void run() {}
  // Whether the work succeeded.
  virtual bool isDone() = 0;
  // The task's name for reports.
  virtual const char* getName() = 0;

  // The full text of the first dependency file, or "".
  const char* label() const;

  fcounter_of<pTask> counter;
  // Null: nobody wants the result. Written on the main thread, read by the
  // loader's threads.
  std::atomic<pTaskEmployer*> employer;
  uint32_t priority;
  int64_t enqueue_tick = 0;
  int64_t run_start_tick = 0;
  int64_t run_end_tick = 0;
  int64_t handback_tick = 0;
  // Files that must exist (through the I/O server) for the task to be ready.
  std::list<io::fpath> depends;
  bool ready = false;
  uint32_t tries = 0;
  // Failed runs retried; a task runs at most try_limit + 1 times.
  uint32_t try_limit = 3;
};

// Reads one virtual file into a buffer through the I/O server.
class pIOTask : public pTask {
 public:
  pIOTask(pTaskEmployer* employer, uint32_t priority, const char* path);
  ~pIOTask() override;

  const char* getClassName() override { return "pIOTask"; }
  void run() override;
  bool isDone() override { return done; }
  const char* getName() override { return file.full(); }

  fcounter_of<pIOTask> io_counter;
  io::fpath file;
  bool done = false;
  // The bytes read (null until a run succeeds).
  pPtr<pBuffer> data;
};

}  // namespace zelko

// Starts the dispatcher and worker_count workers (at most 5). False, with a
// log line, when the system refuses one of the threads: then none runs and
// what is queued waits for the next al_init. True also when the loader
// already runs.
bool al_init(int worker_count);
// Stamps the enqueue tick and queues the task; the loader owns it from here.
void al_push(zelko::pTask* task);
// Queues the task without a new tick (retries); sets it aside while the
// loader is stopped (see al_exit).
void al_queue(zelko::pTask* task);
// Hands finished tasks back to their employers and re-queues failed ones.
void al_update();
// Stops the loader: tasks not yet run are handed back unrun (isDone false),
// running ones finish (an HTTP transfer among them is cut short, see
// al_stopping), everything finished is handed back, then every thread has
// ended. Each task pushed before al_exit began is handed back exactly
// once. From the start of al_exit until the next al_init no new task is
// taken: a task pushed then (say from a taskReady that starts the next load)
// is set aside unrun, so a chain of loads cannot keep al_exit going. The next
// al_init queues it, the next al_exit hands it back unrun; it is deleted when
// its employer is destroyed first (or, once cancelled, by the next al_init or
// al_exit), so an employer may still clear its employer link meanwhile.
void al_exit();
// True from the start of al_exit until the next al_init. Work that may take
// long on a worker (an HTTP transfer from a slow server) asks it and ends
// early, failed, so al_exit does not wait for it.
bool al_stopping();

// Thread bodies (started by al_init).
void al_dispatcher_main();
void al_worker_main(int index);

// Diagnostics: tasks waiting in each stage now.
size_t al_pending_count();
size_t al_heap_count();
size_t al_finished_count();
