/*
 * Exercises ai_cleanup_suggestions against a temporary SQLite index and a local HTTP server that
 * stands in for the AI provider. Each test fills the database through the fixture, then chooses a
 * provider through environment variables: a hosted base URL, or an empty URL plus an OpenAI key.
 * It then checks either the request body that was sent or the CleanupSuggestion list built from
 * the canned answer. SetUp must run before any helper, because it creates the database that every
 * helper locks, and it registers the root "/r" that the default file rows name. Together the tests
 * pin down the limit bounds, the order of candidate files, how suggestions are filtered or mapped,
 * and the exact error texts.
 */
#include "organize/ai_cleanup_suggestions.h"

#include <gtest/gtest.h>

#include <numeric>

#include "ai/ai_config.h"
#include "ai/ai_test_support.h"
#include "core/file_database.h"
#include "core/file_upsert.h"
#include "core/now.h"
#include "organize_fixture.h"
#include "testing/http_test_server.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace pindor {
namespace {

using namespace std::chrono_literals;
using testing::HttpTestRequest;
using testing::HttpTestResponse;
using testing::HttpTestServer;
using testing::json_response;

// Cleared AI variables (restored afterwards), a fresh database and helpers to fill it.
class AiCleanupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clear every AI variable before each test, so a key or URL inherited from the shell cannot
    // choose a provider behind the test's back.
    for (const char* name : testing::kAiEnvironmentNames) env_.clear(name);
    auto db = open_connection(dir_ / "pindor.sqlite");
    ASSERT_TRUE(db.ok()) << db.error();
    ASSERT_TRUE(initialize_db(*db).ok());
    // shared_ is built only here, after the schema exists; the helpers and tests all reach the
    // database through its lock.
    shared_.emplace(std::move(*db), dir_ / "pindor.sqlite");
    // Files are only sent when a remaining scan root records them, so the default root of add_file
    // must exist as a root row.
    add_root("/r");
  }

  void add_root(const std::string& path) {
    auto db = shared_->lock();
    // The added_at value is fixed because no test here depends on when a root was added.
    auto stmt = db->prepare("INSERT INTO scan_roots (path, added_at) VALUES (?1, 1)");
    ASSERT_TRUE(stmt.ok()) << stmt.error();
    stmt->bind(1, std::string_view(path));
    ASSERT_TRUE(stmt->run().ok());
  }

  // A file changed at `modified_at`; newer files come first among the candidates.
  void add_file(const std::string& path, std::optional<int64_t> modified_at,
                int64_t size_bytes = 100, const std::string& root = "/r") {
    FileRow row;
    row.path = path;
    // For a path without a slash, find_last_of returns npos and npos + 1 wraps to 0, so
    // "rootless.txt" keeps its whole path as the name.
    row.name = path.substr(path.find_last_of('/') + 1);
    const size_t dot = row.name.find_last_of('.');
    // The extension is taken from the last dot of the name only: "plan.pdf" gives "pdf" and
    // "notes" gives "".
    row.extension = dot == std::string::npos ? "" : row.name.substr(dot + 1);
    row.size_bytes = size_bytes;
    row.modified_at = modified_at;
    // indexed_at is 1000 for every row, so a row without modified_at ranks as dated 1000, newer
    // than the 300 and 200 used in the request test.
    row.indexed_at = 1000;
    row.source_root = root;
    auto db = shared_->lock();
    ASSERT_TRUE(write_file_row(*db, row).ok());
  }
  void add_files(int count) {
    auto db = shared_->lock();
    // A single transaction around the inserts; the guard is released so that each add_file can
    // lock the connection itself while the transaction stays open.
    ASSERT_TRUE(db->exec("BEGIN").ok());
    db.unlock();
    for (int i = 0; i < count; ++i) {
      // modified_at falls by one per file, so f0 is the newest and candidate position i maps to
      // "/r/fi.txt".
      add_file("/r/f" + std::to_string(i) + ".txt", 1'000'000 - i);
    }
    db = shared_->lock();
    ASSERT_TRUE(db->exec("COMMIT").ok());
  }

  void use_hosted(const HttpTestServer& server) {
    // The "/prod/" prefix lets the request test check that the service path is appended to the
    // base URL, giving "/prod/ai/organization/suggestions".
    setenv("LUMICOR_API_BASE_URL", server.url("/prod/").c_str(), 1);
  }
  void use_openai() {
    // An empty base URL together with a key selects the OpenAI path; a non-empty URL takes
    // precedence over a key left set earlier, as the invalid-answer loop depends on.
    setenv("LUMICOR_API_BASE_URL", "", 1);
    setenv("OPENAI_API_KEY", "sk-test", 1);
  }
  static AiTransport transport_to(const HttpTestServer& server,
                                  std::chrono::milliseconds timeout = 5s) {
    AiTransport t;
    // Only the OpenAI URL is redirected here; the hosted path reaches the server through the
    // environment variable that use_hosted sets.
    t.openai_responses_url = server.url("/v1/responses");
    t.http.timeout = timeout;
    return t;
  }
  static HttpTestServer::Handler always(HttpTestResponse r) {
    // The response is captured by copy, so the same answer is served to every request, including
    // repeated ones.
    return [r](const HttpTestRequest&) { return r; };
  }
  // A suggestion object as the service writes it.
  static Json suggestion(std::vector<int64_t> indices, std::string action = "move",
                         std::string kind = "Project files") {
    // All eight fields are present, with null for the name and the warning, which matches the
    // shape that the OpenAI schema test requires.
    return Json{
        {"kind", kind},       {"action", action},          {"title", "Title"},
        {"reason", "Reason"}, {"suggested_name", nullptr}, {"suggested_folder", "/r/Project"},
        {"warning", nullptr}, {"file_indices", indices}};
  }
  static std::string answer(const Json& suggestions) {
    return Json{{"suggestions", suggestions}}.dump();
  }
  // Ids are "ai-" followed by the suggestion's position in the answer, so a dropped suggestion
  // leaves a gap in this list instead of renumbering the rest.
  static std::vector<std::string> ids(const std::vector<CleanupSuggestion>& list) {
    std::vector<std::string> out;
    for (const auto& s : list) out.push_back(s.id);
    return out;
  }

  testing::TempDir dir_;
  // Kept optional because SharedDatabase is constructed in SetUp only after the connection opens
  // and the schema is initialized.
  std::optional<SharedDatabase> shared_;

 private:
  testing::ScopedEnv env_;
};

