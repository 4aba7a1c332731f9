// search_keystroke_bench: the time from a key typed on the Search page of the real window to
// the frame that shows that key's results, in the page's two cases.
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" build/bench/search_keystroke_bench TREE [ROUNDS]
//
// It indexes TREE (build/bench/make_bench_tree) into a fresh database, opens the window "main"
// with the embedded interface (the window tests' InterfaceWindow), goes to the Search page and
// types through XTest:
// - the first word: from the empty field, with the tips shown, a whole word typed back to back
//   (kTypingGapMs between keys), timed from its last key; ten words a round, the first round
//   straight after the window opened;
// - one key more: words typed one key at a time, each key waiting for its results before the
//   next; the first key of each word (from the tips) is left out of this case.
// A key's time runs from just before it is sent to the end of the first frame whose results
// differ from those before (a mutation observer, then the end of the rendering task that
// follows the next animation frame). Keys whose results equal the previous ones are not
// counted; PINDOR_BENCH_VERBOSE=1 lists every one, and PINDOR_BENCH_CSS lays a style sheet
// over the page. It reports the median, the 90th percentile and the worst, with and without
// the quiet pause of the page (180 ms); the page's own two searches for each key (its
// "pindor-search" measure, from sending both commands to having both answers) and the time
// beyond the pause less them; and the time the page spends on the same search_files and
// search_folders calls sent by hand (bridge and backend) for comparison: for every prefix of
// the words typed key by key, as they come after typing (a connection answers a search for
// words it read a moment ago from what it read), and for the first words, each as the first
// search for its words (read from the table, as a word typed from the tips is), and again
// each as the first search after a change to the database (which also makes SQLite map the
// database file afresh).
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/app_state.h"
#include "shell/interface_window.h"
#include "shell/x_keys.h"

namespace {

namespace fs = std::filesystem;
using pindor::shell::interface_test::button;
using pindor::shell::interface_test::InterfaceWindow;
using pindor::shell::interface_test::InterfaceWindowOptions;
using pindor::shell::interface_test::run_until;

constexpr double kQuietPauseMs = 180;
constexpr int kKeyWaitMs = 3000;
// Between the keys of a word typed back to back: a quick typist, well inside the quiet pause.
constexpr int kTypingGapMs = 40;

// Words of make_bench_tree's names: typed whole from the tips, and typed from their first
// letter on.
const std::vector<std::string> kFirstWords = {"report",   "budget", "minutes", "invoice",
                                              "draft",    "notes",  "meeting", "proposal",
                                              "estimate", "summary"};
const std::vector<std::string> kWords = {"budget", "invoice",  "report",  "holiday",
                                         "notes",  "contract", "summary", "photos"};

// The page's helpers: a signature of the results shown, and a recorder armed before each key.
constexpr const char* kRecorder = R"JS((() => {
  window.__benchSig = () => {
    const heads = [...document.querySelectorAll('.results h3')].map((h) => h.textContent);
    const rows = [...document.querySelectorAll('.results .file-row strong')].map((n) => n.textContent);
    const state = document.querySelector('.tips') ? 'tips' : document.querySelector('.mrv-empty') ? 'none' : 'list';
    return state + '#' + heads.join('|') + '#' + rows.join('|');
  };
  // Times of the armed key, in milliseconds since the epoch: sent (set by the program), the
  // key event in the page, the end of the page's work on it, the change of the results in the
  // document, and the end of the frame that shows them.
  // For a word typed back to back, the key and its work are those of its last key.
  document.addEventListener('keydown', () => {
    const at = window.__bench;
    if (!at || at.shown !== null) return;
    const key = performance.timeOrigin + performance.now();
    at.key = key;
    at.keyDone = null;
    setTimeout(() => { if (at.key === key) at.keyDone = performance.timeOrigin + performance.now(); }, 0);
  }, true);
  window.__benchArm = () => {
    const before = window.__benchSig();
    const at = { key: null, keyDone: null, commit: null, shown: null, searches: -1 };
    window.__bench = at;
    window.__benchObserver?.disconnect();
    const observer = new MutationObserver(() => {
      if (window.__benchSig() === before) return;
      observer.disconnect();
      at.commit = performance.timeOrigin + performance.now();
      requestAnimationFrame(() => setTimeout(() => {
        at.shown = performance.timeOrigin + performance.now();
        // The page's own searches for this key: its latest measure, if it began after the key.
        const searched = performance.getEntriesByName('pindor-search').at(-1);
        at.searches = searched && at.key !== null &&
            performance.timeOrigin + searched.startTime >= at.key ? searched.duration : -1;
      }, 0));
    });
    window.__benchObserver = observer;
    observer.observe(document.getElementById('root'), { subtree: true, childList: true, characterData: true });
    return true;
  };
  // The commands of one quiet run as the page sends them, timed in the page: both together,
  // each alone, and a command that does next to nothing (the bridge's round trip).
  window.__benchCalls = async (words) => {
    const request = { keywords: words, extensions: [], folder_path: '', rough_time: '', limit: 150 };
    const invoke = (command, args) => window.__PINDOR__.invoke(command, args);
    const timed = async (work) => {
      const start = performance.now();
      await work();
      return performance.now() - start;
    };
    return [
      await timed(() => Promise.all([invoke('search_files', { request }), invoke('search_folders', { request })])),
      await timed(() => invoke('search_files', { request })),
      await timed(() => invoke('search_folders', { request })),
      await timed(() => invoke('index_status', {})),
    ];
  };
  return true;
})())JS";

