// The main window's 2-second save of the four task lists with 1,000 rows each: the real lists
// (conversion, photo upload, video download, video upload) restored by their own start-up from
// a database seeded for the bench, half of the rows idle, half finished. Measures one timer
// pass (the four saves in the timer's order) with nothing changed since the last pass, and
// with a field of every row changed; the longest single save, which is the longest time a
// list holds its row lock and the database its lock; and, for the changed pass, the same
// statements (recorded from the connection) run by the sqlite3 command-line tool in one
// transaction on a copy of the same database. Prints the figures and the ratio.
// Usage: bench_db [rows per list, default 1000] [rounds, default 5]
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "client/core/app_dir.h"
#include "client/core/local_db.h"
#include "client/core/net/login_session.h"
#include "client/core/site_config.h"
#include "client/core/ui/main_wnd.h"
#include "client/media/ui/transform_list.h"
#include "client/transfer/photo_upload_list.h"
#include "client/transfer/video_download_list.h"
#include "client/transfer/video_upload_list.h"
#include "platform/cookies.h"
#include "platform/named.h"
#include "platform/registry.h"
#include "platform/utf8.h"
#include "windowkit/activex.h"
#include "windowkit/paint_manager.h"

namespace {

using Clock = std::chrono::steady_clock;

// Every statement the process's connections prepare, while `recording` is set.
struct StatementLog {
  std::mutex lock;
  bool recording = false;
  std::vector<std::string> statements;
} g_log;

int Trace(unsigned, void*, void* statement, void*) {
  std::lock_guard<std::mutex> hold(g_log.lock);
  if (g_log.recording) {
    if (const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement))) {
      g_log.statements.emplace_back(sql);
    }
  }
  return 0;
}

// Installed before the first connection opens: each connection reports its statements.
int TraceEveryConnection(sqlite3* db, const char**, const void*) {
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &Trace, nullptr);
  return SQLITE_OK;
}

std::wstring Wide(const std::string& text) { return win::detail::FromUtf8(text); }
std::wstring Number(long long n) { return std::to_wstring(n); }

void Touch(const std::string& path) { std::ofstream(path, std::ios::binary) << "x"; }

// The main window with the four real lists on `db`, made but never shown, so its timer never
// starts and only the bench saves.
class Window {
 public:
  explicit Window(core::LocalDb& db) {
    core::MainWndOptions options;
    options.database = &db;
    options.endProcess = [](int) {};
    options.lists = [this, &db](DuiLib::CPaintManagerUI& owner) {
      core::ListControllers lists;
      auto transform = std::make_unique<media::CVideoTransformList>(&owner, &db);
      auto photo = std::make_unique<transfer::CPhotoUploadList>(&owner, &db);
      auto download = std::make_unique<transfer::CVideoDownloadList>(&owner, &db);
      auto upload = std::make_unique<transfer::CVideoUploadList>(&owner, &db);
      transform_ = transform.get();
      photo_ = photo.get();
      download_ = download.get();
      upload_ = upload.get();
      lists.transform = std::move(transform);
      lists.photo = std::move(photo);
      lists.download = std::move(download);
      lists.upload = std::move(upload);
      return lists;
    };
    window_ = std::make_unique<core::CMainWnd>(std::move(options));
    ok_ = window_->Create(nullptr, core::kMainWindowTitle, win::WS_OVERLAPPEDWINDOW, 0) != nullptr;
  }
  bool Ok() const { return ok_; }
  // The rows each list restored.
  std::vector<int> Counts() const {
    return {transform_->GetCount(), photo_->GetCount(), download_->GetCount(), upload_->GetCount()};
  }

  // One timer pass, the lists in the timer's order: its time and the longest single save.
  struct PassTime {
    double passMs = 0;
    double longestSaveMs = 0;
    double saveMs[4] = {};  // each list's, in the timer's order
  };
  PassTime Pass() {
    PassTime time;
    core::IListController* lists[] = {transform_, photo_, download_, upload_};
    const auto start = Clock::now();
    for (int i = 0; i < 4; ++i) {
      const auto begin = Clock::now();
      lists[i]->SaveTasks();
      time.saveMs[i] = 1000 * bench::Seconds(Clock::now() - begin);
      time.longestSaveMs = std::max(time.longestSaveMs, time.saveMs[i]);
    }
    time.passMs = 1000 * bench::Seconds(Clock::now() - start);
    return time;
  }

  // A field every save writes changed on every row, to a value it did not hold in the round
  // before: the progress of downloads and photos, the upload time, the conversion's phase.
  void ChangeEveryRow(int round) {
    for (int i = 0; i < download_->GetCount(); ++i) {
      download_->GetTask(i)->transfer.progress.percent = round % 100;
    }
    for (int i = 0; i < upload_->GetCount(); ++i) upload_->GetTask(i)->uploadTimeUsed = round;
    for (int i = 0; i < photo_->GetCount(); ++i) photo_->GetTask(i)->progressPercent = round % 100;
    for (int i = 0; i < transform_->GetCount(); ++i) {
      transform_->GetTask(i)->phase = round % 2 ? media::kPhaseReady : media::kPhaseFailed;
    }
  }