TEST_F(AiCleanupTest, LimitDefaultsAndBounds) {
  // Each case maps a requested limit to the limit actually used: no value gives 8, and any other
  // value is clamped into 1..12.
  struct Case {
    std::optional<int64_t> limit;
    uint64_t effective;
  };
  // The INT64 extremes check that clamping compares the signed values directly, so neither end
  // wraps around when converted to the unsigned result.
  for (const Case c : {Case{std::nullopt, 8}, Case{0, 1}, Case{-5, 1}, Case{1, 1}, Case{12, 12},
                       Case{13, 12}, Case{INT64_MIN, 1}, Case{INT64_MAX, 12}}) {
    EXPECT_EQ(ai_cleanup_limit(c.limit), c.effective) << ::testing::PrintToString(c.limit);
  }
}

TEST_F(AiCleanupTest, EmptyIndexAsksNobody) {
  HttpTestServer server(always(json_response(answer(Json::array()))));
  use_hosted(server);
  // With only the root and no files, the call succeeds with an empty list and no request is sent,
  // even though a server answer is ready.
  auto hosted = ai_cleanup_suggestions(*shared_, std::nullopt, transport_to(server));
  ASSERT_TRUE(hosted.ok()) << hosted.error();
  EXPECT_TRUE(hosted->empty());
  // With no provider configured at all, an empty index still succeeds, since no provider is needed
  // when there is nothing to describe.
  setenv("LUMICOR_API_BASE_URL", "", 1);  // and no OpenAI key
  auto none = ai_cleanup_suggestions(*shared_, 3, transport_to(server));
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(AiCleanupTest, HostedRequestDescribesTheNewestFiles) {
  add_file("/r/Docs/plan.pdf", 300, 2048);
  // Its modified_at is null, so it is ranked by indexed_at (1000) and placed ahead of the rows
  // dated 300 and 200.
  add_file("/r/notes", std::nullopt, 5);  // dated only by indexing (1000): newest
  add_file("rootless.txt", 200);          // a path without a parent folder
  HttpTestServer server(always(json_response(answer(Json::array()))));
  use_hosted(server);
  setenv("LUMICOR_APP_TOKEN", "tok", 1);
  // A limit of 20 is clamped, so the body carries "limit":12.
  auto r = ai_cleanup_suggestions(*shared_, 20, transport_to(server));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->empty());

  const auto got = server.requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].target, "/prod/ai/organization/suggestions");
  EXPECT_EQ(got[0].header("authorization"), "Bearer tok");
  // Each file is reported with its candidate index; folder is the path before the last slash, or
  // "" when the path has none, and modified_at stays null when unset.
  EXPECT_EQ(got[0].body, R"({"files":[)"
                         R"({"index":0,"name":"notes","extension":"","size_bytes":5,)"
                         R"("modified_at":null,"folder":"/r"},)"
                         R"({"index":1,"name":"plan.pdf","extension":"pdf","size_bytes":2048,)"
                         R"("modified_at":300,"folder":"/r/Docs"},)"
                         R"({"index":2,"name":"rootless.txt","extension":"txt","size_bytes":100,)"
                         R"("modified_at":200,"folder":""}],"limit":12})");
}

