/*
 * Checks how audio components link into a chain, copy formats down it, round and impose buffer
 * sizes, and pass lifecycle calls and buffers along. Probe and Driver write their name and the
 * call into a shared Log, so a test can compare the exact order of a walk with an expected list.
 * Tests usually build a chain head first, act on one component and then look at the others. The
 * thread test also has to keep the main loop running while it waits, since its worker blocks until
 * the main thread has served it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/dsp_component.h"
#include "platform/dispatcher.h"
#include "platform/event.h"

namespace {

using Log = std::vector<std::string>;

// A chain stage that records every lifecycle call it receives.
class Probe : public TMMDSPComponent {
 public:
  // The log may be null: tests that look only at links or formats pass nullptr, and Record then
  // does nothing.
  Probe(std::string name, Log* log) : log_(log) { SetName(std::move(name)); }

  void ChainOpen() override {
    Record("open");
    TMMDSPComponent::ChainOpen();
  }
  void ChainClose() override {
    Record("close");
    TMMDSPComponent::ChainClose();
  }
  void ChainStart() override {
    Record("start");
    TMMDSPComponent::ChainStart();
  }
  // Pause, restart and reset are recorded without calling the base class, so they leave the
  // started state as it was.
  void ChainPause() override { Record("pause"); }
  void ChainRestart() override { Record("restart"); }
  void ChainStop() override {
    // Checked before the base call, because stopping ends the started state. A stop on an idle
    // probe leaves no entry.
    if (IsStarted()) Record("stop");
    TMMDSPComponent::ChainStop();
  }
  void ChainReset() override { Record("reset"); }

 private:
  void Record(const char* what) {
    if (log_) log_->push_back(Name() + ":" + what);
  }
  Log* log_;
};

// A head without an input side, like the CD reader.
class Head : public Probe {
 public:
  using Probe::Probe;
  bool HasInput() const override { return false; }
};

// A driving component, like the wave output.
class Driver : public TMMCustomSoundComponent {
 public:
  // Unlike Probe, this class writes to the log unchecked, so it must not be null. It records only
  // open and close, which is why "out" is absent from the expected start, pause, restart, reset
  // and stop walks.
  Driver(std::string name, Log* log) : log_(log) { SetName(std::move(name)); }
  void ChainOpen() override {
    log_->push_back(Name() + ":walk-open");
    TMMCustomSoundComponent::ChainOpen();
  }
  void ChainClose() override {
    log_->push_back(Name() + ":walk-close");
    TMMCustomSoundComponent::ChainClose();
  }

 private:
  Log* log_;
};

TWaveFormatEx Cd() {
  // 16 bits in 2 channels make a 4-byte frame, and 44100 frames a second make the 176400 bytes per
  // second checked below.
  return MakePCMFormat(16, 2, 44100);
}

void Link(std::vector<TMMDSPComponent*> chain) {
  for (size_t i = 1; i < chain.size(); ++i)
    chain[i]->SetInput(chain[i - 1]);
}

}  // namespace

TEST(ChainLinks, AreSymmetricAndRefuseSelfAndCycles) {
  Probe a("a", nullptr), b("b", nullptr), c("c", nullptr);
  Link({&a, &b, &c});
  EXPECT_EQ(a.Output(), &b);
  EXPECT_EQ(b.Input(), &a);
  EXPECT_EQ(c.Input(), &b);

  // All four calls must leave the links alone: the first joins b to itself, and the others would
  // put a below b or c, which are already below a.
  b.SetInput(&b);
  a.SetInput(&c);  // would close a cycle
  a.SetInput(&b);
  c.SetOutput(&a);
  EXPECT_EQ(a.Input(), nullptr);
  EXPECT_EQ(a.Output(), &b);
  EXPECT_EQ(b.Input(), &a);
  EXPECT_EQ(b.Output(), &c);
  EXPECT_EQ(c.Output(), nullptr);

  // A class without an input side cannot be fed.
  Head head("head", nullptr);
  head.SetInput(&c);
  EXPECT_EQ(head.Input(), nullptr);
  EXPECT_EQ(c.Output(), nullptr);
}

TEST(ChainLinks, RelinkDropsTheStaleLinkAndKeepsTheOldFormat) {
  Probe b("b", nullptr), x("x", nullptr), a("a", nullptr);
  const TWaveFormatEx cd = Cd();
  b.SetWaveFormat(&cd);
  x.SetInput(&b);
  ASSERT_NE(x.WaveFormat(), nullptr);

  // b has a single output, so giving it to a pushes x off.
  a.SetInput(&b);
  EXPECT_EQ(b.Output(), &a);
  EXPECT_EQ(a.Input(), &b);
  EXPECT_EQ(x.Input(), nullptr);
  ASSERT_NE(x.WaveFormat(), nullptr) << "the component that lost its input keeps its format";
  EXPECT_EQ(x.WaveFormat()->nSamplesPerSec, 44100u);
  ASSERT_NE(a.WaveFormat(), nullptr);

  // SetOutput mirrors it: x takes b's output; a loses its input and its format.
  b.SetOutput(&x);
  EXPECT_EQ(x.Input(), &b);
  EXPECT_EQ(a.Input(), nullptr);
  EXPECT_EQ(a.WaveFormat(), nullptr);
}

TEST(ChainFormats, HeadFormatReachesEveryComponentAsPrivateCopies) {
  std::vector<std::unique_ptr<Probe>> chain;
  for (int i = 0; i < 6; ++i)
    chain.push_back(std::make_unique<Probe>("p" + std::to_string(i), nullptr));
  for (size_t i = 1; i < chain.size(); ++i)
    chain[i]->SetInput(chain[i - 1].get());

  TWaveFormatEx cd = Cd();
  chain[0]->SetWaveFormat(&cd);
  for (auto& c : chain) {
    ASSERT_NE(c->WaveFormat(), nullptr) << c->Name();
    // The address must differ from the local variable's: a component stores a copy and does not
    // depend on the caller's format staying alive.
    EXPECT_NE(c->WaveFormat(), &cd);
    EXPECT_EQ(c->WaveFormat()->nAvgBytesPerSec, 176400u);
  }
  for (size_t i = 1; i < chain.size(); ++i)
    EXPECT_NE(chain[i]->WaveFormat(), chain[i - 1]->WaveFormat());
  // Changing one copy changes no other.
  const_cast<TWaveFormatEx*>(chain[2]->WaveFormat())->nSamplesPerSec = 8000;
  EXPECT_EQ(chain[3]->WaveFormat()->nSamplesPerSec, 44100u);

  // Clearing an Input clears that component and everything below; relinking restores them.
  chain[3]->SetInput(nullptr);
  EXPECT_NE(chain[2]->WaveFormat(), nullptr);
  for (size_t i = 3; i < chain.size(); ++i)
    EXPECT_EQ(chain[i]->WaveFormat(), nullptr) << i;
  chain[3]->SetInput(chain[1].get());
  for (size_t i = 3; i < chain.size(); ++i)
    ASSERT_NE(chain[i]->WaveFormat(), nullptr) << i;

  // A component destroyed mid-chain leaves its neighbours unlinked from it; those below lose
  // the format. (p1 now feeds p3; p2 lost its input at the relink and kept its format.)
  EXPECT_EQ(chain[2]->Input(), nullptr);
  EXPECT_NE(chain[2]->WaveFormat(), nullptr);
  Probe* above = chain[0].get();
  Probe* below = chain[3].get();
  ASSERT_EQ(chain[1]->Output(), below);
  // The vector slot stays, now null, so the other indexes still match the probe names.
  chain[1].reset();
  EXPECT_EQ(above->Output(), nullptr);
  EXPECT_EQ(below->Input(), nullptr);
  EXPECT_EQ(below->WaveFormat(), nullptr);
  EXPECT_EQ(chain[5]->WaveFormat(), nullptr);
  EXPECT_NE(above->WaveFormat(), nullptr);
}

TEST(ChainFormats, LoadingHoldsFormatsBackUntilLoaded) {
  Probe a("a", nullptr), b("b", nullptr);
  a.BeginLoad();
  b.BeginLoad();
  b.SetInput(&a);
  TWaveFormatEx cd = Cd();
  a.SetWaveFormat(&cd);
  EXPECT_EQ(b.WaveFormat(), nullptr);
  // b finishes first and still has no format; it arrives only when a, which holds it, finishes
  // loading too.
  b.EndLoad();
  a.EndLoad();  // Loaded passes a's format on
  ASSERT_NE(b.WaveFormat(), nullptr);
}

TEST(ChainBufferSize, WholeFramesWhileOpen) {
  Probe p("p", nullptr);
  TWaveFormatEx cd = Cd();
  p.SetWaveFormat(&cd);
  // With 4-byte frames, 8191 holds 2047 whole frames, hence 8188, while 8192 is exactly 2048
  // frames. Requests of 2 and 0 hold no whole frame and are raised to one, 4 bytes. Closing brings
  // the requested value back.
  struct Case {
    int32_t requested, effective;
  } cases[] = {{8191, 8188}, {2, 4}, {8192, 8192}, {0, 4}};
  for (const Case& c : cases) {
    p.SetBufferSize(c.requested);
    p.ChainOpen();
    EXPECT_EQ(p.BufferSize(), c.effective) << c.requested;
    p.ChainClose();
    EXPECT_EQ(p.BufferSize(), c.requested);
  }
  // Without a format the size stays as asked.
  Probe q("q", nullptr);
  q.SetBufferSize(8191);
  q.ChainOpen();
  EXPECT_EQ(q.BufferSize(), 8191);
}

TEST(ChainBufferSize, ChangingItStopsAStartedComponent) {
  Log log;
  Probe p("p", &log);
  p.ChainOpen();
  p.ChainStart();
  p.SetBufferSize(p.BufferSize());
  EXPECT_TRUE(p.IsStarted()) << "the same value changes nothing";
  p.SetBufferSize(4096);
  EXPECT_FALSE(p.IsStarted());
  // No "p:close" appears: a new size stops the component without closing it.
  EXPECT_EQ(log, (Log{"p:open", "p:start", "p:stop"}));
}

TEST(ChainWalks, VisitTheWholeChainInOrderAndImposeTheBufferSize) {
  // The player's thirteen: reader, ring buffer, five effects, four plug-in slots, the driving
  // output, the connector.
  Log log;
  const char* names[] = {"reader", "ring", "preamp", "pitch", "delay", "phase",
                         "eq",     "dsp1", "dsp2",   "dsp3",  "dsp4"};
  Head reader(names[0], &log);
  std::vector<std::unique_ptr<Probe>> stages;
  // names[0] went to the reader, so the loop makes ten probes from names[1] to names[10]; with
  // reader, out and conn that gives thirteen.
  for (int i = 1; i < 11; ++i)
    stages.push_back(std::make_unique<Probe>(names[i], &log));
  Driver out("out", &log);
  Probe conn("conn", &log);
  std::vector<TMMDSPComponent*> chain{&reader};
  for (auto& s : stages)
    chain.push_back(s.get());
  chain.push_back(&out);
  chain.push_back(&conn);
  Link(chain);
  TWaveFormatEx cd = Cd();
  reader.SetWaveFormat(&cd);
  // Differs from out's size on purpose: finding 8192 here after the open shows that the driving
  // component's size replaced it.
  stages[0]->SetBufferSize(50000);
  out.SetBufferSize(8192);

  auto expectWalk = [&](const char* what) {
    Log expected;
    for (const char* n : names)
      expected.push_back(std::string(n) + ":" + what);
    expected.push_back(std::string("conn:") + what);
    return expected;
  };

  out.ChainOpen();
  Log expected{"out:walk-open"};
  for (auto& e : expectWalk("open"))
    expected.push_back(e);
  EXPECT_EQ(log, expected);
  for (TMMDSPComponent* c : chain) {
    EXPECT_TRUE(c->IsOpen()) << c->Name();
    EXPECT_EQ(c->BufferSize(), 8192) << c->Name();
  }
  // No driving component lies above out, so it has no sound input.
  EXPECT_FALSE(out.HasSoundInput());

  // The order matters: Probe logs a stop only while started, so "start" has to come first and
  // "stop" last.
  for (const char* what : {"start", "pause", "restart", "reset", "stop"}) {
    log.clear();
    if (std::string(what) == "start") out.ChainStart();
    if (std::string(what) == "pause") out.ChainPause();
    if (std::string(what) == "restart") out.ChainRestart();
    if (std::string(what) == "reset") out.ChainReset();
    if (std::string(what) == "stop") out.ChainStop();
    EXPECT_EQ(log, expectWalk(what)) << what;
  }
  log.clear();
  out.ChainClose();
  expected = {"out:walk-close"};
  for (auto& e : expectWalk("close"))
    expected.push_back(e);
  EXPECT_EQ(log, expected);
  for (TMMDSPComponent* c : chain)
    EXPECT_FALSE(c->IsOpen()) << c->Name();
  EXPECT_EQ(stages[0]->BufferSize(), 8192) << "the imposed size stays after close";
}

TEST(ChainWalks, SegmentEndsAtTheNextDrivingComponent) {
  // a → up(driver) → b → out(driver) → c → low(driver) → d
  Log log;
  Probe a("a", &log), b("b", &log), c("c", &log), d("d", &log);
  Driver up("up", &log), out("out", &log), low("low", &log);
  Link({&a, &up, &b, &out, &c, &low, &d});
  out.SetBufferSize(4096);

  out.ChainOpen();
  // The segment starts at out itself (a driving component lies above), runs down to low.
  EXPECT_EQ(log, (Log{"out:walk-open", "c:open", "low:walk-open", "d:open"}));
  EXPECT_TRUE(out.HasSoundInput());
  // b lies above out, outside the segment that out opens, and a and up are likewise missing from
  // the log.
  EXPECT_FALSE(b.IsOpen());
  EXPECT_EQ(c.BufferSize(), 4096);

  log.clear();
  out.ChainClose();
  // The driving component below closes first, then the segment's own components.
  EXPECT_EQ(log, (Log{"out:walk-close", "low:walk-close", "d:close", "c:close"}));
}

TEST(ChainMoves, LoadTravelsUpAndReadyTravelsDown) {
  Probe head("head", nullptr), mid("mid", nullptr), tail("tail", nullptr);
  Link({&head, &mid, &tail});
  Log seen;
  head.SetOnBufferLoad([&](TMMDSPComponent* s, PWaveHdr h, bool& more) {
    seen.push_back("load@" + s->Name());
    h->dwBytesRecorded = 4;
    more = true;
  });
  mid.SetOnBufferLoad(
      [&](TMMDSPComponent* s, PWaveHdr, bool&) { seen.push_back("load@" + s->Name()); });
  // tail's handler is registered before mid's, yet mid must report first: the order follows the
  // chain, not the registration.
  tail.SetOnBufferReady(
      [&](TMMDSPComponent* s, PWaveHdr) { seen.push_back("ready@" + s->Name()); });
  mid.SetOnBufferReady([&](TMMDSPComponent* s, PWaveHdr) { seen.push_back("ready@" + s->Name()); });

  WaveHdrPtr hdr = AllocWaveHdr(16);
  // Starts false and mid's handler leaves it alone, so a true value afterwards was set by head and
  // came back down to the caller.
  bool more = false;
  tail.BufferLoad(hdr.get(), more);
  EXPECT_TRUE(more);
  EXPECT_EQ(hdr->dwBytesRecorded, 4u);
  mid.BufferReady(hdr.get());
  EXPECT_EQ(seen, (Log{"load@mid", "load@head", "ready@mid", "ready@tail"}));
}

namespace {

class Worker : public TMMDSPThread {
 public:
  Worker(TMMDSPComponent* c, std::function<void()> body)
      : TMMDSPThread(c), body_(std::move(body)) {}
  // The thread must have ended before body_ is destroyed, since Execute runs it on that thread. A
  // derived destructor is the last place where the object is still whole.
  ~Worker() override {
    Terminate();
    WaitFor();
  }

 protected:
  void Execute() override { body_(); }

 private:
  std::function<void()> body_;
};

}  // namespace

TEST(CallInMainThread, RunsOnTheMainThreadForRegisteredWorkersOnly) {
  Probe p("p", nullptr);
  std::thread::id ranOn;
  auto method = [&](TMMDSPComponent* c) {
    EXPECT_EQ(c, &p);
    ranOn = std::this_thread::get_id();
  };

  // On the main thread: at once.
  CallInMainThread(method, &p);
  EXPECT_EQ(ranOn, std::this_thread::get_id());

  // On a registered worker: on the main thread, and the worker waits for it.
  Event done(Event::Kind::ManualReset);
  bool ranBeforeReturn = false;
  std::thread::id workerId;
  {
    Worker w(&p, [&] {
      workerId = std::this_thread::get_id();
      // Cleared so that a non-empty id right after the call proves the method had finished before
      // CallInMainThread returned.
      ranOn = {};
      CallInMainThread(method, &p);
      ranBeforeReturn = ranOn != std::thread::id{};
      done.Set();
    });
    EXPECT_EQ(DSPThreadList().size(), 1u);
    w.Resume();
    // Serves the main loop while waiting. A plain wait would block both sides: the worker waits
    // for the main thread, which would be waiting for done. The time limit turns a hang into a
    // failure.
    ASSERT_TRUE(mainloop::WaitProcessing(done, std::chrono::milliseconds(5000)));
  }
  // Leaving the block destroyed the worker, which joined its thread, so these variables are no
  // longer shared and the worker has left the list.
  EXPECT_TRUE(ranBeforeReturn);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_TRUE(DSPThreadList().empty());

  // On a thread that is not a registered worker (a device callback): at once, on that thread.
  Worker idle(&p, [] {});
  // A worker for p is registered at this moment, yet the method runs right here: what counts is
  // whether the calling thread is registered, not the component.
  std::thread foreign([&] {
    CallInMainThread(method, &p);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
  });
  foreign.join();
  EXPECT_NE(ranOn, std::this_thread::get_id());
}

TEST(ChainRegistry, HoldsExactlyTheLiveComponents) {
  // Counted relative to the start, so the test does not depend on the registry being empty.
  const size_t before = DSPComponentList().size();
  {
    Probe a("a", nullptr), b("b", nullptr);
    EXPECT_EQ(DSPComponentList().size(), before + 2);
  }
  EXPECT_EQ(DSPComponentList().size(), before);
}