 private:
  std::unique_ptr<core::CMainWnd> window_;
  media::CVideoTransformList* transform_ = nullptr;
  transfer::CPhotoUploadList* photo_ = nullptr;
  transfer::CVideoDownloadList* download_ = nullptr;
  transfer::CVideoUploadList* upload_ = nullptr;
  bool ok_ = false;
};

// `rows` rows in each of the four tables (made by the lists' first start), half of them idle
// (their files in `files`), half finished; quotes and CJK in the texts as members' files have.
bool Seed(core::LocalDb& db, const std::string& files, int rows) {
  core::LocalDb::Transaction batch(db);
  for (int i = 0; i < rows; ++i) {
    const bool idle = i % 2 == 0;
    const std::string name = files + "/it's \xe8\xa7\x86\xe9\xa2\x91" + std::to_string(i);
    const std::wstring file = Wide(name);
    for (const char* extension : {".flv.udf", ".mp4", ".jpg"}) {
      if (idle) Touch(name + extension);
    }
    Touch(name + ".avi");  // a conversion is restored only while its source is there
    const std::wstring n = Number(i);
    const bool stored =
        db.Exec(
            L"insert into v_download(localpath,remotepath,playurl,filename,currentprog,"
            L"remotesize) values(" +
            core::SqlQuoted(file + (idle ? L".flv.udf" : L".flv")) +
            L",'http://media.example.test/" + n + L".flv','http://www.example.test/v_" + n +
            L".html'," + core::SqlQuoted(L"it's 视频" + n) + L"," + (idle ? L"37" : L"100") +
            L",5000000000);") &&
        db.Exec(
            L"insert into v_upload(localpath,remotepath,remotepic,transout,vid,titlename,"
            L"introduce,tagone,tagtwo,tagthree,tagfour,tagfive,channel,transtype,hostid,"
            L"username,upload_time_use,begin_upload_time) values(" +
            core::SqlQuoted(file + L".mp4") + L",'/up/" + n + L".mp4','',''," +
            (idle ? L"0" : Number(1000 + i)) + L"," + core::SqlQuoted(L"标题 " + n) +
            L",'an introduction','one','two','','','',3,1,'7','bench',12,1700000000);") &&
        db.Exec(
            L"insert into p_upload(localpath,albumid,progress,photoidentify,username) "
            L"values(" +
            core::SqlQuoted(file + L".jpg") + L",42," + (idle ? L"0" : L"100") + L",'" +
            (idle ? L"" : L"p" + n) + L"','bench');") &&
        db.Exec(
            L"insert into v_transform(localpath,filename,laststate,convertpath,format) "
            L"values(" +
            core::SqlQuoted(file + L".avi") + L"," + core::SqlQuoted(L"it's 视频" + n) + L"," +
            (idle ? L"0" : L"4") + L"," + core::SqlQuoted(file + L".3gp") + L",'$f3gp|$usmall');");
    if (!stored) return false;
  }
  return batch.Commit();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// How long the sqlite3 tool takes for `script` on `database`, in ms.
double TimeSqliteTool(const std::string& database, const std::string& script) {
  const auto start = Clock::now();
  if (!bench::RunQuietly({"sqlite3", database, ".read " + script})) return -1;
  return 1000 * bench::Seconds(Clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  sqlite3_auto_extension(reinterpret_cast<void (*)()>(&TraceEveryConnection));

  bench::ScratchFolder folder;
  const std::string dir = folder.path();
  std::filesystem::create_directories(dir + "/files");
  core::SetAppDirForTesting(Wide(dir + "/"));
  win::cookies::SetStoreRoot(dir + "/cookies");
  win::SetRegistryRoot(dir + "/registry");
  win::SetPrivateRuntimeFolder(dir + "/run");
  // Hosts that refuse at once: the start-up's requests fail without waiting.
  std::ofstream(dir + "/site.ini")
      << "[site]\ndomain=devsite.qiro\n[hosts]\nmain=127.0.0.1:9\nmember=127.0.0.1:9\n"
         "config=127.0.0.1:9\nupload_api=127.0.0.1:9\nstats=127.0.0.1:9\n";
  core::SiteConfig::SetPath(Wide(dir + "/site.ini"));
  DuiLib::CPaintManagerUI::SetResourcePath(Wide(QIRO_DIST_DIR "/skin/"));
  DuiLib::CPaintManagerUI::SetResourceZip(L"qiroRes.ui");
  DuiLib::SetBrowserFactory(DuiLib::MakeRecordingBrowser);
  core::LoginSession::SetMemberId(L"bench");

  core::LocalDb db(Wide(dir + "/"));
  const std::string dbPath = dir + "/KivoData/qirodata.db";
  {
    Window first(db);  // the lists make their tables and indexes
    if (!first.Ok()) {
      std::printf("db: the main window could not be made\n");
      return 0;
    }
  }
  if (!Seed(db, dir + "/files", rows)) {
    std::printf("db: seeding failed: %ls\n", db.GetLastError().c_str());
    return 0;
  }
  Window window(db);
  const std::vector<int> counts = window.Counts();
  window.Pass();  // the first save after a start writes every row

  std::vector<double> unchanged, unchangedLongest, changed, changedLongest, tool, toolStart;
  std::vector<double> changedSaves[4];
  for (int round = 1; round <= rounds; ++round) {
    const Window::PassTime quiet = window.Pass();
    unchanged.push_back(quiet.passMs);
    unchangedLongest.push_back(quiet.longestSaveMs);

    window.ChangeEveryRow(2 * round);
    const Window::PassTime busy = window.Pass();
    changed.push_back(busy.passMs);
    changedLongest.push_back(busy.longestSaveMs);
    for (int i = 0; i < 4; ++i) changedSaves[i].push_back(busy.saveMs[i]);

    // The statements of a pass of the same shape, recorded on the state the tool starts from.
    const std::string copy = dir + "/copy.db";
    std::filesystem::remove(copy);
    if (!db.Exec(L"vacuum into " + core::SqlQuoted(Wide(copy)) + L";")) {
      std::printf("db: copy failed: %ls\n", db.GetLastError().c_str());
      return 0;
    }
    window.ChangeEveryRow(2 * round + 1);
    {
      std::lock_guard<std::mutex> hold(g_log.lock);
      g_log.statements.clear();
      g_log.recording = true;
    }
    window.Pass();
    std::vector<std::string> statements;
    {
      std::lock_guard<std::mutex> hold(g_log.lock);
      g_log.recording = false;
      statements.swap(g_log.statements);
    }
    const std::string script = dir + "/pass.sql";
    const std::string empty = dir + "/empty.sql";
    {
      std::ofstream out(script, std::ios::binary);
      out << "PRAGMA synchronous=NORMAL;\nbegin immediate;\n";
      for (const std::string& statement : statements) {
        if (statement.rfind("begin", 0) == 0 || statement.rfind("commit", 0) == 0) continue;
        out << statement << "\n";
      }
      out << "commit;\n";
      std::ofstream(empty, std::ios::binary) << "PRAGMA synchronous=NORMAL;\nbegin immediate;\n"
                                                "commit;\n";
    }
    if (!bench::RunQuietly({"sqlite3", copy, "PRAGMA journal_mode=WAL;"})) {
      std::printf("db: the sqlite3 tool is missing\n");
      return 0;
    }
    tool.push_back(TimeSqliteTool(copy, script));
    toolStart.push_back(TimeSqliteTool(copy, empty));
    if (round == 1) {
      std::printf("db: %zu statements in a changed pass\n", statements.size());
    }
  }

  const double toolMs = Median(tool) - Median(toolStart);
  std::printf(
      "db: one timer pass over the four real lists (restored: %d conversion, %d photo, %d "
      "download, %d upload rows; half idle, half finished), WAL, synchronous=NORMAL, median of "
      "%d rounds\n",
      counts[0], counts[1], counts[2], counts[3], rounds);
  std::printf("  unchanged pass: %.2f ms (%.2f%% of the 2 s period; goal under 40 ms)\n",
              Median(unchanged), 100 * Median(unchanged) / 2000);
  std::printf("  changed pass:   %.2f ms (%.2f%% of the 2 s period)\n", Median(changed),
              100 * Median(changed) / 2000);
  std::printf(
      "  row lock's longest hold (one list's save): %.2f ms unchanged, %.2f ms changed "
      "(a quarter of the changed pass: %.2f ms)\n",
      Median(unchangedLongest), Median(changedLongest), Median(changed) / 4);
  std::printf(
      "  the changed pass's saves: conversion %.2f ms, photo %.2f ms, download %.2f ms, "
      "upload %.2f ms\n",
      Median(changedSaves[0]), Median(changedSaves[1]), Median(changedSaves[2]),
      Median(changedSaves[3]));
  std::printf(
      "  sqlite3 tool, the same statements in one transaction: %.2f ms (%.2f ms with its "
      "start)\n",
      toolMs, Median(tool));
  std::printf("  ratio changed pass / sqlite3: %.2f (goal at most 1.5)\n",
              toolMs > 0 ? Median(changed) / toolMs : 0.0);
  return 0;
}