// The rows left of folders that are no longer scan roots (their removal still under way in the
// window, or cut short) were described to the AI, which could propose moving files of a folder
// the user had stopped indexing. Only the rows that reads show are sent now, those a remaining
// root records as recorded under that root.
TEST_F(AiCleanupTest, RowsLeftOfRemovedRootsAreNotSentToTheAi) {
  testing::RowsOfRemovedRoots rows;
  {
    auto db = shared_->lock();
    // The helper writes under its own lock scope, so the lock is released before
    // ai_cleanup_suggestions needs it.
    rows = testing::add_rows_of_removed_roots(*db, dir_.path(), now_ts());
  }
  // Only the live root is registered; the rows of the other roots are left behind with no root row
  // of their own.
  add_root(rows.live);
  // The suggestion names every candidate position, so the files it selects are exactly the files
  // that were sent, whichever rows those turn out to be.
  std::vector<int64_t> every(kAiCandidateFileCount);
  std::iota(every.begin(), every.end(), 0);
  HttpTestServer server(always(json_response(answer(Json::array({suggestion(every)})))));
  use_hosted(server);
  auto r = ai_cleanup_suggestions(*shared_, std::nullopt, transport_to(server));
  ASSERT_TRUE(r.ok()) << r.error();

  const auto got = server.requests();
  ASSERT_EQ(got.size(), 1u);
  const Json body = Json::parse(got[0].body);
  std::vector<std::string> sent;
  for (const Json& f : body.at("files")) {
    // The path is rebuilt as folder plus "/" plus name, so it can be compared with the full paths
    // the helper reports as shown.
    sent.push_back(f.at("folder").get<std::string>() + "/" + f.at("name").get<std::string>());
  }
  EXPECT_EQ(sent, rows.shown);
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ(testing::paths_of((*r)[0].files), rows.shown);
  // Every selected file must belong to the registered live root, not to any removed one.
  for (const auto& f : (*r)[0].files) EXPECT_EQ(f.source_root, rows.live) << f.path;
}

