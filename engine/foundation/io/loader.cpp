#include "foundation/io/loader.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>
#include <vector>

#include "foundation/buffer.h"
#include "foundation/engine_context.h"
#include "foundation/io/io_server.h"
#include "foundation/log.h"
#include "foundation/math.h"

using zelko::pTask;

namespace {

constexpr int kMaxWorkers = 5;
constexpr auto kIdleWait = std::chrono::milliseconds(100);

// Heap order: ready before unready; then higher priority; then the later
// enqueue tick (ticks compared unsigned). The comparator says "a after b",
// so the heap top is the task that runs first.
bool runs_after(const pTask* a, const pTask* b) {
  if (a->ready != b->ready) return b->ready;
  if (a->priority != b->priority) return a->priority < b->priority;
  return static_cast<uint64_t>(a->enqueue_tick) < static_cast<uint64_t>(b->enqueue_tick);
}

struct loader_state {
  // Each lock guards its own stage; no code holds two at once.
  std::mutex pending_mutex;
  std::condition_variable pending_cv;
  std::list<pTask*> pending;

  std::mutex heap_mutex;
  std::condition_variable heap_cv;
  // Two heaps, so a task waiting for its kind of worker never blocks the
  // other kind: update tasks (priority 110, worker 0) and all others.
  std::vector<pTask*> update_heap;
  std::vector<pTask*> work_heap;

  std::mutex finished_mutex;
  std::list<pTask*> finished;

  // Every task the loader owns, with the employer it was filed under, and
  // the same by employer, so a dying employer cancels its own tasks without
  // looking at anyone else's (a sound or a picture ends by the thousand
  // while the loader holds as many tasks).
  std::mutex live_mutex;
  std::unordered_map<pTask*, zelko::pTaskEmployer*> live;
  std::unordered_multimap<zelko::pTaskEmployer*, pTask*> by_employer;

  std::list<pTask*> handing_back;  // main thread only

  // Set when al_exit begins, cleared by al_init: meanwhile no new task is
  // taken. A task pushed then (typically from a hand-back that starts the
  // next load) is set aside unrun, or a chain of loads would keep the
  // stopping loader handing back for ever. A set-aside task is handed back
  // by the next al_exit, queued by the next al_init, or deleted once its
  // employer cancels it or dies (it stays alive while the employer may still
  // clear its link).
  std::atomic<bool> closing{false};
  std::list<pTask*> set_aside;  // guarded by live_mutex

