#include "../backend/store.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

namespace {

// Every request logs itself into the same connection as the routes' own rows, so the id an
// insert hands back must be its own row's even while other threads insert elsewhere.
TEST(StandinStore, AnInsertReturnsItsOwnRowWhileOthersInsertAtOnce) {
  standin::Store store(":memory:");
  store.exec("CREATE TABLE posts (id INTEGER PRIMARY KEY, tag TEXT NOT NULL);"
             "CREATE TABLE log (id INTEGER PRIMARY KEY, at INTEGER);"
             "INSERT INTO log (at) VALUES (0), (0), (0), (0), (0), (0), (0), (0), (0), (0);");
  constexpr int kWriters = 4, kEach = 300;
  std::latch start(kWriters * 2);
  std::vector<std::vector<std::pair<int64_t, std::string>>> given(kWriters);
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      start.arrive_and_wait();
      for (int i = 0; i < kEach; ++i) {
        const std::string tag = std::to_string(w) + "-" + std::to_string(i);
        given[w].emplace_back(store.insert("INSERT INTO posts (tag) VALUES (?)", {tag}), tag);
      }
    });
    threads.emplace_back([&] {
      start.arrive_and_wait();
      for (int i = 0; i < kEach; ++i) store.query("INSERT INTO log (at) VALUES (?)", {i});
    });
  }
  for (auto& t : threads) t.join();

  for (const auto& writer : given)
    for (const auto& [id, tag] : writer) {
      const auto row = store.query("SELECT tag FROM posts WHERE id = ?", {id});
      ASSERT_EQ(row.size(), 1u) << "id " << id << " for " << tag << " is no post";
      ASSERT_EQ(row[0]["tag"], tag) << "id " << id;
    }
}

}  // namespace