TEST_F(AiCleanupTest, AnswerBecomesCleanupSuggestions) {
  add_file("/r/a.txt", 30);
  add_file("/r/b.txt", 20);
  add_file("/r/c.txt", 10);
  // Candidate positions are a=0, b=1 and c=2, so {1, 3} selects b only, because position 3 was
  // never sent.
  Json first = suggestion({1, 3}, " Rename ", "Project files");
  first["title"] = "  Tidy up  ";
  first["reason"] = " because ";
  first["suggested_name"] = " New Name.txt ";
  first["warning"] = " careful ";
  // "Delete" is lowercased and mapped to "stash", and the duplicated index 0 still yields a single
  // copy of a.txt.
  Json third = suggestion({0, 0, 2}, "Delete");
  third["extra"] = "ignored";
  // The suggestion with no indices (ai-1) and the one naming only unsent positions 7 and 99 (ai-3)
  // select no file, so both are dropped.
  const Json answer_json = Json::array({first, suggestion({}, "move"), third, suggestion({7, 99}),
                                        suggestion({2}, "Archive"), suggestion({2}, "copy")});
  HttpTestServer server(always(json_response(answer(answer_json))));
  use_hosted(server);
  auto r = ai_cleanup_suggestions(*shared_, std::nullopt, transport_to(server));
  ASSERT_TRUE(r.ok()) << r.error();
  // ai-5 shows an unknown action such as "copy" becoming "move", while ai-4 ("Archive") becomes
  // "stash".
  EXPECT_EQ(ids(*r), (std::vector<std::string>{"ai-0", "ai-2", "ai-4", "ai-5"}));

  const CleanupSuggestion& s0 = (*r)[0];
  // The kind gets an "AI: " prefix, and the action is trimmed and lowercased, while title, reason,
  // name, folder and warning stay exactly as received, blanks included.
  EXPECT_EQ(s0.kind, "AI: Project files");
  EXPECT_EQ(s0.action, "rename");
  EXPECT_EQ(s0.title, "  Tidy up  ");
  EXPECT_EQ(s0.reason, " because ");
  EXPECT_EQ(s0.suggested_name, " New Name.txt ");
  EXPECT_EQ(s0.suggested_folder, "/r/Project");
  EXPECT_EQ(s0.warning, " careful ");
  ASSERT_EQ(s0.files.size(), 1u);
  EXPECT_EQ(s0.files[0].path, "/r/b.txt");

  const CleanupSuggestion& s2 = (*r)[1];
  EXPECT_EQ(s2.action, "stash");
  ASSERT_EQ(s2.files.size(), 2u);  // the repeated index selects its file once
  EXPECT_EQ(s2.files[0].path, "/r/a.txt");
  EXPECT_EQ(s2.files[1].path, "/r/c.txt");
  EXPECT_EQ(s2.files[1].modified_at, 10);
  EXPECT_EQ(s2.files[1].source_root, "/r");

  EXPECT_EQ((*r)[2].action, "stash");
  EXPECT_EQ((*r)[3].action, "move");
}

TEST_F(AiCleanupTest, UnboundedSuggestionRepeatingOneIndexSelectsTheFileOnce) {
  add_file("/r/a.txt", 30);
  add_file("/r/b.txt", 20);
  std::vector<int64_t> indices;
  // 200000 indices alternating 0 and 1 must still collapse to the two distinct files, in candidate
  // order.
  for (int i = 0; i < 200000; ++i) indices.push_back(i % 2);
  HttpTestServer server(always(json_response(answer(Json::array({suggestion(indices)})))));
  use_hosted(server);
  auto r = ai_cleanup_suggestions(*shared_, std::nullopt, transport_to(server));
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->size(), 1u);
  ASSERT_EQ((*r)[0].files.size(), 2u);
  EXPECT_EQ((*r)[0].files[0].path, "/r/a.txt");
  EXPECT_EQ((*r)[0].files[1].path, "/r/b.txt");
}

