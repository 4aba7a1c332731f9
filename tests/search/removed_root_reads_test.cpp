// Every read of the index while the rows of removed folders are still left (their removal under
// way in the window, or cut short when it quit or was killed), against the same reads once the
// removal has ended.
#include <gtest/gtest.h>

#include "index/removed_root_rows.h"
#include "search/browsing.h"
#include "search/dashboard_stats.h"
#include "search/favourites.h"
#include "search/file_extensions.h"
#include "search/file_search.h"
#include "search/folder_search.h"
#include "search/recent_files.h"
#include "search/search_candidates.h"
#include "search_fixture.h"

namespace pindor {
namespace {

class RemovedRootReadsTest : public testing::IndexFixture {
 protected:
  std::string at(const std::string& relative) const { return (dir_ / relative).string(); }

  // Roots "live" (oldest) and "other"; the rows left of "live/gone" (which "live" records),
  // of "live/node_modules/pkg" and "live/.hid/h" (which no root records: "live" never enters
  // those folders) and of "away" (outside every root), newer than the roots' own rows.
  void fill() {
    add_scan_root(at("live"));
    add_scan_root(at("other"));
    ASSERT_TRUE(db_.exec("BEGIN").ok());
    int64_t t = 1'000;
    auto rows_of = [&](const std::string& root, const std::string& folder, int count) {
      for (int i = 0; i < count; ++i) {
        const char* word = i % 3 == 0 ? "report" : i % 3 == 1 ? "budget" : "minutes";
        const std::string ext = i % 2 ? ".pdf" : ".txt";
        const int64_t time = t++;
        add_row_of_no_root(at(folder) + "/" + word + " " + std::to_string(i) + ext, time,
                           std::nullopt, time, at(root), 100 + i);
      }
    };
    rows_of("live", "live/docs/report", 30);
    rows_of("other", "other", 10);
    rows_of("live/gone", "live/gone/report", 25);
    rows_of("live/node_modules/pkg", "live/node_modules/pkg/report", 40);
    rows_of("live/.hid/h", "live/.hid/h", 20);
    rows_of("away", "away/report", 60);
    ASSERT_TRUE(db_.exec("COMMIT").ok());
  }

  // What every read answers, as text, for comparing the state during a removal with the one
  // after it.
  std::vector<std::pair<std::string, std::string>> reads() {
    std::vector<std::pair<std::string, std::string>> out;
    auto files = [](const Result<std::vector<FileRecord>>& r) {
      if (!r) return "error: " + r.error();
      return to_json(*r).dump();
    };
    auto request = [](std::optional<std::string> keywords, std::optional<std::string> ext,
                      std::optional<std::string> folder) {
      SearchRequest r;
      r.keywords = std::move(keywords);
      r.extension = std::move(ext);
      r.folder_path = std::move(folder);
      r.limit = 500;
      return r;
    };
    const std::pair<const char*, SearchRequest> searches[] = {
        {"words", request("report", std::nullopt, std::nullopt)},
        {"two words", request("report 1", std::nullopt, std::nullopt)},
        {"short word", request("re", std::nullopt, std::nullopt)},
        {"words and an extension", request("budget", "pdf", std::nullopt)},
        {"an extension alone", request(std::nullopt, "txt", std::nullopt)},
        {"a folder alone", request(std::nullopt, std::nullopt, at("live"))},
        {"nothing", request(std::nullopt, std::nullopt, std::nullopt)},
    };
    for (const auto& [label, r] : searches) {
      out.emplace_back(std::string("search_files ") + label, files(search_files_in(db_, r)));
      auto folders = folder_search::find_folders(db_, r);
      std::string text = "error";
      if (folders) {
        OrderedJson j = OrderedJson::array();
        for (const auto& m : *folders) j.push_back(to_json(m));
        text = j.dump();
      }
      out.emplace_back(std::string("find_folders ") + label, text);
    }
    for (int64_t cap : {5, 40, 500}) {
      for (auto route : {CandidateRoute::kCheapest, CandidateRoute::kMatchesFirst,
                         CandidateRoute::kRecencyIndex, CandidateRoute::kSingleStatement}) {
        out.emplace_back("candidates, cap " + std::to_string(cap) + ", route " +
                             std::to_string(static_cast<int>(route)),
                         files(load_match_candidates(db_, "\"report\"", cap, route)));
      }
    }
    out.emplace_back("recent files", files(load_recent_files(db_, 50, std::nullopt)));
    out.emplace_back("recent files in a folder", files(load_recent_files(db_, 50, at("live"))));
    auto stats = load_dashboard_stats(db_);
    out.emplace_back("totals", stats ? to_json(*stats).dump() : stats.error());
    auto extensions = load_file_extensions(db_);
    out.emplace_back("extensions",
                     extensions ? nlohmann::json(*extensions).dump() : extensions.error());
    out.emplace_back("favourites",
                     files(files_by_paths_in(db_, {at("live/gone/report/report 0.txt"),
                                                   at("live/node_modules/pkg/report/report 0.txt"),
                                                   at("away/report/report 3.pdf"),
                                                   at("live/docs/report/report 3.pdf")})));
    for (const std::optional<std::string>& parent :
         {std::optional<std::string>(), std::optional<std::string>(at("live"))}) {
      auto children = list_folder_children_in(db_, parent);
      std::string text = "error";
      if (children) {
        OrderedJson j = OrderedJson::array();
        for (const auto& c : *children) j.push_back(to_json(c));
        text = j.dump();
      }
      out.emplace_back("children of " + parent.value_or("every root"), text);
    }
    return out;
  }
};

// The rows of a removed folder went a batch at a time on the window's indexer thread, and when
// the window quit or was killed before the end the rest stayed until its next start: searches
// (in the window and in the MCP server) kept listing them and the totals counting them. Every
// read now answers, while they are left, what it answers once the removal has ended.
TEST_F(RemovedRootReadsTest, ReadsWhileRowsOfRemovedRootsAreLeftAnswerAsAfterTheirRemoval) {
  fill();
  const auto during = reads();
  // Searching "report" found the rows left, newer than all others, and the totals counted them.
  for (const auto& [label, text] : during) {
    SCOPED_TRACE(label);
    EXPECT_EQ(text.find("node_modules"), std::string::npos);
    EXPECT_EQ(text.find(".hid"), std::string::npos);
    EXPECT_EQ(text.find(at("away")), std::string::npos);
    EXPECT_EQ(text.find("error"), std::string::npos) << text;
  }

  auto removed = removed_roots_with_rows(db_);
  ASSERT_TRUE(removed.ok());
  ASSERT_EQ(removed->size(), 4u);
  RemovedRootRows removal(db_, {}, {});
  for (const auto& root : *removed) {
    ASSERT_EQ(removal.remove(root), RemovedRootRows::Outcome::kDone) << root;
  }
  EXPECT_EQ(removal.rows_moved(), 25u);
  const auto after = reads();
  ASSERT_EQ(during.size(), after.size());
  for (size_t i = 0; i < during.size(); ++i) {
    EXPECT_EQ(during[i], after[i]);
  }
  // The rows the remaining root records are shown, under that root.
  auto stats = load_dashboard_stats(db_);
  ASSERT_TRUE(stats.ok());
  EXPECT_EQ(stats->file_count, 30 + 10 + 25);
  SearchRequest gone;
  gone.folder_path = at("live/gone");
  auto found = search_files_in(db_, gone);
  ASSERT_TRUE(found.ok());
  ASSERT_EQ(found->size(), 25u);
  EXPECT_EQ(found->front().source_root, at("live"));
}

}  // namespace
}  // namespace pindor
