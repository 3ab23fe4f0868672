// Progress and the task list, driven directly.
#include "tasks/progress.h"
#include "tasks/task_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <thread>

namespace plumora::tasks {

namespace {

using namespace std::chrono_literals;

TEST(Progress, SpeedAndRemainingTimeComeFromTheBytesOverTime) {
  Progress progress;
  progress.set_bytes(0, 1000000);
  EXPECT_FALSE(progress.snapshot().eta) << "no time has passed yet";
  // Four reports, at least 110 ms apart, give the speed a real stretch of time to be worked out
  // over; a single report right after construction gives no remaining time, as checked above.
  for (int step = 1; step <= 4; ++step) {
    std::this_thread::sleep_for(110ms);
    progress.set_bytes(step * 100000, 1000000);
  }
  ProgressSnapshot const shot = progress.snapshot();
  EXPECT_EQ(shot.bytes_done, 400000);
  EXPECT_EQ(shot.bytes_total, 1000000);
  // About 0.9 MB/s: 100 kB per 110 ms, sleeps being no shorter than asked.
  EXPECT_GT(shot.speed, 300000);
  // Sleeps may run long but not short, so 400000 bytes take at least 440 ms and the speed cannot
  // pass about 909000 bytes/s. The lower bound is loose to allow for a busy machine.
  EXPECT_LT(shot.speed, 1000000);
  ASSERT_TRUE(shot.eta);
  // The expected value uses the speed from the same snapshot, so it holds at whatever pace the
  // machine ran: 600000 bytes left at 900000 bytes/s, for example, gives about 0.67 s.
  EXPECT_NEAR(*shot.eta, 600000 / shot.speed, 0.01);

  // Bytes and time go on advancing here, so the missing total is what leaves the remaining time
  // empty.
  progress.set_bytes(500000, std::nullopt);
  std::this_thread::sleep_for(110ms);
  progress.set_bytes(600000, std::nullopt);
  EXPECT_FALSE(progress.snapshot().eta) << "without a size there is no remaining time";
}

TEST(Progress, AnItemStartsItsBytesAfresh) {
  Progress progress;
  progress.set_item(1, 3);
  // Non-zero bytes and a known total are set first; without them the cleared values below would
  // prove nothing.
  progress.set_bytes(500, 1000);
  progress.set_item(2, 3);
  ProgressSnapshot const shot = progress.snapshot();
  EXPECT_EQ(shot.item, 2);
  EXPECT_EQ(shot.items, 3);
  EXPECT_EQ(shot.bytes_done, 0);
  EXPECT_FALSE(shot.bytes_total);
  EXPECT_FALSE(Progress().snapshot().item) << "work that is no batch has no item";
}

TEST(Progress, CancelRunsTheStopFunctionsThatAreHeldOnly) {
  Progress progress;
  int early = 0;
  int dropped = 0;
  // The returned hook keeps the function registered for as long as it lives, so it has to be kept
  // in a variable until the cancel.
  auto const hook = progress.on_cancel([&] { ++early; });
  {
    auto const gone = progress.on_cancel([&] { ++dropped; });
  }
  EXPECT_NO_THROW(progress.check_cancelled());
  progress.cancel();
  EXPECT_TRUE(progress.cancelled());
  // The type of the exception is proved here; the catch further down reads its text, which
  // EXPECT_THROW does not give access to.
  EXPECT_THROW(progress.check_cancelled(), Cancelled);
  EXPECT_EQ(early, 1);
  EXPECT_EQ(dropped, 0);
  int late = 0;
  auto const after = progress.on_cancel([&] { ++late; });
  EXPECT_EQ(late, 1) << "a stop function given after the cancel runs at once";
  try {
    progress.check_cancelled();
  } catch (Cancelled const& cancelled) {
    EXPECT_STREQ(cancelled.what(), "Operação cancelada.");
  }
}

TEST(Progress, ReportsReadsAndCancelsFromManyThreadsAtOnce) {
  Progress progress;
  std::atomic<bool> stop{false};
  std::vector<std::jthread> threads;
  for (int t = 0; t < 3; ++t) {
    // `t` is captured by value because the loop variable changes and ends while the thread still
    // runs.
    threads.emplace_back([&, t] {
      for (std::int64_t done = 0; !stop; done += 1000) {
        progress.set_bytes(done, 1 << 30);
        if (done % 50000 == 0) progress.set_stage(t % 2 ? "baixando" : "salvando");
      }
    });
  }
  threads.emplace_back([&] {
    while (!stop) (void)progress.snapshot();
  });
  threads.emplace_back([&] {
    while (!stop) auto const hook = progress.on_cancel([] {});
  });
  std::this_thread::sleep_for(200ms);
  progress.cancel();
  stop = true;
  // Clearing the vector joins the threads, so `stop` must be set first. The lambdas take no stop
  // token, and jthread's own stop request would not end their loops; the join would wait forever.
  threads.clear();
  EXPECT_TRUE(progress.cancelled());
  EXPECT_GT(progress.snapshot().bytes_done, 0);
}

TEST(TaskIds, AreOneToSixtyFourLettersDigitsDashesAndUnderscores) {
  struct Case {
    std::string id;
    bool valid;
  } const cases[] = {{"a", true},
                     {"link-1_B", true},
                     {std::string(64, 'x'), true},
                     {"", false},
                     {std::string(65, 'x'), false},
                     {"a b", false},
                     {"ç", false},
                     {"a/b", false},
                     {"a.b", false}};
  // The table covers both sides of the length limit, 64 accepted and 65 or 0 refused, and shows
  // that an accented letter such as "ç" does not count as a letter.
  for (Case const& c : cases) EXPECT_EQ(is_valid_task_id(c.id), c.valid) << c.id;
}

TEST(TaskList, ListsRunningAndEndedTasksWithTheirOutcome) {
  TaskList tasks;
  {
    // The Run is the task's lifetime: end() sets the outcome, and the entry stays in the list
    // after the Run is gone.
    TaskList::Run done = tasks.start("feito", "/api/download");
    done.progress().set_label("Vídeo");
    done.end(TaskOutcome::ok);
  }
  TaskList::Run failed = tasks.start("falhou", "/api/social/download");
  TaskList::Run running = tasks.start("andando", "/api/social/analyze");
  { TaskList::Run duplicate = tasks.start("andando", "/api/download"); }
  { TaskList::Run unlisted = tasks.start("não vale", "/api/download"); }
  { TaskList::Run thrown = std::move(failed); }  // ended without end(): an error
  EXPECT_TRUE(tasks.any_running());

  std::vector<TaskView> const listed = tasks.list();
  // Five starts leave three entries. The second "andando" meets a running id and "não vale" is no
  // valid id; both still return a Run that can be destroyed without changing the list.
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].id, "feito");
  EXPECT_EQ(listed[0].progress.label, "Vídeo");
  EXPECT_TRUE(listed[0].ended);
  EXPECT_EQ(listed[0].outcome, TaskOutcome::ok);
  EXPECT_EQ(listed[1].id, "falhou");
  EXPECT_EQ(listed[1].outcome, TaskOutcome::error);
  EXPECT_EQ(listed[2].id, "andando");
  EXPECT_EQ(listed[2].kind, "/api/social/analyze") << "a running id is not taken over";
  // The duplicate's Run has already been destroyed, so this also shows that its end did not end
  // the task that owns the id.
  EXPECT_FALSE(listed[2].ended);