// The ".." check reads the folder as the executor uses it: trimmed, then split into components.
TEST_F(AiCleanupTest, SuggestionWithNulOrParentFolderIsDroppedEvenWhenBlanksSurroundIt) {
  add_file("/r/a.txt", 30);
  struct Case {
    const char* field;
    std::string value;
    bool kept;
  };
  // Strings holding NUL are built with an explicit length of 6, because a plain literal would end
  // at the NUL and never reach the check.
  const Case cases[] = {
      {"suggested_folder", std::string("/r/A\0B", 6), false},
      {"suggested_name", std::string("a\0.txt", 6), false},
      {"suggested_folder", "/r/../etc", false},
      {"suggested_folder", "..", false},
      {"suggested_folder", "../Projects", false},
      {"suggested_folder", "/r/Projects/..", false},
      {"suggested_folder", "/r/a..b", true},
      {"suggested_folder", "/r/.../x", false},  // a hidden folder
      {"suggested_folder", "/r/.hidden", false},
      {"suggested_folder", " /r/With Blanks ", true},
      {"suggested_name", "..notes.txt", true},
      {"suggested_folder", " ../escaped", false},
      {"suggested_folder", "..\t", false},
      {"suggested_folder", "\u00a0../x", false},
      {"suggested_folder", "\u3000/r/x/..\u2003", false},
      {"suggested_folder", "\n../", false},
      {"suggested_folder", "a/ ../b", true},   // " .." is a name, not a climb
      {"suggested_folder", "/r/.. x", false},  // a name, but a hidden one
  };
  Json list = Json::array();
  for (const auto& c : cases) {
    Json s = suggestion({0});
    s[c.field] = c.value;
    list.push_back(s);
  }
  HttpTestServer server(always(json_response(answer(list))));
  use_hosted(server);
  // With a limit of 12 and four kept suggestions, the limit never decides which ones survive, so
  // only the filter does.
  auto r = ai_cleanup_suggestions(*shared_, 12, transport_to(server));
  ASSERT_TRUE(r.ok()) << r.error();
  std::vector<std::string> expected;
  for (size_t i = 0; i < std::size(cases); ++i) {
    if (cases[i].kept) expected.push_back("ai-" + std::to_string(i));
  }
  EXPECT_EQ(ids(*r), expected);
  for (const auto& s : *r) {
    // substr(3) skips "ai-", recovering the position of the case that produced this suggestion.
    const size_t i = std::stoul(s.id.substr(3));
    const std::optional<std::string> field =
        std::string(cases[i].field) == "suggested_folder" ? s.suggested_folder : s.suggested_name;
    // A kept folder or name is passed on untrimmed; trimming is used only to decide whether the
    // suggestion is dropped.
    EXPECT_EQ(field, cases[i].value) << "unchanged as received";
  }
}

TEST_F(AiCleanupTest, OnlyTheFirstEightyFilesAreSentAndLimitCutsTheAnswer) {
  add_files(100);
  // Positions 80 and 99 exist in the index but were never sent, so ai-0 selects nothing and is
  // dropped.
  Json list = Json::array({suggestion({80, 99})});  // positions that were never sent
  for (int i = 0; i < 10; ++i) list.push_back(suggestion({i, 79}));
  HttpTestServer server(always(json_response(answer(list))));
  use_hosted(server);
  // Ten suggestions remain valid, and the limit of 4 keeps the first four in answer order (ai-1 to
  // ai-4), counted after dropping, not before.
  auto r = ai_cleanup_suggestions(*shared_, 4, transport_to(server));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(ids(*r), (std::vector<std::string>{"ai-1", "ai-2", "ai-3", "ai-4"}));
  // Position 79 is the 80th newest file, f79.txt, which is the last one sent.
  EXPECT_EQ((*r)[0].files.at(1).path, "/r/f79.txt");

  const Json body = Json::parse(server.requests().at(0).body);
  ASSERT_EQ(body["files"].size(), 80u);
  EXPECT_EQ(body["files"][79]["index"], 79);
  EXPECT_EQ(body["files"][79]["name"], "f79.txt");
  // The hosted body forwards the clamped limit; the OpenAI prompt uses it in its text instead.
  EXPECT_EQ(body["limit"], 4);
}

