// Pipes: the writer, flow control, the reader, completion and two threads moving data.
#include "secure/tls/ScPipe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/ExpectError.h"
#include "core/CLRClasses.h"
#include "platform/Units.h"
#include "secure/tls/ScThreadTestUtils.h"

namespace kestro {
namespace {

// Takes the seed from KESTRO_TEST_SEED, read as a decimal number, and otherwise draws a fresh one,
// so a failing random run can be repeated. Text that holds no number gives seed 0, as strtoul
// does.
uint32_t TestSeed() {
  if (const char* text = std::getenv("KESTRO_TEST_SEED")) return static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
  return std::random_device()();
}

// A view of the string's own storage, not a copy, so the string must outlive the use. A temporary,
// as in Write(Bytes("a")), lives until the end of the full expression and so covers the call. The
// const_cast is there only because the reference holds a mutable pointer.
TScMemoryRef Bytes(const std::string& text) {
  return TScMemoryRef{reinterpret_cast<uint8_t*>(const_cast<char*>(text.data())), 0,
                      static_cast<int32_t>(text.size())};
}

std::string Text(const TScReadOnlySequence* sequence) {
  if (sequence == nullptr) return "<none>";
  TBytes b = sequence->ToArray();
  return std::string(b.begin(), b.end());
}

// Thresholds are in bytes. A negative one selects the pipe's default, and a pause threshold of 0
// turns pausing off.
TScPipeOptions Options(int32_t minimum, int64_t pause, int64_t resume) {
  TScPipeOptions options;
  options.MinimumSegmentSize = minimum;
  options.PauseWriterThreshold = pause;
  options.ResumeWriterThreshold = resume;
  return options;
}

// Reads what is there now (the reader must not have to wait) and returns its text.
std::string ReadNow(TScPipe& pipe, TScReadResult& result) {
  // Leaves the read open: the caller has to end it with AdvanceTo before the next read that
  // returns data, or the pipe reports that reading is already in progress.
  EXPECT_TRUE(pipe.Reader()->TryRead(result));
  return Text(result.Buffer.get());
}

// Reads everything there is and consumes it.
std::string Drain(TScPipe& pipe) {
  TScReadResult result;
  // The text is copied out before AdvanceTo, because consuming the bytes lets the pipe give up the
  // blocks that the buffer points into.
  std::string text = ReadNow(pipe, result);
  if (result.Buffer) pipe.Reader()->AdvanceTo(result.Buffer->End());
  return text;
}

// ---------------------------------------------------------------------------------------
// Writer

TEST(ScPipeTest, GetMemoryGivesAtLeastTheHint) {
  TScPipe pipe;
  for (int32_t hint : {0, 1, 100, 4096, 5000, 40000, 70000}) {
    SCOPED_TRACE(hint);
    TScMemoryRef memory = pipe.Writer()->GetMemory(hint);
    // A hint of 0 states no size but must still give room for at least one byte, hence max(hint,
    // 1) here and in the two steps below.
    EXPECT_GE(memory.Length, std::max(hint, 1));
    ASSERT_NE(nullptr, memory.Begin());
    // Filling the whole hinted length shows that the memory can really be written, not only that
    // Length claims it.
    std::memset(memory.Begin(), 'x', static_cast<size_t>(std::max(hint, 1)));
    pipe.Writer()->Advance(std::max(hint, 1));
  }
  pipe.Writer()->Flush();
  TScReadResult result;
  // The hints 0 and 1 each advanced one byte, so the sum starts with 1 + 1 and comes to 119198
  // bytes, in seven advances made visible by a single flush.
  EXPECT_EQ(std::string(1 + 1 + 100 + 4096 + 5000 + 40000 + 70000, 'x'), ReadNow(pipe, result));
  ExpectError<ArgumentException>([&] { pipe.Writer()->GetMemory(-1); }, "SizeHint");
  // The memory may be longer than the 10 bytes asked for, so the limit for Advance is
  // memory.Length and not the hint.
  TScMemoryRef memory = pipe.Writer()->GetMemory(10);
  ExpectError<ArgumentException>([&] { pipe.Writer()->Advance(memory.Length + 1); }, "Count");
  ExpectError<ArgumentException>([&] { pipe.Writer()->Advance(-1); }, "Count");
  pipe.Writer()->Complete();
  ExpectError<InvalidOperationException>([&] { pipe.Writer()->GetMemory(1); },
                                         "Writing is not allowed after writer was completed");
  ExpectError<InvalidOperationException>([&] { pipe.Writer()->Write(Bytes("a")); },
                                         "Writing is not allowed after writer was completed");
}

TEST(ScPipeTest, WriteSpreadsOverSegmentsAfterAdvancedBytes) {
  TScPipe pipe(Options(4096, 0, 0));
  // These five bytes are advanced but not flushed. The Write below must append after them in the
  // same segment and publish both parts together.
  TScMemoryRef memory = pipe.Writer()->GetMemory(0);
  std::memcpy(memory.Begin(), "head:", 5);
  pipe.Writer()->Advance(5);
  std::string big(20000, ' ');
  // A running alphabet shows segments joined in the wrong order. 4096 is not a multiple of 26, so
  // two neighbouring full blocks start with different letters, which a single repeated character
  // would hide.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  TScFlushResult flushed = pipe.Writer()->Write(Bytes(big));
  EXPECT_FALSE(flushed.IsCanceled);
  EXPECT_FALSE(flushed.IsCompleted);
  TScReadResult result;
  EXPECT_EQ("head:" + big, ReadNow(pipe, result));
  EXPECT_FALSE(result.Buffer->IsSingleSegment());
  int segments = 0;
  // TryGet hands out one window per call and moves p past it, returning false once the sequence is
  // used up, so the loop count is the number of segments.
  TScSequencePosition p = result.Buffer->Start();
  TScMemoryRef window;
  while (result.Buffer->TryGet(p, window)) ++segments;
  EXPECT_GE(segments, 5);  // 20005 bytes in blocks of 4096
}

TEST(ScPipeTest, WriterStreamNeverFlushes) {
  TScPipe pipe;
  TScPipeWriterStream stream(pipe.Writer());
  std::string text(10000, 'q');
  // The stream reports the full count as written although the bytes stay invisible to the reader
  // until the pipe's writer is flushed.
  EXPECT_EQ(10000, stream.Write(text.data(), static_cast<int64_t>(text.size())));
  TScReadResult result;
  EXPECT_FALSE(pipe.Reader()->TryRead(result));  // nothing until the writer flushes
  pipe.Writer()->Flush();
  EXPECT_EQ(text, ReadNow(pipe, result));
  char buffer[4];
  ExpectError<Exception>([&] { stream.Read(buffer, 4); }, "The stream is write-only");
  // Size and position are fixed at 0 whatever was written: seeking to 5 also answers 0.
  EXPECT_EQ(0, stream.GetSize());
  EXPECT_EQ(0, stream.Seek(5, soBeginning));
  ExpectError<ArgumentException>([] { TScPipeWriterStream s(nullptr); }, "PipeWriter");
}

// ---------------------------------------------------------------------------------------
// Flow control

TEST(ScPipeTest, ThresholdsFromOptions) {
  // Both thresholds are negative, so the defaults apply. They do not depend on the segment size of
  // 1000.
  TScPipe defaults(Options(1000, -1, -1));
  EXPECT_EQ(64000, defaults.PauseWriterThreshold());
  EXPECT_EQ(16000, defaults.ResumeWriterThreshold());
  struct Case {
    const char* what;
    TScPipeOptions options;
    const char* message;
  } bad[] = {
      {"no segment size", Options(0, -1, -1), "MinimumSegmentSize"},
      {"resume above pause", Options(4096, 100, 101), "ResumeWriterThreshold"},
      {"resume 0 with pausing", Options(4096, 100, 0), "ResumeWriterThreshold"},
  };
  // The constructor itself must refuse these. The writer resumes only when the backlog drops below
  // the resume threshold, so with 0 a paused writer could never go on, since no backlog is less
  // than 0.
  for (const Case& c : bad) {
    SCOPED_TRACE(c.what);
    ExpectError<ArgumentException>([&] { TScPipe pipe(c.options); }, c.message);
  }
}

TEST(ScPipeTest, PauseThresholdZeroNeverPauses) {
  TScPipe pipe(Options(4096, 0, -1));
  std::string chunk(65536, 'z');
  // The 50 millisecond limit turns a wrong pause into an exception that fails the test, rather
  // than a hang.
  for (int i = 0; i < 32; ++i) pipe.Writer()->Write(Bytes(chunk), 50);  // 2 MiB unread
  EXPECT_FALSE(pipe.WriterMustWait());
}

TEST(ScPipeTest, FlushingTheThresholdPausesUntilTheReaderExaminesBelowResume) {
  TScPipe pipe(Options(4096, 100, 50));
  // 99 bytes is one short of the pause threshold of 100, so this flush returns without waiting.
  pipe.Writer()->Write(Bytes(std::string(99, 'a')), 50);
  EXPECT_FALSE(pipe.WriterMustWait());
  // Exactly the threshold: paused, and a timed flush leaves it paused.
  ExpectError<OperationCanceledException>([&] { pipe.Writer()->Write(Bytes("b"), 50); },
                                          "The writing timed out after 50 milliseconds");
  EXPECT_TRUE(pipe.WriterMustWait());
  ExpectError<OperationCanceledException>([&] { pipe.Writer()->Flush(50); },
                                          "The writing timed out after 50 milliseconds");
  // GetFlushResult does not wait: asking for the result while the writer is still paused is an
  // error.
  ExpectError<InvalidOperationException>([&] { pipe.Writer()->GetFlushResult(); },
                                         "Can not GetResult unless awaiter is completed");
  TScReadResult result;
  // The byte "b" is here although its Write threw: the bytes are published before the wait starts,
  // and the timeout gives up only the wait. A caller that wrote the same data again after a
  // timeout would send it twice.
  EXPECT_EQ(std::string(99, 'a') + "b", ReadNow(pipe, result));
  // Examining 50 leaves 50 unconsumed, not below the resume threshold.
  pipe.Reader()->AdvanceTo(result.Buffer->Start(), result.Buffer->GetPosition(50));
  // The backlog counts down by what the reader examined, even though nothing was consumed: 100 -
  // 50 = 50, which equals the resume threshold and is not below it.
  EXPECT_TRUE(pipe.WriterMustWait());
  std::string rest = ReadNow(pipe, result);  // examined short of the end: at once
  EXPECT_EQ(100u, rest.size());
  pipe.Reader()->AdvanceTo(result.Buffer->Start(), result.Buffer->GetPosition(51));
  // One more examined byte makes 100 - 51 = 49, below 50, and the writer resumes. The 100 bytes
  // are still in the pipe, as the consumed position stayed at the start.
  EXPECT_FALSE(pipe.WriterMustWait());
  TScFlushResult flushed = pipe.Writer()->Flush(50);
  EXPECT_FALSE(flushed.IsCanceled);
}

TEST(ScPipeTest, CancelPendingFlushGivesOneCanceledResult) {
  TScPipe pipe(Options(4096, 10, 5));
  TScFlushResult flushed = pipe.Writer()->Flush(50);
  EXPECT_FALSE(flushed.IsCanceled);
  // No flush is waiting at this point, so the cancellation is remembered for the next flush, which
  // reports it and clears it.
  pipe.Writer()->CancelPendingFlush();
  EXPECT_TRUE(pipe.Writer()->Flush(50).IsCanceled);
  EXPECT_FALSE(pipe.Writer()->Flush(50).IsCanceled);
  // A paused writer: the cancelled flush returns at once, the next one waits again.
  EXPECT_THROW(pipe.Writer()->Write(Bytes("0123456789"), 50), OperationCanceledException);
  // The cancellation ends one flush but does not lift the pause, since 10 bytes are still
  // unexamined. That is why the second flush below times out.
  pipe.Writer()->CancelPendingFlush();
  EXPECT_TRUE(pipe.Writer()->Flush(50).IsCanceled);
  EXPECT_THROW(pipe.Writer()->Flush(50), OperationCanceledException);
}

TEST(ScPipeTest, ThreadedPausedWriterResumesWhenTheReaderAdvances) {
  TScPipe pipe(Options(4096, 1000, 500));
  std::string block(1000, 'w');
  TRunner writer([&] {
    // A block of 1000 reaches the pause threshold by itself, so each Write returns only after the
    // reader has examined enough to bring the backlog below 500.
    for (int i = 0; i < 3; ++i) pipe.Writer()->Write(Bytes(block), kBound);  // each one pauses
    pipe.Writer()->Complete();
  });
  size_t total = 0;
  while (true) {
    TScReadResult result = pipe.Reader()->Read(kBound);
    // The last result can carry data and IsCompleted together, so the bytes are counted before the
    // completion check. Breaking first could lose the final block.
    if (result.Buffer) total += static_cast<size_t>(result.Buffer->Length());
    if (result.Buffer) pipe.Reader()->AdvanceTo(result.Buffer->End());
    if (result.IsCompleted) break;
  }
  writer.Join();
  EXPECT_EQ(3000u, total);
}

// ---------------------------------------------------------------------------------------
// Reader

TEST(ScPipeTest, AdvanceToTheEndWaitsForTheNextFlush) {
  TScPipe pipe;
  TScReadResult result;
  EXPECT_FALSE(pipe.Reader()->TryRead(result));
  EXPECT_EQ(nullptr, result.Buffer);
  pipe.Writer()->Write(Bytes("hello"));
  // ReadNow leaves this read open, and the AdvanceTo below closes it with positions taken from the
  // same result.Buffer.
  EXPECT_EQ("hello", ReadNow(pipe, result));
  // Examined short of the end: the same data again at once.
  pipe.Reader()->AdvanceTo(result.Buffer->Start(), result.Buffer->GetPosition(2));
  EXPECT_EQ("hello", ReadNow(pipe, result));
  // Consumed 2, examined all: nothing until the writer flushes.
  pipe.Reader()->AdvanceTo(result.Buffer->GetPosition(2), result.Buffer->End());
  // The three unconsumed bytes "llo" are still in the pipe, but they have been examined, so they
  // alone do not make a read ready.
  EXPECT_FALSE(pipe.Reader()->TryRead(result));
  ExpectError<OperationCanceledException>([&] { pipe.Reader()->Read(50); },
                                          "The reading timed out after 50 milliseconds");
  ExpectError<InvalidOperationException>([&] { pipe.Reader()->GetReadResult(); },
                                         "Can not GetResult unless awaiter is completed");
  pipe.Writer()->Flush();  // nothing new: still waiting
  EXPECT_FALSE(pipe.Reader()->TryRead(result));
  pipe.Writer()->Write(Bytes(" world"));
  // New data makes the read ready again, and the result starts at the consumed position: "llo",
  // kept from before, followed by " world".
  EXPECT_EQ("llo world", ReadNow(pipe, result));
  pipe.Reader()->AdvanceTo(result.Buffer->End());
  EXPECT_FALSE(pipe.Reader()->TryRead(result));
}

TEST(ScPipeTest, CancelPendingReadGivesOneCanceledResult) {
  TScPipe pipe;
  // No read is waiting, so the cancellation is kept for the next one. On an empty pipe that read
  // gives a canceled result with no buffer.
  pipe.Reader()->CancelPendingRead();
  TScReadResult result;
  ASSERT_TRUE(pipe.Reader()->TryRead(result));
  EXPECT_TRUE(result.IsCanceled);
  EXPECT_EQ(nullptr, result.Buffer);
  // The canceled result was not closed with AdvanceTo, yet this call is accepted and simply finds
  // nothing to read.
  EXPECT_FALSE(pipe.Reader()->TryRead(result));  // the flag cleared
  EXPECT_THROW(pipe.Reader()->Read(20), OperationCanceledException);
  pipe.Writer()->Write(Bytes("x"));
  result = pipe.Reader()->Read(50);
  EXPECT_FALSE(result.IsCanceled);
  EXPECT_EQ("x", Text(result.Buffer.get()));
}

TEST(ScPipeTest, CancelledTokens) {
  // With a pause threshold of 1, a single unread byte is enough to make a flush wait.
  TScPipe pipe(Options(4096, 1, 1));
  TScCancellationToken cancelled;
  cancelled.Cancel();
  // A token that is already cancelled ends the call with the token's message and not with the
  // timeout message.
  ExpectError<OperationCanceledException>([&] { pipe.Reader()->Read(50, &cancelled); }, "Operation canceled");
  ExpectError<OperationCanceledException>([&] { pipe.Writer()->Flush(50, &cancelled); }, "Operation canceled");
  // A token cancelled while the call waits ends it.
  for (bool reading : {true, false}) {
    // The read round has to come first: the flush round leaves a byte in the pipe, and a read
    // would then return at once instead of waiting.
    SCOPED_TRACE(reading ? "read" : "flush");
    if (!reading) {
      EXPECT_THROW(pipe.Writer()->Write(Bytes("p"), 0), OperationCanceledException);  // paused
    }
    TScCancellationToken token;
    TEvent started{true, false};
    TRunner waiter([&] {
      started.SetEvent();
      if (reading) {
        ExpectError<OperationCanceledException>([&] { pipe.Reader()->Read(kBound, &token); },
                                                "Operation canceled");
      } else {
        ExpectError<OperationCanceledException>([&] { pipe.Writer()->Flush(kBound, &token); },
                                                "Operation canceled");
      }
    });
    // The event is set just before the call, so Cancel may arrive before the waiter really waits.
    // Both orders end in the same exception, as the checks above the loop show for a token
    // cancelled beforehand.
    WaitOrDie(started, "the waiter");
    token.Cancel();
    waiter.Join();
  }
}

// Holds a cancellation inside the token's first callback until released, so that the
// pipe's own callback, taken by the same Cancel, is still to come.
struct THeldCancellation {
  TEvent entered{true, false};
  TEvent release{true, false};
};

// Runs in the thread that calls Cancel and blocks it there. The context must stay alive until that
// thread has finished, so the test joins the canceller before the THeldCancellation goes out of
// scope.
void HoldCancellation(void* context) {
  auto* held = static_cast<THeldCancellation*>(context);
  held->entered.SetEvent();
  WaitOrDie(held->release, "the test to release the cancellation");
}

// A token cancelled in another thread while a read or flush waits, the call ending first
// (data arrives, the writer resumes) and the pipe freed at once: the rest of the
// cancellation must not reach the freed pipe.
TEST(ScPipeTest, ThreadedACancellationFinishingAfterTheCallLeavesThePipeAlone) {
  for (bool reading : {true, false}) {
    SCOPED_TRACE(reading ? "read" : "flush");
    for (int round = 0; round < 5; ++round) {
      // The flush waits behind the least a writer can be paused by.
      auto pipe = std::make_unique<TScPipe>(reading ? TScPipeOptions() : Options(4096, 1, 1));
      if (!reading) {
        // Publishes one byte and gives up at once, which leaves the writer paused for the Flush in
        // the waiter thread.
        EXPECT_THROW(pipe->Writer()->Write(Bytes("p"), 0), OperationCanceledException);  // paused
      }
      TScCancellationToken token;
      THeldCancellation held;
      // Registered before the waiter starts, so it comes ahead of the callback that the pipe's
      // call registers on the same token.
      token.Register(TScCancellationCallback(&HoldCancellation, &held));
      TEvent started{true, false};
      TRunner waiter([&] {
        started.SetEvent();
        if (reading) {
          // Data ends the wait, but the token is already cancelled by then, and the call reports
          // the cancellation instead of returning the data.
          EXPECT_THROW(pipe->Reader()->Read(kBound, &token), OperationCanceledException);
        } else {
          EXPECT_THROW(pipe->Writer()->Flush(kBound, &token), OperationCanceledException);
        }
      });
      WaitOrDie(started, "the waiter");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the call registers and waits
      TRunner canceller([&] { token.Cancel(); });
      // The pipe may be fed or drained only once the token is cancelled. Otherwise the call could
      // return normally and the expected exception would not come.
      WaitOrDie(held.entered, "the cancellation");
      if (reading) {
        pipe->Writer()->Write(Bytes("x"));
      } else {
        // Examining the only byte takes the backlog to 0, below the resume threshold of 1, which
        // wakes the flush.
        Drain(*pipe);
      }
      // The order matters: the call has to return before the pipe is freed, and the pipe has to be
      // gone before the held cancellation is released, so that the remaining callbacks run when
      // there is no pipe to touch.
      waiter.Join();
      pipe.reset();
      held.release.SetEvent();
      // The canceller still uses token and held, both locals of this round, so it must end before
      // they do.
      canceller.Join();
    }
  }
}

TEST(ScPipeTest, ReaderFailures) {
  TScPipe pipe;
  ExpectError<InvalidOperationException>([&] { pipe.Reader()->AdvanceTo(TScSequencePosition()); },
                                         "No reading operation to complete");
  pipe.Writer()->Write(Bytes("abcdef"));
  // Two results are kept because positions from the first read are used later to try to move the
  // reader backwards.
  TScReadResult first, second;
  ASSERT_TRUE(pipe.Reader()->TryRead(first));
  ExpectError<InvalidOperationException>([&] { pipe.Reader()->TryRead(second); }, "Reading is already in progress");
  ExpectError<InvalidOperationException>(
      [&] { pipe.Reader()->AdvanceTo(first.Buffer->GetPosition(3), first.Buffer->GetPosition(2)); },
      "The examined position must be greater than or equal to the consumed position");
  // Consumes "ab" and examines "abcd". Two bytes lie beyond the examined position, so the next
  // read is ready at once and starts at "c".
  pipe.Reader()->AdvanceTo(first.Buffer->GetPosition(2), first.Buffer->GetPosition(4));
  ASSERT_TRUE(pipe.Reader()->TryRead(second));
  EXPECT_EQ("cdef", Text(second.Buffer.get()));
  // The first buffer starts at byte 0, behind the consumed position 2. In the next check the
  // second buffer starts at byte 2, so its position 1 is byte 3, behind the examined position 4.
  ExpectError<InvalidOperationException>([&] { pipe.Reader()->AdvanceTo(first.Buffer->Start()); },
                                         "The PipeReader has already advanced past the provided position");
  ExpectError<InvalidOperationException>(
      [&] { pipe.Reader()->AdvanceTo(second.Buffer->Start(), second.Buffer->GetPosition(1)); },
      "The examined position cannot be less than the previously examined position");
  // The refused calls changed nothing: the read is still open and ends here.
  pipe.Reader()->AdvanceTo(second.Buffer->End());
  TScReadResult result;
  EXPECT_FALSE(pipe.Reader()->TryRead(result));
  pipe.Reader()->Complete();
  // Once the reader is completed, these calls fail with the same message, before any question of
  // open reads, data or timeouts comes up.
  for (auto call : std::vector<std::function<void()>>{
           [&] { pipe.Reader()->TryRead(result); },
           [&] { pipe.Reader()->Read(0); },
           [&] { pipe.Reader()->AdvanceTo(TScSequencePosition()); },
       }) {
    ExpectError<InvalidOperationException>(call, "Reading is not allowed after reader was completed");
  }
  ExpectError<InvalidOperationException>(
      [&] { pipe.Reset(); }, "Both reader and writer has to be completed to be able to reset the pipe");
  // An empty callback is refused on both sides, even here, where the reader has already completed.
  ExpectError<ArgumentException>([&] { pipe.Reader()->OnWriterCompleted(nullptr, nullptr); }, "Event");
  ExpectError<ArgumentException>([&] { pipe.Writer()->OnReaderCompleted(nullptr, nullptr); }, "Event");
}

// Without the process-wide pool (after the units have shut down) a pipe cannot allocate.
TEST(ScPipeTest, NoPoolIsAnInternalError) {
  // The block runs in a child process, so shutting the units down there does not take the pool
  // away from the other tests.
  EXPECT_EXIT(
      {
        FinalizeUnits();
        int code = 2;
        try {
          TScPipe pipe;
          pipe.Writer()->GetMemory(1);
        } catch (const InvalidOperationException& e) {
          // Exit code 0 stands for the expected error, 1 for the same exception type with another
          // message, and 2 for GetMemory raising nothing.
          code = e.Message() == "Internal Error" ? 0 : 1;
        }
        std::_Exit(code);
      },
      testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------------------------------
// Completion

struct TCompletions {
  int calls = 0;
  std::string exception = "<none>";
  TObject* state = nullptr;

  // The context is the TCompletions that Callback() was called on. The exception is kept as text,
  // so the checks made after the callback do not depend on how long the exception object lives.
  static void Done(void* context, TObject* state, const Exception* e) {
    auto* self = static_cast<TCompletions*>(context);
    ++self->calls;
    self->state = state;
    self->exception = e != nullptr ? e->ClassName() + ": " + e->Message() : "<none>";
  }
  // The callback holds a plain pointer to this object, which must stay in place until the other
  // side has completed.
  TScPipeCompletionCallback Callback() { return TScPipeCompletionCallback(&Done, this); }
};

TEST(ScPipeTest, CompletionWithExceptionReachesTheOtherSideOnce) {
  TScPipe pipe;
  pipe.Writer()->Write(Bytes("last"));
  pipe.Writer()->Complete(std::make_unique<InvalidDataException>("writer broke"));
  TScReadResult result;
  // The exception goes out on the first read and only once. The next read returns the bytes
  // written before the completion, so a failing writer does not lose its last data.
  ExpectError<InvalidDataException>([&] { pipe.Reader()->TryRead(result); }, "writer broke");
  ASSERT_TRUE(pipe.Reader()->TryRead(result));
  EXPECT_TRUE(result.IsCompleted);
  EXPECT_EQ("last", Text(result.Buffer.get()));
  pipe.Reader()->AdvanceTo(result.Buffer->End());
  ASSERT_TRUE(pipe.Reader()->TryRead(result));  // a completed writer: no waiting
  EXPECT_TRUE(result.IsCompleted);

  TScPipe other;
  other.Reader()->Complete(std::make_unique<EScError>(seSocketClosed));
  // Caught by hand because the error code is checked as well: the exception has to arrive with its
  // own type, not just its message.
  try {
    other.Writer()->Flush();
    ADD_FAILURE() << "no exception";
  } catch (const EScError& e) {
    EXPECT_EQ(seSocketClosed, e.ErrorCode());
  }
  // The exception has been delivered, so later flushes only report that the reader is done.
  EXPECT_TRUE(other.Writer()->Flush().IsCompleted);
}

TEST(ScPipeTest, CompletionCallbacksRunOnce) {
  TScPipe pipe;
  TCompletions writerDone, readerDone, late;
  TObject state;
  pipe.Reader()->OnWriterCompleted(writerDone.Callback(), &state);
  pipe.Writer()->OnReaderCompleted(readerDone.Callback(), nullptr);
  pipe.Writer()->Complete(std::make_unique<InvalidOperationException>("done writing"));
  // The second call brings no exception and must neither run the callback again nor replace the
  // first outcome.
  pipe.Writer()->Complete();  // a second completion does nothing
  EXPECT_EQ(1, writerDone.calls);
  EXPECT_EQ(&state, writerDone.state);
  EXPECT_EQ("InvalidOperationException: done writing", writerDone.exception);
  // The callback took the exception: the reader does not get it.
  TScReadResult result;
  // Were the exception still stored in the pipe, this read would throw it, as it does when no
  // callback is registered.
  ASSERT_TRUE(pipe.Reader()->TryRead(result));
  EXPECT_TRUE(result.IsCompleted);
  pipe.Reader()->Complete();
  EXPECT_EQ(1, readerDone.calls);
  EXPECT_EQ("<none>", readerDone.exception);
  // Registered after completion: runs at once, without an exception.
  pipe.Reader()->OnWriterCompleted(late.Callback(), nullptr);
  EXPECT_EQ(1, late.calls);
  EXPECT_EQ(1, writerDone.calls);
}

TEST(ScPipeTest, ContinuationsRunOnceWhenTheOtherSideActs) {
  TScPipe pipe(Options(4096, 10, 5));
  int reads = 0, flushes = 0;
  // The lambda captures nothing, so it converts to a plain function pointer, and the counter
  // travels as the context.
  auto count = [](void* counter) { ++*static_cast<int*>(counter); };
  pipe.Reader()->RegisterReadCallback(TScNotification(count, &reads));  // stored: the reader waits
  EXPECT_EQ(0, reads);
  // Publishes (and pauses: the flush times out at once).
  EXPECT_THROW(pipe.Writer()->Write(Bytes("0123456789"), 0), OperationCanceledException);
  EXPECT_EQ(1, reads);
  EXPECT_THROW(pipe.Writer()->Write(Bytes("a"), 0), OperationCanceledException);
  EXPECT_EQ(1, reads);  // one-shot
  pipe.Reader()->RegisterReadCallback(TScNotification(count, &reads));  // runs at once: data waits
  EXPECT_EQ(2, reads);
  pipe.Writer()->RegisterFlushCallback(TScNotification(count, &flushes));  // stored: paused
  EXPECT_EQ(0, flushes);
  // Examining the 11 unread bytes takes the backlog to 0, below 5, and so runs the stored flush
  // continuation.
  Drain(pipe);
  EXPECT_EQ(1, flushes);
}

// Completing one side wakes the other side's waiting call, which reports IsCompleted.
TEST(ScPipeTest, ThreadedCompletionWakesTheWaitingSide) {
  {
    TScPipe pipe;
    TEvent waiting{true, false};
    TRunner reader([&] {
      waiting.SetEvent();
      TScReadResult result = pipe.Reader()->Read(kBound);
      EXPECT_TRUE(result.IsCompleted);
      EXPECT_EQ("end", Text(result.Buffer.get()));
    });
    // The event comes before the Read call, so the completion may find the reader waiting or not
    // yet there. The expected result is the same either way.
    WaitOrDie(waiting, "the reader");
    TScMemoryRef memory = pipe.Writer()->GetMemory(3);
    std::memcpy(memory.Begin(), "end", 3);
    pipe.Writer()->Advance(3);
    pipe.Writer()->Complete();  // commits what was advanced
  }
  {
    TScPipe pipe(Options(4096, 4, 2));
    EXPECT_THROW(pipe.Writer()->Write(Bytes("full"), 0), OperationCanceledException);
    TEvent waiting{true, false};
    TRunner writer([&] {
      waiting.SetEvent();
      // The reader's completion ends the pause, so this flush returns normally with IsCompleted
      // although the four bytes were never read.
      EXPECT_TRUE(pipe.Writer()->Flush(kBound).IsCompleted);
    });
    WaitOrDie(waiting, "the writer");
    pipe.Reader()->Complete();
  }
}

TEST(ScPipeTest, ResetAfterBothCompletedGivesANewPipe) {
  // The pool is shared by the whole process, so the test compares with the count at its start and
  // not with 0.
  int64_t inUse = ScMemoryPool()->BlocksInUse();
  TScPipe pipe(Options(4096, 8, 4));
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    pipe.Writer()->Write(Bytes("12345"));
    EXPECT_EQ("12345", Drain(pipe));
    // These eight bytes stay unread, so the completion below has real blocks to give back and
    // Reset has a paused writer to clear.
    EXPECT_THROW(pipe.Writer()->Write(Bytes("12345678"), 20), OperationCanceledException);  // paused at 8
    // Neither exception is picked up by the other side. If Reset kept one, the Write or the read
    // of the next round would throw it.
    pipe.Writer()->Complete(std::make_unique<InvalidOperationException>("writer"));
    pipe.Reader()->Complete(std::make_unique<InvalidOperationException>("reader"));
    EXPECT_EQ(inUse, ScMemoryPool()->BlocksInUse());  // every block back in the pool
    pipe.Reset();
    EXPECT_TRUE(pipe.ReaderMustWait());
    EXPECT_FALSE(pipe.WriterMustWait());
    EXPECT_FALSE(pipe.ReaderCompleted());
    EXPECT_FALSE(pipe.WriterCompleted());
  }
}

TEST(ScPipeTest, ConnectionPairCrossesThePipes) {
  std::unique_ptr<TScDuplexPipe> transport, application;
  // Sets up both ends: what one side writes to its Output is what the other side reads from its
  // Input.
  TScDuplexPipe::CreateConnectionPair(TScPipeOptions(), transport, application);
  transport->Output()->Write(Bytes("to the application"));
  application->Output()->Write(Bytes("to the transport"));
  TScReadResult result = application->Input()->Read(50);
  EXPECT_EQ("to the application", Text(result.Buffer.get()));
  result = transport->Input()->Read(50);
  EXPECT_EQ("to the transport", Text(result.Buffer.get()));
  // transport->Pipe() is the pipe that runs from the application to the transport: its reader is
  // the transport's input and its writer is the application's output.
  EXPECT_EQ(transport->Input(), transport->Pipe()->Reader());
  EXPECT_EQ(application->Output(), transport->Pipe()->Writer());
}

TEST(ScPipeTest, ThreadedCallbackEventsDeliverThroughTheProcessor) {
  // The asynchronous Notify below is delivered by the processor, so that has to be running first.
  StartAsyncEventProcessor();
  TEvent ran{true, false};
  auto signal = [](void* event) { static_cast<TEvent*>(event)->SetEvent(); };
  (new TScExecMethodAsyncEvent(nullptr, TScNotification(signal, &ran)))->Notify(ecAsynchronous);
  WaitOrDie(ran, "the continuation event");
  TCompletions done;
  (new TScExecWithExceptionAsyncEvent(nullptr, done.Callback(), nullptr,
                                      std::make_unique<InvalidOperationException>("carried")))
      ->Notify(ecSynchronous);
  // Checked without any waiting, because a synchronous Notify has run the callback by the time it
  // returns.
  EXPECT_EQ("InvalidOperationException: carried", done.exception);
  StopAsyncEventProcessor();
}

// ---------------------------------------------------------------------------------------
// Two threads

// The byte at global index i of the stream.
uint8_t PatternByte(uint64_t i) { return static_cast<uint8_t>((i * 0x9E3779B97F4A7C15ull) >> 56); }

// Two threads with random chunk sizes, hints, flushes and read positions. Each byte is computed
// from its index in the stream, so the reader can check the data without sharing any buffer with
// the writer.
TEST(ScPipeTest, ThreadedTwoThreadsMoveSixtyFourMiBIntact) {
  uint32_t seed = TestSeed();
  SCOPED_TRACE(testing::Message() << "seed " << seed << " (KESTRO_TEST_SEED repeats it)");
  // Draws the pipe settings and one seed for each thread, so the two threads never share a
  // generator. The seed repeats the sizes and choices, but not how the threads interleave.
  std::mt19937 setup(seed);
  int64_t inUse = ScMemoryPool()->BlocksInUse();
  constexpr uint64_t kTotal = uint64_t{64} << 20;
  int32_t minimum = std::uniform_int_distribution<int32_t>(512, 20000)(setup);
  // About one run in three has no pausing at all; the others pause at anything from 1 byte to 1
  // MiB.
  int64_t pause = std::uniform_int_distribution<int64_t>(0, 2)(setup) == 0
                      ? 0
                      : std::uniform_int_distribution<int64_t>(1, 1 << 20)(setup);
  // Kept within 1 to pause, since the constructor rejects 0 and values above the pause threshold.
  // Without pausing, -1 leaves the default.
  int64_t resume = pause > 0 ? std::uniform_int_distribution<int64_t>(1, pause)(setup) : -1;
  SCOPED_TRACE(testing::Message() << "segment " << minimum << " pause " << pause << " resume " << resume);
  uint32_t writerSeed = setup(), readerSeed = setup();
  {
    // Lives in an inner scope, so the pipe is destroyed before the block count at the end is
    // taken.
    TScPipe pipe(Options(minimum, pause, resume));
    std::atomic<bool> mismatch{false};
    TRunner writer([&] {
      std::mt19937 rng(writerSeed);
      std::vector<uint8_t> chunk(200000);
      uint64_t written = 0;
      while (written < kTotal) {
        int32_t want = std::uniform_int_distribution<int32_t>(1, 70000)(rng);
        // Cuts the last chunk so that the total ends exactly at kTotal.
        want = static_cast<int32_t>(std::min<uint64_t>(static_cast<uint64_t>(want), kTotal - written));
        if (rng() % 4 == 0) {
          for (int32_t i = 0; i < want; ++i) chunk[static_cast<size_t>(i)] = PatternByte(written + static_cast<uint64_t>(i));
          pipe.Writer()->Write(TScMemoryRef{chunk.data(), 0, want}, kBound);
        } else {
          TScMemoryRef memory = pipe.Writer()->GetMemory(static_cast<int32_t>(rng() % 3 == 0 ? want : 0));
          // With a hint of 0 the memory can be shorter than want, so only what fits is written,
          // and want is then set to that count to keep written exact. With want 70000 and a Length
          // of 4096, written grows by 4096.
          int32_t n = std::min(want, memory.Length);
          for (int32_t i = 0; i < n; ++i) memory.Begin()[i] = PatternByte(written + static_cast<uint64_t>(i));
          pipe.Writer()->Advance(n);
          want = n;
          // About a third of these rounds leave their bytes unflushed. They go out with a later
          // flush, or with Complete after the loop.
          if (rng() % 3 != 0) pipe.Writer()->Flush(kBound);
        }
        written += static_cast<uint64_t>(want);
      }
      pipe.Writer()->Complete();
    });
    TRunner reader([&] {
      std::mt19937 rng(readerSeed);
      uint64_t consumed = 0;
      uint64_t examined = 0;  // examining never goes back
      while (true) {
        TScReadResult result = pipe.Reader()->Read(kBound);
        int64_t length = result.Buffer ? result.Buffer->Length() : 0;
        // Completion alone is not the end: the loop stops only when the buffer is empty too, so
        // data still in the pipe is read first.
        if (result.IsCompleted && length == 0) break;
        // Check the unconsumed bytes that this read brings.
        int64_t take = length == 0 ? 0 : std::uniform_int_distribution<int64_t>(0, length)(rng);
        // Once the writer has completed, the rest is taken in one go, and the next read then comes
        // back empty and ends the loop.
        if (result.IsCompleted) take = length;
        uint64_t index = consumed;
        TScSequencePosition p = result.Buffer ? result.Buffer->Start() : TScSequencePosition();
        TScMemoryRef window;
        int64_t left = take;
        while (left > 0 && result.Buffer->TryGet(p, window)) {
          // The last window may reach beyond the taken bytes, so the check is cut to left. The
          // rest is checked by the read that consumes it.
          int32_t n = static_cast<int32_t>(std::min<int64_t>(window.Length, left));
          for (int32_t i = 0; i < n; ++i) {
            if (window.Begin()[i] != PatternByte(index + static_cast<uint64_t>(i))) mismatch = true;
          }
          index += static_cast<uint64_t>(n);
          left -= n;
        }
        uint64_t start = consumed;
        consumed += static_cast<uint64_t>(take);
        if (!result.Buffer) {
          // Without a buffer there is no position to give, and a default one closes the read.
          pipe.Reader()->AdvanceTo(TScSequencePosition());
          continue;
        }
        TScSequencePosition at = result.Buffer->GetPosition(take);
        // Mostly examine everything; sometimes only part (the next read comes at once).
        int64_t least = std::max<int64_t>(take, static_cast<int64_t>(examined - start));
        // The lower bound respects both rules of AdvanceTo: not before the consumed position and
        // not before what was examined earlier. With start 1000, examined 1500, take 200 and
        // length 800, least is max(200, 500) = 500, so the choice lies between 500 and 800.
        int64_t examine = rng() % 4 == 0 ? std::uniform_int_distribution<int64_t>(least, length)(rng) : length;
        examined = start + static_cast<uint64_t>(examine);
        pipe.Reader()->AdvanceTo(at, examine == length ? result.Buffer->End() : result.Buffer->GetPosition(examine));
        // Stops at the first bad read. The Complete below then releases a writer that is paused,
        // so the test can still join both threads.
        if (mismatch) break;
      }
      EXPECT_EQ(kTotal, consumed);
      pipe.Reader()->Complete();
    });
    writer.Join();
    reader.Join();
    EXPECT_FALSE(mismatch.load());
  }
  // Both threads are joined and the pipe is gone, so a higher count here would mean blocks that
  // were not returned.
  EXPECT_EQ(inUse, ScMemoryPool()->BlocksInUse());
}

}  // namespace
}  // namespace kestro
