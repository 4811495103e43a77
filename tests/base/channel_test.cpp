#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/channel.hpp"

using namespace pel::base;
using namespace std::chrono_literals;

TEST(Channel, BoundedRefusesWhenFullAndKeepsOrder) {
  auto [tx, rx] = bounded_channel<int>(3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(tx.try_send(i), SendStatus::Ok);
  EXPECT_EQ(tx.try_send(3), SendStatus::Full);
  for (int i = 0; i < 3; ++i) {
    auto r = rx.try_recv();
    ASSERT_EQ(r.status, RecvStatus::Ok);
    EXPECT_EQ(*r.value, i);
  }
  EXPECT_EQ(rx.try_recv().status, RecvStatus::Timeout);
  EXPECT_EQ(tx.try_send(4), SendStatus::Ok);

  // A last word goes in behind a full queue, and after it the bound holds.
  EXPECT_EQ(tx.try_send(5), SendStatus::Ok);
  EXPECT_EQ(tx.try_send(6), SendStatus::Ok);
  EXPECT_EQ(tx.send_last(7), SendStatus::Ok);
  EXPECT_EQ(tx.room(), 0u);
  EXPECT_EQ(tx.try_send(8), SendStatus::Full);
  std::vector<int> taken = take_up_to(rx, 10);
  EXPECT_EQ(taken, (std::vector<int>{4, 5, 6, 7}));
  rx.reset();
  EXPECT_EQ(tx.send_last(9), SendStatus::Disconnected);
}

TEST(Channel, DisconnectsWhenEitherEndGoes) {
  {
    auto [tx, rx] = unbounded_channel<std::string>();
    auto tx2 = tx;
    tx.try_send("a");
    tx.reset();
    EXPECT_EQ(rx.try_recv().status, RecvStatus::Ok);
    EXPECT_EQ(rx.recv_timeout(1ms).status, RecvStatus::Timeout);  // one sender is left
    tx2.try_send("b");
    tx2.reset();
    // What was sent before the last sender left is still delivered.
    EXPECT_EQ(*rx.recv().value, "b");
    EXPECT_EQ(rx.recv().status, RecvStatus::Disconnected);
  }
  {
    auto [tx, rx] = bounded_channel<int>(1);
    rx.reset();
    EXPECT_EQ(tx.try_send(1), SendStatus::Disconnected);
    EXPECT_EQ(tx.send(1), SendStatus::Disconnected);
  }
}

TEST(Channel, BlockedEndsWakeUp) {
  // A receiver waiting without a deadline wakes when the last sender leaves.
  auto [tx, rx] = bounded_channel<int>(1);
  std::thread t([tx = std::move(tx)]() mutable {
    std::this_thread::sleep_for(20ms);
    tx.reset();
  });
  EXPECT_EQ(rx.recv().status, RecvStatus::Disconnected);
  t.join();

  // A sender waiting for room wakes when the receiver takes a value...
  auto [tx2, rx2] = bounded_channel<int>(1);
  ASSERT_EQ(tx2.try_send(1), SendStatus::Ok);
  std::thread taker([&rx2 = rx2] {
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(*rx2.recv().value, 1);
  });
  EXPECT_EQ(tx2.send(2), SendStatus::Ok);
  taker.join();
  // ...or leaves while the queue is still full.
  std::thread leaver([rx2 = std::move(rx2)]() mutable {
    std::this_thread::sleep_for(20ms);
    rx2.reset();
  });
  EXPECT_EQ(tx2.send(3), SendStatus::Disconnected);
  leaver.join();
}

TEST(Channel, TimedReceiveWaitsAboutItsTime) {
  auto [tx, rx] = unbounded_channel<int>();
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(rx.recv_timeout(30ms).status, RecvStatus::Timeout);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);

  std::thread t([&tx = tx] {
    std::this_thread::sleep_for(10ms);
    tx.try_send(7);
  });
  auto r = rx.recv_timeout(5s);
  t.join();
  ASSERT_EQ(r.status, RecvStatus::Ok);
  EXPECT_EQ(*r.value, 7);
}

TEST(Channel, ManySendersOneReceiver) {
  auto [tx, rx] = bounded_channel<int>(8);
  std::vector<std::thread> senders;
  for (int s = 0; s < 4; ++s)
    senders.emplace_back([tx = tx, s]() mutable {
      for (int i = 0; i < 1000; ++i) ASSERT_EQ(tx.send(s * 1000 + i), SendStatus::Ok);
    });
  tx.reset();
  std::vector<int> last(4, -1);
  int count = 0;
  for (;;) {
    auto r = rx.recv();
    if (r.status == RecvStatus::Disconnected) break;
    int s = *r.value / 1000, i = *r.value % 1000;
    EXPECT_EQ(i, last[s] + 1);  // each sender's values arrive in its order
    last[s] = i;
    ++count;
  }
  for (auto& t : senders) t.join();
  EXPECT_EQ(count, 4000);
}