TEST_F(AiCleanupTest, AnInvalidSuggestionInvalidatesTheWholeAnswer) {
  add_file("/r/a.txt", 30);
  Json no_indices = suggestion({0});
  no_indices.erase("file_indices");
  Json no_kind = suggestion({0});
  no_kind.erase("kind");
  struct Case {
    std::string body;
    std::string error;  // empty: accepted
  };
  // Each body is served by both providers in turn: the hosted reply is decoded directly, while the
  // OpenAI reply wraps the same text in output_text, so the two carry different error prefixes.
  const Case cases[] = {
      {answer(Json::array({suggestion({0}), no_indices})), "missing field `file_indices`"},
      {answer(Json::array({no_kind})), "missing field `kind`"},
      {R"({"suggestions": [{"kind": "k", "action": "move", "title": "t", "reason": "r",)"
       R"( "file_indices": [0, -1]}]})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"suggestions": [{"kind": "k", "action": "move", "title": "t", "reason": "r",)"
       R"( "file_indices": [1.5]}]})",
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"suggestions": [{"kind": "k", "action": "move", "title": "t", "reason": "r",)"
       R"( "file_indices": ["0"]}]})",
       "invalid type: string \"0\", expected u64"},
      {R"({"suggestions": [{"kind": "k", "action": "move", "title": "t", "reason": "r",)"
       R"( "file_indices": [18446744073709551616]}]})",
       "invalid type: floating point `1.8446744073709552e+19`, expected u64"},
      {R"({"suggestions": [{"kind": "k", "kind": "k", "action": "move", "title": "t",)"
       R"( "reason": "r", "file_indices": [0]}]})",
       "duplicate field `kind`"},
      {R"({"suggestions": null})", "invalid type: null, expected a sequence"},
      {R"({})", "missing field `suggestions`"},
      {R"([[["k", "move", "t", "r", null, null, null, [0]]]])", ""},
      {R"([[["k", "move", "t", "r", null, null, [0]]]])",
       "invalid length 7, expected struct AiSuggestion with 8 elements"},
      {R"({"suggestions": [{"kind": "k", "action": "move", "title": "t", "reason": "r",)"
       R"( "file_indices": [18446744073709551615]}]})",
       ""},  // the largest index parses, selects nothing and is dropped
  };
  // A new server is made for each round, so requests from earlier bodies never mix with later
  // ones.
  for (const auto& c : cases) {
    HttpTestServer hosted(always(json_response(c.body)));
    // This sets the hosted URL again after the previous round's use_openai cleared it.
    use_hosted(hosted);
    auto r = ai_cleanup_suggestions(*shared_, std::nullopt, transport_to(hosted));
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok()) << c.body << ": " << r.error();
    } else {
      ASSERT_FALSE(r.ok()) << c.body;
      // The hosted path reports a decoding error with the service's error prefix, followed by the
      // parser message.
      EXPECT_EQ(r.error(),
                "Could not read Pindor AI response: error decoding response body: " + c.error);
    }

    // The same body is embedded as the output_text string of an OpenAI response.
    HttpTestServer openai(always(json_response(Json{{"output_text", c.body}}.dump())));
    use_openai();
    auto o = ai_cleanup_suggestions(*shared_, std::nullopt, transport_to(openai));
    if (c.error.empty()) {
      EXPECT_TRUE(o.ok()) << c.body << ": " << o.error();
    } else {
      ASSERT_FALSE(o.ok()) << c.body;
      EXPECT_EQ(o.error(), "Could not parse AI suggestions: " + c.error);
    }
  }
}