  EXPECT_FALSE(tasks.cancel("feito"));
  EXPECT_FALSE(tasks.cancel("nenhum"));
  EXPECT_TRUE(tasks.cancel("andando"));
  EXPECT_TRUE(running.progress().cancelled());
}

TEST(TaskList, ATaskIsListedWithItsOpeningUntilItsWorkReports) {
  TaskList tasks;
  TaskList::Run run = tasks.start("lote", "/api/download", {media_count(3), STAGE_DOWNLOADING});
  EXPECT_EQ(tasks.list().at(0).progress.label, "3 mídias");
  EXPECT_EQ(tasks.list().at(0).progress.stage, "baixando");
  run.progress().set_label("Post a");
  EXPECT_EQ(tasks.list().at(0).progress.label, "Post a");
  EXPECT_EQ(media_count(1), "1 mídia");
  EXPECT_EQ(media_count(0), "0 mídias");
}

TEST(TaskList, ACancelledTaskEndsCancelledAndItsIdMayRunAgain) {
  TaskList tasks;
  {
    TaskList::Run run = tasks.start("t", "/api/download");
    EXPECT_TRUE(tasks.cancel("t"));
    // The cancel came first and wins over the outcome passed here.
    run.end(TaskOutcome::ok);  // a batch answers 200 even when cancelled
  }
  EXPECT_EQ(tasks.list().at(0).outcome, TaskOutcome::cancelled);
  EXPECT_FALSE(tasks.any_running());
  TaskList::Run again = tasks.start("t", "/api/deep-analyze");
  // The new run gets a Progress of its own; a cancel flag carried over would stop it at once.
  EXPECT_FALSE(again.progress().cancelled());
  // The ended entry under the same id is replaced, not joined by a second one.
  ASSERT_EQ(tasks.list().size(), 1u);
  EXPECT_EQ(tasks.list()[0].kind, "/api/deep-analyze");
}

