#include "foundation/io/loader.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/buffer.h"
#include "foundation/fcounter.h"
#include "io_fixture.h"
#include "support/hand_back.h"
#include "support/log_capture.h"
#include "support/threads_refused.h"

namespace zelko {
namespace {

using test::io_world;
using test::log_capture;
using test::text_of;

// Polls cond with a bounded deadline (the loader's threads move on their own).
bool eventually(const std::function<bool()>& cond, std::chrono::seconds limit = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

std::string thread_name() {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

// Shared record of what ran, where, and what came back.
struct journal {
  std::mutex mutex;
  std::vector<std::string> runs;
  std::vector<std::string> run_threads;
  std::vector<std::string> ready;
  std::vector<bool> ready_done;
  std::vector<std::thread::id> ready_threads;

  void ran(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex);
    runs.push_back(name);
    run_threads.push_back(thread_name());
  }
  size_t ready_count() {
    std::lock_guard<std::mutex> lock(mutex);
    return ready.size();
  }
  std::vector<std::string> run_order() {
    std::lock_guard<std::mutex> lock(mutex);
    return runs;
  }
};

// A task that records its run; it may hold its worker until released.
class probe_task : public pTask {
 public:
  probe_task(pTaskEmployer* e, uint32_t priority, std::string name, journal& j,
             std::atomic<bool>* hold = nullptr, std::atomic<bool>* started = nullptr)
      : pTask(e, priority), name_(std::move(name)), journal_(j), hold_(hold), started_(started) {}
  ~probe_task() override { ++deleted; }

  void run() override {
    if (started_) started_->store(true);
    while (hold_ && hold_->load()) std::this_thread::yield();
    journal_.ran(name_);
    done_ = succeed;
    if (throws) throw std::runtime_error("boom");
  }
  bool isDone() override { return done_; }
  const char* getName() override { return name_.c_str(); }

  bool succeed = true;
  bool throws = false;
  static inline std::atomic<int> deleted{0};

 private:
  std::string name_;
  journal& journal_;
  std::atomic<bool>* hold_;
  std::atomic<bool>* started_;
  bool done_ = false;
};

class recorder : public pTaskEmployer {
 public:
  explicit recorder(journal& j) : journal_(j) {}
  void taskReady(pTask* task) override {
    std::lock_guard<std::mutex> lock(journal_.mutex);
    journal_.ready.push_back(task->getName());
    journal_.ready_done.push_back(task->isDone());
    journal_.ready_threads.push_back(std::this_thread::get_id());
    if (throw_from_ready) throw std::runtime_error("employer broke");
  }
  bool throw_from_ready = false;

 private:
  journal& journal_;
};

// Runs al_update until want tasks came back.
bool hand_back_until(journal& j, size_t want) {
  return eventually([&] {
    al_update();
    return j.ready_count() >= want;
  });
}

class loader : public ::testing::Test {
 protected:
  void TearDown() override { al_exit(); }
  io_world world;
  journal j;
  recorder employer{j};
};

TEST_F(loader, priority_order_and_newest_first) {
  al_init(2);
  std::atomic<bool> hold{true}, started{false};
  al_push(new probe_task(&employer, 1, "blocker", j, &hold, &started));
  ASSERT_TRUE(eventually([&] { return started.load(); }));

  auto queue_at = [&](uint32_t priority, const char* name, int64_t tick, bool ready) {
    auto* t = new probe_task(&employer, priority, name, j);
    if (!ready) t->depends.push_back(io::fpath("nomount:missing"));
    t->enqueue_tick = tick;
    al_queue(t);
  };
  queue_at(5, "p5-old", 100, true);
  queue_at(5, "p5-new", 200, true);
  queue_at(9, "p9", 50, true);
  queue_at(107, "p107-unready", 300, false);
  queue_at(105, "p105", 10, true);
  ASSERT_TRUE(eventually([] { return al_heap_count() == 5; }));
  hold = false;
  ASSERT_TRUE(hand_back_until(j, 6));
  EXPECT_EQ(j.run_order(),
            (std::vector<std::string>{"blocker", "p105", "p9", "p5-new", "p5-old", "p107-unready"}));
}

// A system that refuses a thread (a limit on threads or memory) fails the
// start with a line that says so, instead of ending the program; no thread
// is left running, and what was queued runs once a later start succeeds.
TEST_F(loader, a_refused_thread_fails_the_start_and_keeps_what_is_queued) {
  log_capture log;
  al_push(new probe_task(&employer, 3, "queued", j));
  {
    test::threads_refused refused;
    if (!refused.works()) GTEST_SKIP() << "threads cannot be refused in this build";
    EXPECT_FALSE(al_init(2));
  }
  EXPECT_TRUE(log.contains("al_init failed: a loader thread could not be started")) << ::testing::PrintToString(log.lines());
  al_update();
  EXPECT_TRUE(j.run_order().empty());
  EXPECT_EQ(al_pending_count() + al_heap_count(), 1u);

  ASSERT_TRUE(al_init(2));
  ASSERT_TRUE(hand_back_until(j, 1));
  EXPECT_EQ(j.ready, std::vector<std::string>{"queued"});
  EXPECT_EQ(j.ready_done, std::vector<bool>{true});
}

TEST_F(loader, worker_zero_is_reserved_for_update_tasks) {
  al_init(1);
  al_push(new probe_task(&employer, 3, "ordinary", j));
  al_push(new probe_task(&employer, pTask::update_priority, "update", j));
  ASSERT_TRUE(hand_back_until(j, 1));
  EXPECT_EQ(j.ready, std::vector<std::string>{"update"});
  EXPECT_EQ(j.run_threads, std::vector<std::string>{"al-worker-0"});
  // The ordinary task has no worker of its kind: it waits in the heap.
  EXPECT_EQ(al_heap_count(), 1u);
}

TEST_F(loader, a_busy_worker_kind_does_not_block_the_other) {
  al_init(3);
  std::atomic<bool> hold_update{true}, update_started{false};
  al_push(new probe_task(&employer, pTask::update_priority, "long-download", j, &hold_update,
                         &update_started));
  ASSERT_TRUE(eventually([&] { return update_started.load(); }));
  al_push(new probe_task(&employer, pTask::update_priority, "next-download", j));
  al_push(new probe_task(&employer, 4, "texture", j));
  ASSERT_TRUE(hand_back_until(j, 1));
  EXPECT_EQ(j.ready, std::vector<std::string>{"texture"});

  // And the reverse: every ordinary worker busy, update tasks still run.
  std::atomic<bool> hold_a{true}, hold_b{true}, a_started{false}, b_started{false};
  hold_update = false;
  ASSERT_TRUE(hand_back_until(j, 3));
  al_push(new probe_task(&employer, 4, "big-texture-a", j, &hold_a, &a_started));
  al_push(new probe_task(&employer, 4, "big-texture-b", j, &hold_b, &b_started));
  ASSERT_TRUE(eventually([&] { return a_started.load() && b_started.load(); }));
  al_push(new probe_task(&employer, pTask::update_priority, "patch", j));
  ASSERT_TRUE(hand_back_until(j, 4));
  EXPECT_EQ(j.ready.back(), "patch");
  hold_a = false;
  hold_b = false;
  ASSERT_TRUE(hand_back_until(j, 6));
  for (size_t i = 0; i < j.runs.size(); ++i) {
    bool update = j.runs[i].find("download") != std::string::npos || j.runs[i] == "patch";
    EXPECT_EQ(j.run_threads[i] == "al-worker-0", update) << j.runs[i];
  }
}

TEST_F(loader, hand_back_happens_on_the_main_thread_in_al_update) {
  al_init(2);
  al_push(new probe_task(&employer, 1, "t", j));
  ASSERT_TRUE(eventually([] { return al_finished_count() == 1; }));
  EXPECT_EQ(j.ready_count(), 0u);  // finished, but not handed back yet
  al_update();
  ASSERT_EQ(j.ready_count(), 1u);
  EXPECT_EQ(j.ready_threads[0], std::this_thread::get_id());
  EXPECT_TRUE(j.ready_done[0]);
}

TEST_F(loader, io_task_retries_up_to_its_limit) {
  log_capture log;
  world.server().mount("m", world.scratch.file("d").c_str());
  al_init(2);
  struct counting_task : pIOTask {
    using pIOTask::pIOTask;
    void run() override {
      ++runs;
      pIOTask::run();
    }
    std::atomic<int> runs{0};
  };
  int runs = 0;
  struct keep_runs : recorder {
    using recorder::recorder;
    void taskReady(pTask* task) override {
      *runs = static_cast<counting_task*>(task)->runs.load();
      recorder::taskReady(task);
    }
    int* runs;
  } employer2(j);
  employer2.runs = &runs;
  al_push(new counting_task(&employer2, 1, "m:missing.txt"));
  ASSERT_TRUE(hand_back_until(j, 1));
  EXPECT_EQ(runs, 4);
  EXPECT_FALSE(j.ready_done[0]);
  EXPECT_EQ(j.ready[0], "m:missing.txt");
  std::vector<std::string> failed;
  for (const std::string& m : log.messages("ASYN")) {
    if (m.rfind("task failed", 0) == 0) failed.push_back(m);
  }
  EXPECT_EQ(failed, (std::vector<std::string>{"task failed 0 m:missing.txt",
                                              "task failed 1 m:missing.txt",
                                              "task failed 2 m:missing.txt"}));
}

TEST_F(loader, io_task_reads_a_file_saved_between_tries) {
  world.server().mount("m", world.scratch.file("d").c_str());
  al_init(2);
  struct keep_data : recorder {
    using recorder::recorder;
    void taskReady(pTask* task) override {
      auto* io_task = static_cast<pIOTask*>(task);
      data = io_task->data;
      tries = io_task->tries;
      recorder::taskReady(task);
    }
    pPtr<pBuffer> data;
    uint32_t tries = 99;
  } reader(j);
  al_push(new pIOTask(&reader, 1, "m:later.txt"));
  // First run: the dispatcher found no file (a negative cache entry), the run reads nothing.
  ASSERT_TRUE(eventually([] { return al_finished_count() == 1; }));
  const char text[] = "arrived";
  pPtr<pBuffer> b(new pBuffer(text, 7));
  ASSERT_TRUE(world.server().save(b.get(), "m:later.txt", 0));
  ASSERT_TRUE(hand_back_until(j, 1));
  EXPECT_TRUE(j.ready_done[0]);
  EXPECT_EQ(reader.tries, 1u);
  EXPECT_EQ(text_of(reader.data.get()), "arrived");
}

// Whether the n bytes at p are one letter throughout. The test below reads
// 2.4 GiB this way, and a ThreadSanitizer build checking every byte spent
// ten minutes on it, against its limit of as much. So the sanitizer checks
// one byte of each 4 KiB and the whole comparison runs unchecked: every
// page a worker's read filled is still read here, so a buffer handed back
// before its read ended is still reported.
__attribute__((no_sanitize("thread"))) bool same_bytes(const char* p, size_t n) {
  for (size_t i = 1; i < n; ++i) {
    if (p[i] != p[0]) return false;
  }
  return true;
}

bool one_letter(const char* p, size_t n) {
  for (size_t i = 0; i < n; i += 4096) {
    if (p[i] != p[0]) return false;
  }
  return same_bytes(p, n);
}

// A game saves a file into a folder mount on every refresh while loads of
// it run: each load that succeeds holds one whole version of the file,
// never the start of a version passed off as the whole.
TEST_F(loader, a_file_saved_while_workers_read_it_reads_whole) {
  ASSERT_TRUE(al_init(4));
  ASSERT_EQ(world.server().mount("m", world.scratch.file("plain").c_str()), 1u);
  constexpr int32_t kSize = 4 << 20;
  const pPtr<pBuffer> versions[] = {pPtr<pBuffer>(new pBuffer(std::string(kSize, 'A').data(), kSize)),
                                    pPtr<pBuffer>(new pBuffer(std::string(kSize, 'B').data(), kSize))};
  ASSERT_TRUE(world.server().save(versions[0].get(), "m:big.bin", 0));
  class reader : public pTaskEmployer {
   public:
    void taskReady(pTask* task) override {
      ++back;
      auto* io = static_cast<pIOTask*>(task);
      if (!io->isDone()) return;
      ++whole;
      pBuffer* got = io->data.get();
      const size_t size = got && got->size() > 0 ? static_cast<size_t>(got->size()) : 0;
      if (size != static_cast<size_t>(kSize) || !one_letter(got->getData(), size)) {
        ++part;
        sizes.push_back(size);
      }
    }
    int back = 0, whole = 0, part = 0;
    std::vector<size_t> sizes;
  } employer;
  constexpr int kRefreshes = 150, kLoads = 4;
  for (int refresh = 0; refresh < kRefreshes; ++refresh) {
    for (int i = 0; i < kLoads; ++i) al_push(new pIOTask(&employer, 1, "m:big.bin"));
    ASSERT_TRUE(world.server().save(versions[(refresh + 1) % 2].get(), "m:big.bin", 0));
    al_update();
  }
  ASSERT_TRUE(test::hand_back_until([&] { return employer.back == kRefreshes * kLoads; },
                                    std::chrono::seconds(120)));
  EXPECT_GT(employer.whole, 0);
  EXPECT_EQ(employer.part, 0) << "first short read: " << (employer.sizes.empty() ? 0 : employer.sizes[0]);
}

TEST_F(loader, dependencies_decide_readiness) {
  world.scratch.write("d/there.txt", "x");
  world.server().mount("m", world.scratch.file("d").c_str());
  al_init(2);
  std::atomic<bool> hold{true}, started{false};
  al_push(new probe_task(&employer, 1, "blocker", j, &hold, &started));
  ASSERT_TRUE(eventually([&] { return started.load(); }));
  auto* both = new probe_task(&employer, 1, "both-there", j);
  both->depends = {io::fpath("m:there.txt"), io::fpath("m:there.txt")};
  auto* one_missing = new probe_task(&employer, 2, "one-missing", j);
  one_missing->depends = {io::fpath("m:there.txt"), io::fpath("m:gone.txt")};
  al_push(one_missing);
  al_push(both);
  ASSERT_TRUE(eventually([] { return al_heap_count() == 2; }));
  EXPECT_TRUE(both->ready);
  EXPECT_FALSE(one_missing->ready);
  hold = false;
  ASSERT_TRUE(hand_back_until(j, 3));
  EXPECT_EQ(j.run_order(), (std::vector<std::string>{"blocker", "both-there", "one-missing"}));
}

TEST_F(loader, tasks_without_employer_are_never_run) {
  al_init(2);
  int before = probe_task::deleted.load();
  al_push(new probe_task(nullptr, 1, "orphan", j));
  ASSERT_TRUE(eventually([&] {
    al_update();
    return probe_task::deleted.load() == before + 1;
  }));
  EXPECT_TRUE(j.run_order().empty());
  EXPECT_EQ(j.ready_count(), 0u);
}

TEST_F(loader, cancelled_or_dead_employers_get_no_call) {
  al_init(2);
  int before = probe_task::deleted.load();
  // Cancelled while it runs.
  std::atomic<bool> hold{true}, started{false};
  auto* running = new probe_task(&employer, 1, "running", j, &hold, &started);
  al_push(running);
  ASSERT_TRUE(eventually([&] { return started.load(); }));
  running->employer = nullptr;
  // An employer that dies while its task waits behind the running one.
  {
    recorder short_lived(j);
    al_push(new probe_task(&short_lived, 1, "waiting", j));
    ASSERT_TRUE(eventually([] { return al_heap_count() == 1; }));
  }
  hold = false;
  ASSERT_TRUE(eventually([&] {
    al_update();
    return probe_task::deleted.load() == before + 2;
  }));
  EXPECT_EQ(j.run_order(), std::vector<std::string>{"running"});
  EXPECT_EQ(j.ready_count(), 0u);
}

// An employer's end cancels its own tasks and no one else's, also when the
// next employer is made where the last one was (its tasks are its own), and
// when the tasks of the last one were cancelled by hand before it ended.
TEST_F(loader, an_ending_employer_cancels_only_its_own_tasks) {
  al_init(2);
  std::atomic<bool> hold{true}, started{false};
  al_push(new probe_task(&employer, 1, "blocker", j, &hold, &started));
  ASSERT_TRUE(eventually([&] { return started.load(); }));
  std::optional<recorder> slot;  // one place, employer after employer
  slot.emplace(j);
  al_push(new probe_task(&*slot, 1, "first-1", j));
  pTask* by_hand = new probe_task(&*slot, 1, "first-2", j);
  al_push(by_hand);
  al_push(new probe_task(&employer, 1, "others", j));
  by_hand->employer = nullptr;  // cancelled by its employer, which then ends
  slot.reset();
  slot.emplace(j);
  al_push(new probe_task(&*slot, 1, "second", j));
  hold = false;
  ASSERT_TRUE(hand_back_until(j, 3));
  ASSERT_TRUE(eventually([] {
    al_update();
    return al_pending_count() + al_heap_count() + al_finished_count() == 0;
  }));
  std::vector<std::string> ran = j.run_order();
  std::sort(ran.begin(), ran.end());
  EXPECT_EQ(ran, (std::vector<std::string>{"blocker", "others", "second"}));
  {
    std::lock_guard<std::mutex> lock(j.mutex);
    std::vector<std::string> ready = j.ready;
    std::sort(ready.begin(), ready.end());
    EXPECT_EQ(ready, (std::vector<std::string>{"blocker", "others", "second"}));
  }
  slot.reset();
}

TEST_F(loader, exceptions_in_run_and_task_ready_are_contained) {
  log_capture log;
  al_init(2);
  auto* thrower = new probe_task(&employer, 1, "thrower", j);
  thrower->throws = true;
  thrower->depends.push_back(io::fpath("m:label.txt"));
  al_push(thrower);
  employer.throw_from_ready = true;
  ASSERT_TRUE(hand_back_until(j, 1));
  employer.throw_from_ready = false;
  al_push(new probe_task(&employer, 1, "next", j));
  ASSERT_TRUE(hand_back_until(j, 2));
  EXPECT_TRUE(log.contains("task ready failed m:label.txt [employer broke]"));
  EXPECT_TRUE(log.contains("task run failed m:label.txt [boom]"));
}

TEST_F(loader, exit_hands_back_every_task_in_flight) {
  log_capture log;
  int64_t live_before = fcounter::lookup(typeid(pTask).name(), sizeof(pTask))->cur.load();
  al_init(2);
  std::atomic<bool> hold{true}, started{false};
  al_push(new probe_task(&employer, 1, "running", j, &hold, &started));
  ASSERT_TRUE(eventually([&] { return started.load(); }));
  for (int i = 0; i < 5; ++i) al_push(new probe_task(&employer, 1, "queued", j));
  ASSERT_TRUE(eventually([] { return al_heap_count() == 5; }));
  // Let the running task end only once al_exit has begun.
  std::thread releaser([&] {
    eventually([&] { return log.contains("al_exit, wait remain task:5"); });
    hold = false;
  });
  al_exit();
  releaser.join();
  EXPECT_EQ(j.ready_count(), 6u);
  int done = 0;
  for (bool d : j.ready_done) done += d;
  EXPECT_EQ(done, 1);  // only the running one ran
  EXPECT_TRUE(log.contains("worker-0 exit"));
  EXPECT_TRUE(log.contains("worker-1 exit"));
  EXPECT_EQ(al_pending_count() + al_heap_count() + al_finished_count(), 0u);
  EXPECT_EQ(fcounter::lookup(typeid(pTask).name(), sizeof(pTask))->cur.load(), live_before);
}


// Hands each task back and starts the next load from the hand-back, as a
// scene whose onLoad loads again does; up to a bound, so a loader that keeps
// taking such tasks while it stops ends the test instead of hanging it.
class chaining_employer : public pTaskEmployer {
 public:
  explicit chaining_employer(journal& j) : journal_(j) {}
  ~chaining_employer() override {
    // Clears the link of its last task, still pending in its eyes.
    if (last) last->employer = nullptr;
  }
  void taskReady(pTask* task) override {
    journal_.ran("ready:" + std::string(task->getName()));
    ++handed;
    if (task == last) last = nullptr;
    if (chaining && pushes < 1000) {
      ++pushes;
      last = new probe_task(this, 1, "chained-" + std::to_string(pushes), journal_);
      al_push(last);
    }
  }
  bool chaining = true;
  int handed = 0;
  int pushes = 0;
  pTask* last = nullptr;

 private:
  journal& journal_;
};

size_t count_lines(const log_capture& log, const std::string& text) {
  size_t n = 0;
  for (const std::string& line : log.lines()) n += line.find(text) != std::string::npos;
  return n;
}

TEST_F(loader, exit_takes_no_task_pushed_while_it_stops) {
  log_capture log;
  auto live_tasks = [] { return fcounter::lookup(typeid(pTask).name(), sizeof(pTask))->cur.load(); };
  const int64_t live_before = live_tasks();
  {
    chaining_employer chain(j);
    al_init(2);
    std::atomic<bool> hold{true}, started{false};
    al_push(new probe_task(&chain, 1, "running", j, &hold, &started));
    ASSERT_TRUE(eventually([&] { return started.load(); }));
    al_push(new probe_task(&chain, 1, "queued", j));
    ASSERT_TRUE(eventually([] { return al_heap_count() == 1; }));
    std::thread releaser([&] {
      eventually([&] { return log.contains("al_exit, wait remain task:1"); });
      hold = false;
    });
    al_exit();
    releaser.join();
    // The two tasks pushed before the stop came back once each; the loads
    // their hand-backs started were set aside: not run, not handed back.
    EXPECT_EQ(chain.handed, 2);
    EXPECT_EQ(chain.pushes, 2);
    std::vector<std::string> seen = j.run_order();
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"ready:queued", "ready:running", "running"}));
    EXPECT_EQ(count_lines(log, "loader stopped, task set aside"), 2u);
    EXPECT_EQ(al_pending_count() + al_heap_count() + al_finished_count(), 0u);
    // Set-aside tasks stay alive while their employer may still look at them.
    EXPECT_EQ(live_tasks(), live_before + 2);

    // Started again, the loader deletes the one its employer cancelled and
    // runs the other.
    chain.chaining = false;
    chain.last->employer = nullptr;
    chain.last = nullptr;
    al_init(2);
    EXPECT_EQ(live_tasks(), live_before + 1);
    ASSERT_TRUE(eventually([&] {
      al_update();
      return chain.handed == 3;
    }));
    EXPECT_EQ(j.run_order().back(), "ready:chained-1");

    // Stopped once more, a task pushed afterwards is set aside; it goes with
    // its employer.
    al_exit();
    al_push(new probe_task(&chain, 1, "late", j));
    EXPECT_EQ(live_tasks(), live_before + 1);
    EXPECT_EQ(chain.handed, 3);
  }
  EXPECT_EQ(live_tasks(), live_before);
  // Neither the cancelled task nor the late one ever ran.
  EXPECT_EQ(j.run_order().size(), 5u);
}

}  // namespace
}  // namespace zelko