double now_epoch_ms() { return static_cast<double>(g_get_real_time()) / 1000.0; }

void pause_ms(int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  run_until([&] { return std::chrono::steady_clock::now() >= until; }, ms / 1000 + 2);
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t at = std::min(values.size() - 1, static_cast<size_t>(p * (values.size() - 1) + 0.5));
  return values[at];
}

void report(const char* what, const std::vector<double>& values, double minus) {
  std::printf("%-44s median %6.0f ms   p90 %6.0f ms   worst %6.0f ms   (%zu)\n", what,
              percentile(values, 0.5) - minus, percentile(values, 0.9) - minus,
              percentile(values, 1.0) - minus, values.size());
}

// The timings of one case: from the (last) key sent to the frame, and its parts.
struct Timings {
  std::vector<double> keys, delivery, key_work, to_commit, frame;
  // The page's own two searches for the key (sent to both answered), and the time beyond the
  // pause less them: what the page and the engine add to its searches.
  std::vector<double> searches, beyond_searches;
  int unchanged = 0;

  void print(const char* title) const {
    std::printf("%s, %zu timed (%d left the results unchanged)\n", title, keys.size(), unchanged);
    report("key to the frame with its results", keys, 0);
    report("the same beyond the quiet pause", keys, kQuietPauseMs);
    report("key sent to the key event in the page", delivery, 0);
    report("the page's work on the key", key_work, 0);
    report("key event to the results in the document", to_commit, 0);
    report("results in the document to the frame", frame, 0);
    report("the page's own two searches for the key", searches, 0);
    report("beyond the pause, less those searches", beyond_searches, 0);
  }
};

// Arms the recorder, types `text` (keys `gap_ms` apart, the main loop running between them),
// waits for the frame with new results and adds its timings, from the last key sent; `field`
// is the field's text in the verbose list.
void time_typing(InterfaceWindow& app, const std::string& text, int gap_ms, Timings& into,
                 bool verbose, const std::string& field) {
  app.eval("main", "window.__benchArm()");
  double sent = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i > 0) pause_ms(gap_ms);
    sent = now_epoch_ms();
    pindor::shell::type_text(text.substr(i, 1));
  }
  double key = 0, key_done = 0, commit = 0, shown = 0, searches = -1;
  run_until(
      [&] {
        const auto value =
            app.eval("main",
                     "window.__bench.shown === null ? null : [window.__bench.key, "
                     "window.__bench.keyDone, window.__bench.commit, window.__bench.shown, "
                     "window.__bench.searches]");
        if (value && std::sscanf(value->c_str(), "[%lf,%lf,%lf,%lf,%lf]", &key, &key_done, &commit,
                                 &shown, &searches) == 5) {
          return true;
        }
        g_usleep(5000);
        return false;
      },
      kKeyWaitMs / 1000);
  if (shown > 0) {
    into.keys.push_back(shown - sent);
    into.delivery.push_back(key - sent);
    into.key_work.push_back(key_done - key);
    into.to_commit.push_back(commit - key);
    into.frame.push_back(shown - commit);
    if (searches >= 0) {
      into.searches.push_back(searches);
      into.beyond_searches.push_back(shown - sent - kQuietPauseMs - searches);
    }
    if (verbose) {
      std::printf(
          "  %-10s %5.0f ms: key event +%.0f, page's key work %.0f, results in the document "
          "+%.0f, frame %.0f, the page's searches %.0f\n",
          field.c_str(), shown - sent, key - sent, key_done - key, commit - key, shown - commit,
          searches);
    }
  } else {
    ++into.unchanged;
    if (verbose) std::printf("  %-10s results unchanged\n", field.c_str());
  }
}

// A change to the database that leaves every row as it was: each connection reads the table
// again for its next search.
void change_the_database(InterfaceWindow& app) {
  auto db = app.state().db.lock();
  if (auto done = db->exec("UPDATE files SET indexed_at = indexed_at WHERE id = "
                           "(SELECT min(id) FROM files)");
      !done) {
    std::fprintf(stderr, "could not change the database: %s\n", done.error().c_str());
  }
}