TEST(TaskList, HoldsAThousandTasksDroppingTheOldestEndedFirstAndRunsTheRestUnlisted) {
  TaskList tasks;
  auto const ids = [&] {
    std::vector<std::string> listed;
    for (TaskView const& task : tasks.list()) listed.push_back(task.id);
    return listed;
  };
  auto const listed = [&](std::string const& id) {
    std::vector<std::string> const all = ids();
    return std::find(all.begin(), all.end(), id) != all.end();
  };
  for (int i = 0; i < 3; ++i) {
    TaskList::Run ended = tasks.start("fim-" + std::to_string(i), "/api/download");
    ended.end(TaskOutcome::ok);
  }
  std::deque<TaskList::Run> running;
  for (std::size_t i = 3; i < MAX_LISTED_TASKS; ++i)
    running.push_back(tasks.start("rodando-" + std::to_string(i), "/api/download"));
  ASSERT_EQ(tasks.list().size(), MAX_LISTED_TASKS);

  // A new task takes the place of the oldest ended one.
  running.push_back(tasks.start("novo-1", "/api/download"));
  EXPECT_EQ(tasks.list().size(), MAX_LISTED_TASKS);
  EXPECT_FALSE(listed("fim-0"));
  EXPECT_TRUE(listed("fim-1"));
  EXPECT_TRUE(listed("novo-1"));
  // An ended id that starts again keeps its place: nothing else goes.
  running.push_back(tasks.start("fim-2", "/api/social/download"));
  EXPECT_TRUE(listed("fim-1"));
  running.push_back(tasks.start("novo-2", "/api/download"));
  EXPECT_FALSE(listed("fim-1"));
  EXPECT_EQ(tasks.list().size(), MAX_LISTED_TASKS);

  // With every listed task running, a new one runs unlisted, and cannot be cancelled.
  {
    TaskList::Run unlisted = tasks.start("cheio", "/api/download");
    unlisted.progress().set_label("ainda funciona");
    EXPECT_FALSE(listed("cheio"));
    EXPECT_FALSE(tasks.cancel("cheio"));
    unlisted.end(TaskOutcome::ok);
  }
  EXPECT_FALSE(listed("cheio"));
  EXPECT_EQ(tasks.list().size(), MAX_LISTED_TASKS);

  // Once one ends there is room again.
  running.pop_front();
  TaskList::Run later = tasks.start("depois", "/api/download");
  EXPECT_TRUE(listed("depois"));
  EXPECT_FALSE(listed("rodando-3"));
  EXPECT_EQ(tasks.list().size(), MAX_LISTED_TASKS);
}

}  // namespace

}  // namespace plumora::tasks
