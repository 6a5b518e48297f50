// The exception copies: CloneException and RaiseException keep a registered class, its
// message and its code.
#include <gtest/gtest.h>

#include "core/CLRClasses.h"
#include "net/CRVioChannel.h"
#include "secure/foundation/ScUtils.h"

namespace kestro {
namespace {

// The tests pass exceptions by base pointer and check which class comes out, through ClassNameIs
// for copies and through the catch clause for raised ones. ETestHubError plays a class that is
// unknown until RegisterExceptionClass is called, and its status shows whether the derived part
// survives the copy. EConvertError is not registered here, so it shows the fall back to a plain
// Exception with the message. The second test must make its first copy before it registers the
// class, because that check needs the class to be unknown still.
class ETestHubError : public Exception {
  KESTRO_CLASS(ETestHubError, Exception)
 public:
  ETestHubError(AnsiString message, int status) : Exception(std::move(message)), status_(status) {}
  int Status() const { return status_; }

 private:
  int status_;
};

TEST(CloneException, KeepsClassMessageAndCode) {
  EXPECT_EQ(CloneException(nullptr), nullptr);

  EScError sc(seInvalidSignature);
  auto copy = CloneException(&sc);
  // ASSERT rather than EXPECT: the static_cast below is undefined if the copy has another class,
  // so the test has to stop here.
  ASSERT_TRUE(copy->ClassNameIs("EScError"));
  EXPECT_EQ(copy->Message(), sc.Message());
  EXPECT_EQ(static_cast<EScError&>(*copy).ErrorCode(), seInvalidSignature);

  SocketException socket("refused", 111);
  copy = CloneException(&socket);
  ASSERT_TRUE(copy->ClassNameIs("SocketException"));
  EXPECT_EQ(static_cast<SocketException&>(*copy).ErrorCode(), 111);

  InvalidOperationException clr("busy");
  copy = CloneException(&clr);
  EXPECT_TRUE(copy->ClassNameIs("InvalidOperationException"));
  EXPECT_EQ(copy->Message(), "busy");

  // A class nobody registered: a plain exception with the message.
  EConvertError foreign("bad value");
  copy = CloneException(&foreign);
  EXPECT_TRUE(copy->ClassNameIs("Exception"));
  EXPECT_EQ(copy->Message(), "bad value");
}

TEST(CloneException, RegisteredClassesAreCopiedAndRaisedAsThemselves) {
  ETestHubError hub("hub failed", 503);
  EXPECT_TRUE(CloneException(&hub)->ClassNameIs("Exception"));
  RegisterExceptionClass<ETestHubError>();
  auto copy = CloneException(&hub);
  ASSERT_TRUE(copy->ClassNameIs("ETestHubError"));
  EXPECT_EQ(static_cast<ETestHubError&>(*copy).Status(), 503);

  try {
    RaiseException(copy.get());
    FAIL();
  } catch (const ETestHubError& e) {
    EXPECT_EQ(e.Message(), "hub failed");
    EXPECT_EQ(e.Status(), 503);
  }
  EScError sc(seSocketClosed);
  try {
    RaiseException(&sc);
    FAIL();
  } catch (const EScError& e) {
    EXPECT_EQ(e.ErrorCode(), seSocketClosed);
  }
  EConvertError foreign("bad value");
  // The EConvertError handler comes before the Exception one, because the base handler would also
  // take the derived class and hide the difference.
  try {
    RaiseException(&foreign);
    FAIL();
  } catch (const EConvertError&) {
    FAIL() << "a foreign class is raised as a plain exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "bad value");
  }
  EXPECT_NO_THROW(RaiseException(nullptr));
}

}  // namespace
}  // namespace kestro