// Empties the field (select all, delete) and waits for the tips.
void back_to_tips(InterfaceWindow& app) {
  pindor::shell::press_key("a", true);
  pindor::shell::press_key("BackSpace");
  app.wait_for("main", "document.querySelector('.tips') !== null");
  pause_ms(300);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s TREE [ROUNDS]\n", argv[0]);
    return 2;
  }
  const fs::path tree = fs::absolute(argv[1]);
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
  if (!fs::is_directory(tree)) {
    std::fprintf(stderr, "%s is not a folder\n", tree.c_str());
    return 2;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "no display (run under xvfb-run)\n");
    return 2;
  }

  InterfaceWindowOptions options;
  options.scan_root = tree;
  options.index_wait = 1800;
  InterfaceWindow app(options);
  const auto started = std::chrono::steady_clock::now();
  if (auto opened = app.open(); !opened) {
    std::fprintf(stderr, "%s\n", opened.message());
    return 1;
  }
  std::printf("indexed and opened in %.1f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  if (!app.wait_for("main", "document.querySelector('.ws') !== null") ||
      !app.click("main", button("Search")) ||
      !app.wait_for("main", "document.getElementById('search-query') !== null") ||
      app.eval("main", kRecorder) != "true") {
    std::fprintf(stderr, "the Search page did not open\n");
    return 1;
  }
  // A style sheet laid over the page, to time a change of style without a rebuild.
  if (const char* css = std::getenv("PINDOR_BENCH_CSS")) {
    app.eval("main", std::string("(() => { const s = document.createElement('style'); "
                                 "s.textContent = ") +
                         pindor::shell::interface_test::js_string(css) +
                         "; document.head.appendChild(s); return true; })()");
  }
  pindor::shell::focus_window(app.shell().window("main"));
  app.eval("main", "(document.getElementById('search-query').focus(), true)");
  pause_ms(500);

  std::vector<double> calls[4];
  const auto time_calls = [&](const std::string& words, std::vector<double>(&into)[4]) {
    const auto times = app.await_value(
        "main", "window.__benchCalls(" + pindor::shell::interface_test::js_string(words) + ")");
    double both = 0, files = 0, folders = 0, bridge = 0;
    if (times &&
        std::sscanf(times->c_str(), "[%lf,%lf,%lf,%lf]", &both, &files, &folders, &bridge) == 4) {
      into[0].push_back(both);
      into[1].push_back(files);
      into[2].push_back(folders);
      into[3].push_back(bridge);
    }
  };
  const bool verbose = std::getenv("PINDOR_BENCH_VERBOSE") != nullptr;
  Timings first_word, one_more;
  for (int round = 0; round < rounds; ++round) {
    if (verbose) std::printf("first words, round %d\n", round + 1);
    for (const std::string& word : kFirstWords) {
      time_typing(app, word, kTypingGapMs, first_word, verbose, word);
      // Let the page come to rest (the rows below the first ones) before emptying the field.
      pause_ms(250);
      back_to_tips(app);
    }
  }
  for (int round = 0; round < rounds; ++round) {
    if (verbose) std::printf("one key more, round %d\n", round + 1);
    for (const std::string& word : kWords) {
      Timings first_key;  // from the tips: not this case
      for (size_t i = 0; i < word.size(); ++i) {
        time_typing(app, word.substr(i, 1), 0, i == 0 ? first_key : one_more, verbose,
                    word.substr(0, i + 1));
        // Let the page come to rest before the next key.
        pause_ms(250);
      }
      // The same commands for each prefix of the word, sent by hand.
      for (size_t i = 1; i <= word.size(); ++i) time_calls(word.substr(0, i), calls);
      back_to_tips(app);
    }
  }

  // The first words' commands, as the first search of their words (the words typed since
  // are others, so no connection still holds what it read for them), and again each as the
  // first search after a change to the database.
  std::vector<double> first_calls[2][4];
  for (int changed = 0; changed < 2; ++changed) {
    for (int round = 0; round < rounds; ++round) {
      for (const std::string& word : kFirstWords) {
        if (changed) change_the_database(app);
        time_calls(word, first_calls[changed]);
      }
    }
  }

  first_word.print("Search page, the first word typed back to back from the tips");
  one_more.print("Search page, one key more on a query showing results");
  std::printf("The commands of one run, sent from the page for every prefix of the words:\n");
  report("search_files + search_folders", calls[0], 0);
  report("search_files alone", calls[1], 0);
  report("search_folders alone", calls[2], 0);
  report("index_status (the bridge's round trip)", calls[3], 0);
  std::printf("The commands of the first words, sent from the page:\n");
  report("search_files + search_folders, first for the words", first_calls[0][0], 0);
  report("the same, first after a change to the database", first_calls[1][0], 0);
  return first_word.keys.empty() || one_more.keys.empty() ? 1 : 0;
}