TEST_F(AiCleanupTest, OpenAiRequestAsksForAtMostTheLimit) {
  add_file("/r/Docs/plan.pdf", 300, 2048);
  add_file("/r/notes", std::nullopt, 5);
  HttpTestServer openai(always(json_response(Json{{"output_text", answer(Json::array())}}.dump())));
  use_openai();
  // A limit of 13 is clamped to 12, which shows both in the prompt text ("at most 12") and in the
  // schema's maxItems.
  auto r = ai_cleanup_suggestions(*shared_, 13, transport_to(openai));
  ASSERT_TRUE(r.ok()) << r.error();

  const Json body = Json::parse(openai.requests().at(0).body);
  EXPECT_EQ(body["model"], "gpt-5.6-luna");
  EXPECT_EQ(body["input"][0]["content"].get<std::string>(),
            "You help non-technical civil engineering users reorganize local files. Return clear "
            "user-approved suggestions with an action of move, rename, or stash. Use stash "
            "instead of delete. Suggest target folders that are practical and based on existing "
            "folder paths when possible. Use only the provided file indices.");
  // The files are listed in candidate order, pretty-printed with two-space indentation and keys
  // sorted alphabetically, after the fixed instructions.
  EXPECT_EQ(body["input"][1]["content"].get<std::string>(),
            "Review these indexed local files and suggest at most 12 organization actions. "
            "Prefer suggestions like move related files into an existing project folder, rename "
            "unclear single files, or stash probable temporary/old duplicates. For stash "
            "actions, explain that Pindor will move files to a recoverable Pindor stash folder, "
            "not permanently delete them. Return only JSON matching the schema.\n\nFiles:\n"
            "[\n"
            "  {\n"
            "    \"extension\": \"\",\n"
            "    \"folder\": \"/r\",\n"
            "    \"index\": 0,\n"
            "    \"modified_at\": null,\n"
            "    \"name\": \"notes\",\n"
            "    \"size_bytes\": 5\n"
            "  },\n"
            "  {\n"
            "    \"extension\": \"pdf\",\n"
            "    \"folder\": \"/r/Docs\",\n"
            "    \"index\": 1,\n"
            "    \"modified_at\": 300,\n"
            "    \"name\": \"plan.pdf\",\n"
            "    \"size_bytes\": 2048\n"
            "  }\n"
            "]");
  EXPECT_EQ(body["text"]["format"]["name"], "cleanup_suggestions");
  // The schema requires all eight fields with no extra properties, limits actions to move, rename
  // and stash, and allows 1 to 8 non-negative integer indices per suggestion.
  EXPECT_EQ(body["text"]["format"]["schema"].dump(),
            R"({"additionalProperties":false,"properties":{"suggestions":{"items":)"
            R"({"additionalProperties":false,"properties":{"action":{"enum":["move","rename",)"
            R"("stash"],"type":"string"},"file_indices":{"items":{"minimum":0,"type":"integer"},)"
            R"("maxItems":8,"minItems":1,"type":"array"},"kind":{"type":"string"},"reason":)"
            R"({"type":"string"},"suggested_folder":{"type":["string","null"]},"suggested_name":)"
            R"({"type":["string","null"]},"title":{"type":"string"},"warning":{"type":["string",)"
            R"("null"]}},"required":["kind","action","title","reason","suggested_name",)"
            R"("suggested_folder","warning","file_indices"],"type":"object"},"maxItems":12,)"
            R"("type":"array"}},"required":["suggestions"],"type":"object"})");
  // The wire form is the sorted, compact envelope.
  EXPECT_EQ(openai.requests().at(0).body, body.dump());
}

// The fixed 2s timeout is what turns a connection held during the request into a visible failure,
// not a hang.
TEST_F(AiCleanupTest, ConnectionIsFreeWhileTheServiceWorks) {
  add_file("/r/a.txt", 30);
  // The handler runs while the request is under way; it could not lock a held connection,
  // and the request would then time out.
  HttpTestServer server([this](const HttpTestRequest&) {
    // This lock succeeds only if ai_cleanup_suggestions released the shared connection after
    // reading the candidates and before sending.
    auto db = shared_->lock();
    auto stmt = db->prepare("SELECT COUNT(*) FROM files");
    EXPECT_TRUE(stmt.ok());
    EXPECT_TRUE(*stmt->step());
    return json_response(answer(Json::array({suggestion({0})})));
  });
  use_hosted(server);
  auto r = ai_cleanup_suggestions(*shared_, std::nullopt, transport_to(server, 2s));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(ids(*r), std::vector<std::string>{"ai-0"});
}

