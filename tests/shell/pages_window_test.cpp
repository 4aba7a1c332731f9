// The Search, Home and History pages in a real window over a real index (run by the
// shell_window test inside Xvfb): typed input comes through XTest, the opener is the
// InterfaceWindow's stub, the clipboard is read back through GTK.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "shell/interface_window.h"
#include "shell/x_keys.h"
#include "testing/temp_dir.h"

namespace pindor::shell {
namespace {

namespace fs = std::filesystem;
using interface_test::InterfaceWindow;
using interface_test::js_string;
using interface_test::kPageWait;
using interface_test::run_until;
using pindor::testing::write_file;

// Gives `path` the modification time of noon of a local day.
void set_local_noon(const fs::path& path, int year, int month, int day) {
  std::tm when{};
  when.tm_year = year - 1900;
  when.tm_mon = month - 1;
  when.tm_mday = day;
  when.tm_hour = 12;
  when.tm_isdst = -1;
  const timespec noon{std::mktime(&when), 0};
  const timespec times[2] = {noon, noon};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// The names of the file rows in the Search page's results (folder rows left out).
const std::string kNames =
    "[...document.querySelectorAll('.results .file-row:not(:has(.folder-badge)) strong')]"
    ".map((e) => e.textContent).sort().join(',')";

// Clicks the first element matching `selector` whose text is `text`.
std::string click(const std::string& selector, const std::string& text) {
  return "(() => { const e = [...document.querySelectorAll(" + js_string(selector) +
         ")].find((n) => n.textContent.trim() === " + js_string(text) +
         "); if (!e) return false; e.click(); return true; })()";
}

// Sets a date field the way its own editor does (the native value setter, then "input"), so
// the page hears it as typed; answers the value the field then holds.
std::string set_date(const std::string& label, const std::string& value) {
  return "(() => { const f = [...document.querySelectorAll('.mrv-field')].find((n) => "
         "n.querySelector('label')?.textContent === " +
         js_string(label) +
         ")?.querySelector('input'); if (!f) return 'no field'; "
         "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(f, " +
         js_string(value) +
         "); f.dispatchEvent(new Event('input', { bubbles: true })); return f.type + ' ' + "
         "f.value; })()";
}

class ShellWindowPages : public interface_test::WindowTest {};

#if PINDOR_HAVE_XTEST
TEST_F(ShellWindowPages, SearchFindsOpensNarrowsFollowsTheIndexCopiesAndHistoryUndoes) {
  InterfaceWindow app;
  const fs::path root_in = app.root();
  write_file(root_in / "plans" / "alpha-old.txt", "old");
  set_local_noon(root_in / "plans" / "alpha-old.txt", 2020, 1, 15);
  write_file(root_in / "plans" / "alpha-new.txt", "new");
  write_file(root_in / "moveme-report.txt", "journal");
  ASSERT_TRUE(app.open());
  const fs::path root = fs::canonical(app.root());

  ASSERT_TRUE(app.wait_for("main", "!!document.querySelector('.home-hero')", kPageWait));
  ASSERT_TRUE(app.wait_for("main", "document.querySelectorAll('.ws-two .file-row').length === 3"))
      << "Home lists no recent files";
  // The screenshot waits until the page's transitions have ended and a frame has been drawn.
  ASSERT_TRUE(app.wait_for("main", "document.getAnimations().length === 0"));
  ASSERT_TRUE(app.wait_for("main",
                           "(window.__drawn = 0, requestAnimationFrame(() => "
                           "requestAnimationFrame(() => { window.__drawn = 1; })), true)"));
  ASSERT_TRUE(app.wait_for("main", "window.__drawn === 1"));
  app.screenshot("main", "pages-home");

  // Typing on Search finds the files; Enter on a row opens it.
  ASSERT_EQ(app.eval("main", click(".ws-nav-item", "Search")), "true");
  ASSERT_TRUE(app.wait_for("main", "document.activeElement?.id === 'search-query'"));
  gtk_window_present_with_time(app.shell().window("main"), GDK_CURRENT_TIME);
  ASSERT_TRUE(app.wait_for("main", "document.hasFocus()"));
  type_text("alpha");
  ASSERT_TRUE(app.wait_for("main", kNames + " === 'alpha-new.txt,alpha-old.txt'"))
      << app.eval("main", kNames).value_or("none");
  ASSERT_EQ(app.eval("main",
                     "(() => { const r = [...document.querySelectorAll('.results .file-row')]"
                     ".find((n) => n.textContent.includes('alpha-old.txt')); r?.focus(); "
                     "return document.activeElement === r; })()"),
            "true");
  press_key("Return");
  ASSERT_TRUE(app.wait_for_opener_calls(1));
  EXPECT_EQ(app.opener_calls()[0], (root / "plans" / "alpha-old.txt").string());

  // A file created under the root joins the shown results once the index settles.
  write_file(root_in / "plans" / "alpha-third.txt", "third");
  EXPECT_TRUE(app.wait_for("main", kNames + " === 'alpha-new.txt,alpha-old.txt,alpha-third.txt'",
                           kPageWait))
      << app.eval("main", kNames).value_or("none");
  app.screenshot("main", "pages-search");

  // Picked dates: the native date fields give YYYY-MM-DD and narrow the list on submit.
  ASSERT_TRUE(app.eval("main",
                       "(() => { document.querySelector('[role=combobox]')?.focus(); return "
                       "true; })()"));
  press_key("Return");
  ASSERT_TRUE(app.wait_for("main", "!!document.querySelector('[role=option]')"))
      << "the Changed list did not open";
  ASSERT_EQ(app.eval("main", click("[role=option]", "Pick dates")), "true");
  ASSERT_TRUE(app.wait_for("main", "document.querySelectorAll('input[type=date]').length === 2"));
  EXPECT_EQ(app.eval("main", set_date("From", "2020-01-01")), "\"date 2020-01-01\"");
  EXPECT_EQ(app.eval("main", set_date("To", "2020-01-31")), "\"date 2020-01-31\"");
  // A text that is no day is refused by the field itself.
  EXPECT_EQ(app.eval("main",
                     "(() => { const f = document.createElement('input'); f.type = 'date'; "
                     "f.value = '31/01/2020'; return f.value; })()"),
            "\"\"");
  ASSERT_EQ(app.eval("main",
                     "(() => { document.getElementById('search-query').focus(); "
                     "return true; })()"),
            "true");
  press_key("Return");
  EXPECT_TRUE(app.wait_for("main", kNames + " === 'alpha-old.txt'"))
      << app.eval("main", kNames).value_or("none");

  // "Copy path" in the details sheet reaches the X clipboard.
  ASSERT_EQ(app.eval("main", click(".results .file-row strong", "alpha-old.txt")), "true");
  ASSERT_TRUE(app.wait_for("main", "!!document.querySelector('.file-sheet')"));
  app.screenshot("main", "pages-details");
  ASSERT_EQ(app.eval("main",
                     "(() => { const b = [...document.querySelectorAll('.file-sheet button')]"
                     ".find((n) => n.textContent.trim() === 'Copy path'); b?.focus(); "
                     "return document.activeElement === b; })()"),
            "true");
  press_key("Return");
  ASSERT_TRUE(app.wait_for("main", "document.body.textContent.includes('Path copied')"))
      << "no copy toast";
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gchar* copied = gtk_clipboard_wait_for_text(clipboard);
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(std::string(copied), (root / "plans" / "alpha-old.txt").string());
  g_free(copied);
  press_key("Escape");

  // A journal entry made through execute_cleanup_suggestion is undone on History.
  const std::string journal =
      "(() => { window.__journal = 'pending'; const b = window.__PINDOR__; "
      "b.invoke('search_files', { request: { keywords: 'moveme' } })"
      ".then((files) => b.invoke('execute_cleanup_suggestion', { suggestion: { id: 'test', "
      "kind: 'Test', action: 'move', title: 'Move the report', reason: 'r', suggested_name: "
      "null, suggested_folder: 'Archive', warning: null, files }, remark: 'Tidy up' }))"
      ".then(() => { window.__journal = 'done'; }, (e) => { window.__journal = String(e); });"
      " return true; })()";
  ASSERT_EQ(app.eval("main", journal), "true");
  ASSERT_TRUE(app.wait_for("main", "window.__journal === 'done'"))
      << app.eval("main", "window.__journal").value_or("none");
  ASSERT_TRUE(fs::exists(root / "Archive" / "moveme-report.txt"));
  ASSERT_FALSE(fs::exists(root / "moveme-report.txt"));
  ASSERT_EQ(app.eval("main", click(".ws-nav-item", "History")), "true");
  ASSERT_TRUE(app.wait_for("main", "document.querySelectorAll('.history-item').length === 1"));
  EXPECT_EQ(app.eval("main",
                     "document.querySelector('.history-item .history-text > .muted')"
                     "?.textContent.endsWith(' · 1 file · to Archive')"),
            "true");
  app.screenshot("main", "pages-history");
  ASSERT_EQ(app.eval("main", click(".history-item button", "Undo")), "true");
  EXPECT_TRUE(app.wait_for("main",
                           "document.querySelector('.history-item .mrv-chip')"
                           "?.textContent === 'Undone'"));
  EXPECT_TRUE(fs::exists(root / "moveme-report.txt"));
  EXPECT_FALSE(fs::exists(root / "Archive" / "moveme-report.txt"));
  EXPECT_EQ(app.opener_calls().size(), 1u);
}
#endif

}  // namespace
}  // namespace pindor::shell
