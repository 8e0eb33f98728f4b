/*
 * Pins down how a tree of cancel signals behaves: firing travels from a signal to its descendants
 * and not back up, and a deadline passes down the same way. Listeners are held through
 * subscription objects, so the tests keep the returned value in a local for as long as the
 * callback should stay registered. Long timeouts such as 1h keep deadlines out of tests that are
 * about explicit firing.
 */
#include "platform/cancel_signal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace platform {
namespace {

using namespace std::chrono_literals;

// Bounds a wait that a much shorter deadline should end, so only a failing test takes this long.
constexpr auto kPatience = 10s;

TEST(CancelSignal, FiresOnceAndWakesWaiters) {
  auto signal = CancelSignal::make();
  // Atomic because the callback may run on the firing thread while the test owns the counter.
  std::atomic<int> heard = 0;
  auto subscription = signal->onFire([&] { ++heard; });
  EXPECT_FALSE(signal->fired());

  // Either thread may get there first, so wait() has to return both when the fire comes later and
  // when it has already happened; otherwise the join below hangs.
  std::thread waiter([&] { signal->wait(); });
  std::thread firer([&] { signal->fire(); });
  firer.join();
  waiter.join();
  // A repeated fire must not call the listener again, so heard stays at 1.
  signal->fire();

  EXPECT_TRUE(signal->fired());
  EXPECT_EQ(heard, 1);
  EXPECT_TRUE(signal->waitFor(0s));
}

TEST(CancelSignal, WaitForTimesOutWhenNotFired) {
  auto signal = CancelSignal::make();
  EXPECT_FALSE(signal->waitFor(10ms));
  EXPECT_FALSE(signal->fired());
}

TEST(CancelSignal, ChildrenFireWithTheirAncestors) {
  auto root = CancelSignal::make();
  auto child = root->child(1h);
  auto grandchild = child->child(1h);
  std::atomic<bool> heard = false;
  auto subscription = grandchild->onFire([&] { heard = true; });

  root->fire();

  EXPECT_TRUE(child->fired());
  EXPECT_TRUE(grandchild->fired());
  EXPECT_TRUE(heard);
}

TEST(CancelSignal, ChildFiringLeavesParentAlone) {
  auto root = CancelSignal::make();
  auto child = root->child(1h);
  child->fire();
  EXPECT_TRUE(child->fired());
  EXPECT_FALSE(root->fired());
}

// A child without a timeout of its own: the search's body runs under one,
// ended by the search frame without ending the search.
TEST(CancelSignal, ChildWithoutTimeoutFiresWithItsParentOrAlone) {
  auto root = CancelSignal::make();
  auto alone = root->child();
  auto withParent = root->child();
  EXPECT_FALSE(alone->deadline());

  alone->fire();
  EXPECT_FALSE(root->fired());
  EXPECT_FALSE(withParent->fired());
  root->fire();
  EXPECT_TRUE(withParent->fired());

  auto bounded = CancelSignal::make()->child(1h);
  // With no timeout given, the child takes over its parent's deadline unchanged.
  EXPECT_EQ(bounded->child()->deadline(), bounded->deadline());
}

TEST(CancelSignal, ChildOfAFiredSignalIsFiredAtOnce) {
  auto root = CancelSignal::make();
  root->fire();
  EXPECT_TRUE(root->child(1h)->fired());
}

TEST(CancelSignal, ChildDeadlineFiresTheChildOnly) {
  auto root = CancelSignal::make();
  auto child = root->child(20ms);
  ASSERT_TRUE(child->deadline());

  // Nobody calls fire() here, so a true result can only come from the 20ms deadline.
  EXPECT_TRUE(child->waitFor(kPatience));
  EXPECT_TRUE(child->fired());
  EXPECT_FALSE(root->fired());
  child->wait();  // returns at once, the deadline having passed
}

TEST(CancelSignal, ChildKeepsTheEarlierDeadlineOfItsParent) {
  auto root = CancelSignal::make();
  auto shortLived = root->child(1s);
  auto longer = shortLived->child(1h);
  // The hour asked for is cut to the parent's one second, hence equality.
  EXPECT_EQ(longer->deadline(), shortLived->deadline());

  // This child starts later than its parent, yet now + 1ms still precedes the parent's deadline
  // unless nearly a second has passed in between.
  auto shorter = shortLived->child(1ms);
  EXPECT_LT(*shorter->deadline(), *shortLived->deadline());
  EXPECT_FALSE(root->deadline());
}

TEST(CancelSignal, ListenerRunsAtOnceWhenAlreadyFired) {
  auto signal = CancelSignal::make();
  signal->fire();
  bool heard = false;
  auto subscription = signal->onFire([&] { heard = true; });
  EXPECT_TRUE(heard);
}

TEST(CancelSignal, DroppedSubscriptionIsNotCalled) {
  auto signal = CancelSignal::make();
  int dropped = 0;
  int kept = 0;
  auto keep = signal->onFire([&] { ++kept; });
  { auto drop = signal->onFire([&] { ++dropped; }); }
  CancelSignal::Subscription moved = signal->onFire([&] { ++kept; });
  CancelSignal::Subscription target = std::move(moved);

  signal->fire();

  EXPECT_EQ(dropped, 0);
  // One call comes from keep and one from target; 3 would mean the moved-from object still
  // counted, 1 that the move lost the callback.
  EXPECT_EQ(kept, 2);
}

TEST(CancelSignal, SubscriptionMayOutliveItsSignal) {
  CancelSignal::Subscription subscription;
  {
    auto signal = CancelSignal::make();
    subscription = signal->onFire([] {});
  }
  SUCCEED();  // its destructor must not touch the freed signal
}

TEST(CancelSignal, DroppedChildNoLongerListensToItsParent) {
  auto root = CancelSignal::make();
  // A weak pointer watches the child without owning it, so expiry shows that the parent does not
  // keep it alive.
  std::weak_ptr<CancelSignal> gone;
  {
    auto child = root->child(1h);
    gone = child;
  }
  EXPECT_TRUE(gone.expired());
  root->fire();
  EXPECT_TRUE(root->fired());
}

}  // namespace
}  // namespace platform