  std::atomic<bool> stop{false};
  std::atomic<int64_t> live_workers{0};
  int worker_count = 0;
  std::thread dispatcher;
  std::vector<std::thread> workers;
};

// Never destroyed: worker threads of a program that exits without al_exit
// may still look at it.
loader_state& state() {
  static loader_state* s = new loader_state;
  return *s;
}

// Runs file (which files a task in one of the loader's lists) until it
// succeeds. The memory for a list's entry may run out for a moment (a
// download that filled the address space gives it back as it fails): the
// task is filed once there is room, never dropped, and the loader's thread
// does not end the program.
template <typename File>
void file_when_there_is_room(File file) {
  for (;;) {
    try {
      file();
      return;
    } catch (const std::bad_alloc&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

void heap_add(pTask* task) {
  loader_state& s = state();
  std::vector<pTask*>& heap =
      task->priority == pTask::update_priority ? s.update_heap : s.work_heap;
  heap.push_back(task);
  std::push_heap(heap.begin(), heap.end(), runs_after);
}

void finished_add(pTask* task) {
  loader_state& s = state();
  file_when_there_is_room([&] {
    std::lock_guard<std::mutex> lock(s.finished_mutex);
    s.finished.push_back(task);
  });
}

// Files a task the loader takes on under the employer it names (once: a
// retry is filed already). The caller holds live_mutex.
void file_live(loader_state& s, pTask* task) {
  auto [at, added] = s.live.emplace(task, task->employer.load());
  if (added && at->second) s.by_employer.emplace(at->second, task);
}

// Takes a task off the loader's books. The caller holds live_mutex.
void unfile_live(loader_state& s, pTask* task) {
  auto at = s.live.find(task);
  if (at == s.live.end()) return;
  if (at->second) {
    auto [first, last] = s.by_employer.equal_range(at->second);
    for (auto it = first; it != last; ++it) {
      if (it->second == task) {
        s.by_employer.erase(it);
        break;
      }
    }
  }
  s.live.erase(at);
}

// Takes the set-aside tasks nobody can look at any more: cancelled ones,
// and those of the employer that is going (null for none). The caller holds
// live_mutex and deletes them after unlocking.
std::vector<pTask*> take_dropped_set_aside(loader_state& s, zelko::pTaskEmployer* going) {
  std::vector<pTask*> dropped;
  for (auto it = s.set_aside.begin(); it != s.set_aside.end();) {
    zelko::pTaskEmployer* employer = (*it)->employer.load();
    if (!employer || employer == going) {
      unfile_live(s, *it);
      dropped.push_back(*it);
      it = s.set_aside.erase(it);
    } else {
      ++it;
    }
  }
  return dropped;
}

void delete_all(const std::vector<pTask*>& tasks) {
  for (pTask* task : tasks) delete task;
}

// Deletes the cancelled set-aside tasks; returns the others, taken out of
// the set-aside list.
std::vector<pTask*> take_set_aside() {
  loader_state& s = state();
  std::vector<pTask*> dropped, kept;
  {
    std::lock_guard<std::mutex> lock(s.live_mutex);
    dropped = take_dropped_set_aside(s, nullptr);
    kept.assign(s.set_aside.begin(), s.set_aside.end());
    s.set_aside.clear();
  }
  delete_all(dropped);
  return kept;
}

// Files a task in the pending list; false when the loader is stopping or
// stopped (the task is set aside, unrun), unless it is a retry of a task it
// took before.
bool enqueue(pTask* task, bool retry) {
  loader_state& s = state();
  {
    std::lock_guard<std::mutex> lock(s.live_mutex);
    file_live(s, task);
    if (!retry && s.closing.load()) {
      s.set_aside.push_back(task);
      return false;
    }
  }
  {
    std::lock_guard<std::mutex> lock(s.pending_mutex);
    s.pending.push_back(task);
  }
  s.pending_cv.notify_one();
  return true;
}

void forget(pTask* task) {
  loader_state& s = state();
  {
    std::lock_guard<std::mutex> lock(s.live_mutex);
    unfile_live(s, task);
  }
  delete task;
}

// Calls taskReady on the main thread; exceptions never leave it.
void hand_back(pTask* task) {
  zelko::pTaskEmployer* employer = task->employer.load();
  if (!employer) return;
  try {
    employer->taskReady(task);
  } catch (const std::exception& e) {
    zelko::log_message("ASYN", "task ready failed %s [%s]\n", task->label(), e.what());
  } catch (...) {
    zelko::log_message("ASYN", "task ready failed %s [%s]\n", task->label(), "unknown exception");
  }
}

// Hands back, unrun, every task still waiting (used while stopping).
void hand_back_unrun(std::vector<pTask*>& tasks) {
  for (pTask* task : tasks) {
    task->handback_tick = zelko::get_current_tick();
    hand_back(task);
    forget(task);
  }
  tasks.clear();
}

std::vector<pTask*> take_heaps() {
  loader_state& s = state();
  std::vector<pTask*> taken;
  std::lock_guard<std::mutex> lock(s.heap_mutex);
  for (std::vector<pTask*>* heap : {&s.update_heap, &s.work_heap}) {
    while (!heap->empty()) {
      std::pop_heap(heap->begin(), heap->end(), runs_after);
      taken.push_back(heap->back());
      heap->pop_back();
    }
  }
  return taken;
}

}  // namespace

namespace zelko {

pTaskEmployer::~pTaskEmployer() {
  loader_state& s = state();
  std::vector<pTask*> dropped;
  {
    std::lock_guard<std::mutex> lock(s.live_mutex);
    if (!s.set_aside.empty()) dropped = take_dropped_set_aside(s, this);
    auto [first, last] = s.by_employer.equal_range(this);
    for (auto it = first; it != last; ++it) {
      pTaskEmployer* mine = this;
      it->second->employer.compare_exchange_strong(mine, nullptr);
      s.live[it->second] = nullptr;  // filed under nobody from now on
    }
    s.by_employer.erase(first, last);
  }
  // Outside the lock: a task's destructor may end another employer.
  delete_all(dropped);
}

void pTaskEmployer::taskReady(pTask*) {}

void pTaskEmployer::dataReady(pTask*, pPtr<pBuffer>) {}

pTask::pTask(pTaskEmployer* e, uint32_t p) : employer(e), priority(p) {}

pTask::~pTask() = default;

const char* pTask::label() const { return depends.empty() ? "" : depends.front().full(); }

pIOTask::pIOTask(pTaskEmployer* e, uint32_t p, const char* path) : pTask(e, p), file(path) {
  depends.push_back(file);
}

pIOTask::~pIOTask() = default;

void pIOTask::run() {
  io::pIOServer* server = engine_context().ioServer();
  if (!server) return;
  pPtr<pBuffer> read = server->open(file.full());
  if (read) {
    data = read;
    done = true;
  }
}

}  // namespace zelko

void al_queue(pTask* task) {
  if (!task) return;
  if (!enqueue(task, false))
    zelko::log_message("ASYN", "loader stopped, task set aside %s", task->label());
}

void al_push(pTask* task) {
  if (!task) return;
  task->enqueue_tick = zelko::get_current_tick();
  al_queue(task);
}

void al_dispatcher_main() {
  loader_state& s = state();
  pthread_setname_np(pthread_self(), "al-dispatcher");
  while (!s.stop.load()) {
    std::list<pTask*> batch;
    {
      std::unique_lock<std::mutex> lock(s.pending_mutex);
      if (s.pending.empty()) {
        s.pending_cv.wait_for(lock, kIdleWait,
                              [&] { return s.stop.load() || !s.pending.empty(); });
        continue;
      }
      batch.swap(s.pending);
    }
    zelko::io::pIOServer* server = zelko::engine_context().ioServer();
    bool woke_workers = false;
    for (pTask* task : batch) {
      task->ready = true;
      for (const zelko::io::fpath& file : task->depends) {
        if (!server || !server->exist(file.full(), 1, false)) {
          task->ready = false;
          break;
        }
      }
      if (task->employer.load()) {
        file_when_there_is_room([&] {
          std::lock_guard<std::mutex> lock(s.heap_mutex);
          heap_add(task);
        });
        woke_workers = true;
      } else {
        finished_add(task);
      }
    }
    if (woke_workers) s.heap_cv.notify_all();
  }
}

void al_worker_main(int index) {
  loader_state& s = state();
  char name[16];
  std::snprintf(name, sizeof name, "al-worker-%d", index);
  pthread_setname_np(pthread_self(), name);
  std::vector<pTask*>& heap = index == 0 ? s.update_heap : s.work_heap;
  while (!s.stop.load()) {
    pTask* task = nullptr;
    {
      std::unique_lock<std::mutex> lock(s.heap_mutex);
      if (heap.empty()) {
        s.heap_cv.wait_for(lock, kIdleWait, [&] { return s.stop.load() || !heap.empty(); });
        continue;
      }
      std::pop_heap(heap.begin(), heap.end(), runs_after);
      task = heap.back();
      heap.pop_back();
    }
    task->run_start_tick = zelko::get_current_tick();
    if (task->employer.load()) {
      try {
        task->run();
      } catch (const std::exception& e) {
        zelko::log_message("ASYN", "task run failed %s [%s]", task->label(), e.what());
      } catch (...) {
        zelko::log_message("ASYN", "task run failed %s [%s]", task->label(), "unknown exception");
      }
    }
    task->run_end_tick = zelko::get_current_tick();
    finished_add(task);
  }
  s.live_workers.fetch_sub(1);
  zelko::log_message("ASYN", "worker-%d exit", index);
}

namespace {

// Raises stop, then takes each stage's lock once: a thread that checked
// stop before it either sees it under the lock or is already waiting for
// the wake-up, so none sleeps its whole idle wait. Returns once every
// thread started has ended.
void stop_threads(loader_state& s) {
  s.stop.store(true);
  { std::lock_guard<std::mutex> lock(s.pending_mutex); }
  { std::lock_guard<std::mutex> lock(s.heap_mutex); }
  s.pending_cv.notify_all();
  s.heap_cv.notify_all();
  for (std::thread& t : s.workers) t.join();
  s.workers.clear();
  if (s.dispatcher.joinable()) s.dispatcher.join();
}

}  // namespace

bool al_init(int worker_count) {
  loader_state& s = state();
  if (s.dispatcher.joinable()) {
    zelko::log_message("ASYN", "al_init refused: the loader is already running");
    return true;
  }
  worker_count = std::clamp(worker_count, 0, kMaxWorkers);
  s.worker_count = worker_count;
  s.live_workers.store(worker_count);
  s.stop.store(false);
  s.closing.store(false);
  // Tasks pushed while the loader was stopped are taken now.
  for (pTask* task : take_set_aside()) enqueue(task, false);
  try {
    s.dispatcher = std::thread(al_dispatcher_main);
    for (int i = 0; i < worker_count; ++i) {
      s.workers.emplace_back(al_worker_main, i);
      zelko::console_print("create res loading thread : %p\n",
                         reinterpret_cast<void*>(s.workers.back().native_handle()));
    }
  } catch (const std::exception& e) {
    // The system refused a thread (a limit on threads or memory). A loader
    // short of a thread would take tasks that nothing runs: the threads
    // started end again, and what is queued stays queued for the next
    // al_init.
    zelko::log_message("ASYN", "al_init failed: a loader thread could not be started (%s)", e.what());
    stop_threads(s);
    s.live_workers.store(0);
    s.worker_count = 0;
    return false;
  }
  zelko::log_message("ASYN", "al_init, thread:%d", worker_count);
  return true;
}

void al_update() {
  loader_state& s = state();
  {
    std::lock_guard<std::mutex> lock(s.finished_mutex);
    s.handing_back.splice(s.handing_back.end(), s.finished);
  }
  std::vector<pTask*> retry;
  while (!s.handing_back.empty()) {
    pTask* task = s.handing_back.front();
    s.handing_back.pop_front();
    if (task->isDone() || task->tries >= task->try_limit) {
      task->handback_tick = zelko::get_current_tick();
      hand_back(task);
      forget(task);
    } else if (task->employer.load()) {
      zelko::log_message("ASYN", "task failed %d %s", static_cast<int>(task->tries), task->label());
      retry.push_back(task);
    } else {
      forget(task);
    }
  }
  for (pTask* task : retry) {
    ++task->tries;
    enqueue(task, true);
  }
}

bool al_stopping() { return state().closing.load(); }

void al_exit() {
  loader_state& s = state();
  // Every task pushed before this point is handed back once; what the
  // employers push from here on is set aside (see closing).
  s.closing.store(true);
  zelko::log_message("ASYN", "al_exit, wait remain task:%d", static_cast<int>(al_heap_count()));
  std::vector<pTask*> unrun = take_set_aside();
  std::vector<pTask*> waiting = take_heaps();
  unrun.insert(unrun.end(), waiting.begin(), waiting.end());
  hand_back_unrun(unrun);

  stop_threads(s);

  zelko::log_message("ASYN", "al_exit, process remain task:%d",
                     static_cast<int>(al_finished_count()));
  al_update();

  // Nothing runs any more: whatever is still queued (retries, tasks the
  // dispatcher filed while stopping) goes back to its employer unrun. No
  // task can join these lists now, so one pass empties them.
  {
    std::lock_guard<std::mutex> lock(s.pending_mutex);
    unrun.assign(s.pending.begin(), s.pending.end());
    s.pending.clear();
  }
  std::vector<pTask*> filed = take_heaps();
  unrun.insert(unrun.end(), filed.begin(), filed.end());
  {
    std::lock_guard<std::mutex> lock(s.finished_mutex);
    unrun.insert(unrun.end(), s.finished.begin(), s.finished.end());
    s.finished.clear();
  }
  hand_back_unrun(unrun);
  s.worker_count = 0;
}

size_t al_pending_count() {
  loader_state& s = state();
  std::lock_guard<std::mutex> lock(s.pending_mutex);
  return s.pending.size();
}

size_t al_heap_count() {
  loader_state& s = state();
  std::lock_guard<std::mutex> lock(s.heap_mutex);
  return s.update_heap.size() + s.work_heap.size();
}

size_t al_finished_count() {
  loader_state& s = state();
  std::lock_guard<std::mutex> lock(s.finished_mutex);
  return s.finished.size();
}