TEST_F(AiCleanupTest, ProviderFailuresArePassedOn) {
  add_file("/r/a.txt", 30);
  {
    // The status line and body of a failed reply are both passed on in the error text.
    HttpTestServer server(always(json_response("over quota", 429)));
    use_hosted(server);
    auto r = ai_cleanup_suggestions(*shared_, std::nullopt, transport_to(server));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "AI request failed with 429 Too Many Requests: over quota");
  }
  {
    // A base URL of blanks counts as unset; with no OpenAI key left after SetUp, no provider
    // remains and no request is made.
    setenv("LUMICOR_API_BASE_URL", "  ", 1);
    HttpTestServer openai(always(json_response("{}")));
    auto r = ai_cleanup_suggestions(*shared_, std::nullopt, transport_to(openai));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "AI assistance is not available right now.");
    EXPECT_TRUE(openai.requests().empty());
  }
  {
    HttpTestResponse slow = json_response("{}");
    // The 3s delay far exceeds the 200ms timeout, so the call fails with a timeout that names the
    // OpenAI URL.
    slow.delay = 3s;
    HttpTestServer openai(always(slow));
    use_openai();
    auto r = ai_cleanup_suggestions(*shared_, std::nullopt, transport_to(openai, 200ms));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Could not reach OpenAI: error sending request for url (" +
                             openai.url("/v1/responses") + "): operation timed out");
  }
}

// An answer may name any folder, but a suggestion proposes only what the user could reach from
// the interface: a folder inside a scan root, not hidden, not through a link out of the root,
// never the data folder or its stash; and a rename only to a name.
TEST_F(AiCleanupTest, TargetsOutsideTheScanRootsOrThroughALinkAreLeftOut) {
  namespace fs = std::filesystem;
  const fs::path home = dir_ / "home";
  const fs::path root = home / "Documents";
  // The data folder lies inside the root, so only an explicit check can reject it; it is passed as
  // the fourth argument of the call.
  const fs::path data = root / "App Data" / "com.moravent.pindor";  // inside the root
  fs::create_directories(root / "docs");
  fs::create_directories(home / ".ssh");
  fs::create_directories(dir_ / "private");
  // docs/Archive is a link from the folder of a.txt to a directory outside the root, so "Archive"
  // and "Archive/deeper" would leave the root.
  fs::create_directory_symlink(dir_ / "private", root / "docs" / "Archive");
  add_root(root.string());
  add_file((root / "docs" / "a.txt").string(), 30, 100, root.string());
  struct Case {
    const char* action;
    const char* field;
    std::string value;
    bool kept;
  };
  // Only three cases are kept: the relative "Projects", the absolute folder under the root, and
  // the rename to "Summary.txt".
  const Case cases[] = {
      {"move", "suggested_folder", "Projects", true},
      {"move", "suggested_folder", (root / "Projects").string(), true},
      {"move", "suggested_folder", "/tmp/pindor-elsewhere", false},
      {"move", "suggested_folder", (home / ".ssh").string(), false},
      {"move", "suggested_folder", home.string(), false},
      {"move", "suggested_folder", data.string(), false},
      {"move", "suggested_folder", (data / "Pindor Stash" / "1-x").string(), false},
      {"move", "suggested_folder", "Archive", false},  // a link out of the root
      {"move", "suggested_folder", "Archive/deeper", false},
      {"move", "suggested_folder", (root / ".git" / "x").string(), false},
      {"move", "suggested_folder", ".cache", false},
      {"rename", "suggested_name", "Summary.txt", true},
      {"rename", "suggested_name", "", false},
      {"rename", "suggested_name", "  ", false},
      {"rename", "suggested_name", ".", false},
      {"rename", "suggested_name", "..", false},
      {"rename", "suggested_name", " .. ", false},
  };
  Json list = Json::array();
  for (const auto& c : cases) {
    Json s = suggestion({0}, c.action);
    s[c.field] = c.value;
    list.push_back(s);
  }
  HttpTestServer server(always(json_response(answer(list))));
  use_hosted(server);
  // The limit of 12 exceeds the three kept suggestions, so only the target checks decide which ids
  // remain.
  auto r = ai_cleanup_suggestions(*shared_, 12, transport_to(server), data);
  ASSERT_TRUE(r.ok()) << r.error();
  std::vector<std::string> expected;
  for (size_t i = 0; i < std::size(cases); ++i) {
    if (cases[i].kept) expected.push_back("ai-" + std::to_string(i));
  }
  EXPECT_EQ(ids(*r), expected);
}

}  // namespace
}  // namespace pindor
